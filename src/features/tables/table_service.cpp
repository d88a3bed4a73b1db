/*
 * Keeps the stored table records in step with the running orders on them and with the copies on
 * other devices and in the cloud. Changes to a table's fields pass through saveStamped(), which
 * splits on SyncGuard: a local change is stamped, stored, broadcast and pushed, while a remote
 * copy must first be admitted and is then only stored. Order events find their tables by scanning
 * for the order id in activeOrderId, so several tables can follow one order. Orders closed or
 * deleted elsewhere are handled by queued calls, after the remote apply has returned. Reads go
 * through m_records, which decodes the stored JSON, and work on copies that reach the store only
 * through a save.
 */
#include "features/tables/table_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/remote_copy_rule.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"
#include "features/settings/settings_service.h"
#include "features/tables/floor.h"
#include "features/tables/order_repository.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Used for two ages in cleanupEmptyRunningTables(): the time since a table's last save when its
// order is missing, and the time since an empty order was created. Both tests are strict, so at
// exactly 1,800,000 ms nothing is freed yet.
constexpr qint64 ForgottenAfterMs = 30 * 60 * 1000;

// Plain decimal without padding, so table 7 is "7". The same text keys the reservation record, the
// cloud's owed check and, behind "table:", the sync clock's stamp, so these must change together.
QString keyOf(int tableNumber)
{
    return QString::number(tableNumber);
}

void sortByNumber(QList<TableModel> &tables)
{
    std::sort(tables.begin(), tables.end(), [](const TableModel &a, const TableModel &b) {
        return a.tableNumber < b.tableNumber;
    });
}

// An empty token counts as none, so a local save replaces it with a new one.
bool hasQrToken(const TableModel &table)
{
    return table.qrToken && !table.qrToken->isEmpty();
}

QString newQrToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

TableService &TableService::instance()
{
    // Built on the first call and parented to the application object. The reservations box may be
    // null, and the two null pointers make cloud() and devices() fall back to the process-wide
    // instances.
    static TableService *service = new TableService(
        HiveService::requireBox(QString::fromLatin1(BoxName)),
        HiveService::requireBox(u"floors"_s), OrderRepository::instance(),
        HiveService::box(QString::fromLatin1(ReservationsBoxName)), nullptr, nullptr,
        QCoreApplication::instance());
    return *service;
}

TableService::TableService(Store &tables, Store &floors, OrderRepository &orders,
                           Store *reservations, VendorDataPush *cloud,
                           DeviceSyncBroadcaster *devices, QObject *parent)
    : QObject(parent), m_tables(&tables), m_floors(&floors), m_orders(&orders),
      m_reservations(reservations), m_cloud(cloud), m_devices(devices),
      m_clock([] { return SyncClock::instance().deviceNowUtc(); }),
      m_gst([] { return GstSettings::from(SettingsService::instance().getSettings()); }),
      m_records(tables, this, [this](const QString &key) { return decode(key); })
{
    connect(m_tables, &Store::changed, this, &TableService::tablesChanged);
    // A bill paid or cancelled elsewhere frees its tables here as well, as a change of this
    // device: a copy of the table still running it (saved elsewhere a moment before the close)
    // must not outlive the order anywhere.
    connect(m_orders, &OrderRepository::closedElsewhere, this,
            &TableService::releaseClosedOrderLater);
    // So does an order deleted or discarded elsewhere: a table that still showed it would run a
    // bill that exists nowhere. A table that shows another order by now is left as it is.
    connect(m_orders, &OrderRepository::deletedElsewhere, this,
            &TableService::releaseDeletedOrderLater);
}

// The check is made when the queued call runs, not when it is queued, so an order no longer closed
// by then keeps its tables. With `this` as the context object, Qt drops the pending call if the
// service is destroyed first.
void TableService::releaseClosedOrderLater(const QString &orderId)
{
    // After the remote apply that told it: a release under its mark would stay here.
    QMetaObject::invokeMethod(
        this,
        [this, orderId] {
            if (m_orders->closedStatus(orderId))
                releaseTablesForOrder(orderId);
        },
        Qt::QueuedConnection);
}

