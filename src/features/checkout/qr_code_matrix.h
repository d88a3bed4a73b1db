#pragma once

#include <QImage>
#include <QString>

// A QR code of a text (UTF-8, error correction level L) as an image of one pixel per module,
// black on white, with no quiet zone; a null image when the text cannot be encoded. Scale it
// without smoothing.
namespace QrCodeMatrix {
[[nodiscard]] QImage render(const QString &text);
} // namespace QrCodeMatrix
