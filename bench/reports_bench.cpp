// Reports, cockpit and bill search over a year of a busy outlet (~120,000 paid bills): "This
// Month" loaded and drawn, a 5,000-order PDF sales report, the table dashboard's 30-second
// cockpit rebuild (60 tables, 40 running), a bill-search keystroke over a primed cache, and the UI
// thread's longest stall while the PDF is built and while a year's report is read.
// Figures only.
//
// KAVREL_BENCH_DATA=<dir> seeds (once) and keeps the data folder there.
#include "core/storage/hive_service.h"
#include "core/utils/business_day_helper.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/history/bill_search_service.h"
#include "features/history/history_range_reader.h"
#include "features/history/ui/bill_search_dialog.h"
#include "features/reports/dashboard_cockpit_service.h"
#include "features/reports/pdf_report_builder.h"
#include "features/reports/report_service.h"
#include "features/reports/ui/reports_screen.h"
#include "features/tables/floor_service.h"
#include "features/tables/table_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <functional>

#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/year_of_history.h"

using namespace Qt::StringLiterals;

namespace {

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// From building the tab to "This Month" (its preset on opening) loaded and painted.
void thisMonthLoadedAndDrawn(benchmark::State &state)
{
    static_cast<void>(year()); // opens the year once, outside the timed loop
    QWidget host;
    host.resize(1400, 860);
    host.show();
    qsizetype orders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        year().open();
        state.ResumeTiming();
        ReportsScreen::Dependencies deps;
        deps.readPage = [](QDateTime start, int page, int size,
                           std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
            co_return ReportService::getOrders(start, page, size, end, false, *year().history);
        };
        deps.readVoided = [](QDateTime start, std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
            co_return year().history->fetchVoided(start, end);
        };
        deps.pull = [](QDateTime, QDateTime) -> QCoro::Task<> { co_return; };
        deps.startHour = [] { return StartHour; };
        deps.now = [] { return seedNow(); };
        deps.events = &year().events;
        auto *screen = new ReportsScreen(0, &host, deps);
        screen->resize(host.size());
        screen->show();
        while (screen->bodyShown() != u"report"_s)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(host.grab());
        orders = screen->orders().size();
        state.PauseTiming();
        delete screen;
        settle();
        state.ResumeTiming();
    }
    state.counters["orders"] = double(orders);
}
BENCHMARK(thisMonthLoadedAndDrawn)->Unit(benchmark::kMillisecond)->Iterations(10);

// The PDF sales report of the newest 5,000 orders (both runs laid out, then drawn).
void pdfOf5000Orders(benchmark::State &state)
{
    year().open();
    QList<OrderRecord> orders;
    for (int page = 0; orders.size() < 5000; ++page)
        orders += ReportService::getOrders(std::nullopt, page, 200, std::nullopt, false, *year().history);
    AppSettings settings;
    settings.businessName = u"Hotel Saravana"_s;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf =
            PdfReportBuilder::build(orders, u"This Month"_s, {}, [&] { return settings; });
        bytes = pdf.size();
    }
    state.counters["orders"] = double(orders.size());
    state.counters["kB"] = double(bytes) / 1024;
}
BENCHMARK(pdfOf5000Orders)->Unit(benchmark::kMillisecond)->Iterations(5);

// The longest UI-thread stall while the 5,000-order report is built:
//   pdfStallOnTheUiThread:  the build run on the UI thread (the export before it moved off).
//   pdfStallInTheBackground: the export's build now, on a thread of its own.
void pdfStall(benchmark::State &state, bool background)
{
    year().open();
    QList<OrderRecord> orders;
    for (int page = 0; orders.size() < 5000; ++page)
        orders += ReportService::getOrders(std::nullopt, page, 200, std::nullopt, false, *year().history);
    AppSettings settings;
    settings.businessName = u"Hotel Saravana"_s;
    const auto settingsSource = [&] { return settings; };
    double longest = 0;
    for (auto _ : state) {
        longest = std::max(longest, longestUiStall([&]() -> QCoro::Task<> {
            QByteArray pdf;
            if (background)
                pdf = co_await PdfReportBuilder::buildInBackground(orders, u"This Month"_s, {},
                                                                   settingsSource);
            else
                pdf = PdfReportBuilder::build(orders, u"This Month"_s, {}, settingsSource);
            benchmark::DoNotOptimize(pdf);
        }));
    }
    state.counters["orders"] = double(orders.size());
    state.counters["longest_stall_ms"] = longest;
    state.counters["load_1min"] = oneMinuteLoad();
}

