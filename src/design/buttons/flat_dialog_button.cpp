/*
 * Turns the flags for primary, secondary, highlight and interactivity into one set of colours and
 * animates between such sets. The setters for these flags change their field first and then call
 * refreshState(), which aims the transition at lookFor(); paintEvent() draws whatever the
 * transition holds at that moment. Changes to icon or font size alter the room needed instead, so
 * they refit the margins and ask for a new layout.
 */
#include "design/buttons/flat_dialog_button.h"

#include "design/theme/app_theme_context.h"

#include <QPainter>

namespace {

constexpr double padX = 15.3;
constexpr double padY = 8.5;
constexpr double kIconSize = 11.9;
constexpr double iconGap = 5.1;
constexpr double radius = 1.7;

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

} // namespace

FlatDialogButton::FlatDialogButton(const QString &label, int style, QWidget *parent)
    : KitButton(parent), m_primary(style & Primary), m_secondary(style & Secondary),
      m_look(this, ButtonLook{})
{
    setText(label);
    m_look.snap(lookFor(false));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fitTextRoom();
}

// Painting works from padX and the icon constants, not from these margins, so both must change
// together. The left margin is 16 without an icon and 33 with one (15.3 + 17 = 32.3, rounded up).
void FlatDialogButton::fitTextRoom()
{
    // The label's font and room, as painted: what layouts and checks of the text measure.
    setFont(labelFont());
    setContentsMargins(qCeil(padX + (m_icon.isNull() ? 0 : kIconSize + iconGap)), 0, qCeil(padX),
                       0);
}

void FlatDialogButton::setPrimary(bool primary)
{
    m_primary = primary;
    refreshState();
}

void FlatDialogButton::setSecondary(bool secondary)
{
    m_secondary = secondary;
    refreshState();
}

void FlatDialogButton::setHighlight(bool highlight)
{
    m_highlight = highlight;
    refreshState();
}

void FlatDialogButton::setIcon(AppIcon icon)
{
    m_icon = icon;
    fitTextRoom();
    updateGeometry();
    update();
}

void FlatDialogButton::setFontSize(double size)
{
    m_fontSize = size;
    fitTextRoom();
    updateGeometry();
    update();
}

void FlatDialogButton::setInteractive(bool interactive)
{
    if (m_interactive == interactive)
        return;
    m_interactive = interactive;
    // A press under way is dropped, so the button does not stay down while it ignores clicks.
    if (!interactive)
        setDown(false);
    refreshState();
    notifyAccessibleState();
}

bool FlatDialogButton::showsIcon() const
{
    return !m_icon.isNull() && isInteractive();
}

ButtonLook FlatDialogButton::lookFor(bool hovered) const
{
    const bool dark = AppThemeContext::isDarkMode();
    ButtonLook look;
    // Tested first, so an inert button is grey whatever its style, highlight or hover flag says.
    if (!isInteractive()) {
        look.fill = dark ? argb(0xFF2A2A2A) : argb(0xFFE0E0E0);
        look.text = dark ? argb(0xFF9E9E9E) : argb(0xFF757575);
        look.borderWidth = 0;
    } else if (m_primary) {
        // Both style flags may be set at once; primary then wins over secondary.
        look.fill = hovered ? argb(0xFF8B0000) : argb(0xFFB22222);
        look.text = Qt::white;
        // The width is the same with or without highlight, so switching it changes the border's
        // colour but not the box: paintEvent() insets by the width even when no border is drawn.
        look.border = m_highlight ? argb(0xFFE6A157) : QColor(Qt::transparent);
        look.borderWidth = 1.19;
    } else if (m_secondary) {
        if (dark)
            look.fill = hovered ? argb(0xFF51667B) : argb(0xFF44586C);
        else
            look.fill = hovered ? argb(0xFF6B7FA1) : argb(0xFF5E7390);
        look.text = Qt::white;
        look.borderWidth = 1.19;
    } else {
        look.fill = hovered ? (dark ? withOpacity(Qt::white, 0.035) : withOpacity(Qt::black, 0.025))
                            : QColor(Qt::transparent);
        look.border = dark ? argb(0xFFB0B0C3) : argb(0xFF4A4A6A);
        look.text = dark ? QColor(Qt::white) : argb(0xFF1E1B4B);
        look.borderWidth = 0.85;
    }
    return look;
}

void FlatDialogButton::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookFor(isHovered()), 140, QEasingCurve::InOutCubic);
}

QFont FlatDialogButton::labelFont() const
{
    return designFont(AppThemeContext::theme().fontFamily, m_fontSize, 600, 0.27);
}

QSize FlatDialogButton::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    double width = metrics.horizontalAdvance(text()) + 2 * padX;
    // Counts the icon even while showsIcon() hides it, so turning inert does not change the size
    // asked for.
    if (!m_icon.isNull())
        width += kIconSize + iconGap;
    const double height = std::max(metrics.height(), kIconSize) + 2 * padY;
    return QSize(qCeil(width), qCeil(height));
}

QSize FlatDialogButton::minimumSizeHint() const
{
    return QSize(qCeil(2 * padX + 16), sizeHint().height());
}

void FlatDialogButton::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_look.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so moving in by half the width keeps the stroke inside the
    // widget: 1.19 gives 0.595 on each side.
    const QRectF box = QRectF(rect()).adjusted(look.borderWidth / 2, look.borderWidth / 2,
                                               -look.borderWidth / 2, -look.borderWidth / 2);
    painter.setBrush(look.fill);
    if (look.borderWidth > 0 && look.border.alpha() > 0)
        painter.setPen(QPen(look.border, look.borderWidth));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(box, radius, radius);

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const bool icon = showsIcon();
    const double room = width() - 2 * padX - (icon ? kIconSize + iconGap : 0);
    const QString label = elidedLabel(font, text(), room);
    const double contentWidth = metrics.horizontalAdvance(label) + (icon ? kIconSize + iconGap : 0);
    // Icon and label are centred as one group, measured after eliding; when the icon is hidden,
    // the label is centred alone.
    double x = (width() - contentWidth) / 2;
    if (icon) {
        AppIcons::paint(painter, m_icon, QRectF(x, 0, kIconSize, height()), kIconSize, look.text);
        x += kIconSize + iconGap;
    }
    painter.setFont(font);
    painter.setPen(look.text);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}
