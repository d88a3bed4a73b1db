#include "local_cloud/cloud_vendor_data.h"

#include "local_cloud/history_paging.h"

#include "core/sync/copy_tie.h"
#include "core/utils/json_view.h"
#include "features/tables/order_merge.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(accountOrdersLog, "local_cloud.orders")

namespace {

// The field that names a record or event of a kind (the path's word).
QString idFieldOf(const QString &kind)
{
    if (kind == u"tables"_s)
        return u"tableNumber"_s;
    if (kind == u"rooms"_s)
        return u"roomNumber"_s;
    if (kind == u"room-bookings"_s)
        return u"bookingId"_s;
    if (kind == u"orders"_s)
        return u"orderId"_s;
    if (kind == u"cash-reconciliation"_s)
        return u"businessDayKey"_s;
    if (kind == u"floors"_s || kind == u"products"_s || kind == u"stock-movements"_s ||
        kind == u"activity-log"_s || kind == u"cash-outs"_s)
        return u"id"_s;
    return {};
}

// The time an event or order is read by in history ranges.
QString timeFieldOf(const QString &kind)
{
    if (kind == u"orders"_s)
        return u"createdAt"_s;
    if (kind == u"cash-reconciliation"_s)
        return u"countedAt"_s;
    if (kind == u"stock-movements"_s || kind == u"activity-log"_s)
        return u"timestamp"_s;
    if (kind == u"cash-outs"_s)
        return u"takenAt"_s;
    return u"updatedAt"_s;
}

QString idText(const QJsonValue &value)
{
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.toString();
}

// The field of a copy whose value is of the wrong kind for the tills' records ("tableNumber": "3"
// where a whole number belongs); empty when every field it checks is of its kind.
QString wrongKindIn(const QString &kind, const QJsonObject &map)
{
    const auto whole = [](const QJsonValue &v) {
        return v.isDouble() && v.toDouble() == double(v.toInteger());
    };
    const auto text = [](const QJsonValue &v) { return v.isString(); };
    const auto array = [](const QJsonValue &v) { return v.isArray(); };
    struct Field
    {
        const char *kind; // nullptr: every kind
        const char *name;
        std::function<bool(const QJsonValue &)> fits;
    };
    const Field fields[] = {
        {nullptr, "updatedAt", text},
        {"tables", "tableNumber", whole},
        {"tables", "qrToken", text},
        {"orders", "orderId", text},
        {"orders", "items", array},
        {"orders", "tableNumber", whole},
        {"floors", "id", text},
        {"products", "id", text},
        {"stock-movements", "id", text},
        {"activity-log", "id", text},
        {"cash-outs", "id", text},
        {"room-bookings", "bookingId", text},
        {"cash-reconciliation", "businessDayKey", text},
    };
    for (const Field &field : fields) {
        if (field.kind && kind != QLatin1String(field.kind))
            continue;
        const QString name = QString::fromLatin1(field.name);
        // A null is the records' own "none" for a field.
        if (map.contains(name) && !map.value(name).isNull() && !field.fits(map.value(name)))
            return name;
    }
    return {};
}

// The id a record is kept under: a drawer count that names itself is one of its day's counts,
// else the day's only one.
QString recordIdOf(const QString &kind, const QJsonObject &map)
{
    if (kind == u"cash-reconciliation"_s && map.value(u"countId"_s).isString() &&
        !map.value(u"countId"_s).toString().isEmpty())
        return map.value(u"countId"_s).toString();
    return idText(map.value(idFieldOf(kind)));
}

std::optional<QDateTime> timeOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

// The stored form of a time: UTC ISO-8601, so that texts sort as times; empty when none.
QString sortableTime(const QJsonValue &value)
{
    const auto t = timeOf(value);
    return t ? t->toString(Qt::ISODateWithMs) : QString();
}

// A movement's delta: a number (a real truncated toward zero); anything else counts 0.
qint64 deltaOf(const QJsonObject &movement)
{
    const QJsonValue delta = movement.value(u"delta"_s);
    return delta.isDouble() ? qint64(delta.toDouble()) : 0;
}

// A copy older than the stored one, both stamped.
bool isClosedOrder(const QJsonObject &order)
{
    const QString status = order.value(u"status"_s).toString();
    return status == u"paid"_s || status == u"cancelled"_s;
}

// What every order a device sends carries; anything less (state kept for an order never sent)
// is no order a device could run.
bool isWholeOrder(const QJsonObject &order)
{
    return order.value(u"orderId"_s).isString() && order.value(u"status"_s).isString() &&
           order.value(u"createdAt"_s).isString() && order.value(u"context"_s).isObject();
}

bool hasLines(const QJsonObject &order)
{
    return !order.value(u"items"_s).toArray().isEmpty();
}

// A discarded draft's closed copy: cancelled, without lines or payments.
bool isDiscardedDraft(const QJsonObject &order)
{
    return order.value(u"status"_s).toString() == u"cancelled"_s && !hasLines(order) &&
           order.value(u"paymentEntries"_s).toArray().isEmpty();
}

// Two paid copies of one order from two settles (each settle has its own billed time): the bill
// was settled twice, on devices that could not hear of each other's settle in time.
bool anotherSettle(const QJsonObject &stored, const QJsonObject &incoming)
{
    if (stored.value(u"status"_s).toString() != u"paid"_s ||
        incoming.value(u"status"_s).toString() != u"paid"_s)
        return false;
    const auto storedAt = timeOf(stored.value(u"billedAt"_s));
    const auto incomingAt = timeOf(incoming.value(u"billedAt"_s));
    return storedAt && incomingAt && *storedAt != *incomingAt;
}

class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int index, qint64 number)
    {
        sqlite3_bind_int64(m_stmt, index, number);
        return *this;
    }
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        return false;
    }
    [[nodiscard]] QString text(int column) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    [[nodiscard]] QJsonObject json(int column) const
    {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return QJsonDocument::fromJson(
                   QByteArray(data, sqlite3_column_bytes(m_stmt, column))).object();
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

CloudVendorData::CloudVendorData(const QString &databasePath)
{
    if (sqlite3_open(databasePath.toUtf8().constData(), &m_db) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "cannot open";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error(message);
    }
    sqlite3_busy_timeout(m_db, 2000);
    exec("CREATE TABLE IF NOT EXISTS vendor_records (account TEXT NOT NULL, kind TEXT NOT NULL, "
         "id TEXT NOT NULL, at TEXT NOT NULL, data TEXT NOT NULL, "
         "PRIMARY KEY (account, kind, id))");
    // Every close or delete of an order, in the order the account took it: a device asks for
    // what came after the last one it read, and learns that way which running orders ended.
    exec("CREATE TABLE IF NOT EXISTS order_news (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
         "account TEXT NOT NULL, id TEXT NOT NULL, deleted_at TEXT)");
    exec("CREATE INDEX IF NOT EXISTS order_news_by_account ON order_news (account, seq)");
    // A guest's QR token finds its table without reading anything else.
    exec("CREATE INDEX IF NOT EXISTS tables_by_token ON vendor_records "
         "(json_extract(data, '$.qrToken')) WHERE kind = 'tables'");
    // A token that tables of two accounts hold (a file from before tokens were checked) places no
    // order for either: a guest's order could reach the wrong shop. Its owners print new codes.
    exec("CREATE TABLE IF NOT EXISTS retired_qr_tokens (token TEXT PRIMARY KEY)");
    exec("INSERT OR IGNORE INTO retired_qr_tokens (token) SELECT json_extract(data, '$.qrToken') "
         "AS token FROM vendor_records WHERE kind = 'tables' AND token IS NOT NULL AND "
         "token != '' GROUP BY token HAVING COUNT(DISTINCT account) > 1");
    if (const int shared = sqlite3_changes(m_db); shared > 0)
        qCWarning(accountOrdersLog) << shared
                                    << "QR tokens are held by tables of several accounts: they "
                                       "place no orders until their owners print new codes";
}

std::optional<QString> CloudVendorData::accountOfTableToken(const QString &token) const
{
    if (token.isEmpty())
        return std::nullopt;
    Statement retired(m_db, "SELECT 1 FROM retired_qr_tokens WHERE token = ?");
    retired.bind(1, token);
    if (retired.step())
        return std::nullopt;
    Statement select(m_db, "SELECT account FROM vendor_records WHERE kind = 'tables' AND "
                           "json_extract(data, '$.qrToken') = ? ORDER BY rowid LIMIT 1");
    select.bind(1, token);
    if (!select.step())
        return std::nullopt;
    return select.text(0);
}

std::optional<QJsonObject> CloudVendorData::table(const QString &account, int number) const
{
    return record(account, u"tables"_s, QString::number(number));
}

CloudVendorData::~CloudVendorData()
{
    sqlite3_close(m_db);
}

void CloudVendorData::exec(const char *sql) const
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "SQLite error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

void CloudVendorData::put(const QString &account, const QString &kind, const QString &id,
                          const QString &at, const QJsonObject &map)
{
    Statement insert(m_db, "INSERT OR REPLACE INTO vendor_records (account, kind, id, at, data) "
                           "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, account).bind(2, kind).bind(3, id).bind(4, at).bind(
        5, QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
    insert.step();
}

std::optional<QJsonObject> CloudVendorData::record(const QString &account, const QString &kind,
                                                   const QString &id) const
{
    Statement select(m_db, "SELECT data FROM vendor_records WHERE account = ? AND kind = ? AND id = ?");
    select.bind(1, account).bind(2, kind).bind(3, id);
    if (!select.step())
        return std::nullopt;
    return select.json(0);
}

QList<QJsonObject> CloudVendorData::all(const QString &account, const QString &kind) const
{
    Statement select(m_db, "SELECT data FROM vendor_records WHERE account = ? AND kind = ? "
                           "ORDER BY at, id");
    select.bind(1, account).bind(2, kind);
    QList<QJsonObject> records;
    while (select.step())
        records.append(select.json(0));
    return records;
}

namespace {

// How long ahead of this clock a copy's stamp may be before the copy is refused. The tills stamp
// by this clock (they read it in the `Date` of every answer), so an honest copy is never that far
// ahead.
constexpr qint64 AheadToleranceMs = 5LL * 60 * 1000;

bool isAhead(const QJsonObject &incoming)
{
    const auto incomingAt = timeOf(incoming.value(u"updatedAt"_s));
    return incomingAt && QDateTime::currentDateTimeUtc().msecsTo(*incomingAt) > AheadToleranceMs;
}

// Whether the stored record stands against the incoming one (records other than orders): a copy
// stamped well ahead, a copy without a usable stamp over a stamped one, and an older copy are
// refused; of two copies stamped alike the one CopyTie ranks first stands, as on every till.
bool storedStands(const QJsonObject &stored, const QJsonObject &incoming)
{
    if (isAhead(incoming))
        return true;
    const auto incomingAt = timeOf(incoming.value(u"updatedAt"_s));
    const auto storedAt = timeOf(stored.value(u"updatedAt"_s));
    if (!storedAt)
        return false;
    if (!incomingAt || *incomingAt < *storedAt)
        return true;
    return *incomingAt == *storedAt && CopyTie::incomingWins(stored, incoming);
}

// The order as the tills read it; none for a record no till could run.
std::optional<RestaurantOrder> readOrder(const QJsonObject &map)
{
    if (!isWholeOrder(map))
        return std::nullopt;
    try {
        const JsonDocument doc = JsonDocument::fromObject(map);
        return RestaurantOrder::fromMap(doc.root());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// What the account holds of an order, as the merge reads a replica: a closed bill is final; a
// let-go draft closed only the empty copy it was let go from, so it is the tombstone of that
// copy (1 ms before the draft's stamp), and a copy with lines stamped at or after it runs the
// order again.
OrderMerge::Held heldOf(const std::optional<RestaurantOrder> &stored)
{
    OrderMerge::Held held;
    held.device = u"account"_s;
    held.accountNow = QDateTime::currentDateTimeUtc();
    if (!stored)
        return held;
    if (stored->isDiscardedDraft()) {
        if (stored->updatedAt && stored->updatedAt->isValid())
            held.deletedAt = stored->updatedAt->toUTC().addMSecs(-1);
        held.deletedUnits = stored->lineUnits;
    } else if (stored->status == OrderStatus::paid || stored->status == OrderStatus::cancelled) {
        held.closedHere = stored->status;
    } else {
        held.stored = stored;
    }
    return held;
}

// The record of an order the merge left as `order`: the map it came as when it is that copy
// unchanged (every key a till sent kept as sent), else the tills' record form with what that
// form does not carry kept from `from`.
QJsonObject recordOf(const RestaurantOrder &order, const QJsonObject &from)
{
    QJsonObject map = order.toMap();
    if (const std::optional<RestaurantOrder> came = readOrder(from); came && came->toMap() == map)
        return from;
    for (auto it = from.begin(); it != from.end(); ++it)
        if (!map.contains(it.key()))
            map.insert(it.key(), it.value());
    return map;
}

// The account's copy with a refusal: the till takes it at once.
QJsonObject refusedWith(const std::optional<QJsonObject> &current)
{
    QJsonObject refused{{u"applied"_s, false}};
    if (current) {
        refused.insert(u"current"_s, *current);
        refused.insert(u"currentStatus"_s, current->value(u"status"_s));
        refused.insert(u"currentUpdatedAt"_s, current->value(u"updatedAt"_s));
    }
    return refused;
}

} // namespace

CloudVendorData::Answer CloudVendorData::upsert(const QString &account, const QString &kind,
                                                const QJsonObject &map)
{
    if (kind == u"products"_s)
        return upsertProduct(account, map);
    if (kind == u"stock-movements"_s)
        return upsertStockMovement(account, map);
    const QString field = idFieldOf(kind);
    const QString id = recordIdOf(kind, map);
    if (field.isEmpty() || id.isEmpty())
        return {422, QJsonObject{{u"detail"_s, QString(u"Missing "_s + (field.isEmpty() ? kind : field))}}};
    if (kind == u"orders"_s)
        return upsertOrder(account, id, map);
    const auto stored = record(account, kind, id);
    if (kind == u"tables"_s) {
        // A QR token printed for another account's table never brings that table's orders here.
        const std::optional<QString> holder =
            accountOfTableToken(map.value(u"qrToken"_s).toString());
        if (holder && *holder != account) {
            QJsonObject refused{{u"applied"_s, false},
                                {u"detail"_s, u"This QR token belongs to another account"_s}};
            if (stored)
                refused.insert(u"current"_s, *stored);
            return {200, refused};
        }
    }
    if (stored && storedStands(*stored, map)) {
        // The account's copy goes with the refusal: the till takes it at once.
        return {200, QJsonObject{{u"applied"_s, false}, {u"current"_s, *stored}}};
    }
    if (!stored && isAhead(map))
        return {200, QJsonObject{{u"applied"_s, false}}};
    put(account, kind, id, sortableTime(map.value(timeFieldOf(kind))), map);
    return {200, QJsonObject{{u"applied"_s, true}}};
}

CloudVendorData::Answer CloudVendorData::upsertOrder(const QString &account, const QString &id,
                                                     const QJsonObject &map)
{
    using Kind = OrderMerge::Effect::Kind;
    const QString kind = u"orders"_s;
    const std::optional<QJsonObject> stored = record(account, kind, id);
    const std::optional<RestaurantOrder> storedOrder = stored ? readOrder(*stored) : std::nullopt;
    // Stored, it would stand over every honest copy after it, a let-go's tombstone too.
    if (isAhead(map))
        return {200, refusedWith(stored)};
    const std::optional<RestaurantOrder> incoming = readOrder(map);
    if (!incoming) {
        // No order a till could run: it never replaces one; else it is kept as any record is.
        if (storedOrder || (stored && storedStands(*stored, map)))
            return {200, refusedWith(stored)};
        put(account, kind, id, sortableTime(map.value(timeFieldOf(kind))), map);
        return {200, QJsonObject{{u"applied"_s, true}}};
    }

    // The same rule as on every till, over what the account holds of the order.
    const OrderMerge::Held held = heldOf(storedOrder);
    const OrderMerge::Decision decision =
        OrderMerge::receive(held, {OrderMerge::Arrival::copy, *incoming, std::nullopt});
    std::optional<RestaurantOrder> running = held.stored; // as the decision leaves it
    std::optional<QJsonObject> taken;                     // what the account stores
    bool answered = false; // the account's copy is the answer: the till takes it
    bool closed = false;
    // The void and refund state recorded on the bill, and its other settles, stay on whatever
    // copy is stored.
    const auto withStoredState = [&](QJsonObject copy) {
        if (stored)
            for (const QString &key :
                 {u"voided"_s, u"voidReason"_s, u"voidedBy"_s, u"voidedAt"_s, u"refunds"_s,
                  u"alsoSettled"_s, QString(OrderMerge::BeyondCloseKey)})
                if (!copy.contains(key) && stored->contains(key))
                    copy.insert(key, stored->value(key));
        return copy;
    };
    for (const OrderMerge::Effect &effect : decision.inOrder()) {
        switch (effect.kind) {
        case Kind::log:
            qCWarning(accountOrdersLog).noquote() << effect.text;
            break;
        case Kind::store:
            running = effect.order;
            taken = withStoredState(recordOf(*effect.order, map));
            break;
        case Kind::own:
            if (running) {
                // The joined copy is the account's change: stamped no earlier than the copy it
                // answers, so the till that sent that copy (a let-go's tombstone included)
                // takes it.
                RestaurantOrder joined = *running;
                if (incoming->updatedAt &&
                    (!joined.updatedAt || *joined.updatedAt < *incoming->updatedAt))
                    joined.updatedAt = incoming->updatedAt;
                taken = withStoredState(
                    recordOf(joined, taken ? *taken : stored.value_or(QJsonObject{})));
                answered = true;
            }
            break;
        case Kind::markClosed:
        case Kind::tombstone: // the let-go draft is kept: the devices listing it close the order
            taken = withStoredState(map);
            // What ran here beyond the close goes with the record: a till that forgot units of
            // it in a restore keeps them from it.
            if (effect.kind == Kind::markClosed && effect.order)
                taken->insert(OrderMerge::BeyondCloseKey, effect.order->toMap());
            closed = true;
            break;
        case Kind::noteClose:
        case Kind::noteBeyond:
        case Kind::keepAside:
        case Kind::keepApart:
        case Kind::takeBack:
            // Only the device that put them on the bill keeps units aside; the account puts none.
            qCWarning(accountOrdersLog).noquote()
                << u"Order %1: lines to keep aside at the account, left to the tills"_s.arg(id);
            break;
        case Kind::remove:
            break;
        case Kind::tell:
            // Money was taken for a bill cancelled here: the paid copy stands, and the till that
            // cancelled hears of it in the news. A short payment is refused (logged already).
            if (effect.news == OrderMerge::News::paidAfterCancel) {
                taken = withStoredState(map);
                closed = true;
            }
            break;
        }
    }

    // What is stored and its news land together: a close stored without its news (the process
    // ended between the two) would never reach a device that missed it live.
    exec("BEGIN");
    try {
        if (taken) {
            put(account, kind, id, sortableTime(taken->value(timeFieldOf(kind))), *taken);
            if (closed)
                noteOrderNews(account, id, QString());
        } else if (stored && anotherSettle(*stored, map)) {
            // The first settle the account heard of stands; the later one is answered as paid.
            keepOtherSettle(account, id, *stored, map);
        }
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    if (taken && !answered)
        return {200, QJsonObject{{u"applied"_s, true}}};
    return {200, refusedWith(record(account, kind, id))};
}

void CloudVendorData::keepOtherSettle(const QString &account, const QString &id,
                                      QJsonObject stored, const QJsonObject &refused)
{
    // Kept on the account's copy, so that every device reading the bill learns it was settled
    // twice: the refused settle's billed time, tenders and total.
    QJsonArray others = stored.value(u"alsoSettled"_s).toArray();
    const auto billedAt = timeOf(refused.value(u"billedAt"_s));
    for (const QJsonValue &other : std::as_const(others)) {
        if (timeOf(other.toObject().value(u"billedAt"_s)) == billedAt)
            return; // the same settle sent again
    }
    others.append(QJsonObject{{u"billedAt"_s, refused.value(u"billedAt"_s)},
                              {u"paymentEntries"_s, refused.value(u"paymentEntries"_s)},
                              {u"finalTotal"_s, refused.value(u"finalTotal"_s)}});
    stored.insert(u"alsoSettled"_s, others);
    put(account, u"orders"_s, id, sortableTime(stored.value(timeFieldOf(u"orders"_s))), stored);
}

CloudVendorData::Answer CloudVendorData::upsertProduct(const QString &account,
                                                       const QJsonObject &map)
{
    const QString kind = u"products"_s;
    const QString id = idText(map.value(u"id"_s));
    if (id.isEmpty())
        return {422, QJsonObject{{u"detail"_s, u"Missing id"_s}}};
    QJsonObject product = map;
    const std::optional<QJsonObject> stored = record(account, kind, id);
    if (stored && storedStands(*stored, map))
        return {200, QJsonObject{{u"applied"_s, false}, {u"current"_s, *stored}}};
    if (map.value(u"trackInventory"_s).toBool()) {
        if (stored) {
            product.insert(u"stockQuantity"_s, stored->value(u"stockQuantity"_s));
        } else {
            // Movements that came before their product already count.
            qint64 stock = 0;
            for (const QJsonObject &movement : all(account, u"stock-movements"_s)) {
                if (idText(movement.value(u"productId"_s)) == id)
                    stock += deltaOf(movement);
            }
            product.insert(u"stockQuantity"_s, stock);
        }
    }
    put(account, kind, id, sortableTime(product.value(timeFieldOf(kind))), product);
    return {200, QJsonObject{{u"applied"_s, true}}};
}

CloudVendorData::Answer CloudVendorData::upsertStockMovement(const QString &account,
                                                             const QJsonObject &map)
{
    const QString kind = u"stock-movements"_s;
    const QString id = idText(map.value(u"id"_s));
    if (id.isEmpty())
        return {422, QJsonObject{{u"detail"_s, u"Missing id"_s}}};
    const bool known = record(account, kind, id).has_value();
    exec("BEGIN");
    try {
        put(account, kind, id, sortableTime(map.value(timeFieldOf(kind))), map);
        const QString productId = idText(map.value(u"productId"_s));
        std::optional<QJsonObject> product =
            known || productId.isEmpty() ? std::nullopt : record(account, u"products"_s, productId);
        if (product) {
            const qint64 stock = qint64(product->value(u"stockQuantity"_s).toDouble());
            product->insert(u"stockQuantity"_s, stock + deltaOf(map));
            put(account, u"products"_s, productId,
                sortableTime(product->value(timeFieldOf(u"products"_s))), *product);
        }
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    return {200, QJsonObject{{u"applied"_s, true}}};
}

CloudVendorData::Answer CloudVendorData::remove(const QString &account, const QString &kind,
                                                const QJsonObject &body)
{
    const QString field = idFieldOf(kind);
    const QString id = recordIdOf(kind, body);
    if (field.isEmpty() || id.isEmpty())
        return {422, QJsonObject{{u"detail"_s, QString(u"Missing "_s + (field.isEmpty() ? kind : field))}}};
    const std::optional<QJsonObject> storedOrder =
        kind == u"orders"_s ? record(account, kind, id) : std::nullopt;
    const bool runningOrder = storedOrder && !isClosedOrder(*storedOrder);
    // A bill that holds lines ends by a close or a cancel, which is filed: a delete would take
    // its dishes with it, on no bill.
    if (runningOrder && hasLines(*storedOrder))
        return {409, QJsonObject{{u"detail"_s, u"Order %1 holds lines: it ends by a close or a "
                                               "cancel, not a delete"_s.arg(id)}}};
    exec("BEGIN"); // the delete and its news together, as a close
    try {
        Statement erase(m_db,
                        "DELETE FROM vendor_records WHERE account = ? AND kind = ? AND id = ?");
        erase.bind(1, account).bind(2, kind).bind(3, id);
        erase.step();
        if (runningOrder) {
            const QString at = sortableTime(body.value(u"updatedAt"_s));
            noteOrderNews(account, id,
                          at.isEmpty()
                              ? QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)
                              : at);
        }
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    return {200, QJsonObject{{u"ok"_s, true}}};
}

void CloudVendorData::noteOrderNews(const QString &account, const QString &id,
                                    const QString &deletedAt)
{
    Statement insert(m_db, "INSERT INTO order_news (account, id, deleted_at) VALUES (?, ?, ?)");
    insert.bind(1, account).bind(2, id);
    if (!deletedAt.isEmpty())
        insert.bind(3, deletedAt);
    insert.step();
}

QJsonObject CloudVendorData::orderNews(const QString &account, std::optional<qint64> since) const
{
    // Without a point to start from, the latest news only: a device that has none yet holds
    // nothing from elsewhere older than that.
    Statement select(m_db, since ? "SELECT seq, id, deleted_at FROM order_news "
                                   "WHERE account = ? AND seq > ? ORDER BY seq"
                                 : "SELECT seq, id, deleted_at FROM (SELECT seq, id, deleted_at "
                                   "FROM order_news WHERE account = ? ORDER BY seq DESC "
                                   "LIMIT 500) ORDER BY seq");
    select.bind(1, account);
    if (since)
        select.bind(2, *since);
    QHash<QString, QString> deletedAt; // per order, what its latest news says
    QStringList ids;
    while (select.step()) {
        const QString id = select.text(1);
        if (!deletedAt.contains(id))
            ids << id;
        deletedAt.insert(id, select.text(2));
    }
    Statement last(m_db, "SELECT COALESCE(MAX(seq), 0) FROM order_news");
    last.step();
    QJsonArray closed;
    QJsonArray deleted;
    for (const QString &id : std::as_const(ids)) {
        if (const auto order = record(account, u"orders"_s, id)) {
            // Closed, or running again (a discarded draft given lines): only the closed are news.
            if (isClosedOrder(*order))
                closed.append(*order);
        } else {
            deleted.append(QJsonObject{{u"orderId"_s, id}, {u"updatedAt"_s, deletedAt.value(id)}});
        }
    }
    return QJsonObject{{u"closedOrders"_s, closed},
                       {u"deletedOrders"_s, deleted},
                       {u"newsCursor"_s, last.text(0)}};
}

CloudVendorData::Answer CloudVendorData::updateVoidRefundState(const QString &account,
                                                               const QJsonObject &state)
{
    const QString id = idText(state.value(u"orderId"_s));
    if (id.isEmpty())
        return {422, QJsonObject{{u"detail"_s, u"Missing orderId"_s}}};
    // State of an order the account does not hold has nothing to go on: kept, it would list as
    // a running order no device can read.
    std::optional<QJsonObject> stored = record(account, u"orders"_s, id);
    if (!stored)
        return {404, QJsonObject{{u"detail"_s, u"Order not found"_s}}};
    QJsonObject &order = *stored;
    for (const QString &key : {u"voided"_s, u"voidReason"_s, u"voidedBy"_s, u"voidedAt"_s,
                               u"refunds"_s}) {
        if (state.contains(key))
            order.insert(key, state.value(key));
    }
    put(account, u"orders"_s, id, sortableTime(order.value(u"createdAt"_s)), order);
    return {200, QJsonObject{{u"ok"_s, true}}};
}

QJsonObject CloudVendorData::bootstrap(const QString &account, std::optional<qint64> since) const
{
    const auto list = [&](const QString &kind) {
        QJsonArray items;
        for (const QJsonObject &item : all(account, kind))
            items.append(item);
        return items;
    };
    QJsonArray running;
    for (const QJsonObject &order : all(account, u"orders"_s)) {
        if (!isClosedOrder(order) && isWholeOrder(order))
            running.append(order);
    }
    QJsonObject answer{{u"floors"_s, list(u"floors"_s)},
                       {u"tables"_s, list(u"tables"_s)},
                       {u"activeOrders"_s, running},
                       {u"products"_s, list(u"products"_s)},
                       {u"rooms"_s, list(u"rooms"_s)},
                       {u"roomBookings"_s, list(u"room-bookings"_s)}};
    const QJsonObject news = orderNews(account, since);
    for (auto it = news.begin(); it != news.end(); ++it)
        answer.insert(it.key(), it.value());
    return answer;
}

QList<QJsonObject> CloudVendorData::ordersOf(const QString &account, const QJsonObject &stay) const
{
    const QString bookingId = idText(stay.value(u"bookingId"_s));
    const QString room = idText(stay.value(u"roomNumber"_s));
    const auto arrival = timeOf(stay.value(u"actualCheckIn"_s))
                             .value_or(timeOf(stay.value(u"checkIn"_s)).value_or(QDateTime()));
    const auto departure = timeOf(stay.value(u"actualCheckOut"_s));
    QList<QJsonObject> orders;
    for (const QJsonObject &order : all(account, u"orders"_s)) {
        // The room charge a check-out files ("ROOM-<booking>") is the stay's own, not an order.
        if (idText(order.value(u"orderId"_s)).startsWith(u"ROOM-"_s))
            continue;
        const QJsonObject context = order.value(u"context"_s).toObject();
        const QJsonValue booking = context.value(u"bookingId"_s);
        if (booking.isString() && !booking.toString().isEmpty()) {
            if (booking.toString() == bookingId)
                orders.append(order);
            continue;
        }
        // An order of the room without a booking belongs to the stay it was made during.
        const auto created = timeOf(order.value(u"createdAt"_s));
        if (idText(context.value(u"roomNo"_s)) == room && created && arrival.isValid() &&
            *created >= arrival && (!departure || *created <= *departure))
            orders.append(order);
    }
    return orders;
}

CloudVendorData::Answer CloudVendorData::folio(const QString &account,
                                               const QString &bookingId) const
{
    const std::optional<QJsonObject> stay = record(account, u"room-bookings"_s, bookingId);
    if (!stay)
        return {404, QJsonObject{{u"detail"_s, u"Booking not found"_s}}};
    QJsonArray orders;
    double due = 0.0;
    for (const QJsonObject &order : ordersOf(account, *stay)) {
        orders.append(order);
        const QString status = order.value(u"status"_s).toString().toLower();
        if (!order.value(u"voided"_s).toBool() && status != u"paid"_s && status != u"cancelled"_s)
            due += order.value(u"finalTotal"_s).toDouble();
    }
    double roomCharge = 0.0;
    if (stay->value(u"finalRoomCharge"_s).isDouble()) {
        roomCharge = stay->value(u"finalRoomCharge"_s).toDouble();
    } else {
        const auto in = timeOf(stay->value(u"checkIn"_s));
        const auto out =
            timeOf(stay->value(u"checkOut"_s)).value_or(QDateTime::currentDateTimeUtc());
        const qint64 nights = in ? std::max<qint64>(1, in->date().daysTo(out.date())) : 1;
        roomCharge = double(nights) * stay->value(u"ratePerNightSnapshot"_s).toDouble();
    }
    return {200, QJsonObject{
                     {u"orders"_s, orders}, {u"ordersDue"_s, due}, {u"roomCharge"_s, roomCharge}}};
}

QJsonObject CloudVendorData::history(const QString &account, const QString &kind,
                                     const QUrlQuery &query) const
{
    const auto from = timeOf(query.queryItemValue(u"from"_s, QUrl::FullyDecoded));
    const auto to = timeOf(query.queryItemValue(u"to"_s, QUrl::FullyDecoded));
    QList<QJsonObject> matching;
    for (const QJsonObject &item : all(account, kind)) {
        // A let-go draft is kept only to close the order on every till: it was never a bill.
        if (kind == u"orders"_s && (!isClosedOrder(item) || isDiscardedDraft(item)))
            continue;
        const auto at = timeOf(item.value(timeFieldOf(kind)));
        if ((from && (!at || *at < *from)) || (to && (!at || *at > *to)))
            continue;
        if (kind == u"room-bookings"_s) {
            // What the stay's orders came to, beside the stay.
            QJsonObject stay = item;
            int count = 0;
            double total = 0.0;
            for (const QJsonObject &order : ordersOf(account, item)) {
                if (order.value(u"voided"_s).toBool() ||
                    order.value(u"status"_s).toString().toLower() == u"cancelled"_s)
                    continue;
                ++count;
                total += order.value(u"finalTotal"_s).toDouble();
            }
            stay.insert(u"ordersCount"_s, count);
            stay.insert(u"ordersTotal"_s, total);
            matching.append(stay);
            continue;
        }
        matching.append(item);
    }
    // Paging it cannot serve reads as an empty page.
    const HistoryPage window = HistoryPage::of(query, matching.size()).value_or(HistoryPage{});
    if (window.limited) // the newest drawer counts first
        std::reverse(matching.begin(), matching.end());
    QJsonArray page;
    for (qsizetype i = window.first; i < window.first + window.count; ++i)
        page.append(matching.at(i));
    QString key = u"records"_s;
    if (kind == u"orders"_s)
        key = u"orders"_s;
    else if (kind == u"activity-log"_s)
        key = u"entries"_s;
    else if (kind == u"stock-movements"_s)
        key = u"movements"_s;
    else if (kind == u"room-bookings"_s)
        key = u"bookings"_s;
    return QJsonObject{{key, page},
                       {u"page"_s, query.queryItemValue(u"page"_s).toInt()},
                       {u"total"_s, matching.size()}};
}

std::optional<CloudVendorData::Answer> CloudVendorData::answer(const QString &account,
                                                               const QByteArray &method,
                                                               const QString &path,
                                                               const QUrlQuery &query,
                                                               const QJsonObject &body)
{
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 2 || segments.first() != u"vendor-data"_s)
        return std::nullopt;
    try {
        if (method == "GET" && segments.size() == 2 && segments.at(1) == u"bootstrap"_s) {
            std::optional<qint64> since;
            if (query.hasQueryItem(u"since"_s)) {
                bool ok = false;
                const qint64 value = query.queryItemValue(u"since"_s).toLongLong(&ok);
                if (!ok || value < 0)
                    return Answer{422, QJsonObject{{u"detail"_s, u"since is not a news cursor"_s}}};
                since = value;
            }
            return Answer{200, bootstrap(account, since)};
        }
        if (method == "GET" && segments.size() == 4 && segments.at(1) == u"room-bookings"_s &&
            segments.at(3) == u"folio"_s)
            return folio(account, segments.at(2));
        if (segments.size() != 3 || idFieldOf(segments.at(1)).isEmpty())
            return std::nullopt;
        const QString kind = segments.at(1);
        const QString operation = segments.at(2);
        // A body that names no record is left to the server's plain answer.
        if ((operation == u"upsert"_s || operation == u"delete"_s) &&
            idText(body.value(idFieldOf(kind))).isEmpty())
            return std::nullopt;
        if (method == "POST" && operation == u"upsert"_s) {
            if (const QString field = wrongKindIn(kind, body); !field.isEmpty())
                return Answer{
                    400, QJsonObject{{u"detail"_s, QString(field + u" is of the wrong kind"_s)}}};
            return upsert(account, kind, body);
        }
        if (method == "POST" && operation == u"delete"_s)
            return remove(account, kind, body);
        if (method == "POST" && kind == u"orders"_s && operation == u"void-refund-state"_s)
            return updateVoidRefundState(account, body);
        if (method == "GET" && operation == u"history"_s) {
            if (!HistoryPage::of(query, 0))
                return Answer{
                    422, QJsonObject{{u"detail"_s, QString::fromLatin1(InvalidPagingMessage)}}};
            return Answer{200, history(account, kind, query)};
        }
    } catch (const std::exception &e) {
        return Answer{500, QJsonObject{{u"detail"_s, QString::fromUtf8(e.what())}}};
    }
    return std::nullopt;
}
