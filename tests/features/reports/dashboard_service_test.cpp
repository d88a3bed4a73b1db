/*
 * Checks how saved bills are sorted into today, yesterday and this week, and how product sales are
 * added up in the settings. The first test files one set of bills around an 11:00 day start, then
 * loads the dashboard at three different moments, so only the moment asked about changes what
 * falls where. The second runs an order through the running totals and reads them back through a
 * separate settings service.
 */
#include "features/reports/dashboard_service.h"

#include "features/history/history_fixture.h"
#include "core/sync/device_sync_broadcaster.h"
#include "features/settings/settings_service.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Gives SettingsService a broadcaster to call while dropping whatever it is told, so the test
// needs no connected devices.
class SnapshotSink final : public DeviceSyncBroadcaster
{
public:
    void broadcastSettingsUpdate(const QJsonObject &) override {}
};

class DashboardServiceTest : public HistoryFixture
{
protected:
    // A paid bill of `total`, with GST on `taxable` when a rate is given.
    void file(const QString &id, const QDateTime &time, double total, QJsonObject context,
              double gstPercent = 0, double taxable = 0, double refund = 0)
    {
        QJsonObject record{
            {u"orderId"_s, id},
            {u"context"_s, context},
            {u"financialSummary"_s,
             QJsonObject{{u"discountedSubtotal"_s, taxable},
                         {u"finalTotal"_s, total}}},
            {u"gstEnabled"_s, gstPercent > 0},
            {u"gstPercent"_s, gstPercent},
        };
        // The order has to be in the history before a refund can name it, so saving comes first. A
        // refund of 0 records none.
        history->savePaidOrder(id, time, record);
        if (refund > 0)
            history->refundOrder(id, std::nullopt, u"cash"_s, u"spilt"_s, u"Asha"_s, refund);
    }

    // Keeps the order of the metrics' list, so comparing ids also checks the sorting: the latest
    // bill is expected first.
    static QStringList ids(const DayMetrics &m)
    {
        QStringList list;
        for (const OrderRecord &o : m.orders)
            list << o.id;
        return list;
    }
};

} // namespace

// Start hour 11; 16 March 2026 is a Monday.
TEST_F(DashboardServiceTest, PeriodsAreBusinessDaysAndTheWeekStartsOnMonday)
{
    const QJsonObject quickBill{{u"type"_s, u"quickBill"_s}};
    file(u"W0"_s, at(3, 9, 10, 59, 59), 100, {});               // Sunday's business day
    file(u"W1"_s, at(3, 9, 11), 200, {});                       // no type, no table: quick bill
    file(u"Y1"_s, at(3, 14, 12), 300, {{u"type"_s, u"roomService"_s}});
    file(u"T1"_s, at(3, 15, 11), 1180, {{u"tableNo"_s, u"5"_s}}, 18, 1000); // dine-in; net 1000
    file(u"T2"_s, at(3, 16, 10, 59, 59), 500, quickBill, 0, 0, 100); // refunded 100
    // Paid within the business day's last second: still Sunday's.
    file(u"T3"_s, at(3, 16, 10, 59, 59, 500), 100, quickBill);
    file(u"N1"_s, at(3, 16, 11), 700, quickBill); // Monday's business day

    // 10:30 on Monday still belongs to Sunday's business day, so the week began last Monday.
    const DashboardMetrics early = DashboardService::load(at(3, 16, 10, 30), 11, *history);
    // Today runs from 15 March 11:00 up to, but not including, 16 March 11:00. T2 and T3 are later
    // than the 10:30 asked about and still count, because the whole business day is taken, not
    // just the part up to now.
    EXPECT_EQ(ids(early.today), QStringList({u"T3"_s, u"T2"_s, u"T1"_s}));
    // T1 gives 1000 without its GST, T2 500 - 100 refunded = 400, and T3 100.
    EXPECT_DOUBLE_EQ(early.today.revenue, 1500.0);
    // T2 and T3; T1 has no type either, but its table number makes it dine-in.
    EXPECT_EQ(early.today.quickBillOrders, 2);
    EXPECT_EQ(early.today.roomServiceOrders, 0);
    EXPECT_EQ(ids(early.yesterday), QStringList({u"Y1"_s}));
    EXPECT_DOUBLE_EQ(early.yesterday.revenue, 300.0);
    EXPECT_EQ(early.yesterday.roomServiceOrders, 1);
    EXPECT_EQ(early.yesterday.quickBillOrders, 0);
    EXPECT_EQ(ids(early.thisWeek).size(), 5);
    EXPECT_FALSE(ids(early.thisWeek).contains(u"W0"_s));
    EXPECT_FALSE(ids(early.thisWeek).contains(u"N1"_s));
    // W1 200 + Y1 300 + today's 1500.
    EXPECT_DOUBLE_EQ(early.thisWeek.revenue, 2000.0);
    EXPECT_EQ(early.thisWeek.quickBillOrders, 3);
    EXPECT_EQ(early.thisWeek.roomServiceOrders, 1);
    EXPECT_FALSE(early.showYesterday);

    // At 11:30 Monday's business day has begun, and the week is today alone.
    const DashboardMetrics later = DashboardService::load(at(3, 16, 11, 30), 11, *history);
    EXPECT_EQ(ids(later.today), QStringList({u"N1"_s}));
    EXPECT_EQ(ids(later.yesterday), QStringList({u"T3"_s, u"T2"_s, u"T1"_s}));
    EXPECT_EQ(ids(later.thisWeek), QStringList({u"N1"_s}));
    EXPECT_DOUBLE_EQ(later.thisWeek.revenue, 700.0);
    EXPECT_FALSE(later.showYesterday);

    // Nothing sold yet on Tuesday after a Monday with sales.
    const DashboardMetrics tuesday = DashboardService::load(at(3, 17, 12), 11, *history);
    EXPECT_TRUE(tuesday.today.orders.isEmpty());
    EXPECT_EQ(ids(tuesday.yesterday), QStringList({u"N1"_s}));
    EXPECT_TRUE(tuesday.showYesterday);
}