void TableService::releaseDeletedOrderLater(const QString &orderId)
{
    // Queued for the same reason as the release of a closed order: run inside the apply, the
    // release would count as a remote change and would not be sent on.
    QMetaObject::invokeMethod(
        this,
        [this, orderId] {
            if (!m_orders->getById(orderId))
                releaseTablesForOrder(orderId);
        },
        Qt::QueuedConnection);
}

TableService::~TableService() = default;

void TableService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void TableService::setGstSource(GstSource source)
{
    m_gst = std::move(source);
}

QDateTime TableService::now() const
{
    return m_clock();
}

// Looked up at each use rather than in the constructor, so building the service does not touch the
// process-wide push.
VendorDataPush &TableService::cloud() const
{
    return m_cloud ? *m_cloud : VendorDataPush::instance();
}

DeviceSyncBroadcaster &TableService::devices() const
{
    return m_devices ? *m_devices : DeviceSyncBroadcaster::instance();
}

// A missing key is an ordinary answer (nullopt), while a stored value that is not a JSON object
// throws, so damaged data is not mistaken for a free table number.
std::optional<TableModel> TableService::decode(const QString &key) const
{
    const std::optional<QByteArray> text = m_tables->get(key);
    if (!text)
        return std::nullopt;
    const JsonDocument doc = JsonDocument::parse(*text);
    if (!doc.root().isObject())
        throw AppException(u"Table %1 is not stored as a map"_s.arg(key));
    return TableModel::fromMap(doc.root());
}

std::optional<TableModel> TableService::read(const QString &key) const
{
    return m_records.get(key);
}

QJsonObject TableService::storedMap(int tableNumber) const
{
    return m_records.mapOf(keyOf(tableNumber));
}

QList<TableModel> TableService::getTables() const
{
    QList<TableModel> tables;
    // The keys were listed just now, so each read is expected to find a record and is dereferenced
    // unchecked. One unreadable table throws and fails the whole list, and with it the methods
    // that walk getTables().
    for (const QString &key : m_tables->keys())
        tables.append(*read(key));
    sortByNumber(tables); // keys are text: "10" sorts before "2"
    return tables;
}

std::optional<TableModel> TableService::getTable(int tableNumber) const
{
    return read(keyOf(tableNumber));
}

QList<TableModel> TableService::getTablesForFloor(const QString &floorId) const
{
    QList<TableModel> out;
    for (const TableModel &table : getTables()) {
        if (table.floorId == floorId)
            out.append(table);
    }
    return out;
}

QList<QPair<QString, QList<TableModel>>> TableService::getAvailableTablesByFloor() const
{
    // Read once and reused for each floor. The result is a list of pairs, so two floors with the
    // same name stay separate entries.
    const QList<TableModel> tables = getTables();
    QList<QPair<QString, QList<TableModel>>> out;
    for (const QString &key : m_floors->keys()) {
        const std::optional<QByteArray> text = m_floors->get(key);
        // A floor record without text is parsed as JSON null, so the parser still gets valid
        // input.
        const Floor floor = Floor::fromMap(JsonDocument::parse(text.value_or("null")).root());
        QList<TableModel> available;
        for (const TableModel &table : tables) {
            if (table.floorId == floor.id && table.status == TableStatus::available)
                available.append(table);
        }
        if (!available.isEmpty())
            out.append({floor.name, available});
    }
    return out;
}

bool TableService::save(TableModel &table)
{
    // The empty stamp is not used on this path: a remote copy keeps the updatedAt it arrived with,
    // which the admit step compares.
    if (SyncGuard::isApplyingRemote())
        return saveStamped(table, {});
    // The stored copy's time is passed along so that the new stamp falls after it, even if this
    // device's clock is behind the device that saved last.
    const std::optional<TableModel> stored = getTable(table.tableNumber);
    return saveStamped(
        table, SyncClock::instance().stampAfter(u"table:"_s + keyOf(table.tableNumber), now(),
                                                stored ? stored->updatedAt : std::nullopt));
}

