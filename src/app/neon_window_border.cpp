/*
 * Paints a thin frame over a widget's edges with a transparent child laid across all of it. The
 * child watches its parent through an event filter to follow its size and stay above later
 * children. Painting goes through cached pixmaps of the four edges, redrawn when size, theme or
 * pixel ratio changes. NeonWindowBorder wraps a widget and uses the same child through drawOver().
 */
#include "app/neon_window_border.h"

#include "core/theme/theme_controller.h"
#include "design/theme/app_theme_context.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The frame's lines, laid over the whole parent and kept above its other children.
class BorderLines final : public QWidget
{
public:
    explicit BorderLines(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"neonWindowBorderLines"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Resizes and new children are events of the parent, so they can be seen from here only
        // through a filter.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
                qOverload<>(&QWidget::update));
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize)
                setGeometry(parentWidget()->rect());
            else if (event->type() == QEvent::ChildAdded &&
                     static_cast<QChildEvent *>(event)->child() != this)
                raise();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *event) override
    {
        // The lines are drawn once per size and theme into four edge strips: a repaint of what
        // lies beneath (every frame of a fade) only copies the strips it touches.
        const bool dark = AppThemeContext::isDarkMode();
        const qreal ratio = devicePixelRatioF();
        if (m_strips.isEmpty() || m_stripsSize != size() || m_stripsDark != dark ||
            m_stripsRatio != ratio)
            drawStrips(dark, ratio);
        QPainter painter(this);
        for (const auto &[at, strip] : std::as_const(m_strips))
            if (event->region().intersects(at))
                painter.drawPixmap(at.topLeft(), strip);
    }

private:
    // Everything the lines cover lies this close to the edge.
    static constexpr int Band = 4;

    static void drawLines(QPainter &painter, const QRectF &frame, bool dark)
    {
        const QColor cyan = QColor::fromRgb(0xFF22D3EE);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // The glow (cyan at 25 %, blur 16) falls outside the window where nothing shows it; a
        // faint halo inside the edge stands in for it.
        painter.setPen(QPen(withOpacity(cyan, 0.10), 2.0));
        // A pen 2 wide centred 1.5 inside covers 0.5 to 2.5 from the edge, which fits in Band.
        painter.drawRect(frame.adjusted(1.5, 1.5, -1.5, -1.5));
        painter.setPen(QPen(withOpacity(cyan, 0.85), 0.68));
        painter.drawRect(frame.adjusted(0.34, 0.34, -0.34, -0.34));
        const QColor inner =
            dark ? QColor(255, 255, 255, qRound(0.08 * 255)) : QColor(0, 0, 0, qRound(0.12 * 255));
        painter.setPen(QPen(inner, 0.51));
        // The offsets make the two lines touch without overlapping: the cyan one covers 0 to 0.68,
        // and this one, centred at 0.68 + 0.51 / 2 = 0.935, covers 0.68 to 1.19.
        painter.drawRect(frame.adjusted(0.935, 0.935, -0.935, -0.935));
    }

    void drawStrips(bool dark, qreal ratio)
    {
        m_strips.clear();
        m_stripsSize = size();
        m_stripsDark = dark;
        m_stripsRatio = ratio;
        const int w = width();
        const int h = height();
        // A widget narrower or lower than Band gets thinner strips that stay inside it.
        const int band = std::min({Band, w, h});
        // The side strips leave out the corners, so no translucent line is painted twice. At 1280
        // x 720 the top and bottom are 1280 x 4 and the sides 4 x 712.
        const QList<QRect> strips = {QRect(0, 0, w, band), QRect(0, h - band, w, band),
                                     QRect(0, band, band, h - 2 * band),
                                     QRect(w - band, band, band, h - 2 * band)};
        for (const QRect &at : strips) {
            if (at.isEmpty())
                continue;
            // Sized in device pixels: at a ratio of 1.5 a strip of 1280 x 4 becomes 1920 x 6.
            QImage image((QSizeF(at.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // Shifts the whole frame so that this strip's part of it lands on the image.
            painter.translate(-at.topLeft());
            drawLines(painter, QRectF(rect()), dark);
            // The painter must let go of the image before it is moved into the pixmap.
            painter.end();
            m_strips.append({at, QPixmap::fromImage(std::move(image))});
        }
    }

    QList<QPair<QRect, QPixmap>> m_strips;
    QSize m_stripsSize;
    bool m_stripsDark = false;
    qreal m_stripsRatio = 1;
};

} // namespace

NeonWindowBorder::NeonWindowBorder(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child)
{
    setObjectName(u"neonWindowBorder"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(child);
    drawOver(this);
}

QWidget *NeonWindowBorder::drawOver(QWidget *widget)
{
    return new BorderLines(widget);
}
