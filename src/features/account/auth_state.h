#pragma once

#include "core/enums/enums.h"
#include "features/cloud/account_session.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AuthRepository;
class SettingsService;
class SignInServices;
struct LoginResponse;

// Whether this installation is signed in to the cloud account: `status()` (loading at first)
// with `statusChanged` on every change. The application root follows it: home while signed in,
// the sign-in page while signed out.
//
// initialize() restores the stored session at start-up (credential store: access token, refresh
// token, user id): the local stores, settings, theme and signed-in start-up steps (hydrate), the
// account's details when no settings were stored, and a refresh of an access token that expires
// within 120 seconds (a refused refresh clears the session; an unreachable server keeps it).
// completeLogin() finishes a sign-in: the account's details, then the first download of the
// account's data onto a device that holds none (awaited, so that the signed-in screens open on
// the account's tables and menu), then loggedIn, device sync, the periodic refresh and cloud
// ordering (when switched on). logout() ends the session: sync and cloud ordering stopped, the
// account told (at most 5 seconds), the stored session cleared, Drive disconnected, then loggedOut.
//
// The outbox is owed to the account it was filled under: before anything can be sent for a
// session, the outbox is claimed for its user id, which sets another account's queue aside.
//
// It is also the cloud client's AccountSession: setInstance() registers the state there too.
// Failures inside these steps are logged ("<job> failed: ..."); none of them fails the caller.
class AuthState : public QObject, public AccountSession
{
    Q_OBJECT
public:
    using StartupStep = std::function<QCoro::Task<>()>;
    using Clock = std::function<QDateTime()>;
    using Delay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    using RepositoryFactory = std::function<std::unique_ptr<AuthRepository>()>;

    static constexpr std::chrono::seconds RefreshMargin{120};
    static constexpr std::chrono::milliseconds LogoutBound{5000};
    static constexpr auto PendingPostUpdateRefreshKey = "pending_post_update_refresh";

    // Null/empty: the process-wide settings service and sign-in services, the system clock, a
    // real timer, repositories over the shared client.
    explicit AuthState(QObject *parent = nullptr);
    ~AuthState() override;

    void setSettings(SettingsService *settings) { m_settings = settings; }
    void setServices(SignInServices *services) { m_services = services; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setDelay(Delay delay) { m_delay = std::move(delay); }
    void setRepositoryFactory(RepositoryFactory factory) { m_repositories = std::move(factory); }
    void setLogoutBound(std::chrono::milliseconds bound) { m_logoutBound = bound; }

    [[nodiscard]] AuthStatus status() const override { return m_status; }

    virtual QCoro::Task<> initialize();
    // `repository` signed in and stored the response's tokens.
    QCoro::Task<> completeLogin(QString email, AuthRepository &repository, LoginResponse response);
    QCoro::Task<> logout() override;
    // The local start-up of a session: stores, settings, the post-update resync (not awaited),
    // theme and the signed-in start-up steps. Failures are logged; the session stands.
    QCoro::Task<> hydrate(QString userId);
    // The account's details into the local settings (shared fields, e-mail, PIN hashes), without
    // sending them back. True when they were fetched and saved.
    QCoro::Task<bool> fetchAndSaveUserDetails(AuthRepository &repository, QString email);
    // fetchAndSaveUserDetails for the stored e-mail, its failure only logged.
    QCoro::Task<> refreshUserDetails();
    QCoro::Task<> resyncBusinessDetailsIfJustUpdated();

    // The "exp" claim of a three-part token as a time; none when unreadable.
    [[nodiscard]] static std::optional<QDateTime> accessTokenExpiry(const QString &token);

    static AuthState &instance();
    // nullptr restores the process-wide state. The state must outlive its registration. The
    // state that instance() then answers becomes the cloud client's AccountSession as well.
    static void setInstance(AuthState *state);

    // The steps that follow every restored or new sign-in (AppInitializer::run); the interface
    // layer sets them, since the account knows no screen.
    static void setSignedInStartup(StartupStep step);
    // Runs them; nothing when none are set. Throws what the steps throw.
    static QCoro::Task<> runSignedInStartup();

signals:
    void statusChanged(AuthStatus status);

protected:
    void setStatus(AuthStatus status);

private:
    [[nodiscard]] SettingsService &settings() const;
    [[nodiscard]] SignInServices &services() const;
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] std::unique_ptr<AuthRepository> newRepository() const;
    void stopSync();

    AuthStatus m_status = AuthStatus::loading;
    SettingsService *m_settings = nullptr;
    SignInServices *m_services = nullptr;
    Clock m_clock;
    Delay m_delay;
    RepositoryFactory m_repositories;
    std::chrono::milliseconds m_logoutBound = LogoutBound;
};
