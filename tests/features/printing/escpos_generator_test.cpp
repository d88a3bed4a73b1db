/*
 * Checks the bytes a receipt printer gets, from marked-up text or a logo image to finished ESC/POS
 * commands. Text cases go through the generator and are compared with streams written out by hand.
 * Logo cases draw an image, encode it as PNG and convert it to one-bit rows; the dither cases also
 * wrap the rows in a raster command, so both sides have to agree on the row width. The last two
 * tests start from receipt data and cover layout, character replacement and commands as one chain.
 */
#include "features/printing/escpos_generator.h"
#include "features/printing/logo_raster_converter.h"
#include "features/printing/receipt_formatter.h"

#include "receipt_fixtures.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// fromHex skips characters that are not hex digits, so the spaces in the tables only group the
// bytes by command.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

PrinterCapabilities caps(const QString &codepage = u"UTF-8"_s, bool cut = true)
{
    PrinterCapabilities c;
    c.codepage = codepage;
    c.supportsCut = cut;
    return c;
}

// Goes through PNG because convert takes an encoded file, not a QImage; PNG is lossless, so grey
// and alpha values arrive unchanged.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pixels of a new QImage are undefined until filled. RGB32 keeps no alpha, so a see-through image
// needs ARGB32 or it would turn out black.
QImage filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

} // namespace

TEST(ESCPOSGenerator, StreamsByteForByte)
{
    struct Case
    {
        const char *name;
        QString text;
        PrinterCapabilities caps;
        std::optional<QString> qr;
        QByteArray expected;
    };
    // Each stream is a reset, an optional code table, left alignment, the body, three line feeds,
    // any QR and the cut. A leading \x01, \x02 or \x03 makes the whole line centred, bold or
    // large, closed in reverse order; \x04 and \x05 make only the text between them bold. "a\x04"
    // and "b" are separate literals because a hex escape takes in every hex digit after it. The QR
    // data abc is stored with length 6: three header bytes and three of data.
    const Case cases[] = {
        {"two lines", u"A\nB"_s, caps(), {}, hex("1b40 1b6100 41 0a 42 0a0a0a 1d5601")},
        {"no cut", u"A\nB"_s, caps(u"UTF-8"_s, false), {}, hex("1b40 1b6100 41 0a 42 0a0a0a")},
        {"CP437", u"A"_s, caps(u"CP437"_s), {}, hex("1b40 1b7400 1b6100 41 0a0a0a 1d5601")},
        {"CP1252", u"A"_s, caps(u"CP1252"_s), {}, hex("1b40 1b7410 1b6100 41 0a0a0a 1d5601")},
        {"code page names are exact",
         u"A"_s,
         caps(u"cp437"_s),
         {},
         hex("1b40 1b6100 41 0a0a0a 1d5601")},
        {"centred bold",
         u"\x01\x02TOTAL"_s,
         caps(),
         {},
         hex("1b40 1b6100 1b6101 1b4501 544f54414c 1b4500 1b6100 0a0a0a 1d5601")},
        {"large",
         u"\x03X"_s,
         caps(),
         {},
         hex("1b40 1b6100 1b4501 1d2101 58 1d2100 1b4500 0a0a0a 1d5601")},
        {"inline bold",
         u"Qty \x04Rice\x05 2"_s,
         caps(),
         {},
         hex("1b40 1b6100 51747920 1b4501 52696365 1b4500 2032 0a0a0a 1d5601")},
        {"inline bytes on a prefixed line go as they are",
         u"\x02"
         "a\x04"
         "b"_s,
         caps(),
         {},
         hex("1b40 1b6100 1b4501 610462 1b4500 0a0a0a 1d5601")},
        {"lone bold-off goes as it is",
         u"a\x05"_s,
         caps(),
         {},
         hex("1b40 1b6100 6105 0a0a0a 1d5601")},
        {"trailing line feed", u"A\n"_s, caps(), {}, hex("1b40 1b6100 41 0a 0a0a0a 1d5601")},
        {"empty", QString(), caps(u"CP437"_s), {}, hex("1b40 1b7400 1b6100 0a0a0a 1d5601")},
        {"rupee sign as UTF-8 on a UTF-8 printer",
         u"₹5"_s,
         caps(),
         {},
         hex("1b40 1b6100 e282b9 35 0a0a0a 1d5601")},
        {"with QR", u"A"_s, caps(), u"abc"_s,
         hex("1b40 1b6100 41 0a0a0a"
             "1d286b0400314132 00 1d286b03003143 06 1d286b03003145 30"
             "1d286b0600315030 616263 1d286b03003151 30 0a0a 1d5601")},
        {"empty QR data prints no QR", u"A"_s, caps(), u""_s, hex("1b40 1b6100 41 0a0a0a 1d5601")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ESCPOSGenerator::fromText(c.text, c.caps, c.qr).toHex(' '),
                  c.expected.toHex(' '));
    }
}

