/*
 * Paints a tinted icon on a fixed square, with its tints derived from the one colour it is given.
 * Pointer and colour changes go through refreshState(), which fades to the look from lookFor().
 */
#include "design/buttons/flat_icon_button.h"

#include "core/theme/app_semantic_colors.h"

#include <QPainter>

FlatIconButton::FlatIconButton(AppIcon icon, const QColor &color, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_color(color), m_look(this, ButtonLook{})
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_look.snap(lookFor(false));
}

void FlatIconButton::setColor(const QColor &color)
{
    m_color = color;
    refreshState();
}

void FlatIconButton::setIcon(AppIcon icon)
{
    m_icon = icon;
    // The size does not depend on the icon, so a repaint is enough.
    update();
}

ButtonLook FlatIconButton::lookFor(bool hovered) const
{
    ButtonLook look;
    look.fill = hovered ? withOpacity(m_color, 0.12) : QColor(Qt::transparent);
    look.text = hovered ? m_color : withOpacity(m_color, 0.70);
    return look;
}

void FlatIconButton::refreshState()
{
    KitButton::refreshState();
    // The hover flag can outlast interactivity, because turning inert does not clear it; testing
    // both keeps an inert button at its rest look.
    m_look.retarget(lookFor(isHovered() && isInteractive()), 120);
}

QSize FlatIconButton::sizeHint() const
{
    return QSize(31, 31);
}

void FlatIconButton::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_look.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), look.fill);
    AppIcons::paint(painter, m_icon, rect(), 15.3, look.text);
}
