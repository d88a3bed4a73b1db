/*
 * Two fixed-size widgets that draw themselves with QPainter. Their measures are fractions of the
 * size given at construction, so sizeHint() and paintEvent() of the wordmark must agree on them,
 * or the drawing is cut off. The wordmark asks for its colour at each paint; the logo's colours
 * are fixed.
 */
#include "design/marks/kavrel_mark.h"

#include "core/theme/text_style.h"
#include "design/theme/app_fonts.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_role.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

KavrelMark::KavrelMark(double size, QWidget *parent) : QWidget(parent), m_size(size)
{
    // Comes before any measuring: sizeHint() would otherwise work out the width with a substitute
    // font.
    AppFonts::ensureLoaded();
    AccessibleRole::set(this, QAccessible::Graphic);
    setAccessibleName(u"Kavrel"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont KavrelMark::markFont() const
{
    return designFont(FontFamilies::outfit, m_size, 800, -0.3);
}

QSize KavrelMark::sizeHint() const
{
    const QFontMetricsF metrics(markFont());
    // The 0.4 x size is a gap of 0.2 and a dot of 0.2, as paintEvent() draws them: at size 50, 20
    // pixels after the word.
    const double width = metrics.horizontalAdvance(u"Kavrel"_s) + 0.4 * m_size;
    return QSize(qCeil(width) + 2, qCeil(m_size * 1.0) + 2); // line height 1.0
}

void KavrelMark::paintEvent(QPaintEvent *)
{
    const QColor accent = AppThemeContext::semanticColors().accent;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = markFont();
    const QFontMetricsF metrics(font);
    // Line height 1.0: the baseline sits where the descent would end inside a box of size high.
    const double lineTop = (height() - m_size) / 2;
    const double baseline = lineTop + (m_size + metrics.ascent() - metrics.descent()) / 2;
    const double textWidth = metrics.horizontalAdvance(u"Kavrel"_s);
    const double left = (width() - textWidth - 0.4 * m_size) / 2;
    painter.setFont(font);
    painter.setPen(accent);
    painter.drawText(QPointF(left, baseline), u"Kavrel"_s);
    const double dot = 0.2 * m_size;
    const double bottom = lineTop + m_size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(
        QRectF(left + textWidth + 0.2 * m_size, bottom - 0.3 * m_size - dot, dot, dot));
}

GoogleLogo::GoogleLogo(double size, QWidget *parent) : QWidget(parent), m_size(size)
{
    AccessibleRole::set(this, QAccessible::Graphic);
    setAccessibleName(u"Google"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GoogleLogo::sizeHint() const
{
    return QSize(qCeil(m_size), qCeil(m_size));
}

void GoogleLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size));
}

void GoogleLogo::paint(QPainter &painter, const QRectF &box)
{
    const double r = box.width() / 2;
    const double w = 0.44 * r;
    const QPointF centre = box.center();
    // A pen is centred on its path, so half its width comes off the radius. For a box 20 wide, r
    // is 10, w 4.4 and arcRadius 7.8; the stroke's outer edge is then at 7.8 + 2.2 = 10, the box's
    // edge.
    const double arcRadius = r - w / 2;
    const QRectF arcBox(centre.x() - arcRadius, centre.y() - arcRadius, 2 * arcRadius,
                        2 * arcRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Angles run clockwise from the positive x axis; Qt's run counter-clockwise.
    const auto arc = [&](QRgb color, double start, double sweep) {
        painter.setPen(QPen(QColor::fromRgb(color), w, Qt::SolidLine, Qt::FlatCap));
        // drawArc counts in sixteenths of a degree: a sweep of 105 becomes -1680.
        painter.drawArc(arcBox, qRound(-start * 16), qRound(-sweep * 16));
    };
    // Each arc starts where the one before ends (-45 + 105 = 60, 60 + 85 = 145, 145 + 80 = 225);
    // flat caps keep neighbours from overlapping.
    arc(0xFF4285F4, -45, 105);
    arc(0xFF34A853, 60, 85);
    arc(0xFFFBBC05, 145, 80);
    arc(0xFFEA4335, 225, 90);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(0xFF4285F4));
    painter.drawRect(QRectF(centre.x() - 0.1 * w, centre.y() - w / 2, r - 0.05 * w, w));
    painter.restore();
}
