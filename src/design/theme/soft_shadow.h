#pragma once

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

class QPainter;

// Paints a soft drop shadow of a rectangle: the colour under the rectangle, fading out over blur
// logical pixels, moved by offset. Layered fills, so it costs a few rectangles per paint.
void paintSoftShadow(QPainter &painter, const QRectF &rect, const QColor &color,
                     const QPointF &offset, double blur);

// The same shadow under a large rectangle on whole pixels (a dialog's panel), drawn from a
// picture of its corners and edges made once per colour, blur and pixel ratio: the layered fills
// of a window-sized rectangle cost milliseconds at every paint. Inside the rectangle it is one
// fill of the colour all layers make together.
void paintLargeSoftShadow(QPainter &painter, const QRect &rect, const QColor &color,
                          const QPoint &offset, double blur);
