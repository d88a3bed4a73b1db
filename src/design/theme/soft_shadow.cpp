#include "design/theme/soft_shadow.h"

#include <QImage>
#include <QPainter>
#include <QtMath>

#include <map>
#include <tuple>

void paintSoftShadow(QPainter &painter, const QRectF &rect, const QColor &color,
                     const QPointF &offset, double blur)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int steps = std::max(1, int(blur / 2));
    const double alpha = color.alphaF();
    for (int i = steps; i >= 1; --i) {
        const double spread = blur * i / steps / 2;
        QColor layer = color;
        layer.setAlphaF(float(alpha / steps * (1.0 - double(i - 1) / steps) * 1.6));
        painter.setBrush(layer);
        painter.drawRoundedRect(rect.translated(offset).adjusted(-spread, -spread, spread, spread),
                                spread, spread);
    }
    painter.restore();
}

namespace {

// The shadow of a one-pixel square with `margin` all round: its corners are the shadow's
// corners, its middle row and column the shadow's edges, its centre what lies under the
// rectangle (the rounded layers all centre their corners on the rectangle's corners).
struct ShadowTile
{
    QImage image;   // device pixels
    int margin = 0; // logical pixels
    QColor inside;
};

const ShadowTile &shadowTile(const QColor &color, double blur, double ratio)
{
    // Used from the UI thread only; a handful of colours in practice.
    static std::map<std::tuple<QRgb, int, int>, ShadowTile> tiles;
    const auto key = std::make_tuple(color.rgba(), qRound(blur * 100), qRound(ratio * 100));
    if (auto it = tiles.find(key); it != tiles.end())
        return it->second;
    if (tiles.size() >= 32)
        tiles.clear();
    ShadowTile tile;
    tile.margin = qCeil(blur / 2) + 1;
    const int side = 2 * tile.margin + 1;
    tile.image = QImage(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    tile.image.setDevicePixelRatio(ratio);
    tile.image.fill(Qt::transparent);
    QPainter painter(&tile.image);
    paintSoftShadow(painter, QRectF(tile.margin, tile.margin, 1, 1), color, QPointF(), blur);
    painter.end();
    tile.inside = tile.image.pixelColor(
        QPointF(QPointF(tile.margin + 0.5, tile.margin + 0.5) * ratio).toPoint());
    return tiles.emplace(key, std::move(tile)).first->second;
}

} // namespace

void paintLargeSoftShadow(QPainter &painter, const QRect &rect, const QColor &color,
                          const QPoint &offset, double blur)
{
    const double ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const ShadowTile &tile = shadowTile(color, blur, ratio);
    const QRectF box = QRectF(rect.translated(offset));
    const double m = tile.margin;
    const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
    // In the tile's device pixels: a corner's side (also where the middle row and column lie),
    // and where the far corners start.
    const double side = m * ratio;
    const double far = (m + 1) * ratio;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(x - m, y - m, m, m), tile.image, QRectF(0, 0, side, side));
    painter.drawImage(QRectF(x + w, y - m, m, m), tile.image, QRectF(far, 0, side, side));
    painter.drawImage(QRectF(x - m, y + h, m, m), tile.image, QRectF(0, far, side, side));
    painter.drawImage(QRectF(x + w, y + h, m, m), tile.image, QRectF(far, far, side, side));
    painter.drawImage(QRectF(x, y - m, w, m), tile.image, QRectF(side, 0, 1, side));
    painter.drawImage(QRectF(x, y + h, w, m), tile.image, QRectF(side, far, 1, side));
    painter.drawImage(QRectF(x - m, y, m, h), tile.image, QRectF(0, side, side, 1));
    painter.drawImage(QRectF(x + w, y, m, h), tile.image, QRectF(far, side, side, 1));
    painter.fillRect(box, tile.inside);
    painter.restore();
}
