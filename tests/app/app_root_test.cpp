/*
 * Drives the application's root widget through splash, error, sign-in and home content, and checks
 * the start-up, resume and update steps around it. Most root tests hold the sign-in restore and
 * the minimum splash time behind two gates, so a test picks the order in which they end, calls
 * settle() and reads shownContent(). Later tests use the real sign-in state, over a fake keychain
 * and in one case a loopback cloud server. Hooks and service instances are process-wide and often
 * refer to a test's locals, so the tests that set them clear them again at the end.
 */
#include "app/app_initializer.h"
#include "app/app_root.h"
#include "app/home_screen.h"
#include "app/splash_screen.h"
#include "app/update_dialog.h"
#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/theme/theme_controller.h"
#include "core/utils/sync_wait.h"
#include "design/design_fixture.h"
#include "features/account/auth_state.h"
#include "features/account/ui/login_screen.h"
#include "features/account/ui/signed_out_page.h"
#include "features/cloud/api_client.h"
#include "features/orders/device_id_service.h"
#include "features/settings/settings_service.h"
#include "features/support/update_service.h"
#include "features/settings/settings_theme_settings.h"
#include "models/app_settings.h"

#include "app/app_fakes.h"
#include "local_cloud/cloud_accounts.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/fake_keychain.h"
#include "support/log_capture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

class AppRootTest : public DesignTest
{
protected:
    // The root with a minimum-splash clock the test controls.
    AppRoot *makeRoot()
    {
        auto *root = new AppRoot(&auth,
                                 [this](std::chrono::milliseconds ms) -> QCoro::Task<> {
                                     // The requested time is written down instead of waited for,
                                     // so a test can check the length of the splash without
                                     // spending it. The wait then lasts until clock is opened.
                                     askedDelays.append(int(ms.count()));
                                     co_await clock.wait();
                                 },
                                 window());
        root->resize(1280, 720);
        root->show();
        return root;
    }
    // Lets started tasks run on and the timers they set for the next frame fire.
    static void settle()
    {
        // One pass can resume a task that posts more work, which the next pass then delivers. Real
        // delays are not waited for here; tests with those use QTest::qWaitFor().
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    GatedAuth auth;
    Gate clock;
    QList<int> askedDelays;
};

} // namespace

TEST_F(AppRootTest, SplashLastsForTheMinimumAndForTheRestore)
{
    // Which finishes first: the restore (fast) or the 480 ms (slow restore).
    for (const bool restoreFirst : {true, false}) {
        SCOPED_TRACE(restoreFirst ? "fast restore" : "slow restore");
        // The second round reuses the fixture's gates, which the first round left open. Without
        // closing them its restore and its clock would end at once, and the splash checks would
        // fail.
        auth.gate.close();
        clock.close();
        askedDelays.clear();
        AppRoot *root = makeRoot();
        EXPECT_EQ(root->shownContent(), u"splash"_s);
        EXPECT_EQ(askedDelays, QList<int>{480});

        (restoreFirst ? auth.gate : clock).open();
        settle();
        EXPECT_EQ(root->shownContent(), u"splash"_s) << "one of the two is still running";
        EXPECT_FALSE(root->isReady());

        (restoreFirst ? clock : auth.gate).open();
        settle();
        EXPECT_TRUE(root->isReady());
        EXPECT_EQ(root->shownContent(), u"home"_s);
        EXPECT_NE(qobject_cast<HomeScreen *>(root->currentContent()), nullptr);
        // Both rounds share auth, so the first root goes before the second one starts to use it.
        delete root;
    }
}

