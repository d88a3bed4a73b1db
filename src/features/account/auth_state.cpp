#include "features/account/auth_state.h"

#include "core/exceptions/app_exception.h"
#include "core/helpers/utility_helper.h"
#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/theme/theme_controller.h"
#include "core/utils/json_view.h"
#include "core/utils/signal_await.h"
#include "features/account/auth_repository.h"
#include "features/account/login_response.h"
#include "features/account/sign_in_services.h"
#include "features/cloud/outbox.h"
#include "features/cloud/session_epoch.h"
#include "features/cloud/token_refresh_service.h"
#include "features/settings/settings_service.h"

#include <QCoroTimer>
#include <QDebug>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

AuthState *registered = nullptr;

AuthState::StartupStep &signedInStartup()
{
    static AuthState::StartupStep step;
    return step;
}

QString failureText()
{
    return AppException::from(std::current_exception()).message();
}

// Tells the account that the session ends, then lets the waiting sign-out go on, unless it has
// stopped waiting already.
QCoro::Task<> tellAccount(std::shared_ptr<AuthRepository> repository, QPointer<QTimer> done)
{
    co_await repository->logout();
    if (done)
        done->start(0);
}

} // namespace

AuthState::AuthState(QObject *parent) : QObject(parent) {}

AuthState::~AuthState() = default;

AuthState &AuthState::instance()
{
    static AuthState *own = new AuthState; // lives for the process
    return registered ? *registered : *own;
}

void AuthState::setInstance(AuthState *state)
{
    registered = state;
    AccountSession::setInstance(&instance());
}

void AuthState::setSignedInStartup(StartupStep step)
{
    signedInStartup() = std::move(step);
}

QCoro::Task<> AuthState::runSignedInStartup()
{
    const StartupStep step = signedInStartup();
    if (step)
        co_await step();
}

SettingsService &AuthState::settings() const
{
    return m_settings ? *m_settings : SettingsService::instance();
}

SignInServices &AuthState::services() const
{
    return m_services ? *m_services : SignInServices::instance();
}

QDateTime AuthState::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

std::unique_ptr<AuthRepository> AuthState::newRepository() const
{
    return m_repositories ? m_repositories() : std::make_unique<AuthRepository>();
}

