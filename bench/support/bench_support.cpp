/*
 * Gives the benchmarks a data folder of their own, the two program entries that run them, and the
 * measuring helpers they share. BenchDataFolder works on process-wide state, namely the
 * environment, the Keychain instance and HiveService, so two of them must not be alive at once.
 * runBenchmarks serves code without widgets, while runScreenBenchmarks prepares the platform,
 * theme and animations first. Samples are taken in microseconds with microsSince and turned into
 * counters by reportPercentiles; longestUiStall instead drives the event loop itself and returns
 * milliseconds.
 */
#include "support/bench_support.h"

#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/theme/theme_controller.h"
#include "core/theme/theme_settings.h"
#include "core/utils/sync_wait.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QHash>

#include <sqlite3.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Every call finishes at once with an error, without suspending, so a benchmark neither reads nor
// changes the credential store of the machine it runs on.
class NoKeychain final : public Keychain
{
public:
    QCoro::Task<Result> read(const QString &) override { co_return failed(); }
    QCoro::Task<Result> write(const QString &, const QString &) override { co_return failed(); }
    QCoro::Task<Result> remove(const QString &) override { co_return failed(); }

private:
    static Result failed()
    {
        Result r;
        r.error = u"no credential store"_s;
        return r;
    }
};

} // namespace

// An empty keepAt gives a temporary folder, removed with this object; any other path is used as it
// is and stays. The order matters: paths and keychain are set before the reset and init(), so that
// the stores open in this folder.
BenchDataFolder::BenchDataFolder(bool openStores, const QString &keepAt)
    : m_path(keepAt), m_keychain(std::make_unique<NoKeychain>())
{
    if (m_path.isEmpty()) {
        m_temp = std::make_unique<QTemporaryDir>();
        m_path = m_temp->path();
    }
    qputenv("LOCALAPPDATA", QDir(m_path).filePath(u"local"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(m_path).filePath(u"config"_s).toUtf8());
    Keychain::setInstanceForTesting(m_keychain.get());
    HiveService::resetForTesting();
    if (openStores)
        syncWait(HiveService::init());
}

BenchDataFolder::~BenchDataFolder()
{
    // Runs in the body, before the members go: the stores are reset while the temporary folder and
    // the keychain object still exist.
    HiveService::resetForTesting();
    Keychain::setInstanceForTesting(nullptr);
}

// Sorts the caller's samples in place, so their order in time is lost. With 200 samples p50 is
// index 100 and p99 index 198; a single sample serves as both. Without samples no counter is set.
void reportPercentiles(benchmark::State &state, std::vector<double> &micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Reads the rows with plain SQLite, as a floor to compare the stores with. The time includes
// opening, preparing and closing; -1 means that the file did not open.
double bareReadMs(const QString &databaseFile, const QList<QPair<QString, QString>> &rows)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(databaseFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too;
        // closing null does nothing.
        sqlite3_close(db);
        return -1;
    }
    QHash<QString, sqlite3_stmt *> byStore;
    qint64 bytes = 0;
    for (const auto &[store, key] : rows) {
        // A reference into the hash, so the statement prepared below is kept and reused for later
        // rows of the same store. Where preparing fails it stays null and the row is skipped.
        sqlite3_stmt *&stmt = byStore[store];
        if (!stmt) {
            const QByteArray sql = "SELECT value FROM \"store_" + store.toUtf8() + "\" WHERE key = ?";
            sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        }
        if (!stmt)
            continue;
        const QByteArray utf8 = key.toUtf8();
        sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(stmt, 0);
        // A statement that has been stepped must be reset before the next key can be bound to it.
        sqlite3_reset(stmt);
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so they
    // go first.
    for (sqlite3_stmt *stmt : std::as_const(byStore))
        sqlite3_finalize(stmt);
    sqlite3_close(db);
    benchmark::DoNotOptimize(bytes);
    return microsSince(start) / 1000.0;
}

double microsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

int runBenchmarks(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

int runScreenBenchmarks(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform when constructed. A platform
    // chosen by the caller is kept.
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

double oneMinuteLoad()
{
    double one = 0;
    QFile file(u"/proc/loadavg"_s);
    if (file.open(QIODevice::ReadOnly))
        one = file.readAll().split(' ').value(0).toDouble();
    return one;
}

// A 1 ms timer ticks while the work runs, and the longest gap between two ticks is the result.
// Work that holds the thread for 40 ms delays the next tick and shows as a gap of at least about
// 40 ms.
double longestUiStall(const std::function<QCoro::Task<>()> &work)
{
    double longest = 0;
    QElapsedTimer sinceTick;
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The first tick has no earlier one to measure from.
        if (sinceTick.isValid())
            longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        ++ticks;
    });
    ticker.start();
    // Lets the timer settle into its rhythm before the work is queued.
    while (ticks < 5)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        QCoro::Task<> working = work();
        co_await std::move(working);
        done = true;
    };
    QCoro::Task<> running;
    // Started from the event loop, so that the part of the work before its first suspension also
    // falls between two ticks and is measured.
    QTimer::singleShot(0, [&] { running = run(); });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const int after = ticks; // the gap that ends with the work is counted too
    while (ticks < after + 2)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return longest;
}
