/*
 * Draws a large two-line button and works out its look from four things: whether it has an action,
 * is busy, is hovered or has focus. A change of state ends in refreshState(), which aims the
 * running transition at the look for the new state. Painting takes border, fill and text colour
 * from wherever the transition stands, so the colours move gradually while icon and spinner swap
 * at once.
 */
#include "features/backup/ui/flat_action_button.h"

#include "design/theme/app_theme_context.h"

#include <QPainter>

using namespace Qt::StringLiterals;

FlatActionButton::FlatActionButton(AppIcon icon, const QString &label, const QString &subtitle,
                                   ColorRole color, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_subtitle(subtitle), m_color(color),
      m_look(this, ButtonLook{})
{
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(64);
    // The state is read at the moment of the tap, so a busy button starts nothing twice, and an
    // empty std::function, which would throw when called, is not called.
    connect(this, &KitButton::tapped, this, [this] {
        if (m_action && !m_busy)
            m_action();
    });
    // The look is brought to the present state before refreshState() aims at that same look, so a
    // new button has no change to animate.
    m_look.snap(lookFor());
    refreshState();
}

ButtonLook FlatActionButton::lookFor() const
{
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    // Busy counts as active, so a running button keeps its colour even when its action is taken
    // away meanwhile.
    const bool active = m_action || m_busy;
    const QColor color = active ? colors.*m_color : colors.textSecondary;
    ButtonLook look;
    look.border = withOpacity(color, active ? (isHovered() ? 0.9 : 0.6) : 0.25);
    look.borderWidth = hasFocus() ? 2 : 1;
    look.fill = withOpacity(color, active ? (isHovered() ? 0.14 : 0.08) : 0.04);
    look.text = color;
    return look;
}

void FlatActionButton::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookFor(), 150, QEasingCurve::InOutCubic);
}

// Focus is part of the look (a 2 px border instead of 1), so both focus events have to work the
// look out again.
void FlatActionButton::focusInEvent(QFocusEvent *event)
{
    KitButton::focusInEvent(event);
    refreshState();
}

void FlatActionButton::focusOutEvent(QFocusEvent *event)
{
    KitButton::focusOutEvent(event);
    refreshState();
}

void FlatActionButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    refreshState();
    update();
}

void FlatActionButton::setBusy(bool busy)
{
    // Setting the same value again must not touch the spinner or notify accessibility a second
    // time.
    if (m_busy == busy)
        return;
    m_busy = busy;
    setSpinning(busy);
    refreshState();
    notifyAccessibleState();
    update();
}

bool FlatActionButton::isInteractive() const
{
    return isEnabled() && m_action && !m_busy;
}

QString FlatActionButton::accessibleLabel() const
{
    return text() + u", "_s + m_subtitle;
}

QSize FlatActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {std::max(180, metrics.horizontalAdvance(text()) + 120), 64};
}

void FlatActionButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    const bool active = m_action || m_busy;
    const ButtonLook look = m_look.current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(look.border, look.borderWidth));
    p.setBrush(look.fill);
    p.drawRoundedRect(box, 10, 10);

    const QRectF iconBox(14, (height() - 28) / 2.0, 28, 28);
    if (m_busy)
        paintSpinner(p, iconBox.adjusted(5, 5, -5, -5), 2.0, look.text);
    else
        AppIcons::paint(p, m_icon, iconBox, 24, look.text);

    QFont title = font();
    title.setPixelSize(15);
    title.setWeight(QFont::Bold);
    QFont second = font();
    second.setPixelSize(12);
    // The icon box ends at 14 + 28 = 42, so the texts start at 54 and stop 12 px before the right
    // edge.
    const QRectF texts(iconBox.right() + 12, 0, width() - iconBox.right() - 24, height());
    p.setPen(active ? colors.textPrimary : colors.textSecondary);
    p.setFont(title);
    // The title sits on the bottom of the upper part and the second line hangs from the top of the
    // lower one. At a height of 64 both meet at y = 34, 2 px below the middle.
    p.drawText(texts.adjusted(0, 0, 0, -height() / 2.0 + 2), Qt::AlignLeft | Qt::AlignBottom,
               text());
    p.setPen(colors.textSecondary);
    p.setFont(second);
    p.drawText(texts.adjusted(0, height() / 2.0 + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
               m_subtitle);
}
