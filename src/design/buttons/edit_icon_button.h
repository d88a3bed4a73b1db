#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

// The 25.5 square pencil button of order lines, in the theme's blue. The action runs on release
// of the press; a press dragged away and released outside runs nothing.
class EditIconButton final : public KitButton
{
    Q_OBJECT
public:
    explicit EditIconButton(QWidget *parent = nullptr);

    [[nodiscard]] ButtonLook look() const { return m_look.target(); }
    [[nodiscard]] QString accessibleLabel() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] ButtonLook lookFor(bool hovered, bool pressed) const;

    Transition<ButtonLook> m_look;
};