// Goes round stampAfter() on purpose: a stamp placed after the stored copy would let the default
// win over real tables.
bool TableService::saveDefault(TableModel &table)
{
    return saveStamped(table, defaultLayoutTime());
}

QDateTime TableService::defaultLayoutTime()
{
    // The Unix epoch in UTC. admitRemote() recognises a default table by this exact value, so
    // changing it would make defaults already stored look like real changes.
    return QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
}

namespace {

// The lambda holds its own copy of the table, so it does not depend on the caller's object, and
// the map is built only if the rule asks for it.
RemoteCopyRule::Copy copyOf(const TableModel &table)
{
    return {table.updatedAt, [table] { return table.toMap(); }};
}

} // namespace

bool TableService::admitRemote(const TableModel *incoming, int tableNumber,
                               const std::optional<QDateTime> &deletedAt) const
{
    const std::optional<TableModel> stored = getTable(tableNumber);
    // What this device still owes the account is sent first (a default layout excepted: the
    // account's tables replace it).
    const bool owed = stored && stored->updatedAt != defaultLayoutTime() &&
                      cloud().owes(u"table"_s, keyOf(tableNumber));
    // A null `incoming` stands for a delete, which has no content to compare and carries only its
    // time.
    const auto verdict = RemoteCopyRule::admit(
        u"table"_s, keyOf(tableNumber),
        incoming ? RemoteCopyRule::Change::upsert : RemoteCopyRule::Change::remove,
        incoming ? copyOf(*incoming) : RemoteCopyRule::Copy{deletedAt},
        stored ? std::optional(copyOf(*stored)) : std::nullopt, owed, now());
    return verdict == RemoteCopyRule::Verdict::take;
}

// Writes into the caller's table: the stamp and perhaps a token on a local save, the stored token
// on a remote one. A false answer means the remote copy was refused and the store is unchanged.
bool TableService::saveStamped(TableModel &table, const QDateTime &stamp)
{
    const bool remote = SyncGuard::isApplyingRemote();
    if (remote) {
        if (!admitRemote(&table, table.tableNumber, std::nullopt))
            return false;
        const std::optional<TableModel> stored = getTable(table.tableNumber);
        // A peer that never knew the token does not take it away: printed QR codes stay valid.
        if (!hasQrToken(table) && stored && hasQrToken(*stored))
            table.qrToken = stored->qrToken;
    } else {
        table.updatedAt = stamp;
        // Every table can be ordered from by QR from the moment it exists.
        if (!hasQrToken(table))
            table.qrToken = newQrToken();
    }
    // Built after the stamp and token are set, so the store, the other devices and the cloud all
    // get the same content.
    const QJsonObject map = table.toMap();
    m_tables->put(keyOf(table.tableNumber), Store::toJsonText(map));
    // The copy is stored first and freed afterwards by the queued release, which is a local save
    // with a later stamp and so also corrects the other devices.
    if (remote && table.activeOrderId && m_orders->closedStatus(*table.activeOrderId))
        releaseClosedOrderLater(*table.activeOrderId); // a copy from before the close
    // A remote copy is not sent on; echoing it would pass the same change back and forth between
    // devices.
    if (!remote) {
        devices().broadcastTableUpsert(map);
        cloud().pushTable(table.tableNumber, map);
    }
    return true;
}

bool TableService::remove(int tableNumber, const std::optional<QDateTime> &deletedAt)
{
    const bool remote = SyncGuard::isApplyingRemote();
    if (remote) {
        if (!admitRemote(nullptr, tableNumber, deletedAt))
            return false;
        m_tables->remove(keyOf(tableNumber));
        return true;
    }
    // Read before the removal, because the stamp of the delete must follow the time of the copy
    // being deleted. The delete is sent even when no table is stored under the number.
    const std::optional<TableModel> stored = getTable(tableNumber);
    m_tables->remove(keyOf(tableNumber));
    devices().broadcastTableDelete(
        keyOf(tableNumber),
        SyncClock::instance().stampAfter(u"table:"_s + keyOf(tableNumber), now(),
                                         stored ? stored->updatedAt : std::nullopt));
    cloud().deleteTable(tableNumber);
    return true;
}

