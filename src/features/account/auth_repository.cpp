/*
 * Runs the account's requests and keeps the stored tokens in step with their outcome. login and
 * googleLogin both end in signIn, which saves the tokens; logout and deleteAccount clear them. The
 * counter m_signIns numbers the sign-ins, so that one overtaken by a later one is dropped when its
 * answer arrives. The other requests, logout apart, go through ApiClient::withFallback, each with
 * its own failure message.
 */
#include "features/account/auth_repository.h"

#include "core/exceptions/api_client_error.h"
#include "core/exceptions/app_exception.h"
#include "core/storage/secure_storage.h"
#include "features/account/auth_state.h"
#include "features/cloud/api_client.h"
#include "features/cloud/cloud_session.h"
#include "features/cloud/outbox.h"
#include "features/orders/device_id_service.h"
#include "features/settings/settings_service.h"

using namespace Qt::StringLiterals;

namespace {

const QString SignInFallback = u"Something went wrong. Please try again."_s;

} // namespace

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

// Without a client of its own the repository looks up the shared one at each call.
ApiClient &AuthRepository::client() const
{
    return m_client ? *m_client : ApiClient::client();
}

// Never returns normally. An ApiClientError becomes an AppException with a message drawn from the
// response body and the fallback; any other exception passes through unchanged. The pointer must
// hold an exception, as rethrow_exception requires.
void AuthRepository::mapLoginError(std::exception_ptr error, QString fallback)
{
    if (fallback.isEmpty())
        fallback = SignInFallback;
    try {
        std::rethrow_exception(error);
    } catch (const ApiClientError &e) {
        const JsonDocument body = e.decodedBody();
        throw AppException(extractApiErrorMessage(body.root(), fallback));
    }
}

