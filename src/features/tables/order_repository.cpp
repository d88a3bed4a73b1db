/*
 * Keeps this till's orders in one box and the marks of deleted and closed orders in another, and
 * sends local changes on to the account and the other devices. A local change runs through save
 * and storeLocal, which stamp it, write it and queue its send in one atomic step. What comes from
 * elsewhere runs through apply, which gathers what is known of the order (held), asks
 * OrderMerge::receive for a decision and carries out its effects in one step, with most signals
 * after the commit. The mark of a closed order is what makes it final here, so it must be written
 * before the running copy goes. Reads go through a cache of decoded records that the orders box's
 * own change signals keep fresh.
 */
#include "features/tables/order_repository.h"

#include "features/tables/kitchen_prefix.h"
#include "features/tables/order_merge.h"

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
#include "features/settings/settings_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QUuid>

#include <limits>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(orderRepositoryLog, "OrderRepository")

namespace {
// Lives in the orders box under the sequence prefix, so isMetaKey keeps it out of the order lists
// and a write to it raises no ordersChanged.
const QString RestoresHeardKey =
    QLatin1String(OrderRepository::SequenceKeyPrefix) + u"restores_heard"_s;
// A field of an order's mark in the tombstones box, not a key of a box. The units listed in it
// stand in the mark's general kept-aside list as well, since applyKeepApart writes both.
const QString KeptApartKey = u"keptApart"_s;
// Set in the step that learns of a restore and removed when a whole review has gone through. While
// it is there, a review is still due, even after a restart.
const QString ReviewOwedKey =
    QLatin1String(OrderRepository::SequenceKeyPrefix) + u"restores_review_owed"_s;
} // namespace

// Made on first use, so both boxes have to be open by then. The application object is its parent
// and so decides how long it lives. The two null pointers make cloud() and devices() fall back to
// the shared instances.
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
          // Worked out anew at each call: once a device id is stored it takes the place of this
          // run's own, and a new restore generation shows in the next unit source without a
          // restart.
          return LineUnits::sourceOf(StoredDeviceId::read().value_or(thisRun),
                                     StoredDeviceId::restoreGeneration());
      })
{
    // The writers never touch the cache themselves. A record decoded before a write is dropped by
    // this signal, and the next read decodes the new text. Listeners are told after the drop, so
    // they read the new copy.
    connect(m_orders, &Store::changed, this, [this](const QString &key) {
        m_cache.remove(key);
        if (!isMetaKey(key))
            emit ordersChanged(key);
    });
    connect(m_orders, &Store::cleared, this, [this] { m_cache.clear(); });
    connect(m_orders, &Store::closed, this, [this] { m_cache.clear(); });
}

OrderRepository::~OrderRepository() = default;

// Moves everything that asks now(): the stamps of local changes, the time on a close that came
// from elsewhere, and the local day that the kitchen numbers count under.
void OrderRepository::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// The function must give a unit source, the device id together with its restore generation, and
// not a bare id: held() and nameRestore() take it apart with LineUnits.
void OrderRepository::setDeviceId(std::function<QString()> deviceId)
{
    m_deviceId = std::move(deviceId);
}

// Without one, billTotal reads the settings service each time, so a changed tax setting counts
// from the next total on.
void OrderRepository::setGstSource(std::function<GstSettings()> source)
{
    m_gst = std::move(source);
}

QDateTime OrderRepository::now() const
{
    return m_clock();
}

// Tells save whether a bill was started on this till. Without it, a bill gets its day number here
// only when an empty copy of it was already stored.
void OrderRepository::setMadeHere(std::function<bool(const QString &)> madeHere)
{
    m_madeHere = std::move(madeHere);
}

void OrderRepository::setDayPrefixSource(std::function<QString()> prefix)
{
    m_dayPrefix = std::move(prefix);
}

// Looks in three places in turn: the source that was set, the prefix stored for this till, and,
// when neither is there, a free one chosen now and stored. The last case writes, although the
// method is const. The stored prefix may be empty, which close takes as having no till name.
QString OrderRepository::dayPrefix() const
{
    if (m_dayPrefix)
        return m_dayPrefix();
    if (const std::optional<QString> set = KitchenPrefix::read())
        return *set;
    // Only bills running here can tell which prefixes other tills use, so the choice is as good as
    // what this till has heard by now.
    QSet<QString> taken;
    for (const RestaurantOrder &order : getActiveOrders())
        if (order.dayPrefix)
            taken.insert(*order.dayPrefix);
    // A failed write is logged and the chosen prefix is still used for this bill. The next call
    // finds nothing stored and chooses again, this time with the prefixes of the bills running by
    // then.
    const QString chosen = KitchenPrefix::firstFree(taken);
    try {
        KitchenPrefix::write(chosen);
    } catch (const AppException &e) {
        qCWarning(orderRepositoryLog).noquote() << u"Kitchen prefix save failed: "_s + e.message();
    }
    return chosen;
}

// Counts up one number per local day, kept under a key that ends in the day, so a new day starts a
// new count. It writes the count at once. The caller wraps it in the same atomic step as the
// bill's own save, so the count does not move on without the bill.
int OrderRepository::takeDayNumber(const QString &prefix)
{
    const QString day = now().toLocalTime().date().toString(u"yyMMdd"_s);
    const QString key = QLatin1String(DayNumberKeyPrefix) + day;
    // The -1 tells a day without a count from a stored one. Only a day without a count pays for
    // the walk over the running orders below.
    qint64 last = getMeta(key).toInteger(-1);
    if (last < 0) {
        // The day's first number. Bills of today already running without one (started before
        // this version) are read by their id's number: the day goes on after the highest.
        last = 0;
        // With a running bill numbered 7 and an unnumbered one whose id ends in "-12", last
        // becomes 12 and the first number given is 13. An ending that is not wholly digits is
        // passed over.
        const QString today = u"ORD-"_s + day + u'-';
        // Bills without lines are skipped because they have not used up a number. A bill without a
        // prefix does count, as it may be this till's own.
        for (const RestaurantOrder &order : getActiveOrders()) {
            // Another till's numbers are apart from this till's by their prefix.
            if (order.items.isEmpty() || (order.dayPrefix && *order.dayPrefix != prefix))
                continue;
            if (order.dayNumber) {
                last = std::max<qint64>(last, *order.dayNumber);
            } else if (order.orderId.startsWith(today)) {
                bool whole = false;
                const qint64 n = order.orderId.section(u'-', -1).toLongLong(&whole);
                if (whole)
                    last = std::max(last, n);
            }
        }
    }
    const qint64 number = last + 1;
    saveMeta(key, number);
    return int(number);
}

