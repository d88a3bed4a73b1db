#include "features/printing/logo_raster_converter.h"

#include <QImage>
#include <QPainter>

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

    const double scale = std::min({static_cast<double>(targetWidth) / image.width(),
                                   static_cast<double>(MaxHeight) / image.height(), 1.0});
    const int width =
        std::clamp(static_cast<int>(std::lround(image.width() * scale)), 1, targetWidth);
    const int height =
        std::clamp(static_cast<int>(std::lround(image.height() * scale)), 1, MaxHeight);

    QImage scaled =
        image.size() == QSize(width, height)
            ? image
            : image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.hasAlphaChannel()) {
        // Paper is white: see-through parts of a logo must not print as black.
        QImage paper(scaled.size(), QImage::Format_RGB32);
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.drawImage(0, 0, scaled);
        painter.end();
        scaled = paper;
    }
    const QImage grey = scaled.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return std::nullopt;

    static constexpr int Threshold[4] = {64, 192, 224, 96};
    const int rowBytes = (width + 7) / 8;
    RasterLogo logo{QByteArray(rowBytes * height, '\0'), width, height};
    auto *out = reinterpret_cast<unsigned char *>(logo.bytes.data());
    for (int y = 0; y < height; ++y) {
        const uchar *line = grey.constScanLine(y);
        unsigned char *row = out + static_cast<qsizetype>(y) * rowBytes;
        const int *t = Threshold + (y % 2) * 2;
        for (int x = 0; x < width; ++x) {
            if (line[x] < t[x % 2])
                row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    return logo;
}
