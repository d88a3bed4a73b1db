// Order history over a year of a busy outlet: ~120,000 paid bills of ~6 lines in 12 month stores
// (a few voided and refunded). Measured: today's sales for the status footer (read on every
// running-order change), a 30-day report as the reports screen loads it (pages of 200, the voided
// list, every figure; its first read after start beside the floor of reading the same bills'
// stored bytes bare from the database file), the dashboard cockpit's pace read (today and the same weekday of the six
// weeks before, one page each), a bill-search keystroke over its 2,000-bill cache, and the peak
// memory of a 365-day report. Figures only.
//
// KAVREL_BENCH_DATA=<dir> seeds (once) and keeps the data folder there, so the application can be
// started over the same year: LOCALAPPDATA=<dir>/local XDG_CONFIG_HOME=<dir>/config.
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/keychain.h"
#include "core/storage/store.h"
#include "core/utils/business_day_helper.h"
#include "core/utils/iso_time.h"
#include "core/utils/sync_wait.h"
#include "features/history/bill_search_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/reports/dashboard_service.h"
#include "features/reports/report_service.h"
#include "features/tables/order_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/year_of_history.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// kB of /proc/self/status's field (VmRSS, VmHWM).
double procStatusKb(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toDouble();
    return 0;
}

// Resets the peak RSS to the current RSS.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct ReportLoad
{
    QList<OrderRecord> orders;
    QList<OrderRecord> voided;
};

// What the reports screen reads for a period: pages of 200 until one comes back short or 5000
// are held, and the voided bills.
ReportLoad loadReport(OrderStorageService &history, const QDateTime &start, const QDateTime &end)
{
    ReportLoad load;
    for (int page = 0; page < 25; ++page) {
        const QList<OrderRecord> rows = ReportService::getOrders(start, page, 200, end, false, history);
        load.orders.append(rows);
        if (rows.size() < 200 || load.orders.size() >= 5000)
            break;
    }
    load.voided = history.fetchVoided(start, end);
    return load;
}

// Every figure the report body shows.
double allFigures(const QList<OrderRecord> &orders)
{
    double sink = ReportService::getRevenue(orders) + ReportService::getCollection(orders) +
                  ReportService::getGst(orders) + ReportService::getAverageOrderValue(orders) +
                  ReportService::getEffectiveGstPercent(orders) +
                  ReportService::getDiscountTotal(orders) +
                  ReportService::getServiceChargeTotal(orders) +
                  ReportService::getAverageServiceChargePercent(orders) +
                  ReportService::getGrossSubtotal(orders);
    sink += ReportService::getDiscountedOrdersCount(orders) +
            ReportService::getServiceChargeOrdersCount(orders);
    sink += double(ReportService::getRevenueByPaymentMethod(orders).size());
    sink += double(ReportService::getOrderTypeBreakdown(orders).size());
    sink += ReportService::getHourlyOrderCounts(orders)[13];
    sink += double(ReportService::getTopItems(orders).size());
    sink += double(ReportService::getStaffPerformance(orders).size());
    sink += double(ReportService::getUpsellPerformance(orders).size());
    return sink;
}

void footerTodaySales(benchmark::State &state)
{
    Year &y = year();
    const BusinessDayRange today = BusinessDayHelper::range(seedNow(), StartHour);
    // The first read after start-up also indexes the month it touches.
    y.open();
    const auto coldStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(OrderQueryService::getOrders(today.start, 0, 1000, today.end, *y.history));
    state.counters["first_read_ms"] = microsSince(coldStart) / 1000.0;
    std::vector<double> micros;
    int count = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QList<OrderRecord> orders =
            OrderQueryService::getOrders(today.start, 0, 1000, today.end, *y.history);
        benchmark::DoNotOptimize(ReportService::getRevenue(orders));
        micros.push_back(microsSince(start));
        count = int(orders.size());
    }
    state.counters["orders"] = count;
    reportPercentiles(state, micros);
}
BENCHMARK(footerTodaySales)->Unit(benchmark::kMillisecond);

