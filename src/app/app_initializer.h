#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AuthState;
class SessionServices;
class StartupRepair;

// The start-up steps after a restored or new sign-in: the preload of the recent months of closed
// orders (awaited), the lifecycle handler, and the scheduled-backup check, which is started and
// not awaited: a due backup uploads while the home screen is already in use, and its failure goes
// to the debug log as on a resume. Throws what the preload throws; the sign-in state that called
// it logs that.
class AppInitializer final
{
public:
    AppInitializer() = delete;
    static QCoro::Task<> run();
    // Registers the signed-in services this build has (the order history preload); the backup
    // schedule and the support tickets register themselves when they exist.
    static void registerBuiltServices();
    // The sign-in state's seams this build fills (at sign-out the support tickets are forgotten).
    // Part of registerBuiltServices.
    static void registerSignInServices();
    // The record owners' cloud push (its outbox, and the records it re-reads when it flushes)
    // and the device broadcast. Part of registerBuiltServices; registering again changes nothing.
    static void registerSyncServices();
    // The start-up check, run once the owners' push and broadcast are registered: what it
    // repairs (a freed table, a removed running order) is owed to the account like any local
    // change, queued in the outbox and sent once the session is up. Null repair: the
    // process-wide one. A failure is logged ("Start-up check failed: <error>"). Answers what the
    // user is told, none when no bill needed a repair.
    static std::optional<QString> runStartupRepair(StartupRepair *repair = nullptr);
};

// Re-checks the scheduled backup and, while signed in, the support tickets whenever the
// application comes back to the foreground. Failures go to the debug log only ("Scheduled
// backup failed: <error>", "Support ticket check failed: <error>").
//
// There is one per process: every sign-in runs the initialiser again, and a handler added on each
// run would back up and poll once more per sign-in on every return to the foreground.
class AppLifecycleHandler final : public QObject
{
    Q_OBJECT
public:
    // The process's handler, created and connected to the application's state changes on the
    // first call; later calls return the same one.
    static AppLifecycleHandler &ensureRegistered();
    // Tests build their own over their fakes; it listens to nothing by itself.
    AppLifecycleHandler(SessionServices *services, AuthState *auth, QObject *parent = nullptr);

    // Only Qt::ApplicationActive (resumed) does anything; both checks start without waiting.
    void onLifecycleChange(Qt::ApplicationState state);
    // Starts the scheduled-backup check without waiting for it.
    void startBackupCheck();

private:
    QCoro::Task<> backupCheck();
    QCoro::Task<> supportCheck();
    SessionServices &services() const;
    AuthState &auth() const;

    SessionServices *m_services;
    AuthState *m_auth;
};
