/*
 * Keeps a stack of banners in step with the service's pending order alerts. Each pendingChanged
 * signal runs refresh(), which compares the new list with the banners on screen, reuses those that
 * still match, creates the missing ones and drops the rest. It ends in placeColumn(), which sizes
 * the column and cuts the widget's mask to it. The button on a banner just asks the service to
 * dismiss the order; the banner itself is taken away by a later refresh().
 */
#include "features/qr_order/ui/scaled_qr_order_alert_overlay.h"

#include "design/theme/app_theme_context.h"
#include "features/qr_order/notification_chime.h"
#include "features/qr_order/qr_order_notification_service.h"
#include "features/qr_order/ui/alert_banner.h"

#include <QRegion>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int OrderAlertEdge = 14;   // 13.6
constexpr int OrderAlertSpacing = 9; // 8.5

} // namespace

ScaledQrOrderAlertOverlay::ScaledQrOrderAlertOverlay(QWidget *parent,
                                                     QrOrderNotificationService *alerts,
                                                     NotificationChime *chime)
    : QWidget(parent), m_alerts(alerts ? *alerts : QrOrderNotificationService::instance()),
      m_chime(chime ? *chime : NotificationChime::instance())
{
    setObjectName(u"qrOrderAlerts"_s);
    m_column = new QWidget(this);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(OrderAlertSpacing);
    connect(&m_alerts, &QrOrderNotificationService::pendingChanged, this,
            &ScaledQrOrderAlertOverlay::refresh);
    // Alerts already pending at construction count as seen, so the refresh() below shows them
    // without a chime.
    m_seen = m_alerts.pending().size();
    refresh();
}

void ScaledQrOrderAlertOverlay::refresh()
{
    const QList<QrOrderAlert> pending = m_alerts.pending();
    if (pending.size() > m_seen)
        m_chime.playOrderArrived();
    // The count follows the list down as well: going from 3 to 2 and back to 3 chimes on the last
    // step.
    m_seen = pending.size();

    // Banners whose alert is unchanged stay (their entrance is not replayed).
    QList<AlertBanner *> kept;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const QrOrderAlert &alert = pending[i];
        AlertBanner *banner = nullptr;
        for (AlertBanner *existing : std::as_const(m_banners)) {
            // Both the order id and the item count must match, so an order that grows from 2 to 3
            // items gets a new banner. The kept check stops two equal alerts from claiming the
            // same banner.
            if (existing->property("orderId").toString() == alert.orderId &&
                existing->property("itemCount").toInt() == alert.itemCount &&
                !kept.contains(existing))
                banner = existing;
        }
        if (!banner) {
            banner = new AlertBanner(AppIcons::receipt, u"Got it"_s, QPointF(-18, 0), m_column);
            banner->setProperty("orderId", alert.orderId);
            banner->setProperty("itemCount", alert.itemCount);
            // Copied because the lambda outlives `alert`, which refers into the local list.
            const QString orderId = alert.orderId;
            connect(banner, &AlertBanner::acknowledged, this,
                    [this, orderId] { m_alerts.dismiss(orderId); });
        }
        banner->setTone(AppThemeContext::semanticColors().success);
        banner->setTexts(u"New order — Table %1"_s.arg(alert.table),
                         u"%1 item%2 placed via QR menu"_s.arg(alert.itemCount)
                             .arg(alert.itemCount == 1 ? u""_s : u"s"_s));
        kept.append(banner);
    }
    for (AlertBanner *banner : std::as_const(m_banners)) {
        if (!kept.contains(banner)) {
            m_layout->removeWidget(banner);
            // Hidden at once, as deleteLater() waits for the event loop.
            banner->hide();
            banner->deleteLater();
        }
    }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // Taking each banner out and inserting it at its index gives the layout the order of the
        // pending list.
        m_layout->removeWidget(kept[i]);
        m_layout->insertWidget(int(i), kept[i]);
        kept[i]->show();
    }
    m_banners = kept;
    placeColumn();
}

void ScaledQrOrderAlertOverlay::placeColumn()
{
    m_column->setVisible(!m_banners.isEmpty());
    m_column->adjustSize();
    m_column->move(OrderAlertEdge, OrderAlertEdge);
    // Only the banners take the pointer; an empty region outside the overlay takes nothing.
    setMask(m_banners.isEmpty() ? QRegion(-1, -1, 1, 1) : QRegion(m_column->geometry()));
}

void ScaledQrOrderAlertOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeColumn();
}
