// The counter's own settle, void and refund run in a child process on a real data folder and are
// killed at random moments; after each kill the folder is opened again, the start-up check runs
// and the stores must agree.
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/checkout/checkout_helper.h"
#include "features/checkout/checkout_service.h"
#include "features/checkout/product_sales_recorder.h"
#include "features/checkout/startup_repair.h"
#include "features/history/catalogue_stock_return.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/history/past_order_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/room_order_link.h"
#include "features/staff/audit_log_service.h"
#include "features/support/text_message_sender.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One fixed moment serves as the clock of every service here that takes one, in the child and in
// the parent, so all bills fall on the same day. The checks can then compare a single day's
// summary with all the records, at any hour the test runs.
const QDateTime Now(QDate(2026, 3, 10), QTime(13, 30));
constexpr int Tables = 6;
// A settle below sells at most 3 lines of 4 units, 12 units in all, so stock this large does not
// run out during the rounds. The final stock check can then be a plain subtraction from this
// number.
constexpr int SeedStock = 1000000;
const QStringList ProductIds = {u"p-tea"_s, u"p-naan"_s, u"p-dal"_s, u"p-rice"_s};

class NoMessages final : public TextMessageSender
{
public:
    QCoro::Task<TextMessageResult> sendMessage(QString, AppSettings, QString) override
    {
        co_return TextMessageResult{true, {}};
    }
};

class NoSales final : public ProductSalesRecorder
{
public:
    void updateAllTimeTopProducts(const QList<RestaurantOrder> &) override {}
};

// HiveService::init() must have run first. A Counter keeps references to these stores, so it is
// built after an init and gone before the next resetForTesting().
Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

// The counter's services over the stores of the data folder in use, with a set clock.
struct Counter
{
    Counter()
    {
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName), &sync,
                                                   &sync);
        orders->setClock([] { return Now.toUTC(); });
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *orders,
                                                &box(TableService::ReservationsBoxName), &sync,
                                                &sync);
        tables->setClock([] { return Now.toUTC(); });
        // This source and the settings source below capture this and read the settings at each
        // call, so the Counter has to stay where it was built; moving it would leave them pointing
        // at the old object.
        tables->setGstSource([this] { return GstSettings::from(settings); });
        active = std::make_unique<ActiveOrderService>(*orders, *tables, &rooms);
        active->setClock([] { return Now; });
        active->setDeviceIdSource([]() -> QCoro::Task<QString> { co_return u"9c1e77aa"_s; });
        movements =
            std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        products->setClock([] { return Now.toUTC(); });
        products->setActorSource([] { return QString(); });
        stockReturn = std::make_unique<CatalogueStockReturn>(products.get());
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(box(OrderStorageService::MetadataBoxName),
                                                        *summaries, OrderStorageService::Opener{},
                                                        &events, nullptr, stockReturn.get());
        history->setClock([] { return Now; });
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        past = std::make_unique<PastOrderService>(history.get(), products.get(), audit.get());
        checkout = std::make_unique<CheckoutService>(*orders, *history, *products, &messages);
        checkout->setClock([] { return Now; });
        checkout->setSettingsSource([this] { return settings; });
        helper = std::make_unique<CheckoutHelper>(*checkout, *orders, *active, *tables, &rooms,
                                                  &sales);
    }

    // Runs once, in the parent, before any child starts; children work on what it stored. Stock is
    // tracked for each product, as the stock check needs sales to move it. Prices run 40, 50, 60
    // and 70.
    void seed()
    {
        for (int i = 0; i < ProductIds.size(); ++i) {
            Product product(ProductIds.at(i), 40.0 + 10 * i, u"Mains"_s, u"Food"_s,
                            FoodType::veg);
            product.id = ProductIds.at(i);
            product.trackInventory = true;
            product.stockQuantity = SeedStock;
            products->save(product);
        }
        for (int n = 1; n <= Tables; ++n) {
            TableModel table;
            table.tableNumber = n;
            table.floorId = u"floor_1"_s;
            tables->save(table);
        }
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // helper goes before the services it uses, and the plain objects here, which the services hold
    // by pointer or reference, outlive them all.
    RecordingSync sync;
    NoMessages messages;
    NoSales sales;
    RoomOrderLink rooms;
    OrderHistoryEvents events;
    AppSettings settings{.businessName = u"Spice Route"_s, .gstEnabled = true, .gstRate = 5.0};
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ActiveOrderService> active;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CatalogueStockReturn> stockReturn;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<PastOrderService> past;
    std::unique_ptr<CheckoutService> checkout;
    std::unique_ptr<CheckoutHelper> helper;
};

