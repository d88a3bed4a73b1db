#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The characters a receipt printer prints with its code table, and the bytes it takes for them.
// A printer on a single-byte table (PC437, WPC1252) prints every byte as one character, so text
// sent to it as UTF-8 comes out as two or three wrong characters per letter outside ASCII and
// pushes the columns out of line. Text is therefore made plain first, before it is laid out in
// columns, and then encoded in the printer's table.
class ReceiptCharset final
{
public:
    enum class Table
    {
        utf8,
        cp437,
        cp1252,
    };

    // UTF-8 only when the profile says "UTF-8". "CP1252" is the table ESC t 16 selects; any
    // other name leaves the printer on the table it starts with, PC437.
    [[nodiscard]] static ReceiptCharset forCodePage(const QString &codepage);
    [[nodiscard]] static ReceiptCharset utf8() { return ReceiptCharset(Table::utf8); }

    [[nodiscard]] Table table() const { return m_table; }
    [[nodiscard]] bool isUtf8() const { return m_table == Table::utf8; }
    [[nodiscard]] bool canPrint(char32_t c) const;

    // The text as the printer can print it: each character the table lacks becomes its plain
    // form ("₹" "Rs.", "·" "-", "…" "...", "•" "*", "—" "-"), else "?". Unchanged for UTF-8.
    [[nodiscard]] QString plain(QStringView text) const;
    // A sign of the layout itself (the "·" of "Dine In · Table 3", "•", "…") as the printer
    // prints it: its plain form wherever plain() gives it, and also on a printer merely set to
    // UTF-8, many of which lack the sign and print its two bytes as two other signs ("┬╖"). The
    // on-screen and ePOS-Print texts (utf8()) keep the sign.
    [[nodiscard]] QString sign(QStringView sign) const;
    // The bytes of the text in the table; a character the table lacks goes as its plain form,
    // else as one "?".
    [[nodiscard]] QByteArray encode(QStringView text) const;

private:
    explicit ReceiptCharset(Table table, bool plainSigns = false)
        : m_table(table), m_plainSigns(plainSigns)
    {
    }
    // The byte of a character in a single-byte table; 0 when the table lacks it.
    [[nodiscard]] unsigned char byteOf(char32_t c) const;

    Table m_table;
    bool m_plainSigns = false; // a raw printer set to UTF-8: the layout's signs go plain
};
