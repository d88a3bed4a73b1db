#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

// The cloud account's user-settings update, as the settings service uses it.
//
// updateUserSettings(email, changes): an empty map fails at once with AppException("No changes
// to update"). Otherwise sends PUT "/auth/update-user-details" with a JSON body of `email`
// followed by every entry of `changes`; when that succeeds it hands `changes` to
// SettingsService::updateFromProfileEdit before completing. A failed exchange ends in an
// AppException carrying the server's message, else "Failed to update user settings".
//
// The cloud account's repository (AuthRepository) registers itself with setInstance(); until
// then the stand-in has no session and answers every non-empty update with "Failed to update
// user settings".
class UserSettingsEndpoint
{
public:
    virtual ~UserSettingsEndpoint() = default;

    virtual QCoro::Task<> updateUserSettings(QString email, QJsonObject changes) = 0;
    // Whether an account is signed in to send to. The settings service sends the shared fields
    // only then; without one nothing is sent and nothing is logged.
    virtual QCoro::Task<bool> hasSession() { co_return true; }

    static UserSettingsEndpoint &instance();
    // nullptr restores the stand-in. The endpoint must outlive its registration.
    static void setInstance(UserSettingsEndpoint *endpoint);
};
