/*
 * Breaks a text into lines for a given width and draws them one below the other. linesFor does the
 * breaking for the painter, for shownLines and for heightForWidth, so the height asked of a layout
 * fits the lines drawn at that width. No lines are cached: they are laid out again on each call
 * from the current text and font.
 */
#include "design/widgets/max_lines_label.h"

#include "core/theme/text_style.h"
#include "design/theme/app_theme_context.h"

#include <QPainter>
#include <QTextLayout>

using namespace Qt::StringLiterals;

// The limit is raised to at least 1 because linesFor compares the line count with m_maxLines - 1;
// a limit of 0 would make that -1, which no count matches, and the text would run on uncut.
MaxLinesLabel::MaxLinesLabel(const QString &text, int maxLines, ColorRole role, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines)), m_role(role)
{
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MaxLinesLabel::setTextStyle(double sizePx, int weight)
{
    setFont(designFont(AppThemeContext::theme().fontFamily, sizePx, weight));
    updateGeometry();
    update();
}

QStringList MaxLinesLabel::linesFor(int width) const
{
    QStringList lines;
    if (width <= 0)
        return lines;
    const QFontMetricsF metrics(font());
    QString text = m_text.trimmed();
    text.replace(u"\r\n"_s, u"\n"_s);
    const QStringList paragraphs = text.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font());
        layout.beginLayout();
        // An empty paragraph still yields one line, so a blank line in the text counts towards the
        // limit.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const QString piece =
                paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
            // With a limit of 3 this holds once two lines are in the list. Text follows if this
            // paragraph goes on past the line or another paragraph comes after it.
            if (lines.size() == m_maxLines - 1) {
                // The last line there is room for: cut with an ellipsis when text follows it.
                const bool more = line.textStart() + line.textLength() < paragraphs[p].size() ||
                                  p + 1 < paragraphs.size();
                QString cut = piece;
                if (more) {
                    // "tiles…", not "tiles.…": the line's own closing stop gives way.
                    while (cut.endsWith(u'.') || cut.endsWith(u',') || cut.endsWith(u';'))
                        cut.chop(1);
                    // The ellipsis is added first and elidedText shortens the result only if it is
                    // then too wide.
                    cut = metrics.elidedText(cut + u"…"_s, Qt::ElideRight, width);
                }
                lines.append(cut);
                layout.endLayout();
                return lines;
            }
            lines.append(piece);
        }
        layout.endLayout();
    }
    return lines;
}

int MaxLinesLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // At least one line is counted, so the label keeps a height even when the margins leave no
    // width.
    const qsizetype count = std::max<qsizetype>(1, linesFor(width - m.left() - m.right()).size());
    return qCeil(QFontMetricsF(font()).lineSpacing() * count) + m.top() + m.bottom();
}

QSize MaxLinesLabel::sizeHint() const
{
    // The text is measured unwrapped: an advance of 200 px asks for 201, one of 900 px for 480 and
    // the height of its wrapped lines.
    const int width = std::min(qCeil(QFontMetricsF(font()).horizontalAdvance(m_text)) + 1, 480);
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

QSize MaxLinesLabel::minimumSizeHint() const
{
    return {40, qCeil(QFontMetricsF(font()).lineSpacing())};
}

void MaxLinesLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(AppThemeContext::semanticColors().*m_role);
    const QRect box = contentsRect();
    const double step = QFontMetricsF(font()).lineSpacing();
    double y = box.top();
    for (const QString &line : linesFor(box.width())) {
        painter.drawText(QRectF(box.left(), y, box.width(), step), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += step;
    }
}