// Only looks: it takes no number and, unlike dayPrefix, does not choose a prefix when none is
// stored. Empty when no number was given today, or when the stored count does not fit an int.
std::optional<QString> OrderRepository::lastKitchenNumber() const
{
    const QString day = now().toLocalTime().date().toString(u"yyMMdd"_s);
    const qint64 last = getMeta(QLatin1String(DayNumberKeyPrefix) + day).toInteger(0);
    if (last <= 0 || last > std::numeric_limits<int>::max())
        return std::nullopt;
    const std::optional<QString> prefix =
        m_dayPrefix ? std::optional<QString>(m_dayPrefix()) : KitchenPrefix::read();
    // An empty prefix is passed as none at all, so the number is written the same way whether the
    // prefix was never set or was set to nothing.
    return RestaurantOrder::kitchenNumberOf(prefix && !prefix->isEmpty() ? prefix : std::nullopt,
                                            int(last));
}

// Looked up at each call and not in the constructor, so the shared instance is not needed until
// something is really sent or asked.
VendorDataPush &OrderRepository::cloud() const
{
    return m_cloud ? *m_cloud : VendorDataPush::instance();
}

DeviceSyncBroadcaster &OrderRepository::devices() const
{
    return m_devices ? *m_devices : DeviceSyncBroadcaster::instance();
}

// Orders and bookkeeping entries share one box, and this prefix is all that tells them apart. An
// entry stored without it would be decoded as an order and logged as corrupted.
bool OrderRepository::isMetaKey(const QString &key)
{
    return key.startsWith(QLatin1String(SequenceKeyPrefix));
}

