/*
 * Holds one process-wide pointer to the registered endpoint and falls back to a built-in object
 * whose updates fail, so instance() has something to answer before any registration.
 */
#include "features/settings/user_settings_endpoint.h"

#include "core/exceptions/app_exception.h"

using namespace Qt::StringLiterals;

namespace {

class UnavailableEndpoint final : public UserSettingsEndpoint
{
public:
    QCoro::Task<> updateUserSettings(QString, QJsonObject changes) override
    {
        if (changes.isEmpty())
            throw AppException(u"No changes to update"_s);
        throw AppException(u"Failed to update user settings"_s);
        // Never reached, but it makes the body a coroutine: the exception is kept in the returned
        // task and surfaces at the await.
        co_return;
    }
    QCoro::Task<bool> hasSession() override { co_return false; }
};

UserSettingsEndpoint *registered = nullptr;

} // namespace

UserSettingsEndpoint &UserSettingsEndpoint::instance()
{
    static UnavailableEndpoint standIn;
    return registered ? *registered : standIn;
}

void UserSettingsEndpoint::setInstance(UserSettingsEndpoint *endpoint)
{
    registered = endpoint;
}
