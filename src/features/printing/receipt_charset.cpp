/*
 * Maps Unicode text to what a printer's code table can show, first as text for the layout and then
 * as bytes. Both paths walk the text by code point and ask byteOf for a match, then fall back to a
 * plain form and last to a question mark. UTF-8 passes around the tables altogether, except that
 * the layout's own signs may still be made plain. The tables are searched from character to byte,
 * the reverse of how they are written.
 */
#include "features/printing/receipt_charset.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The characters of bytes 0x80 to 0xFF; 0 where the table has none.
constexpr std::array<char16_t, 128> Cp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Position plus 0x80 is the byte, as in the table above. Five bytes have no character and hold 0:
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D. Those zeros cannot match in byteOf, which answers for
// everything below 0x80 before it searches.
constexpr std::array<char16_t, 128> Cp1252High = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// What the layout and the business texts use that a table may lack.
QStringView plainFormOf(char32_t c)
{
    switch (c) {
    case U'\u20B9': // ₹
        return u"Rs.";
    case U'\u00B7': // ·
        return u"-";
    case U'\u2026': // …
        return u"...";
    case U'\u2022': // •
        return u"*";
    case U'\u2014': // —
        return u"-";
    default:
        // An empty view means there is no plain form; the callers test for that and choose their
        // own fallback.
        return {};
    }
}

// Walks the text by code points; a lone surrogate is a code point of its own.
template <typename F> void forEachCodePoint(QStringView text, F &&f)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            f(QChar::surrogateToUcs4(c, text.at(i + 1)), text.mid(i, 2));
            // Steps over the low half of the pair, so an emoji reaches the callback once and costs
            // one question mark, not two.
            ++i;
        } else {
            f(static_cast<char32_t>(c.unicode()), text.mid(i, 1));
        }
    }
}

} // namespace

ReceiptCharset ReceiptCharset::forCodePage(const QString &codepage)
{
    // The second argument turns the layout's signs plain. That sets this charset apart from
    // utf8(), which keeps them.
    if (codepage.compare(u"UTF-8"_s, Qt::CaseInsensitive) == 0)
        return ReceiptCharset(Table::utf8, true);
    // Only the exact name selects WPC1252 (ESC t 16); the printer is on PC437 otherwise.
    if (codepage == u"CP1252"_s)
        return ReceiptCharset(Table::cp1252);
    return ReceiptCharset(Table::cp437);
}

unsigned char ReceiptCharset::byteOf(char32_t c) const
{
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    // The tables hold 16-bit values, so nothing above 0xFFFF can be in them.
    if (c > 0xFFFF)
        return 0;
    // Everything but CP1252 lands on the PC437 table, UTF-8 included, so callers rule out UTF-8
    // before they come here.
    const auto &high = m_table == Table::cp1252 ? Cp1252High : Cp437High;
    for (std::size_t i = 0; i < high.size(); ++i) {
        if (high[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

bool ReceiptCharset::canPrint(char32_t c) const
{
    if (isUtf8())
        return true;
    // NUL's own byte is 0, the same value byteOf gives for a missing character, so it needs its
    // own test.
    return c == 0 || byteOf(c) != 0;
}

QString ReceiptCharset::plain(QStringView text) const
{
    if (isUtf8())
        return text.toString();
    QString out;
    out.reserve(text.size());
    // The length can change here: on PC437 "₹50" becomes "Rs.50", five columns instead of three.
    // Widths must therefore be measured on the result.
    forEachCodePoint(text, [&](char32_t c, QStringView original) {
        if (canPrint(c))
            out += original;
        else if (const QStringView form = plainFormOf(c); !form.isEmpty())
            out += form;
        else
            out += u'?';
    });
    return out;
}

QString ReceiptCharset::sign(QStringView sign) const
{
    if (m_plainSigns) {
        QString out;
        // Replaces a sign even though UTF-8 could carry it. On PC437 the path below keeps "·",
        // which is byte 0xFA there, but turns "…" into three dots.
        forEachCodePoint(sign, [&](char32_t c, QStringView original) {
            const QStringView form = plainFormOf(c);
            out += form.isEmpty() ? original : form;
        });
        return out;
    }
    return plain(sign);
}

QByteArray ReceiptCharset::encode(QStringView text) const
{
    if (isUtf8())
        return text.toUtf8();
    QByteArray out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, QStringView) {
        // Text that went through plain() with the same table finds every character here; the two
        // fallbacks serve text that did not. The plain forms are ASCII, so their Latin-1 bytes are
        // right in either table.
        if (const unsigned char b = byteOf(c); b != 0 || c == 0)
            out.append(static_cast<char>(b));
        else if (const QStringView form = plainFormOf(c); !form.isEmpty())
            out.append(form.toLatin1());
        else
            out.append('?');
    });
    return out;
}
