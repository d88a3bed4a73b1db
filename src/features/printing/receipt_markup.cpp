/*
 * Reads the marks in receipt lines back into flags and bold runs, and strips control characters
 * from typed text. A line with a prefix goes through parse first, because parseInlineSegments
 * would keep the prefix characters as text.
 */
#include "features/printing/receipt_markup.h"

bool ReceiptMarkup::hasMarkup(QStringView line)
{
    return !line.isEmpty() && isPrefix(line.front());
}

bool ReceiptMarkup::hasInlineBold(QStringView line)
{
    return line.contains(BoldOn);
}

ReceiptMarkup::Line ReceiptMarkup::parse(QStringView line)
{
    Line parsed;
    qsizetype i = 0;
    for (; i < line.size() && isPrefix(line[i]); ++i) {
        if (line[i] == Centre)
            parsed.centered = true;
        else if (line[i] == Bold)
            parsed.bold = true;
        else
            parsed.large = true;
    }
    parsed.text = line.mid(i).toString();
    return parsed;
}

QList<ReceiptMarkup::Segment> ReceiptMarkup::parseInlineSegments(QStringView line)
{
    QList<Segment> segments;
    Segment current;
    // Ends the current run and starts the next with the given weight; two switches in a row
    // therefore leave no empty segment.
    const auto flush = [&](bool nextBold) {
        if (!current.text.isEmpty())
            segments.append(current);
        current = Segment{QString(), nextBold};
    };
    for (const QChar c : line) {
        if (c == BoldOn)
            flush(true);
        else if (c == BoldOff)
            flush(false);
        else
            current.text.append(c);
    }
    flush(false);
    return segments;
}

QString ReceiptMarkup::clean(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Tested before the category, because these three are control characters too; dropping
        // them would join "a" and "b" on two lines into "ab".
        if (c == u'\n' || c == u'\r' || c == u'\t')
            out.append(u' ');
        else if (c.category() != QChar::Other_Control)
            out.append(c);
    }
    return out;
}