void TableService::linkOrderToTable(const RestaurantOrder &order, int tableNumber)
{
    std::optional<TableModel> table = getTable(tableNumber);
    if (!table)
        return;
    table->markRunning(order.orderId, order.createdAt);
    save(*table);
}

// Returns copies, so callers can save or release tables while looping over the result. A table
// without an order has an empty optional, which equals no id.
QList<TableModel> TableService::tablesHolding(const QString &orderId) const
{
    QList<TableModel> out;
    for (const TableModel &table : getTables()) {
        if (table.activeOrderId == orderId)
            out.append(table);
    }
    return out;
}

void TableService::markOrderPrinted(const QString &orderId)
{
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    if (!order)
        return;
    // Saved before the tables are marked, since markTablesPrinted() reads the order again to work
    // out the total.
    m_orders->save(order->copyWith({.status = OrderStatus::open}));
    markTablesPrinted(orderId);
}

void TableService::markTablesPrinted(const QString &orderId)
{
    // The amount is what the printed bill asks, so a later change of it shows.
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    // The same clamped grand total as in syncTableAmount(); the two must stay alike, or an
    // unchanged bill would look changed after printing. Without the order, each table keeps the
    // amount it has.
    const std::optional<double> total =
        order ? std::optional(
                    std::max(0.0, OrderSummaryHelper::buildSummary(*order, m_gst()).grandTotal))
              : std::nullopt;
    // Each table gets the full total, not a share: two tables on one order of 450 both show 450.
    for (const TableModel &table : tablesHolding(orderId)) {
        TableModel printed =
            table.copyWith({.amount = total.value_or(table.amount), .status = TableStatus::print});
        save(printed);
    }
}

void TableService::settleOrder(const QString &orderId)
{
    // Makes a repeated call harmless: the second finds no order, so orderSettled is not signalled
    // twice.
    if (!m_orders->getById(orderId))
        return;
    m_orders->remove(orderId);
    emit orderSettled(orderId);
    // Needs only the id held by the tables, so it works although the order is already deleted.
    // Directly connected receivers of orderSettled still see the tables holding the order.
    releaseTablesForOrder(orderId);
}

void TableService::releaseTablesForOrder(const QString &orderId)
{
    for (const TableModel &table : tablesHolding(orderId))
        releaseTable(table.tableNumber, orderId);
}

void TableService::releaseTable(int tableNumber)
{
    releaseTable(tableNumber, std::nullopt);
}

void TableService::releaseTable(int tableNumber, const std::optional<QString> &ended)
{
    if (std::optional<TableModel> stored = getTable(tableNumber)) {
        TableModel &table = *stored;
        // Without an ended bill the previous lastClosedOrderId is left standing.
        if (ended)
            table.lastClosedOrderId = ended;
        table.activeOrderId.reset();
        table.groupOrderId.reset();
        table.startedAt.reset();
        table.amount = 0.0;
        table.status = TableStatus::available;
        table.clearReservation();
        save(table);
        // The record is kept outside the table, so clearReservation() does not reach it. When that
        // box is absent or closed, the table is still released.
        if (m_reservations && m_reservations->isOpen())
            m_reservations->remove(keyOf(table.tableNumber));
    }
}

void TableService::resetTable(int tableNumber)
{
    std::optional<TableModel> table = getTable(tableNumber);
    // What remains is a table left as running or printed without an order behind it; that is the
    // state this method clears.
    if (!table || table->status == TableStatus::reserved || table->hasActiveOrder())
        return;
    table->status = TableStatus::available;
    table->amount = 0.0;
    table->startedAt.reset();
    save(*table);
}

