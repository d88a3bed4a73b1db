// The Settings tab at 1440x900 over a real settings store: switching between entries (the
// section built and the screen repainted), and one keystroke in the Business Details form
// reaching the live receipt preview beside it. Figures only; p50/p99 per operation.
#include "support/bench_support.h"

#include "core/sync/device_sync_broadcaster.h"
#include "core/utils/sync_wait.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/business_details_section.h"
#include "features/settings/ui/user_settings_screen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

class QuietBroadcaster final : public DeviceSyncBroadcaster
{
public:
    void broadcastSettingsUpdate(const QJsonObject &) override {}
};

void settle()
{
    // Outside a running event loop processEvents() leaves deleteLater() objects alone, so they are
    // flushed explicitly. Further turns pick up events that the earlier ones posted.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Fixture
{
    BenchDataFolder folder;
    // Declared before the service, which keeps its address, so it is destroyed after it.
    QuietBroadcaster devices;
    std::unique_ptr<SettingsService> service;
    std::unique_ptr<UserSettingsScreen> screen;

    Fixture()
    {
        service = std::make_unique<SettingsService>(nullptr, &devices, nullptr);
        // Loading must finish before the update below, which starts from the current settings and
        // changes only the fields named.
        syncWait(service->loadSettings());
        service->updateSettings([](AppSettings s) {
            s.businessName = u"Spice Hub"_s;
            s.ownerName = u"Ravi Kumar"_s;
            s.address = u"12 MG Road, Camp, Pune 411001"_s;
            s.phone = u"9876543210"_s;
            s.gstEnabled = true;
            s.gstRate = 5;
            return s;
        });
        UserSettingsDependencies deps;
        // Answers the PIN question with yes straight away, so no prompt can hold up the run.
        deps.sections.ownerPin = [](QWidget *, QString) -> QCoro::Task<bool> { co_return true; };
        deps.setThemeMode = [](AppThemeMode) -> QCoro::Task<> { co_return; };
        deps.lastBackupTime = []() -> QCoro::Task<std::optional<QDateTime>> {
            co_return std::nullopt;
        };
        deps.loadingDelay = std::chrono::milliseconds(0);
        screen = std::make_unique<UserSettingsScreen>(nullptr, service.get(), std::move(deps));
        screen->resize(1440, 900);
        screen->show();
        settle();
    }
    ~Fixture()
    {
        // The screen was given a plain pointer to the service, so it goes first, and settle() runs
        // its pending deletions while the service still exists.
        screen.reset();
        settle();
        service.reset();
    }
};

void switchingEntries(benchmark::State &state)
{
    Fixture f;
    const QStringList entries = {u"Tax & GST"_s, u"Theme"_s, u"Business Details"_s,
                                 u"Business Day"_s};
    std::vector<double> micros;
    int next = 0;
    for (auto _ : state) {
        // Four different entries in rotation, so no jump repeats the one before it; the fifth pass
        // is back at Tax & GST.
        const QString entry = entries[next++ % entries.size()];
        const auto start = std::chrono::steady_clock::now();
        f.screen->jumpToSection(entry);
        QCoreApplication::processEvents();
        f.screen->repaint();
        micros.push_back(microsSince(start));
        state.PauseTiming();
        // Clears objects awaiting deletion after the sample is taken and with the benchmark clock
        // paused, so they neither pile up nor count in a later switch.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(switchingEntries)->Unit(benchmark::kMillisecond);

// One letter typed into the business name (and taken out again every 20 letters, untimed).
void businessKeystroke(benchmark::State &state)
{
    Fixture f;
    f.screen->jumpToSection(QString::fromLatin1(UserSettingsScreen::BusinessDetails));
    settle();
    // The cast gives null if another section is open; the run is then skipped with an error
    // instead of timing the wrong form.
    auto *business = qobject_cast<BusinessDetailsSection *>(f.screen->section());
    if (!business) {
        state.SkipWithError("Business Details did not open");
        return;
    }
    syncWait(business->handleEditButtonTap());
    settle();
    // Looked up only once the edit tap has completed and its events have run.
    auto *field = qobject_cast<QPlainTextEdit *>(
        business->fieldWidget(BusinessDetailsSection::business));
    if (!field) {
        state.SkipWithError("no business name field");
        return;
    }
    field->setFocus();
    std::vector<double> micros;
    int typed = 0;
    for (auto _ : state) {
        // Keeps the text short so that its length does not drive the figures: pass 20 clears the
        // field and types one letter, pass 39 reaches 20 letters, pass 40 clears again.
        if (++typed % 20 == 0) {
            state.PauseTiming();
            field->clear();
            settle();
            state.ResumeTiming();
        }
        // Both events are made before the clock starts. sendEvent() delivers them directly and
        // does not take ownership, so they can live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, u"a"_s);
        const auto start = std::chrono::steady_clock::now();
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
        QCoreApplication::processEvents();
        f.screen->repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(businessKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
