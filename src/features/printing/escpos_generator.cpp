/*
 * Builds the byte streams for a receipt printer: a whole receipt, a QR code, a drawer pulse or an
 * image. A receipt text is cut at its line feeds, and appendLine sends a line down one of three
 * paths: markup for the whole line, inline bold, or plain text. The three paths encode with the
 * one charset made from the profile's code page, so bytes and selected table belong together. No
 * state is kept between calls; callers get a finished byte array.
 */
#include "features/printing/escpos_generator.h"

#include "features/printing/receipt_charset.h"
#include "features/printing/receipt_markup.h"

using namespace Qt::StringLiterals;

namespace {

void add(QByteArray &out, std::initializer_list<unsigned char> bytes)
{
    for (const unsigned char b : bytes)
        out.append(static_cast<char>(b));
}

// The length is given because the command ends in a zero byte; without it the constructor would
// stop there and lose the argument.
const QByteArray AlignLeft("\x1b\x61\x00", 3);
const QByteArray AlignCentre("\x1b\x61\x01", 3);
const QByteArray BoldOn("\x1b\x45\x01", 3);
const QByteArray BoldOff("\x1b\x45\x00", 3);
const QByteArray DoubleHeight("\x1d\x21\x01", 3);
const QByteArray NormalSize("\x1d\x21\x00", 3);

// Appends the styled text without a line feed; fromText adds that.
void appendLine(QByteArray &out, QStringView line, const ReceiptCharset &charset)
{
    if (ReceiptMarkup::hasMarkup(line)) {
        const ReceiptMarkup::Line parsed = ReceiptMarkup::parse(line);
        // Large text is also printed bold, so one flag decides both the switching on and the
        // switching off.
        const bool emphasis = parsed.bold || parsed.large;
        if (parsed.centered)
            out += AlignCentre;
        if (emphasis)
            out += BoldOn;
        if (parsed.large)
            out += DoubleHeight;
        out += charset.encode(parsed.text);
        if (parsed.large)
            out += NormalSize;
        if (emphasis)
            out += BoldOff;
        if (parsed.centered)
            out += AlignLeft;
    } else if (ReceiptMarkup::hasInlineBold(line)) {
        for (const ReceiptMarkup::Segment &segment : ReceiptMarkup::parseInlineSegments(line)) {
            if (segment.bold)
                out += BoldOn + charset.encode(segment.text) + BoldOff;
            else
                out += charset.encode(segment.text);
        }
    } else {
        out += charset.encode(line);
    }
}

} // namespace

QByteArray ESCPOSGenerator::fromText(const QString &text, const PrinterCapabilities &capabilities,
                                     const std::optional<QString> &qrData)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 4 + 64);
    add(out, {0x1b, 0x40});
    if (capabilities.codepage == u"CP437"_s)
        add(out, {0x1b, 0x74, 0x00});
    else if (capabilities.codepage == u"CP1252"_s)
        add(out, {0x1b, 0x74, 0x10});
    out += AlignLeft;

    const ReceiptCharset charset = ReceiptCharset::forCodePage(capabilities.codepage);
    qsizetype start = 0;
    // Runs once more than there are line feeds: "A\nB" gives A, a feed, B. The last piece gets its
    // feed from the three below.
    while (true) {
        const qsizetype end = text.indexOf(u'\n', start);
        appendLine(out, QStringView(text).mid(start, end < 0 ? -1 : end - start), charset);
        if (end < 0)
            break;
        out.append('\n');
        start = end + 1;
    }

    add(out, {0x0a, 0x0a, 0x0a});
    if (qrData && !qrData->isEmpty()) {
        out += qrCode(*qrData);
        add(out, {0x0a, 0x0a});
    }
    if (capabilities.supportsCut)
        add(out, {0x1d, 0x56, 0x01});
    return out;
}

QByteArray ESCPOSGenerator::qrCode(const QString &data)
{
    const QByteArray d = data.toUtf8();
    // The length counts the three bytes before the data too, low byte first: 300 bytes of UTF-8
    // give 303, sent as 47 and 1.
    const qsizetype k = d.size() + 3;
    QByteArray out;
    add(out, {0x1d, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00});
    add(out, {0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, 0x06});
    add(out, {0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x30});
    add(out, {0x1d, 0x28, 0x6b, static_cast<unsigned char>(k % 256),
              static_cast<unsigned char>((k / 256) % 256), 0x31, 0x50, 0x30});
    out += d;
    add(out, {0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30});
    return out;
}

QByteArray ESCPOSGenerator::openCashDrawer()
{
    QByteArray out;
    add(out, {0x1b, 0x70, 0x00, 0x19, 0xfa});
    return out;
}

QByteArray ESCPOSGenerator::rasterImage(const QByteArray &bytes, int width, int height)
{
    QByteArray out;
    out.reserve(bytes.size() + 8);
    // Rounds up to whole bytes: 384 dots give 48, sent as 48 and 0. The data must hold this many
    // bytes for each of the height rows, as the header announces.
    const int rowBytes = (width + 7) / 8;
    add(out,
        {0x1d, 0x76, 0x30, 0x00, static_cast<unsigned char>(rowBytes % 256),
         static_cast<unsigned char>((width + 7) / 2048 % 256),
         static_cast<unsigned char>(height % 256), static_cast<unsigned char>(height / 256 % 256)});
    out += bytes;
    return out;
}
