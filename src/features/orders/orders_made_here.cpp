/*
 * Keeps small JSON records in one local key-value store, where a key is a prefix for the kind of
 * record followed by an order id. Access goes through box(), which answers null while the store is
 * missing or closed; writers then do nothing and readers answer empty. A left-over record goes
 * from waiting (`placedOn` null) to placed (`placedOn` an order id), and once placed it can gather
 * units owed back under `takeBack`. forgetAllBut() prunes the made, moved and moved-lines records
 * against the running orders but leaves the left-over ones alone.
 */
#include "features/orders/orders_made_here.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/json_view.h"
#include "models/line_units.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// No prefix may be the start of another, as the kind is told by startsWith() alone:
// "moved_lines:A" does not start with "moved:", because the colon belongs to the prefix.
const QString MadePrefix = u"made_here:"_s;
const QString MovedPrefix = u"moved:"_s;
const QString LeftOverPrefix = u"left_over:"_s;
const QString MovedLinesPrefix = u"moved_lines:"_s;

// Marks the store once the former store's records are in it.
const QString MovedInKey = u"moved_in_from_metadata"_s;

// The records an older build kept in the former store (which a backup carries whole) come over
// once: copied, removed there, then marked done. Each step can repeat after a crash.
void moveIn(Store &store)
{
    Store *former = HiveService::box(QString::fromLatin1(OrdersMadeHere::FormerBoxName));
    // Returns without the mark, so the next box() call tries again once the former store is open.
    if (!former || !former->isOpen())
        return;
    QMap<QString, QByteArray> entries;
    for (const QString &key : former->keys()) {
        if (OrdersMadeHere::isItsKey(key))
            if (const std::optional<QByteArray> json = former->get(key))
                entries.insert(key, *json);
    }
    if (!entries.isEmpty()) {
        // Copy before removal: a stop between the two leaves the records in both stores rather
        // than in neither.
        store.putAll(entries);
        former->removeAll(entries.keys());
    }
    // Set even when nothing was found, so the former store's keys are not scanned at each access.
    // The key carries none of the record prefixes, which keeps forgetAllBut() from dropping it.
    store.putValue(MovedInKey, true);
}

Store *box()
{
    Store *store = HiveService::box(QString::fromLatin1(OrdersMadeHere::BoxName));
    if (!store || !store->isOpen())
        return nullptr;
    if (!store->containsKey(MovedInKey))
        moveIn(*store);
    return store;
}

// Every left-over record, by the order its lines were left out of.
QList<std::pair<QString, QJsonObject>> leftOverRecords()
{
    QList<std::pair<QString, QJsonObject>> records;
    if (const Store *store = box())
        for (const QString &key : store->keys())
            if (key.startsWith(LeftOverPrefix))
                records.append({key.mid(LeftOverPrefix.size()), store->value(key).toObject()});
    return records;
}

} // namespace

bool OrdersMadeHere::isItsKey(const QString &key)
{
    return key.startsWith(MadePrefix) || key.startsWith(MovedPrefix) ||
           key.startsWith(LeftOverPrefix) || key.startsWith(MovedLinesPrefix);
}

void OrdersMadeHere::record(const QString &orderId)
{
    if (Store *store = box())
        store->putValue(MadePrefix + orderId, true);
}

bool OrdersMadeHere::contains(const QString &orderId)
{
    const Store *store = box();
    return store && store->value(MadePrefix + orderId).toBool();
}

void OrdersMadeHere::recordMove(const QString &fromOrderId, const QString &toOrderId)
{
    Store *store = box();
    if (!store)
        return;
    // With the "made_here:" key gone, contains() and all() no longer know the order, while
    // movedTo() now answers for it.
    store->remove(MadePrefix + fromOrderId);
    store->putValue(MovedPrefix + fromOrderId, toOrderId);
}

std::optional<QString> OrdersMadeHere::movedTo(const QString &orderId)
{
    const Store *store = box();
    if (!store)
        return std::nullopt;
    const QJsonValue to = store->value(MovedPrefix + orderId);
    if (!to.isString())
        return std::nullopt;
    return to.toString();
}

