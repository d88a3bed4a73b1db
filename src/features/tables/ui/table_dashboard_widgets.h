#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

#include <QWidget>

class QVariantAnimation;

// A button of the table dashboard's top bar: icon and label; the primary one is filled with the
// brand accent (90 % while hovered) in the on-accent colour, a plain one has a neutral fill and
// border of its own in light and dark. Drawn one pixel lower while pressed; fill, border and
// position ease over 130 ms. (The room dashboard has a button of its own.)
class TableBarButton final : public KitButton
{
    Q_OBJECT
public:
    TableBarButton(AppIcon icon, const QString &label, bool primary, QWidget *parent = nullptr);

    [[nodiscard]] bool isPrimary() const { return m_primary; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    struct Look
    {
        ButtonLook colors;
        double offset = 0; // pixels down while pressed
        [[nodiscard]] Look lerp(const Look &other, double t) const;
        friend bool operator==(const Look &, const Look &) = default;
    };
    [[nodiscard]] Look lookNow() const;

    AppIcon m_icon;
    bool m_primary;
    Transition<Look> m_look;
};

// One of the view tabs ("BILLING", "RESERVATIONS"): accent text, a heavier weight and an accent
// underline while selected.
class DashboardViewTab final : public KitButton
{
    Q_OBJECT
public:
    DashboardViewTab(const QString &label, QWidget *parent = nullptr);
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
};

// The needs-attention ticker: "NEEDS ATTENTION" and the entries joined by "   ▸   " on one line
// that scrolls sideways when it is longer than the room, or the all-clear line.
class AttentionTicker final : public QWidget
{
    Q_OBJECT
public:
    explicit AttentionTicker(QWidget *parent = nullptr);

    void setEntries(const QStringList &entries);
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] bool isAllClear() const { return m_allClear; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScroll();

    QString m_text;
    bool m_allClear = true;
    double m_offset = 0;
    QVariantAnimation *m_scroll = nullptr;
};
