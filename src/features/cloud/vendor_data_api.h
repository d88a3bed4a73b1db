#pragma once

#include "features/cloud/api_client.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>

class CancelToken;

// The requests of the cloud account's vendor-data service on the shared client: upserts and
// deletes (POST, JSON bodies), the bootstrap and the history reads (GET). Answers are the
// client's; failures are the client's ApiClientError.
class VendorDataApi final
{
public:
    explicit VendorDataApi(ApiClient &client) : m_client(&client) {}

    // kind: "tables", "floors", "products", "rooms", "room-bookings", "orders",
    // "stock-movements", "cash-reconciliation", "activity-log".
    QCoro::Task<ApiResponse> upsert(QString kind, QJsonObject map);
    QCoro::Task<ApiResponse> remove(QString kind, QJsonObject body);
    QCoro::Task<ApiResponse> updateOrderVoidRefundState(QJsonObject map);
    // `since`: the account's news cursor read last (its order news after it come along).
    QCoro::Task<ApiResponse> bootstrap(std::optional<qint64> since = std::nullopt);
    // GET "/vendor-data/<kind>/history" with "from", "to" (ISO-8601), "page" (0 unless given),
    // "pageSize" 200.
    QCoro::Task<ApiResponse> history(QString kind, QDateTime from, QDateTime to,
                                     std::shared_ptr<CancelToken> cancelToken = {}, int page = 0);
    QCoro::Task<ApiResponse> roomBookingHistory();
    QCoro::Task<ApiResponse> roomBookingFolio(QString bookingId);
    QCoro::Task<ApiResponse> cashReconciliationHistory(); // "limit" 200

    static constexpr int PageSize = 200;

private:
    ApiClient *m_client;
};
