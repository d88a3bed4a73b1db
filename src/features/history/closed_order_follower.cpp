#include "features/history/closed_order_follower.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/business_day_helper.h"
#include "features/cloud/device_sync_status.h"
#include "features/history/order_history_pull.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

ClosedOrderFollower &ClosedOrderFollower::instance()
{
    static ClosedOrderFollower *follower =
        new ClosedOrderFollower(OrderRepository::instance(), DeviceSyncStatus::instance(), {},
                                QCoreApplication::instance());
    return *follower;
}

ClosedOrderFollower::ClosedOrderFollower(OrderRepository &orders, DeviceSyncStatus &sync,
                                         Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_timer(new QTimer(this))
{
    if (!m_options.pull)
        m_options.pull = [](QDateTime from, QDateTime to) -> QCoro::Task<> {
            OrderHistoryPull pull;
            co_await pull.pull(from, to);
        };
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTime(); };
    if (!m_options.startHour)
        m_options.startHour = [] {
            return SettingsService::instance().getSettings().businessStartHour;
        };
    m_timer->setSingleShot(true);
    m_timer->setInterval(m_options.delayMs);
    connect(m_timer, &QTimer::timeout, this, [this] { pull(); });
    // Only once this device holds the order as closed (its closed copy came, or a whole
    // download): a bill filed while its running copy is still here would be taken for a paid
    // order left running.
    connect(&orders, &OrderRepository::closedElsewhere, this, &ClosedOrderFollower::schedule);
    connect(&sync, &DeviceSyncStatus::caughtUpChanged, this, [this](bool caughtUp) {
        if (caughtUp)
            schedule();
    });
}

void ClosedOrderFollower::schedule()
{
    if (!m_timer->isActive())
        m_timer->start();
}

bool ClosedOrderFollower::isPending() const
{
    return m_pulling || m_timer->isActive();
}

QCoro::Task<> ClosedOrderFollower::pull()
{
    if (m_pulling) {
        m_timer->start(); // news that came while a pull runs waits for the next one
        co_return;
    }
    QPointer self(this);
    m_pulling = true;
    ++m_pulls;
    const QDateTime now = m_options.now();
    // The business day and the calendar day, whichever began first: the drawer counts the one,
    // the footer the other.
    const QDateTime from = std::min(BusinessDayHelper::range(now, m_options.startHour()).start,
                                    QDateTime(now.date(), QTime(0, 0)));
    try {
        QCoro::Task<> reading = m_options.pull(from, now.addSecs(60));
        co_await std::move(reading);
    } catch (...) {
        qDebug().noquote() << u"Closed orders pull failed: "_s +
                                  AppException::from(std::current_exception()).message();
    }
    if (!self)
        co_return;
    m_pulling = false;
    emit pulled();
}
