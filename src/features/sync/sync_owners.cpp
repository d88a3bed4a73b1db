/*
 * Turns records that arrived from the account or another device into calls on the local owners,
 * each made under SyncGuard's remote mark. Single copies go through upsert and remove, which pick
 * the owner by the kind's name, while whole lists go through tablesAndOrders, which weeds out
 * copies that need no work before decoding them. The caller takes queuedDeletes first and hands
 * the set in, so one reading of the outbox serves the whole list. A copy the account sent back
 * with a refusal goes through refusedCopy, which falls back to a full download when that copy
 * cannot be used. Errors pass out of upsert and remove, but are logged and stopped in refusedCopy
 * and readOrSkip.
 */
#include "features/sync/sync_owners.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/remote_copy_rule.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"
#include "core/utils/json_view.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/outbox.h"
#include "features/cloud/vendor_data_repository.h"
#include "features/inventory/cash_out_service.h"
#include "features/inventory/cash_reconciliation_service.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_service.h"
#include "features/settings/settings_service.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/reservation_service.h"
#include "features/tables/table_service.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

// Like the accessors below, asks for the process-wide instance only when no owner was set, so a
// caller that supplies its own owner never touches the shared one here.
TableService &SyncOwners::tableService() const
{
    return tables ? *tables : TableService::instance();
}
OrderRepository &SyncOwners::orderRepository() const
{
    return orders ? *orders : OrderRepository::instance();
}
ProductService &SyncOwners::productService() const
{
    return products ? *products : ProductService::instance();
}
FloorService &SyncOwners::floorService() const
{
    return floors ? *floors : FloorService::instance();
}
RoomService &SyncOwners::roomService() const
{
    return rooms ? *rooms : RoomService::instance();
}
RoomBookingService &SyncOwners::bookingService() const
{
    return bookings ? *bookings : RoomBookingService::instance();
}
SettingsService &SyncOwners::settingsService() const
{
    return settings ? *settings : SettingsService::instance();
}

CashOutService &SyncOwners::cashOutService() const
{
    return cashOuts ? *cashOuts : CashOutService::instance();
}

CashReconciliationService &SyncOwners::drawerCountService() const
{
    return drawerCounts ? *drawerCounts : CashReconciliationService::instance();
}

