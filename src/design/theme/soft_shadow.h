#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

// Paints a soft drop shadow of a rectangle: the colour under the rectangle, fading out over blur
// logical pixels, moved by offset. Layered fills, so it costs a few rectangles per paint.
void paintSoftShadow(QPainter &painter, const QRectF &rect, const QColor &color,
                     const QPointF &offset, double blur);
