/*
 * Checks the text of the customer bill, the tax invoice and the kitchen ticket on paper of 32 and
 * 48 characters, and the helpers that lay out their rows. The documents are made from
 * sampleReceipt, often with a few fields changed, and carry markup as control characters that take
 * no room on paper. Tests that measure or count lines therefore strip it first through plainLines.
 * Whole documents are compared with fixture files; the helper tests pin single rows, where the
 * width passed is usually 28 or 44, four less than the paper.
 */
#include "features/printing/receipt_formatter.h"
#include "features/printing/receipt_helpers.h"
#include "features/printing/receipt_markup.h"

#include "receipt_fixtures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using H = ReceiptHelpers;

// Empty parts are kept, so a text that ends in a line feed yields one empty line at the end.
QStringList lines(const QString &text)
{
    return text.split(u'\n');
}

// The lines of a document as printed: markup removed.
QStringList plainLines(const QString &text)
{
    // Without the markup, a line's length is the number of columns it takes up.
    QStringList out;
    for (const QString &line : lines(text)) {
        QString plain;
        for (const QChar c : line)
            if (!ReceiptMarkup::isMarkup(c))
                plain += c;
        out << plain;
    }
    return out;
}

bool hasLineContaining(const QString &text, const QString &part)
{
    // Searches line by line with the markup still in, so a text that is broken over two lines or
    // has a sign in its middle is not found.
    const QStringList all = lines(text);
    return std::any_of(all.cbegin(), all.cend(),
                       [&](const QString &l) { return l.contains(part); });
}

} // namespace

// --- golden documents ---------------------------------------------------------------------------

