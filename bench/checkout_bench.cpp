// Settlement: a final checkout of a 10-line table order through the one transactional step, from
// the call until it is durable (the paid record in the month's history store, the day summary,
// the stock deductions with their movements, the order's removal with its tombstone and its
// table's release, all in one commit); printing is left out. Beside it, a bare SQLite transaction
// writing as many rows of the same sizes to a file with the same settings (WAL,
// synchronous=FULL), and a void and a refund of a paid bill. The outlet has a year of history (12
// month stores of 10,000 paid orders) and a 1,500-product menu. Figures only; p50/p99 are per
// step.
#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/utils/iso_time.h"
#include "core/utils/sync_wait.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/checkout/checkout_helper.h"
#include "features/checkout/checkout_service.h"
#include "features/checkout/product_sales_recorder.h"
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

#include <QDir>
#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include "support/bench_support.h"

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QDateTime Now(QDate(2026, 12, 14), QTime(20, 15));

QJsonObject pastRecord(const QString &id, const QDateTime &time)
{
    QJsonArray items;
    for (int l = 0; l < 6; ++l)
        items.append(QJsonObject{{u"productId"_s, u"p-%1"_s.arg(l)},
                                 {u"productName"_s, u"Dish %1"_s.arg(l)},
                                 {u"quantity"_s, 1 + l % 2},
                                 {u"lineTotal"_s, 250.0}});
    return QJsonObject{
        {u"id"_s, id},
        {u"orderId"_s, id},
        {u"time"_s, IsoTime::format(time)},
        {u"context"_s, QJsonObject{{u"orderType"_s, u"dineIn"_s}, {u"tableNo"_s, u"4"_s}}},
        {u"items"_s, items},
        {u"financialSummary"_s,
         QJsonObject{{u"originalSubtotal"_s, 1500.0}, {u"originalGst"_s, 75.0},
                     {u"originalTotal"_s, 1575.0}, {u"finalTotal"_s, 1575.0}}},
        {u"gstEnabled"_s, true},
        {u"gstPercent"_s, 5.0},
        {u"status"_s, u"paid"_s},
    };
}

class NoSales final : public ProductSalesRecorder
{
public:
    void updateAllTimeTopProducts(const QList<RestaurantOrder> &) override {}
};

// The thank-you text goes out after the commit; here it goes nowhere.
class NoMessages final : public TextMessageSender
{
public:
    QCoro::Task<TextMessageResult> sendMessage(QString, AppSettings, QString) override
    {
        co_return TextMessageResult{true, {}};
    }
};

struct Fixture
{
    BenchDataFolder folder;
    OrderHistoryEvents events;
    NoSales sales;
    NoMessages messages;
    RoomOrderLink rooms;
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ActiveOrderService> active;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CatalogueStockReturn> stockReturn;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<PastOrderService> past;
    std::unique_ptr<CheckoutService> checkout;
    std::unique_ptr<CheckoutHelper> helper;
    AppSettings settings{.businessName = u"Spice Route"_s,
                         .gstEnabled = true,
                         .gstRate = 5.0,
                         .notifyCustomerEnabled = true};
    QList<Product> menu;

