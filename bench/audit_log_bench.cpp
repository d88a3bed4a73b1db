// The audit log behind the activity log: opening the section over 100,000 stored entries (the
// newest 500 of all time, and of a rolling week), and indexing a log kept before the time index
// existed. Figures only; p50/p99 are per operation.
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/sync_wait.h"
#include "features/staff/audit_log_service.h"

#include <benchmark/benchmark.h>

#include "support/bench_support.h"

#include <QUuid>

#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int EntryCount = 100'000;
const QDateTime Now(QDate(2026, 12, 14), QTime(15, 0), Qt::LocalTime);

// A year and a half of a busy outlet's log, one entry every eight minutes or so, oldest first.
void seed(Store &box)
{
    QMap<QString, QByteArray> entries;
    for (int i = 0; i < EntryCount; ++i) {
        AuditLogEntry e;
        e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.timestamp = Now.addSecs(-qint64(EntryCount - i) * 480);
        e.actionType = AuditActionType(i % 13);
        e.actorName = i % 3 ? u"Ravi"_s : u"Owner"_s;
        e.orderId = i % 2 ? std::optional<QString>(u"ORD-261214-ABC123-%1"_s.arg(i % 1000, 3, 10,
                                                                               QChar(u'0')))
                          : std::nullopt;
        e.details = u"Cancelled table 4 order, guest left before the food came"_s;
        entries.insert(e.id, Store::toJsonText(e.toMap()));
    }
    box.putAll(entries);
}

struct Fixture
{
    BenchDataFolder folder{false};
    VendorDataPush quiet;
    Fixture()
    {
        syncWait(HiveService::init());
        seed(box());
    }
    static Store &box() { return HiveService::requireBox(u"auditLogBox"_s); }
};

void openActivityLog(benchmark::State &state, std::optional<QDateTime> from)
{
    Fixture f;
    AuditLogService service(Fixture::box(), &f.quiet); // indexes the seeded log once
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QList<AuditLogEntry> entries = service.getRecent(from, std::nullopt);
        benchmark::DoNotOptimize(entries.size());
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}

void openActivityLogAll(benchmark::State &state)
{
    openActivityLog(state, std::nullopt);
}
BENCHMARK(openActivityLogAll)->Unit(benchmark::kMillisecond);

void openActivityLogWeek(benchmark::State &state)
{
    openActivityLog(state, Now.addSecs(-7 * 24 * 3600));
}
BENCHMARK(openActivityLogWeek)->Unit(benchmark::kMillisecond);

// The one-time cost of a log written before the index: the first service of the process pays it.
void indexUnindexedLog(benchmark::State &state)
{
    Fixture f;
    Store &index = HiveService::openReadThroughBox(
        QString::fromLatin1(AuditLogService::TimeIndexName));
    for (auto _ : state) {
        state.PauseTiming();
        index.clear();
        state.ResumeTiming();
        AuditLogService service(Fixture::box(), &f.quiet);
        benchmark::DoNotOptimize(&service);
    }
}
BENCHMARK(indexUnindexedLog)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