TEST(ESCPOSGenerator, QrLengthDrawerAndRasterHeader)
{
    const QString upi =
        u"upi://pay?pa=spiceroute@upi&pn=Spice Route&am=300.00&cu=INR&tn=Order "
        u"ORD-261214-A1B2C3-007"_s.repeated(4); // beyond 255 bytes: the length takes two bytes
    const QByteArray qr = ESCPOSGenerator::qrCode(upi);
    // The length counts the three bytes after it as well as the data and goes low byte first: the
    // text has 360 bytes, so k is 363, sent as 6b 01 (107 + 256).
    const qsizetype k = upi.toUtf8().size() + 3;
    const QByteArray store = QByteArray("\x1d\x28\x6b", 3) + char(k % 256) + char(k / 256) +
                             QByteArray("\x31\x50\x30", 3);
    // Three set-up commands of 9, 8 and 8 bytes come first, so the store command begins at byte
    // 25.
    EXPECT_EQ(qr.mid(25, 8).toHex(), store.toHex());
    EXPECT_EQ(qr.size(), 25 + 8 + upi.toUtf8().size() + 8);

    EXPECT_EQ(ESCPOSGenerator::openCashDrawer().toHex(' '), hex("1b7000 19fa").toHex(' '));
    // A bill never opens the drawer by itself.
    EXPECT_FALSE(ESCPOSGenerator::fromText(
                     ReceiptFormatter::previewCustomer(sampleReceipt(), 48, u"Meera"_s), caps(),
                     u"upi://pay"_s)
                     .contains(hex("1b70")));

    // Width goes out as bytes per row, rounded up, and height as rows, both low byte first: 10
    // dots need 2 bytes, 576 dots need 72 (4800), and 300 rows are 256 + 44 (2c01).
    EXPECT_EQ(ESCPOSGenerator::rasterImage(hex("ffc0ffc0"), 10, 2).toHex(' '),
              hex("1d763000 0200 0200 ffc0ffc0").toHex(' '));
    EXPECT_EQ(ESCPOSGenerator::rasterImage(QByteArray(72 * 300, '\0'), 576, 300).left(8).toHex(),
              hex("1d763000 4800 2c01").toHex());
}

TEST(LogoRasterConverter, ScalesWithinPaperAndHeight)
{
    struct Case
    {
        const char *name;
        int w, h, target, outW, outH;
    };
    // The sizes follow from the smallest of 1, target / width and 160 / height. 1000 x 200 at 576
    // gets 0.576 and a height of 115; 3 x 1000 gets 0.16, where 0.48 of a dot still has to give a
    // width of 1.
    const Case cases[] = {
        {"wide logo on 80 mm", 1000, 200, 576, 576, 115},
        {"small logo is never enlarged", 100, 50, 576, 100, 50},
        {"big square on 58 mm", 2000, 2000, 384, 160, 160},
        {"tall thin", 3, 1000, 576, 1, 160},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto logo = LogoRasterConverter::convert(png(filled(c.w, c.h, Qt::white)), c.target);
        ASSERT_TRUE(logo.has_value());
        EXPECT_EQ(logo->width, c.outW);
        EXPECT_EQ(logo->height, c.outH);
        EXPECT_EQ(logo->bytes.size(), (c.outW + 7) / 8 * c.outH);
    }
    EXPECT_FALSE(LogoRasterConverter::convert("not an image", 576).has_value());
    EXPECT_FALSE(LogoRasterConverter::convert({}, 576).has_value());
}

