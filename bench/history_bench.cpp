// Order history over a year of a busy outlet: ~120,000 paid bills of ~6 lines in 12 month stores
// (a few voided and refunded). Measured: today's sales for the status footer (read on every
// running-order change), a 30-day report as the reports screen loads it (pages of 200, the voided
// list, every figure), the dashboard cockpit's pace read (today and the same weekday of the six
// weeks before, one page each), a bill-search keystroke over its 2,000-bill cache, and the peak
// memory of a 365-day report. Figures only.
//
// KAVREL_BENCH_DATA=<dir> seeds (once) and keeps the data folder there, so the application can be
// started over the same year: LOCALAPPDATA=<dir>/local XDG_CONFIG_HOME=<dir>/config.
#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/storage/store.h"
#include "core/utils/business_day_helper.h"
#include "core/utils/iso_time.h"
#include "core/utils/sync_wait.h"
#include "features/history/bill_search_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/orders/order_repository.h"
#include "features/reports/dashboard_service.h"
#include "features/reports/report_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/bench_support.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class NoPush final : public VoidRefundPush
{
public:
    void pushVoidRefundState(const QJsonObject &) override {}
};

constexpr int StartHour = 11;
constexpr int OrdersPerDay = 330;
constexpr int Days = 365;

const char *const Dishes[] = {"Paneer Butter Masala", "Dal Makhani", "Butter Naan", "Jeera Rice",
                              "Veg Biryani", "Masala Dosa", "Idli Sambar", "Filter Coffee",
                              "Masala Chai", "Gulab Jamun", "Chicken Tikka", "Mutton Rogan Josh",
                              "Fresh Lime Soda", "Tandoori Roti", "Veg Manchurian", "Hakka Noodles"};
const char *const Staff[] = {"Ravi", "Meena", "Asha", "Imran", "Kiran"};
const char *const Methods[] = {"cash", "upi", "card", "upi", "cash", "wallet"};

// The moment the year ends: late in today's business day, so today has a full day of bills.
QDateTime seedNow()
{
    return QDateTime(QDate::currentDate(), QTime(23, 30));
}

QJsonObject paidRecord(const QString &id, const QDateTime &time, QRandomGenerator &rng)
{
    QJsonArray items;
    double subtotal = 0;
    const int lines = 4 + int(rng.bounded(5)); // 4..8, ~6
    for (int l = 0; l < lines; ++l) {
        const int dish = int(rng.bounded(int(std::size(Dishes))));
        const double price = 60 + dish * 15;
        const int qty = 1 + int(rng.bounded(3));
        QJsonArray addons;
        double addOnTotal = 0;
        if (l == 0 && rng.bounded(3) == 0) {
            addons.append(QJsonObject{{u"name"_s, u"Extra Cheese"_s}, {u"unitPrice"_s, 30.0},
                                      {u"quantity"_s, qty}, {u"total"_s, 30.0 * qty}});
            addOnTotal = 30.0 * qty;
        }
        const double lineTotal = price * qty + addOnTotal;
        subtotal += lineTotal;
        items.append(QJsonObject{
            {u"productId"_s, u"prod-%1"_s.arg(dish)},
            {u"productName"_s, QString::fromLatin1(Dishes[dish])},
            {u"variantName"_s, QJsonValue(QJsonValue::Null)},
            {u"quantity"_s, qty},
            {u"basePrice"_s, price},
            {u"variantPrice"_s, QJsonValue(QJsonValue::Null)},
            {u"lineTotal"_s, lineTotal},
            {u"addons"_s, addons},
            {u"specialNotes"_s, l == 1 ? QJsonValue(u"less spicy"_s) : QJsonValue(QJsonValue::Null)},
        });
    }
    const double gst = std::round(subtotal * 5.0) / 100.0;
    const double total = subtotal + gst;
    const double rounded = std::floor(total);
    const int kind = int(rng.bounded(10));
    const QString type = kind < 5 ? u"dineIn"_s : kind < 8 ? u"quickBill"_s : u"delivery"_s;
    QJsonObject context{{u"type"_s, type},
                        {u"attendantName"_s, QString::fromLatin1(Staff[rng.bounded(5)])},
                        {u"customerName"_s, u"Guest %1"_s.arg(rng.bounded(900))},
                        {u"customerPhone"_s, u"98%1"_s.arg(rng.bounded(100000000), 8, 10, QChar(u'0'))}};
    if (type == u"dineIn")
        context.insert(u"tableNo"_s, QString::number(1 + rng.bounded(30)));
    QJsonObject record{
        {u"orderId"_s, id},
        {u"id"_s, id},
        {u"time"_s, IsoTime::format(time)},
        {u"createdAt"_s, IsoTime::format(time.addSecs(-1800))},
        {u"status"_s, u"paid"_s},
        {u"context"_s, context},
        {u"customerCount"_s, 2},
        {u"items"_s, items},
        {u"financialSummary"_s,
         QJsonObject{{u"originalSubtotal"_s, subtotal},
                     {u"originalGst"_s, gst},
                     {u"originalTotal"_s, total},
                     {u"discountedSubtotal"_s, subtotal},
                     {u"discountedGst"_s, gst},
                     {u"finalTotal"_s, rounded},
                     {u"roundOff"_s, rounded - total},
                     {u"discountPercent"_s, 0.0},
                     {u"discountAmount"_s, 0.0},
                     {u"discountType"_s, QJsonValue(QJsonValue::Null)},
                     {u"serviceChargePercent"_s, 0.0},
                     {u"serviceChargeAmount"_s, 0.0},
                     {u"paymentEntries"_s,
                      QJsonArray{QJsonObject{{u"method"_s, QString::fromLatin1(Methods[rng.bounded(6)])},
                                             {u"amount"_s, rounded}}}},
                     {u"orderComments"_s, QJsonValue(QJsonValue::Null)}}},
        {u"gstEnabled"_s, true},
        {u"gstPercent"_s, 5.0},
        {u"gstin"_s, u"29ABCDE1234F1Z5"_s},
        {u"voided"_s, false},
        {u"refunds"_s, QJsonArray{}},
    };
    if (rng.bounded(200) == 0) { // about one bill in 200 voided
        record.insert(u"voided"_s, true);
        record.insert(u"voidReason"_s, u"wrong table"_s);
    } else if (rng.bounded(100) == 0) {
        record.insert(u"refunds"_s,
                      QJsonArray{QJsonObject{{u"amount"_s, 50.0}, {u"reason"_s, u"cold"_s},
                                             {u"refundedBy"_s, u"Asha"_s}, {u"method"_s, u"cash"_s},
                                             {u"refundedAt"_s, IsoTime::format(time.addSecs(600))}}});
    }
    return record;
}