    Fixture()
    {
        auto box = [](const char *name) -> Store & {
            return HiveService::requireBox(QString::fromLatin1(name));
        };
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName));
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *orders,
                                                &box(TableService::ReservationsBoxName));
        active = std::make_unique<ActiveOrderService>(*orders, *tables, &rooms);
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get());
        products->setActorSource([] { return QString(); });
        stockReturn = std::make_unique<CatalogueStockReturn>(products.get());
        history = std::make_unique<OrderStorageService>(box(OrderStorageService::MetadataBoxName),
                                                        *summaries, OrderStorageService::Opener{},
                                                        &events, nullptr, stockReturn.get());
        history->setClock([] { return Now; });
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName));
        past = std::make_unique<PastOrderService>(history.get(), products.get(), audit.get());
        checkout =
            std::make_unique<CheckoutService>(*orders, *history, *products, &messages);
        checkout->setClock([] { return Now; });
        checkout->setSettingsSource([this] { return settings; });
        helper = std::make_unique<CheckoutHelper>(*checkout, *orders, *active, *tables, &rooms,
                                                  &sales);
        for (int n = 1; n <= 40; ++n) {
            TableModel table;
            table.tableNumber = n;
            table.floorId = u"floor_1"_s;
            tables->save(table);
        }

        for (int i = 0; i < 1500; ++i) {
            Product product(u"Dish %1"_s.arg(i), 100 + i % 400, u"Mains"_s, u"Food"_s,
                            FoodType::veg);
            product.id = u"p-%1"_s.arg(i, 4, 10, QChar(u'0'));
            product.gstPercent = 5;
            product.trackInventory = i % 3 == 0;
            product.stockQuantity = 1'000'000;
            products->save(product);
            menu.append(product);
        }
        // A year of paid orders, 10,000 a month.
        for (int m = 0; m < 12; ++m) {
            const QDateTime month = Now.addMonths(-m);
            QMap<QString, QByteArray> entries;
            for (int i = 0; i < 10'000; ++i) {
                const QString id = u"ORD-%1-3F2A9C-%2"_s.arg(month.toString(u"yyMMdd"_s))
                                       .arg(i, 5, 10, QChar(u'0'));
                entries.insert(id, Store::toJsonText(pastRecord(id, month)));
            }
            const QString first = entries.firstKey();
            history->savePaidOrder(first, month, pastRecord(first, month)); // lists the month
            history->openBoxIfNeeded(OrderStorageService::boxNameForMonth(month)).putAll(entries);
        }
    }
    ~Fixture()
    {
        helper.reset();
        checkout.reset();
        past.reset();
        audit.reset();
        history.reset();
        stockReturn.reset();
        products.reset();
        movements.reset();
        summaries.reset();
        active.reset();
        tables.reset();
        orders.reset();
    }

    RestaurantOrder tableOrder(int n)
    {
        RestaurantOrder order = RestaurantOrder::create(
            u"ORD-261214-BENCH0-%1"_s.arg(n, 5, 10, QChar(u'0')),
            OrderContext::dineIn(QString::number(n % 40 + 1)), Now.addSecs(-1800));
        for (int l = 0; l < 10; ++l) {
            CartItem item;
            item.product = menu.at((n * 37 + l * 101) % menu.size());
            item.qty = 1 + l % 3;
            item.printedQty = item.qty;
            if (l % 4 == 0)
                item.addOns = {ProductAddOn(u"Extra Cheese"_s, 30)};
            order.items.append(item);
        }
        orders->save(order);
        tables->linkOrderToTable(order, n % 40 + 1);
        return order;
    }

    // A 10-line table order settled in cash.
    QString settled(int n)
    {
        const RestaurantOrder order = tableOrder(n);
        const OrderSummary bill =
            OrderSummaryHelper::buildSummary(order, GstSettings::from(settings));
        helper->processCheckout(nullptr, std::nullopt, true, true, order.orderId,
                                ReceiptType::customer,
                                bill.copyWith({PaymentEntry{PaymentMethod::cash, bill.grandTotal}}));
        return order.orderId;
    }
};

void settleTenLineOrder(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const RestaurantOrder order = f.tableOrder(++n);
        const OrderSummary bill =
            OrderSummaryHelper::buildSummary(order, GstSettings::from(f.settings));
        CustomerDetailsResult guest = CustomerDetailsResult::fromOrderContext(order.context);
        guest.name = u"Asha"_s;
        guest.phone = u"+919812345678"_s;
        const OrderSummary paid = bill.copyWith({PaymentEntry{PaymentMethod::upi, bill.grandTotal}});
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.helper->processCheckout(
            nullptr, guest, true, true, order.orderId, ReceiptType::customer, paid));
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(settleTenLineOrder)->Unit(benchmark::kMicrosecond);

