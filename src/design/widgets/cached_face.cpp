/*
 * Looks a widget's picture up in Qt's application-wide pixmap cache, paints it on a miss, and
 * copies it to the painter's origin.
 */
#include "design/widgets/cached_face.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Room for two screens of cards at a pixel ratio of 2.
constexpr int cacheKilobytes = 32 * 1024;

} // namespace

void CachedFace::draw(QPainter &painter, const QWidget &widget, const QString &key,
                      const std::function<void(QPainter &)> &paint)
{
    const QSize size = widget.size();
    if (size.isEmpty())
        return;
    // The limit is shared by the whole process, so it is only raised here; a larger one stays.
    if (QPixmapCache::cacheLimit() < cacheKilobytes)
        QPixmapCache::setCacheLimit(cacheKilobytes);
    const qreal ratio = widget.devicePixelRatioF();
    const QString fullKey = key + u'|' + QString::number(size.width()) + u'x' +
                            QString::number(size.height()) + u'@' + QString::number(ratio);
    QPixmap face;
    if (!QPixmapCache::find(fullKey, &face)) {
        // Sized in device pixels: a 100 x 50 widget at ratio 2 gets 200 x 100, while paint still
        // works in the widget's logical coordinates.
        face = QPixmap(size * ratio);
        face.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined until it is filled.
        face.fill(Qt::transparent);
        QPainter facePainter(&face);
        paint(facePainter);
        facePainter.end();
        QPixmapCache::insert(fullKey, face);
    }
    painter.drawPixmap(0, 0, face);
}
