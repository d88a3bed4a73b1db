/*
 * Shows the pending waiter calls as banners whose text and colour change with their age. Two paths
 * lead to redraw(): refresh(), on a change of the list, sounds the chime and starts or stops the
 * ticker, while tick() plays the reminders that have come due. redraw() rebuilds the banner list
 * from the service and ends in placeColumn(). Ages come from m_clock, so a clock passed in
 * controls reminders, texts and colours alike.
 */
#include "features/qr_order/ui/scaled_waiter_call_overlay.h"

#include "design/theme/app_theme_context.h"
#include "features/qr_order/notification_chime.h"
#include "features/qr_order/ui/alert_banner.h"
#include "features/qr_order/waiter_call_service.h"

#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int CallAlertEdge = 14;   // 13.6
constexpr int CallAlertSpacing = 9; // 8.5
constexpr qint64 CallReminderAfterMs = 20'000;
constexpr qint64 CallOverdueAfterMs = 45'000;
constexpr AppIcon CallBellIcon{0xe7f4}; // notifications

// The call time is part of the key, so a table that calls again after its reminder can be reminded
// about once more.
QString reminderKey(const WaiterCallRequest &call)
{
    return u"%1@%2"_s.arg(call.tableNumber).arg(call.calledAt.toMSecsSinceEpoch());
}

} // namespace

ScaledWaiterCallOverlay::ScaledWaiterCallOverlay(QWidget *parent, WaiterCallService *calls,
                                                 NotificationChime *chime, Clock clock)
    : QWidget(parent), m_calls(calls ? *calls : WaiterCallService::instance()),
      m_chime(chime ? *chime : NotificationChime::instance()),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      m_ticker(new QTimer(this))
{
    setObjectName(u"waiterCalls"_s);
    m_ticker->setInterval(TickInterval);
    connect(m_ticker, &QTimer::timeout, this, &ScaledWaiterCallOverlay::tick);
    m_column = new QWidget(this);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(CallAlertSpacing);
    connect(&m_calls, &WaiterCallService::pendingChanged, this, &ScaledWaiterCallOverlay::refresh);
    // Calls already waiting are counted before the first refresh(), which therefore shows them
    // silently but does start the ticker.
    m_seen = m_calls.pending().size();
    refresh();
}

bool ScaledWaiterCallOverlay::isTicking() const
{
    return m_ticker->isActive();
}

QString ScaledWaiterCallOverlay::ageText(qint64 seconds)
{
    // Minutes are rounded down: 59 s gives "just now", 119 s gives "1 min ago". A negative age,
    // after the clock was set back, also reads "just now".
    if (seconds < 60)
        return u"just now"_s;
    return u"%1 min ago"_s.arg(seconds / 60);
}

void ScaledWaiterCallOverlay::refresh()
{
    const QList<WaiterCallRequest> pending = m_calls.pending();
    // A repeated call from a listed table leaves the size as it was, so it brings a fresh banner
    // but no chime.
    if (pending.size() > m_seen)
        m_chime.play();
    m_seen = pending.size();
    if (pending.isEmpty())
        m_ticker->stop();
    else if (!m_ticker->isActive())
        m_ticker->start();
    redraw();
}

void ScaledWaiterCallOverlay::tick()
{
    const QList<WaiterCallRequest> pending = m_calls.pending();
    const QDateTime now = m_clock();
    QSet<QString> current;
    for (const WaiterCallRequest &call : pending) {
        const QString key = reminderKey(call);
        current.insert(key);
        // Checked at ticks only, so the reminder can come up to one interval late: a call aged 18
        // s at one tick is reminded at the next, at 23 s.
        if (call.calledAt.msecsTo(now) > CallReminderAfterMs && !m_reminded.contains(key)) {
            m_reminded.insert(key);
            m_chime.playReminder();
        }
    }
    // Forgets the keys of calls no longer pending, so the set cannot grow beyond the current list.
    m_reminded.intersect(current);
    redraw();
}

void ScaledWaiterCallOverlay::redraw()
{
    const QList<WaiterCallRequest> pending = m_calls.pending();
    const QDateTime now = m_clock();
    QList<AlertBanner *> banners;
    QList<int> tables;
    for (const WaiterCallRequest &call : pending) {
        AlertBanner *banner = nullptr;
        const qsizetype at = m_bannerTables.indexOf(call.tableNumber);
        // m_bannerTables runs parallel to m_banners, so one index serves both. A different call
        // time means the table called again, and the new banner starts its motion afresh.
        if (at >= 0 && m_banners[at]->property("calledAt").toDateTime() == call.calledAt) {
            banner = m_banners[at];
        } else {
            banner = new AlertBanner(CallBellIcon, u"On it"_s, QPointF(0, -18), m_column);
            banner->setProperty("calledAt", call.calledAt);
            const int table = call.tableNumber;
            connect(banner, &AlertBanner::acknowledged, this, [this, table] { m_calls.dismiss(table); });
            banner->startCallMotion();
        }
        const qint64 ageMs = call.calledAt.msecsTo(now);
        const AppSemanticColors &colors = AppThemeContext::semanticColors();
        banner->setTone(ageMs > CallOverdueAfterMs ? colors.error : colors.warning);
        banner->setTexts(u"Table %1 needs you"_s.arg(call.tableNumber), ageText(ageMs / 1000));
        banners.append(banner);
        tables.append(call.tableNumber);
    }
    for (AlertBanner *banner : std::as_const(m_banners)) {
        if (!banners.contains(banner)) {
            m_layout->removeWidget(banner);
            banner->hide();
            banner->deleteLater(); // its animations end with it
        }
    }
    for (qsizetype i = 0; i < banners.size(); ++i) {
        m_layout->removeWidget(banners[i]);
        // Right alignment lets a narrower banner keep its own width against the window edge.
        m_layout->insertWidget(int(i), banners[i], 0, Qt::AlignRight);
        banners[i]->show();
    }
    // Both lists must be replaced together, or the index lookup above would pair a table with the
    // wrong banner.
    m_banners = banners;
    m_bannerTables = tables;
    placeColumn();
}

void ScaledWaiterCallOverlay::placeColumn()
{
    m_column->setVisible(!m_banners.isEmpty());
    m_column->adjustSize();
    // The position needs the width adjustSize() has just set: an overlay 800 wide with a column of
    // 300 puts it at x = 486.
    m_column->move(width() - CallAlertEdge - m_column->width(), CallAlertEdge);
    // With no banners the mask is one pixel outside the widget, since an empty QRegion would
    // remove the mask and let the overlay take every click.
    setMask(m_banners.isEmpty() ? QRegion(-1, -1, 1, 1) : QRegion(m_column->geometry()));
}

void ScaledWaiterCallOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeColumn();
}
