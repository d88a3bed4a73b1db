// A 200 MB installer from the loopback cloud's update feed: the download to its private file
// (with the growth of the process's resident memory while it runs, sampled every 5 ms) and the
// SHA-256 digest of the file read as a stream. Figures only.
#include "support/bench_support.h"

#include "core/utils/sync_wait.h"
#include "features/support/installer_launcher.h"
#include "features/support/update_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/update_feed.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 InstallerBytes = 200LL * 1024 * 1024;

// This build keeps the verified installer instead of starting it.
class KeepingLauncher final : public InstallerLauncher
{
public:
    [[nodiscard]] bool installs() const override { return false; }
    bool startDetached(const QString &, const QStringList &) override { return false; }
};

// Resident memory of this process in kilobytes (0 where /proc is not there).
qint64 residentKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct Feed
{
    LoopbackCloudServer cloud;
    UpdateFeed feed{cloud};
    QTemporaryDir downloads;
    std::unique_ptr<UpdateService> service;

    Feed()
    {
        feed.announce({u"9.9.9"_s, {}, false, {}, InstallerBytes});
        UpdateService::Dependencies deps;
        deps.launcher = std::make_shared<KeepingLauncher>();
        deps.downloadHosts = QStringList{u"updates.example.test"_s};
        deps.downloadFolder = downloads.path();
        service = std::make_unique<UpdateService>(deps);
        service->setLastResultForTest(UpdateCheckResult{
            u"9.9.9"_s, feed.installerUrl(u"9.9.9"_s), feed.sha256(), {}, false, false});
    }

    // Downloads and verifies once; answers the kept file.
    QString fetch(benchmark::State &state, qint64 *growthKb = nullptr)
    {
        const qint64 before = residentKb();
        qint64 peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKb()); });
        sampler.start(5);
        syncWait(service->downloadAndInstall());
        sampler.stop();
        peak = std::max(peak, residentKb());
        if (growthKb)
            *growthKb = peak - before;
        const auto &kept = service->downloadedInstaller();
        if (!kept || QFileInfo(*kept).size() != InstallerBytes) {
            state.SkipWithError("the installer was not downloaded and verified");
            return {};
        }
        return *kept;
    }
};

Feed &feed()
{
    static Feed instance;
    return instance;
}

void downloadAndVerify200MB(benchmark::State &state)
{
    Feed &source = feed(); // the feed digests its installer once, before the timing
    std::vector<double> micros;
    qint64 growth = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        qint64 run = 0;
        source.fetch(state, &run);
        micros.push_back(microsSince(start));
        growth = std::max(growth, run);
    }
    reportPercentiles(state, micros);
    state.counters["rss_growth_MB"] = double(growth) / 1024.0;
}

void digest200MB(benchmark::State &state)
{
    const QString path = feed().fetch(state);
    if (path.isEmpty())
        return;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QString digest = UpdateService::sha256Of(path);
        micros.push_back(microsSince(start));
        if (digest != feed().feed.sha256())
            state.SkipWithError("digest differs");
    }
    reportPercentiles(state, micros);
}

} // namespace

BENCHMARK(downloadAndVerify200MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(digest200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
