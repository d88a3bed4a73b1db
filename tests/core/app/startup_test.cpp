/*
 * Runs single parts of the application's startup on their own: window setup, QR services, crash
 * reporting and the keyboard's recovery after a framework error. Fakes take the place of the
 * window manager and the background services and record the calls they get; syncWait drives the
 * coroutines to their end, and the captured log shows how a failure was reported. The keyboard
 * test works on process-wide state, the Qt message handler and KeyboardState, so it puts the outer
 * handler back before it checks anything.
 */
#include "core/app/startup.h"

#include "core/app/background_services.h"
#include "core/app/crash_reporting_service.h"
#include "core/app/keyboard_state.h"
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"

#include "support/fake_keychain.h"
#include "support/log_capture.h"
#include "support/recording_background_services.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A window manager that records the steps; it may never call back, or fail at one step.
class FakeWindowHost final : public WindowHost
{
public:
    enum class Ready
    {
        Later,
        Never
    };
    explicit FakeWindowHost(Ready ready = Ready::Later, QString failAt = {})
        : m_ready(ready), m_failAt(std::move(failAt))
    {
    }

    // Records its step directly and not through step(), so failAt cannot make this one fail. With
    // Never the callback is dropped, and only the caller's time limit can end the wait.
    void whenReadyToShow(std::function<void()> ready) override
    {
        steps << u"ready requested"_s;
        // The callback runs from the event loop after this function has returned, not inside the
        // call.
        if (m_ready == Ready::Later)
            QTimer::singleShot(0, std::move(ready));
    }
    void hideTitleBar() override { step(u"hide title bar"_s); }
    void setPreventClose(bool prevent) override
    {
        step(prevent ? u"prevent close"_s : u"allow close"_s);
    }
    void show() override { step(u"show"_s); }
    void focus() override { step(u"focus"_s); }
    void maximize() override { step(u"maximize"_s); }

    QStringList steps;

private:
    // Throws before recording, so the failed step is missing from the list: with "maximize" as
    // failAt the last entry is "focus". The default empty failAt matches no step.
    void step(const QString &name)
    {
        if (name == m_failAt)
            throw std::runtime_error("no screen");
        steps << name;
    }
    Ready m_ready;
    QString m_failAt;
};

} // namespace

TEST(Startup, WindowSetupRunsItsStepsInOrder)
{
    FakeWindowHost host;
    LogCapture log;
    // With a bound of an hour, only the ready callback can end this wait in reasonable time.
    syncWait(Startup::initWindow(host, 1h));
    EXPECT_EQ(host.steps, (QStringList{u"ready requested"_s, u"hide title bar"_s,
                                       u"prevent close"_s, u"show"_s, u"focus"_s, u"maximize"_s}));
    EXPECT_TRUE(log.matching(u"Window setup"_s).isEmpty());
}

TEST(Startup, WindowSetupFailureIsLoggedAndEndsAtOnce)
{
    // With a bound of an hour, waiting for it would hang the test.
    FakeWindowHost host(FakeWindowHost::Ready::Later, u"maximize"_s);
    LogCapture log;
    syncWait(Startup::initWindow(host, 1h));
    EXPECT_EQ(host.steps.last(), u"focus"_s);
    EXPECT_EQ(log.matching(u"Window setup failed: no screen"_s).size(), 1);
}

TEST(Startup, WindowThatNeverGetsReadyTimesOut)
{
    FakeWindowHost host(FakeWindowHost::Ready::Never);
    LogCapture log;
    // That this returns without throwing is part of the check: a window that is never ready must
    // not stop the startup.
    syncWait(Startup::initWindow(host, 20ms));
    EXPECT_EQ(log.lines().count(u"Window setup timed out after 5s — continuing startup anyway"_s),
              1);
}