// Gives the cached record, decoding it on first use. A record that cannot be read is cached too,
// with the reason in its error and no order, so it is not parsed again at each listing. The
// reference points into the cache: use it before the next lookup or write, which may move or drop
// the entry.
OrderRepository::Decoded &OrderRepository::decoded(const QString &key) const
{
    auto it = m_cache.find(key);
    if (it != m_cache.end())
        return *it;
    Decoded entry;
    const std::optional<QByteArray> text = m_orders->get(key);
    const std::optional<JsonDocument> doc =
        text ? JsonDocument::tryParse(*text) : std::optional<JsonDocument>();
    // A missing value, text that is not JSON and JSON that is not an object all end here with the
    // same reason. Only an object goes on to RestaurantOrder::fromMap.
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

// Empty for an unknown id and also for a stored record that cannot be decoded, so no result does
// not prove that the box has no entry. The check for the key comes first so that a missing order
// leaves no error entry in the cache.
std::optional<RestaurantOrder> OrderRepository::getById(const QString &orderId) const
{
    if (orderId.isEmpty() || !m_orders->containsKey(orderId))
        return std::nullopt;
    return decoded(orderId).order;
}

// Built from the decoded order and not from the stored text, so it holds what RestaurantOrder
// writes. It is kept with the cache entry, so repeated sends of an unchanged order convert it
// once. An empty object means nothing readable is stored.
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

// The one walk that the lists share. It goes over a list of keys taken beforehand, and a record
// that cannot be read is left out without stopping the rest.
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
            // Logged once per cache entry. When the record is written again the entry is dropped,
            // so a record that is still broken is named once more.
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

// Running is decided by exclusion: any status other than paid counts. Orders closed here are told
// by their mark in the other box, which is not looked at, so callers that must not touch a closed
// order ask closedStatus as well.
QList<RestaurantOrder> OrderRepository::getActiveOrders() const
{
    return listWhere([](const RestaurantOrder &o) { return o.status != OrderStatus::paid; });
}

QList<RestaurantOrder> OrderRepository::getByStatus(const QList<OrderStatus> &statuses) const
{
    return listWhere([&](const RestaurantOrder &o) { return statuses.contains(o.status); });
}

// The table is compared as text: table 7 finds "7" but not "07". When several orders name the
// table, the first in the box's key order is given.
std::optional<RestaurantOrder> OrderRepository::getActiveOrderForTable(int tableNumber) const
{
    const QString table = QString::number(tableNumber);
    for (const RestaurantOrder &order : getActiveOrders()) {
        if (order.context.tableNo == table)
            return order;
    }
    return std::nullopt;
}

// A bill with no room set matches nothing, not even an empty roomNo, since an unset value never
// equals a string.
std::optional<RestaurantOrder> OrderRepository::getActiveOrderForRoom(const QString &roomNo) const
{
    for (const RestaurantOrder &order : getActiveOrders()) {
        if (order.context.roomNo == roomNo)
            return order;
    }
    return std::nullopt;
}

// Narrower than getActiveOrderForRoom: a bill for the room that has moved past the open status is
// passed over, and the search goes on to the next one.
std::optional<RestaurantOrder> OrderRepository::getOpenOrderForRoom(const QString &roomNo) const
{
    for (const RestaurantOrder &order : getActiveOrders()) {
        if (order.context.roomNo == roomNo && order.status == OrderStatus::open)
            return order;
    }
    return std::nullopt;
}

// Takes a change made on this till. Returns false when the order is already closed here, in which
// case nothing was stored. The new copy is noted against the stored one, its total and day number
// are settled, and storeLocal does the writing and sending.
bool OrderRepository::save(const RestaurantOrder &order)
{
    // While a remote change is being applied, a save is somebody else's copy. It must be judged
    // against what is held here, and not be stamped and sent as this till's own change.
    if (SyncGuard::isApplyingRemote())
        return applyRemote(order);

    if (const std::optional<OrderStatus> closed = closedStatus(order.orderId)) {
        // A screen or a queued step still holding the order: it is final here.
        qCWarning(orderRepositoryLog).noquote()
            << u"Order %1 is %2: a later change to it was not stored"_s.arg(order.orderId,
                                                                            statusWord(*closed));
        return false;
    }
    // Read before anything is written: the units noted for this device, the question whether the
    // lines changed, the first-line rule and the new stamp are all measured against this copy.
    const std::optional<RestaurantOrder> stored = getById(order.orderId);
    // What this save changed of the lines is put down to this device.
    RestaurantOrder next = OrderMerge::noted(stored, order, m_deviceId());
    // The figures follow the lines: a copy whose lines changed carries its bill's total, so no
    // till or the account reads the total of lines it no longer has.
    if (stored && chargedLinesChanged(stored->items, next.items))
        next.finalTotal = billTotal(next);
    // The number of the day goes with the save that gives the bill its first line, so a bill
    // let go empty never used one up. The till that gives it takes it from its own count,
    // whichever till opened the bill: one opened elsewhere and heard of here empty is numbered
    // here.
    AtomicStep step;
    // Example: a bill opened on another till arrives here empty, and two lines are added here. The
    // stored copy has no items, so this till numbers it. A bill that arrived with lines but no
    // number stays without one here, unless m_madeHere claims it.
    const bool givenItsFirstLine =
        (m_madeHere && m_madeHere(next.orderId)) || (stored && stored->items.isEmpty());
    // A bill that already has a number keeps it, whatever is added later, so the kitchen goes on
    // seeing the same one.
    if (!next.dayNumber && !next.items.isEmpty() && givenItsFirstLine) {
        const QString prefix = dayPrefix();
        next.dayNumber = takeDayNumber(prefix);
        next.dayPrefix = prefix;
    }
    // Its step sits inside this one, so the day's count and the bill that uses the number are
    // stored together.
    storeLocal(next, stored);
    step.commit();
    return true;
}

// Writes an order as this till's own change: a new stamp, the record, the send owed to the account
// and, if asked, the news to the other devices. It removes whatever stands in the tombstones box
// for the order, a closed mark included, so callers must keep closed orders away from it, as save
// and keepApart do. Callers inside a larger step pass false for broadcast and use passOnLater.
void OrderRepository::storeLocal(const RestaurantOrder &order,
                                 const std::optional<RestaurantOrder> &stored, bool broadcast)
{
    // Later than the stored copy and than copies seen from elsewhere, so the changed copy stands
    // when it meets them.
    const RestaurantOrder stamped = order.copyWith(
        {.updatedAt = stampAfter(order.orderId, stored ? stored->updatedAt : std::nullopt)});
    const QJsonObject map = stamped.toMap();
    // The change and the account's send owed for it land together: a till stopped right after
    // the change still owes the send when it starts again (the other tills may have heard of
    // the change already).
    AtomicStep step;
    m_orders->put(stamped.orderId, Store::toJsonText(map));
    m_tombstones->remove(stamped.orderId);
    // A counter bill nobody else has heard of goes out with its first line or detail.
    const bool keptHere =
        isUntouchedCounterBill(stamped) && (!stored || isSentNowhere(stamped.orderId));
    // The mark is given to a blank bill only if it is new or still has the mark. A bill that was
    // once sent and is now blank again goes out like any other, because others may hold an older
    // copy of it.
    if (keptHere)
        m_orders->putValue(sentNowhereKey(stamped.orderId), 1);
    else
        forgetSentNowhere(stamped.orderId);
    if (!keptHere)
        cloud().pushOrder(stamped.orderId, map);
    step.commit();
    // Only after the commit: another device must not hear of a copy that this till could still
    // lose.
    if (!keptHere && broadcast)
        devices().broadcastOrderUpsert(map);
}

QString OrderRepository::sentNowhereKey(const QString &orderId)
{
    return QLatin1String(SentNowhereKeyPrefix) + orderId;
}

// The key being there is the whole answer; the value stored under it is not read.
bool OrderRepository::isSentNowhere(const QString &orderId) const
{
    return m_orders->containsKey(sentNowhereKey(orderId));
}

// Checks first, so an order without the mark costs no write.
void OrderRepository::forgetSentNowhere(const QString &orderId)
{
    if (isSentNowhere(orderId))
        m_orders->remove(sentNowhereKey(orderId));
}

// Compares line by line in place, so the same two lines in swapped order count as changed. That
// only costs a fresh total. A line that differs just in printedQty, specialNotes or addedAt counts
// as unchanged, so printing to the kitchen leaves the total alone.
bool OrderRepository::chargedLinesChanged(const QList<CartItem> &before, const QList<CartItem> &after)
{
    if (before.size() != after.size())
        return true;
    // What a line charges: its product, variant, add-ons and units (not the kitchen's marks).
    const auto charged = [](const CartItem &line) {
        QJsonObject map = line.toMap();
        map.remove(u"printedQty"_s);
        map.remove(u"specialNotes"_s);
        map.remove(u"addedAt"_s);
        return map;
    };
    for (qsizetype i = 0; i < before.size(); ++i)
        if (charged(before.at(i)) != charged(after.at(i)))
            return true;
    return false;
}

// Gives the grand total for the order's present lines. If the tax settings cannot be read, the
// failure is logged and the total is built with a default GstSettings, so the caller gets a number
// and the save goes on.
double OrderRepository::billTotal(const RestaurantOrder &order) const
{
    GstSettings gst;
    try {
        gst = m_gst ? m_gst() : GstSettings::from(SettingsService::instance().getSettings());
    } catch (...) {
        qCWarning(orderRepositoryLog).noquote()
            << u"Order %1: the tax settings could not be read: "_s.arg(order.orderId) +
                   AppException::from(std::current_exception()).message();
    }
    return OrderSummaryHelper::buildSummary(order, gst).grandTotal;
}

// Gathers everything OrderMerge may know of one order, read afresh at each call. The values are
// matched to Held's fields by position alone. Several neighbours share a type (device and source
// are both strings, keptAside and keptOnASitting both maps), so a mix-up would still compile:
// change both lists together.
OrderMerge::Held OrderRepository::held(const QString &orderId) const
{
    return {getById(orderId),
            tombstoneOf(orderId),
            tombstoneUnitsOf(orderId),
            closedStatus(orderId),
            cloud().owes(u"order"_s, orderId),
            LineUnits::deviceOf(m_deviceId()),
            SyncClock::instance().accountTime(now()),
            keptAsideOf(orderId),
            m_deviceId(),
            closedFromOf(orderId),
            restoresHeard(),
            keptOnASittingFor(orderId)};
}

// Returns true when the copy was stored here or ended the running order, and false when it was
// refused or changed nothing in the orders box.
bool OrderRepository::applyRemote(const RestaurantOrder &order)
{
    return apply({OrderMerge::Arrival::copy, order, std::nullopt});
}

// The status of the copy is the one the account holds as final. The extra order, when there is
// one, tells what was still running at the account beyond that close.
bool OrderRepository::applyAccountClose(const RestaurantOrder &order,
                                        const std::optional<RestaurantOrder> &beyond)
{
    return apply({OrderMerge::Arrival::accountClose, order, std::nullopt, beyond});
}

// Takes the order that ran beyond a close out of the account's record. A record without one and a
// record with an unreadable one give the same empty result, and the close is applied either way.
std::optional<RestaurantOrder> OrderRepository::beyondCloseOf(const QJsonObject &record)
{
    const QJsonValue beyond = record.value(OrderMerge::BeyondCloseKey);
    if (!beyond.isObject())
        return std::nullopt;
    try {
        const JsonDocument doc = JsonDocument::fromObject(beyond.toObject());
        return RestaurantOrder::fromMap(doc.root());
    } catch (...) {
        return std::nullopt; // unreadable: the close alone is known
    }
}

// For a copy the account gave back to a push. When it changed something here, the other devices
// are told of the result too. If the change was a close, passOnLater finds the order closed and
// sends nothing.
bool OrderRepository::applyAccountAnswer(const RestaurantOrder &order)
{
    const bool changed = apply({OrderMerge::Arrival::copy, order, std::nullopt});
    if (changed)
        passOnLater(order.orderId);
    return changed;
}

// Sends the order to the other devices once control is back in the event loop, which is after the
// running step has been committed. The record is read at that moment and not now, so it goes out
// in its latest state, and an order closed or removed in between is not sent.
void OrderRepository::passOnLater(const QString &orderId)
{
    QMetaObject::invokeMethod(
        this,
        [this, orderId] {
            if (closedStatus(orderId))
                return;
            const QJsonObject map = storedMap(orderId);
            if (!map.isEmpty())
                devices().broadcastOrderUpsert(map);
        },
        Qt::QueuedConnection);
}

// Brings one arrival in: hear restores, gather what is held, decide, write all effects in one
// step, then tell listeners. The merge itself decides without writing, so all storing is done
// here. The result tells whether the order itself changed here, not whether anything was written.
bool OrderRepository::apply(const OrderMerge::Incoming &incoming)
{
    using Kind = OrderMerge::Effect::Kind;
    const QString orderId = incoming.copy.orderId;
    // A restore the copy names, heard of in the step that applies it: bills closed here before
    // are reviewed once the step is over.
    AtomicStep step;
    // A delete carries just an id, so it has no restore to name.
    const bool restoreHeard =
        incoming.arrival != OrderMerge::Arrival::remove && hearRestores(incoming.copy);
    // After hearRestores, so the decision already knows the generations this copy names, and
    // before any effect, so it sees the order as it stood.
    const OrderMerge::Held before = held(orderId);
    const OrderMerge::Decision decision = OrderMerge::receive(before, incoming);
    const std::optional<QDateTime> stamp = incoming.arrival == OrderMerge::Arrival::remove
                                               ? incoming.deletedAt
                                               : incoming.copy.updatedAt;
    // A stamp refused as too far ahead is not remembered. stampAfter goes past the stamps seen, so
    // remembering it would drag this till's own later stamps into the future as well.
    if (decision.verdict != RemoteCopyRule::Verdict::future)
        SyncClock::instance().noteSeen(u"order:"_s + orderId, stamp);
    RemoteCopyRule::logRefused(decision.verdict, u"order"_s, orderId, stamp);

    // Every write of the decision lands in one step, the account's send owed for it included:
    // a till stopped anywhere in between holds the order as before or as decided, never half.
    std::optional<RestaurantOrder> running = before.stored; // as the decision leaves it
    // These flags remember what was really done, for the signals and sends that have to wait until
    // the step is committed.
    bool owned = false;
    bool closed = false;
    bool removed = false;
    QList<OrderMerge::News> news;
    std::optional<RestaurantOrder> apart;
    // The order matters: store comes before own, which restamps the result, and a mark is written
    // before units are noted on it, since noteKeptAside and noteClosedUnits do nothing without
    // one. The running copy goes only after its lines were handed on.
    for (const OrderMerge::Effect &effect : decision.inOrder()) {
        switch (effect.kind) {
        case Kind::log:
            qCWarning(orderRepositoryLog).noquote() << effect.text;
            break;
        case Kind::store:
            // Written with the stamp it has and without queuing a send, unlike storeLocal: a copy
            // that is merely taken over is no change of this till's.
            m_orders->put(orderId, Store::toJsonText(effect.order->toMap()));
            forgetSentNowhere(orderId); // known elsewhere now
            running = effect.order;
            break;
        case Kind::own:
            // Works on the copy as a store effect just before may have left it. With nothing
            // running, or with the order already closed here, there is nothing to own.
            if (running && !before.closedHere) {
                // Sent with its counts as they stand: the joined lines are nobody's new change.
                // Its figures follow its lines, so no till or the account reads the total of
                // one side's lines.
                RestaurantOrder mine = *running;
                // An empty bill that never had a total is left without one; an empty bill that had
                // one gets it worked out again.
                if (!mine.items.isEmpty() || mine.finalTotal)
                    mine.finalTotal = billTotal(mine);
                // Stamped after the copy it was made from, so the joined copy stands over both
                // sides. The devices are told after the commit, through owned.
                storeLocal(mine, running, false);
                owned = true;
            }
            break;
        case Kind::markClosed:
            // Marked with this till's time and not the copy's stamp, while the closing till's name
            // is taken from the copy. Any order that comes with the effect is what ran here beyond
            // the close, kept for later reviews.
            markClosed(orderId, *effect.status, now(), incoming.copy.closedOn, effect.units,
                       effect.order);
            closed = true;
            break;
        case Kind::tombstone:
            // Asks the box again and not the state from before, so a mark written earlier in this
            // same step is respected too.
            if (!closedStatus(orderId)) // a closed order keeps its mark
                putTombstone(orderId, effect.at, effect.units);
            break;
        case Kind::keepAside:
            // The ids are noted before the lines are handed on, so a later close that did count
            // these units can be matched to them and take them back.
            noteKeptAside(orderId, effect.unitIds, true);
            letGoLeftOver(orderId, effect.order);
            break;
        case Kind::noteClose:
            noteClosedUnits(orderId, effect.units);
            break;
        case Kind::noteBeyond:
            noteClosedFrom(orderId, *effect.order);
            break;
        case Kind::keepApart:
            apart = applyKeepApart(orderId, effect);
            break;
        case Kind::takeBack: {
            // Three records have to agree: the ids leave the kept-aside list, the close's units
            // join the mark, and the lines come off whichever bill they were put on.
            noteKeptAside(orderId, effect.unitIds, false);
            noteClosedUnits(orderId, effect.units);
            qCWarning(orderRepositoryLog).noquote()
                << u"Order %1 was billed elsewhere with lines kept aside here: they are taken "
                   "back"_s.arg(orderId);
            // Those kept apart come off the bill kept apart; those kept for the sitting off
            // the bill they went on.
            const QMap<QString, QStringList> apartHere = keptAsideOf(orderId, KeptApartKey);
            // This map belongs to this case alone. The bill that a keepApart effect leaves is the
            // variable of the same name outside the loop.
            QMap<QString, QStringList> apart;
            QMap<QString, QStringList> rest;
            for (auto it = effect.unitIds.begin(); it != effect.unitIds.end(); ++it)
                for (const QString &id : *it)
                    (apartHere.value(it.key()).contains(id) ? apart : rest)[it.key()] << id;
            noteKeptAside(orderId, apart, false, KeptApartKey);
            if (!apart.isEmpty())
                takeBackApart(orderId, apart);
            if (!rest.isEmpty())
                emit linesTakenBack(orderId, [&] {
                    // Listeners get how many units of each kind to take off, not their identities:
                    // for a and c above, a count of 2.
                    QMap<QString, qint64> units;
                    for (auto it = rest.begin(); it != rest.end(); ++it)
                        units.insert(it.key(), it->size());
                    return units;
                }());
            break;
        }
        case Kind::remove:
            // With no running copy here the flag stays false, so no listener is told of a removal
            // that did not happen.
            if (m_orders->containsKey(orderId)) {
                m_orders->remove(orderId);
                forgetSentNowhere(orderId);
                removed = true;
            }
            break;
        case Kind::tell:
            news.append(effect.news);
            break;
        }
    }
    // What is told below is told of finished state: a listener that reads the box finds the
    // decision applied. The signals for left-over and taken-back lines are sent earlier, from
    // inside the step.
    step.commit();

    if (removed)
        emit orderDeleted(orderId);
    // A close and a plain delete are told apart here. A close is announced even when no running
    // copy was left to remove, while deletedElsewhere needs one.
    if (closed)
        emit closedElsewhere(orderId);
    else if (removed)
        emit deletedElsewhere(orderId);
    // The last branch stands for shortPayment, so a further News value needs a branch of its own
    // before it.
    for (const OrderMerge::News told : news) {
        if (told == OrderMerge::News::paidAfterCancel)
            emit paidAfterCancelHere(incoming.copy);
        else if (told == OrderMerge::News::copyAfterClose)
            emit copyAfterCloseHere(incoming.copy);
        else
            emit shortPaymentRefused(incoming.copy);
    }
    if (owned) // the account's send is owed already
        passOnLater(orderId);
    // The bill kept apart has an id of its own, so it is passed on separately. The first argument
    // of the signal is the bill the lines came from: the copy that ran here or, if none did, the
    // one that arrived.
    if (apart) {
        passOnLater(apart->orderId);
        emit linesKeptApart(before.stored ? *before.stored : incoming.copy, *apart);
    }
    // After the commit, because the review reads the stored generations and opens a step of its
    // own for each bill.
    if (restoreHeard)
        reviewClosedBills();
    // A delete went when it left a tombstone; a copy when it was stored, closed or let go here.
    if (incoming.arrival == OrderMerge::Arrival::remove)
        return decision.has(Kind::tombstone) || removed;
    // A decision that only joined units to a closed mark gives false here, although it wrote
    // something.
    return decision.has(Kind::store) || closed || removed;
}

// Works backwards from the id of a kept-apart bill to the order it came from, then gives the units
// of that order kept for its sitting. With a, b and c kept aside and b kept apart, the result is a
// and c. A kind with nothing left is dropped.
QMap<QString, QStringList> OrderRepository::keptOnASittingFor(const QString &orderId) const
{
    // Only the bill of keptApartId(X) has any: X's units kept aside here, less those kept apart.
    const QString suffix = OrderMerge::keptApartId(QString());
    // The suffix is what keptApartId adds to an empty id. This holds only while keptApartId puts
    // the order id first and a fixed ending after it.
    if (!orderId.endsWith(suffix))
        return {};
    const QString from = orderId.chopped(suffix.size());
    QMap<QString, QStringList> kept = keptAsideOf(from);
    const QMap<QString, QStringList> apart = keptAsideOf(from, KeptApartKey);
    for (auto it = apart.begin(); it != apart.end(); ++it)
        if (const auto kind = kept.find(it.key()); kind != kept.end()) {
            for (const QString &id : *it)
                kind->removeAll(id);
            if (kind->isEmpty())
                kept.erase(kind);
        }
    return kept;
}

// Entries that are not whole numbers above zero are dropped, so a device missing from the result
// counts as generation 0 for whoever looks it up.
QMap<QString, qint64> OrderRepository::restoresHeard() const
{
    QMap<QString, qint64> heard;
    const QJsonObject map = getMeta(RestoresHeardKey).toObject();
    for (auto it = map.begin(); it != map.end(); ++it)
        if (const qint64 generation = it->toInteger(0); generation > 0)
            heard.insert(it.key(), generation);
    return heard;
}

// Raises the known generation of each device the copy names, never lowers it, and returns true
// only if one rose. With 2 stored for a device, a copy naming 3 stores 3 and returns true, while
// one naming 1 or 2 changes nothing. Run it inside the caller's step, so the news and the owed
// review are stored with the copy.
bool OrderRepository::hearRestores(const RestaurantOrder &copy)
{
    const QMap<QString, qint64> named = OrderMerge::restoresNamed(copy);
    if (named.isEmpty())
        return false;
    QMap<QString, qint64> heard = restoresHeard();
    bool news = false;
    for (auto it = named.begin(); it != named.end(); ++it)
        if (heard.value(it.key()) < it.value()) {
            heard.insert(it.key(), it.value());
            news = true;
        }
    if (!news)
        return false;
    QJsonObject map;
    for (auto it = heard.begin(); it != heard.end(); ++it)
        map.insert(it.key(), it.value());
    saveMeta(RestoresHeardKey, map);
    saveMeta(ReviewOwedKey, true); // until the review is over: a stop before it does it at start
    return true;
}

bool OrderRepository::reviewOwed() const
{
    return getMeta(ReviewOwedKey).toBool(false);
}

// Goes over the closed bills whose mark remembers a running copy beyond the close, and keeps apart
// the units that the restores heard of may have lost. Each bill is handled in a step of its own,
// so those already done stay done if a later one fails.
void OrderRepository::reviewClosedBills()
{
    for (const QString &orderId : m_tombstones->keys()) {
        // Without that remembered copy there are no lines to keep, so plain deletes and ordinary
        // closes are skipped cheaply.
        if (!m_tombstones->value(orderId).toObject().contains(u"closedFrom"_s))
            continue;
        const OrderMerge::Held here = held(orderId);
        const OrderMerge::Decision decision = OrderMerge::review(here);
        const OrderMerge::Effect *effect = decision.find(OrderMerge::Effect::Kind::keepApart);
        if (!effect)
            continue;
        try {
            AtomicStep step;
            const std::optional<RestaurantOrder> bill = applyKeepApart(orderId, *effect);
            step.commit();
            if (bill) {
                // After the commit, like the signal, so other devices and listeners get the bill
                // as it was stored.
                passOnLater(bill->orderId);
                emit linesKeptApart(*here.closedFrom, *bill);
            }
        } catch (...) {
            qCWarning(orderRepositoryLog).noquote()
                << u"Lines of order %1 forgotten by a restore were not kept: "_s.arg(orderId) +
                       AppException::from(std::current_exception()).message();
            return; // owed still: the next start reviews again
        }
    }
    // Reached only when no bill failed, so the owed mark goes with a complete review and not
    // before.
    if (reviewOwed())
        m_orders->remove(ReviewOwedKey);
}

// Notes the units in both lists: the general one says they are kept at all, the second that they
// are on the kept-apart bill and not on a bill of the sitting. keptOnASittingFor subtracts one
// from the other. Call it inside a step. The result is empty when that bill did not change, though
// the ids are noted even then.
std::optional<RestaurantOrder> OrderRepository::applyKeepApart(const QString &fromOrderId,
                                                               const OrderMerge::Effect &effect)
{
    noteKeptAside(fromOrderId, effect.unitIds, true);
    noteKeptAside(fromOrderId, effect.unitIds, true, KeptApartKey);
    return keepApart(*effect.order);
}

// Stores the copy held here once more, unchanged but for a newer stamp, which queues its send and
// tells the devices. A true answer from owesAccount is taken to mean that a running copy is stored
// here. An order that fails is logged, and the rest still go.
void OrderRepository::sendWhatTheAccountLacks(const QList<RestaurantOrder> &listed)
{
    for (const RestaurantOrder &copy : listed) {
        const OrderMerge::Held here = held(copy.orderId);
        if (!OrderMerge::owesAccount(here, copy))
            continue;
        try {
            AtomicStep step;
            storeLocal(*here.stored, here.stored);
            step.commit();
        } catch (...) {
            qCWarning(orderRepositoryLog).noquote()
                << u"Order %1 could not be sent again: "_s.arg(copy.orderId) +
                       AppException::from(std::current_exception()).message();
        }
    }
}

// Puts this till's restore generation into the units of its running orders, so that copies sent
// from now on name it. Generation 0 means no restore, and nothing is done.
void OrderRepository::nameRestore()
{
    const QString source = m_deviceId();
    if (LineUnits::generationOf(source) == 0)
        return;
    for (const RestaurantOrder &order : getActiveOrders()) {
        const LineUnits named = order.lineUnits.withSource(source);
        // An order that already names this source comes out equal and is skipped, so running this
        // again neither restamps nor resends it. Orders with no units counted have nothing to
        // name.
        if (order.lineUnits.isEmpty() || named == order.lineUnits || closedStatus(order.orderId))
            continue;
        try {
            AtomicStep step;
            storeLocal(order.copyWith({.lineUnits = named}), order);
            step.commit();
        } catch (...) {
            qCWarning(orderRepositoryLog).noquote()
                << u"Order %1 could not name this till's restore: "_s.arg(order.orderId) +
                       AppException::from(std::current_exception()).message();
        }
    }
}

// Joins the given lines into the kept-apart bill, or starts that bill if it is not there, and
// returns the stored result. Empty when the bill is closed here or already holds all these units.
std::optional<RestaurantOrder> OrderRepository::keepApart(const RestaurantOrder &bill)
{
    const QString id = bill.orderId;
    if (const std::optional<OrderStatus> status = closedStatus(id)) {
        qCWarning(orderRepositoryLog).noquote()
            << u"Lines forgotten by a restore belong on order %1, which is %2 here"_s.arg(
                   id, statusWord(*status));
        return std::nullopt;
    }
    const std::optional<RestaurantOrder> stored = getById(id);
    RestaurantOrder next = bill;
    if (stored) {
        // When nothing new would be added, the bill is left as it is. Otherwise each repeat of the
        // same news would give it a new stamp and send it round again.
        if (stored->lineUnits.covers(bill.lineUnits))
            return std::nullopt;
        const LineUnits joined = LineUnits::joined(stored->lineUnits, bill.lineUnits);
        // The units are joined first and the lines then fitted to them from both copies. With unit
        // a stored and a and b arriving, the joined bill holds a once and b once, where adding up
        // the lines would count a twice.
        next = stored->copyWith(
            {.items = joined.fitted(stored->items, bill.items), .lineUnits = joined});
    }
    next.finalTotal = billTotal(next);
    qCWarning(orderRepositoryLog).noquote()
        << u"Order %1 holds lines a restore made their own till forget, left out of the bill "
           "they were on"_s.arg(id);
    storeLocal(next, stored, false);
    // Read back from the box, so the caller gets the copy with the stamp that storeLocal gave it.
    return getById(id);
}

// Takes units off the kept-apart bill and returns those it did not find there; all of them, with a
// warning, when that bill is not running here. With a and b asked for and only a on the bill, a
// comes off and b is returned.
QMap<QString, QStringList> OrderRepository::takeBackApart(const QString &fromOrderId,
                                                          const QMap<QString, QStringList> &ids)
{
    const QString id = OrderMerge::keptApartId(fromOrderId);
    const std::optional<RestaurantOrder> bill = getById(id);
    if (!bill || closedStatus(id)) {
        qCWarning(orderRepositoryLog).noquote()
            << u"Lines of order %1 kept on order %2 were billed with order %1 after all, and "
               "order %2 is not running here: they may stand on both bills"_s.arg(fromOrderId, id);
        return ids;
    }
    QMap<QString, QStringList> there;
    QMap<QString, QStringList> rest;
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        const QStringList on = bill->lineUnits.unitIds(it.key());
        for (const QString &unit : *it)
            (on.contains(unit) ? there : rest)[it.key()] << unit;
    }
    // With none of the units on the bill, it is not stored again and gets no new stamp.
    if (!there.isEmpty()) {
        const LineUnits units = bill->lineUnits.withoutIds(there);
        storeLocal(bill->copyWith({.items = units.fitted(bill->items, {}), .lineUnits = units}),
                   bill, false);
        passOnLater(id);
    }
    return rest;
}

