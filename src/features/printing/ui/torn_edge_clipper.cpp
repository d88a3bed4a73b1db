#include "features/printing/ui/torn_edge_clipper.h"

QPainterPath TornEdgeClipper::getClip(const QSizeF &size) const
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal t = m_tooth;
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w, 0);
    path.lineTo(w, h - t);
    bool down = true;
    // A tooth size of zero or less would never reach the left side.
    for (qreal x = w; t > 0 && x > 0; down = !down) {
        x -= t;
        path.lineTo(x, down ? h : h - t);
    }
    path.lineTo(0, h - t);
    path.closeSubpath();
    return path;
}
