// The History tab over a year of a busy outlet (~120,000 paid bills of ~6 lines in 12 month
// stores): the first page of cards painted (the cloud pull left out), a load-more with 2,000
// cards already loaded, a search keystroke over 2,000 loaded cards, and a 30-line past-order
// sheet built and painted. Figures only.
//
// KAVREL_BENCH_DATA=<dir> seeds (once) and keeps the data folder there; the history benchmark
// seeds the same year into the same layout.
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/theme/theme_controller.h"
#include "core/theme/theme_settings.h"
#include "core/utils/iso_time.h"
#include "core/utils/json_view.h"
#include "core/utils/sync_wait.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/history/ui/order_card.h"
#include "features/history/ui/order_details_sheet.h"
#include "features/history/ui/orders_history_screen.h"
#include "features/reports/report_service.h"

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/year_of_history.h"

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

OrdersHistoryScreen *openScreen(QWidget *host)
{
    OrdersHistoryScreen::Dependencies deps;
    deps.readPage = [](std::optional<QDateTime> start, int page, int size,
                       std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
        co_return ReportService::getOrders(start, page, size, end, true, *year().history);
    };
    deps.pull = [](QDateTime, QDateTime) -> QCoro::Task<> { co_return; };
    deps.tables = [] { return QList<TableModel>{}; };
    deps.startHour = [] { return StartHour; };
    deps.now = [] { return seedNow(); };
    deps.events = &year().events;
    deps.debounce = std::chrono::milliseconds(0);
    auto *screen = new OrdersHistoryScreen(0, host, deps);
    screen->resize(host->size());
    screen->show();
    return screen;
}

void waitLoaded(OrdersHistoryScreen *screen)
{
    while (screen->isLoading() || screen->isLoadingMore())
        QCoreApplication::processEvents();
}

// From building the tab to its first 20 cards painted, on a history nothing has read yet.
void firstPagePainted(benchmark::State &state)
{
    static_cast<void>(year()); // opens the year once, outside the timed loop
    QWidget host;
    host.resize(1400, 860);
    host.show();
    for (auto _ : state) {
        state.PauseTiming();
        year().open();
        state.ResumeTiming();
        OrdersHistoryScreen *screen = openScreen(&host);
        waitLoaded(screen);
        screen->cardList()->doItemsLayout();
        benchmark::DoNotOptimize(host.grab());
        state.PauseTiming();
        delete screen;
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(firstPagePainted)->Unit(benchmark::kMillisecond)->Iterations(20);

// The first page as the tab reads it from a history nothing has read yet (no widgets).
void firstPageRead(benchmark::State &state)
{
    static_cast<void>(year()); // opens the year once, outside the timed loop
    for (auto _ : state) {
        state.PauseTiming();
        year().open();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            ReportService::getOrders(std::nullopt, 0, 20, std::nullopt, true, *year().history));
    }
}
BENCHMARK(firstPageRead)->Unit(benchmark::kMillisecond)->Iterations(20);

// One more page when 2,000 cards are loaded already, laid out and painted.
void loadMore2000Deep(benchmark::State &state)
{
    year().open();
    QWidget host;
    host.resize(1400, 860);
    host.show();
    OrdersHistoryScreen *screen = openScreen(&host);
    waitLoaded(screen);
    while (screen->loadedOrders().size() < 2000) {
        syncWait(screen->loadMoreOrders());
        settle();
    }
    for (auto _ : state) {
        syncWait(screen->loadMoreOrders());
        screen->cardList()->doItemsLayout();
        screen->cardList()->viewport()->repaint();
    }
    state.counters["loaded"] = double(screen->loadedOrders().size());
    delete screen;
}
BENCHMARK(loadMore2000Deep)->Unit(benchmark::kMillisecond)->Iterations(20);

// A search keystroke over 2,000 loaded cards: filtered, laid out and painted.
void searchOver2000(benchmark::State &state)
{
    year().open();
    QWidget host;
    host.resize(1400, 860);
    host.show();
    OrdersHistoryScreen *screen = openScreen(&host);
    waitLoaded(screen);
    while (screen->loadedOrders().size() < 2000) {
        syncWait(screen->loadMoreOrders());
        settle();
    }
    const QStringList queries{u"guest 1"_s, u"ravi"_s, u"98"_s, u"12"_s, u""_s};
    int n = 0;
    for (auto _ : state) {
        const QString q = queries[n++ % queries.size()];
        screen->searchField()->setText(q);
        while (screen->searchQuery() != q)
            QCoreApplication::processEvents();
        screen->cardList()->doItemsLayout();
        screen->cardList()->viewport()->repaint();
    }
    delete screen;
}
BENCHMARK(searchOver2000)->Unit(benchmark::kMillisecond)->Iterations(50);

// A past-order sheet of 30 lines built and painted.
void sheetOf30Lines(benchmark::State &state)
{
    QRandomGenerator rng(7);
    QJsonObject map = paidRecord(u"ORD-30"_s, seedNow(), rng);
    QJsonArray items;
    const QJsonArray some = map.value(u"items"_s).toArray();
    for (int i = 0; i < 30; ++i)
        items.append(some.at(i % some.size()));
    map.insert(u"items"_s, items);
    const QByteArray json = Store::toJsonText(map);
    const auto doc = JsonDocument::tryParse(json);
    const OrderRecord record = OrderRecord::fromMap(doc->root());
    OrderDetailsSheet::Dependencies deps;
    deps.settings = [] { return AppSettings{}; };
    deps.now = [] { return seedNow(); };
    for (auto _ : state) {
        auto *sheet = new OrderDetailsSheet(record, deps);
        sheet->resize(OrderDetailsSheet::SheetWidth, 820);
        sheet->show();
        benchmark::DoNotOptimize(sheet->grab());
        state.PauseTiming();
        delete sheet;
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(sheetOf30Lines)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Motion::setAnimationsEnabled(false);
    ThemeApplier::install();
    ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
