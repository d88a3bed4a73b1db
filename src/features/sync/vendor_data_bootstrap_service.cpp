#include "features/sync/vendor_data_bootstrap_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/storage/stored_device_id.h"
#include "core/sync/remote_copy_rule.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/utils/json_view.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement.h"
#include "features/cloud/device_sync_status.h"
#include "features/cloud/outbox.h"
#include "features/cloud/session_epoch.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/orders/orders_made_here.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(bootstrapLog, "vendor_data_sync")

QJsonObject elementAt(const QJsonValue &value, const QString &kind)
{
    if (!value.isObject())
        throw AppException(u"A %1 is not a map"_s.arg(kind));
    return value.toObject();
}

// The map of one element of a list, or none (skipped with one log line) when it is not a map.
std::optional<QJsonObject> mapOrSkip(const QJsonValue &value, const QString &kind)
{
    std::optional<QJsonObject> map;
    RemoteApply::readOrSkip(kind, [&] { map = elementAt(value, kind); });
    return map;
}

// One element of a list read as its record, or none (skipped with one log line) when it cannot
// be read.
template <typename Record>
std::optional<Record> recordOrSkip(const QJsonValue &value, const QString &kind)
{
    std::optional<Record> read;
    RemoteApply::readOrSkip(kind, [&] {
        const JsonDocument doc = JsonDocument::fromObject(elementAt(value, kind));
        read = Record::fromMap(doc.root());
    });
    return read;
}

// What the removal steps spare: a record whose upsert is owed, or saved here after the download
// was asked for.
struct Keep
{
    QSet<QString> pending;
    QDateTime requestedAt;

    bool operator()(const QString &kind, const QString &id,
                    const std::optional<QDateTime> &updatedAt) const
    {
        if (pending.contains(Outbox::upsertKey(kind, id)))
            return true;
        // The default layout is stamped older than any download, so a default table the account
        // does not list goes: a device joining an account keeps none of its own defaults.
        return updatedAt && requestedAt.isValid() && *updatedAt >= requestedAt;
    }
};

QString lowerTrimmed(const QString &text)
{
    return text.trimmed().toLower();
}

// The records a download's list names. An element that could not be read still counts as listed
// under the id it carries; one whose id cannot be told spares every record of its kind.
template <typename Id> struct Listed
{
    QSet<Id> ids;
    bool unsure = false;

    void add(const std::optional<Id> &id)
    {
        if (id)
            ids.insert(*id);
        else
            unsure = true;
    }
    [[nodiscard]] bool contains(const Id &id) const { return unsure || ids.contains(id); }
};