// Called only after the step returned, so an acknowledged step must survive the kill. The reverse
// does not hold: a kill between the return and this line leaves a finished step unacknowledged.
// The parent parses this exact form, so change both together.
void ack(const char *what, const QString &orderId)
{
    std::printf("ack %s %s\n", what, qPrintable(orderId));
    // Standard output is a pipe here and therefore buffered; without the flush a SIGKILL would
    // take finished acknowledgements with it, and the parent would wait for steps that were
    // already done.
    std::fflush(stdout);
}

} // namespace

// The child side: settles table and counter bills, voids and refunds paid ones, in a loop,
// acknowledging each step once it returned. Disabled: only the test below runs it.
TEST(SettleKill, DISABLED_CounterChild)
{
    FakeKeychain failing(false);
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    Counter counter;
    // Seeded with the process id, so the children of different rounds take different paths instead
    // of repeating the same first steps.
    QRandomGenerator random(quint32(QCoreApplication::applicationPid()));
    // Printed once the stores are open and the services built. The parent waits for it, so a kill
    // does not land in the child's own start-up.
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        // Of the ten values, 0 to 5 settle, 6 and 7 refund, 8 and 9 void. A refund or void that
        // finds no suitable bill falls through to a settle, which is how the first bills come
        // about.
        const int action = int(random.bounded(10));
        QList<OrderRecord> paid;
        if (action >= 6) {
            // Only paid bills with neither a void nor a refund qualify. A refund below is 1.0,
            // which takes the bill out of this list, so the loop does not refund a bill twice or
            // void one it has refunded.
            for (const OrderRecord &r : counter.history->fetchOrders(std::nullopt, 0, 100000,
                                                                     std::nullopt))
                if (r.isPaid() && !r.voided && r.totalRefunded() < 1.0)
                    paid << r;
        }
        if (action >= 8 && !paid.isEmpty()) {
            const OrderRecord &r = paid.at(qsizetype(random.bounded(int(paid.size()))));
            const auto result = counter.past->voidOrder(r.id, u"kill test"_s, u"Asha"_s);
            if (result.outcome == PastOrderService::Outcome::done)
                ack("void", r.id);
            continue;
        }
        if (action >= 6 && !paid.isEmpty()) {
            const OrderRecord &r = paid.at(qsizetype(random.bounded(int(paid.size()))));
            PastOrderService::RefundRequest request{.amount = 1.0,
                                                    .reason = u"cold"_s,
                                                    .itemsDescription = u"first line"_s,
                                                    .lines = {0}};
            const auto result = counter.past->refund(r.id, request, u"Asha"_s);
            if (result.outcome == PastOrderService::Outcome::done)
                ack("refund", r.id);
            continue;
        }
        // A settle: a table's bill when one is free, else a counter bill.
        std::optional<int> free;
        for (const TableModel &t : counter.tables->getTables())
            if (t.status == TableStatus::available && !free)
                free = t.tableNumber;
        RestaurantOrder order =
            free ? syncWait(counter.active->startTableOrder(*free))
                 : syncWait(counter.active->startOrder(OrderContext::quickBill()));
        QList<CartItem> lines;
        // One to three lines of one to four units. The same product may be drawn twice for one
        // bill, so the parent adds up units by product and not by line.
        const int count = 1 + int(random.bounded(3));
        for (int i = 0; i < count; ++i) {
            CartItem item;
            item.product = *counter.products->getById(
                ProductIds.at(qsizetype(random.bounded(int(ProductIds.size())))));
            item.qty = 1 + int(random.bounded(4));
            lines << item;
        }
        counter.active->replaceOrderItems(order.orderId, lines);
        // The order is read again from the repository, because the local copy dates from before
        // its lines were set and would give a summary without them.
        const OrderSummary summary = OrderSummaryHelper::buildSummary(
            *counter.orders->getById(order.orderId), GstSettings::from(counter.settings));
        // There is no screen in this process, hence the null. The single cash payment equals the
        // grand total, so the bill is paid in full.
        const auto result = counter.helper->processCheckout(
            nullptr, std::nullopt, true, true, order.orderId, ReceiptType::customer,
            summary.copyWith({PaymentEntry{PaymentMethod::cash, summary.grandTotal}}));
        // A bill that turns out to be paid already is not acknowledged as a new settle.
        if (result && !result->alreadyPaid)
            ack("settle", order.orderId);
    }
}

