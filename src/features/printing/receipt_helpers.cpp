/*
 * Builds the lines of a receipt as fixed-width text, counting each QChar as one printed column.
 * Widths are scaled from a 48-column layout, and a figure that needs more room takes it from the
 * text beside it. A table lines up only when its header and all its rows use the same ItemColumns,
 * so itemColumnsForTable measures the items before anything is printed. applyMargin adds two
 * blanks to finished lines, which makes them two columns wider than they were laid out.
 */
#include "features/printing/receipt_helpers.h"

#include "core/utils/money.h"
#include "features/printing/receipt_date_helpers.h"
#include "features/printing/receipt_markup.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Halves away from zero: 3.5 gives 4.
int roundWidth(double value)
{
    return static_cast<int>(std::lround(value));
}

// Text longer than the width comes back uncut, as it does from padLeft, so callers shorten or wrap
// first where a column must hold.
QString padRight(const QString &text, int width)
{
    return text.leftJustified(width, u' ');
}

QString padLeft(const QString &text, int width)
{
    return text.rightJustified(width, u' ');
}

QString blanks(int count)
{
    return QString(std::max(count, 0), u' ');
}

int len(const QString &text)
{
    return static_cast<int>(text.size());
}

ReceiptHelpers::ItemColumns fitColumns(ReceiptHelpers::ItemColumns base, int width, int qtyText,
                                       int priceText, int amountText)
{
    // One blank in front of every figure and of every header word; the blank before "Qty."
    // is the padding of "Item" in the name column.
    base.qty = std::max({base.qty, len(u"Qty."_s), qtyText + 1});
    // At width 32 the base columns are 16, 5→3, 8→5 and 12→8 by scaling; with no figures to fit,
    // the header words raise quantity to 4 and price to 6, amount stays 8, and the name gets 14.
    base.price = std::max({base.price, len(u"Price"_s) + 1, priceText + 1});
    base.amount = std::max({base.amount, len(u"Amount"_s) + 1, amountText + 1});
    // The floor of 5 wins over the total: at width 20 the other columns need 4, 6 and 7, so the
    // name takes 5 and the row is 22 wide.
    base.name = std::max(5, width - base.qty - base.price - base.amount);
    return base;
}

} // namespace

ReceiptHelpers::RowColumns ReceiptHelpers::columnsFor(int width)
{
    const int gap = roundWidth(width * 6.0 / 48.0);
    const int right = roundWidth(width * 12.0 / 48.0);
    // The left column is the remainder, so rounding never loses or adds a column: 42 gives a gap
    // of 5, a right column of 11 (from 10.5) and 26 for the left.
    return {width - gap - right, gap, right};
}

ReceiptHelpers::ItemColumns ReceiptHelpers::itemColumnsFor(int width)
{
    const int qty = roundWidth(width * 5.0 / 48.0);
    const int price = roundWidth(width * 8.0 / 48.0);
    const int amount = roundWidth(width * 12.0 / 48.0);
    return {width - qty - price - amount, qty, price, amount};
}

// Measures the figures as they will be printed, decimals and minus sign included. The amount
// measured is price times quantity, so rows line up as long as the amounts given to itemRow are no
// longer than that.
ReceiptHelpers::ItemColumns ReceiptHelpers::itemColumnsForTable(int width,
                                                                const QList<ReceiptItem> &items)
{
    int qtyText = 0;
    int priceText = 0;
    int amountText = 0;
    for (const ReceiptItem &item : items) {
        qtyText = std::max(qtyText, len(QString::number(item.qty)));
        priceText = std::max(priceText, len(money(item.price)));
        amountText = std::max(amountText, len(money(item.price * item.qty)));
    }
    return fitColumns(itemColumnsFor(width), width, qtyText, priceText, amountText);
}

QString ReceiptHelpers::money(double value)
{
    // Rounded before formatting, so that printing with the same number of decimals does not decide
    // the rounding itself.
    return QString::number(Money::round(value, 2), 'f', 2);
}

QString ReceiptHelpers::percent(double value, int decimals)
{
    return QString::number(Money::round(value, decimals), 'f', decimals);
}

namespace {

// Rounded to `decimals`, trailing zeros dropped down to `keep` decimals.
QString trimmedDecimals(double value, int decimals, int keep)
{
    QString text = QString::number(Money::round(value, decimals), 'f', decimals);
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        return text;
    qsizetype end = text.size();
    // Half of 5 is "2.500" and, with keep at 1, stops at "2.5"; half of 18 stops at "9.0". With
    // keep at 0, "5.00" shrinks to "5." and the next step drops the point.
    while (end > point + 1 + keep && text.at(end - 1) == u'0')
        --end;
    if (end == point + 1)
        --end; // no decimals left: no point either
    return text.left(end);
}

} // namespace

