/*
 * Exercises the pending lists behind the counter's alerts: new orders keyed by order id and waiter
 * calls keyed by table number, with the newest entry last. Two tests build services of their own;
 * the last goes through the shared instances, so it needs their lists empty at the start and
 * dismisses its entries at the end.
 */
#include "features/qr_order/qr_order_alerts.h"
#include "features/qr_order/qr_order_notification_service.h"
#include "features/qr_order/waiter_call_service.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(QrOrderNotificationService, OneAlertPerOrderTheLatestAtTheEnd)
{
    QrOrderNotificationService alerts;
    QSignalSpy changed(&alerts, &QrOrderNotificationService::pendingChanged);
    // The count comes first here but last in QrOrderAlert: notify(2, ORD-5, 5) ends up as {ORD-5,
    // 5, 2}.
    alerts.notify(3, u"ORD-5"_s, 5);
    alerts.notify(1, u"ORD-4"_s, 4);
    alerts.notify(2, u"ORD-5"_s, 5);
    EXPECT_EQ(alerts.pending(), (QList<QrOrderAlert>{{u"ORD-4"_s, 4, 1}, {u"ORD-5"_s, 5, 2}}));
    alerts.dismiss(u"ORD-4"_s);
    alerts.dismiss(u"ORD-9"_s); // nothing to dismiss: no change
    EXPECT_EQ(alerts.pending(), (QList<QrOrderAlert>{{u"ORD-5"_s, 5, 2}}));
    // Three notifications plus the one dismissal that removed something.
    EXPECT_EQ(changed.size(), 4);
}

TEST(WaiterCallService, OneCallPerTableARepeatTakesANewTime)
{
    QDateTime now(QDate(2026, 12, 16), QTime(12, 0));
    // The clock reads `now` by reference, so advancing the variable moves the service's time.
    WaiterCallService calls([&] { return now; });
    calls.call(4);
    now = now.addSecs(10);
    calls.call(7);
    now = now.addSecs(10);
    calls.call(4);
    ASSERT_EQ(calls.pending().size(), 2);
    EXPECT_EQ(calls.pending()[0].tableNumber, 7);
    EXPECT_EQ(calls.pending()[1].tableNumber, 4);
    EXPECT_EQ(calls.pending()[1].calledAt, now);
    calls.dismiss(7);
    EXPECT_EQ(calls.pending().size(), 1);
}

// The channels used to reach a stand-in that only logged: no banner, no chime, no pending call.
TEST(QrOrderAlerts, TheChannelsReachThePendingLists)
{
    QrOrderAlerts::instance().notifyNewOrder(3, u"ORD-A"_s, 5);
    QrOrderAlerts::instance().callWaiter(4);
    const QList<QrOrderAlert> orders = QrOrderNotificationService::instance().pending();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0], (QrOrderAlert{u"ORD-A"_s, 5, 3}));
    const QList<WaiterCall> pending = PendingWaiterCalls::instance().pending();
    ASSERT_EQ(pending.size(), 1); // the dashboard reads the same list
    EXPECT_EQ(pending[0].tableNumber, 4);
    QrOrderNotificationService::instance().dismiss(u"ORD-A"_s);
    WaiterCallService::instance().dismiss(4);
}
