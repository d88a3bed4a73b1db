#pragma once

#include "features/account/auth_api.h"
#include "features/account/login_response.h"
#include "features/account/portal_handoff_endpoint.h"
#include "features/settings/user_settings_endpoint.h"
#include "features/staff/otp_endpoint.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

#include <exception>

class ApiClient;
class SettingsService;

// The cloud account's operations under "/auth/" over AuthApi, each failure of the HTTP client an
// AppException carrying the server's message ("detail", "error" or "message" of the answer) or
// the operation's own fallback text; any other error (an unreadable answer, a failing credential
// store) reaches the caller as it is.
//   login                POST "/auth/login"                "Something went wrong. Please try
//   again." googleLogin          POST "/auth/google/login"         "Google sign-in failed" signup,
//   googleSignup POST "/auth/signup", ".../google/signup"   "Signup failed" sendOtp POST
//   "/auth/send-otp"             "Failed to send OTP" verifyOtp            POST "/auth/verify-otp"
//   "Invalid or expired OTP" resetPassword        POST "/auth/reset-password"       "Password reset
//   failed"
//                        (with "reset_token" when the verified code gave one)
//   logout               POST "/auth/logout"               never fails
//   fetchUserDetails     POST "/auth/user-details"         "Failed to fetch user details"
//   updateUserSettings   PUT  "/auth/update-user-details"  "Failed to update user settings"
//   deleteAccount        DELETE "/auth/delete-account"     "Account deletion failed"
//   createPortalHandoffCode POST "/auth/portal-handoff"    "Could not open portal"
// A session exists while CloudSession says an account is signed in.
// A sign-in whose answer came after a later sign-in had started: it stored nothing, and the
// screens show nothing for it.
class SignInSuperseded final : public std::runtime_error
{
public:
    SignInSuperseded() : std::runtime_error("A later sign-in took over") {}
};

class AuthRepository final : public UserSettingsEndpoint,
                             public PortalHandoffEndpoint,
                             public OtpEndpoint
{
public:
    static constexpr auto DeviceLabel = "Windows Desktop";

    // Null: the shared client and the process-wide settings service.
    explicit AuthRepository(ApiClient *client = nullptr, SettingsService *settings = nullptr);

    static AuthRepository &instance();
    // Registers the shared instance as the settings, portal and one-time-code endpoint, and the
    // sign-in state (AuthState) as the cloud client's session.
    static void registerAsEndpoints();

    // Sign-ins send the device's id and "Windows Desktop", and store the access token, then the
    // refresh token when the answer has one (else the stored one stays). Nothing is stored
    // unless the answer is complete; an answer whose token is empty fails with the answer's own
    // message (else the sign-in's fallback). Only the sign-in started last on this repository
    // stores its tokens: one overtaken by a later one (a Google answer that arrives after a
    // password sign-in began) stores nothing and fails with SignInSuperseded. Finishing the
    // sign-in is AuthState::completeLogin's.
    QCoro::Task<LoginResponse> login(QString email, QString password);
    QCoro::Task<LoginResponse> googleLogin(QString idToken);
    // The body as the sign-up screen builds it; nothing of the answer is read.
    QCoro::Task<> signup(QJsonObject fields);
    QCoro::Task<> googleSignup(QJsonObject fields);

    QCoro::Task<> sendOtp(QString email, QString purpose) override;
    // "phone_number" only for a phone number that is not blank. Channels: "email", "whatsapp".
    QCoro::Task<> sendOtp(QString email, QString purpose, QString channel,
                          QString phoneNumber = QString());
    QCoro::Task<> verifyOtp(QString email, QString otp, QString purpose) override;
    // verifyOtp of a password reset's code, answering the proof the account gives for the reset
    // ("reset_token"; empty when it gives none), which resetPassword then carries.
    QCoro::Task<QString> verifyResetCode(QString email, QString otp);
    QCoro::Task<> resetPassword(QString email, QString password, QString resetToken = {});

    // Tells the account that this device's session ends (when a refresh token is stored), then
    // erases the stored access and refresh tokens whatever it answered - unless another session
    // was stored while the answer travelled. Never fails; callers bound how long they wait.
    QCoro::Task<> logout();
    // The account's details with camelCase keys; the answer must be an object.
    QCoro::Task<QJsonObject> fetchUserDetails(QString email);

    // An empty map fails at once with "No changes to update". Sends {"email", ...changes}; on
    // success hands `changes` to SettingsService::updateFromProfileEdit.
    QCoro::Task<> updateUserSettings(QString email, QJsonObject changes) override;
    QCoro::Task<bool> hasSession() override;
    QCoro::Task<QString> createPortalHandoffCode() override;
    // Sends {"email", "password"} with "delete_reason" only for a reason that is not blank (the
    // account asks for its password: a session alone ends no account). After the account accepted,
    // the stored access and refresh tokens are erased and what the deleted account still owed to
    // the cloud (its outbox) is dropped, so that nothing of it goes out under the next session.
    QCoro::Task<> deleteAccount(QString email, QString reason = QString(),
                                QString password = QString());

    // A sign-in's failure as the user reads it: an HTTP-client error becomes an AppException with
    // the server's message or `fallback` ("Something went wrong. Please try again." when empty);
    // any other error is rethrown unchanged.
    [[noreturn]] static void mapLoginError(std::exception_ptr error, QString fallback = QString());

private:
    [[nodiscard]] ApiClient &client() const;
    [[nodiscard]] AuthApi api() const { return AuthApi(client()); }
    QCoro::Task<LoginResponse> signIn(quint64 attempt, QCoro::Task<ApiResponse> call,
                                      QString fallback);

    ApiClient *m_client;
    quint64 m_signIns = 0; // the sign-ins started; the last one is the current one
    SettingsService *m_settings;
};
