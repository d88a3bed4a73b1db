// Starting the application over a year of a busy outlet: the year of bills the history
// benchmarks seed (~120,000 in 12 month stores), 30 running orders, a 1,500-product menu, and a
// session signed in to an account of the local cloud (kavrel-cloud-dev, started here on a free
// port of 127.0.0.1). The application runs on a virtual display of its own (Xvfb; the offscreen
// platform when there is none), with KAVREL_HOME_INPUT_PROBE set so that it says when its home
// screen has answered a first input.
// - startWithAYear: home_usable_ms, from the process start until the home screen answered input,
//   and rss_after_10s_MB, the resident memory after 10 s without input; the medians of three
//   starts that follow one unmeasured start (the first start after the seed sends the seeded
//   running orders and menu to the account). A run whose running orders did not survive the
//   starts is an error.
//   longest_ui_stall_ms: the longest the UI thread kept a 1 ms timer waiting from the home
//   screen's answer to the end of the 10 s (the worst of the three starts), and trim_ms: the
//   longest the hand-back of the start-up's freed memory took (3 s after the start-up's work).
//   The label names the slowest delivery of the worst stall (time, receiver, event type).
//
// KAVREL_BENCH_DATA=<dir> seeds (once) and keeps the data folder there, with the local cloud's
// accounts beside it. Figures only.
#include "app/home_input_probe.h"
#include "core/storage/hive_service.h"
#include "core/sync/sync_guard.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/cloud/outbox.h"
#include "features/tables/order_repository.h"

#include "support/bench_support.h"
#include "support/year_of_history.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Starts = 3;
constexpr int MenuSize = 1500;
constexpr int RunningOrders = 30;
constexpr auto Email = "bench@kavrel.test";
constexpr auto Password = "bench-password-1";
constexpr int IdleMs = 10000;
constexpr int StartDeadlineMs = 60000;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QString tool(const char *path)
{
    return QString::fromUtf8(path);
}

// A helper program run to its end; its output when it fails.
std::optional<QString> runToEnd(const QString &program, const QStringList &arguments,
                                const QProcessEnvironment &environment = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + u": "_s + QString::fromUtf8(process.readAll()).trimmed();
    return std::nullopt;
}

// Waits for a line holding `text` in the process's output (stdout and stderr merged).
bool waitForLine(QProcess &process, QByteArray &seen, const QByteArray &text, int deadlineMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!seen.contains(text)) {
        if (process.state() == QProcess::NotRunning || waited.elapsed() > deadlineMs)
            return false;
        process.waitForReadyRead(50);
        seen += process.readAll();
    }
    return true;
}

double residentMb(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A virtual display for the application, or none (the offscreen platform then).
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (xvfb.isEmpty())
            return;
        m_server.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s,
                              u"-nolisten"_s, u"tcp"_s});
        QByteArray seen;
        if (waitForLine(m_server, seen, "\n", 20000))
            m_display = u":"_s + QString::fromLatin1(seen.trimmed());
    }
    ~VirtualDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }

    [[nodiscard]] QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// The local cloud on a free port, its accounts in `file`.
class LocalCloud
{
public:
    explicit LocalCloud(const QString &file) : m_rootFile(file + u".running"_s)
    {
        QFile::remove(m_rootFile);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(tool(KAVREL_CLOUD_DEV),
                       {u"--port"_s, u"0"_s, u"--data"_s, file, u"--root-file"_s, m_rootFile});
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 && m_server.state() != QProcess::NotRunning) {
            QFile running(m_rootFile);
            if (running.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> fields = running.readAll().trimmed().split(' ');
                if (fields.size() == 2) {
                    m_root = QString::fromUtf8(fields[1]);
                    break;
                }
            }
            m_server.waitForReadyRead(50);
            m_server.readAll(); // one-time codes and requests, not kept
        }
    }
    ~LocalCloud()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }

    [[nodiscard]] QString root() const { return m_root; }
    void drain() { m_server.readAll(); }

private:
    QProcess m_server;
    QString m_rootFile;
    QString m_root;
};

// The menu the bills name (prod-0 to prod-15) and more, to 1,500 products.
void seedMenu(ProductService &products)
{
    QList<Product> menu;
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int n = 0; n < MenuSize; ++n) {
        const bool named = n < DishCount;
        Product p(named ? QString::fromLatin1(Dishes[n]) : u"Dish %1"_s.arg(n), 60 + (n % 40) * 15,
                  named ? u"House"_s : u"Menu %1"_s.arg(n % 12), u"Food"_s,
                  n % 3 ? FoodType::veg : FoodType::nonVeg);
        p.id = u"prod-%1"_s.arg(n);
        p.createdAt = stamp;
        p.updatedAt = stamp;
        menu << p;
    }
    SyncGuard::runAsRemote([&] { products.saveAll(menu, ProductService::SaveOptions{}); });
}