TEST_F(DashboardServiceTest, AllTimeProductSalesAddUpUnderTrimmedNames)
{
    SnapshotSink devices;
    SettingsService settings(nullptr, &devices, nullptr);
    syncWait(settings.loadSettings());
    // Starts Tea at 50, so the test can tell adding to the stored sales from replacing them.
    settings.updateSettings([](const AppSettings &s) {
        return s.copyWith({.allTimeProductSales = QMap<QString, double>{{u"Tea"_s, 50.0}}});
    });

    RestaurantOrder order = RestaurantOrder::create(u"ORD-1"_s, OrderContext::quickBill(),
                                                    at(3, 10, 12));
    CartItem dosa;
    dosa.product.name = u" Masala Dosa "_s;
    dosa.product.price = 120;
    dosa.addOns = {ProductAddOn(u"Cheese"_s, 30)};
    dosa.qty = 2;
    // The same dish without the surrounding spaces and without the add-on; both lines must end up
    // under one key.
    CartItem dosaAgain = dosa;
    dosaAgain.product.name = u"Masala Dosa"_s;
    dosaAgain.addOns.clear();
    dosaAgain.qty = 1;
    CartItem tea;
    tea.product.name = u"Tea"_s;
    tea.product.price = 20;
    tea.qty = 3;
    order.items = {dosa, dosaAgain, tea};

    DashboardService::updateAllTimeTopProducts({order}, settings);
    // Add-ons count per unit: (120 + 30) x 2 = 300, plus 120 for the plain dosa = 420. Tea is 50 +
    // 3 x 20 = 110. Comparing whole maps also rules out a leftover key with spaces.
    const QMap<QString, double> expected{{u"Masala Dosa"_s, 2 * 150.0 + 120.0},
                                         {u"Tea"_s, 50.0 + 60.0}};
    EXPECT_EQ(settings.getSettings().allTimeProductSales, expected);

    // Stored, not only published: a second service reads the same sales.
    SettingsService reread(nullptr, &devices, nullptr);
    syncWait(reread.loadSettings());
    EXPECT_EQ(reread.getSettings().allTimeProductSales, expected);
}
