#include "design/theme/soft_shadow.h"

#include <QPainter>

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