// Adds the units of a close to the mark, leaving its other fields as they are. A plain delete's
// text stamp has no room for units and is left alone. If joining adds nothing, nothing is written,
// so hearing the same close again costs no change.
void OrderRepository::noteClosedUnits(const QString &orderId, const LineUnits &units)
{
    const QJsonValue mark = m_tombstones->value(orderId);
    if (!mark.isObject() || units.isEmpty())
        return;
    const LineUnits before = tombstoneUnitsOf(orderId);
    const LineUnits joined = LineUnits::joined(before, units);
    if (joined == before)
        return;
    QJsonObject record = mark.toObject();
    record.insert(u"lineUnits"_s, joined.toMap());
    m_tombstones->putValue(orderId, record);
}

// Hands on lines that ran here but were not in the close. The signal goes out while the running
// copy is still stored, and nothing is sent when the decision named no order.
void OrderRepository::letGoLeftOver(const QString &orderId,
                                    const std::optional<RestaurantOrder> &lines)
{
    // Kept before the running copy goes, to be put on a running bill of the party.
    if (!lines)
        return;
    qCInfo(orderRepositoryLog).noquote()
        << u"Order %1 was closed elsewhere without %2 of its lines here: they are kept"_s
               .arg(orderId)
               .arg(lines->items.size());
    emit linesLeftOver(*lines);
}

