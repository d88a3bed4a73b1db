/*
 * Covers its parent with a dimmed layer, a centred card and a turning arc. showWith stores the
 * texts and shows the widget; the show and hide events start and stop the timer, so the arc costs
 * nothing while hidden. A tick changes only the angle and asks for a repaint, and paintEvent works
 * out the layout afresh from the current size and texts. An event filter on the parent keeps both
 * the same size.
 */
#include "design/widgets/loading_overlay.h"

#include "design/theme/app_theme_context.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

using namespace Qt::StringLiterals;

LoadingOverlay::LoadingOverlay(QWidget *parent) : QWidget(parent), m_spin(new QTimer(this))
{
    setObjectName(u"loadingOverlay"_s);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(u"Busy"_s);
    // At one tick every 50 ms, steps of 30 degrees make a full turn in 12 ticks, or about 0.6 s.
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    hide();
}

void LoadingOverlay::showWith(const QString &message, const QString &detail)
{
    m_message = message;
    m_detail = detail;
    setAccessibleName(message);
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    show();
    setFocus();
    update();
}

bool LoadingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void LoadingOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spin->start(50);
}

void LoadingOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}

void LoadingOverlay::paintEvent(QPaintEvent *)
{
    const auto &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));

    QFont title;
    title.setPixelSize(16);
    title.setWeight(QFont::Bold);
    QFont body;
    body.setPixelSize(13);
    // An overlay 300 px wide gets a card of 260 px; from 420 px on the card stays at 380.
    const int cardWidth = std::min(380, width() - 40);
    const QFontMetrics bodyMetrics(body);
    const QRect detailBox =
        bodyMetrics.boundingRect(QRect(0, 0, cardWidth - 48, 200), Qt::TextWordWrap, m_detail);
    // Margin, arc, gap, title, gap, detail and margin: 136 px plus the wrapped detail. The drawing
    // below repeats these numbers, so change them together.
    const int cardHeight = 24 + 40 + 18 + 22 + 8 + detailBox.height() + 24;
    const QRectF card((width() - cardWidth) / 2.0, (height() - cardHeight) / 2.0, cardWidth,
                      cardHeight);
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    painter.fillPath(path, c.surface);
    painter.setPen(QPen(c.border, 1));
    painter.drawPath(path);

    QPen arc(c.accent, 3.5);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    const QRectF spinner(card.center().x() - 20, card.top() + 24, 40, 40);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
    // turns the arc clockwise.
    painter.drawArc(spinner.adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);

    painter.setFont(title);
    painter.setPen(c.textPrimary);
    const QRectF titleBox(card.left() + 24, spinner.bottom() + 18, card.width() - 48, 22);
    painter.drawText(titleBox, Qt::AlignCenter, m_message);
    painter.setFont(body);
    painter.setPen(c.textSecondary);
    painter.drawText(QRectF(card.left() + 24, titleBox.bottom() + 8, card.width() - 48,
                            detailBox.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, m_detail);
}
