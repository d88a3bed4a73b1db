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

#include <chrono>
#include <memory>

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

struct Year
{
    BenchDataFolder folder{true, qEnvironmentVariable("KAVREL_BENCH_DATA")};
    NoPush push;
    OrderHistoryEvents events;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;

    Year()
    {
        Store &metadata =
            HiveService::requireBox(QString::fromLatin1(OrderStorageService::MetadataBoxName));
        if (metadata.value(QString::fromLatin1(OrderStorageService::OrderBoxesKey)).toArray().isEmpty())
            seedYear();
        open();
    }
    // The history as start-up leaves it: nothing read yet.
    void open()
    {
        history.reset();
        summaries = std::make_unique<DailySummaryService>(
            HiveService::requireBox(QString::fromLatin1(DailySummaryService::BoxName)));
        history = std::make_unique<OrderStorageService>(
            HiveService::requireBox(QString::fromLatin1(OrderStorageService::MetadataBoxName)),
            *summaries, OrderStorageService::Opener{}, &events, &push);
        history->setClock([] { return seedNow(); });
    }
};

Year &year()
{
    static Year y;
    return y;
}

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
    year();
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
    year();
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