void pdfStallOnTheUiThread(benchmark::State &state)
{
    pdfStall(state, false);
}
BENCHMARK(pdfStallOnTheUiThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void pdfStallInTheBackground(benchmark::State &state)
{
    pdfStall(state, true);
}
BENCHMARK(pdfStallInTheBackground)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reports screen's read of the last 365 days (5,000 bills, pages of 200, and the voided
// bills of the year) over services that have read nothing yet; the longest UI-thread stall:
//   yearReadStallOnTheUiThread:   the read on the UI thread (the screen's load before it moved).
//   yearReadStallInTheBackground: the screen's read now, on a thread of its own.
void yearReadStall(benchmark::State &state, bool background)
{
    static_cast<void>(year());
    const BusinessDayRange today = BusinessDayHelper::range(seedNow(), StartHour);
    const QDateTime from = today.start.addDays(-364);
    double longest = 0;
    qsizetype orders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        year().open();
        state.ResumeTiming();
        longest = std::max(longest, longestUiStall([&]() -> QCoro::Task<> {
            PeriodOrders read;
            if (background) {
                QCoro::Task<PeriodOrders> reading = HistoryRangeReader::readInBackground(
                    *year().history, from, today.end, ReportsScreen::PageSize,
                    ReportsScreen::MaxOrders);
                read = co_await std::move(reading);
            } else
                read = HistoryRangeReader::read(*year().history, from, today.end,
                                                ReportsScreen::PageSize, ReportsScreen::MaxOrders);
            orders = read.orders.size();
        }));
    }
    state.counters["orders"] = double(orders);
    state.counters["longest_stall_ms"] = longest;
    state.counters["load_1min"] = oneMinuteLoad();
}