TEST(ReceiptFormatter, GoldenDocumentsAtBothWidths)
{
    const ReceiptData data = sampleReceipt();
    struct Case
    {
        const char *file;
        QString text;
    };
    const Case cases[] = {
        {"customer_32.txt", ReceiptFormatter::previewCustomer(data, 32, u"Meera"_s)},
        {"customer_48.txt", ReceiptFormatter::previewCustomer(data, 48, u"Meera"_s)},
        {"tax_32.txt", ReceiptFormatter::previewTax(data, 32, u"Meera"_s)},
        {"tax_48.txt", ReceiptFormatter::previewTax(data, 48, u"Meera"_s)},
        {"kot_32.txt", ReceiptFormatter::previewKot(data, 32)},
        {"kot_48.txt", ReceiptFormatter::previewKot(data, 48)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The control characters become readable marks, so that a fixture file can be read and
        // compared by eye.
        const QString actual = visibleMarkup(c.text);
        // With KAVREL_UPDATE_GOLDEN set, golden() first writes this same text to the file, so the
        // comparison then only confirms the writing. Both sides become std::string so that a
        // failure prints as text.
        EXPECT_EQ(actual.toStdString(), golden(QString::fromLatin1(c.file), actual).toStdString());
        EXPECT_TRUE(c.text.endsWith(u'\n'));
    }
}

TEST(ReceiptFormatter, NothingPrintedIsWiderThanThePaper)
{
    const ReceiptData data = sampleReceipt();
    for (const int chars : {32, 48}) {
        SCOPED_TRACE(chars);
        for (const QString &doc : {ReceiptFormatter::previewCustomer(data, chars, u"Meera"_s),
                                   ReceiptFormatter::previewTax(data, chars, u"Meera"_s),
                                   ReceiptFormatter::previewKot(data, chars)}) {
            // Centred lines and free text (notes) are left for the printer to wrap.
            for (const QString &line : lines(doc)) {
                if (line.startsWith(ReceiptMarkup::Centre) ||
                    line.contains(u"note: "_s, Qt::CaseInsensitive))
                    continue;
                // The left margin of two blanks is part of the line, and two columns stay free on
                // the right: on 32 characters, 2 + 28 = 30.
                EXPECT_LE(plainLines(line).first().size(), chars - 2) << line.toStdString();
            }
        }
    }
}

// A figure is never cut, at either width: every amount of the bill appears whole.
TEST(ReceiptFormatter, FiguresAndBillNumberPrintWhole)
{
    const ReceiptData data = sampleReceipt();
    for (const int chars : {32, 48}) {
        SCOPED_TRACE(chars);
        const QString bill = ReceiptFormatter::previewCustomer(data, chars, {});
        const QString tax = ReceiptFormatter::previewTax(data, chars, {});
        // Besides the totals the list has the biryani's line, 8 x 1250.00 = 10000.00, the widest
        // amount in the item table and the first to suffer on narrow paper.
        for (const QString &figure :
             {u"10799.00"_s, u"-1079.90"_s, u"485.96"_s, u"510.25"_s, u"-0.31"_s, u"10715.00"_s,
              u"5000.00"_s, u"5715.00"_s, u"1250.00"_s, u"10000.00"_s, u"249.50"_s}) {
            EXPECT_TRUE(hasLineContaining(bill, figure)) << figure.toStdString();
        }
        // The exact half is 255.125, which prints rounded up.
        EXPECT_TRUE(hasLineContaining(tax, u"255.13"_s)); // CGST half of 510.25
        // This text is 27 characters long and the ticket's heading below is 28, so both just fit
        // the 28 columns between the margins of the narrow paper.
        EXPECT_TRUE(hasLineContaining(bill, u"Bill #ORD-261214-A1B2C3-007"_s));
        EXPECT_TRUE(hasLineContaining(ReceiptFormatter::previewKot(data, chars),
                                      u"KOT #: ORD-261214-A1B2C3-007"_s));
    }
}

// --- rows and columns ---------------------------------------------------------------------------

TEST(ReceiptHelpers, ColumnWidthsOfTheTwoPapers)
{
    // The columns always have to add up to the width: 17 + 4 + 7 = 28. In these figures the last
    // is a quarter of the width, the middle an eighth rounded up, and the first takes what is
    // left.
    EXPECT_EQ(H::columnsFor(28), (H::RowColumns{17, 4, 7}));
    EXPECT_EQ(H::columnsFor(12), (H::RowColumns{7, 2, 3}));
    EXPECT_EQ(H::columnsFor(44), (H::RowColumns{27, 6, 11}));
    EXPECT_EQ(H::columnsFor(28 + 0), H::columnsFor(28));
    EXPECT_EQ(H::columnsFor(48), (H::RowColumns{30, 6, 12}));
    // Same rule for the four item columns: 13 + 3 + 5 + 7 = 28. The amount column is as wide as
    // the one for totals, so the figures line up below each other.
    EXPECT_EQ(H::itemColumnsFor(28), (H::ItemColumns{13, 3, 5, 7}));
    EXPECT_EQ(H::itemColumnsFor(44), (H::ItemColumns{21, 5, 7, 11}));
    EXPECT_EQ(H::itemColumnsFor(48), (H::ItemColumns{23, 5, 8, 12}));
}

TEST(ReceiptHelpers, RowNeverCutsTheFigure)
{
    struct Case
    {
        const char *name;
        QString left, right;
        int width;
        QString expected;
    };
    // At 28 the label has 17 columns, so "Paid via Bank Transfer" keeps 15 characters and two
    // dots. A figure wider than its 7 columns takes the room from the blanks beside it: 10 + 6 +
    // 12 = 28. At 12 there is no room for both "GRAND TOTAL" and "1234.50", so the label gets a
    // line of its own and the figure is set to the right below it.
    const Case cases[] = {
        {"fits", u"GST 5%"_s, u"49.00"_s, 28, u"GST 5%                 49.00\n"_s},
        {"long label is shortened", u"Paid via Bank Transfer"_s, u"490.00"_s, 28,
         u"Paid via Bank T..     490.00\n"_s},
        {"wide figure widens its column", u"GRAND TOTAL"_s, u"1234.50"_s, 12,
         u"GRAND TOTAL\n     1234.50\n"_s},
        {"wide figure, label shortened", u"Round Off:"_s, u"123456789.00"_s, 28,
         u"Round Off:      123456789.00\n"_s},
        {"80 mm", u"Discount (10%)"_s, u"-1079.90"_s, 44,
         u"Discount (10%)" + QString(22, u' ') + u"-1079.90\n"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(H::row(c.left, c.right, c.width), c.expected);
    }
}

// The count takes 16 characters. On 28 columns that leaves 12, split into 7, 2 and 3, and three
// columns cannot hold "490.00". On 44 it leaves 28, whose last column of 7 can.
TEST(ReceiptHelpers, SubTotalOnNarrowPaperTakesItsOwnLine)
{
    // 58 mm: the documented 3-column figure would print "490"; here the figure stays whole.
    EXPECT_EQ(H::totalQtyAndSubtotalRow(3, 28, 490),
              u"Total Qty: 3\nSub Total             490.00\n"_s);
    EXPECT_EQ(H::totalQtyAndSubtotalRow(3, 28, 1234.5),
              u"Total Qty: 3\nSub Total            1234.50\n"_s);
    // 80 mm: beside the count, as laid out (17, 4, 7 after 16 characters).
    EXPECT_EQ(H::totalQtyAndSubtotalRow(0, 44, 490),
              u"Total Qty: 0    Sub Total             490.00\n"_s);
}

TEST(ReceiptHelpers, PairedLineKeepsTheLeftTextWhole)
{
    EXPECT_EQ(H::pairedLine(u"Bill #A1"_s, u"Pick Up"_s, 28), u"Bill #A1             Pick Up"_s);
    // The left text takes 27 of 28 columns, so the right one moves to a second line, still against
    // the right edge: 21 blanks and 7 characters.
    EXPECT_EQ(H::pairedLine(u"Bill #ORD-261214-A1B2C3-007"_s, u"Pick Up"_s, 28),
              u"Bill #ORD-261214-A1B2C3-007\n                     Pick Up"_s);
    // A right text that is too long is the one to be cut, here to 18 columns with the ellipsis
    // counted in.
    EXPECT_EQ(H::pairedLine(u"x"_s, u"Asha Menon · +919812345678 · extra"_s, 28),
              u"x         Asha Menon · +919…"_s);
    // With nothing on the right the line ends after the left text, without padding. Unlike row(),
    // pairedLine adds no line feed.
    EXPECT_EQ(H::pairedLine(u"14/12/2026  19:05"_s, QString(), 28), u"14/12/2026  19:05"_s);
}

TEST(ReceiptHelpers, ItemTableKeepsABlankBeforeEveryFigure)
{
    // The documented 58 mm columns print 2 x 20.00 as "220.00".
    const QString row = H::itemRow(u"Tea"_s, 2, 28, 20, 40);
    // The name stands between the two inline bold signs, so what follows the closing one is
    // figures alone. Splitting at blanks gives three parts only if no two figures touch.
    const QString figures = row.mid(row.indexOf(QChar(0x05)) + 1).trimmed();
    EXPECT_EQ(figures.split(u' ', Qt::SkipEmptyParts),
              (QStringList{u"2"_s, u"20.00"_s, u"40.00"_s}));
    EXPECT_EQ(row.size() - 3, 28); // markup and line feed aside, the row fills the width

    for (const int width : {28, 44}) {
        SCOPED_TRACE(width);
        const QString header = H::itemHeader(width);
        EXPECT_EQ(header.split(u' ', Qt::SkipEmptyParts),
                  (QStringList{u"Item"_s, u"Qty."_s, u"Price"_s, u"Amount\n"_s}));
        // 12 x 1250 = 15000. On 28 columns "1250.00" and "15000.00" are both wider than their
        // columns of 5 and 7, so the row has to make room for them.
        const QString big = H::itemRow(u"Thali"_s, 12, width, 1250, 15000);
        const QString bigFigures = big.mid(big.indexOf(QChar(0x05)) + 1).trimmed();
        EXPECT_EQ(bigFigures.split(u' ', Qt::SkipEmptyParts),
                  (QStringList{u"12"_s, u"1250.00"_s, u"15000.00"_s}));
    }
    // At 80 mm ordinary figures keep the laid-out columns.
    EXPECT_EQ(H::itemRow(u"Tea"_s, 2, 44, 20, 40), QChar(0x04) + u"Tea                  "_s +
                                                       QChar(0x05) +
                                                       u"    2  20.00      40.00\n"_s);
}

TEST(ReceiptHelpers, WrapAndKotRows)
{
    struct Case
    {
        QString text;
        int width;
        QStringList expected;
    };
    // "Chicken 65" fills its width of 10 exactly and stays whole. A word longer than the line is
    // cut into full lines, and its rest shares a line with the next word: "stic tea" is 8. A line
    // already begun is closed before such a word, as "ab" shows. Blanks alone give one empty line,
    // and a width of 0 means no wrapping.
    const Case cases[] = {
        {u"Paneer Butter Masala"_s, 9, {u"Paneer"_s, u"Butter"_s, u"Masala"_s}},
        {u"Chicken 65"_s, 10, {u"Chicken 65"_s}},
        {u"Supercalifragilistic tea"_s, 8, {u"Supercal"_s, u"ifragili"_s, u"stic tea"_s}},
        {u"ab Supercalifragilistic"_s, 8, {u"ab"_s, u"Supercal"_s, u"ifragili"_s, u"stic"_s}},
        {u"   "_s, 8, {u""_s}},
        {u"Tea"_s, 0, {u"Tea"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(H::wrap(c.text, c.width), c.expected);
    }
    EXPECT_EQ(H::kotRow(u"Hyderabadi Dum Biryani Family Pack"_s, u"8"_s, 12, 28),
              u"12."_s + QChar(0x04) + u"Hyderabadi Dum Bi.."_s + QChar(0x05) + u"     8\n"_s);
    EXPECT_EQ(H::kotHeader(28), u"No.ITEM                  QTY\n"_s);
}

TEST(ReceiptHelpers, DatesAndLabels)
{
    // Day and month differ and all parts but the year are below ten, so a swapped order or a lost
    // leading zero would show.
    const QDateTime t(QDate(2025, 1, 5), QTime(9, 5));
    EXPECT_EQ(H::formatDateTime(t), u"05/01/2025  09:05"_s);
    // Without a stored order type the dining flag decides; a stored type wins over the flag, as
    // room service shows.
    EXPECT_EQ(H::orderTypeLabel(std::nullopt, true), u"Dine In"_s);
    EXPECT_EQ(H::orderTypeLabel(std::nullopt, false), u"Pick Up"_s);
    EXPECT_EQ(H::orderTypeLabel(OrderType::roomService, true), u"Room Service"_s);
    EXPECT_EQ(H::money(-0.6), u"-0.60"_s);
    EXPECT_EQ(H::percent(2.5, 1), u"2.5"_s);
}

// --- markup -------------------------------------------------------------------------------------

TEST(ReceiptMarkup, ParseSegmentsAndMargin)
{
    // The signs at the start of a line may come in either order and mean the same.
    const auto a = ReceiptMarkup::parse(u"\x02\x01TOTAL"_s);
    const auto b = ReceiptMarkup::parse(u"\x01\x02TOTAL"_s);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.centered && a.bold && !a.large);
    EXPECT_EQ(a.text, u"TOTAL"_s);
    // A sign with no text after it is still a valid line, with empty text.
    EXPECT_EQ(ReceiptMarkup::parse(u"\x03"_s), (ReceiptMarkup::Line{false, false, true, {}}));
    // parse takes off only the signs at the front; inline bold stays in the text for
    // parseInlineSegments.
    EXPECT_EQ(ReceiptMarkup::parse(u"plain \x04x"_s).text, u"plain \x04x"_s);
    EXPECT_FALSE(ReceiptMarkup::hasMarkup(u""_s));
    EXPECT_TRUE(ReceiptMarkup::hasInlineBold(u"a\x04"_s));

    using S = ReceiptMarkup::Segment;
    EXPECT_EQ(ReceiptMarkup::parseInlineSegments(u"Qty \x04Rice\x05 2"_s),
              (QList<S>{{u"Qty "_s, false}, {u"Rice"_s, true}, {u" 2"_s, false}}));
    // An empty bold pair leaves no segment behind, and bold that is never closed runs to the end
    // of the line.
    EXPECT_EQ(ReceiptMarkup::parseInlineSegments(u"\x04\x05\x04X"_s), (QList<S>{{u"X"_s, true}}));

    // Centred and empty lines get no margin. On the others the blanks go behind the line's signs,
    // since parse looks for those at the front only, but before an inline sign. The literal is
    // split before "Big" because the B would otherwise be read as a digit of the hex escape.
    EXPECT_EQ(H::applyMargin(u"\x01\x02Head\n\nbody\n\x03\x02"
                             "Big\n\x04X\x05\n"_s),
              u"\x01\x02Head\n\n  body\n\x02\x03  Big\n  \x04X\x05\n"_s);
}

// Text typed by people can never carry markup or printer commands into the receipt.
TEST(ReceiptFormatter, TypedTextCannotInjectMarkupOrCommands)
{
    ReceiptData hostile = sampleReceipt();
    ReceiptData tidy = sampleReceipt();
    // Holds layout signs, printer command bytes, a tab and a line break, which would start a line
    // of its own if it got through.
    const QString evil = u"\x01\x03Tea\x1b@\x1d\x56\x01\tcup\r\nX\x04Y\x05"_s;
    hostile.items[1].name = evil;
    hostile.items[1].specialNotes = evil;
    hostile.customerName = evil;
    hostile.restaurantName = evil;
    hostile.orderComments = evil;
    // Tab, carriage return and line feed each become a blank, the other control characters vanish,
    // and printable ones stay: of the two commands only "@" and "V" are left, as plain text.
    const QString safe = u"Tea@V cup  XY"_s;
    tidy.items[1].name = safe;
    tidy.items[1].specialNotes = safe;
    tidy.customerName = safe;
    tidy.restaurantName = safe;
    tidy.orderComments = safe;

    // Comparing with a receipt that was typed tidily covers the whole document at once. A server
    // name made of one control character has to come out like an empty one.
    EXPECT_EQ(ReceiptFormatter::previewCustomer(hostile, 48, u"\x1b"_s),
              ReceiptFormatter::previewCustomer(tidy, 48, u""_s));
    EXPECT_EQ(ReceiptFormatter::previewTax(hostile, 32, {}),
              ReceiptFormatter::previewTax(tidy, 32, {}));
    EXPECT_EQ(ReceiptFormatter::previewKot(hostile, 32), ReceiptFormatter::previewKot(tidy, 32));
    // The control characters above ASCII and the delete character go as well, with no blank in
    // their place.
    EXPECT_EQ(ReceiptMarkup::clean(u"a\u0085b\u009bc\x7f"_s), u"abc"_s);
}

TEST(ReceiptFormatter, OptionalLines)
{
    ReceiptData d = sampleReceipt();
    // The sample's help line repeats the restaurant's phone number; this one differs from it and
    // is expected on the bill.
    d.restaurantHelpLine = u"080-4000"_s;
    d.customerName = std::nullopt; // a phone alone is never shown
    // A round-off of one paisa leaves no line, while the -0.31 of the sample and the -0.60 further
    // down do print.
    d.roundOff = -0.01;
    d.items.clear();
    d.paymentEntries.clear();
    d.gstEnabled = false;
    d.discountAmount = 0;
    d.serviceChargeAmount = 0;
    // A server name of blanks counts as none, so there is no "Served by" line.
    const QString bill = ReceiptFormatter::previewCustomer(d, 48, u"  "_s);
    EXPECT_TRUE(hasLineContaining(bill, u"Helpline: 080-4000"_s));
    EXPECT_FALSE(hasLineContaining(bill, u"+919812345678"_s));
    EXPECT_FALSE(hasLineContaining(bill, u"Round Off"_s));
    EXPECT_FALSE(hasLineContaining(bill, u"Served by"_s));
    EXPECT_FALSE(hasLineContaining(bill, u"Paid via"_s));
    EXPECT_FALSE(hasLineContaining(bill, u"GST"_s.prepend(u'\n')));
    EXPECT_TRUE(hasLineContaining(bill, u"Total Qty: 0"_s));

    // The same receipt goes on with its rows switched back on; items, payments and customer name
    // stay empty.
    d.roundOff = -0.6;
    d.gstEnabled = true;
    d.discountedGst = 0;
    d.serviceChargeAmount = 12;
    // A charge or discount with an amount but a percentage of 0 keeps its row, with the label
    // alone and no "(0%)".
    d.serviceChargePercent = 0;
    d.discountAmount = 50;
    d.discountPercent = 0;
    const QString again = ReceiptFormatter::previewCustomer(d, 48, u"Meera"_s);
    EXPECT_TRUE(hasLineContaining(again, u"  Round Off:"_s));
    EXPECT_TRUE(hasLineContaining(again, u"-0.60"_s));
    EXPECT_TRUE(hasLineContaining(again, u"  GST 5%"_s)); // a tax of 0 still prints
    EXPECT_TRUE(hasLineContaining(again, u"  Service Charge"_s));
    EXPECT_TRUE(hasLineContaining(again, u"  Discount "_s));
    EXPECT_TRUE(hasLineContaining(again, u"  Served by: Meera"_s));
}

// Rates used to print with no decimals: a 7.5 % discount as "Discount (8%)" and a 0.25 % GST as
// "GST 0%", figures a customer would query.
TEST(ReceiptFormatter, RatesPrintAsCharged)
{
    struct Case
    {
        double rate;
        QString shown, half;
    };
    // A rate shows at most two decimals and drops the zeros at the end: 2.125 gives 2.13 and 5
    // gives 5. Half a rate always has one decimal and may have three, since halving adds a digit:
    // 18 gives 9.0, 0.25 gives 0.125, and 2.125 gives 1.0625, shown as 1.063.
    const Case cases[] = {
        {5, u"5"_s, u"2.5"_s},     {18, u"18"_s, u"9.0"_s},     {7.5, u"7.5"_s, u"3.75"_s},
        {0.25, u"0.25"_s, u"0.125"_s}, {12.5, u"12.5"_s, u"6.25"_s}, {0.1, u"0.1"_s, u"0.05"_s},
        {2.125, u"2.13"_s, u"1.063"_s}, {0, u"0"_s, u"0.0"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(H::rate(c.rate), c.shown);
        EXPECT_EQ(H::halfRate(c.rate), c.half);
    }

    // The same rates have to reach the finished documents, not just the helpers; the tax invoice
    // splits GST into two equal halves.
    ReceiptData data = sampleReceipt();
    data.discountPercent = 7.5;
    data.serviceChargePercent = 12.5;
    data.gstPercent = 0.25;
    const QString bill = ReceiptFormatter::previewCustomer(data, 48, QString());
    const QString invoice = ReceiptFormatter::previewTax(data, 48, QString());
    EXPECT_TRUE(hasLineContaining(bill, u"Discount (7.5%)"_s));
    EXPECT_TRUE(hasLineContaining(bill, u"Service (12.5%)"_s));
    EXPECT_TRUE(hasLineContaining(bill, u"GST 0.25%"_s));
    EXPECT_TRUE(hasLineContaining(invoice, u"CGST 0.125%"_s));
    EXPECT_TRUE(hasLineContaining(invoice, u"SGST 0.125%"_s));
    data.gstPercent = 18;
    EXPECT_TRUE(hasLineContaining(ReceiptFormatter::previewTax(data, 48, QString()), u"CGST 9.0%"_s));
}

// A dish the kitchen had in three rounds is three lines of the running order; the guest's bill
// listed "Butter Naan 3 × 60.00", "2 × 60.00" and "1 × 60.00". Bill and tax invoice list it once
// with its units summed; a dish that differs (another variant, add-on or note) stays apart.
TEST(ReceiptFormatter, TheBillListsADishOnceWhateverTheKitchenRounds)
{
    ReceiptItem naan;
    naan.name = u"Butter Naan"_s;
    naan.price = 60;
    naan.gstPercent = 5;
    ReceiptItem round1 = naan, round2 = naan, round3 = naan, garlic = naan;
    round1.qty = 3;
    round2.qty = 2;
    round3.qty = 1;
    garlic.qty = 1;
    garlic.specialNotes = u"extra garlic"_s;
    ReceiptItem soda;
    soda.name = u"Fresh Lime Soda"_s;
    soda.qty = 2;
    soda.price = 80;
    soda.addons = QList<SelectedAddOn>{SelectedAddOn(u"m"_s, u"Mint"_s, 10, 2, true, 5)};
    ReceiptItem soda2 = soda;
    soda2.qty = 1;
    // The add-on's count follows the units, 2 for two sodas and 1 for one, so a different count
    // alone must not keep the lines apart.
    soda2.addons = QList<SelectedAddOn>{SelectedAddOn(u"m"_s, u"Mint"_s, 10, 1, true, 5)};
    ReceiptData bill = sampleReceipt();
    // The rounds are mixed with other dishes, so adding up neighbouring lines only would not be
    // enough. The kitchen's ticket has four naan lines from this: three rounds and the garlic one.
    bill.items = {round1, soda, round2, garlic, round3, soda2};

    for (const bool tax : {false, true}) {
        SCOPED_TRACE(tax ? "tax invoice" : "bill");
        const QString text = tax ? ReceiptFormatter::previewTax(bill, 48, QString())
                                 : ReceiptFormatter::previewCustomer(bill, 48, QString());
        const QStringList naanLines = plainLines(text).filter(u"Butter Naan"_s);
        // An assertion that stops the test, because the lines below reach into the list by
        // position.
        ASSERT_EQ(naanLines.size(), 2) << text.toStdString(); // plain, and the one with garlic
        // The blanks around the 6 matter: without them the 6 of "360.00" would do. 3 + 2 + 1 = 6
        // units at 60.00 make 360.00.
        EXPECT_TRUE(naanLines.at(0).contains(u" 6 "_s)) << naanLines.at(0).toStdString();
        EXPECT_TRUE(naanLines.at(0).contains(u"360.00"_s)) << naanLines.at(0).toStdString();
        const QStringList sodaLines = plainLines(text).filter(u"Fresh Lime Soda"_s);
        ASSERT_EQ(sodaLines.size(), 1);
        // 3 x 80.00 = 240.00: the dish's line leaves out the mint, which has a line of its own
        // with its count summed to 3.
        EXPECT_TRUE(sodaLines.first().contains(u"240.00"_s)) << sodaLines.first().toStdString();
        EXPECT_TRUE(hasLineContaining(text, u"3 x Mint"_s));
    }
    // The kitchen's own ticket keeps its rounds.
    EXPECT_EQ(plainLines(ReceiptFormatter::previewKot(bill, 48)).filter(u"Butter Naan"_s).size(), 4);
}

// "Dine In · Table 3" went to a printer set to UTF-8 as the dot's two bytes, which a printer
// without that code page prints as "┬╖". The layout's own signs go to such a printer as their
// stand-ins, as they do to a code-page printer; the screen keeps them.
TEST(ReceiptFormatter, TheLayoutsSignsReachAPrinterSetToUtf8AsTheirStandIns)
{
    ReceiptData bill = sampleReceipt();
    bill.tableNo = u"3"_s;
    // The character set is the optional last argument. Calls without it, as in the other tests,
    // give the text for the screen with its signs intact.
    const QString printed = ReceiptFormatter::previewCustomer(
        bill, 48, QString(), ReceiptCharset::forCodePage(u"UTF-8"_s));
    EXPECT_TRUE(hasLineContaining(printed, u"Dine In - Table 3"_s)) << printed.toStdString();
    EXPECT_FALSE(printed.contains(u"·"_s));
    EXPECT_FALSE(ReceiptFormatter::previewKot(bill, 48, ReceiptCharset::forCodePage(u"UTF-8"_s))
                     .contains(u"•"_s));
    // The same bill without a character set shows that the sign is swapped for the printer and not
    // dropped from the layout.
    const QString shown = ReceiptFormatter::previewCustomer(bill, 48, QString());
    EXPECT_TRUE(hasLineContaining(shown, u"Dine In · Table 3"_s)) << shown.toStdString();
}

// The kitchen goes by the bill's number of the day, which bills let go empty never used up; the
// id the bill is filed under stays on the ticket below it.
TEST(ReceiptFormatter, TheKotIsHeadedWithTheBillsNumberOfTheDay)
{
    ReceiptData data = sampleReceipt();
    // The sample sets no day number, and its ticket is headed with the order id, as
    // FiguresAndBillNumberPrintWhole expects. Setting one moves the id to the "Order" line.
    data.dayNumber = 12;
    for (const int chars : {32, 48}) {
        SCOPED_TRACE(chars);
        const QString kot = ReceiptFormatter::previewKot(data, chars);
        EXPECT_TRUE(hasLineContaining(kot, u"KOT #: 12"_s)) << kot.toStdString();
        // The id must leave the heading, not stand there next to the number.
        EXPECT_FALSE(hasLineContaining(kot, u"KOT #: ORD"_s));
        EXPECT_TRUE(hasLineContaining(kot, u"Order : ORD-261214-A1B2C3-007"_s));
    }
    // With its till's prefix, which keeps two tills' numbers apart.
    data.dayPrefix = u"B"_s;
    // Prefix and number are joined by a hyphen: "B" and 12 give "B-12".
    const QString kot = ReceiptFormatter::previewKot(data, 32);
    EXPECT_TRUE(hasLineContaining(kot, u"KOT #: B-12"_s)) << kot.toStdString();
}
