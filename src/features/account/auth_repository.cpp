#include "features/account/auth_repository.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/secure_storage.h"
#include "features/account/auth_state.h"
#include "features/cloud/api_client.h"
#include "features/cloud/cloud_session.h"
#include "features/settings/settings_service.h"

using namespace Qt::StringLiterals;

AuthRepository::AuthRepository(ApiClient *client, SettingsService *settings)
    : m_client(client), m_settings(settings)
{
}

AuthRepository &AuthRepository::instance()
{
    static AuthRepository repository;
    return repository;
}

void AuthRepository::registerAsEndpoints()
{
    AuthRepository &repository = instance();
    UserSettingsEndpoint::setInstance(&repository);
    PortalHandoffEndpoint::setInstance(&repository);
    OtpEndpoint::setInstance(&repository);
    AccountSession::setInstance(&AuthState::instance());
}

ApiClient &AuthRepository::client() const
{
    return m_client ? *m_client : ApiClient::client();
}

QCoro::Task<> AuthRepository::updateUserSettings(QString email, QJsonObject changes)
{
    if (changes.isEmpty())
        throw AppException(u"No changes to update"_s);
    QJsonObject body{{u"email"_s, email}};
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        body.insert(it.key(), it.value());
    const QString path = u"/auth/update-user-details"_s;
    const QString fallback = u"Failed to update user settings"_s;
    co_await ApiClient::withFallback(client().put(path, body), fallback);
    (m_settings ? *m_settings : SettingsService::instance()).updateFromProfileEdit(changes);
}

QCoro::Task<bool> AuthRepository::hasSession()
{
    co_return co_await CloudSession::isSignedIn();
}

QCoro::Task<QString> AuthRepository::createPortalHandoffCode()
{
    const QString path = u"/auth/portal-handoff"_s;
    const QString fallback = QString::fromLatin1(PortalHandoffEndpoint::FallbackMessage);
    const ApiResponse response = co_await ApiClient::withFallback(client().post(path), fallback);
    const JsonDocument data = response.data();
    const std::optional<QString> code = data.root()["code"].asString();
    if (!code)
        throw AppException(fallback);
    co_return *code;
}

QCoro::Task<> AuthRepository::sendOtp(QString email, QString purpose)
{
    const QString path = u"/auth/send-otp"_s;
    const QString fallback = u"Failed to send OTP"_s;
    const QJsonObject body{{u"email"_s, email}, {u"purpose"_s, purpose}, {u"channel"_s, u"email"_s}};
    co_await ApiClient::withFallback(client().post(path, body), fallback);
}

QCoro::Task<> AuthRepository::verifyOtp(QString email, QString otp, QString purpose)
{
    const QString path = u"/auth/verify-otp"_s;
    const QString fallback = u"Invalid or expired OTP"_s;
    const QJsonObject body{{u"email"_s, email}, {u"otp"_s, otp}, {u"purpose"_s, purpose}};
    co_await ApiClient::withFallback(client().post(path, body), fallback);
}

QCoro::Task<> AuthRepository::deleteAccount(QString email, QString reason)
{
    QJsonObject body{{u"email"_s, email}};
    if (!reason.trimmed().isEmpty())
        body.insert(u"delete_reason"_s, reason);
    const QString path = u"/auth/delete-account"_s;
    const QString fallback = u"Account deletion failed"_s;
    co_await ApiClient::withFallback(client().del(path, body), fallback);
    co_await SecureStorage::clearToken();
    co_await SecureStorage::clearRefreshToken();
}
