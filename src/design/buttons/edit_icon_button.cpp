/*
 * Draws a small square pencil button whose tint deepens from 8 % at rest to 14 % under the pointer
 * and 20 % while pressed. State changes end in refreshState(), which aims the transition at a new
 * look; paintEvent() only draws the transition's current value.
 */
#include "design/buttons/edit_icon_button.h"

#include "design/theme/app_theme_context.h"

#include <QPainter>

using namespace Qt::StringLiterals;

EditIconButton::EditIconButton(QWidget *parent) : KitButton(parent), m_look(this, ButtonLook{})
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_look.snap(lookFor(false, false));
}

QString EditIconButton::accessibleLabel() const
{
    // An icon alone gives assistive tools nothing to read, so a fixed word serves until a text is
    // set.
    return text().isEmpty() ? u"Edit"_s : text();
}

ButtonLook EditIconButton::lookFor(bool hovered, bool pressed) const
{
    const QColor accent =
        AppThemeContext::isDarkMode() ? QColor::fromRgb(0xFF60A5FA) : QColor::fromRgb(0xFF2563EB);
    ButtonLook look;
    // Pressed wins over hovered, since a press normally happens under the pointer.
    look.fill = withOpacity(accent, pressed ? 0.20 : hovered ? 0.14 : 0.08);
    look.text = accent;
    return look;
}

void EditIconButton::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookFor(isHovered(), isDown()), 120, QEasingCurve::OutCubic);
}

void EditIconButton::mouseMoveEvent(QMouseEvent *event)
{
    KitButton::mouseMoveEvent(event); // a press dragged outside is no longer down
    refreshState();
}

QSize EditIconButton::sizeHint() const
{
    return QSize(26, 26);
}

void EditIconButton::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_look.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), look.fill);
    AppIcons::paint(painter, AppIcons::edit, rect(), 15.3, look.text);
}
