/*
 * Paints a small icon button whose colours fade on hover and whose tooltip is timed by its own
 * single-shot timer. refreshState starts both the fade and the timer, the timer's handler shows
 * the text, and leaveEvent cancels whichever of the two tooltip steps has been reached. paintEvent
 * draws the transition's current look.
 */
#include "design/buttons/action_icon_button.h"

#include "design/theme/app_theme_context.h"

#include <QPainter>
#include <QTimer>
#include <QToolTip>

namespace {

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

} // namespace

ActionIconButton::ActionIconButton(AppIcon icon, const QString &tooltip, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_tooltip(tooltip), m_tooltipTimer(new QTimer(this)),
      m_look(this, ButtonLook{})
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleDescription(tooltip);
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(300);
    // Hover is checked again because it may have ended while the timer ran. The tooltip opens 4
    // below the button's bottom left corner.
    connect(m_tooltipTimer, &QTimer::timeout, this, [this] {
        if (isHovered())
            QToolTip::showText(mapToGlobal(QPoint(0, height() + 4)), m_tooltip, this);
    });
    m_look.snap(lookFor(false));
}

void ActionIconButton::setDark(std::optional<bool> dark)
{
    m_dark = dark;
    refreshState();
}

bool ActionIconButton::dark() const
{
    return m_dark.value_or(AppThemeContext::isDarkMode());
}

ButtonLook ActionIconButton::lookFor(bool hovered) const
{
    ButtonLook look;
    if (dark())
        look.fill = hovered ? argb(0xFF2C3E6B) : argb(0xFF1E2A3A);
    else
        look.fill = hovered ? argb(0xFFE8F0FE) : argb(0xFFF8FAFC);
    look.border = dark() ? argb(0xFF3A4A6B) : argb(0xFFD1D9E6);
    look.borderWidth = 0.68;
    look.text = dark() ? argb(0xFF60A5FA) : argb(0xFF2563EB);
    return look;
}

void ActionIconButton::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookFor(isHovered()), 120);
    // Starting a running timer restarts it: a refresh 200 ms into the hover moves the tooltip to
    // 500 ms.
    if (isHovered() && !m_tooltip.isEmpty())
        m_tooltipTimer->start();
}

void ActionIconButton::leaveEvent(QEvent *event)
{
    // refreshState never stops the timer, so a pending tooltip has to be cancelled here.
    m_tooltipTimer->stop();
    QToolTip::hideText();
    KitButton::leaveEvent(event);
}

QSize ActionIconButton::sizeHint() const
{
    // The nominal 30.6 rounded up to whole pixels.
    return QSize(31, 31);
}

void ActionIconButton::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_look.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(look.fill);
    painter.setPen(QPen(look.border, look.borderWidth));
    // A pen straddles its path, so the box is drawn in by half the border, 0.34, to keep the outer
    // half inside the widget.
    const double half = look.borderWidth / 2;
    painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    AppIcons::paint(painter, m_icon, rect(), 15.3, look.text);
}