QString ReceiptHelpers::rate(double value)
{
    return trimmedDecimals(value, 2, 0);
}

QString ReceiptHelpers::halfRate(double gstRate)
{
    return trimmedDecimals(gstRate / 2, 3, 1);
}

QString ReceiptHelpers::row(const QString &left, const QString &right, int width)
{
    const RowColumns c = columnsFor(width);
    // At width 32 a ten-character figure widens the right column from 8 to 10, which leaves 32 - 4
    // - 10 = 18 for the label; a label of 20 characters then prints as its first 16 and "..".
    const int rightWidth = std::max(c.right, len(right));
    const int leftWidth = width - c.gap - rightWidth;
    if (len(left) <= leftWidth)
        return padRight(left, leftWidth) + blanks(c.gap) + padLeft(right, rightWidth) + u'\n';
    if (leftWidth >= 4)
        return left.left(leftWidth - 2) + u".."_s + blanks(c.gap) + padLeft(right, rightWidth) +
               u'\n';
    // Too little room beside the figure: the label above it, the figure whole.
    const QString label = len(left) > width ? left.left(width - 2) + u".."_s : left;
    // padLeft never cuts, so even a figure wider than the paper is printed whole here.
    return label + u'\n' + padLeft(right, width) + u'\n';
}

QString ReceiptHelpers::rowKeepingLeft(const QString &left, const QString &right, int width)
{
    const RowColumns c = columnsFor(width);
    const int leftWidth = width - c.gap - std::max(c.right, len(right));
    if (len(left) <= leftWidth)
        return row(left, right, width);
    // At width 32 a left text of 22 characters misses its 19 columns beside a right text of 9, but
    // 22 + 1 + 9 is exactly 32, so both stay on one line with a single blank between them.
    if (len(left) + 1 + len(right) <= width) // a narrower gap keeps both on one line
        return left + padLeft(right, width - len(left)) + u'\n';
    return left + u'\n' + padLeft(right, width) + u'\n';
}

QString ReceiptHelpers::pairedLine(const QString &left, const QString &right, int width,
                                   const QString &ellipsis)
{
    if (right.isEmpty())
        return left;
    const int mark = len(ellipsis);
    // The right text gets at most width - 10 columns, mark included, which leaves the left text at
    // least 8 after the two blanks. At width 32 a long text keeps 21 characters before "…" or 19
    // before "...", 22 columns either way.
    const QString shown =
        len(right) > width - 10 ? right.left(std::max(width - 10 - mark, 0)) + ellipsis : right;
    const int room = width - len(shown) - 2;
    if (len(left) <= room)
        return padRight(left, room) + u"  "_s + shown;
    // Cut again from the full text, because on a line of its own it may use the whole width.
    const QString alone =
        len(right) > width ? right.left(std::max(width - mark, 0)) + ellipsis : right;
    return left + u'\n' + padLeft(alone, width);
}

QStringList ReceiptHelpers::wrap(const QString &text, int width)
{
    // Blank text still gives one empty line, so an item without a name keeps the row that carries
    // its figures.
    if (text.trimmed().isEmpty())
        return {QString()};
    // Without this return a width of 0 would loop forever below, since cutting off zero characters
    // never shortens the word.
    if (width < 1)
        return {text};
    QStringList lines;
    QString current;
    const auto close = [&] {
        if (!current.isEmpty())
            lines.append(current);
        current.clear();
    };
    for (QString word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (len(word) > width) {
            // The line in progress is finished first to keep the words in order. The tail of a cut
            // word starts the next line and can take more words: "ab abcdefg hi" at width 5 gives
            // "ab", "abcde", "fg hi".
            close();
            while (len(word) > width) {
                lines.append(word.left(width));
                word = word.mid(width);
            }
        }
        // A word whose length is an exact multiple of the width has been used up by the cutting.
        if (word.isEmpty())
            continue;
        if (current.isEmpty())
            current = word;
        else if (len(current) + 1 + len(word) <= width)
            current += u' ' + word;
        else {
            close();
            current = word;
        }
    }
    close();
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

// Sized for the header words alone, so it matches the rows only when no figure needs a wider
// column; for a table with known items, pass the columns from itemColumnsForTable.
QString ReceiptHelpers::itemHeader(int width)
{
    return itemHeader(fitColumns(itemColumnsFor(width), width, 0, 0, 0));
}

QString ReceiptHelpers::itemHeader(const ItemColumns &c)
{
    return padRight(u"Item"_s, c.name) + padLeft(u"Qty."_s, c.qty) + padLeft(u"Price"_s, c.price) +
           padLeft(u"Amount"_s, c.amount) + u'\n';
}

QString ReceiptHelpers::itemRow(const QString &name, int qty, int width, double price,
                                double amount)
{
    // These columns fit this one row, so rows built this way can differ in their columns when
    // their figures differ in length.
    const ItemColumns c = fitColumns(itemColumnsFor(width), width, len(QString::number(qty)),
                                     len(money(price)), len(money(amount)));
    return itemRow(name, qty, c, price, amount);
}

QString ReceiptHelpers::itemRow(const QString &name, int qty, const ItemColumns &c, double price,
                                double amount)
{
    QString out;
    const QStringList lines = wrap(name, c.name);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The name is padded before the bold marks go around it, because the marks take no room on
        // paper but would count in the string's length.
        out += ReceiptMarkup::BoldOn + padRight(lines[i], c.name) + ReceiptMarkup::BoldOff;
        if (i == 0)
            out += padLeft(QString::number(qty), c.qty) + padLeft(money(price), c.price) +
                   padLeft(money(amount), c.amount);
        else
            out += blanks(c.qty + c.price + c.amount);
        out += u'\n';
    }
    return out;
}

