/*
 * Builds the path and query of each vendor-data request and hands it to the shared client, whose
 * answer or error goes back unread. Parameters come by value, so the coroutine keeps its own
 * copies while it waits, whatever the caller does with its own. The client is held as a plain
 * pointer and must outlive this object and its running requests.
 */
#include "features/cloud/vendor_data_api.h"

#include "core/utils/iso_time.h"
#include "features/cloud/cancel_token.h"

#include <QUrl>

using namespace Qt::StringLiterals;

QCoro::Task<ApiResponse> VendorDataApi::upsert(QString kind, QJsonObject map)
{
    // kind goes into the path as it stands, so it must be the segment, such as "room-bookings".
    const QString path = u"/vendor-data/"_s + kind + u"/upsert"_s;
    co_return co_await m_client->post(path, map);
}

QCoro::Task<ApiResponse> VendorDataApi::remove(QString kind, QJsonObject body)
{
    const QString path = u"/vendor-data/"_s + kind + u"/delete"_s;
    co_return co_await m_client->post(path, body);
}

QCoro::Task<ApiResponse> VendorDataApi::updateOrderVoidRefundState(QJsonObject map)
{
    const QString path = u"/vendor-data/orders/void-refund-state"_s;
    co_return co_await m_client->post(path, map);
}

QCoro::Task<ApiResponse> VendorDataApi::bootstrap(std::optional<qint64> since)
{
    const QString path = u"/vendor-data/bootstrap"_s;
    QUrlQuery query;
    // A cursor of 0 is still sent as since=0; only an absent one leaves the parameter out.
    if (since)
        query.addQueryItem(u"since"_s, QString::number(*since));
    co_return co_await m_client->download(path, query);
}

QCoro::Task<ApiResponse> VendorDataApi::history(QString kind, QDateTime from, QDateTime to,
                                                std::shared_ptr<CancelToken> cancelToken, int page)
{
    const QString path = u"/vendor-data/"_s + kind + u"/history"_s;
    QUrlQuery query;
    query.addQueryItem(u"from"_s, IsoTime::format(from));
    query.addQueryItem(u"to"_s, IsoTime::format(to));
    query.addQueryItem(u"page"_s, QString::number(page));
    query.addQueryItem(u"pageSize"_s, QString::number(PageSize));
    co_return co_await m_client->download(path, query, std::move(cancelToken));
}

QCoro::Task<ApiResponse> VendorDataApi::roomBookingHistory()
{
    const QString path = u"/vendor-data/room-bookings/history"_s;
    co_return co_await m_client->download(path);
}

QCoro::Task<ApiResponse> VendorDataApi::roomBookingFolio(QString bookingId)
{
    // The id comes from data: escaped, so it stays one path segment.
    const QString path = u"/vendor-data/room-bookings/"_s +
                         QString::fromLatin1(QUrl::toPercentEncoding(bookingId)) + u"/folio"_s;
    co_return co_await m_client->get(path);
}

QCoro::Task<ApiResponse> VendorDataApi::cashReconciliationHistory()
{
    const QString path = u"/vendor-data/cash-reconciliation/history"_s;
    QUrlQuery query;
    // Sends no range and no page: the limit is the only bound on this read.
    query.addQueryItem(u"limit"_s, QString::number(PageSize));
    co_return co_await m_client->download(path, query);
}
