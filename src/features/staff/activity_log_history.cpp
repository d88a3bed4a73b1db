/*
 * Fetches one page of the activity log through the cloud client and turns it into a list of JSON
 * objects, with a replaceable process-wide reader behind instance().
 */
#include "features/staff/activity_log_history.h"

#include "core/exceptions/api_client_error.h"
#include "core/exceptions/app_exception.h"
#include "features/cloud/api_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {
ActivityLogHistory *registered = nullptr;
} // namespace

ActivityLogHistory &ActivityLogHistory::instance()
{
    static ActivityLogHistory shared;
    return registered ? *registered : shared;
}

void ActivityLogHistory::setInstance(ActivityLogHistory *history)
{
    registered = history;
}

QCoro::Task<QList<QJsonObject>>
ActivityLogHistory::fetchActivityLogHistory(QDateTime from, QDateTime to, int page, int pageSize)
{
    QUrlQuery query;
    query.addQueryItem(u"from"_s, from.toString(Qt::ISODateWithMs));
    query.addQueryItem(u"to"_s, to.toString(Qt::ISODateWithMs));
    query.addQueryItem(u"page"_s, QString::number(page));
    query.addQueryItem(u"pageSize"_s, QString::number(pageSize));
    // Declared outside the try so that the block covers the request alone; an error raised while
    // the answer is decoded further down is not reworded here.
    ApiResponse response;
    try {
        QCoro::Task<ApiResponse> get = ApiClient::client().download(QString::fromLatin1(Path), query);
        response = co_await std::move(get);
    } catch (const ApiClientError &e) {
        const JsonDocument body = e.decodedBody();
        throw AppException(extractApiErrorMessage(body.root(), u"Failed to load activity log"_s));
    }
    QList<QJsonObject> entries;
    // data(): a large page was decoded on the client's worker thread already.
    const JsonDocument document = response.data();
    // Items that are not objects are dropped without an error, so the answer can be shorter than
    // the page the server sent: a page of 200 with one bad item gives 199.
    for (const JsonView item : document.root()["entries"].elements())
        if (item.isObject())
            entries << item.toJsonValue().toObject();
    co_return entries;
}