TEST_F(AppRootTest, FailedRestoreShowsTheErrorAndRetryRestoresAgain)
{
    auth.failure = u"The saved data could not be opened."_s;
    // With the clock open beforehand, the restore alone decides when the splash ends. Once its
    // gate opens, GatedAuth throws the failure text as an AppException, and the error view has to
    // show that text unchanged.
    clock.open();
    AppRoot *root = makeRoot();
    auth.gate.open();
    settle();

    ASSERT_EQ(root->shownContent(), u"error"_s);
    auto *view = qobject_cast<ErrorView *>(root->currentContent());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->findChild<QLabel *>(u"errorTitle"_s)->text(), u"Something went wrong"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"errorText"_s)->text(),
              u"The saved data could not be opened."_s);

    // Retry: the splash again, for at least another 480 ms, and a second restore.
    auth.failure.reset();
    // The gates are closed before the click because the retry runs initialize() again and would
    // pass straight through open ones, leaving no splash to look at.
    auth.gate.close();
    clock.close();
    QTest::mouseClick(view->findChild<QPushButton *>(u"retry"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(root->shownContent(), u"splash"_s);
    EXPECT_FALSE(root->errorText().has_value());
    // GatedAuth counts its initialize() calls: one from the first start and one from the retry.
    EXPECT_EQ(auth.calls, 2);
    auth.gate.open();
    settle();
    EXPECT_EQ(root->shownContent(), u"splash"_s);
    clock.open();
    settle();
    EXPECT_EQ(root->shownContent(), u"home"_s);
}

TEST_F(AppRootTest, FollowsTheSignInStatusOnceReady)
{
    auth.outcome = AuthStatus::loggedOut;
    clock.open();
    AppRoot *root = makeRoot();
    auth.gate.open();
    settle();
    EXPECT_EQ(root->shownContent(), u"login"_s);

    auth.setStatusForTest(AuthStatus::loading);
    // The content is read straight after the status is set, with no settle() between: once the
    // root is ready, a status change has to switch the content within the same call.
    EXPECT_EQ(root->shownContent(), u"loading"_s);
    auth.setStatusForTest(AuthStatus::loggedIn);
    EXPECT_EQ(root->shownContent(), u"home"_s);
    EXPECT_EQ(HomeScreen::home(), root->homeScreen());
    auth.setStatusForTest(AuthStatus::loggedOut);
    EXPECT_EQ(root->shownContent(), u"login"_s);
    // Deferred deletions are not carried out by processEvents() when no event loop is running, so
    // they are sent by hand before home() is expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(HomeScreen::home(), nullptr) << "signing out takes the home screen away";
}

namespace {

// An update service whose check result the test sets.
struct SettableUpdates
{
    UpdateService service;
    void report(std::optional<UpdateCheckResult> result)
    {
        service.setLastResultForTest(std::move(result));
    }
};

UpdateCheckResult update(const QString &version, bool mandatory, bool upToDate)
{
    UpdateCheckResult r;
    r.version = version;
    r.installerUrl = u"https://downloads.kavrel.app/k.exe"_s;
    // A SHA-256 digest is 64 hexadecimal digits long, so this has the right shape without
    // belonging to a real installer.
    r.sha256 = QString(64, u'a');
    r.mandatory = mandatory;
    r.upToDate = upToDate;
    return r;
}

} // namespace

TEST_F(AppRootTest, MandatoryUpdateOpensTheDialogOnceWhenReady)
{
    SettableUpdates updates;
    UpdateService::setInstance(&updates.service);
    int opened = 0;
    AppRoot::setUpdateDialogOpener([&](QWidget *) { ++opened; });
    auth.outcome = AuthStatus::loggedOut;
    AppRoot *root = makeRoot();

    // Results that never open it, and a mandatory one arriving during the splash.
    updates.report(update(u"2.0.0"_s, false, false));
    // Mandatory but already up to date, so there is nothing to install. The next result is both
    // mandatory and outstanding; it arrives too early to be shown and has to be kept until the
    // splash is over.
    updates.report(update(u"2.0.0"_s, true, true));
    updates.report(update(u"2.0.0"_s, true, false));
    settle();
    EXPECT_EQ(opened, 0) << "nothing opens over the splash";

    auth.gate.open();
    clock.open();
    settle();
    ASSERT_EQ(root->shownContent(), u"login"_s);
    EXPECT_EQ(opened, 1) << "opens once initialisation has finished";

    updates.report(update(u"2.0.1"_s, true, false));
    settle();
    EXPECT_EQ(opened, 1) << "at most once per root";

    // A result arriving later, while the sign-in screen is shown, opens it once.
    updates.report(std::nullopt);
    AppRoot *second = makeRoot();
    settle();
    ASSERT_EQ(second->shownContent(), u"login"_s);
    EXPECT_FALSE(second->mandatoryUpdateShown());
    updates.report(update(u"2.0.2"_s, true, false));
    settle();
    EXPECT_EQ(opened, 2);
    updates.report(update(u"2.0.3"_s, true, false));
    settle();
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(second->mandatoryUpdateShown());

    // The opener holds a reference to the local counter and the service instance is a local too,
    // so both are taken out before the test returns.
    AppRoot::setUpdateDialogOpener({});
    UpdateService::setInstance(nullptr);
}

TEST_F(AppRootTest, OverlaysLieAboveTheSignedInContentButNeverAboveSplashOrError)
{
    QStringList built;
    auto overlay = [&](const QString &name) {
        // The name is captured by value because the factory runs long after overlay() has returned
        // and its parameter is gone; built outlives the factories and can be held by reference.
        return [&built, name](QWidget *parent) {
            built << name;
            auto *w = new QWidget(parent);
            w->setObjectName(name);
            return w;
        };
    };
    AppRoot::setOverlayFactories({overlay(u"waiterCalls"_s), overlay(u"qrOrders"_s)});
    auth.failure = u"Locked"_s;
    clock.open();
    AppRoot *root = makeRoot();
    EXPECT_TRUE(root->overlays().isEmpty()) << "splash";
    auth.gate.open();
    settle();
    ASSERT_EQ(root->shownContent(), u"error"_s);
    EXPECT_TRUE(root->overlays().isEmpty()) << "error view";

    auth.failure.reset();
    // Both gates are still open and the failure is cleared, so this one call runs through the
    // splash to the home screen.
    root->retry();
    settle();
    ASSERT_EQ(root->shownContent(), u"home"_s);
    const QList<QWidget *> overlays = root->overlays();
    ASSERT_EQ(overlays.size(), 2);
    EXPECT_EQ(built, (QStringList{u"waiterCalls"_s, u"qrOrders"_s}));
    EXPECT_EQ(overlays[0]->geometry(), root->rect());
    // Stacking: the QR order alerts on top, then the waiter calls, then the content.
    const QObjectList children = root->children();
    // Qt draws sibling widgets in the order of the parent's child list, so the one with the higher
    // index lies on top.
    EXPECT_GT(children.indexOf(overlays[1]), children.indexOf(overlays[0]));
    EXPECT_TRUE(overlays[1]->isVisible());

    auth.setStatusForTest(AuthStatus::loggedOut);
    EXPECT_EQ(root->overlays().size(), 2) << "the overlays lie above the sign-in screen too";
    EXPECT_EQ(built.size(), 2) << "and are not built again";
    AppRoot::setOverlayFactories({});
}

TEST_F(AppRootTest, KindsCrossFadeButTheSignInViewChangesDirectly)
{
    // Animations are off in the other tests so that end states show at once. The switch is
    // process-wide and goes back off at the end.
    Motion::setAnimationsEnabled(true);
    auth.outcome = AuthStatus::loggedOut;
    AppRoot *root = makeRoot();
    EXPECT_EQ(root->crossFade(), nullptr) << "nothing to fade from at first";
    auth.gate.open();
    clock.open();
    settle();
    ASSERT_EQ(root->shownContent(), u"login"_s);
    ASSERT_NE(root->crossFade(), nullptr) << "splash to sign-in view";
    EXPECT_TRUE(root->crossFade()->isRunning());
    EXPECT_EQ(root->crossFade()->geometry(), root->rect());

    // Wait the fade out; then a change inside the sign-in view replaces directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->crossFade() == nullptr; }, 2000));
    auth.setStatusForTest(AuthStatus::loggedIn);
    EXPECT_EQ(root->shownContent(), u"home"_s);
    // A fade begun by this change would still be running now, so a null here means that the home
    // screen replaced the sign-in view directly.
    EXPECT_EQ(root->crossFade(), nullptr);
    Motion::setAnimationsEnabled(false);
}

TEST_F(AppRootTest, TheSignInViewStartsInTheEmailAndTabGoesRoundItsColumn)
{
    AppRoot::setLoginScreenFactory(
        [this](QWidget *parent) { return new LoginScreen({}, &auth, {}, parent); });
    auth.outcome = AuthStatus::loggedOut;
    AppRoot *root = makeRoot();
    // A widget has the application's keyboard focus only while its window is active, and the wait
    // below depends on that.
    root->activateWindow();
    auth.gate.open();
    clock.open();
    settle();
    ASSERT_EQ(root->shownContent(), u"login"_s);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 2000));

    const auto focusedName = [] {
        QWidget *focused = QApplication::focusWidget();
        // Accessible names are compared because they identify the control a user would be told
        // about, whatever its class or object name.
        return focused ? QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name)
                       : QString();
    };
    QStringList forwards{focusedName()};
    // The column has seven stops, so seven Tabs from the email field lead back to it and the list
    // ends with its first entry. The backward walk starts from there: two steps give Google, then
    // Create account.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forwards << focusedName();
    }
    QStringList backwards{focusedName()};
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backwards << focusedName();
    }
    AppRoot::setLoginScreenFactory({});
    EXPECT_EQ(forwards, (QStringList{u"Email address"_s, u"Password"_s, u"Show password"_s,
                                     u"Forgot password?"_s, u"Sign in"_s, u"Create account"_s,
                                     u"Continue with Google"_s, u"Email address"_s}));
    EXPECT_EQ(backwards,
              (QStringList{u"Email address"_s, u"Continue with Google"_s, u"Create account"_s}));
}