void OrdersMadeHere::recordMovedLines(const QString &fromOrderId, const QString &toOrderId,
                                      const QList<CartItem> &lines)
{
    Store *store = box();
    // No record is written for an empty move, so movedLines() answers nothing for it.
    if (!store || lines.isEmpty())
        return;
    QJsonArray maps;
    for (const CartItem &line : lines)
        maps.append(line.toMap());
    store->putValue(MovedLinesPrefix + fromOrderId,
                    QJsonObject{{u"to"_s, toOrderId}, {u"lines"_s, maps}});
}

std::optional<OrdersMadeHere::MovedLines> OrdersMadeHere::movedLines(const QString &fromOrderId)
{
    const Store *store = box();
    if (!store)
        return std::nullopt;
    const QJsonObject record = store->value(MovedLinesPrefix + fromOrderId).toObject();
    if (!record.value(u"to"_s).isString())
        return std::nullopt;
    MovedLines moved{record.value(u"to"_s).toString(), {}};
    try {
        const JsonDocument lines = JsonDocument::fromArray(record.value(u"lines"_s).toArray());
        for (const JsonView line : lines.root().elements())
            moved.lines << CartItem::fromMap(line);
    } catch (const AppException &) {
        return std::nullopt; // not readable: nothing is taken off on its strength
    }
    return moved;
}

void OrdersMadeHere::forgetMovedLines(const QString &fromOrderId)
{
    if (Store *store = box())
        store->remove(MovedLinesPrefix + fromOrderId);
}

void OrdersMadeHere::recordLeftOver(const RestaurantOrder &lines)
{
    // `placedOn` is written as an explicit null because leftOverToPlace() tests isNull(), which is
    // false for a field that is absent. Recording the same order id again replaces the whole
    // record, its placement and owed units included.
    if (Store *store = box())
        store->putValue(LeftOverPrefix + lines.orderId,
                        QJsonObject{{u"lines"_s, lines.toMap()}, {u"placedOn"_s, QJsonValue()}});
}

QList<RestaurantOrder> OrdersMadeHere::leftOverToPlace()
{
    QList<RestaurantOrder> out;
    for (const auto &[fromOrderId, record] : leftOverRecords()) {
        if (!record.value(u"placedOn"_s).isNull())
            continue;
        try {
            out << RestaurantOrder::fromMap(
                JsonDocument::fromObject(record.value(u"lines"_s).toObject()).root());
        } catch (const AppException &) {
            // Not readable as an order: nothing that could be placed.
        }
    }
    return out;
}

void OrdersMadeHere::recordLeftOverPlaced(const QString &fromOrderId, const QString &toOrderId)
{
    Store *store = box();
    if (!store)
        return;
    // The lines stay in the record; turning `placedOn` into text is what takes it out of
    // leftOverToPlace() and into leftOverPlaced().
    QJsonObject record = store->value(LeftOverPrefix + fromOrderId).toObject();
    record.insert(u"placedOn"_s, toOrderId);
    store->putValue(LeftOverPrefix + fromOrderId, record);
}

QMap<QString, QString> OrdersMadeHere::leftOverPlaced()
{
    QMap<QString, QString> out;
    if (const Store *store = box()) {
        for (const QString &key : store->keys()) {
            // Read before the prefix is checked, which does no harm: a value that is not an
            // object, such as the `true` of a made record, gives an empty object and so no
            // `placedOn`.
            const QJsonValue on = store->value(key).toObject().value(u"placedOn"_s);
            if (key.startsWith(LeftOverPrefix) && on.isString())
                out.insert(key.mid(LeftOverPrefix.size()), on.toString());
        }
    }
    return out;
}