// A quick bill that holds nothing worth sending. Text of blanks only counts as empty. The units
// are checked besides the lines, so a bill whose lines were added and then taken off again is not
// taken for untouched.
bool OrderRepository::isUntouchedCounterBill(const RestaurantOrder &order)
{
    const auto blank = [](const std::optional<QString> &text) {
        return !text || text->trimmed().isEmpty();
    };
    const OrderContext &c = order.context;
    return order.status == OrderStatus::open && c.type == OrderType::quickBill &&
           order.items.isEmpty() && order.paymentEntries.isEmpty() && order.lineUnits.isEmpty() &&
           blank(c.tableNo) && blank(c.roomNo) && blank(c.bookingId) && blank(c.customerName) &&
           blank(c.customerPhone) && blank(c.customerAddress) && blank(c.aggregatorPlatform) &&
           blank(order.comments);
}

// Needs both the mark and a bill that is still blank, so a mark alone does not make an order count
// as unknown elsewhere.
bool OrderRepository::isKnownHereAlone(const QString &orderId) const
{
    if (!isSentNowhere(orderId))
        return false;
    const std::optional<RestaurantOrder> stored = getById(orderId);
    return stored && isUntouchedCounterBill(*stored);
}

// Lets an empty bill go, and returns false if there is none, it is closed, or it has lines or
// payments by now. A bill no one else has heard of is removed here without a word. Any other goes
// out as a cancelled copy, so the devices and the account drop theirs.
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
    // A send still waiting for the account means the bill may yet arrive there, so such a bill
    // takes the longer way below.
    if (isKnownHereAlone(orderId) && !cloud().owes(u"order"_s, orderId)) {
        // Never sent anywhere: it goes here alone, and no bill of it reaches the account.
        AtomicStep step;
        forgetSentNowhere(orderId);
        m_orders->remove(orderId);
        putTombstone(orderId,
                     stored->updatedAt && stored->updatedAt->isValid() ? stored->updatedAt->toUTC()
                                                                       : now().toUTC(),
                     stored->lineUnits);
        step.commit();
        emit orderDeleted(orderId);
        return true;
    }
    // One millisecond past the empty copy and no more. A copy stamped 12:00:00.000 goes out
    // cancelled at .001, while the tombstone stays at .000, so lines added elsewhere at .001 or
    // later still win over the discard. Without a usable stamp, the present time is taken.
    const QDateTime stamp = stored->updatedAt && stored->updatedAt->isValid()
                                ? stored->updatedAt->toUTC().addMSecs(1)
                                : now().toUTC();
    // Made for sending only: here the order leaves the box and gets a plain tombstone, not a
    // closed mark, so it can still come back.
    const QJsonObject closed =
        stored->copyWith({.status = OrderStatus::cancelled, .updatedAt = stamp}).toMap();
    m_orders->remove(orderId);
    // The tombstone keeps the empty copy's own stamp: that copy stays away, and a copy with
    // lines stamped at or after the discard is taken back.
    putTombstone(orderId, stamp.addMSecs(-1), stored->lineUnits);
    emit orderDeleted(orderId);
    devices().broadcastOrderUpsert(closed);
    cloud().pushOrder(orderId, closed);
    return true;
}

