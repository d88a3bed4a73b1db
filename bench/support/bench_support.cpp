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

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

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
    HiveService::resetForTesting();
    Keychain::setInstanceForTesting(nullptr);
}

void reportPercentiles(benchmark::State &state, std::vector<double> &micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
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
