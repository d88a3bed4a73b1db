// Reservations: the history page over 10,000 records (first paint, a new record shown) and the
// RESERVATIONS tab with 60 reserved tables in 20 groups redrawn. Figures only; p50/p99.
#include "support/bench_support.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "features/tables/reservation_service.h"
#include "features/tables/ui/reservation_views.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Times how long the reservation screens take to draw, one sample per pass, and hands the samples
// to reportPercentiles. Two benchmarks make a data folder, write 10,000 generated records through
// history() and draw the history page from that store. The third builds floors and tables in
// memory and passes them straight to the reservations view. The folder is made before the store is
// first used, and the page is gone before the folder is.
Store &history()
{
    return HiveService::requireBox(QString::fromLatin1(ReservationService::HistoryBoxName));
}

// Only the table number and guest name depend on i, so records stay close in size: i = 125 gives
// table 6 and "Guest 125".
QJsonObject record(int i)
{
    return QJsonObject{{u"tableNumber"_s, 1 + i % 60},
                       {u"reservationTime"_s, u"2026-12-14T19:30:00.000"_s},
                       {u"reservationDate"_s, u"2026-12-14T00:00:00.000"_s},
                       {u"guests"_s, 4},
                       {u"customer"_s, QJsonObject{{u"name"_s, u"Guest %1"_s.arg(i)},
                                                   {u"phone"_s, u"+919800000000"_s},
                                                   {u"notes"_s, u"Window seat, birthday cake at 9"_s}}},
                       {u"status"_s, u"converted_to_order"_s}};
}

void fillHistory(int count)
{
    QMap<QString, QByteArray> entries;
    // The second half of the key grows with i, so records of one table never overwrite each other:
    // i = 0 gives 1_1760000000000 and i = 60 gives 1_1760000000060.
    for (int i = 0; i < count; ++i)
        entries.insert(u"%1_%2"_s.arg(1 + i % 60).arg(1760000000000LL + i), Store::toJsonText(record(i)));
    history().putAll(entries);
}

void historyFirstPaint(benchmark::State &state)
{
    BenchDataFolder folder;
    fillHistory(10000);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Built anew on each pass, so construction counts towards the first paint; its destruction
        // comes after the sample is taken.
        ReservationHistoryScreen page(history());
        page.resize(1600, 900);
        page.show();
        page.repaint();
        QCoreApplication::processEvents();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(historyFirstPaint)->Unit(benchmark::kMillisecond);

void historyNewRecordShown(benchmark::State &state)
{
    BenchDataFolder folder;
    fillHistory(10000);
    ReservationHistoryScreen page(history());
    page.resize(1600, 900);
    page.show();
    QCoreApplication::processEvents();
    std::vector<double> micros;
    // Carries on after the filled records 0 to 9999. The key reads i before record(i++) advances
    // it, so each pass adds a new entry.
    int i = 10000;
    for (auto _ : state) {
        const QString key = u"7_%1"_s.arg(1770000000000LL + i);
        const QByteArray json = Store::toJsonText(record(i++));
        history().put(key, json); // the durable write is timed with the redraw
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        page.repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(historyNewRecordShown)->Unit(benchmark::kMillisecond);

void reservationsRedraw(benchmark::State &state)
{
    QList<Floor> floors;
    QList<TableModel> tables;
    for (int f = 0; f < 3; ++f) {
        QList<int> numbers;
        for (int i = 1; i <= 20; ++i) {
            const int n = f * 20 + i;
            numbers << n;
            TableModel t;
            t.tableNumber = n;
            t.floorId = u"floor_%1"_s.arg(f + 1);
            // Integer division puts three neighbouring tables in a group: 1 to 3 in group_0, 58 to
            // 60 in group_19. Groups may cross floors, as 19, 20 and 21 share group_6.
            t.markReserved(QDateTime::currentDateTime(), u"group_%1"_s.arg((n - 1) / 3), 4,
                           u"Guest %1"_s.arg((n - 1) / 3), std::nullopt,
                           QDateTime::currentDateTime(), std::nullopt);
            tables << t;
        }
        floors << Floor(u"floor_%1"_s.arg(f + 1), u"Floor %1"_s.arg(f + 1), numbers);
    }
    ScaledReservationTabView view;
    view.resize(1400, 800);
    view.show();
    // The first fill happens before the loop, so the samples hold only redraws of a view already
    // shown.
    view.refresh(floors, tables);
    QCoreApplication::processEvents();
    std::vector<double> micros;
    int step = 0;
    for (auto _ : state) {
        tables[step % 60].reservedGuests = 2 + step % 5; // one table changed
        ++step;
        const auto start = std::chrono::steady_clock::now();
        view.refresh(floors, tables);
        view.repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(reservationsRedraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