// Ends a bill on this till: writes the closed mark, then sends the closed copy to the devices and
// the account, and returns that copy. The status has to be one that closedStatus accepts, or the
// mark will not read as closed. The running copy stays in the orders box until remove is called,
// which finds the mark and sends no delete.
RestaurantOrder OrderRepository::close(const RestaurantOrder &order, OrderStatus status,
                                       const QJsonObject &billRecord)
{
    // Later than every copy stored, sent or seen here, even when this clock has gone back: the
    // account keeps the latest copy.
    std::optional<QDateTime> latest = order.updatedAt;
    // The caller's copy may be older than the stored one, for example when a remote change came in
    // while a screen was open. The later of the two stamps is the one to go past.
    if (const std::optional<RestaurantOrder> stored = getById(order.orderId);
        stored && stored->updatedAt && (!latest || *stored->updatedAt > *latest))
        latest = stored->updatedAt;
    const QDateTime stamp = stampAfter(order.orderId, latest);
    // The close names this device's restore generation: a device holding units of it from
    // before the restore that the close never saw keeps them (OrderMerge::keepApart).
    RestaurantOrder closed =
        order.copyWith({.status = status,
                        .updatedAt = stamp,
                        .lineUnits = order.lineUnits.withSource(m_deviceId())});
    // The other tills say where their bill went by this till's name: its letter, chosen now
    // when this till has given no number yet.
    if (const QString prefix = dayPrefix(); !prefix.isEmpty())
        closed.closedOn = u"Till "_s + prefix;
    // Written before anything is sent and before the running copy can go, so a copy coming back
    // from elsewhere already meets a closed order.
    markClosed(order.orderId, status, stamp, closed.closedOn, closed.lineUnits);
    QJsonObject map = closed.toMap();
    // The figures and lines of the printed bill travel beside the order's own fields. The lines go
    // under billItems, so they do not replace the order's items. A part of another type is left
    // out.
    if (const QJsonValue summary = billRecord.value(u"financialSummary"_s); summary.isObject())
        map.insert(u"financialSummary"_s, summary);
    if (const QJsonValue lines = billRecord.value(u"items"_s); lines.isArray())
        map.insert(u"billItems"_s, lines);
    for (const QString &key : {u"gstEnabled"_s, u"gstPercent"_s})
        if (billRecord.contains(key))
            map.insert(key, billRecord.value(key));
    for (const QString &key : {u"voidReason"_s, u"voidedBy"_s, u"voidedAt"_s})
        if (const QJsonValue value = billRecord.value(key); value.isString())
            map.insert(key, value);
    // The other devices get the closed copy itself, not a bare delete: they learn the bill was
    // paid or cancelled, not merely that it went.
    devices().broadcastOrderUpsert(map);
    cloud().pushOrder(closed.orderId, map);
    return closed;
}

