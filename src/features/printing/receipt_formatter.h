#pragma once

#include "features/printing/receipt_charset.h"
#include "models/receipt_data.h"

#include <QString>

// The three printed documents as text with the receipt markup, for a printer with the given
// characters per line: the customer bill, the tax invoice and the kitchen order ticket. Pure
// text work; the only outside value is the cashier of the current settings ("Served by").
//
// Every text that people typed (names, notes, addresses, comments, business details) is
// cleaned first (ReceiptMarkup::clean), so it can never carry markup or printer commands.
//
// For a printer on a single-byte code table the text is laid out in what that table can print:
// the characters it lacks, the layout's own ("·", "…", "•") and those people typed ("₹", "—"),
// take their plain forms before the columns are measured, so every row keeps its width.
class ReceiptFormatter final
{
public:
    ReceiptFormatter() = delete;

    // With the cashier on record of the current settings.
    [[nodiscard]] static QString
    previewCustomer(const ReceiptData &data, int charsPerLine,
                    const ReceiptCharset &charset = ReceiptCharset::utf8());
    [[nodiscard]] static QString previewTax(const ReceiptData &data, int charsPerLine,
                                            const ReceiptCharset &charset = ReceiptCharset::utf8());
    [[nodiscard]] static QString previewKot(const ReceiptData &data, int charsPerLine,
                                            const ReceiptCharset &charset = ReceiptCharset::utf8());

    // With the given cashier ("" prints no "Served by" line).
    [[nodiscard]] static QString
    previewCustomer(const ReceiptData &data, int charsPerLine, const QString &servedBy,
                    const ReceiptCharset &charset = ReceiptCharset::utf8());
    [[nodiscard]] static QString previewTax(const ReceiptData &data, int charsPerLine,
                                            const QString &servedBy,
                                            const ReceiptCharset &charset = ReceiptCharset::utf8());
};
