/*
 * Keeps the tile's state and paints it through four animated values. A setter changes a flag and
 * calls refreshState, which works out the look, shadow and scale to move towards; the fade between
 * icon and spinner is driven by setLoading alone. paintEvent then draws whatever the transitions
 * currently hold, not the flags. sizeHint and paintEvent repeat the same font sizes and gaps, so a
 * change to one must be made in the other.
 */
#include "design/buttons/action_button.h"

#include "design/theme/app_theme_context.h"
#include "design/theme/soft_shadow.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double tileWidth = 153;
constexpr double kIconSize = 20.4;
constexpr double padY = 10.2;
// Room around the tile for its hover shadow (3 down, blur 8): the tile itself stays 153 wide.
constexpr double shadowSide = 5;
// The shadow is shifted downwards, so it gets less room above the tile than below.
constexpr double shadowTop = 2;
constexpr double shadowBottom = 8;

// Keeps the top byte as alpha, which QColor's constructor from a QRgb ignores.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

} // namespace

ActionButton::ActionButton(AppIcon icon, const QString &label, const QString &caption,
                           const QColor &color, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_caption(caption), m_color(color),
      m_look(this, ButtonLook{}), m_scale(this, AnimatedReal{1.0}),
      m_busyFade(this, AnimatedReal{0}), m_shadow(this, AnimatedReal{0})
{
    setText(label);
    // Replaces the blank ButtonLook the transition was built with. It has to wait for the
    // constructor body because lookFor reads m_color and the state flags.
    m_look.snap(lookFor(false));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActionButton::setActionable(bool actionable)
{
    if (m_actionable == actionable)
        return;
    m_actionable = actionable;
    refreshState();
    notifyAccessibleState();
}

void ActionButton::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    // refreshState already ignores a press while loading, but a button left down could shrink to
    // 0.96 again once loading ends.
    if (loading)
        setDown(false);
    m_busyFade.retarget(AnimatedReal{loading ? 1.0 : 0.0}, 250);
    setSpinning(loading);
    refreshState();
    notifyAccessibleState();
}

void ActionButton::setDark(std::optional<bool> dark)
{
    m_dark = dark;
    refreshState();
}

void ActionButton::setCaption(const QString &caption)
{
    m_caption = caption;
    // A repaint is enough: sizeHint depends on font heights and not on the caption's text.
    update();
}

QString ActionButton::accessibleLabel() const
{
    // A label "Export" with the caption "PDF" reads as "Export, PDF".
    return m_caption.isEmpty() ? text() : text() + u", " + m_caption;
}

bool ActionButton::dark() const
{
    return m_dark.value_or(AppThemeContext::isDarkMode());
}

ButtonLook ActionButton::lookFor(bool hovered) const
{
    const QColor base = dark() ? argb(0xFF262B34) : argb(0xFFF3F4F6);
    const QColor muted = dark() ? argb(0xFF9E9E9E) : argb(0xFF757575);
    ButtonLook look;
    look.borderWidth = 0.51;
    // A disabled tile looks the same hovered or not. An interactive one changes just its fill on
    // hover, from 0.08 to 0.15 of the accent colour.
    if (!isInteractive()) {
        look.fill = withOpacity(base, 0.5);
        look.border = base;
        look.text = muted;
    } else {
        look.fill = withOpacity(m_color, hovered ? 0.15 : 0.08);
        look.border = withOpacity(m_color, 0.40);
        look.text = m_color;
    }
    return look;
}

// Every target goes through isInteractive, so a disabled tile neither lifts nor shrinks. Flags
// must be set before this is called.
void ActionButton::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookFor(isHovered()), 150, QEasingCurve::InOutCubic);
    m_shadow.retarget(AnimatedReal{isHovered() && isInteractive() ? 1.0 : 0.0}, 150);
    m_scale.retarget(AnimatedReal{isDown() && isInteractive() ? 0.96 : 1.0}, 100);
}

QSize ActionButton::sizeHint() const
{
    const QFontMetricsF label(designFont(AppThemeContext::theme().fontFamily, 11.7, 600));
    const QFontMetricsF caption(designFont(AppThemeContext::theme().fontFamily, 9.0, 400));
    // With a label 14 high and a caption 11 high this is 74.3, and 84.3 with the shadow room.
    // Rounding up to 85 keeps the last fraction from being cut off.
    const double height = padY + kIconSize + 6.8 + label.height() + 1.7 + caption.height() + padY;
    return QSize(qRound(tileWidth + 2 * shadowSide), qCeil(height + shadowTop + shadowBottom));
}

void ActionButton::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_look.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const double scale = m_scale.current().value;
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the tile shrink evenly from all sides instead
    // of towards the top left corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    // The extra half pixel puts the thin border on pixel centres: at the hinted width of 163 the
    // tile runs from 5.5 to 157.5.
    const QRectF tile = QRectF(rect()).adjusted(shadowSide + 0.5, shadowTop + 0.5,
                                                -shadowSide - 0.5, -shadowBottom - 0.5);
    const double shadow = m_shadow.current().value;
    if (shadow > 0)
        paintSoftShadow(painter, tile, withOpacity(m_color, 0.15 * shadow), QPointF(0, 3), 8);
    const QColor surface = AppThemeContext::semanticColors().surface;
    // The look's fill is translucent, so the surface colour goes down first for it to tint. No pen
    // here, or the border would be drawn twice.
    painter.setPen(Qt::NoPen);
    painter.setBrush(surface);
    painter.drawRect(tile);
    painter.setBrush(look.fill);
    painter.setPen(QPen(look.border, look.borderWidth));
    painter.drawRect(tile);

    const QString family = AppThemeContext::theme().fontFamily;
    const QFont labelFont = designFont(family, 11.7, 600);
    const QFont captionFont = designFont(family, 9.0, 400);
    const QFontMetricsF labelMetrics(labelFont);
    const QFontMetricsF captionMetrics(captionFont);
    const double contentHeight =
        kIconSize + 6.8 + labelMetrics.height() + 1.7 + captionMetrics.height();
    // Centring shares out any height beyond the hint equally above and below the content.
    double y = tile.top() + (tile.height() - contentHeight) / 2;

    const QRectF iconBox(tile.center().x() - kIconSize / 2, y, kIconSize, kIconSize);
    const double busy = m_busyFade.current().value;
    // Icon and spinner overlap during the fade: at 0.3 the icon is drawn at 0.7 and the spinner at
    // 0.3.
    if (busy < 1.0) {
        painter.setOpacity(1.0 - busy);
        AppIcons::paint(painter, m_icon, iconBox, kIconSize, look.text);
    }
    if (busy > 0.0) {
        painter.setOpacity(busy);
        // Uses the accent colour directly, because look.text is heading for grey while loading.
        paintSpinner(painter, iconBox, 2.0, m_color);
    }
    // Without this reset the label and caption would fade along with the spinner.
    painter.setOpacity(1.0);
    y += kIconSize + 6.8;

    // Leaves 6 free on either side before text is shortened.
    const double textWidth = tile.width() - 12;
    painter.setFont(labelFont);
    painter.setPen(look.text);
    painter.drawText(QRectF(tile.left(), y, tile.width(), labelMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter,
                     elidedLabel(labelFont, text(), textWidth));
    y += labelMetrics.height() + 1.7;
    painter.setFont(captionFont);
    painter.setPen(dark() ? argb(0xFFA8B0BC) : QColor(Qt::black));
    painter.drawText(QRectF(tile.left(), y, tile.width(), captionMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter,
                     elidedLabel(captionFont, m_caption, textWidth));
}