struct Outlet
{
    QString root;
    QString error;
    int runningOrders = 0;
};

// The data folder seeded and signed in once; what is there already is kept.
Outlet prepare(const QString &root, LocalCloud &cloud, const QProcessEnvironment &environment)
{
    Outlet outlet{root, {}, 0};
    const QString signedIn = QDir(root).filePath(u"signed-in"_s);
    if (!QFile::exists(signedIn)) {
        if (const auto failed = runToEnd(tool(KAVREL_CLOUD_DEV),
                                         {u"--add-account"_s, QString::fromLatin1(Email),
                                          QString::fromLatin1(Password), u"--data"_s,
                                          QDir(root).filePath(u"cloud/accounts.sqlite"_s)})) {
            outlet.error = *failed;
            return outlet;
        }
        QProcessEnvironment signIn = environment;
        signIn.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        if (const auto failed =
                runToEnd(tool(KAVREL_DEV_SIGN_IN),
                         {QString::fromLatin1(Email), QString::fromLatin1(Password)}, signIn)) {
            outlet.error = *failed;
            return outlet;
        }
        QFile marker(signedIn);
        (void)marker.open(QIODevice::WriteOnly);
    }
    cloud.drain();

    // The year, then the running orders and the menu, owed to the account as made here.
    qputenv("KAVREL_BENCH_DATA", root.toUtf8());
    Year year;
    if (year.running->getActiveOrders().isEmpty()) {
        QStringList owed;
        for (const QString &id : seedRunningOrders(*year.running, RunningOrders))
            owed << Outbox::upsertKey(u"order"_s, id);
        StockMovementService movements(
            HiveService::requireBox(QString::fromLatin1(StockMovementService::BoxName)));
        ProductService products(
            HiveService::requireBox(QString::fromLatin1(ProductService::BoxName)),
            HiveService::requireBox(QString::fromLatin1(ProductService::CategoriesBoxName)),
            &movements);
        products.setActorSource([] { return QString(); });
        seedMenu(products);
        for (const Product &p : products.getAll())
            owed << Outbox::upsertKey(u"product"_s, p.id);
        Outbox().enqueueAll(owed);
    }
    outlet.runningOrders = int(year.running->getActiveOrders().size());
    return outlet;
}

int runningOrdersNow(const QString &root)
{
    qputenv("KAVREL_BENCH_DATA", root.toUtf8());
    Year year;
    return int(year.running->getActiveOrders().size());
}

struct Start
{
    double usableMs = 0;
    double rssMb = 0;
    double longestStallMs = 0;
    double trimMs = 0;
    QString stallCause; // the slowest delivery of the longest stall, as the application named it
    QString stallDeliveries; // its slowest deliveries, one a line
    QString error;
};

// The figure in milliseconds of the output's line that starts with `prefix` ("<prefix><ms> ms");
// nullopt when there is none.
std::optional<double> reportedMs(const QByteArray &output, const QByteArray &prefix)
{
    const qsizetype at = output.indexOf(prefix);
    if (at < 0)
        return std::nullopt;
    const qsizetype end = output.indexOf(" ms", at);
    bool ok = false;
    const double ms = output.mid(at + prefix.size(), end - at - prefix.size()).toDouble(&ok);
    return ok ? std::optional(ms) : std::nullopt;
}

