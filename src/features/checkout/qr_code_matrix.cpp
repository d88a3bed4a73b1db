/*
 * Encodes text with libqrencode and copies its module grid into an image.
 */
#include "features/checkout/qr_code_matrix.h"

#include <qrencode.h>

#include <memory>

namespace QrCodeMatrix {

QImage render(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits; the deleter frees the code on
    // either return.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    const int n = code->width;
    QImage image(n, n, QImage::Format_RGB32);
    for (int y = 0; y < n; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Bit 0 holds the module's colour; the higher bits describe its role in the symbol.
        for (int x = 0; x < n; ++x)
            row[x] = (code->data[y * n + x] & 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

} // namespace QrCodeMatrix