void AuthState::setStatus(AuthStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void AuthState::stopSync()
{
    // Answers still on their way belong to the session that ends here: they change nothing.
    SessionEpoch::instance().advance();
    services().stopDeviceSync();
    services().stopPeriodicRefresh();
    // Customers' cloud orders must never land on a till no account is signed in on, nor in the
    // next account's tables.
    services().stopCloudOrdering();
}

std::optional<QDateTime> AuthState::accessTokenExpiry(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray middle = parts[1].toLatin1();
    while (middle.size() % 4 != 0)
        middle.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(middle, QByteArray::Base64UrlEncoding |
                                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const std::optional<JsonDocument> claims = JsonDocument::tryParse(*decoded);
    if (!claims || !claims->root().isObject())
        return std::nullopt;
    const std::optional<qint64> exp = claims->root()["exp"].asWhole();
    if (!exp)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*exp * 1000, Qt::UTC);
}

QCoro::Task<> AuthState::initialize()
{
    setStatus(AuthStatus::loading);
    std::optional<QString> token;
    std::optional<QString> userId;
    try {
        token = co_await SecureStorage::getToken();
        userId = co_await SecureStorage::getUserId();
    } catch (...) {
        qWarning().noquote() << u"Auth session read error: "_s + failureText();
        setStatus(AuthStatus::loggedOut);
        co_return;
    }
    if (!token || token->isEmpty() || !userId || userId->isEmpty()) {
        setStatus(AuthStatus::loggedOut);
        co_return;
    }

    co_await hydrate(*userId);
    // The stores are open now: nothing of another account's queue goes out under this session.
    Outbox().claimFor(*userId);
    // Start-up writes the defaults before the session is restored, so a reinstall with the
    // session still in the credential store finds a stored record that is only the defaults:
    // the account's details come first then. Otherwise they are read again alongside: a GSTIN
    // or a shared setting changed on another device is the account's now, not this record's.
    if (!settings().hasStoredSettings() || settings().holdsDefaults()) {
        std::unique_ptr<AuthRepository> repository = newRepository();
        co_await fetchAndSaveUserDetails(*repository, settings().getSettings().email);
    } else {
        refreshUserDetails(); // runs alongside
    }

    const std::optional<QDateTime> expiry = accessTokenExpiry(*token);
    if (expiry && *expiry > now().addSecs(RefreshMargin.count())) {
        setStatus(AuthStatus::loggedIn);
        co_return;
    }
    const RefreshResult refreshed = co_await TokenRefreshService::refresh();
    if (refreshed.outcome == RefreshOutcome::noToken ||
        refreshed.outcome == RefreshOutcome::rejected) {
        qWarning().noquote()
            << u"Auth session no longer recognized by server — clearing stale local session"_s;
        stopSync();
        try {
            co_await SecureStorage::clearSession();
        } catch (...) {
            qWarning().noquote() << u"Clearing the session failed: "_s + failureText();
        }
        setStatus(AuthStatus::loggedOut);
        co_return;
    }
    setStatus(AuthStatus::loggedIn); // an unreachable server does not sign the user out
}

QCoro::Task<> AuthState::hydrate(QString userId)
{
    Q_UNUSED(userId);
    try {
        co_await HiveService::init();
        co_await settings().loadSettings();
        resyncBusinessDetailsIfJustUpdated(); // runs alongside
        ThemeController::instance().init();
        co_await runSignedInStartup();
    } catch (...) {
        qWarning().noquote() << u"Session hydrate error (session remains valid): "_s + failureText();
    }
}

QCoro::Task<> AuthState::completeLogin(QString email, AuthRepository &repository,
                                       LoginResponse response)
{
    Q_UNUSED(response); // the repository stored its tokens
    const QString userId = UtilityHelper::generateUserId(email);
    try {
        co_await SecureStorage::saveUserId(userId);
    } catch (...) {
        qWarning().noquote() << u"Saving the user id failed: "_s + failureText();
    }
    co_await hydrate(userId);
    // Before the status allows any send: another account's queue is set aside for it.
    Outbox().claimFor(userId);
    const bool detailsFetched = co_await fetchAndSaveUserDetails(repository, email);
    // The account's data comes before the signed-in screens: the Tables tab lays out a default
    // layout only on a device with no tables, and a device joining an account in use must show
    // (and never push over) the account's own tables and menu.
    try {
        co_await services().bootstrapIfNeeded();
    } catch (...) {
        qWarning().noquote() << u"Vendor data bootstrap failed: "_s + failureText();
    }
    setStatus(AuthStatus::loggedIn);

    services().startDeviceSync();
    services().restartPeriodicRefresh();
    services().startCloudOrdering();
    // Only hashes that already hold the account's own can go back to it: pushed before the
    // details arrived, the empty hashes of a fresh device would clear the account's PINs.
    if (detailsFetched)
        settings().syncPinHashes();
}

QCoro::Task<> AuthState::logout()
{
    stopSync();

    // Whose queue the outbox holds, for the next sign-in to tell.
    try {
        if (const std::optional<QString> userId = co_await SecureStorage::getUserId())
            Outbox().stampOwner(*userId);
    } catch (...) {
    }

    {
        auto done = std::make_unique<QTimer>();
        done->setSingleShot(true);
        done->start(m_logoutBound); // the bound; the account's answer restarts it at 0
        std::shared_ptr<AuthRepository> repository = newRepository();
        tellAccount(repository, QPointer<QTimer>(done.get()));
        if (done->isActive())
            co_await SignalAwait(done.get(), &QTimer::timeout);
    }

    try {
        co_await SecureStorage::clearSession();
    } catch (...) {
        qWarning().noquote() << u"Clearing the session failed: "_s + failureText();
    }
    try {
        co_await services().disconnectDrive();
    } catch (...) {
        qWarning().noquote() << u"Drive disconnect failed: "_s + failureText();
    }
    services().forgetSignedOutAccount();
    setStatus(AuthStatus::loggedOut);
}

QCoro::Task<> AuthState::refreshUserDetails()
{
    try {
        const QString email = settings().getSettings().email;
        if (email.isEmpty())
            co_return;
        std::unique_ptr<AuthRepository> repository = newRepository();
        co_await fetchAndSaveUserDetails(*repository, email);
    } catch (...) {
        qWarning().noquote() << u"Business details refresh failed: "_s + failureText();
    }
}

QCoro::Task<bool> AuthState::fetchAndSaveUserDetails(AuthRepository &repository, QString email)
{
    SettingsService &service = settings();
    const AppSettings local = service.getSettings();
    const bool hadStoredSettings = service.hasStoredSettings() && !service.holdsDefaults();
    const auto keepLocalOnly = [](const AppSettings &s, const AppSettings &own) {
        return SettingsService::withDeviceFields(s, own);
    };
    try {
        const QJsonObject details = co_await repository.fetchUserDetails(email);
        const JsonDocument document = JsonDocument::fromObject(details);
        const AppSettings remote = AppSettings::fromApiResponse(document.root());
        // Merged with the record current when the answer came: a change made meanwhile stays.
        SyncGuard::runAsRemote([&] {
            service.updateSettings(
                [details, remote, email, keepLocalOnly](const AppSettings &current) {
                    AppSettings merged =
                        SettingsService::withSharedFieldFallbacks(details, remote, current, remote);
                    if (merged.email.isEmpty())
                        merged.email = email;
                    return keepLocalOnly(merged, current);
                });
        });
        // What this device holds that the account never did (a sign-up's GST) goes to it now.
        service.sendSharedFieldsTheAccountLacks(details);
        // A hash the details leave out stays as it is.
        const std::pair<const char *, QCoro::Task<> (*)(QString)> hashes[] = {
            {"ownerPinHash", &SecureStorage::saveOwnerPinHash},
            {"managerPinHash", &SecureStorage::saveManagerPinHash},
            {"employeePinHash", &SecureStorage::saveEmployeePinHash},
        };
        for (const auto &[key, save] : hashes) {
            const QJsonValue value = details.value(QLatin1StringView(key));
            if (value.isString())
                co_await save(value.toString());
        }
        co_return true;
    } catch (...) {
        qWarning().noquote() << u"Fetching the account's details failed: "_s + failureText();
    }
    if (!hadStoredSettings) {
        // A fresh installation gets a record of its own for the account.
        try {
            AppSettings fresh;
            fresh.businessName = QString();
            fresh.email = email;
            fresh = keepLocalOnly(fresh, local);
            SyncGuard::runAsRemote([&] { service.saveSettings(fresh); });
        } catch (...) {
            qWarning().noquote() << u"Saving the account's settings failed: "_s + failureText();
        }
    }
    co_return false;
}

QCoro::Task<> AuthState::resyncBusinessDetailsIfJustUpdated()
{
    try {
        Store *metadata = HiveService::box(u"metadataBox"_s);
        const QString key = QString::fromLatin1(PendingPostUpdateRefreshKey);
        if (!metadata || metadata->value(key) != QJsonValue(true))
            co_return;
        metadata->remove(key);
    } catch (...) {
        qWarning().noquote() << u"Post-update business details resync skipped: "_s + failureText();
        co_return;
    }
    co_await refreshUserDetails();
}