// A year of bills, a month store at a time (one transaction each).
void seedYear()
{
    QRandomGenerator rng(20261214);
    const QDateTime end = seedNow();
    const QDate first = end.date().addDays(-(Days - 1));
    Store &metadata = HiveService::requireBox(QString::fromLatin1(OrderStorageService::MetadataBoxName));
    QJsonArray boxes;
    QString currentBox;
    QMap<QString, QByteArray> month;
    const auto flush = [&] {
        if (currentBox.isEmpty() || month.isEmpty())
            return;
        HiveService::openReadThroughBox(currentBox).putAll(month);
        boxes.append(currentBox);
        month.clear();
    };
    for (QDate day = first; day <= end.date(); day = day.addDays(1)) {
        const QString box = OrderStorageService::boxNameForMonth(QDateTime(day, QTime(12, 0)));
        if (box != currentBox) {
            flush();
            currentBox = box;
        }
        const QDateTime open(day, QTime(StartHour, 0));
        for (int n = 0; n < OrdersPerDay; ++n) {
            // Spread over 12 hours from the start hour.
            const QDateTime time = open.addMSecs(qint64(n) * 12 * 3600 * 1000 / OrdersPerDay +
                                                 rng.bounded(60000));
            const QString id = u"ORD-%1-3F2A9C-%2"_s.arg(day.toString(u"yyMMdd"_s))
                                   .arg(n + 1, 3, 10, QChar(u'0'));
            month.insert(id, Store::toJsonText(paidRecord(id, time, rng)));
        }
    }
    flush();
    metadata.putValue(QString::fromLatin1(OrderStorageService::OrderBoxesKey), boxes);
}

// Opened once for the whole run; the year is seeded on first use.
struct Year
{
    BenchDataFolder folder{true, qEnvironmentVariable("KAVREL_BENCH_DATA")};
    NoPush push;
    OrderHistoryEvents events;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<OrderRepository> running;

    Year()
    {
        Store &metadata =
            HiveService::requireBox(QString::fromLatin1(OrderStorageService::MetadataBoxName));
        if (metadata.value(QString::fromLatin1(OrderStorageService::OrderBoxesKey)).toArray().isEmpty())
            seedYear();
        open();
    }
    // Services over the stores as start-up opens them: nothing of the history read yet.
    void open()
    {
        running.reset();
        history.reset();
        summaries = std::make_unique<DailySummaryService>(
            HiveService::requireBox(QString::fromLatin1(DailySummaryService::BoxName)));
        history = std::make_unique<OrderStorageService>(
            HiveService::requireBox(QString::fromLatin1(OrderStorageService::MetadataBoxName)),
            *summaries, OrderStorageService::Opener{}, &events, &push);
        history->setClock([] { return seedNow(); });
        running = std::make_unique<OrderRepository>(
            HiveService::requireBox(u"activeOrdersBox"_s),
            HiveService::requireBox(u"orderTombstonesBox"_s));
    }
};

Year &year()
{
    static Year y;
    return y;
}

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
    benchmark::DoNotOptimize(allFigures(loadReport(*y.history, from, today.end).orders));
    state.counters["first_read_ms"] = microsSince(coldStart) / 1000.0;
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
    if (y.running->getActiveOrders().isEmpty()) {
        for (int i = 0; i < 30; ++i) {
            RestaurantOrder order = RestaurantOrder::create(
                u"ORD-RUN-%1"_s.arg(i, 3, 10, QChar(u'0')),
                OrderContext::dineIn(QString::number(i + 1)), seedNow().addSecs(-60 * i));
            for (int l = 0; l < 6; ++l) {
                CartItem item;
                item.product.id = u"prod-%1"_s.arg(l);
                item.product.name = QString::fromLatin1(Dishes[l]);
                item.product.price = 120 + l * 10;
                order.items.append(item);
            }
            y.running->save(order);
        }
    }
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