TEST(Startup, QrServicesFollowTheSettings)
{
    struct Case
    {
        const char *name;
        bool lan, cloud, failServer;
        QStringList calls;
        bool logsFailure;
    };
    // The expected calls are in order: the LAN server comes first, then the relay and the menu
    // sync, which both hang on the cloud setting. In "port taken" the attempt is still recorded,
    // and its failure ends up in the log instead of being thrown to the caller.
    const Case cases[] = {
        {"both on", true, true, false, {u"qr server 9100"_s, u"relay"_s, u"menu sync"_s}, false},
        {"both off", false, false, false, {}, false},
        {"port taken", true, false, true, {u"qr server 9100"_s}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServices services;
        services.failServer = c.failServer;
        LogCapture log;
        syncWait(Startup::startQrOrderServerIfEnabled(c.lan, 9100, services));
        Startup::startQrCloudRelayIfEnabled(c.cloud, services);
        EXPECT_EQ(services.calls, c.calls);
        EXPECT_EQ(
            log.matching(u"QR ordering server failed to start: Address already in use"_s).size(),
            c.logsFailure ? 1 : 0);
    }
}

TEST(Startup, CrashReportingRunsTheAppDirectlyWithoutADataSourceName)
{
    // Makes the result independent of the environment the tests are started in.
    qunsetenv("KAVREL_CRASH_DSN");
    LogCapture log;
    int runs = 0;
    const int code = syncWait(CrashReportingService::run([&]() -> QCoro::Task<int> {
        ++runs;
        co_return 3;
    }));
    // The app's own return value comes back as the exit code, and the counter shows that it was
    // started just once.
    EXPECT_EQ(code, 3);
    EXPECT_EQ(runs, 1);
    const QStringList warned = log.matching(u"Crash reporting is not configured"_s);
    ASSERT_EQ(warned.size(), 1);
    EXPECT_TRUE(warned.first().startsWith(u"⚠️"_s));
}

TEST(Startup, ScrubbedEventKeepsOnlyTheListedFields)
{
    const QJsonObject event{
        {u"event_id"_s, u"e1"_s},     {u"release"_s, u"1.0"_s},
        {u"exception"_s, u"boom"_s},  {u"user"_s, QJsonObject{{u"id"_s, u"u"_s}}},
        {u"message"_s, u"secret"_s},  {u"server_name"_s, u"counter-pc"_s},
        {u"logger"_s, u"pos"_s},      {u"transaction"_s, u"/bill"_s},
        {u"culprit"_s, u"main.cpp"_s}};
    const QJsonObject scrubbed = CrashReportingService::scrubBeforeSend(event, {});
    // Nine fields go in and four come out. QJsonObject keeps its keys sorted, hence the
    // alphabetical order here and not that of the event above.
    EXPECT_EQ(scrubbed.keys(),
              (QStringList{u"event_id"_s, u"exception"_s, u"release"_s, u"user"_s}));
}

TEST(Startup, FrameworkErrorResyncsKeyboardBeforePreviousHandler)
{
    KeyboardState &keys = KeyboardState::instance();
    // Claims that Ctrl is held, whatever the real keyboard does. A resync can therefore keep Ctrl
    // but has no ground to keep F9.
    keys.setModifierQuery([] { return Qt::KeyboardModifiers(Qt::ControlModifier); });
    QWindow window;
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::ControlModifier);
    QCoreApplication::sendEvent(&window, &ctrl);
    QCoreApplication::sendEvent(&window, &f9); // its release is never seen
    ASSERT_EQ(keys.pressedKeys().size(), 2);

    // A Qt message handler is a plain function pointer, so the lambda below cannot capture; what
    // it sees has to go into statics.
    static QSet<int> seenByPrevious;
    static bool previousCalled = false;
    const QtMessageHandler outer =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {
            previousCalled = true;
            seenByPrevious = KeyboardState::instance().pressedKeys();
        });
    // Installed on top of the recorder, which makes the recorder the previous handler. The pressed
    // keys it reads are then those left after the resync: Ctrl and F9 before, Ctrl alone after.
    installFrameworkErrorHook();
    qCritical("render failed");
    qInstallMessageHandler(outer);

    EXPECT_TRUE(previousCalled);
    EXPECT_EQ(seenByPrevious, QSet<int>{Qt::Key_Control});
}