TEST(LogoRasterConverter, OrderedDither)
{
    // A tiny 10 x 2 logo: each row is two bytes, the six low bits of the second always clear.
    struct Case
    {
        const char *name;
        QImage image;
        QByteArray expected;
    };
    // A set bit is a black dot, the highest bit leftmost: 5540 starts 01010101 01, the odd
    // columns, and aa80 starts 10101010 10, the even ones. The images are narrower than the target
    // and are not enlarged, so each dot comes from one drawn pixel.
    const Case cases[] = {
        {"white prints nothing", filled(10, 2, Qt::white), hex("0000 0000")},
        {"black prints every dot", filled(10, 2, Qt::black), hex("ffc0 ffc0")},
        // Grey 128: (even row, odd column) and (odd row, even column), half the dots.
        {"flat grey 128", filled(10, 2, QColor(128, 128, 128)), hex("5540 aa80")},
        {"see-through is white paper", filled(10, 2, Qt::transparent, QImage::Format_ARGB32),
         hex("0000 0000")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto logo = LogoRasterConverter::convert(png(c.image), 576);
        ASSERT_TRUE(logo.has_value());
        EXPECT_EQ(logo->bytes.toHex(' '), c.expected.toHex(' '));
        EXPECT_EQ(ESCPOSGenerator::rasterImage(logo->bytes, logo->width, logo->height).toHex(' '),
                  QByteArray(hex("1d763000 0200 0200") + c.expected).toHex(' '));
    }
}

// Text used to go out as UTF-8 whatever the code table: on a CP437 or CP1252 printer each "₹",
// "·", "…", "•" and "—" printed as two or three wrong characters.
TEST(ESCPOSGenerator, TextGoesOutInThePrintersCodeTable)
{
    struct Case
    {
        QString text;
        QByteArray utf8, cp437, cp1252;
    };
    const Case cases[] = {
        {u"₹"_s, hex("e282b9"), "Rs.", "Rs."},
        {u"·"_s, hex("c2b7"), hex("fa"), hex("b7")},
        {u"…"_s, hex("e280a6"), "...", hex("85")},
        {u"•"_s, hex("e280a2"), "*", hex("95")},
        {u"—"_s, hex("e28094"), "-", hex("97")},
        {u"é"_s, hex("c3a9"), hex("82"), hex("e9")},
        {u"½"_s, hex("c2bd"), hex("ab"), hex("bd")},
        {u"अ"_s, hex("e0a485"), "?", "?"},
        {u"😀"_s, hex("f09f9880"), "?", "?"},
    };
    // Cuts the text out of the stream, from after the 3-byte left alignment command to before the
    // feeds, which come last because this printer does not cut. For "₹" on CP437 the stream has 14
    // bytes and start is 8, which leaves the 3 bytes of "Rs.".
    const auto body = [](const QString &text, const QString &codepage) {
        const QByteArray bytes = ESCPOSGenerator::fromText(text, caps(codepage, false));
        const qsizetype start = bytes.indexOf(hex("1b6100")) + 3;
        return bytes.mid(start, bytes.size() - start - 3); // less the three feeds
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(body(c.text, u"UTF-8"_s).toHex(' '), c.utf8.toHex(' '));
        EXPECT_EQ(body(c.text, u"CP437"_s).toHex(' '), c.cp437.toHex(' '));
        EXPECT_EQ(body(c.text, u"CP1252"_s).toHex(' '), c.cp1252.toHex(' '));
        // A name the generator does not select leaves the printer on PC437.
        EXPECT_EQ(body(c.text, u"cp437"_s).toHex(' '), c.cp437.toHex(' '));
    }
}

// One bill on a 58 mm printer on each single-byte table, byte for byte: the business's "₹" and
// "—", the layout's "·" and "…", and accented letters, in what each table has, the columns as
// wide as on any other printer.
TEST(ESCPOSGenerator, OneBillInCp437AndCp1252)
{
    ReceiptItem dessert;
    dessert.name = u"Crème Brûlée"_s;
    dessert.qty = 2;
    dessert.price = 120;
    const ReceiptData data{
        .orderId = u"B-17"_s,
        .time = QDateTime(QDate(2026, 12, 14), QTime(19, 5)),
        .restaurantName = u"Café Zeera"_s,
        .restaurantTagline = u"Thalis from ₹99 — all day"_s,
        .isDining = true,
        .tableNo = u"4"_s,
        .customerName = u"Asha Menon Krishnamurthy"_s,
        .customerPhone = u"9812345678"_s,
        .orderType = OrderType::dineIn,
        .items = {dessert},
        .originalSubtotal = 240,
        .finalTotal = 240,
    };
    const QByteArray centre = hex("1b6101"), left = hex("1b6100");
    const QByteArray boldOn = hex("1b4501"), boldOff = hex("1b4500");
    // Rows have a margin of 2 and 28 columns of content, split in item rows as 10 + 4 + 7 + 7, so
    // "Crème Brûlée" wraps after its first word.
    const QByteArray dashes = "  " + QByteArray(28, '-');
    struct Case
    {
        QString codepage;
        QByteArray table;
        QList<QByteArray> lines;
    };
    // Replacement has to come before the columns are measured. In the customer row, 28 columns
    // hold 25 characters and "..." on CP437, but 27 characters and a one-byte "…" on CP1252, which
    // leaves room for the "·". Replaced only afterwards, the CP437 row would be two columns too
    // wide. "\x82" and "e" are separate literals because e is a hex digit. The empty last entry is
    // there because the text ends in a line feed.
    const Case cases[] = {
        {u"CP437"_s,
         hex("1b7400"),
         {centre + boldOn + "Caf\x82 Zeera" + boldOff + left,
          centre + "Thalis from Rs.99 - all day" + left,
          dashes,
          "  Bill #B-17",
          "             Dine In \xfa Table 4",
          "  14/12/2026  19:05",
          "  Asha Menon Krishnamurthy ...",
          dashes,
          "  Item      Qty.  Price Amount",
          "  " + QByteArray(28, '.'),
          "  " + boldOn + "Cr\x8a" "me     " + boldOff + "   2 120.00 240.00",
          "  " + boldOn + "Br\x96l\x82" "e    " + boldOff + QByteArray(18, ' '),
          dashes,
          "  Total Qty: 2",
          "  Sub Total             240.00",
          "  " + QByteArray(28, '='),
          boldOn + hex("1d2101") + "  GRAND TOTAL           240.00" + hex("1d2100") + boldOff,
          dashes,
          centre + "Thank you for dining with us!" + left,
          centre + "Powered by Kavrel" + left,
          ""}},
        {u"CP1252"_s,
         hex("1b7410"),
         {centre + boldOn + "Caf\xe9 Zeera" + boldOff + left,
          centre + "Thalis from Rs.99 \x97 all day" + left,
          dashes,
          "  Bill #B-17",
          "             Dine In \xb7 Table 4",
          "  14/12/2026  19:05",
          "  Asha Menon Krishnamurthy \xb7 \x85",
          dashes,
          "  Item      Qty.  Price Amount",
          "  " + QByteArray(28, '.'),
          "  " + boldOn + "Cr\xe8" "me     " + boldOff + "   2 120.00 240.00",
          "  " + boldOn + "Br\xfbl\xe9" "e    " + boldOff + QByteArray(18, ' '),
          dashes,
          "  Total Qty: 2",
          "  Sub Total             240.00",
          "  " + QByteArray(28, '='),
          boldOn + hex("1d2101") + "  GRAND TOTAL           240.00" + hex("1d2100") + boldOff,
          dashes,
          centre + "Thank you for dining with us!" + left,
          centre + "Powered by Kavrel" + left,
          ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codepage.toStdString());
        PrinterCapabilities caps = PrinterCapabilities::forPaperWidth(58);
        caps.codepage = c.codepage;
        const QString text = ReceiptFormatter::previewCustomer(
            data, caps.charsPerLine, QString(), ReceiptCharset::forCodePage(c.codepage));
        const QByteArray bytes = ESCPOSGenerator::fromText(text, caps);
        const QByteArray expected = hex("1b40") + c.table + left + c.lines.join('\n') +
                                    hex("0a0a0a 1d5601");
        // Split at line feeds so that a failure names its line. The size check has to stop the
        // test first, or the loop could index past the shorter list.
        const QList<QByteArray> got = bytes.split('\n');
        const QList<QByteArray> want = expected.split('\n');
        ASSERT_EQ(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].toHex(' '), want[i].toHex(' ')) << "line " << i;
    }
}

// The generator over a whole bill: the only bytes below 0x20 are commands and line feeds, and
// every line of the text is in the stream.
TEST(ESCPOSGenerator, WholeBillCarriesNoStrayControlBytes)
{
    ReceiptData data = sampleReceipt();
    // 0x05 is also the layout's own bold-off mark, so it must not survive from typed text either;
    // "Tead cup" in the last check has neither byte.
    data.items[0].name = u"Tea\x1b\x64\x05 cup"_s; // typed text with a feed command in it
    const QString text = ReceiptFormatter::previewCustomer(data, 48, u"Meera"_s);
    const QByteArray bytes = ESCPOSGenerator::fromText(text, caps());
    // Works on a copy, because the last check needs the full stream. Commands are taken out whole,
    // as their parameter bytes 00 and 01 are themselves below 0x20.
    QByteArray rest = bytes;
    for (const char *command :
         {"1b40", "1b6100", "1b6101", "1b4501", "1b4500", "1d2101", "1d2100", "1d5601"})
        rest.replace(hex(command), QByteArray());
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and fail
    // the comparison.
    for (const char byte : rest)
        EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << int(byte);
    EXPECT_TRUE(bytes.contains("Tead cup")); // the ESC was dropped, the letter stays
}