// One start of the application: until its home screen answered input, then 10 s idle.
Start startOnce(const QProcessEnvironment &environment)
{
    Start start;
    QProcess app;
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setProcessEnvironment(environment);
    QByteArray seen;
    const auto began = std::chrono::steady_clock::now();
    app.start(tool(KAVREL_APP), {});
    if (!waitForLine(app, seen, "Home screen answered input", StartDeadlineMs)) {
        start.error = u"the home screen did not answer: "_s + QString::fromUtf8(seen.right(2000));
    } else {
        start.usableMs = microsSince(began) / 1000.0;
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < IdleMs && app.state() != QProcess::NotRunning) {
            app.waitForReadyRead(int(std::max<qint64>(1, IdleMs - idle.elapsed())));
            seen += app.readAll();
        }
        start.rssMb = residentMb(app.processId());
        if (app.state() == QProcess::NotRunning)
            start.error = u"the application ended while idle"_s;
    }
    app.terminate();
    if (!app.waitForFinished(30000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    seen += app.readAll();
    if (start.error.isEmpty()) {
        const auto stall = reportedMs(seen, "Longest UI stall after the home screen: ");
        const auto trim = reportedMs(seen, "Freed memory returned to the system in ");
        if (!stall || !trim)
            start.error = u"no longest UI stall or no memory hand-back in the output: "_s +
                          QString::fromUtf8(seen.right(2000));
        else {
            start.longestStallMs = *stall;
            start.trimMs = *trim;
            // "Longest UI stall began ... deliveries:", up to eight of them and their sums by
            // class.
            const QByteArray marker = "slowest deliveries:\n";
            if (const qsizetype at = seen.indexOf(marker); at >= 0) {
                const QList<QByteArray> lines = seen.mid(at + marker.size()).split('\n');
                start.stallCause = QString::fromUtf8(lines.value(0));
                const qsizetype lineStart = seen.lastIndexOf('\n', at) + 1;
                start.stallDeliveries =
                    QString::fromUtf8(seen.mid(lineStart, at + marker.size() - lineStart));
                for (qsizetype n = 0; n < std::min<qsizetype>(10, lines.size()); ++n)
                    if (lines[n].contains(" ms  ") || lines[n].startsWith("by "))
                        start.stallDeliveries += QString::fromUtf8(lines[n]) + u'\n';
            }
        }
    }
    return start;
}

// The message outlives the call: the benchmark library may keep the pointer.
void skip(benchmark::State &state, const QString &why)
{
    static std::string message;
    message = why.toStdString();
    state.SkipWithError(message.c_str());
}

void startWithAYear(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    const QString kept = qEnvironmentVariable("KAVREL_BENCH_DATA");
    QTemporaryDir temporary;
    const QString root = kept.isEmpty() ? temporary.path() : kept;
    QDir().mkpath(QDir(root).filePath(u"cloud"_s));

    LocalCloud cloud(QDir(root).filePath(u"cloud/accounts.sqlite"_s));
    VirtualDisplay display;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LOCALAPPDATA"_s, QDir(root).filePath(u"local"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, QDir(root).filePath(u"config"_s));
    environment.insert(u"KAVREL_CLOUD_API_URL"_s, cloud.root());
    environment.insert(u"KAVREL_QR_LISTEN_ADDRESS"_s, u"127.0.0.1"_s);
    environment.insert(QString::fromLatin1(HomeInputProbe::EnvironmentName), u"1"_s);
    // The database key comes from the key file, never from a credential store of this machine.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/kavrel-bench"_s);
    if (display.display().isEmpty()) {
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    } else {
        environment.insert(u"DISPLAY"_s, display.display());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    }

    std::vector<double> usable, rss, stalls, trims;
    QString worstCause, worstDeliveries;
    for (auto _ : state) {
        if (cloud.root().isEmpty()) {
            state.SkipWithError("the local cloud did not start");
            break;
        }
        const Outlet outlet = prepare(root, cloud, environment);
        if (!outlet.error.isEmpty()) {
            skip(state, outlet.error);
            break;
        }
        QString failure;
        for (int n = 0; n <= Starts && failure.isEmpty(); ++n) {
            const Start start = startOnce(environment);
            cloud.drain();
            failure = start.error;
            if (n > 0 && failure.isEmpty()) { // the first start is not measured
                usable.push_back(start.usableMs);
                rss.push_back(start.rssMb);
                if (stalls.empty() ||
                    start.longestStallMs > *std::max_element(stalls.begin(), stalls.end())) {
                    worstCause = start.stallCause;
                    worstDeliveries = start.stallDeliveries;
                }
                stalls.push_back(start.longestStallMs);
                std::fprintf(stderr,
                             "start %d: home usable %.0f ms, longest UI stall %.1f ms (%s)\n", n,
                             start.usableMs, start.longestStallMs, qPrintable(start.stallCause));
                trims.push_back(start.trimMs);
            }
        }
        if (!failure.isEmpty()) {
            skip(state, failure);
            break;
        }
        if (runningOrdersNow(root) != outlet.runningOrders) {
            state.SkipWithError("the running orders did not survive the starts");
            break;
        }
        state.SetIterationTime(median(usable) / 1000.0);
        state.counters["running_orders"] = outlet.runningOrders;
    }
    const auto worst = [](const std::vector<double> &v) {
        return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    };
    state.counters["home_usable_ms"] = median(usable);
    state.counters["home_usable_max_ms"] = worst(usable);
    state.counters["rss_after_10s_MB"] = median(rss);
    state.counters["longest_ui_stall_ms"] = worst(stalls);
    state.counters["trim_ms"] = worst(trims);
    state.counters["virtual_display"] = display.display().isEmpty() ? 0 : 1;
    state.counters["load_1min"] = oneMinuteLoad();
    // What the UI thread was delivering in the worst stall.
    if (!worstDeliveries.isEmpty())
        std::fprintf(stderr, "%s", qPrintable(worstDeliveries));
    if (!worstCause.isEmpty())
        state.SetLabel(u"worst stall: "_s.append(worstCause).toStdString());
    qInstallMessageHandler(previous);
}
BENCHMARK(startWithAYear)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