// Writes the whole mark anew, so units noted on an earlier record are gone. This is why apply
// notes kept and closed units after it. The fields for the till, the units and the copy that ran
// on are left out when there is nothing to say.
void OrderRepository::markClosed(const QString &orderId, OrderStatus status, const QDateTime &at,
                                 const std::optional<QString> &closedOn, const LineUnits &units,
                                 const std::optional<RestaurantOrder> &closedFrom)
{
    QJsonObject mark{{u"at"_s, IsoTime::format(at.toUTC())}, {u"status"_s, statusWord(status)}};
    if (closedOn)
        mark.insert(u"on"_s, *closedOn);
    if (!units.isEmpty())
        mark.insert(u"lineUnits"_s, units.toMap());
    if (closedFrom)
        mark.insert(u"closedFrom"_s, closedFrom->toMap());
    m_tombstones->putValue(orderId, mark);
}

// Replaces the remembered copy if there was one and keeps the rest of the mark. Without a mark in
// object form, nothing is written.
void OrderRepository::noteClosedFrom(const QString &orderId, const RestaurantOrder &running)
{
    const QJsonValue mark = m_tombstones->value(orderId);
    if (!mark.isObject())
        return;
    QJsonObject record = mark.toObject();
    record.insert(u"closedFrom"_s, running.toMap());
    m_tombstones->putValue(orderId, record);
}

// Nothing for a plain tombstone, for a close that left no units behind and for a remembered copy
// that cannot be read.
std::optional<RestaurantOrder> OrderRepository::closedFromOf(const QString &orderId) const
{
    const QJsonValue value = m_tombstones->value(orderId);
    if (!value.isObject() || !value.toObject().value(u"closedFrom"_s).isObject())
        return std::nullopt;
    try {
        const JsonDocument doc = JsonDocument::fromValue(value.toObject().value(u"closedFrom"_s));
        return RestaurantOrder::fromMap(doc.root());
    } catch (...) {
        return std::nullopt; // unreadable: nothing more is known of it
    }
}

