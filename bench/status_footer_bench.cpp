// The status footer on a busy evening: 400 orders paid today and 200 running orders. Timed: one
// running order saved (a cart change) until the footer has reloaded today's sales and recounted
// the orders waiting for their kitchen ticket, and repainted. Figures only; p50/p99 per change.
#include "app/status_footer_bar.h"
#include "core/storage/hive_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_storage_service.h"
#include "features/printing/default_printer_watch.h"
#include "features/printing/printer_manager.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "support/bench_support.h"

#include <QJsonArray>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// The returned reference is into HiveService's own store, so a BenchDataFolder must already stand
// when this is called and must outlive whatever keeps the reference.
Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

// The total includes 5% tax, so the subtotal is total / 1.05 and the tax is the rest: a total of
// 350 gives about 333.33 and 16.67. There is no discount or service charge, so the discounted
// figures equal the original ones and the final total equals the original total.
QJsonObject paidRecord(const QString &id, double total)
{
    QJsonArray items;
    // Quantities run 1, 2, 3, 1, 2, 3 but leave the line total alone: each line takes a sixth of
    // the tax-included total, so the six add up to the bill.
    for (int l = 0; l < 6; ++l)
        items.append(QJsonObject{{u"productId"_s, u"p%1"_s.arg(l)},
                                 {u"productName"_s, u"Paneer Tikka %1"_s.arg(l)},
                                 {u"quantity"_s, 1 + l % 3},
                                 {u"lineTotal"_s, total / 6}});
    return QJsonObject{
        {u"id"_s, id},
        {u"orderId"_s, id},
        {u"context"_s, QJsonObject{{u"orderType"_s, u"dineIn"_s}, {u"tableNo"_s, u"4"_s}}},
        {u"items"_s, items},
        {u"financialSummary"_s,
         QJsonObject{{u"originalSubtotal"_s, total / 1.05}, {u"originalGst"_s, total - total / 1.05},
                     {u"originalTotal"_s, total}, {u"discountedSubtotal"_s, total / 1.05},
                     {u"discountedGst"_s, total - total / 1.05}, {u"discountAmount"_s, 0.0},
                     {u"serviceChargeAmount"_s, 0.0}, {u"finalTotal"_s, total}}},
        {u"gstEnabled"_s, true},
        {u"gstPercent"_s, 5.0},
    };
}

void footerRefreshOnARunningOrderChange(benchmark::State &state)
{
    // Declared first so that it is destroyed last: its destructor resets the stores, and the
    // services below hold references into them.
    BenchDataFolder folder;
    OrderRepository repository(box(OrderRepository::BoxName),
                               box(OrderRepository::TombstonesBoxName));
    TableService tables(box(TableService::BoxName), box(FloorService::BoxName), repository);
    DailySummaryService summaries(box(DailySummaryService::BoxName));
    OrderStorageService history(box(OrderStorageService::MetadataBoxName), summaries);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime dayStart(now.date(), QTime(0, 0, 1));
    for (int i = 0; i < 400; ++i) {
        const QString id = u"ORD-PAID-%1"_s.arg(i, 3, 10, QChar(u'0'));
        // One bill a minute from 00:00:01, the last (i = 399) at 06:39:01, so all 400 carry
        // today's date. The modulo would wrap only from i = 1334, and even then keeps the time
        // within the day.
        history.savePaidOrder(id, dayStart.addSecs(i * 60 % 80000), paidRecord(id, 350 + i));
    }
    QList<RestaurantOrder> running;
    for (int i = 0; i < 200; ++i) {
        RestaurantOrder order;
        order.orderId = u"ORD-RUN-%1"_s.arg(i, 3, 10, QChar(u'0'));
        order.createdAt = now;
        // Every third order is preparing, 67 of the 200, and the other 133 are open, so the
        // recount meets both states.
        order.status = i % 3 == 0 ? OrderStatus::preparing : OrderStatus::open;
        CartItem line;
        line.product = Product(u"Masala Dosa"_s, 120, u"South Indian"_s, u"Food"_s, FoodType::veg);
        line.product.id = u"p-dosa"_s;
        for (int l = 0; l < 6; ++l)
            order.items.append(line);
        // Saved before the footer exists, so the footer is built over a full store. The copy in
        // the list is what the timed loop edits and saves again.
        repository.save(order);
        running.append(order);
    }

    // The sources below carry plain addresses of the local services. The window comes after those
    // services, so it is destroyed while they are still alive.
    QWidget window;
    window.resize(1400, 40);
    StatusFooterSources sources;
    sources.orders = &repository;
    sources.tables = &tables;
    sources.history = &history;
    // Both suppliers give nothing, an empty profile and a null store, so no printer setup of this
    // machine enters the figures.
    sources.printer = new DefaultPrinterWatch(&window, nullptr,
                                              [] { return std::optional<PrinterProfile>(); },
                                              [] { return static_cast<Store *>(nullptr); });
    auto *footer = new StatusFooterBar(&window, sources);
    footer->resize(1400, StatusFooterBar::Height);
    window.show();
    // Handles the events pending after the show before the first sample starts, so that they are
    // not charged to the first change.
    QCoreApplication::processEvents();

    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        // Goes round the 200 orders, so the 201st change returns to the first one, whose quantity
        // has by then already grown by one. The quantity is raised before the clock starts, and
        // each save therefore carries a changed order.
        RestaurantOrder &order = running[n++ % running.size()];
        order.items.first().qty += 1;
        const auto start = std::chrono::steady_clock::now();
        repository.save(order);
        QCoreApplication::processEvents(); // the coalesced refresh
        // Paints before it returns, where update() would only queue a paint for a later pass of
        // the event loop, outside the sample.
        footer->repaint();
        micros.push_back(microsSince(start));
    }
    // This and the next counter are literals: change them together with the bounds of the two
    // seeding loops.
    state.counters["paid_today"] = 400;
    state.counters["running"] = 200;
    reportPercentiles(state, micros);
}
BENCHMARK(footerRefreshOnARunningOrderChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // QWidget needs a QApplication, which this runner creates; the QCoreApplication of
    // runBenchmarks would not do.
    return runScreenBenchmarks(argc, argv);
}
