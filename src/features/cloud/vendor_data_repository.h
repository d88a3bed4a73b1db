#pragma once

#include "features/cloud/vendor_data_api.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The answer of an order upsert: refused answers carry the cloud's status word and updated-at.
struct OrderUpsertResult
{
    bool applied = true;
    std::optional<QString> currentStatus;
    std::optional<QDateTime> currentUpdatedAt;
    // The account's own copy of the order, when the refusal carries it ("current").
    std::optional<QJsonObject> current;
};

// The answer of a record upsert: refused answers may carry the account's copy ("current").
struct RecordUpsertResult
{
    bool applied = true;
    std::optional<QJsonObject> current;
};

// The vendor-data requests as results and readable errors: an HTTP failure becomes
// AppException(extractApiErrorMessage(answer body, the operation's fallback text)) - for a
// failure without an answer (unreachable, time-out, cancelled) the fallback itself; every other
// error passes unchanged.
//
// kind: the outbox kinds "table", "floor", "product", "room", "room_booking", "order".
class VendorDataRepository final
{
public:
    explicit VendorDataRepository(ApiClient &client) : m_api(client) {}

    // Applied unless the answer is an object whose "applied" is false.
    QCoro::Task<bool> upsert(QString kind, QJsonObject map);
    QCoro::Task<RecordUpsertResult> upsertRecord(QString kind, QJsonObject map);
    QCoro::Task<OrderUpsertResult> upsertOrder(QJsonObject map);
    // The delete body of each kind: {"tableNumber": n}, {"id"}, {"roomNumber"}, {"bookingId"},
    // {"orderId"}. A table id that is not a whole number throws AppException.
    QCoro::Task<> remove(QString kind, QString id);
    // The field a record's map names it by: "tableNumber", "roomNumber", "bookingId", "orderId",
    // else "id".
    [[nodiscard]] static QString idFieldOf(const QString &kind);
    // False when the account answers that it does not hold the order (404).
    QCoro::Task<bool> updateOrderVoidRefundState(QJsonObject map);
    QCoro::Task<> upsertStockMovement(QJsonObject map);
    QCoro::Task<> upsertCashReconciliation(QJsonObject map);
    QCoro::Task<> upsertCashOut(QJsonObject map);
    QCoro::Task<> upsertActivityLogEntry(QJsonObject map);

    QCoro::Task<QJsonObject> bootstrap(std::optional<qint64> since = std::nullopt);
    QCoro::Task<QList<QJsonObject>> fetchOrderHistory(QDateTime from, QDateTime to, int page = 0);
    QCoro::Task<QList<QJsonObject>> fetchActivityLogHistory(QDateTime from, QDateTime to);
    QCoro::Task<QList<QJsonObject>> fetchStockMovementHistory(
        std::shared_ptr<CancelToken> cancelToken, QDateTime from, QDateTime to);
    QCoro::Task<QList<QJsonObject>> fetchRoomBookingHistory();
    QCoro::Task<QJsonObject> fetchRoomBookingFolio(QString bookingId);
    QCoro::Task<QList<QJsonObject>> fetchCashReconciliationHistory();
    // The account's cash-outs taken between the two moments (removed ones included).
    QCoro::Task<QList<QJsonObject>> fetchCashOutHistory(QDateTime from, QDateTime to);

    [[nodiscard]] static bool wasApplied(const ApiResponse &response);
    // The answer's "current" map (the account's copy of a refused record), when it has one.
    [[nodiscard]] static std::optional<QJsonObject> currentCopyOf(const ApiResponse &response);
    // The list under `key` of the answer: empty when missing or null; an element that is not a
    // map throws AppException naming its type.
    [[nodiscard]] static QList<QJsonObject> listOf(const ApiResponse &response, const char *key);

private:
    VendorDataApi m_api;
};
