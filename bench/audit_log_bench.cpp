// The audit log behind the activity log: opening the section over 100,000 stored entries (the
// newest 500 of all time, and of a rolling week), indexing a log kept before the time index
// existed, and a refresh of the section from the cloud account. Figures only; p50/p99 are per
// operation.
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/sync_wait.h"
#include "features/staff/activity_log_history.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/ui/activity_log_section.h"

#include <benchmark/benchmark.h>

#include "support/bench_support.h"

#include <QElapsedTimer>
#include <QTimer>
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

// The cloud account's copy of the log, answering its pages at once.
class HeldHistory final : public ActivityLogHistory
{
public:
    QList<QJsonObject> held;
    QCoro::Task<QList<QJsonObject>> fetchActivityLogHistory(QDateTime, QDateTime, int page,
                                                            int pageSize) override
    {
        co_return held.mid(qsizetype(page) * pageSize, pageSize);
    }
};

// A refresh of the activity log section: the cloud holds 5,000 entries of the last 90 days (25
// pages of 200), 4,900 stored here already as they are and 100 changed since; the refresh
// applies them and reloads the ledger, all on the UI thread. Besides the whole refresh,
// longest_block_ms is the longest time the event loop had no turn meanwhile.
void refreshActivityLog(benchmark::State &state)
{
    constexpr int Held = 5000;
    constexpr int Changed = 100;
    BenchDataFolder folder{true};
    VendorDataPush quiet;
    const auto version = [&](int i, int variant) {
        AuditLogEntry e;
        e.id = u"cloud-%1"_s.arg(i, 5, 10, QChar(u'0'));
        e.timestamp = Now.addSecs(-qint64(i) * 1500);
        e.actionType = AuditActionType(i % 13);
        e.actorName = i % 3 ? u"Ravi"_s : u"Owner"_s;
        e.details = u"Cancelled table 4 order, guest left before the food came"_s;
        if (i % (Held / Changed) == 0) // the entries that change between refreshes
            e.details += variant ? u" (corrected)"_s : u" (first copy)"_s;
        return e.toMap();
    };
    QList<QJsonObject> held[2];
    QMap<QString, QByteArray> stored;
    for (int i = 0; i < Held; ++i) {
        held[0].append(version(i, 0));
        held[1].append(version(i, 1));
        stored.insert(held[1].last().value(u"id"_s).toString(), Store::toJsonText(held[1].last()));
    }
    Store &box = HiveService::requireBox(u"auditLogBox"_s);
    box.putAll(stored); // as the last refresh left them
    AuditLogService service(box, &quiet);
    HeldHistory history;
    ActivityLogSection::setClock([] { return Now; });
    ActivityLogSection::setRefreshDelay([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    ActivityLogSection section(nullptr, &service, &history);

    std::vector<double> micros;
    double longestBlockMs = 0.0;
    int variant = 0;
    for (auto _ : state) {
        history.held = held[variant];
        variant = 1 - variant; // 100 entries differ from the stored ones each time
        QElapsedTimer sinceTurn;
        double longest = 0.0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        ticker.start(0);
        const auto start = std::chrono::steady_clock::now();
        sinceTurn.start();
        syncWait(section.refresh());
        micros.push_back(microsSince(start));
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        longestBlockMs = std::max(longestBlockMs, longest);
    }
    reportPercentiles(state, micros);
    state.counters["longest_block_ms"] = longestBlockMs;
    ActivityLogSection::setClock({});
    ActivityLogSection::setRefreshDelay({});
}
BENCHMARK(refreshActivityLog)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv); // the refresh runs the activity log section
}