TEST_F(AppRootTest, SplashShowsTheVersionCaption)
{
    QCoreApplication::setApplicationVersion(u"1.4.2"_s);
    SplashScreen splash;
    EXPECT_TRUE(splash.versionText().isEmpty()) << "the version arrives after the first frame";
    // The caption gets its version from work that runs after the constructor, so events have to be
    // processed before it is complete.
    settle();
    EXPECT_EQ(splash.caption(), u"v1.4.2  ·  Kavrel"_s);
    EXPECT_DOUBLE_EQ(splash.markReveal(), 1.0); // animation is off in tests: the end state
    EXPECT_DOUBLE_EQ(splash.captionFade(), 1.0);
    QCoreApplication::setApplicationVersion(QString());
}

TEST(AppLifecycle, OneHandlerPerProcessHowEverOftenSignInRuns)
{
    RecordingSessionServices services;
    SessionServices::setInstance(&services);
    GatedAuth signedIn;
    signedIn.setStatusForTest(AuthStatus::loggedIn);
    AuthState::setInstance(&signedIn);

    syncWait(AppInitializer::run());
    syncWait(AppInitializer::run()); // a second sign-in
    EXPECT_EQ(services.calls,
              (QStringList{u"preload"_s, u"backup"_s, u"preload"_s, u"backup"_s}));

    services.calls.clear();
    // The signal is emitted by hand, so whatever run() connected to the application gets it. A
    // second handler from the second run() would double the list to four calls.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCoreApplication::processEvents();
    EXPECT_EQ(services.calls, (QStringList{u"backup"_s, u"tickets"_s}))
        << "one resume, one backup check and one ticket check";

    services.calls.clear();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(services.calls.isEmpty());

    AuthState::setInstance(nullptr);
    SessionServices::setInstance(nullptr);
}