// The table number an element names, read leniently: a whole number or its decimal text.
std::optional<int> tableNumberIn(const QJsonValue &element)
{
    const QJsonValue number = element.toObject().value(u"tableNumber"_s);
    if (number.isDouble() && number.toDouble() == double(number.toInteger()))
        return int(number.toInteger());
    bool ok = false;
    const int parsed = number.toString().trimmed().toInt(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

// Whether a table element reads as a table (as the download's apply reads it).
bool readsAsTable(const QJsonValue &element)
{
    const QJsonValue number = element.toObject().value(u"tableNumber"_s);
    if (!element.isObject() || !number.isDouble() ||
        number.toDouble() != double(number.toInteger()))
        return false;
    try {
        const JsonDocument doc = JsonDocument::fromObject(element.toObject());
        (void)TableModel::fromMap(doc.root());
        return true;
    } catch (...) {
        return false;
    }
}

// The text id an element names under `key`: a non-empty text, or a whole number's digits.
std::optional<QString> textIdIn(const QJsonValue &element, const QString &key)
{
    const QJsonValue id = element.toObject().value(key);
    if (id.isString() && !id.toString().isEmpty())
        return id.toString();
    if (id.isDouble() && id.toDouble() == double(id.toInteger()))
        return QString::number(id.toInteger());
    return std::nullopt;
}

// Per product, the stock this device changed by in movements the account has not accepted yet
// (the queued "stock_movement" events): the account's figure does not hold them.
QHash<QString, qint64> unsentStockDeltas()
{
    QHash<QString, qint64> deltas;
    for (const QJsonObject &event : VendorDataSyncService::instance().pendingEvents()) {
        if (event.value(u"kind"_s).toString() != u"stock_movement"_s)
            continue;
        const QJsonObject payload = event.value(u"payload"_s).toObject();
        const JsonDocument doc = JsonDocument::fromObject(payload);
        const StockMovement movement = StockMovement::fromMap(doc.root());
        if (!movement.productId.isEmpty() && movement.delta != 0)
            deltas[movement.productId] += movement.delta;
    }
    return deltas;
}

// The account's news cursor read last: the download asks for the order news after it. Kept
// beside this device's other sync facts; none before the first download.
constexpr auto NewsCursorKey = "order_news_cursor";

} // namespace

std::optional<qint64> VendorDataBootstrapService::newsCursor()
{
    // The first download since a restore reads the latest news afresh: the restored file may
    // run a bill whose close this till read of before the restore.
    if (StoredDeviceId::downloadedGeneration() < StoredDeviceId::restoreGeneration())
        return std::nullopt;
    Store *store = HiveService::box(QString::fromLatin1(OrdersMadeHere::BoxName));
    if (!store)
        return std::nullopt;
    bool ok = false;
    const qint64 cursor =
        store->value(QString::fromLatin1(NewsCursorKey)).toString().toLongLong(&ok);
    return ok && cursor >= 0 ? std::optional(cursor) : std::nullopt;
}

namespace {

void keepNewsCursor(const QJsonValue &cursor)
{
    Store *store = HiveService::box(QString::fromLatin1(OrdersMadeHere::BoxName));
    bool ok = false;
    if (store && cursor.isString() && cursor.toString().toLongLong(&ok) >= 0 && ok)
        store->putValue(QString::fromLatin1(NewsCursorKey), cursor);
}

int clampedStock(qint64 stock)
{
    return int(std::clamp<qint64>(stock, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

} // namespace

VendorDataBootstrapService &VendorDataBootstrapService::instance()
{
    static VendorDataBootstrapService *service =
        new VendorDataBootstrapService(Options{}, SyncOwners{}, QCoreApplication::instance());
    return *service;
}

VendorDataBootstrapService::VendorDataBootstrapService(Options options, SyncOwners owners,
                                                       QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_owners(owners)
{
    if (!m_options.download)
        m_options.download = [] {
            return VendorDataSyncService::instance().bootstrap(newsCursor());
        };
    if (!m_options.flush)
        m_options.flush = [] { return VendorDataSyncService::instance().flushPending(); };
    if (!m_options.utcNow)
        m_options.utcNow = [] { return QDateTime::currentDateTimeUtc(); };
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

bool VendorDataBootstrapService::looksEmpty() const
{
    if (!m_owners.productService().getAll().isEmpty())
        return false;
    // A default layout is no data of the account's: laid out before a sign-in, it must not keep
    // the account's own tables and menu from being downloaded.
    const QList<TableModel> tables = m_owners.tableService().getTables();
    return std::all_of(tables.cbegin(), tables.cend(), [](const TableModel &table) {
        return table.updatedAt == TableService::defaultLayoutTime();
    });
}

QCoro::Task<> VendorDataBootstrapService::bootstrapIfNeeded()
{
    try {
        if (looksEmpty())
            co_await refreshNow();
    } catch (...) {
        qCWarning(bootstrapLog).noquote()
            << u"Vendor data bootstrap failed: "_s + syncErrorText(std::current_exception());
    }
}

QCoro::Task<> VendorDataBootstrapService::refreshNow()
{
    QPointer self(this);
    const quint64 session = SessionEpoch::instance().current();
    // What this device owes goes first: the account's answer then holds it, and a copy older
    // than a change made here never comes back over it.
    try {
        QCoro::Task<> flushing = m_options.flush();
        co_await std::move(flushing);
    } catch (...) {
    }
    if (!self || !SessionEpoch::instance().isCurrent(session))
        co_return;
    const QDateTime requestedAt = m_options.utcNow();
    const quint64 connection = DeviceSyncStatus::instance().connection();
    // A restore that lands while the answer travels is not heard of by it.
    const qint64 restoreGeneration = StoredDeviceId::restoreGeneration();
    QJsonObject answer = co_await m_options.download();
    if (!self)
        co_return;
    if (!SessionEpoch::instance().isCurrent(session)) {
        qCInfo(bootstrapLog).noquote()
            << u"The account's data arrived after its session ended: nothing of it was applied"_s;
        co_return;
    }
    const bool listsRunningOrders = answer.value(u"activeOrders"_s).isArray();
    co_await apply(std::move(answer), requestedAt);
    // Whole news for the sync channel's connection it was asked on (the table-order check waits
    // for it).
    DeviceSyncStatus::instance().downloadApplied(connection);
    // A till restored from an older file closes bills again once it has applied the account's
    // running bills whole (an apply stops part-way when its session ends).
    if (listsRunningOrders && self && SessionEpoch::instance().isCurrent(session)) {
        if (StoredDeviceId::downloadedGeneration() < restoreGeneration)
            OrderRepository::instance().nameRestore();
        StoredDeviceId::noteDownloaded(restoreGeneration);
    }
}

void VendorDataBootstrapService::startPeriodicRefresh()
{
    m_timer.stop();
    m_timer.start(m_options.interval);
}

void VendorDataBootstrapService::stopPeriodicRefresh()
{
    m_timer.stop();
}

void VendorDataBootstrapService::setInterval(std::chrono::milliseconds interval)
{
    m_options.interval = interval;
    if (m_timer.isActive())
        startPeriodicRefresh();
}

QCoro::Task<> VendorDataBootstrapService::tick()
{
    QPointer self(this);
    try {
        co_await refreshNow(); // flushes, then downloads
    } catch (...) {
        qCWarning(bootstrapLog).noquote()
            << u"Periodic vendor data refresh failed: "_s + syncErrorText(std::current_exception());
    }
    if (self)
        emit periodicRefreshDone();
}

QCoro::Task<> VendorDataBootstrapService::apply(QJsonObject answer, QDateTime requestedAt)
{
    QPointer self(this);
    const quint64 session = SessionEpoch::instance().current();
    // After each wait: the session may have ended meanwhile, and then the rest is not applied.
    const auto goesOn = [&] { return self && SessionEpoch::instance().isCurrent(session); };
    const QSet<QString> deletes = RemoteApply::queuedDeletes();
    // A record the account no longer lists is removed as a delete stamped just before the
    // download was asked for: the owners' admit step keeps what this device owes and what it
    // saved since.
    const QDateTime requestedOnAccount = SyncClock::instance().accountTime(requestedAt);
    const std::optional<QDateTime> listedAt = requestedOnAccount.addMSecs(-1);
    const QStringList pendingKeys = Outbox().pending();
    // Saved since the download was asked for: stamps are on the account's clock, so the moment
    // of asking is too (a device clock behind would otherwise keep what the account dropped).
    const Keep keep{QSet<QString>(pendingKeys.cbegin(), pendingKeys.cend()), requestedOnAccount};
    const auto deleteQueued = [&](const QString &kind, const QString &id) {
        return deletes.contains(Outbox::deleteKey(kind, id));
    };
    // Only a list of that kind says what the cloud holds.
    const auto listOf = [&](const char *key) -> std::optional<QJsonArray> {
        const QJsonValue value = answer.value(QLatin1StringView(key));
        if (!value.isArray())
            return std::nullopt;
        return value.toArray();
    };

    // 1. Floors, stored as they come (each store write is done before the owner's first wait).
    if (const auto floors = listOf("floors")) {
        for (const QJsonValue &value : *floors) {
            const std::optional<Floor> read = recordOrSkip<Floor>(value, u"floor"_s);
            if (!read)
                continue;
            const Floor &floor = *read;
            if (deleteQueued(u"floor"_s, floor.id) || m_owners.floorService().getById(floor.id) == floor)
                continue;
            std::optional<QCoro::Task<>> step;
            SyncGuard::runAsRemote([&] { step.emplace(m_owners.floorService().save(floor)); });
            co_await std::move(*step);
            if (!goesOn())
                co_return;
        }
    }

    // 2. Tables and running orders through their owners' newer-copy rule.
    const std::optional<QJsonArray> tables = listOf("tables");
    const std::optional<QJsonArray> orders = listOf("activeOrders");
    RemoteApply::tablesAndOrders(
        m_owners,
        {{u"tables"_s, tables.value_or(QJsonArray{})}, {u"orders"_s, orders.value_or(QJsonArray{})}},
        deletes);

    if (orders) {
        QSet<QString> listed;
        QList<RestaurantOrder> copies;
        for (const QJsonValue &value : *orders) {
            listed.insert(value.toObject().value(u"orderId"_s).toString());
            if (value.isObject()) {
                try {
                    const JsonDocument doc = JsonDocument::fromObject(value.toObject());
                    copies << RestaurantOrder::fromMap(doc.root());
                } catch (...) {
                    // Unreadable: its apply above logged it.
                }
            }
        }
        DeviceSyncStatus::noteListedOrders(std::move(listed));
        // What this till holds that the account's copies lack goes to the account again.
        m_owners.orderRepository().sendWhatTheAccountLacks(copies);
    }

    // 3. Tables no longer in the cloud.
    Listed<int> unread; // listed, but not readable: the floors keep them too
    if (tables) {
        Listed<int> incoming;
        for (const QJsonValue &value : *tables) {
            incoming.add(tableNumberIn(value));
            if (!readsAsTable(value))
                unread.add(tableNumberIn(value));
        }
        // A table with a running bill stays whatever the list says.
        QSet<int> billed;
        QSet<QString> running;
        for (const RestaurantOrder &order : m_owners.orderRepository().getActiveOrders()) {
            if (OrderRepository::isClosedStatus(order.status))
                continue;
            running.insert(order.orderId);
            bool isNumber = false;
            const int number = order.context.tableNo.value_or(QString()).toInt(&isNumber);
            if (isNumber)
                billed.insert(number);
        }
        for (const TableModel &table : m_owners.tableService().getTables()) {
            if (incoming.contains(table.tableNumber) || billed.contains(table.tableNumber) ||
                (table.hasActiveOrder() && running.contains(*table.activeOrderId)) ||
                keep(u"table"_s, QString::number(table.tableNumber), table.updatedAt))
                continue;
            SyncGuard::runAsRemote(
                [&] { m_owners.tableService().remove(table.tableNumber, listedAt); });
        }
    }

    // 4. Running orders that ended at the account since the news read last: closed copies
    //    close them here, deletes remove them through the admit step. A running order the
    //    account merely does not list stays: another device may have made it and not reached
    //    the account yet.
    for (const QJsonValue &value : listOf("closedOrders").value_or(QJsonArray{})) {
        RemoteApply::readOrSkip(u"closed order"_s, [&] {
            const QJsonObject element = elementAt(value, u"order"_s);
            if (deleteQueued(u"order"_s, element.value(u"orderId"_s).toString()))
                return;
            const JsonDocument doc = JsonDocument::fromObject(element);
            const RestaurantOrder order = RestaurantOrder::fromMap(doc.root());
            const std::optional<RestaurantOrder> beyond = OrderRepository::beyondCloseOf(element);
            SyncGuard::runAsRemote(
                [&] { m_owners.orderRepository().applyAccountClose(order, beyond); });
        });
    }
    for (const QJsonValue &value : listOf("deletedOrders").value_or(QJsonArray{})) {
        const QJsonObject element = value.toObject();
        const QString id = element.value(u"orderId"_s).toString();
        if (id.isEmpty() || deleteQueued(u"order"_s, id) || !m_owners.orderRepository().getById(id))
            continue;
        // A delete without a usable stamp removes nothing stamped.
        const std::optional<QDateTime> at =
            RemoteCopyRule::stampOf(element.value(u"updatedAt"_s).toString());
        SyncGuard::runAsRemote([&] { m_owners.orderRepository().remove(id, at); });
    }

    // 5. Products, the account's copy; a local product of the same name and category keeps its
    //    id. A product whose upsert or delete is still owed stays as it is here (what is owed
    //    goes first). Stock travels as movements: the account's figure plus this device's
    //    movements it has not accepted yet.
    if (const auto products = listOf("products")) {
        ProductService &service = m_owners.productService();
        const QHash<QString, qint64> unsent = unsentStockDeltas();
        QHash<QString, Product> byId;
        QHash<QString, QString> idByNameAndCategory;
        for (const Product &product : service.getAll()) {
            byId.insert(product.id, product);
            idByNameAndCategory.insert(
                lowerTrimmed(product.name) + u'\x1f' + lowerTrimmed(product.category), product.id);
        }
        // The map form of a product as read above: the service's cached one, unless this
        // download saved over it.
        QSet<QString> savedIds;
        const auto storedMap = [&](const QString &id) {
            return savedIds.contains(id) ? byId.value(id).toMap() : service.storedMap(id);
        };
        Listed<QString> incoming;
        bool saved = false;
        for (const QJsonValue &value : *products) {
            const std::optional<QJsonObject> map = mapOrSkip(value, u"product"_s);
            if (!map) {
                incoming.add(std::nullopt);
                continue;
            }
            const QJsonObject &element = *map;
            // The usual case, a product exactly as stored here, is not read any further.
            const QString elementId = element.value(u"id"_s).toString();
            if (byId.contains(elementId) && !unsent.contains(elementId) &&
                storedMap(elementId) == element) {
                incoming.add(elementId);
                continue;
            }
            std::optional<Product> read = recordOrSkip<Product>(element, u"product"_s);
            if (!read) {
                // Listed all the same, and so is a product here of its name and category.
                incoming.add(textIdIn(element, u"id"_s));
                const QString local = idByNameAndCategory.value(
                    lowerTrimmed(element.value(u"name"_s).toString()) + u'\x1f' +
                    lowerTrimmed(element.value(u"category"_s).toString()));
                if (!local.isEmpty())
                    incoming.add(local);
                continue;
            }
            Product &product = *read;
            if (!byId.contains(product.id)) {
                const QString local = idByNameAndCategory.value(
                    lowerTrimmed(product.name) + u'\x1f' + lowerTrimmed(product.category));
                if (!local.isEmpty())
                    product.id = local;
            }
            incoming.add(product.id);
            if (deleteQueued(u"product"_s, product.id) ||
                keep.pending.contains(Outbox::upsertKey(u"product"_s, product.id)))
                continue;
            if (const auto delta = unsent.constFind(product.id); delta != unsent.cend())
                product.stockQuantity = clampedStock(product.stockQuantity + *delta);
            if (byId.contains(product.id) && storedMap(product.id) == product.toMap())
                continue;
            SyncGuard::runAsRemote([&] { service.save(product); });
            savedIds.insert(product.id);
            saved = true;
        }
        if (saved)
            SyncGuard::runAsRemote([&] { service.dedupeByNameAndCategory(); });
        // Unless a product was saved, the products are those read above.
        for (const Product &product : saved ? service.getAll() : byId.values()) {
            if (product.isTrial || incoming.contains(product.id) ||
                keep(u"product"_s, product.id, product.updatedAt))
                continue;
            SyncGuard::runAsRemote([&] { service.remove(product.id, listedAt); });
        }
    }

    // 6. Rooms.
    if (const auto rooms = listOf("rooms")) {
        Listed<QString> incoming;
        for (const QJsonValue &value : *rooms) {
            std::optional<RoomModel> read = recordOrSkip<RoomModel>(value, u"room"_s);
            if (!read) {
                incoming.add(textIdIn(value, u"roomNumber"_s));
                continue;
            }
            RoomModel &room = *read;
            incoming.add(room.roomNumber);
            if (deleteQueued(u"room"_s, room.roomNumber))
                continue;
            SyncGuard::runAsRemote([&] { m_owners.roomService().save(room); });
        }
        for (const RoomModel &room : m_owners.roomService().getRooms()) {
            if (incoming.contains(room.roomNumber) || keep(u"room"_s, room.roomNumber, room.updatedAt))
                continue;
            SyncGuard::runAsRemote(
                [&] { m_owners.roomService().remove(room.roomNumber, listedAt); });
        }
    }

    // 7. Stays.
    if (const auto stays = listOf("roomBookings")) {
        Listed<QString> incoming;
        for (const QJsonValue &value : *stays) {
            const std::optional<QJsonObject> map = mapOrSkip(value, u"stay"_s);
            if (!map) {
                incoming.add(std::nullopt);
                continue;
            }
            const QJsonObject &element = *map;
            const QString id = element.value(u"bookingId"_s).toString();
            // Not newer, or exactly as stored (equal copies leave the stored one standing).
            if (const auto stored = m_owners.bookingService().getById(id);
                stored && (RemoteApply::isNotNewer(element, stored->updatedAt) ||
                           m_owners.bookingService().storedMap(id) == element)) {
                incoming.add(id);
                continue;
            }
            std::optional<RoomBookingModel> read =
                recordOrSkip<RoomBookingModel>(element, u"stay"_s);
            if (!read) {
                incoming.add(textIdIn(element, u"bookingId"_s));
                continue;
            }
            RoomBookingModel &stay = *read;
            incoming.add(stay.bookingId);
            if (deleteQueued(u"room_booking"_s, stay.bookingId))
                continue;
            SyncGuard::runAsRemote([&] { m_owners.bookingService().save(stay); });
        }
        for (const RoomBookingModel &stay : m_owners.bookingService().getAll()) {
            if (incoming.contains(stay.bookingId) ||
                keep(u"room_booking"_s, stay.bookingId, stay.updatedAt))
                continue;
            SyncGuard::runAsRemote(
                [&] { m_owners.bookingService().remove(stay.bookingId, listedAt); });
        }
    }

    // 8. The shared settings (what would stay as it is, PIN hashes included, is not written).
    const QJsonValue settings = answer.value(u"settings"_s);
    if (settings.isObject()) {
        co_await m_owners.settingsService().applySharedSettingsFromApi(settings.toObject());
        if (!goesOn())
            co_return;
    }

    // 9. A local change: floors keep only the tables that exist.
    co_await reconcileFloorTableNumbers([&unread](int number) { return unread.contains(number); });
    if (goesOn())
        keepNewsCursor(answer.value(u"newsCursor"_s));
}

QCoro::Task<>
VendorDataBootstrapService::reconcileFloorTableNumbers(std::function<bool(int tableNumber)> spared)
{
    for (const Floor &floor : m_owners.floorService().getAll()) {
        QList<int> kept;
        for (int number : floor.tableNumbers) {
            if (m_owners.tableService().getTable(number) || (spared && spared(number)))
                kept.append(number);
        }
        if (kept.size() == floor.tableNumbers.size())
            continue;
        co_await m_owners.floorService().save(Floor(floor.id, floor.name, kept, floor.updatedAt));
    }
}
