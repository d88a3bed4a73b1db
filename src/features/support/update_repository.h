#pragma once

#include "features/cloud/api_client.h"
#include "features/support/update_check_result.h"

// GET "/updates/windows/check" with `current_version`, on the client given (the shared one: its
// headers, the account's authorisation when signed in, its time-outs).
class UpdateApi final
{
public:
    static constexpr auto CheckPath = "/updates/windows/check";

    explicit UpdateApi(ApiClient &client) : m_client(&client) {}
    QCoro::Task<ApiResponse> checkForUpdate(QString currentVersion);

private:
    ApiClient *m_client;
};

// The update check as a record. An HTTP-client failure becomes AppException carrying the cloud's
// message, else "Failed to check for updates"; an answer of the wrong shape throws the record's
// own AppException.
class UpdateRepository final
{
public:
    explicit UpdateRepository(ApiClient &client) : m_api(client) {}
    UpdateRepository(); // over the shared cloud client

    QCoro::Task<UpdateCheckResult> checkForUpdate(QString currentVersion);

private:
    UpdateApi m_api;
};
