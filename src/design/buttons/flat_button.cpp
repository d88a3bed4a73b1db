/*
 * Paints a filled label button whose state comes down to one question: does it hold an action
 * while enabled? isInteractive() decides opacity, hover and cursor, and the base class emits
 * tapped() only when it is true, which then runs the stored action. Sizing and painting share
 * labelFont() and the same padding constants, so a button at its hinted size shows its whole
 * label.
 */
#include "design/buttons/flat_button.h"

#include "core/theme/text_style.h"
#include "design/theme/app_theme_context.h"

#include <QPainter>
#include <QtMath>

namespace {

constexpr double flatPadX = 13.6;
constexpr double flatPadY = 8.5;
constexpr double flatGlyph = 15.3;
constexpr double flatGlyphGap = 6.8;
constexpr double flatRadius = 1.7;
constexpr double flatFontSize = 11.7;

} // namespace

FlatButton::FlatButton(const QString &label, AppIcon icon, ColorRole fill, ColorRole content,
                       QWidget *parent)
    : KitButton(parent), m_icon(icon), m_fill(fill), m_content(content)
{
    setText(label);
    setFont(labelFont());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &KitButton::tapped, this, [this] {
        if (m_action)
            m_action();
    });
    // The base constructor set the cursor before this class's isInteractive() applied; with no
    // action yet, the button must start with the inert cursor.
    refreshState();
}

void FlatButton::setAction(std::function<void()> action)
{
    const bool was = isInteractive();
    m_action = std::move(action);
    // Losing the action in mid-press must not leave the button reported as held down.
    if (!m_action)
        setDown(false);
    refreshState();
    if (was != isInteractive())
        notifyAccessibleState();
}

void FlatButton::setLabel(const QString &label)
{
    if (label == text())
        return;
    setText(label);
    updateGeometry();
    update();
}

void FlatButton::setColors(ColorRole fill, ColorRole content)
{
    m_fill = fill;
    m_content = content;
    update();
}

QColor FlatButton::fillColor() const
{
    // The role is a pointer to a member of the theme's colour set, resolved on each call, so a
    // theme switch needs only a repaint.
    return AppThemeContext::semanticColors().*m_fill;
}

QColor FlatButton::contentColor() const
{
    return AppThemeContext::semanticColors().*m_content;
}

QFont FlatButton::labelFont() const
{
    return designFont(AppThemeContext::theme().fontFamily, flatFontSize, 600, 0.27);
}

QSize FlatButton::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    double width = metrics.horizontalAdvance(text()) + 2 * flatPadX;
    if (!m_icon.isNull())
        width += flatGlyph + flatGlyphGap;
    const double height = std::max(metrics.height(), flatGlyph) + 2 * flatPadY;
    // With an icon, a label 50 wide gives 50 + 27.2 + 22.1 = 99.3, so a width of 100.
    return QSize(qCeil(width), qCeil(height));
}

QSize FlatButton::minimumSizeHint() const
{
    // Leaves 16 pixels between the paddings: 27.2 + 16 = 43.2, rounded up to 44. A label that does
    // not fit is elided when painted.
    return QSize(qCeil(2 * flatPadX + 16), sizeHint().height());
}

void FlatButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(fillColor(), fillOpacity()));
    painter.drawRoundedRect(QRectF(rect()), flatRadius, flatRadius);

    const QColor content = contentColor();
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const bool icon = !m_icon.isNull();
    const double room = width() - 2 * flatPadX - (icon ? flatGlyph + flatGlyphGap : 0);
    const QString label = elidedLabel(font, text(), room);
    const double contentWidth = metrics.horizontalAdvance(label) + (icon ? flatGlyph + flatGlyphGap : 0);
    double x = (width() - contentWidth) / 2;
    if (icon) {
        AppIcons::paint(painter, m_icon, QRectF(x, 0, flatGlyph, height()), flatGlyph, content);
        x += flatGlyph + flatGlyphGap;
    }
    painter.setFont(font);
    painter.setPen(content);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    if (hasFocus() && isInteractive()) {
        painter.setPen(QPen(content, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), flatRadius, flatRadius);
    }
}
