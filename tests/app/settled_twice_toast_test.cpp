// The window tells the cashier of a bill settled here that the account holds as paid by another
// till's settle.
#include "app/settled_twice_toast.h"
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/orders/table_order_reconciler.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "support/caught_up_status.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QApplication>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Searches all widgets of the application, so it does not depend on where a toast is placed.
// Toasts from an earlier case may still be in the list.
QStringList toasts()
{
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *toast = qobject_cast<ScaledAppToast *>(w))
            out << toast->message();
    return out;
}

// Builds the fields a paid order needs here. The table number is a JSON value so that a quick bill
// can pass null.
QJsonObject paidCopy(const QString &orderId, const QJsonValue &tableNo, const QString &billedAt)
{
    return QJsonObject{{u"orderId"_s, orderId},
                       {u"status"_s, u"paid"_s},
                       {u"context"_s, QJsonObject{{u"tableNo"_s, tableNo}}},
                       {u"billedAt"_s, billedAt}};
}

} // namespace

TEST(SettledTwiceToast, TheWindowNamesTheTableOrTheOrderAndTheOtherSettlesTime)
{
    TempDataFolder folder;
    // No account is needed: the test emits the service's signal itself, and the callbacks given
    // here supply nothing.
    VendorDataSyncService cloud(nullptr, [] { return nullptr; },
                                []() -> QCoro::Task<bool> { co_return false; });
    auto window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Dropping the callbacks keeps a toast from being timed out before its message is read.
    ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
    // Must come before the emit below, as a signal reaches only what is already connected.
    SettledTwiceToast::follow(window.get(), &cloud);

    struct Case
    {
        const char *name;
        QJsonValue tableNo;
        QString expected;
    };
    const Case cases[] = {
        {"a table's bill", u"5"_s,
         u"Table 5's bill was also settled on another device at 12:03 — check the payment"_s},
        {"a quick bill", QJsonValue(QJsonValue::Null),
         u"ORD-261216-A1-007's bill was also settled on another device at 12:03 — check the "
         "payment"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = c.tableNo.isNull() ? u"ORD-261216-A1-007"_s : u"ORD-261216-A1-006"_s;
        // The copies differ in their billing time, 12:05:00 and 12:03:41.200. The expected 12:03
        // shows that the second copy is the other till's, and that the seconds are cut, not
        // rounded up to 12:04.
        emit cloud.settledTwice(id, paidCopy(id, c.tableNo, u"2026-12-16T12:05:00.000"_s),
                                paidCopy(id, c.tableNo, u"2026-12-16T12:03:41.200"_s));
        // Looks for the message among all toasts, because the one from the first case may still
        // exist during the second.
        EXPECT_TRUE(toasts().contains(c.expected)) << toasts().join(u" | "_s).toStdString();
    }
    ScaledAppToast::setScheduler({});
}

// Lines the table check moved off a bill that another till then settled, while the bill they
// went on was settled here: the window names both bills and what was billed twice.
TEST(SettledTwiceToast, MovedLinesOnTwoSettledBillsNameBothBillsAndTheAmount)
{
    TempDataFolder folder;
    FakeKeychain keychain{false};
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    const auto box = [](const char *name) -> Store & {
        return HiveService::requireBox(QString::fromLatin1(name));
    };
    {
        // The inner block destroys the repositories, the check and the window before the store is
        // reset below, since the repositories work on boxes of that store.
        OrderRepository orders(box(OrderRepository::BoxName),
                               box(OrderRepository::TombstonesBoxName));
        TableService tables(box(TableService::BoxName), box(FloorService::BoxName), orders);
        // Declared before the check that takes its address, so it is destroyed after it.
        CaughtUpStatus status;
        TableOrderReconciler check(orders, tables, nullptr, &status);
        auto window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ScaledAppToast::setScheduler(
            [](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        SettledTwiceToast::followMovedLines(window.get(), &check);

        // The first id is the bill settled on the other device, the second the one settled here
        // that received the lines. The amount 1270.0 must appear with two decimals, as ₹1270.00.
        emit check.movedLinesSettledTwice(u"ORD-261217-C1CB11-010"_s, u"ORD-261217-31E1A7-017"_s,
                                          1270.0);
        const QString expected =
            u"Order ORD-261217-C1CB11-010 was also settled on another device with lines moved "
            "to order ORD-261217-31E1A7-017, settled here: ₹1270.00 billed on both — check the "
            "payment"_s;
        EXPECT_TRUE(toasts().contains(expected)) << toasts().join(u" | "_s).toStdString();
        // Removes the test's scheduler, which would otherwise stay in force for tests that run
        // later.
        ScaledAppToast::setScheduler({});
    }
    HiveService::resetForTesting();
}
