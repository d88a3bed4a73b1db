/*
 * Turns vendor-data requests into plain results. An operation names its fallback text, sends
 * through m_api inside ApiClient::withFallback() and, where the answer matters, reads it with
 * shared helpers such as wasApplied() and listOf(). A refused upsert of a record or an order is
 * not an error: it comes back as applied false, with the account's copy where the answer has one.
 * The void/refund update maps its errors itself, because a 404 is an ordinary result there.
 */
#include "features/cloud/vendor_data_repository.h"

#include "core/exceptions/api_client_error.h"
#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

struct KindInfo
{
    QString path; // the path segment of its requests
    QString word; // as the fallback texts name it
};

// Translates an outbox kind to its path segment and its word in messages: "room_booking" gives
// "room-bookings" and "room booking". Kinds are matched exactly, and upsertRecord() and remove()
// accept only those listed here.
KindInfo infoOf(const QString &kind)
{
    if (kind == u"table"_s)
        return {u"tables"_s, u"table"_s};
    if (kind == u"floor"_s)
        return {u"floors"_s, u"floor"_s};
    if (kind == u"product"_s)
        return {u"products"_s, u"product"_s};
    if (kind == u"room"_s)
        return {u"rooms"_s, u"room"_s};
    if (kind == u"room_booking"_s)
        return {u"room-bookings"_s, u"room booking"_s};
    if (kind == u"order"_s)
        return {u"orders"_s, u"order"_s};
    // Thrown before a request is built, so an unknown kind never reaches the network.
    throw AppException(u"Unknown vendor-data kind: "_s + kind);
}

} // namespace

bool VendorDataRepository::wasApplied(const ApiResponse &response)
{
    const JsonDocument data = response.data();
    const JsonView root = data.root();
    // An empty optional does not equal optional(false), so an answer without a readable "applied"
    // counts as applied; only an explicit false is a refusal.
    return !(root.isObject() && root["applied"].asBool() == std::optional<bool>(false));
}

QList<QJsonObject> VendorDataRepository::listOf(const ApiResponse &response, const char *key)
{
    const JsonDocument data = response.data();
    const JsonView list = data.root()[key];
    QList<QJsonObject> items;
    if (list.isNullOrMissing())
        return items;
    // Missing and null have already returned an empty list; another non-list, such as an object,
    // throws rather than passing for no records.
    if (!list.isArray())
        throw AppException(u"Expected a list under \"%1\", got %2"_s.arg(
            QString::fromLatin1(key), QString::fromLatin1(list.typeName())));
    items.reserve(list.size());
    for (const JsonView item : list.elements()) {
        // One wrong element fails the whole list, so a caller never takes part of it for all of
        // it.
        if (!item.isObject())
            throw AppException(u"Expected a map in \"%1\", got %2"_s.arg(
                QString::fromLatin1(key), QString::fromLatin1(item.typeName())));
        items.append(item.toJsonValue().toObject());
    }
    return items;
}

std::optional<QJsonObject> VendorDataRepository::currentCopyOf(const ApiResponse &response)
{
    const JsonDocument data = response.data();
    const JsonView current = data.root()["current"];
    // A missing, null or non-object "current" gives nullopt, which keeps no copy apart from an
    // empty one.
    if (!current.isObject())
        return std::nullopt;
    return current.toJsonValue().toObject();
}

QCoro::Task<bool> VendorDataRepository::upsert(QString kind, QJsonObject map)
{
    const RecordUpsertResult result = co_await upsertRecord(std::move(kind), std::move(map));
    co_return result.applied;
}

QCoro::Task<RecordUpsertResult> VendorDataRepository::upsertRecord(QString kind, QJsonObject map)
{
    const KindInfo info = infoOf(kind);
    const QString fallback = u"Failed to sync "_s + info.word;
    const ApiResponse response = co_await ApiClient::withFallback(m_api.upsert(info.path, std::move(map)), fallback);
    RecordUpsertResult result;
    result.applied = wasApplied(response);
    // current stays empty on success, even when the answer carries a copy.
    if (!result.applied)
        result.current = currentCopyOf(response);
    co_return result;
}

