// The Operations tab's Inventory and Cash Reconciliation sections over a year of a busy outlet
// (~120,000 paid bills in 12 month stores, a count and two cash-outs a day, 1,500 products with
// ~700,000 stock movements): the cash section built and painted, a drawer count submitted from
// the section (the day's bills and refunds read; beside it the floor of reading the day's bills'
// stored bytes bare from the database file), the inventory section built and painted, a
// search keystroke (filtered and painted), and an item's dialog with its history (the movements
// read and the dialog painted), once with the index by product already built and once from a
// fresh service (the index built on that first read). Figures only; p50/p99 per operation.
//
// KAVREL_BENCH_DATA=<dir> seeds (once) and keeps the data folder there.
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/business_day_helper.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/inventory/cash_out_service.h"
#include "features/inventory/cash_reconciliation_service.h"
#include "features/inventory/daily_summary_notification_service.h"
#include "features/inventory/ui/cash_reconciliation_section.h"
#include "features/inventory/ui/inventory_dialogs.h"
#include "features/inventory/ui/inventory_section.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/support/text_message_sender.h"

#include <QLineEdit>
#include <QRandomGenerator>
#include <QUuid>

#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/year_of_history.h"

#include <chrono>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int ProductCount = 1500;
constexpr int MovementCount = 700000;

class Silent final : public DeviceSyncBroadcaster, public VendorDataPush, public TextMessageSender
{
public:
    void broadcastSettingsUpdate(const QJsonObject &) override {}
    QCoro::Task<TextMessageResult> sendMessage(QString, AppSettings, QString) override
    {
        co_return TextMessageResult{true, {}};
    }
};

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

QString productId(int i)
{
    return u"prod-%1"_s.arg(i, 5, 10, QChar(u'0'));
}

Product menuItem(int i)
{
    static const QStringList dishes = {u"Paneer Butter Masala"_s, u"Chicken Biryani"_s,
                                       u"Dal Makhani"_s,          u"Garlic Naan"_s,
                                       u"Masala Chai"_s,          u"Veg Manchurian"_s};
    Product product(dishes.at(i % dishes.size()) + u" %1"_s.arg(i), 100.0 + i % 300,
                    u"Category %1"_s.arg(i % 30), u"Food"_s, FoodType(i % 3));
    product.id = productId(i);
    product.costPrice = 40 + i % 60;
    product.trackInventory = i % 5 != 0;
    product.stockQuantity = i % 40;
    return product;
}

// Everything seeded once for the run, in the year's data folder.
struct Shop
{
    Silent silent;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<CashOutService> cashOuts;
    std::unique_ptr<DailySummaryNotificationService> summary;
    std::unique_ptr<CashReconciliationService> counts;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    QWidget window;

    Shop()
    {
        Year &y = year();
        settings = std::make_unique<SettingsService>(nullptr, &silent, nullptr);
        syncWait(settings->loadSettings());
        settings->updateSettings([](const AppSettings &s) {
            AppSettings::Changes changes;
            changes.businessStartHour = StartHour;
            changes.defaultOpeningFloat = 2000.0;
            return s.copyWith(changes);
        });
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &silent);
        cashOuts = std::make_unique<CashOutService>(box(CashOutService::BoxName), settings.get(),
                                                    audit.get());
        summary = std::make_unique<DailySummaryNotificationService>(y.history.get(), settings.get(),
                                                                    &silent);
        counts = std::make_unique<CashReconciliationService>(
            box(CashReconciliationService::BoxName), *cashOuts, y.history.get(), settings.get(),
            &silent, summary.get());
        const auto clock = [] { return seedNow(); };
        cashOuts->setClock(clock);
        counts->setClock(clock);
        movements =
            std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &silent);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &silent, &silent);
        products->setActorSource([] { return QString(); });
        seed();
        static_cast<void>(products->getAll()); // decoded once, as after the app has read the menu
        InventorySection::setClock(clock);
        CashReconciliationSection::setClock(clock);
        window.resize(1600, 900);
        window.show();
        QCoreApplication::processEvents();
    }

    void seed()
    {
        if (box(CashReconciliationService::BoxName).length() == 0) {
            QMap<QString, QByteArray> countMaps;
            for (int d = 1; d < Days; ++d) {
                const QDateTime day = seedNow().addDays(-d);
                CashReconciliationRecord r;
                r.businessDayKey = day.date().toString(u"yyyy-MM-dd"_s);
                r.openingFloat = 2000;
                r.expectedCash = 30000 + d % 50;
                r.actualCash = r.expectedCash + (d % 3 == 0 ? -50 : 0);
                r.countedBy = u"Owner"_s;
                r.countedAt = day;
                r.cashOutTotal = 300;
                countMaps.insert(r.businessDayKey, Store::toJsonText(r.toMap()));
            }
            box(CashReconciliationService::BoxName).putAll(countMaps);
            QMap<QString, QByteArray> outs;
            for (int d = 0; d < Days; ++d)
                for (int n = 0; n < 2; ++n) {
                    CashOutEntry e;
                    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    e.takenAt = seedNow().addDays(-d).addSecs(-3600 * (n + 1));
                    e.businessDayKey = e.takenAt.date().toString(u"yyyy-MM-dd"_s);
                    e.amount = 150;
                    e.reason = u"Milk"_s;
                    e.takenBy = u"Owner"_s;
                    outs.insert(e.id, Store::toJsonText(e.toMap()));
                }
            box(CashOutService::BoxName).putAll(outs);
        }
        if (box(ProductService::BoxName).length() < ProductCount) {
            SyncGuard::runAsRemote([&] {
                for (int i = 0; i < ProductCount; ++i)
                    products->save(menuItem(i));
            });
        }
        Store &movementStore = box(StockMovementService::BoxName);
        if (movementStore.length() < MovementCount) {
            QRandomGenerator rng(37);
            QMap<QString, QByteArray> batch;
            const QDateTime end = seedNow();
            for (int n = movementStore.length(); n < MovementCount; ++n) {
                const int p = int(rng.bounded(ProductCount));
                StockMovement m;
                m.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                m.timestamp = end.addSecs(-qint64(rng.bounded(365 * 86400)));
                m.productId = productId(p);
                m.productName = menuItem(p).name;
                m.delta = -1 - int(rng.bounded(3));
                m.resultingQuantity = int(rng.bounded(40));
                m.reason = StockChangeReason::sale;
                m.actorName = u"Owner"_s;
                m.orderId = u"ORD-%1"_s.arg(n);
                batch.insert(m.id, Store::toJsonText(m.toMap()));
                if (batch.size() == 20000) {
                    movementStore.putAll(batch);
                    batch.clear();
                }
            }
            movementStore.putAll(batch);
        }
    }
};

