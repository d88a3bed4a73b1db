#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

#include <QColor>

#include <functional>

// The small controls the room dashboard and its check-out dialog are drawn with. They hold no
// data: each shows what it is given, reports a click through its action (KitButton::setOnTap)
// and keeps only its own hover (and, for the bar button, pressed) look. Colours are read from the
// current theme when painting, so a theme switch repaints them.

// The title-bar button: icon and label, 36 high; primary in the accent, else warm greys.
class FlatBarButton final : public KitButton
{
    Q_OBJECT
public:
    FlatBarButton(AppIcon icon, const QString &label, bool primary = false,
                  QWidget *parent = nullptr);

    [[nodiscard]] bool isPrimary() const { return m_primary; }
    // The vertical offset of the drawing: one pixel down while pressed.
    [[nodiscard]] int pressOffset() const { return isPressed() ? 1 : 0; }
    [[nodiscard]] ButtonLook look() const { return m_look.target(); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void refreshState() override;

private:
    [[nodiscard]] ButtonLook lookFor(bool hovered) const;

    AppIcon m_icon;
    bool m_primary;
    Transition<ButtonLook> m_look;
};

// A status filter: the count, a space and the label in monospace ("2 OCCUPIED").
class StatFilterChip final : public KitButton
{
    Q_OBJECT
public:
    StatFilterChip(const QString &label, int count, QColor statusColor, QColor statusTint,
                   QColor idleText, bool selected, QWidget *parent = nullptr);

    void setCount(int count);
    void setSelected(bool selected);
    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] ButtonLook look() const;
    [[nodiscard]] QString accessibleLabel() const override { return shownText(); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    int m_count;
    QColor m_statusColor;
    QColor m_statusTint;
    QColor m_idleText;
    bool m_selected;
};

// An on/off filter chip, 46 high ("Arriving Today").
class ToggleChip final : public KitButton
{
    Q_OBJECT
public:
    ToggleChip(const QString &label, bool on, QWidget *parent = nullptr);

    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return m_on; }
    [[nodiscard]] ButtonLook look() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on;
};

// The date-range filter: a range icon and the label, with a small close icon when a clear
// action is given. A click on the close icon runs only the clear action.
class FilterIconButton final : public KitButton
{
    Q_OBJECT
public:
    FilterIconButton(const QString &label, bool active, std::function<void()> onClear = {},
                     QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setActive(bool active);
    void setOnClear(std::function<void()> onClear);
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] bool showsClearIcon() const { return static_cast<bool>(m_onClear); }
    // Where the close icon sits (empty without a clear action).
    [[nodiscard]] QRectF clearIconRect() const;
    [[nodiscard]] ButtonLook look() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_active;
    std::function<void()> m_onClear;
    bool m_pressOnClear = false;
};

// "Clear filters", shown while some filter is on.
class ClearFiltersButton final : public KitButton
{
    Q_OBJECT
public:
    explicit ClearFiltersButton(QWidget *parent = nullptr);

    [[nodiscard]] ButtonLook look() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A choice among a few: icon and label; the chosen one in the accent.
class SelectableChip final : public KitButton
{
    Q_OBJECT
public:
    SelectableChip(const QString &label, AppIcon icon, bool selected, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] ButtonLook look() const { return m_look.target(); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    [[nodiscard]] ButtonLook lookFor(bool hovered) const;

    AppIcon m_icon;
    bool m_selected;
    Transition<ButtonLook> m_look;
};

// A choice shown as a card: icon, title over subtitle, the amount in whole rupees and a radio
// mark ("Full stay", "2 nights as booked", "₹3000").
class SelectableOptionCard final : public KitButton
{
    Q_OBJECT
public:
    SelectableOptionCard(const QString &title, const QString &subtitle, double amount,
                         AppIcon icon, bool selected, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString subtitle() const { return m_subtitle; }
    // "₹" and the amount rounded to a whole rupee, halves away from zero.
    [[nodiscard]] QString amountText() const;
    [[nodiscard]] ButtonLook look() const { return m_look.target(); }
    [[nodiscard]] QString accessibleLabel() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    [[nodiscard]] ButtonLook lookFor(bool hovered) const;

    QString m_title;
    QString m_subtitle;
    double m_amount;
    AppIcon m_icon;
    bool m_selected;
    Transition<ButtonLook> m_look;
};

namespace RoomFormat {
// "₹" and whole rupees, halves away from zero ("₹1250" for 1249.5): an amount to collect, as a
// bill's total shows it.
[[nodiscard]] QString wholeRupees(double amount);
} // namespace RoomFormat
