/*
 * Draws a close button from two transitions, one for its colours and one for the size of its
 * cross. State changes go through refreshState, which only sets new targets, while paintEvent
 * reads the current values and decides nothing itself.
 */
#include "design/dialogs/dialog_title_bar_close_button.h"

#include "design/theme/app_theme_context.h"

#include <QPainter>

using namespace Qt::StringLiterals;

DialogTitleBarCloseButton::DialogTitleBarCloseButton(QWidget *parent)
    : KitButton(parent), m_fill(this, ButtonLook{}), m_scale(this, AnimatedReal{1.0})
{
    setObjectName(u"dialogCloseButton"_s);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    refreshState();
}

QString DialogTitleBarCloseButton::accessibleLabel() const
{
    return u"Close"_s;
}

void DialogTitleBarCloseButton::refreshState()
{
    KitButton::refreshState();
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const bool active = isHovered() || isDown();
    ButtonLook look;
    look.fill = active ? c.closeHover : QColor(Qt::transparent);
    look.text = active ? QColor(Qt::white) : c.textSecondary;
    m_fill.retarget(look, 120, QEasingCurve::OutCubic);
    m_scale.retarget(AnimatedReal{isDown() ? 0.88 : 1.0}, 80);
}

void DialogTitleBarCloseButton::mouseMoveEvent(QMouseEvent *event)
{
    KitButton::mouseMoveEvent(event);
    // Dragging off the held button and back changes isDown() without a press or release event, so
    // the look is worked out again on each move.
    refreshState();
}

void DialogTitleBarCloseButton::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_fill.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), look.fill);
    const double scale = m_scale.current().value;
    const QPointF centre = QRectF(rect()).center();
    // Scaling about the centre keeps the cross in the middle. The fill is already painted and
    // stays full size; at 0.88 the 15.3 cross comes out about 13.5 wide.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    AppIcons::paint(painter, AppIcons::close, rect(), 15.3, look.text);
}
