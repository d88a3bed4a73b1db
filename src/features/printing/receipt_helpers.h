#pragma once

#include "core/enums/enums.h"
#include "models/receipt_item.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Rows, columns and separators of the receipt text. Every row result ends with a line feed.
//
// Figures are never cut: a figure wider than its column widens the column and the text beside
// it gives way (shortened with "..", or moved to a line of its own), and the columns of the item
// table keep at least one blank in front of every figure, taking the room from the name column.
class ReceiptHelpers final
{
public:
    ReceiptHelpers() = delete;

    struct RowColumns
    {
        int left = 0;
        int gap = 0;
        int right = 0;
        friend bool operator==(const RowColumns &, const RowColumns &) = default;
    };
    struct ItemColumns
    {
        int name = 0;
        int qty = 0;
        int price = 0;
        int amount = 0;
        friend bool operator==(const ItemColumns &, const ItemColumns &) = default;
    };

    // Two-column row: gap width*6/48, right width*12/48, the rest left (48: 30, 6, 12).
    [[nodiscard]] static RowColumns columnsFor(int width);
    // Item table base widths: qty width*5/48, price width*8/48, amount width*12/48, the rest
    // the name (48: 23, 5, 8, 12).
    [[nodiscard]] static ItemColumns itemColumnsFor(int width);
    // The base widths grown so that every figure of these lines, and the header word, has a
    // blank in front of it; the name column gives the room (it keeps at least 5 characters).
    [[nodiscard]] static ItemColumns itemColumnsForTable(int width,
                                                         const QList<ReceiptItem> &items);

    // Two decimals, no sign of currency, no grouping; "-" in front of a negative figure.
    [[nodiscard]] static QString money(double value);
    // A percent figure with the given decimals.
    [[nodiscard]] static QString percent(double value, int decimals = 0);
    // A rate as a customer reads it: up to two decimals, trailing zeros dropped ("7.5", "0.25",
    // "5"), so a 7.5 % discount never prints as 8 %.
    [[nodiscard]] static QString rate(double value);
    // Half of a GST rate (CGST, SGST): one decimal ("9.0", "2.5"), more only when the half needs
    // them ("0.125").
    [[nodiscard]] static QString halfRate(double gstRate);

    // Label left, figure right. A figure wider than its column widens it; a label that no
    // longer fits is cut to (room - 2) characters and "..", and one that would keep fewer than
    // two characters goes on a line of its own above the figure.
    [[nodiscard]] static QString row(const QString &left, const QString &right, int width);
    // As row, but the left text (a bill number) is never cut: when it does not fit its column,
    // the gap narrows to one blank, and when even that is too wide, the left text takes a line
    // of its own and the right text follows on the next line, right-aligned.
    [[nodiscard]] static QString rowKeepingLeft(const QString &left, const QString &right,
                                                int width);
    // The information lines of the bill: left text, two blanks and the right text at the end of
    // the line. A long right text is shortened with "…"; the left text (bill number, date) is
    // never cut: when it does not fit beside the right text, each takes a line of its own.
    // Without a line feed at the end. A printer without "…" gets "..." in the same width.
    [[nodiscard]] static QString pairedLine(const QString &left, const QString &right, int width,
                                            const QString &ellipsis = QStringLiteral("…"));
    // Greedy word wrap to the column; over-long words are cut into column-wide pieces.
    [[nodiscard]] static QStringList wrap(const QString &text, int width);

    [[nodiscard]] static QString itemHeader(int width);
    [[nodiscard]] static QString itemHeader(const ItemColumns &columns);
    // Every name line bold; quantity, price and amount on the first line only.
    [[nodiscard]] static QString itemRow(const QString &name, int qty, int width, double price,
                                         double amount);
    [[nodiscard]] static QString itemRow(const QString &name, int qty, const ItemColumns &columns,
                                         double price, double amount);
    // "Total Qty: n" in 16 characters, then the "Sub Total" row in the rest of the width; when
    // the label and the figure do not both fit there, the two go on two lines.
    [[nodiscard]] static QString totalQtyAndSubtotalRow(int totalQty, int width, double subtotal);
    [[nodiscard]] static QString kotHeader(int width);
    [[nodiscard]] static QString kotRow(const QString &name, const QString &quantity,
                                        int lineNumber, int width);

    // Date, two blanks, time: "05/01/2025  09:05".
    [[nodiscard]] static QString formatDateTime(const QDateTime &time);
    // "Dine In", "Pick Up", "Delivery", "Room Service"; without a type, isDining decides.
    [[nodiscard]] static QString orderTypeLabel(std::optional<OrderType> type, bool isDining);

    // The last pass over a whole document: every non-empty line that is not centred gets a
    // left margin of two blanks after its prefix run (rewritten as bold, then large).
    [[nodiscard]] static QString applyMargin(const QString &text);

    // Every line of a row result, with the prefix put in front of each line and the trailing
    // blanks removed.
    [[nodiscard]] static QString prefixedTrimmed(const QString &rows, const QString &prefix = {});
};