// The same commit with nothing of the application around it: as many rows as a settle writes
// (the paid record, the day summary, four products with their movements, the running order's
// removal and tombstone, the table, the current order's id, the cloud's outbox entry with the
// paid record as its snapshot), in one transaction on a file with the same journal, sync and
// delete settings as the application's database.
void bareSqliteTransactionOfASettle(benchmark::State &state)
{
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    auto ok = [&](int rc, int expected) {
        if (rc == expected)
            return true;
        state.SkipWithError(sqlite3_errmsg(db));
        return false;
    };
    if (!ok(sqlite3_open((dir.path() + u"/bare.db"_s).toUtf8().constData(), &db), SQLITE_OK))
        return;
    const char *setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                        "PRAGMA secure_delete=ON; "
                        "CREATE TABLE t (key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID";
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *remove = nullptr;
    if (!ok(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK) ||
        !ok(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t (key, value) VALUES (?, ?)", -1,
                               &insert, nullptr),
            SQLITE_OK) ||
        !ok(sqlite3_prepare_v2(db, "DELETE FROM t WHERE key = ?", -1, &remove, nullptr),
            SQLITE_OK)) {
        sqlite3_close(db);
        return;
    }
    // Sizes as sealed: the paid record of 10 lines, then small records.
    const QList<int> sizes = {7200, 420, 1300, 1300, 1300, 1300, 460, 460,
                              460,  460, 120,  700,  90,   7400};
    std::vector<double> micros;
    int n = 0;
    bool failed = false;
    for (auto _ : state) {
        if (failed)
            continue;
        ++n;
        const auto start = std::chrono::steady_clock::now();
        failed = !ok(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        for (int i = 0; i < sizes.size() && !failed; ++i) {
            const QByteArray key = "k-" + QByteArray::number(n) + '-' + QByteArray::number(i);
            const QByteArray value(sizes.at(i), char('a' + i));
            sqlite3_bind_text(insert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
            failed = !ok(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        const QByteArray gone = "k-" + QByteArray::number(n - 1) + "-11";
        sqlite3_bind_text(remove, 1, gone.constData(), int(gone.size()), SQLITE_TRANSIENT);
        failed = failed || !ok(sqlite3_step(remove), SQLITE_DONE);
        sqlite3_reset(remove);
        failed = failed || !ok(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        micros.push_back(microsSince(start));
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
    sqlite3_close(db);
    if (!failed)
        reportPercentiles(state, micros);
}
BENCHMARK(bareSqliteTransactionOfASettle)->Unit(benchmark::kMicrosecond);

// Times one step on a bill settled for it beforehand (the settle is not timed).
template <typename Step>
void timeOnSettledBills(benchmark::State &state, Step step)
{
    Fixture f;
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString orderId = f.settled(++n);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(step(f, orderId));
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}

// A void of a paid 10-line bill: the voided record, the day summary and the stock return with
// its movements in one commit.
void voidPaidBill(benchmark::State &state)
{
    timeOnSettledBills(state, [](Fixture &f, const QString &orderId) {
        return f.past->voidOrder(orderId, u"wrong table"_s, u"Asha"_s);
    });
}
BENCHMARK(voidPaidBill)->Unit(benchmark::kMicrosecond);

// A refund of the first line of a paid 10-line bill: the refund with its units, the day summary
// and the stock return with its movement in one commit (its audit entry after).
void refundPaidBill(benchmark::State &state)
{
    timeOnSettledBills(state, [](Fixture &f, const QString &orderId) {
        const PastOrderService::RefundRequest request{
            .amount = 50.0, .reason = u"cold"_s, .itemsDescription = u"1 dish"_s, .lines = {0}};
        return f.past->refund(orderId, request, u"Asha"_s);
    });
}
BENCHMARK(refundPaidBill)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
