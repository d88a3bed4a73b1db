#include "features/tables/order_repository.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/iso_time.h"
#include "core/utils/json_view.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(orderRepositoryLog, "OrderRepository")

OrderRepository &OrderRepository::instance()
{
    static OrderRepository *repository = new OrderRepository(
        HiveService::requireBox(QString::fromLatin1(BoxName)),
        HiveService::requireBox(QString::fromLatin1(TombstonesBoxName)), nullptr, nullptr,
        QCoreApplication::instance());
    return *repository;
}

OrderRepository::OrderRepository(Store &orders, Store &tombstones, VendorDataPush *cloud,
                                 DeviceSyncBroadcaster *devices, QObject *parent)
    : QObject(parent), m_orders(&orders), m_tombstones(&tombstones), m_cloud(cloud),
      m_devices(devices), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    connect(m_orders, &Store::changed, this, [this](const QString &key) {
        m_cache.remove(key);
        if (!isMetaKey(key))
            emit ordersChanged(key);
    });
    connect(m_orders, &Store::cleared, this, [this] { m_cache.clear(); });
    connect(m_orders, &Store::closed, this, [this] { m_cache.clear(); });
}

OrderRepository::~OrderRepository() = default;

void OrderRepository::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime OrderRepository::now() const
{
    return m_clock();
}

VendorDataPush &OrderRepository::cloud() const
{
    return m_cloud ? *m_cloud : VendorDataPush::instance();
}

DeviceSyncBroadcaster &OrderRepository::devices() const
{
    return m_devices ? *m_devices : DeviceSyncBroadcaster::instance();
}

bool OrderRepository::isMetaKey(const QString &key)
{
    return key.startsWith(QLatin1String(SequenceKeyPrefix));
}

OrderRepository::Decoded &OrderRepository::decoded(const QString &key) const
{
    auto it = m_cache.find(key);
    if (it != m_cache.end())
        return *it;
    Decoded entry;
    const std::optional<QByteArray> text = m_orders->get(key);
    const std::optional<JsonDocument> doc =
        text ? JsonDocument::tryParse(*text) : std::optional<JsonDocument>();
    if (!doc || !doc->root().isObject()) {
        entry.error = u"the stored value is not a map"_s;
    } else {
        try {
            entry.order = RestaurantOrder::fromMap(doc->root());
        } catch (const AppException &e) {
            entry.error = e.message();
        }
    }
    return *m_cache.insert(key, std::move(entry));
}

std::optional<RestaurantOrder> OrderRepository::getById(const QString &orderId) const
{
    if (orderId.isEmpty() || !m_orders->containsKey(orderId))
        return std::nullopt;
    return decoded(orderId).order;
}

template <typename Keep> QList<RestaurantOrder> OrderRepository::listWhere(Keep keep) const
{
    const QStringList keys = m_orders->keys();
    QList<RestaurantOrder> out;
    out.reserve(keys.size());
    for (const QString &key : keys) {
        if (isMetaKey(key)) // the id generator's counters are not orders
            continue;
        Decoded &entry = decoded(key);
        if (!entry.order) {
            if (!entry.logged) {
                qCWarning(orderRepositoryLog).noquote()
                    << u"Skipping corrupted order record key=%1: %2"_s.arg(key, entry.error);
                entry.logged = true;
            }
            continue;
        }
        if (keep(*entry.order))
            out.append(*entry.order);
    }
    return out;
}

QList<RestaurantOrder> OrderRepository::getActiveOrders() const
{
    return listWhere([](const RestaurantOrder &o) { return o.status != OrderStatus::paid; });
}

QList<RestaurantOrder> OrderRepository::getByStatus(const QList<OrderStatus> &statuses) const
{
    return listWhere([&](const RestaurantOrder &o) { return statuses.contains(o.status); });
}

std::optional<RestaurantOrder> OrderRepository::getActiveOrderForTable(int tableNumber) const
{
    const QString table = QString::number(tableNumber);
    for (const RestaurantOrder &order : getActiveOrders()) {
        if (order.context.tableNo == table)
            return order;
    }
    return std::nullopt;
}

std::optional<RestaurantOrder> OrderRepository::getActiveOrderForRoom(const QString &roomNo) const
{
    for (const RestaurantOrder &order : getActiveOrders()) {
        if (order.context.roomNo == roomNo)
            return order;
    }
    return std::nullopt;
}

std::optional<RestaurantOrder> OrderRepository::getOpenOrderForRoom(const QString &roomNo) const
{
    for (const RestaurantOrder &order : getActiveOrders()) {
        if (order.context.roomNo == roomNo && order.status == OrderStatus::open)
            return order;
    }
    return std::nullopt;
}

bool OrderRepository::save(const RestaurantOrder &order)
{
    if (SyncGuard::isApplyingRemote()) {
        if (const std::optional<QDateTime> deletedAt = tombstoneOf(order.orderId)) {
            if (!order.updatedAt || *order.updatedAt <= *deletedAt)
                return false;
        }
        if (const std::optional<RestaurantOrder> stored = getById(order.orderId)) {
            if (stored->updatedAt && order.updatedAt && *order.updatedAt <= *stored->updatedAt)
                return false;
        }
        m_orders->put(order.orderId, Store::toJsonText(order.toMap()));
        return true;
    }

    const RestaurantOrder stamped = order.copyWith({.updatedAt = now()});
    const QJsonObject map = stamped.toMap();
    m_orders->put(stamped.orderId, Store::toJsonText(map));
    m_tombstones->remove(stamped.orderId);
    devices().broadcastOrderUpsert(map);
    cloud().pushOrder(stamped.orderId, map);
    return true;
}

void OrderRepository::remove(const QString &orderId)
{
    const bool remote = SyncGuard::isApplyingRemote();
    m_orders->remove(orderId);
    m_tombstones->putValue(orderId, IsoTime::format(now().toUTC()));
    emit orderDeleted(orderId);
    if (!remote)
        devices().broadcastOrderDelete(orderId);
}

std::optional<QDateTime> OrderRepository::tombstoneOf(const QString &orderId) const
{
    const QJsonValue value = m_tombstones->value(orderId);
    if (!value.isString())
        return std::nullopt;
    return IsoTime::parse(value.toString());
}

bool OrderRepository::hasTombstone(const QString &orderId) const
{
    return m_tombstones->containsKey(orderId);
}

void OrderRepository::saveMeta(const QString &key, const QJsonValue &value)
{
    m_orders->putValue(key, value);
}

QJsonValue OrderRepository::getMeta(const QString &key) const
{
    return m_orders->value(key);
}
