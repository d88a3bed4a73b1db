#pragma once

#include "features/account/portal_handoff_endpoint.h"
#include "features/settings/user_settings_endpoint.h"
#include "features/staff/otp_endpoint.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

class ApiClient;
class SettingsService;

// The cloud account's operations under "/auth/" on the shared client, each failure an
// AppException carrying the server's message ("detail", "error" or "message" of the answer)
// or the operation's own fallback text:
//   updateUserSettings   PUT  "/auth/update-user-details"  "Failed to update user settings"
//   createPortalHandoffCode POST "/auth/portal-handoff"    "Could not open portal"
//   sendOtp              POST "/auth/send-otp"             "Failed to send OTP"
//   verifyOtp            POST "/auth/verify-otp"           "Invalid or expired OTP"
//   deleteAccount        DELETE "/auth/delete-account"     "Account deletion failed"
// A session exists while CloudSession says an account is signed in.
class AuthRepository final : public UserSettingsEndpoint,
                             public PortalHandoffEndpoint,
                             public OtpEndpoint
{
public:
    // Null: the shared client and the process-wide settings service.
    explicit AuthRepository(ApiClient *client = nullptr, SettingsService *settings = nullptr);

    static AuthRepository &instance();
    // Registers the shared instance as the settings, portal and one-time-code endpoint, and the
    // sign-in state (AuthState) as the cloud client's session.
    static void registerAsEndpoints();

    // An empty map fails at once with "No changes to update". Sends {"email", ...changes}; on
    // success hands `changes` to SettingsService::updateFromProfileEdit.
    QCoro::Task<> updateUserSettings(QString email, QJsonObject changes) override;
    QCoro::Task<bool> hasSession() override;
    QCoro::Task<QString> createPortalHandoffCode() override;
    QCoro::Task<> sendOtp(QString email, QString purpose) override;
    QCoro::Task<> verifyOtp(QString email, QString otp, QString purpose) override;
    // Sends {"email"} with "delete_reason" only for a reason that is not blank; after the
    // account accepted, the stored access and refresh tokens are erased.
    QCoro::Task<> deleteAccount(QString email, QString reason = QString());

private:
    [[nodiscard]] ApiClient &client() const;

    ApiClient *m_client;
    SettingsService *m_settings;
};