TEST(SettleKill, KilledCounterLeavesStoresThatAgreeAfterTheStartUpCheck)
{
    TempDataFolder folder; // the child inherits LOCALAPPDATA and XDG_CONFIG_HOME
    FakeKeychain failing(false);
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    // The temporary Counter is destroyed at the end of this statement, before the reset below, so
    // the parent has let go of the stores when the first child opens the same folder.
    Counter(/*seeding*/).seed();
    HiveService::resetForTesting();

    // These sets grow over all rounds and are checked in full after each kill, so a bill
    // acknowledged in round 1 must still be there in round 25, after many more kills and repairs.
    QSet<QString> settled;
    QSet<QString> voidedAcks;
    QElapsedTimer clock;
    clock.start();
    int rounds = 0;
    StartupRepair::Report repaired;
    // The fixed seed repeats the same step counts and delays on each run. The exact place of a
    // kill still varies, with the machine's speed and the child's own seed.
    QRandomGenerator random(20260310);
    // About a minute at most: rounds until the deadline, but never fewer than MinRounds, so a
    // loaded machine makes the test slower, not weaker.
    constexpr int MinRounds = 25;
    constexpr int MaxRounds = 200;
    constexpr qint64 DeadlineMs = 45000;
    // With 25 rounds done after 50 seconds the loop ends; with 25 done after 10 seconds it goes on
    // until 45 seconds or 200 rounds. The time is looked at between rounds only, so the last one
    // may run past the deadline.
    while (rounds < MinRounds || (rounds < MaxRounds && clock.elapsed() < DeadlineMs)) {
        ++rounds;
        SCOPED_TRACE(rounds);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KAVREL_TEST_CHILD"_s, u"1"_s);
        child.setProcessEnvironment(env);
        // The test program starts itself. The filter alone would not run the child, as its
        // DISABLED_ prefix also needs the first flag.
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_also_run_disabled_tests"_s,
                     u"--gtest_filter=SettleKill.DISABLED_CounterChild"_s});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray out;
        // Output may arrive in pieces, so it is gathered until the whole word is there. The wait
        // gives up when the child ends or stays silent for 20 seconds, and the assertion below
        // then shows its error output.
        while (!out.contains("ready\n") && child.waitForReadyRead(20000))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready\n")) << child.readAllStandardError().toStdString();
        // Let it finish a few steps (however slow the machine), then kill it a random while
        // later, wherever it is: inside a step, inside a commit, or between a commit and its
        // after-effects.
        const int steps = int(random.bounded(4));
        while (out.count("ack ") < steps && child.waitForReadyRead(20000))
            out += child.readAllStandardOutput();
        ASSERT_GE(out.count("ack "), steps) << child.readAllStandardError().toStdString();
        const int delayMs = int(random.bounded(40));
        QElapsedTimer waiting;
        waiting.start();
        // A wait returns as soon as output comes, so the time left is worked out anew each turn:
        // with a delay of 30 ms and output at 12 ms, the next wait is 19 ms.
        while (waiting.elapsed() < delayMs)
            child.waitForReadyRead(int(delayMs - waiting.elapsed()) + 1);
        // An id of 0 (the child ended already) would be this whole process group.
        if (const qint64 pid = child.processId(); pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        // The child must be gone before the stores are opened here, or two processes would use one
        // folder. Acknowledgements it flushed before dying are still in the pipe and are read
        // next.
        child.waitForFinished();
        out += child.readAllStandardOutput();
        for (const QByteArray &line : out.split('\n')) {
            // The numbers cut off the prefixes: "ack settle " has 11 characters, "ack void " has
            // 9. Refunds count as steps above but their ids are not kept.
            if (line.startsWith("ack settle "))
                settled.insert(QString::fromUtf8(line.mid(11)));
            else if (line.startsWith("ack void "))
                voidedAcks.insert(QString::fromUtf8(line.mid(9)));
        }

        HiveService::resetForTesting();
        syncWait(HiveService::init());
        {
            // The block around this Counter ends before the reset further down, so no service
            // still refers to a store when the stores are dropped.
            Counter counter;
            StartupRepair repair(*counter.orders, *counter.history, *counter.tables,
                                 *counter.products, *counter.movements, *counter.summaries,
                                 &counter.rooms);
            repair.setClock([] { return Now; });
            // The repair has to run before the checks, since a kill may leave a settle, void or
            // refund half done. It works on the same services the checks read, so they see its
            // result.
            const StartupRepair::Report report = repair.run();
            repaired.bills += report.bills;
            repaired.tables += report.tables;
            repaired.days += report.days;

            // Every acknowledged settle is in the history, once.
            const QStringList months = counter.history->getAllOrderBoxes();
            for (const QString &id : std::as_const(settled)) {
                // Counted across all month boxes, because a lookup by id would find one copy and
                // not reveal a second.
                int filed = 0;
                for (const QString &month : months)
                    filed += counter.history->openBoxIfNeeded(month).containsKey(id) ? 1 : 0;
                ASSERT_EQ(filed, 1) << "acknowledged settle " << id.toStdString();
                ASSERT_TRUE(counter.history->getOrderById(id)->isPaid());
            }
            // Every acknowledged void stays a void.
            for (const QString &id : std::as_const(voidedAcks))
                ASSERT_TRUE(counter.history->getOrderById(id)->voided) << id.toStdString();

            // No order is both running and paid.
            const QList<OrderRecord> records =
                counter.history->fetchOrders(std::nullopt, 0, 1000000, std::nullopt);
            // Holds the id of each filed bill, voided ones included, which are added from their
            // own query below. A running order or an occupied table must not carry any of them.
            QSet<QString> paid;
            for (const OrderRecord &r : records)
                paid.insert(r.id);
            const QList<OrderRecord> voided =
                counter.history->fetchVoided(QDateTime(Now.date(), {}), std::nullopt);
            for (const OrderRecord &r : voided)
                paid.insert(r.id);
            for (const RestaurantOrder &o : counter.orders->getActiveOrders())
                ASSERT_FALSE(paid.contains(o.orderId)) << "paid and running " << o.orderId.toStdString();

            // The day summary equals the paid records.
            const QJsonObject day = counter.summaries->day(Now);
            // Worked out afresh from the records, so a bill that was filed but not added to the
            // stored day, or added twice, shows up as a difference.
            const QJsonObject computed = DailySummaryService::summarize(Now.date(), records);
            ASSERT_TRUE(DailySummaryService::sameFigures(day, computed))
                << QJsonDocument(day).toJson().toStdString()
                << QJsonDocument(computed).toJson().toStdString();

            // Stock is the seed less what was sold and not given back.
            QHash<QString, qint64> expected;
            for (const QList<OrderRecord> *list : {&records, &voided}) {
                for (const OrderRecord &r : *list) {
                    // Both lists pass through here, so a voided record is skipped whichever list
                    // it comes from and cannot be counted twice.
                    if (r.voided || !r.isPaid())
                        continue; // a void gives every unit back
                    for (const OrderRecordItem &item : r.items.value_or(QList<OrderRecordItem>{}))
                        expected[item.productId.value_or(QString())] += qint64(item.quantity);
                }
            }
            const QHash<QString, QHash<QString, int>> refunded =
                counter.history->refundedUnits(Now.date(), std::nullopt);
            // Refunded units come off the sales: 3 teas sold and 3 reported as refunded leave 0
            // expected. Voided bills are skipped, as their units were never added and subtracting
            // them would expect more stock than the seed.
            for (const OrderRecord &r : records) {
                if (r.voided)
                    continue;
                const QHash<QString, int> units = refunded.value(r.id);
                for (auto it = units.cbegin(); it != units.cend(); ++it)
                    expected[it.key()] -= it.value();
            }
            // The match is exact, so a sale taken from stock twice fails just as one not taken at
            // all. A product nobody sold has no entry, which reads as 0, and must still hold the
            // full seed.
            for (const QString &id : ProductIds)
                ASSERT_EQ(counter.products->getById(id)->stockQuantity,
                          SeedStock - expected.value(id))
                    << id.toStdString();

            // No table is running or bill printed without a running order.
            for (const TableModel &t : counter.tables->getTables()) {
                if (t.status != TableStatus::running && t.status != TableStatus::print)
                    continue;
                // Checked before the id is dereferenced on the next line. The order it names must
                // then exist and not be among the filed bills.
                ASSERT_TRUE(t.hasActiveOrder()) << t.tableNumber;
                const auto order = counter.orders->getById(*t.activeOrderId);
                ASSERT_TRUE(order.has_value()) << t.tableNumber;
                ASSERT_FALSE(paid.contains(order->orderId)) << t.tableNumber;
            }
        }
        HiveService::resetForTesting();
    }
    // Guards against an empty success: if no settle was ever acknowledged, the checks on
    // acknowledged bills above had nothing to look at.
    EXPECT_FALSE(settled.isEmpty());
    std::printf("%d rounds, %lld settles and %lld voids acknowledged; the start-up check "
                "finished %d bills, freed %d tables, recomputed %d days\n",
                rounds, qint64(settled.size()), qint64(voidedAcks.size()), repaired.bills,
                repaired.tables, repaired.days);
}