void TableService::syncTableAmount(const QString &orderId)
{
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    // A closed order's tables are the business of whoever closed it (another device, whose
    // tables arrive on their own): saving them here would send them back still running.
    if (!order || order->status == OrderStatus::paid || order->status == OrderStatus::cancelled)
        return;
    const double total =
        std::max(0.0, OrderSummaryHelper::buildSummary(*order, m_gst()).grandTotal);
    for (const TableModel &table : tablesHolding(orderId)) {
        // qFuzzyCompare() is unreliable when a value is 0, so 1.0 is added to both sides: 0
        // against 0 compares 1 with 1 and is equal. A bill printed at 450 that now totals 500
        // compares 451 with 501, so the table runs again.
        const bool printedBillChanged =
            table.status == TableStatus::print && !qFuzzyCompare(1.0 + table.amount, 1.0 + total);
        TableModel updated = table.copyWith({.amount = total});
        if (printedBillChanged)
            updated.status = TableStatus::running;
        // Saved before the signal, so a receiver that reads the table finds it running with the
        // new amount.
        save(updated);
        if (printedBillChanged)
            emit billChangedAfterPrint(table.tableNumber, orderId);
    }
}

void TableService::cleanupEmptyRunningTables()
{
    // Stops a nested pass, should a save or release below lead back here. The scope guard clears
    // the flag even when a read throws, otherwise no later pass would run.
    if (m_cleaningUp)
        return;
    m_cleaningUp = true;
    const auto done = qScopeGuard([this] { m_cleaningUp = false; });

    const QDateTime current = now();
    for (const TableModel &table : getTables()) {
        if (table.status != TableStatus::running || !table.hasActiveOrder())
            continue;
        // Copied out because the loop walks a snapshot: releasing an order frees all its tables,
        // including some still ahead in this list.
        const QString orderId = *table.activeOrderId;
        // Re-read: an earlier release in this pass may have freed this table already.
        const std::optional<TableModel> fresh = getTable(table.tableNumber);
        if (!fresh || fresh->activeOrderId != orderId)
            continue;
        const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
        if (!order) {
            // A table without a save time gets age 0, so only a tombstone can free it. With the
            // order missing and no tombstone, a table saved 31 minutes ago (1,860,000 ms) is
            // freed, one saved 29 minutes ago waits.
            const qint64 age = table.updatedAt ? table.updatedAt->msecsTo(current) : 0;
            if (m_orders->hasTombstone(orderId) || age > ForgottenAfterMs)
                releaseTablesForOrder(orderId);
            continue;
        }
        // A missing finalTotal counts as zero, so an order with no lines but a non-zero total is
        // kept.
        if (order->items.isEmpty() && order->finalTotal.value_or(0.0) == 0.0 &&
            order->createdAt.msecsTo(current) > ForgottenAfterMs) {
            // The draft and its table go together; lines that arrived meanwhile keep both.
            AtomicStep step;
            // The commit is reached only after both the discard and the releases. If discard()
            // refuses, the tables are not released either.
            if (m_orders->discard(orderId)) {
                releaseTablesForOrder(orderId);
                step.commit();
            }
        }
    }
}

QString TableService::getOrCreateQrToken(int tableNumber)
{
    const std::optional<TableModel> table = getTable(tableNumber);
    if (!table)
        throw AppException(u"Table %1 not found"_s.arg(tableNumber));
    if (hasQrToken(*table))
        return *table->qrToken;
    const QString token = newQrToken();
    // Set before saving: a local save makes a token only for a table without one, so the stored
    // token is the one returned.
    TableModel updated = table->copyWith({.qrToken = token});
    save(updated);
    return token;
}

int TableService::ensureQrTokens()
{
    int given = 0;
    // Taken by value because save() writes the stamp and the new token into the table it is given.
    for (TableModel table : getTables()) {
        if (hasQrToken(table))
            continue;
        save(table);
        ++given;
    }
    return given;
}

std::optional<TableModel> TableService::getTableByQrToken(const QString &token) const
{
    // A linear search in ascending table number; the first match wins, and a table whose token is
    // absent does not match.
    for (const TableModel &table : getTables()) {
        if (table.qrToken == token)
            return table;
    }
    return std::nullopt;
}
