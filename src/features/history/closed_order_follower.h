#pragma once

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

class DeviceSyncStatus;
class OrderRepository;
class QTimer;

// Keeps this device's history of the day in step with the bills closed on the account's other
// devices. News that an order was closed elsewhere, and a complete download after the link came
// up, bring the account's closed orders of the day a moment later (one pull for a burst of news).
// The history raises its change counter as it files them, and every figure of the day (footer,
// reports, payment methods, the drawer's expected cash) reloads on that counter.
class ClosedOrderFollower final : public QObject
{
    Q_OBJECT
public:
    // Brings the account's closed orders between the two moments into the history.
    using Pull = std::function<QCoro::Task<>(QDateTime from, QDateTime to)>;
    struct Options
    {
        Pull pull;                      // null: OrderHistoryPull
        std::function<QDateTime()> now; // local; null: the wall clock
        std::function<int()> startHour; // the business day's; null: the settings'
        int delayMs = 2000;             // gathers a burst of news into one pull
    };

    // Follows the process-wide running orders and sync status from its first use.
    static ClosedOrderFollower &instance();
    ClosedOrderFollower(OrderRepository &orders, DeviceSyncStatus &sync, Options options,
                        QObject *parent = nullptr);

    // A pull a moment from now (one for all news until it starts).
    void schedule();
    [[nodiscard]] bool isPending() const;
    [[nodiscard]] int pulls() const { return m_pulls; }

signals:
    // A pull ended (its failure, if any, logged).
    void pulled();

private:
    QCoro::Task<> pull();

    Options m_options;
    QTimer *m_timer;
    bool m_pulling = false;
    int m_pulls = 0;
};