// A due backup uploads a year of bills for as long as the network takes: the signed-in start-up
// (and so the home screen) does not wait for it, and its failure ends in the log, not the screen.
TEST(AppLifecycle, TheSignedInStartUpDoesNotWaitForTheScheduledBackup)
{
    RecordingSessionServices services;
    Gate upload;
    services.backupGate = &upload;
    services.backupFailure = u"Drive is unreachable"_s;
    SessionServices::setInstance(&services);
    GatedAuth signedIn;
    signedIn.setStatusForTest(AuthStatus::loggedIn);
    AuthState::setInstance(&signedIn);
    LogCapture log;

    bool started = false;
    // A coroutine lambda reads its captures from the lambda object, not from its own frame, so
    // startUp has to stay alive until the task has finished.
    auto startUp = [&started]() -> QCoro::Task<> {
        QCoro::Task<> initializing = AppInitializer::run();
        co_await std::move(initializing);
        started = true;
    };
    QCoro::Task<> running = startUp();
    QCoreApplication::processEvents();
    // The upload gate is still closed here, so started can be true only if run() returned while
    // the backup was waiting.
    EXPECT_TRUE(started) << "the start-up waited for the backup";
    EXPECT_EQ(services.calls, (QStringList{u"preload"_s, u"backup"_s}));
    EXPECT_TRUE(log.matching(u"Scheduled backup failed"_s).isEmpty());

    // Opening the gate resumes the backup, which then throws. By now the start-up is over, so the
    // error has to be caught and logged by whatever runs the backup.
    upload.open();
    QCoreApplication::processEvents();
    EXPECT_FALSE(log.matching(u"Scheduled backup failed: Drive is unreachable"_s).isEmpty());
    syncWait(std::move(running));

    AuthState::setInstance(nullptr);
    SessionServices::setInstance(nullptr);
}

