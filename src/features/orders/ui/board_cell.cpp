/*
 * Draws the board's small controls and builds the fonts and tool tips they use. A BoardCell holds
 * a kind, icon, colour and font size, and both sizeHint() and paintEvent() switch on the kind. The
 * setters in this file return early when nothing changes and otherwise ask for a repaint. Colours
 * other than the cell's own are read from the theme at paint time.
 */
#include "features/orders/ui/board_cell.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"
#include "design/theme/app_fonts.h"
#include "design/theme/app_theme_context.h"
#include "features/orders/ui/order_status_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

using namespace Qt::StringLiterals;

// Qt guesses whether a tool tip is rich text, so the text is escaped and wrapped in a paragraph:
// "a<b" becomes "a&lt;b" and shows as typed. The pre-wrap style keeps line breaks and runs of
// spaces. Empty input stays empty, because an empty paragraph would no longer count as no tool
// tip.
QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return u"<p style='white-space:pre-wrap'>"_s + text.toHtmlEscaped() + u"</p>"_s;
}

QFont monoFont(double sizePx, int weight)
{
    return designFont(FontFamilies::robotoMono, sizePx, weight);
}

QFont uiFont(double sizePx, int weight, double letterSpacing)
{
    // The family is looked up on each call, so text measured or painted after a theme change uses
    // the new one.
    return designFont(AppThemeContext::theme().fontFamily, sizePx, weight, letterSpacing);
}

BoardCell::BoardCell(Kind kind, AppIcon icon, const QString &label, QWidget *parent)
    : KitButton(parent), m_kind(kind), m_icon(icon)
{
    AppFonts::ensureLoaded();
    setFocusPolicy(Qt::StrongFocus);
    setText(label);
    m_color = AppThemeContext::semanticColors().textSecondary;
    if (kind == IconBox)
        m_fontSize = 9;
    if (kind == ActionCell)
        m_fontSize = 10;
}

void BoardCell::setLabel(const QString &label)
{
    if (label == text())
        return;
    setText(label);
    updateGeometry();
    update();
}

void BoardCell::setIcon(AppIcon icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void BoardCell::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

// Measuring and painting both take the font from here; if they differed, a label could be cut at
// its own hinted width.
QFont BoardCell::labelFont() const
{
    return uiFont(m_fontSize, m_kind == Tag ? 700 : 600, m_kind == Tag ? 0.4 : 0.3);
}

QSize BoardCell::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    const double textWidth = fm.horizontalAdvance(text());
    switch (m_kind) {
    case ActionCell: return QSize(qCeil(qMax(44.0, textWidth + 8)), 44);
    case IconBox: return QSize(qCeil(qMax(50.0, textWidth + 14)), 40);
    case Tag: {
        // 14 is the side padding and 16 the icon's column. Text 40.3 wide with an icon gives 70.3,
        // so 71; a maximum of 58 cuts that to 58.
        double w = textWidth + 14 + (m_icon.isNull() ? 0 : 16);
        if (m_maxWidth > 0)
            w = qMin<double>(w, m_maxWidth);
        return QSize(qCeil(w), 22);
    }
    }
    return {};
}

void BoardCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    // The half-pixel inset centres a 1 px border on whole pixels, which keeps it sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double hoverBoost = isHovered() ? 0.08 : 0.0;
    const QFont font = labelFont();
    p.setFont(font);
    const QFontMetricsF fm(font);

    switch (m_kind) {
    case ActionCell: {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(m_color, 0.10 + hoverBoost));
        p.drawRoundedRect(box, 6, 6);
        AppIcons::paint(p, m_icon, QRectF(0, 4, width(), 20), 17, m_color);
        p.setPen(m_color);
        p.drawText(QRectF(2, 25, width() - 4, height() - 27), Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(text(), Qt::ElideRight, width() - 4));
        break;
    }
    case IconBox: {
        p.setPen(QPen(withOpacity(m_color, 0.35), 1));
        p.setBrush(isHovered() ? withOpacity(m_color, 0.08) : QColor(Qt::transparent));
        p.drawRoundedRect(box, 6, 6);
        AppIcons::paint(p, m_icon, QRectF(0, 3, width(), 18), 15, m_color);
        p.setPen(m_color);
        p.drawText(QRectF(2, 22, width() - 4, height() - 23), Qt::AlignHCenter | Qt::AlignTop,
                   text().toUpper());
        break;
    }
    case Tag: {
        p.setPen(QPen(withOpacity(m_color, 0.32), 1));
        p.setBrush(withOpacity(m_color, 0.12 + hoverBoost));
        p.drawRoundedRect(box, 5, 5);
        double x = 7;
        if (!m_icon.isNull()) {
            AppIcons::paint(p, m_icon, QRectF(x - 1, 0, 16, height()), 13, m_color);
            x += 16;
        }
        p.setPen(m_color);
        // Without a width limit the text gets at least one pixel more than it measures (14 padding
        // against 7 + 6 used here), so elision starts only when the cell is narrower than its
        // hint.
        p.drawText(QRectF(x, 0, width() - x - 6, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(text(), Qt::ElideRight, width() - x - 6));
        break;
    }
    }
    // Drawn last so that the fill cannot cover the ring.
    if (hasFocus()) {
        p.setPen(QPen(colors.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

CommentMark::CommentMark(QWidget *parent) : QWidget(parent)
{
    setFixedSize(18, 18);
}

void CommentMark::setComment(const QString &comment)
{
    if (comment == m_comment)
        return;
    m_comment = comment;
    setToolTip(plainToolTip(comment));
    setAccessibleName(u"Comments: "_s + comment);
}

void CommentMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    AppIcons::paint(p, BoardIcons::comment, rect(), 15, AppThemeContext::semanticColors().accent);
}
