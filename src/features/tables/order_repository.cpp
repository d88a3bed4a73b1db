#include "features/tables/order_repository.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/storage/stored_device_id.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/remote_copy_rule.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/iso_time.h"
#include "core/utils/json_view.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QUuid>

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
      m_devices(devices), m_clock([] { return SyncClock::instance().deviceNowUtc(); }),
      m_deviceId([] {
          // Before the id is first looked up, this run's own: the counts still add up.
          static const QString thisRun = QUuid::createUuid().toString(QUuid::WithoutBraces);
          return StoredDeviceId::read().value_or(thisRun);
      })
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

void OrderRepository::setDeviceId(std::function<QString()> deviceId)
{
    m_deviceId = std::move(deviceId);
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

QJsonObject OrderRepository::storedMap(const QString &orderId) const
{
    if (orderId.isEmpty() || !m_orders->containsKey(orderId))
        return {};
    Decoded &entry = decoded(orderId);
    if (!entry.order)
        return {};
    if (!entry.map)
        entry.map = entry.order->toMap();
    return *entry.map;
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
    if (SyncGuard::isApplyingRemote())
        return applyRemote(order);

    if (const std::optional<OrderStatus> closed = closedStatus(order.orderId)) {
        // A screen or a queued step still holding the order: it is final here.
        qCWarning(orderRepositoryLog).noquote()
            << u"Order %1 is %2: a later change to it was not stored"_s.arg(order.orderId,
                                                                            statusWord(*closed));
        return false;
    }
    const std::optional<RestaurantOrder> stored = getById(order.orderId);
    // The stored counts (the order's own for one not stored yet), with what this save changed
    // of the lines put down to this device.
    const LineUnits before = stored ? unitsOf(*stored) : order.lineUnits;
    storeLocal(order.copyWith({.lineUnits = before.noted(order.items, m_deviceId())}), stored);
    return true;
}

void OrderRepository::storeLocal(const RestaurantOrder &order,
                                 const std::optional<RestaurantOrder> &stored)
{
    const RestaurantOrder stamped = order.copyWith(
        {.updatedAt = stampAfter(order.orderId, stored ? stored->updatedAt : std::nullopt)});
    const QJsonObject map = stamped.toMap();
    // The change and the account's send owed for it land together: a till stopped right after
    // the change still owes the send when it starts again (the other tills may have heard of
    // the change already).
    AtomicStep step;
    m_orders->put(stamped.orderId, Store::toJsonText(map));
    m_tombstones->remove(stamped.orderId);
    cloud().pushOrder(stamped.orderId, map);
    step.commit();
    devices().broadcastOrderUpsert(map);
}

LineUnits OrderRepository::unitsOf(const RestaurantOrder &order)
{
    // An order stored before the counts were kept: its units so far, by nobody in particular.
    return order.lineUnits.isEmpty() ? LineUnits{}.noted(order.items, QString())
                                     : order.lineUnits;
}

bool OrderRepository::joinLines(const RestaurantOrder &incoming, const RestaurantOrder &stored,
                                RemoteCopyRule::Verdict verdict)
{
    const bool taken = verdict == RemoteCopyRule::Verdict::take;
    const RestaurantOrder &standing = taken ? incoming : stored;
    const RestaurantOrder &other = taken ? stored : incoming;
    if (standing.lineUnits.covers(other.lineUnits)) {
        if (!taken)
            return false;
        m_orders->put(incoming.orderId, Store::toJsonText(incoming.toMap()));
        return true;
    }
    // Lines the standing copy never saw (two tills added to the bill while they could not hear
    // of each other): the copy that stands, with them. It is this device's change now, sent
    // once this apply is over.
    const LineUnits joined = LineUnits::joined(standing.lineUnits, other.lineUnits);
    // Held under the later stamp of the two until it is sent, stamped after both.
    std::optional<QDateTime> later = standing.updatedAt;
    if (other.updatedAt && (!later || *other.updatedAt > *later))
        later = other.updatedAt;
    const RestaurantOrder both =
        standing.copyWith({.items = joined.fitted(standing.items, other.items),
                           .updatedAt = later,
                           .lineUnits = joined});
    m_orders->put(both.orderId, Store::toJsonText(both.toMap()));
    qCInfo(orderRepositoryLog).noquote()
        << u"Order %1: lines added elsewhere and here joined"_s.arg(both.orderId);
    const QString orderId = both.orderId;
    QMetaObject::invokeMethod(this, [this, orderId] { sendJoined(orderId); },
                              Qt::QueuedConnection);
    return true;
}

void OrderRepository::sendJoined(const QString &orderId)
{
    if (SyncGuard::isApplyingRemote()) { // called from inside an apply: after it
        QMetaObject::invokeMethod(this, [this, orderId] { sendJoined(orderId); },
                                  Qt::QueuedConnection);
        return;
    }
    if (closedStatus(orderId))
        return;
    const std::optional<RestaurantOrder> stored = getById(orderId);
    if (!stored)
        return;
    // Sent with its counts as they stand: the joined lines are nobody's new change.
    storeLocal(*stored, stored);
}

bool OrderRepository::applyRemote(const RestaurantOrder &order)
{
    if (closedStatus(order.orderId)) {
        notePaidAfterCancel(order);
        return false; // final here: no copy of it is taken again
    }
    if (isDiscardedDraft(order))
        return applyRemoteDiscard(order);
    // What this device still owes the account is sent first; the account's answer decides.
    const bool owed = cloud().owes(u"order"_s, order.orderId);
    if (isClosedStatus(order.status))
        return applyRemoteClose(order, owed);
    const RemoteCopyRule::Copy incoming = copyOf(order);
    if (const std::optional<QDateTime> deletedAt = tombstoneOf(order.orderId); deletedAt && !owed) {
        // Deleted here at that time: only a later copy brings the order back.
        const auto verdict = RemoteCopyRule::judge(RemoteCopyRule::Change::upsert, incoming,
                                                   RemoteCopyRule::Copy{deletedAt}, false,
                                                   SyncClock::instance().accountTime(now()));
        if (verdict != RemoteCopyRule::Verdict::take) {
            RemoteCopyRule::logRefused(verdict, u"order"_s, order.orderId, order.updatedAt);
            return false;
        }
    }
    const std::optional<RestaurantOrder> stored = getById(order.orderId);
    const auto verdict =
        RemoteCopyRule::admit(u"order"_s, order.orderId, RemoteCopyRule::Change::upsert, incoming,
                              stored ? std::optional(copyOf(*stored)) : std::nullopt, owed, now());
    // Two copies that both count their units keep the lines of both, whichever stands. A copy
    // that holds no line and counts none never held one (a bill the other till made and saved
    // again without hearing of the lines here): it counts nothing, rather than being taken
    // whole over lines it never saw.
    const bool joinable = verdict == RemoteCopyRule::Verdict::take ||
                          verdict == RemoteCopyRule::Verdict::notNewer ||
                          verdict == RemoteCopyRule::Verdict::owed;
    const bool counts = !order.lineUnits.isEmpty() || order.items.isEmpty();
    if (joinable && stored && counts && !stored->lineUnits.isEmpty())
        return joinLines(order, *stored, verdict);
    if (verdict != RemoteCopyRule::Verdict::take)
        return false;
    m_orders->put(order.orderId, Store::toJsonText(order.toMap()));
    return true;
}

bool OrderRepository::applyRemoteClose(const RestaurantOrder &order, bool owed)
{
    // A closed copy from another device is a copy like any other: it closes a running bill only
    // when it is newer than what is stored here (or than the order's deletion), is not stamped
    // well ahead, and this device owes the account nothing of the order.
    const std::optional<RestaurantOrder> stored = getById(order.orderId);
    std::optional<RemoteCopyRule::Copy> standing;
    if (stored)
        standing = copyOf(*stored);
    else if (const std::optional<QDateTime> deletedAt = tombstoneOf(order.orderId))
        standing = RemoteCopyRule::Copy{deletedAt};
    const auto verdict =
        RemoteCopyRule::admit(u"order"_s, order.orderId, RemoteCopyRule::Change::upsert,
                              copyOf(order), standing, owed, now());
    if (verdict != RemoteCopyRule::Verdict::take)
        return false;
    if (order.status == OrderStatus::paid && !paymentsCoverBill(order)) {
        qCWarning(orderRepositoryLog).noquote()
            << u"Refused order %1 from elsewhere: a paid copy whose payments do not add up to "
               "its bill"_s.arg(order.orderId);
        return false;
    }
    closeFromElsewhere(order.orderId, order.status, order);
    return true;
}

bool OrderRepository::applyAccountClose(const RestaurantOrder &order)
{
    if (!isClosedStatus(order.status))
        return false;
    if (closedStatus(order.orderId)) {
        notePaidAfterCancel(order);
        return false;
    }
    if (isDiscardedDraft(order))
        return applyRemoteDiscard(order);
    // What this device owes goes first: the account's answer to it decides.
    if (cloud().owes(u"order"_s, order.orderId))
        return false;
    closeFromElsewhere(order.orderId, order.status, order);
    return true;
}

void OrderRepository::letGoLeftOver(const RestaurantOrder &closed)
{
    // Lines this device put on the bill that the closing copy never counted (added here while
    // the other till could not hear, or moved here onto a bill then closed without them): kept
    // before the running copy goes, to be put on a running bill of the party.
    if (const std::optional<RestaurantOrder> stored = getById(closed.orderId);
        stored && !stored->lineUnits.isEmpty()) {
        const QString device = m_deviceId();
        // A closing copy that counts no units (it never held a line, or an older build saved
        // it) is taken to have seen all it holds as this device's: only what it surely lacks
        // is kept, never a line it may hold.
        const LineUnits counted = closed.lineUnits.isEmpty()
                                      ? LineUnits{}.noted(closed.items, device)
                                      : closed.lineUnits;
        const QList<CartItem> lines =
            LineUnits::lastUnits(stored->items, stored->lineUnits.beyond(counted, device));
        if (!lines.isEmpty()) {
            qCInfo(orderRepositoryLog).noquote()
                << u"Order %1 was closed elsewhere without %2 of its lines here: they are kept"_s
                       .arg(closed.orderId)
                       .arg(lines.size());
            emit linesLeftOver(stored->copyWith({.items = lines, .lineUnits = LineUnits{}}));
        }
    }
}

void OrderRepository::notePaidAfterCancel(const RestaurantOrder &copy)
{
    if (copy.status == OrderStatus::paid && paymentsCoverBill(copy) &&
        closedStatus(copy.orderId) == OrderStatus::cancelled)
        emit paidAfterCancelHere(copy);
}

bool OrderRepository::paymentsCoverBill(const RestaurantOrder &order)
{
    const double total = order.finalTotal.value_or(0.0);
    if (order.paymentEntries.isEmpty())
        return total < 0.005;
    double paid = 0.0;
    for (const PaymentEntry &entry : order.paymentEntries)
        paid += entry.amount;
    return paid >= total - 0.005;
}

bool OrderRepository::isDiscardedDraft(const RestaurantOrder &order)
{
    return order.status == OrderStatus::cancelled && order.items.isEmpty() &&
           order.paymentEntries.isEmpty();
}

bool OrderRepository::discard(const QString &orderId)
{
    const std::optional<RestaurantOrder> stored = getById(orderId);
    if (!stored || closedStatus(orderId))
        return false;
    if (!stored->items.isEmpty() || !stored->paymentEntries.isEmpty()) {
        // Lines that reached this device after the screen decided: the order runs on.
        qCInfo(orderRepositoryLog).noquote()
            << u"Order %1 has lines now: it was not discarded"_s.arg(orderId);
        return false;
    }
    const QDateTime stamp = stored->updatedAt && stored->updatedAt->isValid()
                                ? stored->updatedAt->toUTC().addMSecs(1)
                                : now().toUTC();
    const QJsonObject closed =
        stored->copyWith({.status = OrderStatus::cancelled, .updatedAt = stamp}).toMap();
    m_orders->remove(orderId);
    // The tombstone keeps the empty copy's own stamp: that copy stays away, and a copy with
    // lines stamped at or after the discard is taken back.
    m_tombstones->putValue(orderId, IsoTime::format(stamp.addMSecs(-1)));
    emit orderDeleted(orderId);
    devices().broadcastOrderUpsert(closed);
    cloud().pushOrder(orderId, closed);
    return true;
}

bool OrderRepository::applyRemoteDiscard(const RestaurantOrder &order)
{
    // What this device still owes the account is sent first; the account's answer decides.
    if (cloud().owes(u"order"_s, order.orderId))
        return false;
    const std::optional<RestaurantOrder> stored = getById(order.orderId);
    if (stored) {
        // Lines saved at or after the moment the draft was let go keep the order running: the
        // discard closed an empty copy, never a dish.
        const bool linesStand =
            !stored->items.isEmpty() &&
            (!order.updatedAt || !stored->updatedAt || *stored->updatedAt >= *order.updatedAt);
        if (linesStand)
            return false;
        const auto verdict =
            RemoteCopyRule::admit(u"order"_s, order.orderId, RemoteCopyRule::Change::upsert,
                                  copyOf(order), copyOf(*stored), false, now());
        if (verdict != RemoteCopyRule::Verdict::take)
            return false;
    }
    // The tombstone takes the stamp of the empty copy the discard closed (1 ms before it): that
    // copy stays away, and one with lines stamped at or after the discard is taken back.
    const QDateTime stamp = order.updatedAt ? order.updatedAt->toUTC().addMSecs(-1) : now().toUTC();
    const std::optional<QDateTime> deletedAt = tombstoneOf(order.orderId);
    if (!deletedAt || *deletedAt < stamp)
        m_tombstones->putValue(order.orderId, IsoTime::format(stamp));
    if (!stored)
        return false;
    // Lines put here that the empty copy never counted (saved before the other till's last save
    // of it, by the stamps, but never heard of there): kept, as for any close without them.
    letGoLeftOver(order);
    m_orders->remove(order.orderId);
    emit orderDeleted(order.orderId);
    emit deletedElsewhere(order.orderId);
    return true;
}

RestaurantOrder OrderRepository::close(const RestaurantOrder &order, OrderStatus status,
                                       const QJsonObject &billRecord)
{
    // Later than every copy stored, sent or seen here, even when this clock has gone back: the
    // account keeps the latest copy.
    std::optional<QDateTime> latest = order.updatedAt;
    if (const std::optional<RestaurantOrder> stored = getById(order.orderId);
        stored && stored->updatedAt && (!latest || *stored->updatedAt > *latest))
        latest = stored->updatedAt;
    const QDateTime stamp = stampAfter(order.orderId, latest);
    const RestaurantOrder closed = order.copyWith({.status = status, .updatedAt = stamp});
    markClosed(order.orderId, status, stamp);
    QJsonObject map = closed.toMap();
    if (const QJsonValue summary = billRecord.value(u"financialSummary"_s); summary.isObject())
        map.insert(u"financialSummary"_s, summary);
    if (const QJsonValue lines = billRecord.value(u"items"_s); lines.isArray())
        map.insert(u"billItems"_s, lines);
    for (const QString &key : {u"gstEnabled"_s, u"gstPercent"_s})
        if (billRecord.contains(key))
            map.insert(key, billRecord.value(key));
    // The other devices get the closed copy itself, not a bare delete: they learn the bill was
    // paid or cancelled, not merely that it went.
    devices().broadcastOrderUpsert(map);
    cloud().pushOrder(closed.orderId, map);
    return closed;
}

void OrderRepository::markClosed(const QString &orderId, OrderStatus status, const QDateTime &at)
{
    m_tombstones->putValue(orderId, QJsonObject{{u"at"_s, IsoTime::format(at.toUTC())},
                                                {u"status"_s, statusWord(status)}});
}

std::optional<OrderStatus> OrderRepository::closedStatus(const QString &orderId) const
{
    const QJsonValue value = m_tombstones->value(orderId);
    if (!value.isObject())
        return std::nullopt;
    const std::optional<OrderStatus> status =
        Enums::fromName<OrderStatus>(value.toObject().value(u"status"_s).toString());
    if (!status || !isClosedStatus(*status))
        return std::nullopt;
    return status;
}

void OrderRepository::closeFromElsewhere(const QString &orderId, OrderStatus status,
                                         const std::optional<RestaurantOrder> &closedCopy)
{
    const bool wasClosed = closedStatus(orderId).has_value();
    if (closedCopy && !wasClosed)
        letGoLeftOver(*closedCopy);
    if (closedCopy && wasClosed)
        notePaidAfterCancel(*closedCopy);
    SyncGuard::runAsRemote([&] {
        if (!wasClosed)
            markClosed(orderId, status, now());
        if (m_orders->containsKey(orderId))
            erase(orderId, now());
    });
    if (!wasClosed)
        emit closedElsewhere(orderId);
}

bool OrderRepository::remove(const QString &orderId, const std::optional<QDateTime> &deletedAt)
{
    const bool remote = SyncGuard::isApplyingRemote();
    const std::optional<RestaurantOrder> stored = getById(orderId);
    if (remote) {
        if (stored && !closedStatus(orderId)) {
            const auto verdict =
                RemoteCopyRule::admit(u"order"_s, orderId, RemoteCopyRule::Change::remove,
                                      RemoteCopyRule::Copy{deletedAt}, copyOf(*stored),
                                      cloud().owes(u"order"_s, orderId), now());
            if (verdict != RemoteCopyRule::Verdict::take)
                return false;
        }
        const bool wasStored = stored.has_value();
        erase(orderId, deletedAt && deletedAt->isValid() ? *deletedAt : now());
        if (wasStored)
            emit deletedElsewhere(orderId);
        return true;
    }
    const QDateTime at = stampAfter(orderId, stored ? stored->updatedAt : std::nullopt);
    const bool closedHere = closedStatus(orderId).has_value();
    erase(orderId, at);
    // A closed order's closed copy went out with its close.
    if (!closedHere)
        devices().broadcastOrderDelete(orderId, at);
    return true;
}

void OrderRepository::erase(const QString &orderId, const QDateTime &at)
{
    m_orders->remove(orderId);
    if (!closedStatus(orderId)) // a closed order keeps its mark
        m_tombstones->putValue(orderId, IsoTime::format(at.toUTC()));
    emit orderDeleted(orderId);
}

QDateTime OrderRepository::stampAfter(const QString &orderId,
                                      const std::optional<QDateTime> &stored) const
{
    return SyncClock::instance().stampAfter(u"order:"_s + orderId, now(), stored);
}

RemoteCopyRule::Copy OrderRepository::copyOf(const RestaurantOrder &order)
{
    return {order.updatedAt, [order] { return order.toMap(); }};
}

std::optional<QDateTime> OrderRepository::tombstoneOf(const QString &orderId) const
{
    QJsonValue value = m_tombstones->value(orderId);
    if (value.isObject()) // a closed order's mark
        value = value.toObject().value(u"at"_s);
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