// Lives to the end of the process: its window must not outlive the application object.
Shop &shop()
{
    static Shop *s = new Shop;
    return *s;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// From creating the section (today's count, the history of counts, today's cash-outs read) to
// its first painted frame.
void cashSectionOpen(benchmark::State &state)
{
    Shop &s = shop();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto *section = new CashReconciliationSection(&s.window, s.counts.get(), s.cashOuts.get(),
                                                      s.settings.get(), s.audit.get());
        section->setGeometry(s.window.rect());
        section->show();
        s.window.repaint();
        micros.push_back(microsSince(start));
        state.PauseTiming();
        delete section;
        settle();
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(cashSectionOpen)->Unit(benchmark::kMillisecond)->Iterations(30);

// SUBMIT COUNT on the open section: the day's ~330 bills and its refunds read, the count
// stored, the history reloaded and the section painted.
void drawerCount(benchmark::State &state)
{
    Shop &s = shop();
    auto *section = new CashReconciliationSection(&s.window, s.counts.get(), s.cashOuts.get(),
                                                  s.settings.get(), s.audit.get());
    section->setGeometry(s.window.rect());
    section->show();
    s.window.repaint();
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        section->startRecount();
        section->field(u"countField"_s)->setText(QString::number(30000 + n++ % 100));
        const auto start = std::chrono::steady_clock::now();
        syncWait(section->submitCount());
        s.window.repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
    // The floor: the day's bills' stored bytes read bare from the database file.
    const BusinessDayRange day = BusinessDayHelper::range(seedNow(), StartHour);
    QList<QPair<QString, QString>> rows;
    for (const OrderRecord &order :
         OrderQueryService::getOrders(day.start, 0, 100000, day.end, *year().history))
        rows.append({OrderStorageService::boxNameForMonth(order.time), order.id});
    state.counters["day_bills"] = double(rows.size());
    state.counters["floor_bare_sqlite_ms"] = bareReadMs(HiveService::database().filePath(), rows);
    delete section;
    settle();
}
BENCHMARK(drawerCount)->Unit(benchmark::kMillisecond)->Iterations(30);

// From creating the section (1,500 products read, sorted, figures and tiles) to its first
// painted frame.
void inventoryLoad(benchmark::State &state)
{
    Shop &s = shop();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto *section = new InventorySection(0, &s.window, s.products.get(), s.movements.get());
        section->setGeometry(s.window.rect());
        section->show();
        s.window.repaint();
        micros.push_back(microsSince(start));
        state.PauseTiming();
        delete section;
        settle();
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(inventoryLoad)->Unit(benchmark::kMillisecond)->Iterations(30);

// One keystroke in the search (the word typed letter by letter, then cleared), painted.
void inventorySearchKeystroke(benchmark::State &state)
{
    Shop &s = shop();
    auto *section = new InventorySection(0, &s.window, s.products.get(), s.movements.get());
    section->setGeometry(s.window.rect());
    section->show();
    s.window.repaint();
    const QString word = u"masala 14"_s;
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const QString text = word.left(i++ % (int(word.size()) + 1));
        const auto start = std::chrono::steady_clock::now();
        section->searchField()->setText(text);
        s.window.repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
    delete section;
    settle();
}
BENCHMARK(inventorySearchKeystroke)->Unit(benchmark::kMicrosecond);

// An item's dialog: its movements read (newest 100 of ~470) and the dialog built and painted.
void itemHistory(benchmark::State &state)
{
    Shop &s = shop();
    (void)s.movements->getForProduct(productId(0)); // the index is built once per process
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const Product product = menuItem(1 + (i++ * 7) % (ProductCount - 1));
        const auto start = std::chrono::steady_clock::now();
        ItemDetailDialog dialog(product, s.movements->getForProduct(product.id), seedNow());
        dialog.resize(500, 600);
        (void)dialog.grab();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(itemHistory)->Unit(benchmark::kMillisecond)->Iterations(50);

// The first history read of a process: the index by product built over ~700,000 movements.
void itemHistoryFirstRead(benchmark::State &state)
{
    Shop &s = shop();
    std::vector<double> micros;
    for (auto _ : state) {
        StockMovementService fresh(box(StockMovementService::BoxName), &s.silent);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fresh.getForProduct(productId(3)));
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(itemHistoryFirstRead)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