void report30Days(benchmark::State &state)
{
    Year &y = year();
    const BusinessDayRange today = BusinessDayHelper::range(seedNow(), StartHour);
    const QDateTime from = today.start.addDays(-29);
    y.open();
    const auto coldStart = std::chrono::steady_clock::now();
    const ReportLoad first = loadReport(*y.history, from, today.end);
    benchmark::DoNotOptimize(allFigures(first.orders));
    state.counters["first_read_ms"] = microsSince(coldStart) / 1000.0;
    // The floor: the same bills' stored bytes read bare from the database file.
    QList<QPair<QString, QString>> rows;
    for (const QList<OrderRecord> *list : {&first.orders, &first.voided})
        for (const OrderRecord &order : *list)
            rows.append({OrderStorageService::boxNameForMonth(order.time), order.id});
    state.counters["floor_bare_sqlite_ms"] = bareReadMs(HiveService::database().filePath(), rows);
    std::vector<double> micros;
    int count = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ReportLoad load = loadReport(*y.history, from, today.end);
        benchmark::DoNotOptimize(allFigures(load.orders));
        micros.push_back(microsSince(start));
        count = int(load.orders.size());
    }
    state.counters["orders"] = count;
    reportPercentiles(state, micros);
}
BENCHMARK(report30Days)->Unit(benchmark::kMillisecond);

// Today up to now and the same span on the same weekday of each of the six weeks before.
void dashboardPaceRead(benchmark::State &state)
{
    Year &y = year();
    const QDateTime now = QDateTime(QDate::currentDate(), QTime(20, 0));
    const BusinessDayRange today = BusinessDayHelper::range(now, StartHour);
    const qint64 elapsed = today.start.secsTo(now);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double sink = ReportService::getRevenue(
            OrderQueryService::getOrders(today.start, 0, 1000, now, *y.history));
        for (int k = 1; k <= 6; ++k) {
            const BusinessDayRange past =
                BusinessDayHelper::range(today.start.addSecs(-k * 604800), StartHour);
            const QDateTime spanEnd = std::min(past.end, past.start.addSecs(elapsed));
            sink += ReportService::getRevenue(
                y.history->fetchOrders(past.start, 0, 1000, spanEnd, false));
        }
        benchmark::DoNotOptimize(sink);
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(dashboardPaceRead)->Unit(benchmark::kMillisecond);

// One keystroke of the bill-search dialog: the list and its summary, with 30 running orders.
void billSearchKeystroke(benchmark::State &state)
{
    Year &y = year();
    if (y.running->getActiveOrders().isEmpty())
        seedRunningOrders(*y.running);
    BillSearchService search(*y.running, *y.history, [] { return GstSettings{true, 5.0}; },
                             [] { return seedNow(); });
    search.primeHistory();
    const QStringList keystrokes{u"4"_s, u"42"_s, u"paneer"_s, u"guest 1"_s, u"ord-2"_s};
    std::vector<double> micros;
    int n = 0;
    int found = 0;
    for (auto _ : state) {
        const QString &query = keystrokes[n++ % keystrokes.size()];
        const auto start = std::chrono::steady_clock::now();
        const auto results = search.search(query);
        const auto summary = search.searchSummary(query);
        micros.push_back(microsSince(start));
        found = summary.count;
        benchmark::DoNotOptimize(results);
    }
    state.counters["cached"] = double(search.historyResults().size());
    state.counters["lastFound"] = found;
    reportPercentiles(state, micros);
}
BENCHMARK(billSearchKeystroke)->Unit(benchmark::kMillisecond);

// The table dashboard's figures as the Tables tab loads them at start-up (today, yesterday and
// the week, one page each) over services that have read nothing yet; RSS in MB after it.
void dashboardLoadAtStartUp(benchmark::State &state)
{
    Year &y = year();
    const QDateTime now = QDateTime(QDate::currentDate(), QTime(20, 0));
    double rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        y.open();
        state.ResumeTiming();
        benchmark::DoNotOptimize(DashboardService::load(now, StartHour, *y.history));
        rss = procStatusKb("VmRSS:");
    }
    state.counters["rss_after_MB"] = rss / 1024.0;
}
BENCHMARK(dashboardLoadAtStartUp)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 365-day report read over services that have read nothing yet; RSS in MB.
void report365DaysMemory(benchmark::State &state)
{
    Year &y = year();
    const BusinessDayRange today = BusinessDayHelper::range(seedNow(), StartHour);
    const QDateTime from = today.start.addDays(-364);
    double before = 0;
    double peak = 0;
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        y.open();
        before = procStatusKb("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        const ReportLoad load = loadReport(*y.history, from, today.end);
        benchmark::DoNotOptimize(allFigures(load.orders));
        peak = std::max(peak, procStatusKb("VmHWM:"));
        count = int(load.orders.size());
    }
    state.counters["orders"] = count;
    state.counters["rss_before_MB"] = before / 1024.0;
    state.counters["peak_rss_MB"] = peak / 1024.0;
}
BENCHMARK(report365DaysMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