TEST(AppLifecycle, ResumeChecks)
{
    struct Case
    {
        const char *name;
        AuthStatus status;
        std::optional<QString> backupFailure;
        QStringList calls;
        QString logged;
    };
    const Case cases[] = {
        {"signed out: no ticket check", AuthStatus::loggedOut, std::nullopt, {u"backup"_s}, {}},
        {"a failing backup stays in the log", AuthStatus::loggedIn, u"Drive refused"_s,
         {u"backup"_s, u"tickets"_s}, u"Scheduled backup failed: Drive refused"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSessionServices services;
        services.backupFailure = c.backupFailure;
        GatedAuth auth;
        auth.setStatusForTest(c.status);
        AppLifecycleHandler handler(&services, &auth);
        LogCapture log;
        // With no backup gate set, the recording services finish or throw without suspending, so
        // the calls and the log line can be checked without processing events. In the second case
        // the ticket check has to follow although the backup failed.
        handler.onLifecycleChange(Qt::ApplicationActive);
        EXPECT_EQ(services.calls, c.calls);
        if (!c.logged.isEmpty()) {
            EXPECT_FALSE(log.matching(c.logged).isEmpty());
        }
    }
}

TEST(SignInState, ThemeStaysLightUntilTheStoredSignInIsRestored)
{
    TempDataFolder folder;
    FakeKeychain keychain(true);
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    syncWait(HiveService::init());
    AppSettings dark;
    dark.themeMode = AppThemeMode::dark;
    HiveService::requireBox(u"settingsBox"_s).putValue(u"app_settings"_s, dark.toMap());
    // A stored session whose token is good for an hour: nothing is asked of the cloud.
    const QByteArray claims = QJsonDocument(QJsonObject{
        {u"exp"_s, QDateTime::currentDateTimeUtc().addSecs(3600).toSecsSinceEpoch()}})
                                  .toJson(QJsonDocument::Compact);
    // The token has the three dot-separated parts of a JWT. The claims go in the middle as
    // URL-safe base64 without padding, with the expiry in seconds since the epoch; "h" and "s"
    // merely fill the outer places.
    keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken),
                            u"h."_s + QString::fromLatin1(claims.toBase64(
                                          QByteArray::Base64UrlEncoding |
                                          QByteArray::OmitTrailingEquals)) + u".s"_s);
    keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionUserId), u"user-1"_s);

    ThemeController &theme = ThemeController::instance();
    theme.setSettings(std::make_unique<SettingsThemeSettings>(SettingsService::instance()));
    // Dark is already stored, but the theme has to stay light until the sign-in has been restored.
    EXPECT_FALSE(theme.isDark());

    QStringList steps;
    AuthState::setSignedInStartup([&]() -> QCoro::Task<> {
        // Records which theme is in force at the moment the start-up hook runs; checking after
        // initialize() alone would not show the order of the two.
        steps << (theme.isDark() ? u"startup after theme"_s : u"startup before theme"_s);
        co_return;
    });
    AuthState state;
    syncWait(state.initialize());
    EXPECT_EQ(state.status(), AuthStatus::loggedIn);
    EXPECT_TRUE(theme.isDark());
    EXPECT_EQ(steps, QStringList{u"startup after theme"_s});

    AuthState::setSignedInStartup({});
    // The theme controller outlives this test, so it is given settings held in memory before the
    // storage behind the current ones is reset.
    theme.setSettings(std::make_unique<MemoryThemeSettings>());
    theme.setThemeMode(AppThemeMode::light);
    SecureStorage::resetForTesting();
    HiveService::resetForTesting();
}