namespace RemoteApply {

QSet<QString> queuedDeletes()
{
    QSet<QString> deletes;
    for (const QString &key : Outbox().pending()) {
        // Keys are kept whole, so a caller tests a record by building its key with
        // Outbox::deleteKey and not by its bare id: table 7 and order "7" stay apart.
        if (key.endsWith(u":delete"_s))
            deletes.insert(key);
    }
    return deletes;
}

namespace {

// The reservation kept here for the table goes to the history as cancelled.
void dropReservation(int tableNumber)
{
    Store *reservations = HiveService::box(QString::fromLatin1(ReservationService::BoxName));
    Store *history = HiveService::box(QString::fromLatin1(ReservationService::HistoryBoxName));
    const std::optional<QJsonObject> record = ReservationService::storedRecord(tableNumber);
    // Checked before anything is written: without the history box the reservation stays where it
    // is instead of being lost.
    if (!reservations || !history || !record)
        return;
    // Read once, so cancelledAt, movedAt and the history key all carry the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject moved = *record;
    moved.insert(u"status"_s, u"cancelled"_s);
    moved.insert(u"cancelledAt"_s, IsoTime::format(now));
    moved.insert(u"movedAt"_s, IsoTime::format(now));
    moved.insert(u"tableNumber"_s, tableNumber);
    // The history entry is written before the reservation is removed; stopping between the two
    // leaves the record in both boxes, not in neither.
    history->putValue(ReservationService::historyKey(tableNumber, now), moved);
    reservations->remove(QString::number(tableNumber));
}

} // namespace

bool table(const SyncOwners &owners, TableModel table)
{
    const bool stored = SyncGuard::runAsRemote([&] { return owners.tableService().save(table); });
    // A copy the owner turned down says nothing new about the table, so the reservation is touched
    // only after a successful save.
    if (stored && table.status != TableStatus::reserved)
        dropReservation(table.tableNumber);
    return stored;
}

bool order(const SyncOwners &owners, const RestaurantOrder &order)
{
    return SyncGuard::runAsRemote([&] { return owners.orderRepository().save(order); });
}

namespace {

QJsonArray listOf(const QJsonObject &map, const QString &key)
{
    return map.value(key).toArray(); // missing or null: empty
}

QJsonObject elementAt(const QJsonValue &value, const QString &kind)
{
    // toObject() on anything but a map gives an empty object, which would go on to decoding as a
    // record without fields. Throwing lets readOrSkip log and pass over the element.
    if (!value.isObject())
        throw AppException(u"A %1 is not a map"_s.arg(kind));
    return value.toObject();
}

} // namespace

bool isNotNewer(const QJsonObject &map, const std::optional<QDateTime> &storedUpdatedAt)
{
    // With no stored stamp there is nothing to compare against, so the copy goes on to the owner.
    if (!storedUpdatedAt)
        return false;
    const std::optional<QDateTime> incoming =
        RemoteCopyRule::stampOf(map.value(u"updatedAt"_s).toString());
    // With 10:00 stored, a copy stamped 10:00 answers false here and reaches the owner, while one
    // stamped 09:59 goes on to the rule below and answers true.
    if (incoming && *incoming == *storedUpdatedAt)
        return false;
    return RemoteCopyRule::judge(RemoteCopyRule::Change::upsert, RemoteCopyRule::Copy{incoming},
                                 RemoteCopyRule::Copy{storedUpdatedAt}, false,
                                 SyncClock::instance().accountNowUtc()) !=
           RemoteCopyRule::Verdict::take;
}

// A kind that matches no branch does nothing and raises no error. Whether the owner stored the
// copy is not reported either.
void upsert(const SyncOwners &owners, const QString &kind, const QJsonObject &map)
{
    const JsonDocument doc = JsonDocument::fromObject(map);
    if (kind == u"table"_s) {
        RemoteApply::table(owners, TableModel::fromMap(doc.root()));
    } else if (kind == u"order"_s) {
        RemoteApply::order(owners, RestaurantOrder::fromMap(doc.root()));
    } else if (kind == u"product"_s) {
        ProductService &products = owners.productService();
        // A product not held here yet has no figure to keep, so it is saved with the one in the
        // copy.
        Product product = Product::fromMap(doc.root());
        // Stock travels as movements: another copy's figure does not hold this device's changes.
        // Stock comes from the account's download plus the movements not yet sent from here.
        if (const std::optional<Product> stored = products.getById(product.id))
            product.stockQuantity = stored->stockQuantity;
        SyncGuard::runAsRemote([&] { products.save(product); });
    } else if (kind == u"floor"_s) {
        // The owner stores under the mark before its first wait and sends nothing.
        std::optional<QCoro::Task<>> step;
        // A QCoro task starts running when it is called, so the call itself must happen inside the
        // mark; the task is then let go without being awaited. Floor::fromMap runs before the
        // coroutine starts, so a decoding error still reaches the caller.
        SyncGuard::runAsRemote(
            [&] { step.emplace(owners.floorService().save(Floor::fromMap(doc.root()))); });
    } else if (kind == u"room"_s) {
        RoomModel room = RoomModel::fromMap(doc.root());
        SyncGuard::runAsRemote([&] { owners.roomService().save(room); });
    } else if (kind == u"room_booking"_s) {
        RoomBookingModel stay = RoomBookingModel::fromMap(doc.root());
        SyncGuard::runAsRemote([&] { owners.bookingService().save(stay); });
    }
}

void remove(const SyncOwners &owners, const QString &kind, const QString &id,
            const std::optional<QDateTime> &deletedAt)
{
    if (kind == u"table"_s) {
        bool ok = false;
        // "12" gives 12; "12a" or an empty id clears ok, and the throw comes before the owner is
        // called.
        const int number = id.toInt(&ok, 10);
        if (!ok)
            throw AppException(u"Table number \"%1\" is not a number"_s.arg(id));
        SyncGuard::runAsRemote([&] { owners.tableService().remove(number, deletedAt); });
    } else if (kind == u"order"_s) {
        SyncGuard::runAsRemote([&] { owners.orderRepository().remove(id, deletedAt); });
    } else if (kind == u"product"_s) {
        SyncGuard::runAsRemote([&] { owners.productService().remove(id, deletedAt); });
    } else if (kind == u"floor"_s) {
        std::optional<QCoro::Task<>> step;
        // As with a floor's save, the call is made inside the mark and the task is not awaited.
        SyncGuard::runAsRemote([&] { step.emplace(owners.floorService().remove(id, deletedAt)); });
    } else if (kind == u"room"_s) {
        SyncGuard::runAsRemote([&] { owners.roomService().remove(id, deletedAt); });
    } else if (kind == u"room_booking"_s) {
        SyncGuard::runAsRemote([&] { owners.bookingService().remove(id, deletedAt); });
    }
}

namespace {

// Carries the same category name as the download's own log, so one logging rule switches both.
Q_LOGGING_CATEGORY(refusedLog, "vendor_data_sync")

// One download for the refusals of one turn of the event loop.
void downloadSoon()
{
    static bool asked = false;
    if (asked)
        return;
    // Three refusals in one turn set this once and start one download.
    asked = true;
    QTimer::singleShot(0, [] {
        // Cleared before the download starts, not after it ends, so a refusal that comes in while
        // it is under way can ask for another.
        asked = false;
        // The lambda captures nothing on purpose: the closure is gone when this statement ends,
        // while the coroutine may still be waiting, and a capture would then dangle.
        []() -> QCoro::Task<> {
            try {
                co_await VendorDataBootstrapService::instance().refreshNow();
            } catch (...) {
                // Nobody awaits this task, so an error not logged here would go unnoticed.
                qCWarning(refusedLog).noquote() << u"Refused copy download failed: "_s +
                                                       syncErrorText(std::current_exception());
            }
        }();
    });
}

} // namespace

void refusedCopy(const SyncOwners &owners, const QString &kind, const QString &id,
                 const std::optional<QJsonObject> &current)
{
    if (!current) {
        downloadSoon();
        return;
    }
    // Only the account's copy of the very record refused is taken; anything else it answered
    // is no copy of it, and the download brings the record instead.
    const QJsonValue named = current->value(VendorDataRepository::idFieldOf(kind));
    // Ids are compared as text, but a table's may come as a JSON number, for which toString()
    // gives an empty text. The number 7 becomes "7" and matches the id "7".
    const QString namedId =
        named.isDouble() ? QString::number(named.toInteger()) : named.toString();
    if (namedId != id) {
        qCWarning(refusedLog).noquote()
            << u"Refused copy of %1 %2 names another record: not taken"_s.arg(kind, id);
        downloadSoon();
        return;
    }
    try {
        const QString status = current->value(u"status"_s).toString();
        // A closed copy goes to applyAccountClose and not through order(), whose save could turn
        // it down by its stamp.
        if (kind == u"order"_s && (status == u"paid"_s || status == u"cancelled"_s)) {
            // The account holds it closed: final there, whatever its stamp.
            const JsonDocument doc = JsonDocument::fromObject(*current);
            const RestaurantOrder closed = RestaurantOrder::fromMap(doc.root());
            // Read from the raw answer, not from the decoded order, and handed over together with
            // the close.
            const std::optional<RestaurantOrder> beyond = OrderRepository::beyondCloseOf(*current);
            SyncGuard::runAsRemote(
                [&] { owners.orderRepository().applyAccountClose(closed, beyond); });
        } else if (kind == u"order"_s) {
            // Any status other than paid or cancelled, a missing one included, is treated as a
            // running order.
            const JsonDocument doc = JsonDocument::fromObject(*current);
            const RestaurantOrder copy = RestaurantOrder::fromMap(doc.root());
            SyncGuard::runAsRemote([&] { owners.orderRepository().applyAccountAnswer(copy); });
        } else {
            // The other kinds get no special standing here: their owner's admit step still
            // decides.
            upsert(owners, kind, *current);
        }
    } catch (...) {
        qCWarning(refusedLog).noquote() << u"Refused copy of %1 %2 failed: "_s.arg(kind, id) +
                                               syncErrorText(std::current_exception());
        // Whatever failed above, decoding or storing, ends in a download, and nothing is thrown to
        // the caller.
        downloadSoon();
    }
}

// Catches whatever `apply` throws, an owner's failure included. An `apply` that returns early, say
// for a queued delete, still answers true.
bool readOrSkip(const QString &kind, const std::function<void()> &apply)
{
    try {
        apply();
        return true;
    } catch (...) {
        qCWarning(refusedLog).noquote()
            << u"Skipped an unreadable %1: "_s.arg(kind) + syncErrorText(std::current_exception());
        return false;
    }
}

void tablesAndOrders(const SyncOwners &owners, const QJsonObject &map,
                     const QSet<QString> &deletes)
{
    for (const QJsonValue &value : listOf(map, u"tables"_s)) {
        readOrSkip(u"table"_s, [&] {
            const QJsonObject element = elementAt(value, u"table"_s);
            const QJsonValue number = element.value(u"tableNumber"_s);
            // toInteger() gives 0 for a number that is not whole, so 7.5 is compared with 0 and
            // refused, while 7.0 passes as 7. The key and the lookup below rely on this.
            if (!number.isDouble() || number.toDouble() != double(number.toInteger()))
                throw AppException(u"A table number is not an integer"_s);
            if (deletes.contains(
                    Outbox::deleteKey(u"table"_s, QString::number(number.toInteger()))))
                return;
            // A stamped copy exactly as stored leaves the stored one standing (equal copies
            // never win the tie): it is not read any further.
            if (!element.value(u"updatedAt"_s).toString().isEmpty() &&
                owners.tableService().storedMap(int(number.toInteger())) == element)
                return;
            const JsonDocument doc = JsonDocument::fromObject(element);
            RemoteApply::table(owners, TableModel::fromMap(doc.root()));
        });
    }
    for (const QJsonValue &value : listOf(map, u"orders"_s)) {
        readOrSkip(u"order"_s, [&] {
            const QJsonObject element = elementAt(value, u"order"_s);
            const QString id = element.value(u"orderId"_s).toString();
            if (deletes.contains(Outbox::deleteKey(u"order"_s, id)))
                return;
            const QString status = element.value(u"status"_s).toString();
            // A closed copy skips both shortcuts below, so it reaches the owner even with an older
            // stamp than the running order stored here.
            const bool closed = status == u"paid"_s || status == u"cancelled"_s; // closes it here
            // A copy that is not newer is passed over, unless it counts units the stored one
            // never saw: the account joined them in from another till, and the join here keeps
            // them whichever copy stands.
            if (const auto stored = owners.orderRepository().getById(id);
                !closed && stored && isNotNewer(element, stored->updatedAt) &&
                stored->lineUnits.covers(LineUnits::fromMap(
                    JsonDocument::fromValue(element.value(u"lineUnits"_s)).root())))
                return;
            // The usual case, a copy exactly as stored here: equal copies leave the stored one
            // standing, so it is not read any further.
            if (!closed && owners.orderRepository().storedMap(id) == element)
                return;
            // With a stored order stamped 10:05, a running copy of 10:00 gets this far only if it
            // counts units the stored one lacks.
            const JsonDocument doc = JsonDocument::fromObject(element);
            RemoteApply::order(owners, RestaurantOrder::fromMap(doc.root()));
        });
    }
}

} // namespace RemoteApply

// Rethrowing is how the error's type is found, so `error` must not be null; callers pass
// std::current_exception() from inside a catch block. AppException is tried first so that its own
// message() is used and not what().
QString syncErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}