// The name of the till that closed the bill. Empty if the order is not closed here or the close
// did not say.
std::optional<QString> OrderRepository::closedOn(const QString &orderId) const
{
    if (!closedStatus(orderId))
        return std::nullopt;
    const QJsonValue on = m_tombstones->value(orderId).toObject().value(u"on"_s);
    if (!on.isString() || on.toString().isEmpty())
        return std::nullopt;
    return on.toString();
}

// The tombstones box holds three shapes: a bare time for a delete, an object with time and units
// for a delete that counted units, and an object with a status for a close. Only the last, with a
// status that counts as closed, makes the order final, so being an object is not enough.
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

// Deletes an order, whether or not a copy is stored. While a remote change is applied, it becomes
// an arrival like any other and may be refused, for instance for a bill that holds lines. A local
// delete takes effect at once.
bool OrderRepository::remove(const QString &orderId, const std::optional<QDateTime> &deletedAt)
{
    const bool remote = SyncGuard::isApplyingRemote();
    const std::optional<RestaurantOrder> stored = getById(orderId);
    if (remote) {
        // An order with nothing but its id: that is all a delete gives the merge, next to the
        // delete's stamp.
        RestaurantOrder named;
        named.orderId = orderId;
        return apply({OrderMerge::Arrival::remove, named, deletedAt});
    }
    // Later than the copy it removes, so that copy does not outrank the tombstone when it is heard
    // of again.
    const QDateTime at = stampAfter(orderId, stored ? stored->updatedAt : std::nullopt);
    const bool closedHere = closedStatus(orderId).has_value();
    erase(orderId, at);
    // A closed order's closed copy went out with its close.
    if (!closedHere)
        devices().broadcastOrderDelete(orderId, at);
    return true;
}

// Removes the copy and leaves the tombstone in one step, then tells the listeners. A close
// outranks the delete: its mark stays, with its units and status.
void OrderRepository::erase(const QString &orderId, const QDateTime &at, const LineUnits &units)
{
    AtomicStep step;
    forgetSentNowhere(orderId);
    m_orders->remove(orderId);
    if (!closedStatus(orderId)) // a closed order keeps its mark
        putTombstone(orderId, at, units);
    step.commit();
    emit orderDeleted(orderId);
}

// Replaces whatever stood there, so callers check for a closed mark first. Without units it is a
// bare time, with units an object; tombstoneOf reads both.
void OrderRepository::putTombstone(const QString &orderId, const QDateTime &at,
                                   const LineUnits &units)
{
    // With the units the removed copy counted: a copy taken back later keeps its take-offs.
    if (units.isEmpty())
        m_tombstones->putValue(orderId, IsoTime::format(at.toUTC()));
    else
        m_tombstones->putValue(orderId, QJsonObject{{u"at"_s, IsoTime::format(at.toUTC())},
                                                    {u"lineUnits"_s, units.toMap()}});
}

// Deletes and closes keep their units under the same field, so this serves both. A bare time has
// none.
LineUnits OrderRepository::tombstoneUnitsOf(const QString &orderId) const
{
    const QJsonValue value = m_tombstones->value(orderId);
    if (!value.isObject())
        return {};
    const JsonDocument doc = JsonDocument::fromValue(value.toObject().value(u"lineUnits"_s));
    return LineUnits::fromMap(doc.root());
}

// The name given to the clock must be the one apply uses in noteSeen, or stamps seen from
// elsewhere would not count for this order.
QDateTime OrderRepository::stampAfter(const QString &orderId,
                                      const std::optional<QDateTime> &stored) const
{
    return SyncClock::instance().stampAfter(u"order:"_s + orderId, now(), stored);
}

// The key picks the list: the general one or the kept-apart one. A missing mark, a bare time or a
// missing list gives an empty map, and ids that are not text are skipped.
QMap<QString, QStringList> OrderRepository::keptAsideOf(const QString &orderId,
                                                        const QString &key) const
{
    QMap<QString, QStringList> units;
    const QJsonObject kept = m_tombstones->value(orderId).toObject().value(key).toObject();
    for (auto it = kept.begin(); it != kept.end(); ++it)
        for (const QJsonValue id : it->toArray())
            if (id.isString())
                units[it.key()] << id.toString();
    return units;
}

// Adds ids to one of the mark's lists or, with kept false, takes them off. Adding an id twice
// keeps it once. With a and b listed, taking off a leaves b; taking off both drops the kind, and
// an emptied list leaves the mark altogether.
void OrderRepository::noteKeptAside(const QString &orderId, const QMap<QString, QStringList> &units,
                                    bool kept, const QString &key)
{
    // On the order's mark, written just before in the same step.
    QJsonValue mark = m_tombstones->value(orderId);
    // A bare time is turned into the object form, since it could not carry a list. The time itself
    // stays readable to tombstoneOf.
    if (mark.isString())
        mark = QJsonObject{{u"at"_s, mark}};
    // With no mark at all there is nothing to note on, and the ids are not kept. The mark has to
    // be written first.
    if (!mark.isObject())
        return;
    QMap<QString, QStringList> now = keptAsideOf(orderId, key);
    for (auto it = units.begin(); it != units.end(); ++it) {
        QStringList &ids = now[it.key()];
        for (const QString &id : *it) {
            if (!kept)
                ids.removeAll(id);
            else if (!ids.contains(id))
                ids << id;
        }
        // Only after the loop over the ids, since the reference to the list ends with this
        // removal.
        if (ids.isEmpty())
            now.remove(it.key());
    }
    QJsonObject map;
    for (auto it = now.begin(); it != now.end(); ++it)
        map.insert(it.key(), QJsonArray::fromStringList(*it));
    QJsonObject record = mark.toObject();
    if (map.isEmpty())
        record.remove(key);
    else
        record.insert(key, map);
    m_tombstones->putValue(orderId, record);
}

// The time of the delete or the close, whichever shape the record has. It does not say which of
// the two it was; closedStatus does.
std::optional<QDateTime> OrderRepository::tombstoneOf(const QString &orderId) const
{
    QJsonValue value = m_tombstones->value(orderId);
    if (value.isObject()) // a closed order's mark
        value = value.toObject().value(u"at"_s);
    if (!value.isString())
        return std::nullopt;
    return IsoTime::parse(value.toString());
}

// True for closed orders as well as deleted ones.
bool OrderRepository::hasTombstone(const QString &orderId) const
{
    return m_tombstones->containsKey(orderId);
}

// The key must begin with the sequence prefix. Otherwise the entry would be listed as an order and
// announced through ordersChanged.
void OrderRepository::saveMeta(const QString &key, const QJsonValue &value)
{
    m_orders->putValue(key, value);
}

// Callers read the result with a default of their own, which also covers a key that was never
// written or a value of another type.
QJsonValue OrderRepository::getMeta(const QString &key) const
{
    return m_orders->value(key);
}
