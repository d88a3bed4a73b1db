/*
 * Turns a receipt string into the blocks of a read-only text document and keeps the widget exactly
 * as tall as that document. New text is stored and rendered, and rendering ends by fitting the
 * height. The same fit runs when the widget is resized or the column count changes, since both can
 * alter the font size and the wrapping.
 */
#include "features/printing/ui/receipt_markup_text.h"

#include "features/printing/receipt_markup.h"

#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>

using namespace Qt::StringLiterals;

ReceiptMarkupText::ReceiptMarkupText(const QString &text, const QFont &font, const QColor &ink,
                                     QWidget *parent)
    : QTextEdit(parent), m_ink(ink), m_baseFont(font)
{
    setObjectName(u"receiptMarkupText"_s);
    setAccessibleName(u"Receipt"_s);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(font);
    document()->setDefaultFont(font);
    // With no margin the whole viewport width is left for characters, which the column arithmetic
    // in fitHeight counts on.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(u"QTextEdit { background: transparent; border: none; }"_s);
    QPalette p = palette();
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    // Comes last because rendering reads the ink and measures with the document's font and margin.
    setReceiptText(text);
}

QFont ReceiptMarkupText::receiptFont(qreal pixelSize)
{
    QFont font;
    // Families are tried in this order. The face has to be fixed-pitch, as fitHeight measures a
    // single digit and takes it for the width of every column.
    font.setFamilies({u"Roboto Mono"_s, u"RobotoMono"_s, u"DejaVu Sans Mono"_s, u"monospace"_s});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // For example, 12.5 pixels give 9.375 points. fitHeight scales the point size, so the font
    // must be set in points.
    font.setPointSizeF(pixelSize * 0.75); // logical pixels at 96 dots per inch
    return font;
}

void ReceiptMarkupText::setReceiptText(const QString &text)
{
    m_text = text;
    render();
}

void ReceiptMarkupText::render()
{
    QTextDocument *doc = document();
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    QTextCharFormat plain;
    plain.setForeground(m_ink);
    plain.setFontWeight(QFont::Normal);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);

    // Empty parts are kept: "A\n\nB" gives three rows, and an empty text gives one.
    const QStringList lines = m_text.split(u'\n');
    bool first = true;
    for (const QString &line : lines) {
        QTextBlockFormat block;
        block.setLineHeight(LineHeightPercent, QTextBlockFormat::ProportionalHeight);
        block.setAlignment(Qt::AlignLeft);
        QList<ReceiptMarkup::Segment> runs;
        // Markup for the whole line is tested first; inline bold runs are looked for only in a
        // line without it.
        if (ReceiptMarkup::hasMarkup(line)) {
            const ReceiptMarkup::Line parsed = ReceiptMarkup::parse(line);
            if (parsed.centered)
                block.setAlignment(Qt::AlignHCenter);
            runs.append({parsed.text, parsed.bold || parsed.large});
        } else if (ReceiptMarkup::hasInlineBold(line)) {
            runs = ReceiptMarkup::parseInlineSegments(line);
        } else {
            runs.append({line, false});
        }
        bool empty = true;
        for (const auto &run : runs)
            empty = empty && run.text.isEmpty();
        if (empty)
            runs = {{u" "_s, false}}; // keeps the height of one line

        // A cleared document still holds one empty block. The first line takes it over, as
        // inserting a block here would leave a blank row on top.
        if (first) {
            cursor.setBlockFormat(block);
            first = false;
        } else {
            cursor.insertBlock(block);
        }
        for (const auto &run : runs)
            cursor.insertText(run.text, run.bold ? bold : plain);
    }
    // The edit block must be closed before fitHeight, so that the layout is up to date when it is
    // measured.
    cursor.endEditBlock();
    moveCursor(QTextCursor::Start);
    fitHeight();
}

void ReceiptMarkupText::setFitColumns(int columns)
{
    m_fitColumns = columns;
    fitHeight();
}

void ReceiptMarkupText::fitHeight()
{
    const int width = viewport()->width() > 0 ? viewport()->width() : sizeHint().width();
    if (m_fitColumns > 0 && width > 0) {
        // Starts from the given font each time, so repeated fits don't add up and a widened sheet
        // gets its larger text back.
        QFont font = m_baseFont;
        const qreal advance = QFontMetricsF(font).horizontalAdvance(u'0');
        // One spare column is added. With 48 columns of 7.5 pixels, 367.5 are needed; at a width
        // of 330 a 9.375 point font shrinks to about 8.4.
        const qreal needed = advance * (m_fitColumns + 1);
        if (needed > width)
            font.setPointSizeF(std::max(4.0, font.pointSizeF() * width / needed));
        if (font != document()->defaultFont()) {
            setFont(font);
            document()->setDefaultFont(font);
        }
    }
    document()->setTextWidth(width);
    // The layout leaves the proportional leading of the last line out of the document's size.
    const qreal leading = QFontMetricsF(document()->defaultFont()).height() *
                          (LineHeightPercent - 100) / 100.0;
    // A document 200 high with a font height of 15 gets 4.5 of leading: 204.5 rounds up to 205,
    // plus 2 makes 207.
    const int height = static_cast<int>(std::ceil(document()->size().height() + leading)) + 2;
    // Setting the height causes another resize event and so another fit; the comparison ends that
    // loop once the height is stable.
    if (height != this->height())
        setFixedHeight(height);
    verticalScrollBar()->setValue(0);
}

QSize ReceiptMarkupText::sizeHint() const
{
    // fitHeight falls back on this width while the viewport has none.
    return {QTextEdit::sizeHint().width(),
            static_cast<int>(std::ceil(document()->size().height()))};
}

void ReceiptMarkupText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    fitHeight();
}