// Sends the order itself instead of going through upsertRecord(), whose result has no place for
// the status and time of a refused order.
QCoro::Task<OrderUpsertResult> VendorDataRepository::upsertOrder(QJsonObject map)
{
    const QString fallback = u"Failed to sync order"_s;
    const QString path = u"orders"_s;
    const ApiResponse response = co_await ApiClient::withFallback(m_api.upsert(path, std::move(map)), fallback);
    OrderUpsertResult result;
    result.applied = wasApplied(response);
    if (!result.applied) {
        const JsonDocument data = response.data();
        result.currentStatus = data.root()["currentStatus"].asString();
        if (const auto text = data.root()["currentUpdatedAt"].asString())
            result.currentUpdatedAt = IsoTime::parse(*text);
        result.current = currentCopyOf(response);
    }
    co_return result;
}

// Floors and products fall through to the last line, as does an unknown kind: nothing is rejected
// here, unlike in infoOf().
QString VendorDataRepository::idFieldOf(const QString &kind)
{
    if (kind == u"table"_s)
        return u"tableNumber"_s;
    if (kind == u"room"_s)
        return u"roomNumber"_s;
    if (kind == u"room_booking"_s)
        return u"bookingId"_s;
    if (kind == u"order"_s)
        return u"orderId"_s;
    return u"id"_s;
}

QCoro::Task<> VendorDataRepository::remove(QString kind, QString id)
{
    const KindInfo info = infoOf(kind);
    QJsonObject body;
    // A table's id is sent as a JSON number, the other ids as text: "12" becomes {"tableNumber":
    // 12}, while "12a" or an empty id throws before anything is sent.
    if (kind == u"table"_s) {
        bool ok = false;
        const int number = id.toInt(&ok);
        if (!ok)
            throw AppException(u"Table id is not a number: "_s + id);
        body.insert(idFieldOf(kind), number);
    } else {
        body.insert(idFieldOf(kind), id);
    }
    const QString fallback = u"Failed to delete "_s + info.word;
    co_await ApiClient::withFallback(m_api.remove(info.path, body), fallback);
}

QCoro::Task<bool> VendorDataRepository::updateOrderVoidRefundState(QJsonObject map)
{
    const QString fallback = u"Failed to sync void/refund state"_s;
    // No withFallback() here: it would turn the error into an AppException, and the status code
    // needed below would be lost.
    try {
        co_await m_api.updateOrderVoidRefundState(std::move(map));
    } catch (const ApiClientError &e) {
        // hasResponse() comes first, because a failure without an answer has no status to compare.
        if (e.hasResponse() && e.statusCode() == 404)
            co_return false; // the account does not hold the order
        throw AppException(extractApiErrorMessage(e.decodedBody().root(), fallback));
    }
    // The answer's body is not read: a call that ends without an error counts as true.
    co_return true;
}

// Passes a path segment straight to m_api, since infoOf() does not know this kind. The answer is
// dropped, so failure shows only as an exception.
QCoro::Task<> VendorDataRepository::upsertStockMovement(QJsonObject map)
{
    const QString fallback = u"Failed to sync stock movement"_s;
    const QString kind = u"stock-movements"_s;
    co_await ApiClient::withFallback(m_api.upsert(kind, std::move(map)), fallback);
}

QCoro::Task<> VendorDataRepository::upsertCashReconciliation(QJsonObject map)
{
    const QString fallback = u"Failed to sync cash reconciliation"_s;
    const QString kind = u"cash-reconciliation"_s;
    co_await ApiClient::withFallback(m_api.upsert(kind, std::move(map)), fallback);
}

QCoro::Task<> VendorDataRepository::upsertCashOut(QJsonObject map)
{
    const QString fallback = u"Failed to sync cash-out"_s;
    const QString kind = u"cash-outs"_s;
    co_await ApiClient::withFallback(m_api.upsert(kind, std::move(map)), fallback);
}

