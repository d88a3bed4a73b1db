#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

// The close button of a dialog's title bar (40.8 x 30.6): red fill and a white cross while
// hovered or pressed, the cross shrinking to 0.88 while pressed.
class DialogTitleBarCloseButton final : public KitButton
{
    Q_OBJECT
public:
    explicit DialogTitleBarCloseButton(QWidget *parent = nullptr);

    [[nodiscard]] QString accessibleLabel() const override;
    [[nodiscard]] QSize sizeHint() const override { return QSize(41, 31); }
    // The fill it settles on now (transparent, or the close-hover red).
    [[nodiscard]] QColor fill() const { return m_fill.target().fill; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Transition<ButtonLook> m_fill;
    Transition<AnimatedReal> m_scale;
};