QCoro::Task<LoginResponse> AuthRepository::signIn(quint64 attempt, QCoro::Task<ApiResponse> call,
                                                  QString fallback)
{
    // A failure is kept rather than thrown at once, so that the attempt check comes first: an
    // overtaken sign-in ends as SignInSuperseded even if its request failed, and its error does
    // not show up over the newer one.
    std::exception_ptr failure;
    ApiResponse response;
    try {
        response = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // If attempt 1 is still waiting when attempt 2 starts, m_signIns is 2, and the answer to
    // attempt 1 stops here.
    if (attempt != m_signIns)
        throw SignInSuperseded(); // the tokens are the later sign-in's to store
    if (failure)
        mapLoginError(failure, fallback);
    const JsonDocument data = response.data();
    const LoginResponse login = LoginResponse::fromJson(data.root()); // nothing stored unless whole
    // An answer without a token counts as a failed sign-in, even though the request itself
    // succeeded.
    if (login.token.isEmpty())
        throw AppException(extractApiErrorMessage(data.root(), fallback));
    co_await SecureStorage::saveToken(login.token);
    // When the answer brings no refresh token, the stored one is left as it is.
    if (login.refreshToken)
        co_await SecureStorage::saveRefreshToken(*login.refreshToken);
    co_return login;
}

QCoro::Task<LoginResponse> AuthRepository::login(QString email, QString password)
{
    // The number is taken before the first co_await, so attempts rank by when they were started,
    // not by how fast the device id arrives.
    const quint64 attempt = ++m_signIns;
    const QString deviceId = co_await DeviceIdService::getOrCreateDeviceId();
    const QJsonObject body{{u"email"_s, email},
                           {u"password"_s, password},
                           {u"device_id"_s, deviceId},
                           {u"device_label"_s, QString::fromLatin1(DeviceLabel)}};
    co_return co_await signIn(attempt, api().login(body), SignInFallback);
}

QCoro::Task<LoginResponse> AuthRepository::googleLogin(QString idToken)
{
    const quint64 attempt = ++m_signIns;
    const QString deviceId = co_await DeviceIdService::getOrCreateDeviceId();
    const QJsonObject body{{u"id_token"_s, idToken},
                           {u"device_id"_s, deviceId},
                           {u"device_label"_s, QString::fromLatin1(DeviceLabel)}};
    co_return co_await signIn(attempt, api().googleLogin(body), u"Google sign-in failed"_s);
}

QCoro::Task<> AuthRepository::signup(QJsonObject fields)
{
    co_await ApiClient::withFallback(api().signup(fields), u"Signup failed"_s);
}

QCoro::Task<> AuthRepository::googleSignup(QJsonObject fields)
{
    co_await ApiClient::withFallback(api().googleSignup(fields), u"Signup failed"_s);
}

QCoro::Task<> AuthRepository::sendOtp(QString email, QString purpose)
{
    co_await sendOtp(email, purpose, u"email"_s);
}

QCoro::Task<> AuthRepository::sendOtp(QString email, QString purpose, QString channel,
                                      QString phoneNumber)
{
    QJsonObject body{{u"email"_s, email}, {u"purpose"_s, purpose}, {u"channel"_s, channel}};
    // Trimming serves only the blank test: a number of spaces is left out, while any other goes
    // out exactly as given.
    if (!phoneNumber.trimmed().isEmpty())
        body.insert(u"phone_number"_s, phoneNumber);
    co_await ApiClient::withFallback(api().sendOtp(body), u"Failed to send OTP"_s);
}

QCoro::Task<> AuthRepository::verifyOtp(QString email, QString otp, QString purpose)
{
    const QJsonObject body{{u"email"_s, email}, {u"otp"_s, otp}, {u"purpose"_s, purpose}};
    co_await ApiClient::withFallback(api().verifyOtp(body), u"Invalid or expired OTP"_s);
}

QCoro::Task<QString> AuthRepository::verifyResetCode(QString email, QString otp)
{
    const QJsonObject body{
        {u"email"_s, email}, {u"otp"_s, otp}, {u"purpose"_s, u"FORGOT_PASSWORD"_s}};
    const ApiResponse response =
        co_await ApiClient::withFallback(api().verifyOtp(body), u"Invalid or expired OTP"_s);
    // A missing or non-text reset_token gives an empty string, which resetPassword then leaves out
    // of its request.
    co_return response.data().root().toJsonValue().toObject().value(u"reset_token"_s).toString();
}

QCoro::Task<> AuthRepository::resetPassword(QString email, QString password, QString resetToken)
{
    QJsonObject body{{u"email"_s, email}, {u"password"_s, password}};
    if (!resetToken.isEmpty())
        body.insert(u"reset_token"_s, resetToken);
    co_await ApiClient::withFallback(api().resetPassword(body), u"Password reset failed"_s);
}

// Each storage step has its own try block, so one that fails does not keep the next from running.
QCoro::Task<> AuthRepository::logout()
{
    std::optional<QString> sent;
    try {
        const std::optional<QString> refresh = co_await SecureStorage::getRefreshToken();
        if (refresh && !refresh->isEmpty()) {
            // Set before the request goes out, so the check below also works when the request
            // throws. It stays empty if there was no token to send.
            sent = refresh;
            const QJsonObject body{{u"refresh_token"_s, *refresh}, {u"all_devices"_s, false}};
            co_await api().logout(body);
        }
    } catch (...) {
        // The device signs out whatever the account answered.
    }
    if (sent) {
        // The answer can come long after the sign-out stopped waiting for it; a session signed in
        // meanwhile is not this sign-out's to end.
        try {
            // If "A" was sent and storage now holds "B", or nothing, both clears are skipped. If
            // the read itself fails, the clearing goes ahead.
            if (co_await SecureStorage::getRefreshToken() != sent)
                co_return;
        } catch (...) {
        }
    }
    try {
        co_await SecureStorage::clearToken();
    } catch (...) {
    }
    try {
        co_await SecureStorage::clearRefreshToken();
    } catch (...) {
    }
}

QCoro::Task<QJsonObject> AuthRepository::fetchUserDetails(QString email)
{
    const QString fallback = u"Failed to fetch user details"_s;
    const QJsonObject body{{u"email"_s, email}};
    const ApiResponse response =
        co_await ApiClient::withFallback(api().fetchUserDetails(body), fallback);
    const JsonDocument data = response.data();
    if (!data.root().isObject())
        throw AppException(u"The account's details are not an object"_s);
    co_return data.root().toJsonValue().toObject();
}

QCoro::Task<> AuthRepository::updateUserSettings(QString email, QJsonObject changes)
{
    if (changes.isEmpty())
        throw AppException(u"No changes to update"_s);
    QJsonObject body{{u"email"_s, email}};
    // Inserted after the address, so an "email" key among the changes replaces the email argument
    // in the body.
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        body.insert(it.key(), it.value());
    const QString fallback = u"Failed to update user settings"_s;
    // The local settings are updated only after this request has succeeded; if it throws, they
    // stay as they were.
    co_await ApiClient::withFallback(api().updateUserDetails(body), fallback);
    (m_settings ? *m_settings : SettingsService::instance()).updateFromProfileEdit(changes);
}

QCoro::Task<bool> AuthRepository::hasSession()
{
    co_return co_await CloudSession::isSignedIn();
}

QCoro::Task<QString> AuthRepository::createPortalHandoffCode()
{
    const QString fallback = QString::fromLatin1(PortalHandoffEndpoint::FallbackMessage);
    const ApiResponse response =
        co_await ApiClient::withFallback(api().createPortalHandoff(), fallback);
    const JsonDocument data = response.data();
    const std::optional<QString> code = data.root()["code"].asString();
    // An answer without a text code is reported with the same message as a failed request.
    if (!code)
        throw AppException(fallback);
    co_return *code;
}

QCoro::Task<> AuthRepository::deleteAccount(QString email, QString reason, QString password)
{
    QJsonObject body{{u"email"_s, email}};
    if (!password.isEmpty())
        body.insert(u"password"_s, password);
    // A blank reason is left out; any other is sent untrimmed.
    if (!reason.trimmed().isEmpty())
        body.insert(u"delete_reason"_s, reason);
    // If this throws, nothing below runs, and the tokens and the queue of the account that still
    // exists are kept.
    co_await ApiClient::withFallback(api().deleteAccount(body), u"Account deletion failed"_s);
    co_await SecureStorage::clearToken();
    co_await SecureStorage::clearRefreshToken();
    // The deleted account's queue must never go out under the next account's session.
    std::optional<QString> userId;
    try {
        userId = co_await SecureStorage::getUserId();
    } catch (...) {
    }
    // If the user id is absent or could not be read, the call is still made, with an empty id.
    Outbox().dropFor(userId.value_or(QString()));
}