QCoro::Task<QList<QJsonObject>> VendorDataRepository::fetchCashOutHistory(QDateTime from,
                                                                          QDateTime to)
{
    const QString fallback = u"Failed to load cash-outs"_s;
    const QString kind = u"cash-outs"_s;
    const ApiResponse response =
        co_await ApiClient::withFallback(m_api.history(kind, from, to), fallback);
    // The key differs by endpoint: "records" here and for cash reconciliations, "orders" or
    // "entries" elsewhere. A misspelt key would not fail but give an empty list, because listOf()
    // takes a missing one for empty.
    co_return listOf(response, "records");
}

QCoro::Task<> VendorDataRepository::upsertActivityLogEntry(QJsonObject map)
{
    const QString fallback = u"Failed to sync activity log entry"_s;
    const QString kind = u"activity-log"_s;
    co_await ApiClient::withFallback(m_api.upsert(kind, std::move(map)), fallback);
}

QCoro::Task<QJsonObject> VendorDataRepository::bootstrap(std::optional<qint64> since)
{
    const QString fallback = u"Failed to load vendor data"_s;
    const ApiResponse response = co_await ApiClient::withFallback(m_api.bootstrap(since), fallback);
    const JsonDocument data = response.data();
    // An answer that is not an object becomes an empty one, so the caller gets a map to read in
    // either case.
    co_return data.root().isObject() ? data.root().toJsonValue().toObject() : QJsonObject();
}

// One call reads one page, and the caller moves on by raising page from 0. The empty braces stand
// in the cancel token's place, as the caller passes none.
QCoro::Task<QList<QJsonObject>> VendorDataRepository::fetchOrderHistory(QDateTime from, QDateTime to,
                                                                        int page)
{
    const QString fallback = u"Failed to load order history"_s;
    const QString kind = u"orders"_s;
    const ApiResponse response =
        co_await ApiClient::withFallback(m_api.history(kind, from, to, {}, page), fallback);
    co_return listOf(response, "orders");
}

QCoro::Task<QList<QJsonObject>> VendorDataRepository::fetchActivityLogHistory(QDateTime from,
                                                                             QDateTime to)
{
    const QString fallback = u"Failed to load activity log"_s;
    const QString kind = u"activity-log"_s;
    const ApiResponse response = co_await ApiClient::withFallback(m_api.history(kind, from, to), fallback);
    co_return listOf(response, "entries");
}

QCoro::Task<QList<QJsonObject>> VendorDataRepository::fetchStockMovementHistory(
    std::shared_ptr<CancelToken> cancelToken, QDateTime from, QDateTime to)
{
    const QString fallback = u"Failed to load stock movement history"_s;
    const QString kind = u"stock-movements"_s;
    const ApiResponse response =
        co_await ApiClient::withFallback(m_api.history(kind, from, to, std::move(cancelToken)), fallback);
    co_return listOf(response, "movements");
}

QCoro::Task<QList<QJsonObject>> VendorDataRepository::fetchRoomBookingHistory()
{
    const QString fallback = u"Failed to load room history"_s;
    const ApiResponse response = co_await ApiClient::withFallback(m_api.roomBookingHistory(), fallback);
    co_return listOf(response, "bookings");
}

QCoro::Task<QJsonObject> VendorDataRepository::fetchRoomBookingFolio(QString bookingId)
{
    const QString fallback = u"Failed to load folio"_s;
    const ApiResponse response =
        co_await ApiClient::withFallback(m_api.roomBookingFolio(std::move(bookingId)), fallback);
    const JsonDocument data = response.data();
    // Unlike in bootstrap(), a wrong shape is an error here, shown with the operation's fallback
    // text.
    if (!data.root().isObject())
        throw AppException(fallback);
    co_return data.root().toJsonValue().toObject();
}

QCoro::Task<QList<QJsonObject>> VendorDataRepository::fetchCashReconciliationHistory()
{
    const QString fallback = u"Failed to load cash reconciliation history"_s;
    const ApiResponse response = co_await ApiClient::withFallback(m_api.cashReconciliationHistory(), fallback);
    co_return listOf(response, "records");
}
