/*
 * Shows a label button that can switch to a busy state, crossfading between the label and a
 * spinner. setLoading() drives it: the flag makes the button inert, one transition fades the
 * content, another dims the fill, and the base class's animation turns the spinner. The size is
 * worked out without regard to the flag, so the button keeps its place in a layout while it loads.
 */
#include "design/buttons/flat_loader_button.h"

#include "design/theme/app_theme_context.h"

#include <QPainter>

namespace {

constexpr double padX = 15.3;
constexpr double padY = 9.35;
constexpr double kIconSize = 11.9;
constexpr double iconGap = 5.1;
constexpr double spinnerSize = 13.6;

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

} // namespace

FlatLoaderButton::FlatLoaderButton(const QString &label, int style, QWidget *parent)
    : KitButton(parent), m_primary(style & Primary), m_secondary(style & Secondary),
      m_look(this, ButtonLook{}), m_busyFade(this, AnimatedReal{0})
{
    setText(label);
    m_look.snap(lookFor(false));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FlatLoaderButton::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    // Set before the calls below: refreshState() reads the flag through isInteractive() and
    // lookFor(), and assistive tools may ask for the new state once notified.
    m_loading = loading;
    // A press begun before loading is let go here; its release finds an inert button and runs
    // nothing.
    if (loading)
        setDown(false);
    m_busyFade.retarget(AnimatedReal{loading ? 1.0 : 0.0}, 150);
    setSpinning(loading);
    refreshState();
    notifyAccessibleState();
}

void FlatLoaderButton::setIcon(AppIcon icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

ButtonLook FlatLoaderButton::lookFor(bool hovered) const
{
    const bool dark = AppThemeContext::isDarkMode();
    // A pointer resting on the button when loading starts leaves the hover flag set, so it is
    // masked here.
    hovered = hovered && !m_loading;
    ButtonLook look;
    look.borderWidth = 1.19;
    if (m_primary) {
        look.fill = hovered ? argb(0xFF8B0000) : argb(0xFFB22222);
        look.text = Qt::white;
    } else if (m_secondary) {
        if (dark)
            look.fill = hovered ? argb(0xFF3B4A5A) : argb(0xFF2F3F4F);
        else
            look.fill = hovered ? argb(0xFF4B5C78) : argb(0xFF3F4E68);
        look.text = Qt::white;
    } else {
        if (dark)
            look.fill = hovered ? argb(0xFF5E5980) : argb(0xFF514C72);
        else
            look.fill = hovered ? argb(0xFFD7D6F2) : argb(0xFFE4E3FA);
        look.border = dark ? argb(0xFFB0B0C3) : argb(0xFF4A4A6A);
        look.text = dark ? QColor(Qt::white) : argb(0xFF1E1B4B);
    }
    // Scales the fill's own alpha, so an opaque fill becomes 0.6; the text colour stays full
    // because the spinner is drawn with it.
    if (m_loading)
        look.fill = withOpacity(look.fill, look.fill.alphaF() * 0.6);
    return look;
}

void FlatLoaderButton::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookFor(isHovered()), 140, QEasingCurve::InOutCubic);
}

QFont FlatLoaderButton::labelFont() const
{
    return designFont(AppThemeContext::theme().fontFamily, 11.7, 600, 0.27);
}

QSize FlatLoaderButton::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    double width = metrics.horizontalAdvance(text()) + 2 * padX;
    if (!m_icon.isNull())
        width += kIconSize + iconGap;
    // The spinner, at 13.6, is taller than the icon, so it sets the least content height: 13.6 +
    // 18.7 = 32.3, rounded up to 33.
    const double height = std::max(metrics.height(), spinnerSize) + 2 * padY;
    return QSize(qCeil(width), qCeil(height));
}

void FlatLoaderButton::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_look.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(look.fill);
    if (look.border.alpha() > 0)
        painter.setPen(QPen(look.border, look.borderWidth));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRect(QRectF(rect()).adjusted(look.borderWidth / 2, look.borderWidth / 2,
                                             -look.borderWidth / 2, -look.borderWidth / 2));

    // Label and spinner share the fade: at 0.25 the label is drawn at 0.75 and the spinner at
    // 0.25. The background was painted before this, at full painter opacity.
    const double busy = m_busyFade.current().value;
    if (busy < 1.0) {
        painter.setOpacity(1.0 - busy);
        const QFont font = labelFont();
        const QFontMetricsF metrics(font);
        const bool icon = !m_icon.isNull();
        const double room = width() - 2 * padX - (icon ? kIconSize + iconGap : 0);
        const QString label = elidedLabel(font, text(), room);
        const double contentWidth =
            metrics.horizontalAdvance(label) + (icon ? kIconSize + iconGap : 0);
        double x = (width() - contentWidth) / 2;
        if (icon) {
            AppIcons::paint(painter, m_icon, QRectF(x, 0, kIconSize, height()), kIconSize,
                            look.text);
            x += kIconSize + iconGap;
        }
        painter.setFont(font);
        painter.setPen(look.text);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         label);
    }
    if (busy > 0.0) {
        painter.setOpacity(busy);
        const QRectF box((width() - spinnerSize) / 2, (height() - spinnerSize) / 2, spinnerSize,
                         spinnerSize);
        paintSpinner(painter, box, 2.0, look.text);
    }
}