// Signed out, the root shows the signed-out page; signing in there through the cloud account
// brings the home screen, and signing out brings the page back.
TEST_F(AppRootTest, TheSignedOutPageSignsInAndSignOutReturnsToIt)
{
    FakeKeychain keychain(true);
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    DeviceIdService::resetForTesting();
    syncWait(HiveService::init());
    LoopbackCloudServer cloud;
    ApiClient::setCloudApiRoot(cloud.apiRoot());
    QString code;
    // Takes the text after the last ": " of the line, so a line ending in ": 123456" gives 123456.
    // The sign-up below needs this order: the code is sent, then verified, and then the account is
    // created.
    cloud.accounts().setCodeSink([&code](const QString &line) { code = line.section(u": "_s, -1); });
    cloud.accounts().sendOtp({{u"email"_s, u"asha@example.in"_s}, {u"purpose"_s, u"SIGNUP"_s}});
    cloud.accounts().verifyOtp(
        {{u"email"_s, u"asha@example.in"_s}, {u"otp"_s, code}, {u"purpose"_s, u"SIGNUP"_s}});
    ASSERT_EQ(cloud.accounts()
                  .signup({{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Secret#123"_s}})
                  .status,
              200);

    AuthState state;
    // This delay ends at once, so the splash lasts just as long as the real restore. Sign-in goes
    // through the loopback server, which is why the steps below wait on a condition instead of
    // calling settle().
    auto *root = new AppRoot(&state, [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; },
                             window());
    root->resize(1280, 720);
    root->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->shownContent() == u"login"_s; }, 5000));
    auto *page = root->findChild<SignedOutPage *>();
    ASSERT_NE(page, nullptr);

    QTest::keyClicks(page->findChild<QLineEdit *>(u"email"_s), u"asha@example.in"_s);
    QTest::keyClicks(page->findChild<QLineEdit *>(u"password"_s), u"wrong"_s);
    QTest::mouseClick(page->findChild<QAbstractButton *>(u"signIn"_s), Qt::LeftButton);
    auto *error = page->findChild<QLabel *>(u"signInError"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 5000));
    EXPECT_EQ(error->text(), u"Invalid email or password"_s);

    // setText() replaces whatever the failed attempt left in the field, where keyClicks() would
    // add to it.
    page->findChild<QLineEdit *>(u"password"_s)->setText(u"Secret#123"_s);
    QTest::mouseClick(page->findChild<QAbstractButton *>(u"signIn"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->shownContent() == u"home"_s; }, 10000));
    EXPECT_EQ(state.status(), AuthStatus::loggedIn);

    syncWait(state.logout());
    EXPECT_EQ(root->shownContent(), u"login"_s);
    EXPECT_NE(root->findChild<SignedOutPage *>(), nullptr);

    // The root refers to the local state but belongs to the fixture's window, so it has to go
    // before state leaves scope.
    delete root;
    ApiClient::setCloudApiRoot({});
    DeviceIdService::resetForTesting();
    SecureStorage::resetForTesting();
    HiveService::resetForTesting();
}

// A required update that could not be downloaded, put off with "Continue for now": the dialog
// closes, the signed-in screens are there to work with, and the next check opens it again.
TEST_F(AppRootTest, AFailedRequiredUpdateLetsTheTillWorkUntilTheNextCheck)
{
    SettableUpdates updates;
    UpdateService::setInstance(&updates.service);
    AppRoot::setUpdateDialogOpener([](QWidget *parent) { UpdateDialog::open(parent, false); });
    clock.open();
    auth.gate.open();
    AppRoot *root = makeRoot();
    settle();
    ASSERT_EQ(root->shownContent(), u"home"_s);

    // The failed download is set before the result is reported, so the dialog opens on the
    // failure, where the button to continue is offered.
    updates.service.setInstallStateForTest(UpdateInstallStage::failed, 0,
                                           u"Exception: Update download address not allowed"_s);
    updates.report(update(u"2.0.0"_s, true, false));
    settle();
    auto dialogs = [root] {
        int open = 0;
        // Counts visible dialogs, because a closed one may still be a child of the window until it
        // is deleted.
        for (UpdateDialog *d : root->window()->findChildren<UpdateDialog *>())
            open += d->isVisible();
        return open;
    };
    ASSERT_EQ(dialogs(), 1);
    auto *dialog = root->window()->findChild<UpdateDialog *>();
    auto *continueButton = dialog->findChild<QAbstractButton *>(u"updateContinue"_s);
    ASSERT_NE(continueButton, nullptr);
    continueButton->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs() == 0; }, 2000));
    EXPECT_EQ(root->shownContent(), u"home"_s);
    EXPECT_TRUE(root->currentContent()->isEnabled());
    // Putting the update off clears this mark, so the same version reported again opens the dialog
    // once more. In the earlier test the opener just counts and nothing is put off, so the mark
    // stays set.
    EXPECT_FALSE(root->mandatoryUpdateShown());

    updates.report(update(u"2.0.0"_s, true, false)); // the next check
    settle();
    EXPECT_EQ(dialogs(), 1);

    AppRoot::setUpdateDialogOpener({});
    UpdateService::setInstance(nullptr);
}
