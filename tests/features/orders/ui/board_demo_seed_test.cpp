/*
 * Fills a storage folder with 28 running orders, one for each pairing of seven statuses with four
 * order types, and checks that the store counts them all as active. The folder comes from the
 * environment and has to be set before the storage service starts, because the repository is then
 * built on the boxes of that service. A single counter drives ids, tables, ages and dishes, so a
 * second run produces the same set apart from the times.
 */
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/tables/order_repository.h"
#include "support/recording_sync.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Not a test: a helper that fills a data folder with running orders of every stage and type, to
// look at the Active Orders tab on real data. Run it on purpose:
//   KAVREL_SEED_ROOT=/tmp/kavrel-demo test_features_orders_ui
//       --gtest_also_run_disabled_tests --gtest_filter='*SeedRunningOrders*'
// then start Kavrel with LOCALAPPDATA=/tmp/kavrel-demo/local XDG_CONFIG_HOME=/tmp/kavrel-demo/config.
TEST(BoardDemoData, DISABLED_SeedRunningOrders)
{
    const QString root = qEnvironmentVariable("KAVREL_SEED_ROOT");
    ASSERT_FALSE(root.isEmpty()) << "set KAVREL_SEED_ROOT to the folder to fill";
    // Both paths are set before init(), so that the service starts inside the chosen folder; the
    // names local and config match the command given above for starting Kavrel.
    qputenv("LOCALAPPDATA", QDir(root).filePath(u"local"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(root).filePath(u"config"_s).toUtf8());
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    {
        RecordingSync sync; // nothing leaves the machine
        OrderRepository orders(HiveService::requireBox(QString::fromLatin1(OrderRepository::BoxName)),
                               HiveService::requireBox(
                                   QString::fromLatin1(OrderRepository::TombstonesBoxName)),
                               &sync, &sync);
        const QDateTime now = QDateTime::currentDateTime();
        const auto line = [](const QString &name, double price, int qty) {
            CartItem item;
            item.product.id = name;
            item.product.name = name;
            item.product.price = price;
            item.qty = qty;
            return item;
        };
        const QList<CartItem> menu{line(u"Paneer Butter Masala"_s, 280, 2),
                                   line(u"Butter Naan"_s, 45, 4), line(u"Jeera Rice"_s, 160, 1),
                                   line(u"Sweet Lassi"_s, 90, 3), line(u"Gulab Jamun"_s, 60, 2),
                                   line(u"Masala Papad"_s, 40, 1)};
        const OrderStatus statuses[] = {OrderStatus::open,   OrderStatus::preparing,
                                        OrderStatus::ready,  OrderStatus::billed,
                                        OrderStatus::served, OrderStatus::completed,
                                        OrderStatus::dispatched};
        int n = 0;
        for (const OrderStatus status : statuses)
            for (int type = 0; type < 4; ++type) {
                ++n;
                OrderContext c = OrderContext::dineIn(QString::number(n));
                if (type == 1) {
                    c = OrderContext::quickBill();
                    c.customerName = u"Priya %1"_s.arg(n);
                } else if (type == 2) {
                    c = OrderContext::quickBill();
                    c.type = OrderType::delivery;
                    c.customerName = u"Arjun %1"_s.arg(n);
                    c.customerAddress = u"%1, 2nd Cross, Indiranagar"_s.arg(n);
                    // Deliveries get the counter values 3, 7, 11 and so on up to 27, so the rider
                    // lands on orders 3, 15 and 27.
                    if (n % 3 == 0)
                        c.riderName = u"Kiran"_s;
                    if (n % 2 == 0)
                        c.aggregatorPlatform = u"Zomato"_s;
                } else if (type == 3) {
                    c = OrderContext::roomService(u"B%1"_s.arg(n), u"Mr. Rao"_s,
                                                  QString::number(200 + n));
                }
                // Order 1 becomes DEMO-001 and is 2 min 17 s old; order 28 is 3836 s old, so the
                // ages spread over about 64 minutes.
                RestaurantOrder o = RestaurantOrder::create(u"DEMO-%1"_s.arg(n, 3, 10, QChar(u'0')),
                                                            c, now.addSecs(-137 * n));
                o.status = status;
                // The start is 0 to 2 and the length at least 1, so no order is empty. mid() stops
                // at the end of the menu: order 5 asks for six dishes from index 2 and gets four.
                o.items = menu.mid(n % 3, 1 + n % 6);
                if (n % 5 == 0)
                    o.comments = u"Less spicy, no onions"_s;
                orders.save(o);
            }
        // Holds only if the folder had no other active orders before the run.
        EXPECT_EQ(orders.getActiveOrders().size(), n);
    }
    // The inner block has ended by now, so the repository is gone before the service it was built
    // on is reset.
    HiveService::resetForTesting();
}