void OrdersMadeHere::recordLeftOverTakenBack(const QString &fromOrderId,
                                             const QMap<QString, qint64> &units)
{
    Store *store = box();
    if (!store)
        return;
    const QString key = LeftOverPrefix + fromOrderId;
    QJsonObject record = store->value(key).toObject();
    // Without this an unknown order id would get a left-over record that holds no lines.
    if (record.isEmpty())
        return;
    // Already placed: the lines are on another bill, so the record's own lines stay as they are
    // and the units are added to what is owed. With 2 of a kind owed and 1 more reported, 3 are
    // owed; a kind not yet listed starts from 0.
    if (record.value(u"placedOn"_s).isString()) {
        QJsonObject owed = record.value(u"takeBack"_s).toObject();
        for (auto it = units.begin(); it != units.end(); ++it)
            owed.insert(it.key(), owed.value(it.key()).toInteger() + it.value());
        record.insert(u"takeBack"_s, owed);
        store->putValue(key, record);
        return;
    }
    RestaurantOrder waiting;
    try {
        waiting = RestaurantOrder::fromMap(
            JsonDocument::fromObject(record.value(u"lines"_s).toObject()).root());
    } catch (const AppException &) {
        return; // not readable as an order: nothing that could be placed either
    }
    // Still waiting: the units come straight off the lines to be placed, so nothing is owed. Of 3
    // waiting units of a kind with 1 taken back, 2 are left to place.
    waiting.items = LineUnits::withoutLastUnits(waiting.items, units);
    // A record with no lines left is dropped, or leftOverToPlace() would hand out an empty order.
    if (waiting.items.isEmpty()) {
        store->remove(key);
        return;
    }
    record.insert(u"lines"_s, waiting.toMap());
    store->putValue(key, record);
}

QList<OrdersMadeHere::LeftOverTakeBack> OrdersMadeHere::leftOverToTakeBack()
{
    QList<LeftOverTakeBack> out;
    for (const auto &[fromOrderId, record] : leftOverRecords()) {
        const QJsonObject owed = record.value(u"takeBack"_s).toObject();
        // Units are owed only by a bill the lines went onto, so a record without a placement is
        // passed over.
        if (owed.isEmpty() || !record.value(u"placedOn"_s).isString())
            continue;
        LeftOverTakeBack back{fromOrderId, record.value(u"placedOn"_s).toString(), {}};
        for (auto it = owed.begin(); it != owed.end(); ++it)
            if (const qint64 n = it->toInteger(); n > 0)
                back.units.insert(it.key(), n);
        out << back;
    }
    return out;
}

void OrdersMadeHere::forgetLeftOverTakeBack(const QString &fromOrderId)
{
    Store *store = box();
    if (!store)
        return;
    QJsonObject record = store->value(LeftOverPrefix + fromOrderId).toObject();
    if (record.isEmpty())
        return;
    // Just the debt is cleared. `placedOn` stays, so leftOverPlaced() still lists the order and
    // units reported later are gathered anew.
    record.remove(u"takeBack"_s);
    store->putValue(LeftOverPrefix + fromOrderId, record);
}

QSet<QString> OrdersMadeHere::all()
{
    QSet<QString> ids;
    if (const Store *store = box()) {
        for (const QString &key : store->keys()) {
            if (key.startsWith(MadePrefix))
                ids.insert(key.mid(MadePrefix.size()));
        }
    }
    return ids;
}

int OrdersMadeHere::forgetAllBut(const QSet<QString> &running)
{
    Store *store = box();
    if (!store)
        return 0;
    int forgotten = 0;
    for (const QString &key : store->keys()) {
        // An empty prefix stands for the keys judged elsewhere or kept: moved lines, left-over
        // records and the moved-in mark.
        const QString prefix = key.startsWith(MadePrefix)    ? MadePrefix
                               : key.startsWith(MovedPrefix) ? MovedPrefix
                                                             : QString();
        // Moved lines hang on the order they went to, not on the one in their key. With A moved
        // onto B and only B running, "moved_lines:A" stays while "moved:A" goes.
        if (key.startsWith(MovedLinesPrefix)) {
            if (running.contains(store->value(key).toObject().value(u"to"_s).toString()))
                continue;
        } else if (prefix.isEmpty() || running.contains(key.mid(prefix.size()))) {
            continue;
        }
        store->remove(key);
        ++forgotten;
    }
    return forgotten;
}
