#pragma once

#include <QByteArray>

#include <optional>

// A packed 1-bit image: rows top to bottom, each ceil(width / 8) bytes, the leftmost dot in the
// most significant bit, 1 for a black dot.
struct RasterLogo
{
    QByteArray bytes;
    int width = 0;  // 1 to the target width
    int height = 0; // 1 to 160
};

// Turns the business logo into a raster for the receipt printer: scaled down (never up) to fit
// the paper width and 160 dots of height, made grey and dithered with a 2 x 2 ordered pattern.
// Transparent parts of the image count as white paper.
class LogoRasterConverter final
{
public:
    LogoRasterConverter() = delete;

    static constexpr int MaxHeight = 160;

    // Nothing when the bytes are no readable image or the image is empty.
    [[nodiscard]] static std::optional<RasterLogo> convert(const QByteArray &imageBytes,
                                                           int targetWidth);
};