QString ReceiptHelpers::totalQtyAndSubtotalRow(int totalQty, int width, double subtotal)
{
    const QString count = u"Total Qty: "_s + QString::number(totalQty);
    const QString label = u"Sub Total"_s;
    const QString value = money(subtotal);
    const int rest = width - 16;
    const RowColumns c = columnsFor(rest);
    // At width 48 the rest is 32 and the label has 20 columns, so everything fits on one line. At
    // width 32 the rest is 16, and "450.00" leaves 16 - 2 - 6 = 8 columns, one short of "Sub
    // Total", so two lines are used.
    const int leftWidth = rest - c.gap - std::max(c.right, len(value));
    if (len(label) <= leftWidth) {
        const QString head = len(count) > 16 ? count.left(16) : padRight(count, 16);
        return prefixedTrimmed(head + row(label, value, rest));
    }
    // Narrow paper: the count, then the sub total across the whole width.
    return count + u'\n' + prefixedTrimmed(row(label, value, width));
}

QString ReceiptHelpers::kotHeader(int width)
{
    // The widths 3, width - 9 and 6 add up to the full width and have to stay the same as in
    // kotRow.
    return padRight(u"No."_s, 3) + padRight(u"ITEM"_s, width - 9) + padLeft(u"QTY"_s, 6) + u'\n';
}

QString ReceiptHelpers::kotRow(const QString &name, const QString &quantity, int lineNumber,
                               int width)
{
    const int nameWidth = width - 9;
    // A name that is too long keeps width - 11 characters, so that with ".." it fills its column
    // exactly and the quantity stays in place.
    const QString shown =
        len(name) > nameWidth ? name.left(std::max(width - 11, 0)) + u".."_s : name;
    return padRight(QString::number(lineNumber) + u'.', 3) + ReceiptMarkup::BoldOn +
           padRight(shown, nameWidth) + ReceiptMarkup::BoldOff + padLeft(quantity, 6) + u'\n';
}

QString ReceiptHelpers::formatDateTime(const QDateTime &time)
{
    return ReceiptDateHelpers::formatDate(time) + u"  "_s +
           ReceiptDateHelpers::formatTimeShort(time);
}

QString ReceiptHelpers::orderTypeLabel(std::optional<OrderType> type, bool isDining)
{
    if (!type)
        return isDining ? u"Dine In"_s : u"Pick Up"_s;
    switch (*type) {
    case OrderType::dineIn:
        return u"Dine In"_s;
    case OrderType::quickBill:
        return u"Pick Up"_s;
    case OrderType::delivery:
        return u"Delivery"_s;
    case OrderType::roomService:
        return u"Room Service"_s;
    }
    // Reached only when the stored value is none of the listed types.
    return u"Pick Up"_s;
}

QString ReceiptHelpers::applyMargin(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        // Covers the empty piece after the final line feed too, which would otherwise become a
        // line of two blanks.
        if (line.isEmpty())
            continue;
        const ReceiptMarkup::Line parsed = ReceiptMarkup::parse(line);
        if (parsed.centered)
            continue;
        QString prefix;
        if (parsed.bold)
            prefix += ReceiptMarkup::Bold;
        if (parsed.large)
            prefix += ReceiptMarkup::Large;
        // The prefix characters must stay in front of the blanks, since parse stops at the first
        // character that is not a prefix. Each call adds another margin, so a document should pass
        // through once.
        line = prefix + u"  "_s + parsed.text;
    }
    return lines.join(u'\n');
}

QString ReceiptHelpers::prefixedTrimmed(const QString &rows, const QString &prefix)
{
    QString out;
    // Skipping empty parts drops the piece after the closing line feed, and with it every blank
    // line inside the rows.
    const QStringList lines = rows.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        qsizetype end = line.size();
        while (end > 0 && line[end - 1] == u' ')
            --end;
        out += prefix + line.left(end) + u'\n';
    }
    return out;
}
