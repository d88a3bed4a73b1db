#pragma once

#include "design/icons/app_icons.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QVariantAnimation;

// Fill, border and text colour of a kit button in one state; animated between states.
struct ButtonLook
{
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    QColor text;
    double borderWidth = 0;

    [[nodiscard]] ButtonLook lerp(const ButtonLook &other, double t) const;
    friend bool operator==(const ButtonLook &, const ButtonLook &) = default;
};

// The common ground of the kit's buttons: flat, custom-painted, a hover look and a hand cursor
// while they can be clicked.
//
// A button that cannot be clicked now (not interactive: disabled, loading, no action) swallows
// mouse and key input and answers no accessibility press, so neither `clicked` nor `tapped`
// fires. Connect to `tapped` (or give setOnTap an action): it fires only for a real activation,
// also when code calls click() on a button that is not interactive.
//
// Screen readers see a push button named by the accessible name, or else by the label, with
// the unavailable and busy states; a button marked as a choice (AccessibleChoice) is a radio
// button or a check box with its checked state.
class KitButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit KitButton(QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

    // Whether a click runs the action now. Also false while the widget is disabled.
    [[nodiscard]] virtual bool isInteractive() const { return isEnabled(); }
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    [[nodiscard]] bool isPressed() const { return isDown(); }
    // Busy: a spinner is shown in place of the content.
    [[nodiscard]] virtual bool isBusy() const { return false; }
    // The text a screen reader reads when no accessible name is set.
    [[nodiscard]] virtual QString accessibleLabel() const { return text(); }
    // Whether screen readers and UI automation are told the button is out of view although it
    // is shown (a card mostly scrolled off its list).
    [[nodiscard]] virtual bool isOutOfView() const { return false; }

signals:
    void tapped();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &pos) const override;

    // Called whenever hover, press, interactivity or the theme may have changed the look.
    virtual void refreshState();
    // Whether the hover flag follows the pointer while not interactive.
    [[nodiscard]] virtual bool hoverWhenInert() const { return true; }
    // The cursor while not interactive.
    [[nodiscard]] virtual Qt::CursorShape inertCursor() const { return Qt::ArrowCursor; }
    void updateCursor();
    void notifyAccessibleState();

    // Paints a spinner (an arc turning with the running phase) centred in box.
    void paintSpinner(QPainter &painter, const QRectF &box, double stroke, const QColor &color);
    void setSpinning(bool spinning);

private:
    void setHovered(bool hovered);

    std::function<void()> m_onTap;
    QVariantAnimation *m_spin = nullptr;
    bool m_hovered = false;
};

// A label on one line in the kit's font, cut with an ellipsis to the width given.
[[nodiscard]] QString elidedLabel(const QFont &font, const QString &text, double width);
