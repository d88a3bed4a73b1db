/*
 * Prepares everything a test of the settings screen needs and takes it down again. SetUp builds
 * the services over the stores and signs in, dependencies() wires them to the screen along with
 * fakes that record or return fixture fields, and open() shows the result. Tests then act through
 * the screen or change(), and read the outcome from the dialogs, toasts, requests and audit
 * entries. Fields such as pinAnswer, pickedFile and clock are read at each call, so a test may
 * alter them while the screen is open.
 */
#pragma once

#include "features/cloud/cloud_fixture.h"

#include "core/sync/device_sync_broadcaster.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/theme_applier.h"
#include "features/account/auth_repository.h"
#include "features/printing/printer_discovery_service.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/user_settings_screen.h"
#include "features/staff/audit_log_service.h"

#include <QApplication>
#include <QDir>
#include <QTest>

// The settings screen over real stores in a temporary data folder, the loopback cloud account
// (PUT "/auth/update-user-details" and DELETE "/auth/delete-account" answer ok unless a test
// routes them otherwise), owner PIN answers that are recorded, and toasts that stay.
class SettingsScreenFixture : public CloudFixture
{
protected:
    class QuietBroadcaster final : public DeviceSyncBroadcaster
    {
    public:
        void broadcastSettingsUpdate(const QJsonObject &) override {}
    };

    void SetUp() override
    {
        // The base comes first, because the boxes and the server used below depend on its set-up.
        CloudFixture::SetUp();
        ThemeApplier::install();
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        service = std::make_unique<SettingsService>(nullptr, &devices, nullptr);
        syncWait(service->loadSettings());
        account = std::make_unique<AuthRepository>(&ApiClient::client(), service.get());
        audit = std::make_unique<AuditLogService>(
            HiveService::requireBox(QString::fromLatin1(AuditLogService::BoxName)));
        profiles = std::make_unique<PrinterProfileRepository>(
            &HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)),
            [] { return std::optional<PrinterConfig>(); });
        PrinterDiscoveryService::Sources sources;
        // Finds no network printers, so results don't depend on the network the tests run in.
        sources.networkPrinters = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
        discovery = std::make_unique<PrinterDiscoveryService>(sources);
        server.route("PUT", u"/auth/update-user-details"_qs,
                     [](const LoopbackCloudServer::Request &) {
                         return LoopbackCloudServer::Reply::json(QJsonObject{{u"ok"_qs, true}});
                     });
        server.route("DELETE", u"/auth/delete-account"_qs,
                     [](const LoopbackCloudServer::Request &) {
                         return LoopbackCloudServer::Reply::json(QJsonObject{{u"ok"_qs, true}});
                     });
        signIn();
    }
    // Dialogs and the screen go before the services, whose raw pointers the screen was given.
    // Deferred deletions are flushed in between, while those services still exist, and the base is
    // torn down last.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KavrelDialogShell *>(w))
                delete w;
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        discovery.reset();
        profiles.reset();
        audit.reset();
        account.reset();
        service.reset();
        ScaledAppToast::setScheduler({});
        CloudFixture::TearDown();
    }

    // The result holds raw pointers to the fixture's members and lambdas that capture it, so it
    // must not be used after TearDown.
    UserSettingsDependencies dependencies()
    {
        UserSettingsDependencies deps(PrinterTestSectionDependencies{
            profiles.get(), &manager, discovery.get(), {}, std::chrono::milliseconds(0)});
        // Records the reason shown to the owner and answers at once with pinAnswer, without
        // opening a PIN dialog.
        deps.sections.ownerPin = [this](QWidget *, QString reason) -> QCoro::Task<bool> {
            pinReasons.append(reason);
            co_return pinAnswer;
        };
        deps.sections.audit = audit.get();
        deps.sections.account = account.get();
        QDir().mkpath(folder.supportDirectory());
        deps.sections.supportDir = folder.supportDirectory();
        deps.sections.pickImage = [this](QWidget *) -> QCoro::Task<QString> { co_return pickedFile; };
        deps.auth = &auth;
        // Notes the requested mode and also applies it to the service, so the screen sees the
        // change as a real one.
        deps.setThemeMode = [this](AppThemeMode mode) -> QCoro::Task<> {
            themeModes.append(mode);
            service->updateTheme(mode);
            co_return;
        };
        deps.lastBackupTime = [this]() -> QCoro::Task<std::optional<QDateTime>> {
            co_return lastBackup;
        };
        deps.now = [this] { return clock; };
        // Zero delays keep the tests from waiting on real time.
        deps.loadingDelay = std::chrono::milliseconds(0);
        deps.signOutSettle = std::chrono::milliseconds(0);
        return deps;
    }

    UserSettingsScreen *open(int width = 1500, int height = 900)
    {
        screen = std::make_unique<UserSettingsScreen>(nullptr, service.get(), dependencies());
        screen->resize(width, height);
        screen->show();
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        settle();
        return screen.get();
    }

    // Changes settings behind the screen's back, as another part of the program might, then lets
    // the screen react. The edit works in place on a copy, which is handed back to the service.
    void change(const std::function<void(AppSettings &)> &edit)
    {
        service->updateSettings([&](AppSettings s) {
            edit(s);
            return s;
        });
        settle();
    }

    // Deferred deletions are sent explicitly because processEvents alone may leave them pending.
    // Several turns are needed, as handling one event can post another.
    static void settle(int turns = 5)
    {
        for (int i = 0; i < turns; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static bool waitFor(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, 5000);
    }

    // Searches all widgets of the application, since a dialog may be a window of its own. Hidden
    // ones are skipped: a closed dialog can linger until it is deleted. Returns null when none is
    // showing.
    template <typename T> static T *openDialog()
    {
        settle();
        for (QWidget *w : QApplication::allWidgets())
            if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    static QStringList toasts()
    {
        QStringList out;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *t = qobject_cast<ScaledAppToast *>(w))
                out << t->message();
        return out;
    }
    // Bodies of the account update requests that reached the loopback server, parsed as JSON.
    QList<QJsonObject> sentUpdates() const
    {
        QList<QJsonObject> out;
        for (const auto &r : server.requestsTo(u"/auth/update-user-details"_qs))
            out << r.json();
        return out;
    }
    QStringList auditDetails() const
    {
        QStringList out;
        for (const AuditLogEntry &e : audit->getRecent())
            out << e.details;
        return out;
    }

    // Declared before the service, which keeps its address, and so destroyed after it.
    QuietBroadcaster devices;
    std::unique_ptr<SettingsService> service;
    std::unique_ptr<AuthRepository> account;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<PrinterProfileRepository> profiles;
    PrinterManager manager;
    std::unique_ptr<PrinterDiscoveryService> discovery;
    std::unique_ptr<UserSettingsScreen> screen;
    QStringList pinReasons;
    // The owner PIN is accepted unless a test sets this to false.
    bool pinAnswer = true;
    QString pickedFile;
    QList<AppThemeMode> themeModes;
    std::optional<QDateTime> lastBackup;
    // A fixed noon, so that anything the screen works out from the current time is the same on
    // every run.
    QDateTime clock = QDateTime(QDate(2026, 12, 15), QTime(12, 0));
};
