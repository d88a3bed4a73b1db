/*
 * Reads the image once, in the constructor, and shows it at the screen's pixel density, or folds
 * the label away.
 */
#include "features/printing/ui/logo_preview.h"

#include <QImageReader>
#include <QPixmap>

LogoPreview::LogoPreview(const QString &path, int height, QWidget *parent)
    : QLabel(parent), m_path(path)
{
    setObjectName(QStringLiteral("logoPreview"));
    setAlignment(Qt::AlignCenter);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = path.isEmpty() ? QImage() : reader.read();
    if (image.isNull()) {
        setFixedHeight(0);
        hide();
        return;
    }
    m_loaded = true;
    // At a ratio of 2, a height of 56 is scaled to 112 device pixels and still shown 56 high.
    const qreal dpr = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        image.scaledToHeight(qRound(height * dpr), Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(dpr);
    setPixmap(pixmap);
    setFixedHeight(height);
}
