#pragma once

#include "features/printing/printer_profile.h"

#include <QByteArray>
#include <QString>

#include <optional>

// ESC/POS byte streams. One receipt text with the receipt markup becomes one stream: initialise,
// the printer's code table, the lines with their alignment and emphasis, three feeds, the
// optional payment QR and the optional partial cut. Text goes out in the profile's code table:
// UTF-8 when the profile says "UTF-8" ("₹" is E2 82 B9), else one byte per character of the
// single-byte table, "?" for a character it lacks (the layout has made the text plain before).
class ESCPOSGenerator final
{
public:
    ESCPOSGenerator() = delete;

    [[nodiscard]] static QByteArray fromText(const QString &text,
                                             const PrinterCapabilities &capabilities,
                                             const std::optional<QString> &qrData = std::nullopt);
    // Model 2, module 6 dots, error correction L, store, print.
    [[nodiscard]] static QByteArray qrCode(const QString &data);
    // ESC p on drawer pin 2: a 50 ms pulse, 500 ms off. No print path sends it on its own;
    // receipts never open the drawer.
    [[nodiscard]] static QByteArray openCashDrawer();
    // GS v 0 at normal density around a packed 1-bit image (rows of ceil(width / 8) bytes).
    [[nodiscard]] static QByteArray rasterImage(const QByteArray &bytes, int width, int height);
};
