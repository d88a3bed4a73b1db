#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

// A borderless 30.6 square icon button in the given colour: 70 % at rest, full with a 12 % fill
// while hovered. Give it an accessible name: it has no text of its own.
class FlatIconButton final : public KitButton
{
    Q_OBJECT
public:
    FlatIconButton(AppIcon icon, const QColor &color, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setIcon(AppIcon icon);
    [[nodiscard]] AppIcon icon() const { return m_icon; }
    [[nodiscard]] ButtonLook look() const { return m_look.target(); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    [[nodiscard]] ButtonLook lookFor(bool hovered) const;

    AppIcon m_icon;
    QColor m_color;
    Transition<ButtonLook> m_look;
};