void yearReadStallOnTheUiThread(benchmark::State &state)
{
    yearReadStall(state, false);
}
BENCHMARK(yearReadStallOnTheUiThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void yearReadStallInTheBackground(benchmark::State &state)
{
    yearReadStall(state, true);
}
BENCHMARK(yearReadStallInTheBackground)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// "This Month" (5,000 bills, the screen's cap) from building the tab to its cards and charts
// painted, the period read on its own thread as the screen does: the UI thread's longest stall,
// which is the cards, the charts and their paint built from the bills read.
void thisMonthStallWithTheReadInTheBackground(benchmark::State &state)
{
    static_cast<void>(year());
    QWidget host;
    host.resize(1400, 860);
    host.show();
    // The window's own picture, as a real window's backing store keeps it from paint to paint:
    // made once, painted into again each time (a fresh one a time would measure its page faults).
    QImage picture(host.size() * host.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(host.devicePixelRatio());
    picture.fill(Qt::transparent);
    double longest = 0;
    qsizetype orders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        year().open();
        state.ResumeTiming();
        ReportsScreen *screen = nullptr;
        longest = std::max(longest, longestUiStall([&]() -> QCoro::Task<> {
            ReportsScreen::Dependencies deps;
            deps.readPeriod = [](QDateTime start, std::optional<QDateTime> end,
                                 HistoryRangeReader::Progress progress) {
                return HistoryRangeReader::readInBackground(*year().history, start, end,
                                                            ReportsScreen::PageSize,
                                                            ReportsScreen::MaxOrders, progress);
            };
            deps.pull = [](QDateTime, QDateTime) -> QCoro::Task<> { co_return; };
            deps.startHour = [] { return StartHour; };
            deps.now = [] { return seedNow(); };
            deps.events = &year().events;
            screen = new ReportsScreen(0, &host, deps);
            screen->resize(host.size());
            screen->show();
            while (screen->bodyShown() != u"report"_s) {
                QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(1));
                co_await std::move(waiting);
            }
            host.render(&picture); // the whole window painted, as grab() does
            benchmark::DoNotOptimize(picture.constBits());
            orders = screen->orders().size();
        }));
        state.PauseTiming();
        delete screen;
        settle();
        state.ResumeTiming();
    }
    state.counters["orders"] = double(orders);
    state.counters["longest_stall_ms"] = longest;
    state.counters["load_1min"] = oneMinuteLoad();
}
BENCHMARK(thisMonthStallWithTheReadInTheBackground)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The cockpit's 30-second rebuild: 60 tables, 40 of them running (some cooking, some with
// unsent lines, a few idle), 5 low-stock products and today's orders for their pace.
void cockpitRebuild(benchmark::State &state)
{
    year().open();
    Store &tableBox = HiveService::requireBox(QString::fromLatin1(TableService::BoxName));
    Store &floorBox = HiveService::requireBox(QString::fromLatin1(FloorService::BoxName));
    TableService tables(tableBox, floorBox, *year().running);
    ProductService products(HiveService::requireBox(QString::fromLatin1(ProductService::BoxName)),
                            HiveService::requireBox(QString::fromLatin1(ProductService::CategoriesBoxName)));
    const QDateTime now = seedNow();
    for (int n = 1; n <= 60; ++n) {
        TableModel t;
        t.tableNumber = n;
        if (n <= 40) {
            t.status = TableStatus::running;
            t.startedAt = now.addSecs(-60 * (5 + n));
            if (n % 10 != 0) { // every tenth is seated without an order
                RestaurantOrder order = RestaurantOrder::create(
                    u"BENCH-%1"_s.arg(n), OrderContext::dineIn(QString::number(n)), *t.startedAt);
                for (int l = 0; l < 6; ++l) {
                    CartItem line;
                    line.product.id = u"dish-%1"_s.arg(l);
                    line.product.name = QString::fromLatin1(Dishes[l]);
                    line.qty = 2;
                    line.printedQty = n % 3 == 0 ? 1 : 2;
                    line.addedAt = *t.startedAt;
                    order.items << line;
                }
                if (n % 2 == 0) {
                    order.status = OrderStatus::preparing;
                    order.preparingSince = now.addSecs(-60 * (n % 20));
                }
                year().running->save(order);
                t.activeOrderId = order.orderId;
            }
        }
        tables.save(t);
    }
    for (int p = 0; p < 5; ++p) {
        Product product;
        product.id = u"dish-%1"_s.arg(p);
        product.name = QString::fromLatin1(Dishes[p]);
        product.trackInventory = true;
        product.stockQuantity = 3 + p;
        products.save(product);
    }
    DashboardCockpitService cockpit({&tables, year().running.get(), nullptr, &products,
                                     year().history.get(), [] { return StartHour; },
                                     [now] { return now; }});
    const BusinessDayRange today = BusinessDayHelper::range(now, StartHour);
    const QList<OrderRecord> todays =
        ReportService::getOrders(today.start, 0, 1000, now, false, *year().history);
    qsizetype items = 0;
    for (auto _ : state) {
        const CockpitMetrics metrics = cockpit.build(todays);
        items = metrics.attentionItems.size();
    }
    state.counters["attention"] = double(items);
    state.counters["todayOrders"] = double(todays.size());
}
BENCHMARK(cockpitRebuild)->Unit(benchmark::kMillisecond)->Iterations(100);

// One keystroke in the bill search over a primed cache of 2,000 bills: searched, summed, the
// rows rebuilt and painted.
void searchKeystroke(benchmark::State &state)
{
    year().open();
    BillSearchService search(*year().running, *year().history, [] { return GstSettings{false, 0.0}; },
                             [] { return seedNow(); });
    search.primeHistory();
    ScaledBillSearchDialog::Dependencies deps;
    deps.service = &search;
    deps.now = [] { return seedNow(); };
    ScaledBillSearchDialog dialog(deps);
    dialog.show();
    settle();
    const QStringList queries{u"4"_s, u"45"_s, u"450"_s, u"dosa"_s, u"ord-"_s, u"ravi"_s};
    int n = 0;
    for (auto _ : state) {
        dialog.searchField()->setText(queries[n++ % queries.size()]);
        dialog.repaint();
    }
}
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
