/*
 * Asks the cloud for the newest version and turns the reply into a record: UpdateApi sends the
 * request, UpdateRepository handles failures and parsing.
 */
#include "features/support/update_repository.h"

#include "core/exceptions/app_exception.h"

using namespace Qt::StringLiterals;

// The version is taken by value because a coroutine may outlive its caller's arguments once it
// suspends.
QCoro::Task<ApiResponse> UpdateApi::checkForUpdate(QString currentVersion)
{
    QUrlQuery query;
    query.addQueryItem(u"current_version"_s, currentVersion);
    co_return co_await m_client->get(QString::fromLatin1(CheckPath), query);
}

UpdateRepository::UpdateRepository() : UpdateRepository(ApiClient::client()) {}

QCoro::Task<UpdateCheckResult> UpdateRepository::checkForUpdate(QString currentVersion)
{
    const ApiResponse response = co_await ApiClient::withFallback(
        m_api.checkForUpdate(std::move(currentVersion)), u"Failed to check for updates"_s);
    // A large answer was decoded on the client's worker thread already.
    const std::optional<JsonDocument> document =
        response.decoded ? response.decoded : JsonDocument::tryParse(response.body);
    // A body that is not JSON at all gets the same message that fromJson gives for JSON that is
    // not an object.
    if (!document)
        throw AppException(u"Unexpected update answer: not a JSON object"_s);
    co_return UpdateCheckResult::fromJson(document->root());
}
