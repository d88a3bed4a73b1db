/*
 * Decodes a logo, shrinks it to fit, and sets one bit for each dot whose grey lies under a
 * threshold that depends on the dot's position.
 */
#include "features/printing/logo_raster_converter.h"

#include <QImage>

#include <algorithm>
#include <cmath>

std::optional<RasterLogo> LogoRasterConverter::convert(const QByteArray &imageBytes,
                                                       int targetWidth)
{
    if (targetWidth < 1)
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(imageBytes) || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;

    // The tighter limit wins: 800 x 400 on 384 dots gives 0.48 and 0.4, so the result is 320 x
    // 160.
    const double scale = std::min({static_cast<double>(targetWidth) / image.width(),
                                   static_cast<double>(MaxHeight) / image.height(), 1.0});
    // A very narrow image could round to 0 dots; the clamp keeps at least 1.
    const int width =
        std::clamp(static_cast<int>(std::lround(image.width() * scale)), 1, targetWidth);
    const int height =
        std::clamp(static_cast<int>(std::lround(image.height() * scale)), 1, MaxHeight);

    const QImage scaled =
        image.size() == QSize(width, height)
            ? image
            : image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Premultiplied colour laid over white paper is c + 255 - alpha per channel, so see-through
    // parts of a logo print as paper, not as black.
    const QImage pixels = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return std::nullopt;

    // Two thresholds for even rows, then two for odd rows. Grey 100 is under 192 and 224 but not
    // under 64 and 96, so half the dots turn black; from 224 up the paper stays white.
    static constexpr int Threshold[4] = {64, 192, 224, 96};
    const int rowBytes = (width + 7) / 8;
    // Starting from zero bits, the loop sets black dots alone, and the padding at a row's end
    // stays white.
    RasterLogo logo{QByteArray(rowBytes * height, '\0'), width, height};
    auto *out = reinterpret_cast<unsigned char *>(logo.bytes.data());
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        unsigned char *row = out + static_cast<qsizetype>(y) * rowBytes;
        const int *t = Threshold + (y % 2) * 2;
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            const int paper = 255 - qAlpha(p);
            const int grey = qGray(qRed(p) + paper, qGreen(p) + paper, qBlue(p) + paper);
            if (grey < t[x % 2])
                row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    return logo;
}
