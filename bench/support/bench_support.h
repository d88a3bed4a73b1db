#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class Keychain;

// A private data folder for one benchmark run: the stores live in a temporary folder and their
// key comes from the key file, as on a machine without a credential store. With openStores the
// stores are opened (HiveService::init); they are closed again when the folder goes. With
// keepAt the data lives (and stays) in that folder instead of a temporary one.
class BenchDataFolder final
{
public:
    explicit BenchDataFolder(bool openStores = true, const QString &keepAt = {});
    ~BenchDataFolder();
    BenchDataFolder(const BenchDataFolder &) = delete;
    BenchDataFolder &operator=(const BenchDataFolder &) = delete;

    [[nodiscard]] QString path() const { return m_path; }

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_path;
    std::unique_ptr<Keychain> m_keychain;
};

// Adds the median and the 99th percentile of the timed operations (in microseconds) to the
// benchmark's counters as p50_us and p99_us.
void reportPercentiles(benchmark::State &state, std::vector<double> &micros);

// Milliseconds to read the stored bytes of these rows ((store, key) pairs) straight from the
// database file through a connection of its own: no decryption, no parsing, no index. The floor
// beside a read of the same rows through the stores. Negative when the file cannot be read.
[[nodiscard]] double bareReadMs(const QString &databaseFile,
                                const QList<QPair<QString, QString>> &rows);

// Microseconds since start on the steady clock.
[[nodiscard]] double microsSince(std::chrono::steady_clock::time_point start);

// The longest the event loop of this thread goes without turning while `work` runs, in ms: a 1 ms
// timer ticks on it and the longest gap between two ticks is the stall.
[[nodiscard]] double longestUiStall(const std::function<QCoro::Task<>()> &work);

// The first figure of /proc/loadavg (0 when it cannot be read).
[[nodiscard]] double oneMinuteLoad();

// The body of a benchmark program's main: a QCoreApplication, then every benchmark named on the
// command line (all by default).
int runBenchmarks(int argc, char **argv);

// The same for benchmarks of screens: a QApplication on the offscreen platform (unless one is
// set), animations off, the theme applied and its choice kept in memory.
int runScreenBenchmarks(int argc, char **argv);
