/*
 * Keeps bills as JSON records in one store per calendar month and lists, voids, refunds and merges
 * them there. Scans walk the month names listed in the metadata store, so a store must be listed
 * before its bills can be found. Period listings filter on a sorted in-memory index per month,
 * loaded from the database's index and kept current by the store's signals, and decode only the
 * records that pass. A void or refund rewrites the record, adjusts the day's summary and queues
 * the cloud push inside one atomic step, then bumps the change counter. Cloud copies are merged
 * into the stored record without undoing unconfirmed local changes.
 */
#include "features/history/order_storage_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/storage/stored_device_id.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/iso_time.h"
#include "core/utils/json_view.h"
#include "core/utils/money.h"
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/history/catalogue_stock_return.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "models/discount_info.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Extra keys of a record: the state of a void still to be finished, and a local void or refund
// the cloud account has not confirmed yet.
const QString VoidSummaryDone = u"voidSummaryAdjusted"_s;
// Product id to units the void has given back so far, so a resumed void returns only the rest.
const QString VoidStockReturned = u"voidStockReturned"_s;
// False while a paid bill's void still has work to do; readers take a missing value as settled.
const QString VoidSettled = u"voidSettled"_s;
// Set by a local void or refund and removed by markVoidRefundSynced. While it stands, a cloud copy
// can neither undo the void nor drop refunds it does not list.
const QString Pending = u"voidRefundPending"_s;
// The billed time of another device's settle of the same bill.
const QString AlsoSettledAtKey = u"alsoSettledAt"_s;
// Holds the other bill's id and the amount, as markLinesPaidTwice writes them.
const QString LinesAlsoPaidKey = u"linesAlsoPaid"_s;
// Each refund's own id, made when it is given.
const QString RefundIdKey = u"refundId"_s;
// Compared by refundedUnits to leave out the refunds made on other tills.
const QString RefundDeviceKey = u"deviceId"_s;
// The cloud's status of a bill paid here that the cloud holds otherwise.
const QString CloudStatusKey = u"cloudStatus"_s;
// Index terms of a month store besides the refund days.
const QString UnsettledVoidTerm = u"void:unsettled"_s;
// A coarse mark: the indexer sets it on a text match, and refundedUnits reads the refunds
// themselves.
const QString ReturnedUnitsTerm = u"refund:returnedUnits"_s;

// A stored history value as a parsed map: a map, or JSON text of a map.
std::optional<JsonDocument> parseRecord(const QByteArray &json)
{
    auto doc = JsonDocument::tryParse(json);
    if (!doc)
        return std::nullopt;
    if (doc->root().isObject())
        return doc;
    // Text is unwrapped one level only: a string holding {"status":"paid"} gives that map, a
    // string within a string gives nothing.
    if (doc->root().isString()) {
        const std::string_view inner = doc->root().stringView();
        auto innerDoc = JsonDocument::tryParse(QByteArrayView(inner.data(), qsizetype(inner.size())));
        if (innerDoc && innerDoc->root().isObject())
            return innerDoc;
    }
    return std::nullopt;
}

// The same reading as parseRecord, but into a QJsonObject that the writing methods can change and
// store again. Missing, broken or non-map values give nullopt.
std::optional<QJsonObject> recordObject(const std::optional<QByteArray> &json)
{
    if (!json)
        return std::nullopt;
    QJsonParseError error{};
    // QJsonDocument takes only an array or an object at the top, so the value is wrapped in
    // brackets; a record stored as JSON text would not parse otherwise.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + *json + ']', &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().isEmpty())
        return std::nullopt;
    const QJsonValue v = doc.array().first();
    if (v.isObject())
        return v.toObject();
    if (v.isString()) {
        const QJsonDocument inner = QJsonDocument::fromJson(v.toString().toUtf8());
        if (inner.isObject())
            return inner.object();
    }
    return std::nullopt;
}

// Only a JSON number counts. Text such as "12.5" gives 0 here, while amountOf below reads it.
double numberOf(const QJsonValue &v)
{
    return v.isDouble() ? v.toDouble() : 0.0;
}

// The sum of the refund amounts on record. refundOrder takes it from the final total to find what
// is left, and finishVoid hands it to the day's summary.
double refundedIn(const QJsonObject &record)
{
    double sum = 0.0;
    for (const QJsonValue &r : record.value(u"refunds"_s).toArray())
        if (r.isObject())
            sum += numberOf(r.toObject().value(u"amount"_s));
    return sum;
}

// Picks the day whose summary an adjustment goes to. The local form matters because a time stored
// in UTC can lie on the neighbouring date.
QDateTime timeOf(const QJsonObject &record, const QDateTime &fallback)
{
    const auto t = IsoTime::parse(record.value(u"time"_s).toString());
    return t ? IsoTime::toLocal(*t) : fallback;
}

// The process-wide cloud push, looked up at each use.
class CloudVoidRefundPush final : public VoidRefundPush
{
public:
    void pushVoidRefundState(const QJsonObject &state) override
    {
        VendorDataPush::instance().pushVoidRefundState(state);
    }
};

} // namespace

// The pointers left null select the process-wide parts. m_watch is the context object of the store
// connections made in indexOf, so they end with it when the service is destroyed.
OrderStorageService::OrderStorageService(Store &metadata, DailySummaryService &summaries,
                                         Opener opener, OrderHistoryEvents *events,
                                         VoidRefundPush *cloud, VoidStockReturn *stock)
    : m_metadata(&metadata), m_summaries(&summaries), m_opener(std::move(opener)),
      m_events(events), m_cloud(cloud), m_stock(stock), m_watch(std::make_unique<QObject>())
{
    if (!m_opener)
        m_opener = [](const QString &name) -> Store & {
            return HiveService::openReadThroughBox(name);
        };
    // Static, because the service keeps plain pointers to them after the constructor returns; all
    // services built without their own share these two.
    static CloudVoidRefundPush cloudPush;
    static CatalogueStockReturn catalogueStock;
    if (!m_cloud)
        m_cloud = &cloudPush;
    if (!m_stock)
        m_stock = &catalogueStock;
}

OrderStorageService &OrderStorageService::instance()
{
    // Built at the first call, so the metadata box is asked for only then.
    static OrderStorageService service(
        HiveService::requireBox(QString::fromLatin1(MetadataBoxName)),
        DailySummaryService::instance());
    return service;
}

QDateTime OrderStorageService::now() const
{
    // A clock set on the service replaces the system time for void and refund stamps and for the
    // month arithmetic.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

OrderHistoryEvents &OrderStorageService::events() const
{
    // Looked up at each use rather than stored, so the process-wide object is created only when it
    // is needed.
    return m_events ? *m_events : OrderHistoryEvents::instance();
}

// Takes year and month from the time as it is held, without converting it: 5 March 2026 gives
// orders_2026_03. The same instant in UTC and in local time can therefore name different months
// near a month's end, which monthMayHold allows for.
QString OrderStorageService::boxNameForMonth(const QDateTime &time)
{
    return u"orders_%1_%2"_s.arg(time.date().year()).arg(time.date().month(), 2, 10, QChar(u'0'));
}

// The reverse of boxNameForMonth: orders_2026_03 gives 2026-03-01. The first part is not compared,
// and a month such as 13 fails at the QDate check.
std::optional<QDate> OrderStorageService::extractMonthFromBox(const QString &name)
{
    const QStringList parts = name.split(u'_');
    if (parts.size() != 3)
        return std::nullopt;
    bool yearOk = false;
    bool monthOk = false;
    const int year = parts[1].toInt(&yearOk);
    const int month = parts[2].toInt(&monthOk);
    if (!yearOk || !monthOk)
        return std::nullopt;
    const QDate first(year, month, 1);
    return first.isValid() ? std::optional(first) : std::nullopt;
}

// Names come in the order in which listBox first added them, not by date. Methods that stop at the
// first store holding an id depend on this order.
QStringList OrderStorageService::getAllOrderBoxes() const
{
    QStringList names;
    for (const QJsonValue &v : m_metadata->value(QString::fromLatin1(OrderBoxesKey)).toArray())
        if (v.isString())
            names.append(v.toString());
    return names;
}

Store &OrderStorageService::openBoxIfNeeded(const QString &name)
{
    Store &store = m_opener(name);
    // The index queries further down read what the indexer wrote, so every store handed out here
    // has one. A store that already has its indexer is left alone.
    if (!store.database().hasIndexer(store))
        store.database().setIndexer(store, monthIndexer());
    return store;
}

// Opens the current month and the two before it: on any day of March 2026 these are
// orders_2026_03, _02 and _01.
QCoro::Task<> OrderStorageService::preloadRecentMonths()
{
    const QDate today = now().date();
    const QDate first(today.year(), today.month(), 1);
    // Listed months are also indexed, so the first reads after start-up decode only what they
    // return.
    const QStringList listed = getAllOrderBoxes();
    for (int back = 0; back < 3; ++back) {
        const QString name = boxNameForMonth(QDateTime(first.addMonths(-back), QTime(0, 0)));
        Store &store = openBoxIfNeeded(name);
        // A month no bill was filed in is opened but not indexed.
        if (!listed.contains(name))
            continue;
        QCoro::Task<> preparing = store.database().prepareIndexInBackground(store);
        co_await std::move(preparing);
        // Asks for the store again by name instead of using the reference held across the wait.
        indexOf(name);
    }
}

QCoro::Task<> OrderStorageService::indexListedMonthsInBackground()
{
    // A copy of the names, so months listed while this coroutine waits do not disturb the
    // iteration.
    const QStringList listed = getAllOrderBoxes();
    // From the last listed month back, so the months added most recently are ready first.
    for (auto it = listed.crbegin(); it != listed.crend(); ++it) {
        const QString name = *it;
        try {
            Store &store = openBoxIfNeeded(name);
            QCoro::Task<> preparing = store.database().prepareIndexInBackground(store);
            co_await std::move(preparing);
        } catch (...) {
            // One month that fails is logged and the loop goes on with the next; the caller sees
            // no exception.
            qWarning().noquote() << u"Indexing %1 failed: %2"_s.arg(
                name, AppException::from(std::current_exception()).message());
        }
    }
}

// Adds a name once. A name listed twice would make fetchRefundsInRange return that month's refunds
// twice.
void OrderStorageService::listBox(const QString &name)
{
    QJsonArray list = m_metadata->value(QString::fromLatin1(OrderBoxesKey)).toArray();
    if (list.contains(name))
        return;
    list.append(name);
    m_metadata->putValue(QString::fromLatin1(OrderBoxesKey), list);
}

bool OrderStorageService::isAlreadyPaid(const QString &orderId, const QDateTime &time)
{
    // A voided bill keeps the status "paid", so it still counts as paid here. An unreadable record
    // does not.
    const auto paidIn = [&](const QString &name) {
        const std::optional<QJsonObject> record = recordObject(openBoxIfNeeded(name).get(orderId));
        return record && record->value(u"status"_s).toString() == u"paid";
    };
    // A bill paid in an earlier month (filed there, synced from another device, or settled
    // across a month's end) is as paid as one filed this month.
    const QString month = boxNameForMonth(time);
    // The bill's own month is asked first, so for a bill paid there the other months need not be
    // opened.
    if (paidIn(month))
        return true;
    const QStringList listed = getAllOrderBoxes();
    return std::any_of(listed.begin(), listed.end(),
                       [&](const QString &name) { return name != month && paidIn(name); });
}

bool OrderStorageService::holds(const QString &orderId)
{
    // True for an unreadable record too, since find reports the key before its content matters.
    return find(orderId).has_value();
}

// Replaces the whole record under the order id in the month of `time`. The caller's record is
// changed in place, so it carries the stored status and time afterwards.
void OrderStorageService::saveSnapshot(const QString &orderId, const QDateTime &time,
                                       const QString &status, QJsonObject &record)
{
    const QString name = boxNameForMonth(time);
    Store &store = openBoxIfNeeded(name);
    record.insert(u"status"_s, status);
    record.insert(u"time"_s, IsoTime::format(time));
    store.putValue(orderId, record);
    // Without the listing, find and the period reads would pass over a month whose first bill this
    // is.
    listBox(name);
}

void OrderStorageService::savePaidOrder(const QString &orderId, const QDateTime &time,
                                        QJsonObject record)
{
    // Asked before the save, because afterwards the bill would be found as paid in any case. A
    // bill saved a second time replaces its record but is not added to the day's totals again.
    const bool paidBefore = isAlreadyPaid(orderId, time);
    saveSnapshot(orderId, time, u"paid"_s, record);
    if (!paidBefore)
        m_summaries->incrementFromOrder(time, record);
    events().bump();
}

// Stores the bill under `time` but stamps voidedAt with the present moment; the two may differ.
// The summaries are not touched, and the returned record includes the added fields.
QJsonObject OrderStorageService::saveCancelledOrder(const QString &actorName,
                                                    const QString &orderId, const QDateTime &time,
                                                    const QString &reason, QJsonObject record)
{
    record.insert(u"voidReason"_s, reason);
    record.insert(u"voidedBy"_s, actorName);
    record.insert(u"voidedAt"_s, IsoTime::format(now()));
    saveSnapshot(orderId, time, u"cancelled"_s, record);
    events().bump();
    return record;
}

namespace {

// The time of a stored record as OrderRecord's reader takes it: the text form of "time" as
// ISO-8601, made local; missing or unreadable, the epoch.
qint64 recordTimeMs(JsonView map)
{
    const JsonView time = map["time"];
    const auto parsed = IsoTime::parse(time.isNullOrMissing() ? QString() : time.textForm());
    return parsed ? IsoTime::toLocal(*parsed).toMSecsSinceEpoch() : 0;
}

} // namespace

bool OrderStorageService::MonthIndex::contains(const QString &key) const
{
    // The search works only while entries stay sorted by key; reindex inserts at the found
    // position to keep them so.
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const IndexEntry &e, const QString &k) { return e.key < k; });
    return it != entries.end() && it->key == key;
}

// An unreadable record gets time 0 and no flags. It is then never listed, yet its key stays in the
// index and still hides the same id in stores read after it.
OrderStorageService::IndexEntry OrderStorageService::indexEntry(const QString &key,
                                                                const QByteArray &json)
{
    IndexEntry entry{key, 0, 0};
    const auto doc = parseRecord(json);
    if (!doc)
        return entry;
    const JsonView map = doc->root();
    const std::string_view status = map["status"].stringView();
    if (status == "paid")
        entry.flags |= IndexEntry::Paid;
    else if (status == "cancelled")
        entry.flags |= IndexEntry::Cancelled;
    // Added to the status flag, not instead of it: a voided paid bill has both. fetchOrders drops
    // it for this flag and fetchVoided selects it by it.
    if (map["voided"].asBool().value_or(false))
        entry.flags |= IndexEntry::Voided;
    entry.timeMs = recordTimeMs(map);
    return entry;
}

// The indexer and keysRefundedIn must build the same text, such as refund:2026-03-05; a change on
// one side alone would make refunds unfindable.
QString OrderStorageService::refundDayTerm(const QDate &utcDay)
{
    return u"refund:"_s + utcDay.toString(Qt::ISODate);
}

StoreIndexer OrderStorageService::monthIndexer()
{
    // Stored entry: the time (8 bytes) and the flags (1 byte). Terms: the UTC day of each
    // refund (one without a readable time counts on its bill's day), so a day's refunds are
    // found without reading the month.
    return StoreIndexer{1, [](const QString &key, const QByteArray &json) {
        StoreIndexEntry stored;
        const auto doc = parseRecord(json);
        if (!doc)
            return stored;
        const IndexEntry entry = indexEntry(key, json);
        // indexOf accepts exactly nine bytes, so a change of this layout must be made in both
        // places.
        stored.entry.resize(9);
        // Fixed to little-endian, so the stored bytes read the same on any processor.
        qToLittleEndian<qint64>(entry.timeMs, stored.entry.data());
        stored.entry[8] = char(entry.flags);
        // What the start-up check looks for: voids left half-way, refunds that gave units back.
        const JsonView map = doc->root();
        // A voided bill without the settled mark, such as one filed from the cloud, counts as
        // settled and gets no term.
        if (map["voided"].asBool().value_or(false) && !map["voidSettled"].asBool().value_or(true))
            stored.terms.append(UnsettledVoidTerm);
        // A search of the raw text, which also works for records stored as JSON text. It may match
        // outside the refunds, so the term only names candidates.
        if (json.contains("returnedUnits"))
            stored.terms.append(ReturnedUnitsTerm);
        // A refund that cannot be read ends the loop; the entry and the terms gathered before it
        // are still returned.
        try {
            for (const JsonView r : doc->root()["refunds"].elements()) {
                if (!r.isObject())
                    continue;
                const RefundEntry refund = RefundEntry::fromMap(r, QDateTime());
                // A time of 0 means the bill has no readable time either; such a refund gets no
                // day term.
                const QDateTime at = refund.refundedAt.isValid()
                                         ? refund.refundedAt
                                         : (entry.timeMs ? QDateTime::fromMSecsSinceEpoch(
                                                               entry.timeMs)
                                                         : QDateTime());
                if (!at.isValid())
                    continue;
                // A refund at 2026-03-06T01:00+05:30 is 19:30 on 5 March in UTC and gets
                // refund:2026-03-05. keysRefundedIn counts its days in UTC as well.
                const QString term = refundDayTerm(at.toUTC().date());
                // Two refunds of one bill on the same day need a single term.
                if (!stored.terms.contains(term))
                    stored.terms.append(term);
            }
        } catch (const AppException &) {
        }
        return stored;
    }};
}

// Returns the month's index, loading it at the first use or after it was forgotten. From then on
// the store's signals keep it current, so callers need not refresh it after a write.
OrderStorageService::MonthIndex &OrderStorageService::indexOf(const QString &name)
{
    Store &store = openBoxIfNeeded(name);
    auto it = m_indexes.find(name);
    // An index belongs to one store object. When the name now opens another object, the index is
    // loaded again.
    if (it != m_indexes.end() && it->second.store == &store)
        return it->second;

    MonthIndex index;
    index.store = &store;
    // The binary searches in contains and reindex need these rows in ascending key order.
    const QList<QPair<QString, QByteArray>> stored = store.database().indexEntries(store);
    index.entries.reserve(std::size_t(stored.size()));
    for (const auto &[key, bytes] : stored) {
        IndexEntry entry{key, 0, 0};
        // Any other length leaves time 0 and no flags, the same as for an unreadable record.
        if (bytes.size() == 9) {
            entry.timeMs = qFromLittleEndian<qint64>(bytes.constData());
            entry.flags = quint8(bytes[8]);
        }
        index.entries.push_back(std::move(entry));
    }

    // Connections from an earlier load are dropped first; otherwise each reload would add one more
    // reindex per changed key.
    QObject::disconnect(&store, nullptr, m_watch.get(), nullptr);
    // Captures the name, not the index, because the index may be gone or replaced when the signal
    // comes.
    QObject::connect(&store, &Store::changed, m_watch.get(),
                     [this, name](const QString &key) { reindex(name, key); });
    // Emptied or replaced whole (a restore), closed or gone: built again at the next read.
    const auto forget = [this, name] { forgetIndex(name); };
    QObject::connect(&store, &Store::cleared, m_watch.get(), forget);
    QObject::connect(&store, &Store::closed, m_watch.get(), forget);
    QObject::connect(&store, &QObject::destroyed, m_watch.get(), forget);
    return m_indexes.insert_or_assign(name, std::move(index)).first->second;
}

// Drops a month's index together with its decoded records. A name without an index is ignored, so
// several of the signals may call this for the same store.
void OrderStorageService::forgetIndex(const QString &name)
{
    const auto found = m_indexes.find(name);
    if (found == m_indexes.end())
        return;
    // The counter spans all months, so it has to lose this month's share before the index goes.
    m_decodedCount -= found->second.decoded.size();
    m_indexes.erase(found);
}

// Brings one key up to date after the store reported a change. It covers a new, a changed and a
// removed record by reading what the store holds now.
void OrderStorageService::reindex(const QString &name, const QString &key)
{
    const auto found = m_indexes.find(name);
    if (found == m_indexes.end() || !found->second.store)
        return;
    MonthIndex &index = found->second;
    // The decoded copy is stale now; without this, decode would go on answering with the old
    // record.
    m_decodedCount -= index.decoded.remove(key) ? 1 : 0;
    auto it = std::lower_bound(index.entries.begin(), index.entries.end(), key,
                               [](const IndexEntry &e, const QString &k) { return e.key < k; });
    const bool present = it != index.entries.end() && it->key == key;
    const auto json = index.store->get(key);
    // No value under the key means the record was removed, so its entry goes too.
    if (!json) {
        if (present)
            index.entries.erase(it);
        return;
    }
    IndexEntry entry = indexEntry(key, *json);
    // Replaced where it stands or inserted at the lower bound; both keep the entries sorted.
    if (present)
        *it = std::move(entry);
    else
        index.entries.insert(it, std::move(entry));
}

// Answers from the cache when it can, and otherwise reads and keeps the record. The caller gets a
// copy, so changing it, as the refund attribution does, leaves the cached one intact.
std::optional<OrderRecord> OrderStorageService::decode(MonthIndex &index, const QString &key)
{
    if (const auto it = index.decoded.find(key); it != index.decoded.end()) {
        // Each use takes a new, higher number, which is how trimDecoded tells old records from
        // recent ones.
        it->lastUse = ++m_uses;
        return it->record;
    }
    const auto json = index.store->get(key);
    if (!json)
        return std::nullopt;
    const auto doc = parseRecord(*json);
    // Nothing is cached for a missing or unreadable record; the next call tries again.
    if (!doc)
        return std::nullopt;
    OrderRecord record = OrderRecord::fromMap(doc->root());
    index.decoded.insert(key, Decoded{record, ++m_uses});
    // Trimmed only once the limit is passed, and then by about a quarter, so that not every
    // further decode has to trim.
    if (++m_decodedCount > DecodedLimit)
        trimDecoded();
    return record;
}

void OrderStorageService::trimDecoded()
{
    // Keep the three quarters used last.
    std::vector<quint64> uses;
    uses.reserve(std::size_t(m_decodedCount));
    for (const auto &[name, index] : m_indexes)
        for (const Decoded &d : index.decoded)
            uses.push_back(d.lastUse);
    // With a limit of 400 and 401 records held, 300 are kept and 101 dropped.
    const std::size_t drop = uses.size() - std::size_t(DecodedLimit * 3 / 4);
    // Only the boundary value is needed, so a partial ordering does instead of a full sort: in the
    // example, index 100 receives the 101st oldest use.
    std::nth_element(uses.begin(), uses.begin() + std::ptrdiff_t(drop - 1), uses.end());
    const quint64 cutoff = uses[drop - 1];
    // Counted afresh from what remains in each month, not derived from the number dropped.
    m_decodedCount = 0;
    for (auto &[name, index] : m_indexes) {
        // Use numbers are unique, so comparing with "at most the cutoff" removes exactly the
        // records meant, whichever month they are in.
        index.decoded.removeIf(
            [cutoff](QHash<QString, Decoded>::iterator it) { return it->lastUse <= cutoff; });
        m_decodedCount += index.decoded.size();
    }
}

namespace {

// Whether a month store can hold a record whose time lies within the bounds. A record is filed
// in the month of its time as held: a local time in its local month, a time with a zone in its
// UTC month ("2026-02-01T01:30:00+05:30" lies in orders_2026_01). So a store spans its month
// on the local clock and its month in UTC, whichever reaches further.
bool monthMayHold(const QString &name, const std::optional<QDateTime> &start,
                  const std::optional<QDateTime> &end)
{
    const auto month = OrderStorageService::extractMonthFromBox(name);
    // A name that gives no month cannot be ruled out, so its store is read.
    if (!month)
        return true;
    const QDate next = month->addMonths(1);
    // On a clock at +05:30, January 2026 begins on 31 December at 18:30 UTC by local time and at
    // 00:00 UTC on 1 January by UTC; the earlier one counts. Its end is the later of the two, 1
    // February 00:00 UTC.
    const QDateTime first = std::min(QDateTime(*month, QTime(0, 0), Qt::LocalTime),
                                     QDateTime(*month, QTime(0, 0), Qt::UTC));
    const QDateTime after = std::max(QDateTime(next, QTime(0, 0), Qt::LocalTime),
                                     QDateTime(next, QTime(0, 0), Qt::UTC));
    // `after` is the first moment outside the month, so a period starting exactly there skips the
    // store. A period ending exactly at `first` still needs it, since end bounds are inclusive.
    return !(start && after <= *start) && !(end && first > *end);
}

} // namespace

// Walks the months from newest to oldest and counts matching entries until the page is full. Both
// bounds are inclusive, and voided bills are left out even when cancelled ones are asked for.
QList<OrderRecord> OrderStorageService::fetchOrders(const std::optional<QDateTime> &start,
                                                    int page, int pageSize,
                                                    const std::optional<QDateTime> &end,
                                                    bool includeCancelled)
{
    QList<OrderRecord> result;
    QStringList names = getAllOrderBoxes();
    if (names.isEmpty() || pageSize <= 0)
        return result;
    // The stored list is in order of first filing, so it is sorted here. Names without a month
    // sort last, because a null QDate is less than any valid one.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return extractMonthFromBox(a).value_or(QDate()) > extractMonthFromBox(b).value_or(QDate());
    });
    // No bound: the whole range of times.
    const qint64 startMs = start ? start->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 endMs = end ? end->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    // Cancelled bills pass the filter only on request; entries without a status flag never do.
    const quint8 listed = IndexEntry::Paid | (includeCancelled ? IndexEntry::Cancelled : 0);
    // Each order id once: a store read earlier (a newer month) hides the same id in later ones.
    std::vector<const MonthIndex *> earlier;
    // Page 2 of size 50 skips 100 matches. A negative page counts as 0, and the product is made in
    // 64 bits so that large pages do not overflow.
    qint64 skip = qint64(std::max(page, 0)) * pageSize;
    for (const QString &name : std::as_const(names)) {
        // A store left out here does not join `earlier` either, so it hides no ids in the months
        // after it.
        if (!monthMayHold(name, start, end))
            continue;
        MonthIndex &index = indexOf(name);
        // Within a month the order is by key, descending, not by time; the page boundaries rest on
        // it.
        for (auto it = index.entries.rbegin(); it != index.entries.rend(); ++it) {
            if (!(it->flags & listed) || (it->flags & IndexEntry::Voided))
                continue;
            if (it->timeMs < startMs || it->timeMs > endMs)
                continue;
            // Any entry in a newer store hides the id, even one that was itself filtered out there
            // as voided or out of range.
            if (std::any_of(earlier.begin(), earlier.end(),
                            [&](const MonthIndex *m) { return m->contains(it->key); }))
                continue;
            // Skipped after all the filters but before decoding, so pages further on cost only
            // index work for the bills they pass over.
            if (skip > 0) {
                --skip;
                continue;
            }
            auto record = decode(index, it->key);
            // A record the reader cannot read keeps the epoch as its time.
            if (!record || (start && record->time < *start) || (end && record->time > *end))
                continue;
            result.append(std::move(*record));
            if (result.size() >= pageSize)
                return result;
        }
        // Added only after its own scan; during the scan each key would find itself and be
        // dropped.
        earlier.push_back(&index);
    }
    return result;
}

// Selects by the bill's own time, not by voidedAt: a bill of 3 March voided on the 5th belongs to
// 3 March. The answer is neither sorted nor paged, and ends at VoidedLimit.
QList<OrderRecord> OrderStorageService::fetchVoided(const QDateTime &start,
                                                    const std::optional<QDateTime> &end)
{
    QList<OrderRecord> result;
    const qint64 startMs = start.toMSecsSinceEpoch();
    const qint64 endMs = end ? end->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    std::vector<const MonthIndex *> earlier;
    // Taken in listed order, so for an id held twice the store listed first wins, whereas
    // fetchOrders prefers the newer month.
    for (const QString &name : getAllOrderBoxes()) {
        if (!monthMayHold(name, start, end))
            continue;
        MonthIndex &index = indexOf(name);
        for (const IndexEntry &entry : index.entries) {
            if (!(entry.flags & IndexEntry::Voided) || entry.timeMs < startMs || entry.timeMs > endMs)
                continue;
            if (std::any_of(earlier.begin(), earlier.end(),
                            [&](const MonthIndex *m) { return m->contains(entry.key); }))
                continue;
            auto record = decode(index, entry.key);
            // The decoded record is checked again, because its time is what the caller sees.
            if (!record || record->time < start || (end && record->time > *end))
                continue;
            result.append(std::move(*record));
            if (result.size() >= VoidedLimit)
                return result;
        }
        earlier.push_back(&index);
    }
    return result;
}

// The first listed store that has the key decides, whatever the record's state. Every method that
// changes a bill by its id goes through here, so they all work on the same copy.
std::optional<OrderStorageService::Found> OrderStorageService::find(const QString &orderId)
{
    for (const QString &name : getAllOrderBoxes()) {
        Store &store = openBoxIfNeeded(name);
        const auto json = store.get(orderId);
        if (!json)
            continue;
        // An unreadable record is reported with `readable` false and an empty map. Callers must
        // check it before writing, or they would replace the stored text with a nearly empty
        // record.
        Found found{&store, {}, false};
        if (auto record = recordObject(json)) {
            found.record = *record;
            found.readable = true;
        }
        return found;
    }
    return std::nullopt;
}

// Throws only when no store has the key; an unreadable record is still returned, and the callers
// then leave it as it is.
OrderStorageService::Found OrderStorageService::require(const QString &orderId)
{
    auto found = find(orderId);
    if (!found)
        throw AppException(u"Order not found: "_s + orderId);
    return *found;
}

std::optional<OrderRecord> OrderStorageService::getOrderById(const QString &orderId)
{
    for (const QString &name : getAllOrderBoxes()) {
        const auto json = openBoxIfNeeded(name).get(orderId);
        if (!json)
            continue;
        const auto doc = parseRecord(*json);
        // The search ends at the first store holding the id, even when the record there cannot be
        // read.
        if (!doc)
            return std::nullopt;
        OrderRecord record = OrderRecord::fromMap(doc->root());
        if (record.status == u"error")
            return std::nullopt;
        return record;
    }
    return std::nullopt;
}

// Lays the given figures over the stored summary; keys not given, such as the tenders, stay. It
// neither adjusts the day's totals nor bumps the counter, which is left to the caller.
void OrderStorageService::updateOrder(const QString &orderId, const QJsonObject &figures)
{
    Found found = require(orderId);
    if (!found.readable)
        return;
    QJsonObject summary = found.record.value(u"financialSummary"_s).toObject();
    for (auto it = figures.begin(); it != figures.end(); ++it)
        summary.insert(it.key(), it.value());
    found.record.insert(u"financialSummary"_s, summary);
    found.store->putValue(orderId, found.record);
}

// Computes the bill again from its original subtotal and tax with the stored discount, writes the
// new figures, and moves the day's totals by the change.
void OrderStorageService::removeServiceCharge(const OrderRecord &record)
{
    const DiscountInfo discount = DiscountInfo::fromStored(
        record.discountType, record.discountAmount, record.discountPercent);
    const BillingResult bill = BillingCalculator::calculateWithDiscount(
        discount, record.gstEnabled, record.originalGst, record.originalSubtotal, 0.0);
    // Each figure is written under both of its keys, so readers of either one see the same value.
    const QJsonObject figures{
        {u"serviceChargePercent"_s, 0.0},      {u"serviceChargeAmount"_s, 0.0},
        {u"discountedSubtotal"_s, bill.afterDiscount}, {u"discountedGst"_s, bill.tax},
        {u"subtotal"_s, bill.afterDiscount},   {u"gst"_s, bill.tax},
        {u"total"_s, bill.total},              {u"finalTotal"_s, bill.total},
    };
    // Read before the update, since the old figures are needed afterwards to adjust the day.
    const auto before = find(record.id);
    updateOrder(record.id, figures);
    // The day's totals follow the bill's new figures, and the screens reload.
    if (before && before->readable &&
        before->record.value(u"status"_s).toString() == u"paid" &&
        before->record.value(u"voided"_s).toBool() == false) {
        const QJsonObject oldFigures = before->record.value(u"financialSummary"_s).toObject();
        // The old summary with the same figures laid over it, which equals what updateOrder has
        // stored.
        QJsonObject newFigures = oldFigures;
        for (auto it = figures.begin(); it != figures.end(); ++it)
            newFigures.insert(it.key(), it.value());
        m_summaries->adjustForChange(timeOf(before->record, now()), oldFigures, newFigures);
    }
    events().bump();
}

namespace {

// Turns the lines of a cloud copy into the stored form; anything but an array gives an empty list.
QJsonArray cloudLines(const QJsonValue &items)
{
    QJsonArray lines;
    for (const QJsonValue &v : items.toArray())
        lines.append(OrderRecordItem::storedLineOf(v.toObject()));
    return lines;
}

// Makes up a summary for a copy that brings none. The whole total stands as the subtotal with no
// tax: a final total of 525 gives subtotal 525, GST 0 and total 525. A missing total counts as 0.
QJsonObject cloudSummary(const QJsonObject &order)
{
    const double total = numberOf(order.value(u"finalTotal"_s));
    QJsonObject summary{
        {u"originalSubtotal"_s, total}, {u"originalGst"_s, 0.0},  {u"originalTotal"_s, total},
        {u"discountedSubtotal"_s, total}, {u"discountedGst"_s, 0.0}, {u"finalTotal"_s, total},
        {u"roundOff"_s, 0.0},
    };
    for (const QString &key : {u"discountPercent"_s, u"discountAmount"_s, u"discountType"_s,
                               u"serviceChargePercent"_s, u"serviceChargeAmount"_s})
        summary.insert(key, order.value(key).isUndefined() ? QJsonValue(QJsonValue::Null)
                                                           : order.value(key));
    // Always an array, so that the later check for an empty tender list recognises such a summary.
    const QJsonValue payments = order.value(u"paymentEntries"_s);
    summary.insert(u"paymentEntries"_s, payments.isArray() ? payments : QJsonArray{});
    summary.insert(u"orderComments"_s, order.value(u"comments"_s).isUndefined()
                                           ? QJsonValue(QJsonValue::Null)
                                           : order.value(u"comments"_s));
    return summary;
}

// The other settle of a bill the account holds as settled twice: its copy is one settle (its
// billed time), "alsoSettled" lists the others. Seen from a record filed by one of them, the
// other is the one that record is not; from any other record, the first listed.
std::optional<QDateTime> otherSettleOf(const QJsonObject &map, const QJsonObject &record)
{
    const QJsonArray others = map.value(u"alsoSettled"_s).toArray();
    if (others.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> filed = IsoTime::parse(record.value(u"time"_s).toString());
    const auto billedOf = [](const QJsonValue &value) {
        return IsoTime::parse(value.toObject().value(u"billedAt"_s).toString());
    };
    const std::optional<QDateTime> standing = IsoTime::parse(map.value(u"billedAt"_s).toString());
    for (const QJsonValue &other : others) {
        // With a copy billed at 10:00 that also lists 10:05, a record filed at 10:05 gets 10:00.
        // One filed at 10:00 matches nothing here and gets the first listed, 10:05.
        if (filed && standing && billedOf(other) == filed)
            return standing;
    }
    return billedOf(others.first());
}

// Makes a missing key and an explicit null the same, both when storing and when comparing states.
QJsonValue orNull(const QJsonValue &v)
{
    return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

// Reads a number or its text form, as 12.5 and "12.50" may stand for the same refund on the two
// sides. Anything else gives nullopt, not 0.
std::optional<double> amountOf(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? std::optional(d) : std::nullopt;
}

// Drops the fraction, so 10:00:05.100 and 10:00:05.900 fall on the same second.
std::optional<qint64> secondOf(const QJsonValue &v)
{
    const auto t = IsoTime::parse(v.toString());
    if (!t || !t->isValid())
        return std::nullopt;
    return t->toSecsSinceEpoch();
}

// Whether two entries of an order's "refunds" are the same refund: by `refundId` when both
// carry one; else (entries made before refunds had ids) by amount, time to the second and
// reason, however each side wrote them.
bool sameRefund(const QJsonObject &a, const QJsonObject &b)
{
    const QString idA = a.value(RefundIdKey).toString();
    const QString idB = b.value(RefundIdKey).toString();
    // Ids decide alone when both sides have one: two refunds of the same amount in the same second
    // stay separate.
    if (!idA.isEmpty() && !idB.isEmpty())
        return idA == idB;
    const auto amountA = amountOf(a.value(u"amount"_s));
    const auto amountB = amountOf(b.value(u"amount"_s));
    const auto atA = secondOf(a.value(u"refundedAt"_s));
    const auto atB = secondOf(b.value(u"refundedAt"_s));
    // Amounts under half a hundredth apart are equal: 100 matches 100.004 but not 100.01. An
    // amount or time that is missing on either side matches nothing.
    return amountA && amountB && std::abs(*amountA - *amountB) < 0.005 && atA && atB &&
           *atA == *atB && a.value(u"reason"_s).toString() == b.value(u"reason"_s).toString();
}

// The cloud's list of an order's refunds, taken over the stored one. Each stored refund is the
// cloud entry it matches, keeping what only this device records of it (its id, the units it
// gave back to stock, the lines it took back); while a local change is not confirmed, stored
// refunds the cloud has not seen yet stay.
QJsonArray mergeRefunds(const QJsonArray &stored, const QJsonArray &received, bool keepUnseen)
{
    // Each stored refund can be matched once. Two alike refunds without ids then pair one to one,
    // instead of both taking the first stored entry.
    std::vector<bool> matched(std::size_t(stored.size()), false);
    QJsonArray merged;
    for (const QJsonValue &value : received) {
        if (!value.isObject()) {
            merged.append(value);
            continue;
        }
        QJsonObject cloud = value.toObject();
        for (qsizetype i = 0; i < stored.size(); ++i) {
            if (matched[std::size_t(i)] || !stored[i].isObject())
                continue;
            const QJsonObject local = stored[i].toObject();
            if (!sameRefund(local, cloud))
                continue;
            matched[std::size_t(i)] = true;
            // Fills only what the cloud entry lacks; a value it brings itself stands. Losing
            // returnedUnits here would let a later void give the same units back twice.
            for (const QString &key : {RefundIdKey, u"returnedUnits"_s, u"lines"_s})
                if (!cloud.contains(key) && local.contains(key))
                    cloud.insert(key, local.value(key));
            // One cloud entry takes one stored refund; without the stop it would also use up a
            // twin.
            break;
        }
        merged.append(cloud);
    }
    // Without an unconfirmed change the cloud's list is complete, and a stored refund missing from
    // it is dropped. With one, such refunds are appended at the end.
    if (keepUnseen) {
        for (qsizetype i = 0; i < stored.size(); ++i)
            if (!matched[std::size_t(i)] && stored[i].isObject())
                merged.append(stored[i]);
    }
    return merged;
}

// The cloud's status of a stored bill. A bill stored here as paid stays paid: this till took the
// money. A cloud status that differs is kept beside it for the owner to see, logged when it first
// shows, and dropped once the cloud agrees again.
void mergeCloudStatus(const QString &orderId, QJsonObject &record, const QString &cloud)
{
    const QString local = record.value(u"status"_s).toString();
    // A bill not paid here simply takes the cloud's status. With a paid bill and a cloud status of
    // "cancelled", "paid" stays and "cancelled" goes into cloudStatus.
    if (local.compare(u"paid"_s, Qt::CaseInsensitive) != 0) {
        record.insert(u"status"_s, cloud);
        record.remove(CloudStatusKey);
        return;
    }
    if (cloud.compare(local, Qt::CaseInsensitive) == 0) {
        record.remove(CloudStatusKey);
        return;
    }
    // A repeated pull with the same difference stays silent; a new or changed cloud status logs
    // again.
    if (record.value(CloudStatusKey).toString() != cloud) {
        qWarning().noquote() << u"History pull: order %1 is %2 here but %3 at the cloud; kept %2"_s
                                    .arg(orderId, local, cloud);
    }
    record.insert(CloudStatusKey, cloud);
}

} // namespace

// Files a cloud copy: a new id becomes a record built from the copy, a known one is merged into
// the stored record. An existing record keeps its own time and store. The daily summaries are not
// adjusted here.
void OrderStorageService::applyRemoteHistoryOrder(const QJsonObject &map)
{
    const QJsonValue idValue = map.value(u"orderId"_s);
    // A numeric id becomes its text, 1024 giving "1024", because stores are keyed by text.
    const QString orderId = idValue.isString() ? idValue.toString()
                            : idValue.isDouble() ? QString::number(idValue.toInteger())
                                                 : QString();
    if (orderId.isEmpty())
        return;
    // A bill is listed at the time it was paid, as the till that took the money files it; the
    // time its table was opened stands in only for a copy without one.
    auto created = IsoTime::parse(map.value(u"billedAt"_s).toString());
    if (!created || !created->isValid())
        created = IsoTime::parse(map.value(u"createdAt"_s).toString());
    // Without any readable time there is neither a month to file under nor a day to list on, so
    // the copy is ignored.
    if (!created || !created->isValid())
        return;
    // A paid copy carries the settling device's record (its figures, lines and billed time):
    // filed as that device filed it, the bill counts on the same day with the same tenders.
    const auto billed = IsoTime::parse(map.value(u"billedAt"_s).toString());
    QDateTime filedAt = billed && billed->isValid() ? *billed : *created;
    // A cancelled bill is listed at the time it was cancelled, as the till that cancelled it
    // lists it.
    if (!(billed && billed->isValid()) &&
        map.value(u"status"_s).toString().compare(u"cancelled"_s, Qt::CaseInsensitive) == 0) {
        if (const auto cancelled = IsoTime::parse(map.value(u"voidedAt"_s).toString());
            cancelled && cancelled->isValid())
            filedAt = *cancelled;
    }
    const QJsonValue settledSummary = map.value(u"financialSummary"_s);

    const auto found = find(orderId);
    // A known bill stays in the store that has it, even if the copy's time names another month;
    // filing by time would create a second record. A new one with a zone goes by its UTC month:
    // 2026-02-01T01:30+05:30 lands in orders_2026_01.
    const QString targetName =
        found ? found->store->name()
              : boxNameForMonth(filedAt.timeSpec() == Qt::LocalTime ? filedAt : filedAt.toUTC());
    QJsonObject record;
    if (!found) {
        const QJsonValue contextValue = map.value(u"context"_s);
        const QJsonObject context = contextValue.isObject() ? contextValue.toObject() : QJsonObject{};
        const QJsonValue refunds = map.value(u"refunds"_s);
        const QJsonValue billItems = map.value(u"billItems"_s);
        record = QJsonObject{
            {u"orderId"_s, orderId},
            {u"time"_s, IsoTime::format(filedAt)},
            {u"status"_s, orNull(map.value(u"status"_s))},
            {u"items"_s,
             billItems.isArray() ? billItems.toArray() : cloudLines(map.value(u"items"_s))},
            {u"context"_s, context},
            {u"customerCount"_s, orNull(context.value(u"customerCount"_s))},
            {u"financialSummary"_s,
             settledSummary.isObject() ? settledSummary.toObject() : cloudSummary(map)},
            {u"voided"_s, map.value(u"voided"_s).toBool(false)},
            {u"voidReason"_s, orNull(map.value(u"voidReason"_s))},
            {u"voidedBy"_s, orNull(map.value(u"voidedBy"_s))},
            {u"voidedAt"_s, orNull(map.value(u"voidedAt"_s))},
            {u"refunds"_s, refunds.isArray() ? refunds : QJsonArray{}},
            {u"fromAccount"_s, true},
        };
        // Copied only when present, so that a missing setting stays missing instead of turning
        // into null.
        for (const QString &key : {u"gstEnabled"_s, u"gstPercent"_s})
            if (map.contains(key))
                record.insert(key, map.value(key));
    } else {
        // An unreadable record is left as it is, neither merged nor replaced.
        if (!found->readable)
            return;
        record = found->record;
        // Filed before the account held the bill's tenders: the settling device's figures
        // replace the ones made up from a copy without them.
        const QJsonObject summary = record.value(u"financialSummary"_s).toObject();
        // Replaced only when the stored summary has no tenders and the copy has some; figures with
        // tenders already filed here are never overwritten.
        if (settledSummary.isObject() && summary.value(u"paymentEntries"_s).toArray().isEmpty() &&
            !settledSummary.toObject().value(u"paymentEntries"_s).toArray().isEmpty())
            record.insert(u"financialSummary"_s, settledSummary);
        // A cancelled bill's reason, filed here with the cancel, is not in the account's copy:
        // a copy without one leaves it as filed, also when the account holds the bill paid by
        // another till (the reason still says where this till moved its lines).
        const bool cancelledHere = record.value(u"status"_s).toString() == u"cancelled"_s &&
                                   !record.value(u"voided"_s).toBool(false);
        // Kept through every later pull too, when the bill is paid by then.
        const bool reasonFiledHere = !record.value(u"voided"_s).toBool(false) &&
                                     record.value(u"voidReason"_s).isString();
        // Must come after the two flags above: it can turn the status from cancelled to paid, and
        // cancelledHere would then be lost.
        if (map.value(u"status"_s).isString())
            mergeCloudStatus(orderId, record, map.value(u"status"_s).toString());
        // Cancelled here, paid elsewhere: the bill lists what was paid, not what this till held.
        if (cancelledHere && map.value(u"status"_s).toString() == u"paid"_s) {
            const QJsonValue billItems = map.value(u"billItems"_s);
            record.insert(u"items"_s, billItems.isArray() ? billItems.toArray()
                                                          : cloudLines(map.value(u"items"_s)));
        }
        // The mark protects a local void only if the bill is voided here; a pending refund alone
        // lets the cloud's void state in.
        const bool pending = record.value(Pending).toBool(false);
        const bool keepLocalVoid = pending && record.value(u"voided"_s).toBool(false);
        // A local void or refund the cloud has not seen yet is never undone by an older copy.
        if (!keepLocalVoid) {
            // With nothing to protect, the cloud decides both ways, including that a bill voided
            // here is no longer voided.
            record.insert(u"voided"_s, map.value(u"voided"_s).toBool(false));
            for (const QString &key : {u"voidReason"_s, u"voidedBy"_s, u"voidedAt"_s}) {
                // Checked per key: a reason filed here stays when the copy has none, while text
                // the copy does bring replaces it.
                if (reasonFiledHere && !map.value(key).isString())
                    continue;
                record.insert(key, orNull(map.value(key)));
            }
        }
        // A copy without a refund list leaves the stored refunds alone; an empty list is merged
        // like any other.
        if (map.value(u"refunds"_s).isArray())
            record.insert(u"refunds"_s, mergeRefunds(record.value(u"refunds"_s).toArray(),
                                                     map.value(u"refunds"_s).toArray(), pending));
    }
    // Runs on the merged record because it compares the record's filed time with the settles in
    // the copy.
    if (const std::optional<QDateTime> other = otherSettleOf(map, record))
        record.insert(AlsoSettledAtKey, IsoTime::format(*other));
    openBoxIfNeeded(targetName).putValue(orderId, record);
    listBox(targetName);
    events().bump();
}

// Notes the other settle's time on the bill. Unknown or unreadable bills and invalid times are
// ignored without an error.
void OrderStorageService::markSettledTwice(const QString &orderId, const QDateTime &otherSettle)
{
    auto found = find(orderId);
    if (!found || !found->readable || !otherSettle.isValid())
        return;
    const QString at = IsoTime::format(otherSettle);
    // The same time noted again writes nothing and bumps nothing, so repeated calls do not make
    // the screens reload.
    if (found->record.value(AlsoSettledAtKey).toString() == at)
        return;
    found->record.insert(AlsoSettledAtKey, at);
    found->store->putValue(orderId, found->record);
    events().bump();
}

void OrderStorageService::markLinesPaidTwice(const QString &orderId, const QString &paidOrderId,
                                             double amount)
{
    auto found = find(orderId);
    if (!found || !found->readable || paidOrderId.isEmpty())
        return;
    // Rounded before the comparison below, so a repeated call with the same amount finds an equal
    // note and stops there.
    const QJsonObject note{{u"orderId"_s, paidOrderId}, {u"amount"_s, Money::round(amount)}};
    if (found->record.value(LinesAlsoPaidKey).toObject() == note)
        return;
    found->record.insert(LinesAlsoPaidKey, note);
    found->store->putValue(orderId, found->record);
    events().bump();
}

// Removes the mark whatever the record holds now. The counter is not bumped, as no figure of the
// bill changes.
void OrderStorageService::markVoidRefundSynced(const QString &orderId)
{
    auto found = find(orderId);
    if (!found || !found->readable || !found->record.contains(Pending))
        return;
    found->record.remove(Pending);
    found->store->putValue(orderId, found->record);
}

// Removes the mark only if the record still equals the state that was accepted. If a second refund
// was made while the first was on its way, the lists differ and the mark stays until the second
// one's state is accepted.
void OrderStorageService::markVoidRefundSynced(const QString &orderId,
                                               const QJsonObject &acceptedState)
{
    auto found = find(orderId);
    if (!found || !found->readable || !found->record.contains(Pending))
        return;
    const QJsonObject &record = found->record;
    for (const QString &key : {u"voidReason"_s, u"voidedBy"_s, u"voidedAt"_s}) {
        // Compared through orNull, so a key missing on one side equals a null on the other.
        if (orNull(record.value(key)) != orNull(acceptedState.value(key)))
            return;
    }
    if (record.value(u"voided"_s).toBool(false) != acceptedState.value(u"voided"_s).toBool(false) ||
        record.value(u"refunds"_s).toArray() != acceptedState.value(u"refunds"_s).toArray())
        return; // changed since that state was sent: its own push clears the mark
    markVoidRefundSynced(orderId);
}

// Sends the whole void and refund state, not the change. It is copied here, so edits to the record
// before the commit, such as the stock progress, do not alter what is sent.
void OrderStorageService::pushState(const QString &orderId, const QJsonObject &record)
{
    // Sent once the void or refund has committed, never for one that did not.
    AtomicStep::afterCommit([cloud = m_cloud, state = QJsonObject{
        {u"orderId"_s, orderId},
        {u"voided"_s, record.value(u"voided"_s).toBool(false)},
        {u"voidReason"_s, orNull(record.value(u"voidReason"_s))},
        {u"voidedBy"_s, orNull(record.value(u"voidedBy"_s))},
        {u"voidedAt"_s, orNull(record.value(u"voidedAt"_s))},
        {u"refunds"_s, record.value(u"refunds"_s).toArray()},
    }] { cloud->pushVoidRefundState(state); });
}

void OrderStorageService::voidOrder(const QString &orderId, const QString &reason,
                                    const QString &actorName)
{
    // The voided record, the day's summary and the stock return land together.
    AtomicStep step;
    // If this throws, commit is not reached and the step ends without it.
    voidInStep(orderId, reason, actorName);
    step.commit();
}

// The body of a void, run inside the step its caller has open. An unknown bill throws; an
// unreadable one is left alone.
void OrderStorageService::voidInStep(const QString &orderId, const QString &reason,
                                     const QString &actorName)
{
    Found found = require(orderId);
    if (!found.readable)
        return;
    QJsonObject &record = found.record;
    if (record.value(u"voided"_s).toBool(false)) {
        // Finished before: nothing changes and nothing is sent. A void that stopped half-way
        // (a failed stock return) goes on from where it stopped.
        if (record.value(VoidSettled).toBool(true))
            return;
        // Only the remaining work is done: the reason, the name and the time of the first attempt
        // stay as stored.
        finishVoid(*found.store, orderId, record);
        events().bump();
        return;
    }
    record.insert(u"voided"_s, true);
    record.insert(u"voidReason"_s, reason);
    record.insert(u"voidedBy"_s, actorName);
    record.insert(u"voidedAt"_s, IsoTime::format(now()));
    record.insert(Pending, true);
    // Only a paid bill has day totals and sold stock to give back; any other is just marked as
    // voided.
    const bool paid = record.value(u"status"_s).toString() == u"paid";
    if (paid)
        record.insert(VoidSettled, false);
    // Written as unsettled before the work starts, which is the state unfinishedVoids looks for.
    found.store->putValue(orderId, record);
    pushState(orderId, record);
    if (paid)
        finishVoid(*found.store, orderId, record);
    events().bump();
}

// Does the summary and stock part of a void. Each piece is noted in the record once done, so
// running it again continues instead of repeating.
void OrderStorageService::finishVoid(Store &store, const QString &orderId, QJsonObject &record)
{
    if (!record.value(VoidSummaryDone).toBool(false)) {
        // The refunded sum goes along because refundOrder has already adjusted the day for those
        // amounts.
        m_summaries->adjustForVoid(timeOf(record, now()), record, refundedIn(record));
        record.insert(VoidSummaryDone, true);
        store.putValue(orderId, record);
    }
    // Units already given back: by refunds, and by an earlier attempt of this void.
    QHash<QString, qint64> alreadyBack;
    for (const QJsonValue &r : record.value(u"refunds"_s).toArray()) {
        const QJsonObject units = r.toObject().value(u"returnedUnits"_s).toObject();
        for (auto it = units.begin(); it != units.end(); ++it)
            alreadyBack[it.key()] += it.value().toInteger();
    }
    QJsonObject doneByVoid = record.value(VoidStockReturned).toObject();
    QHash<QString, qint64> sold;
    // Keeps the products in the order of the bill's lines, since a QHash has no fixed order.
    QStringList order;
    for (const QJsonValue &v : record.value(u"items"_s).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject line = v.toObject();
        const QJsonValue idValue = line.value(u"productId"_s);
        const QString productId = idValue.isString()  ? idValue.toString()
                                  : idValue.isDouble() ? QString::number(idValue.toInteger())
                                                       : QString();
        const QJsonValue q = line.value(u"quantity"_s);
        // Rounded to whole units, 1.6 giving 2; a quantity that is not a number counts as 0 and
        // the line is passed over.
        const qint64 quantity = q.isDouble() ? qint64(std::round(q.toDouble())) : 0;
        if (productId.isEmpty() || quantity <= 0)
            continue;
        if (!sold.contains(productId))
            order.append(productId);
        // Lines of the same product are added up, because returned units are recorded per product
        // and not per line.
        sold[productId] += quantity;
    }
    for (const QString &productId : std::as_const(order)) {
        // With 5 sold and 2 given back by a refund, 3 are returned. A second run finds those 3 in
        // doneByVoid and has 0 left.
        const qint64 left = sold.value(productId) - alreadyBack.value(productId) -
                            doneByVoid.value(productId).toInteger();
        if (left <= 0)
            continue;
        m_stock->returnToStock(productId, int(left), orderId);
        // Stored after each product, so a failure on the next one does not lose the count of this
        // one.
        doneByVoid.insert(productId, doneByVoid.value(productId).toInteger() + left);
        record.insert(VoidStockReturned, doneByVoid);
        store.putValue(orderId, record);
    }
    // Reached only when every product is through; from here on, voiding the bill again changes
    // nothing.
    record.insert(VoidSettled, true);
    store.putValue(orderId, record);
}

// Checks the refund against what is left of the bill, appends it, and adjusts the day. The
// returned units are only recorded here; moving the stock is the caller's part.
void OrderStorageService::refundOrder(
    const QString &orderId, const std::optional<QString> &itemsDescription, const QString &method,
    const QString &reason, const QString &refundedBy, double amount, const QString &refundId,
    const QHash<QString, int> &returnedUnits, const std::optional<QList<int>> &lines)
{
    // NaN needs its own check, because every comparison with it is false and it would pass both
    // this limit and the one further down.
    if (!std::isfinite(amount) || amount < 0)
        throw AppException(u"Enter a refund amount of zero or more."_s);
    // The refund and the day's summary land together (with the caller's stock return, when it
    // has a step open).
    AtomicStep step;
    Found found = require(orderId);
    if (!found.readable)
        return;
    QJsonObject &record = found.record;
    QJsonArray refunds;
    for (const QJsonValue &r : record.value(u"refunds"_s).toArray()) {
        // Entries that are not maps are left out of the list that is written back.
        if (!r.isObject())
            continue;
        // The same refund asked again (a retry): it is stored already.
        if (!refundId.isEmpty() && r.toObject().value(RefundIdKey).toString() == refundId)
            return;
        refunds.append(r);
    }
    // Comes after the retry check, so a refund already stored is accepted quietly even if the bill
    // has been voided since.
    if (record.value(u"voided"_s).toBool(false))
        throw AppException(u"This bill was voided"_s);
    const double finalTotal =
        numberOf(record.value(u"financialSummary"_s).toObject().value(u"finalTotal"_s));
    // A final total of 500 with 200 refunded leaves 300. The small tolerance below lets 300.004
    // through and stops 300.01. Never below zero, so the message shows no negative amount.
    const double left = std::max(0.0, finalTotal - refundedIn(record));
    if (amount > left + 0.005)
        throw AppException(u"A refund cannot be more than the %1 left on this bill."_s.arg(
            QString::number(left, 'f', 2)));
    QJsonObject entry{
        {u"amount"_s, amount},
        {u"reason"_s, reason},
        {u"refundedBy"_s, refundedBy},
        {u"method"_s, method},
        {u"itemsDescription"_s,
         itemsDescription ? QJsonValue(*itemsDescription) : QJsonValue(QJsonValue::Null)},
        {u"refundedAt"_s, IsoTime::format(now())},
        {RefundIdKey, refundId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                         : refundId},
    };
    if (!returnedUnits.isEmpty()) {
        // Kept per product id, as finishVoid and unitsLeftToReturn subtract these units from what
        // was sold.
        QJsonObject units;
        for (auto it = returnedUnits.begin(); it != returnedUnits.end(); ++it)
            units.insert(it.key(), it.value());
        entry.insert(u"returnedUnits"_s, units);
    }
    // The till that began the refund: only it finishes the stock return, should it be cut off.
    if (const std::optional<QString> device = StoredDeviceId::read())
        entry.insert(RefundDeviceKey, *device);
    // An empty list is stored as such and differs from none given, which leaves the key out.
    if (lines) {
        QJsonArray indexes;
        for (const int i : *lines)
            indexes.append(i);
        entry.insert(u"lines"_s, indexes);
    }
    refunds.append(entry);
    record.insert(u"refunds"_s, refunds);
    // Until the cloud has confirmed it, a pull keeps this refund even if its copy does not list
    // it.
    record.insert(Pending, true);
    found.store->putValue(orderId, record);
    pushState(orderId, record);
    // A bill that is not paid has no revenue in the day's summary to take the amount from.
    if (record.value(u"status"_s).toString() == u"paid" &&
        !record.value(u"voided"_s).toBool(false))
        m_summaries->adjustForRefund(timeOf(record, now()), amount);
    // The commit comes before the bump, so screens that reload on the signal read a finished step.
    step.commit();
    events().bump();
}

// Does the arithmetic of finishVoid without changing anything, and for any bill, voided or not.
// The result follows the order of the bill's lines; an unknown or unreadable bill gives an empty
// list.
std::vector<std::pair<QString, int>> OrderStorageService::unitsLeftToReturn(const QString &orderId)
{
    std::vector<std::pair<QString, int>> result;
    const auto found = find(orderId);
    if (!found || !found->readable)
        return result;
    const QJsonObject &record = found->record;
    QHash<QString, qint64> back;
    for (const QJsonValue &r : record.value(u"refunds"_s).toArray()) {
        const QJsonObject units = r.toObject().value(u"returnedUnits"_s).toObject();
        for (auto it = units.begin(); it != units.end(); ++it)
            back[it.key()] += it.value().toInteger();
    }
    // Units a void gave back count just like those of the refunds.
    const QJsonObject byVoid = record.value(VoidStockReturned).toObject();
    for (auto it = byVoid.begin(); it != byVoid.end(); ++it)
        back[it.key()] += it.value().toInteger();
    QHash<QString, qint64> sold;
    QStringList order;
    for (const QJsonValue &v : record.value(u"items"_s).toArray()) {
        const QJsonObject line = v.toObject();
        const QJsonValue idValue = line.value(u"productId"_s);
        const QString productId = idValue.isString()  ? idValue.toString()
                                  : idValue.isDouble() ? QString::number(idValue.toInteger())
                                                       : QString();
        const QJsonValue q = line.value(u"quantity"_s);
        const qint64 quantity = q.isDouble() ? qint64(std::round(q.toDouble())) : 0;
        if (productId.isEmpty() || quantity <= 0)
            continue;
        if (!sold.contains(productId))
            order.append(productId);
        sold[productId] += quantity;
    }
    for (const QString &productId : std::as_const(order)) {
        // With 4 sold and 1 given back, 3 are left; products fully returned do not appear.
        const qint64 left = sold.value(productId) - back.value(productId);
        if (left > 0)
            result.emplace_back(productId, int(left));
    }
    return result;
}

// Finds candidates by day only, so callers must still compare each refund's time with the range.
QStringList OrderStorageService::keysRefundedIn(Store &store, const QDateTime &start,
                                                const QDateTime &end)
{
    // Only the bills with a refund on one of the range's days are read.
    QStringList keys;
    // On a clock at +05:30, the local day of 5 March runs from 18:30 UTC on the 4th to 18:29 on
    // the 5th, so two UTC days are looked up.
    for (QDate day = start.toUTC().date(); day <= end.toUTC().date(); day = day.addDays(1))
        keys += store.database().keysWithTerm(store, refundDayTerm(day));
    keys.sort();
    // A bill refunded on two days of the range comes up under both terms and must be read once.
    keys.removeDuplicates();
    return keys;
}

// Collects the single refunds given between the two times, both inclusive, whatever day their
// bills are from and whatever status those have. An invalid or reversed range gives an empty list.
QList<RefundEntry> OrderStorageService::fetchRefundsInRange(const QDateTime &start,
                                                            const QDateTime &end)
{
    QList<RefundEntry> result;
    if (!start.isValid() || !end.isValid() || end < start)
        return result;
    for (const QString &name : getAllOrderBoxes()) {
        Store &store = openBoxIfNeeded(name);
        for (const QString &key : keysRefundedIn(store, start, end)) {
            const auto json = store.get(key);
            if (!json)
                continue;
            const auto doc = parseRecord(*json);
            if (!doc)
                continue;
            try {
                int position = 0;
                for (const JsonView r : doc->root()["refunds"].elements()) {
                    // Counts every element, also skipped ones, so the logged number is the
                    // refund's place in the stored list.
                    ++position;
                    if (!r.isObject())
                        continue;
                    // A refund whose time cannot be read belongs to its bill's day, not to
                    // every day it is read on.
                    RefundEntry entry = RefundEntry::fromMap(r, QDateTime());
                    if (!entry.refundedAt.isValid()) {
                        const qint64 billMs = recordTimeMs(doc->root());
                        // Names store, bill and position, so each undated refund is logged once
                        // for the life of the service and not at every read.
                        const QString seen = u"%1/%2#%3"_s.arg(name, key).arg(position);
                        if (!m_undatedRefundsLogged.contains(seen)) {
                            m_undatedRefundsLogged.insert(seen);
                            qWarning().noquote()
                                << (billMs ? u"⚠️ Refund %1 of order %2 has no readable time: "
                                             u"counted on the bill's day"_s
                                           : u"⚠️ Refund %1 of order %2 has no readable time, nor "
                                             u"has its bill: not counted"_s)
                                       .arg(position)
                                       .arg(key);
                        }
                        if (!billMs)
                            continue;
                        // The range check below then treats it as given when the bill was filed,
                        // the same day the indexer chose for its term.
                        entry.refundedAt = QDateTime::fromMSecsSinceEpoch(billMs);
                    }
                    if (entry.refundedAt >= start && entry.refundedAt <= end)
                        result.append(std::move(entry));
                }
            } catch (const AppException &) {
            }
        }
    }
    return result;
}

void OrderStorageService::attributeRefundsToPeriod(QList<OrderRecord> &bills,
                                                   const QDateTime &start,
                                                   const std::optional<QDateTime> &end)
{
    // A March bill refunded in April keeps its full amount in a report on March; the refund shows
    // up in the April report through the second half of this method.
    if (end) {
        for (OrderRecord &bill : bills)
            bill.refunds.removeIf([&](const RefundEntry &r) {
                // A refund without a readable time counts on its bill's day, so it stays with the
                // bill.
                return r.refundedAt.isValid() && r.refundedAt > *end;
            });
    }
    if (!start.isValid())
        return;
    // With an open end, the range runs to this time tomorrow, because the day lookup needs a last
    // day.
    const QDateTime last = end.value_or(now().addDays(1));
    if (last < start)
        return;
    for (const QString &name : getAllOrderBoxes()) {
        Store &store = openBoxIfNeeded(name);
        for (const QString &key : keysRefundedIn(store, start, last)) {
            const auto json = store.get(key);
            const auto doc = json ? parseRecord(*json) : std::nullopt;
            if (!doc)
                continue;
            OrderRecord bill = OrderRecord::fromMap(doc->root());
            if (!bill.isPaid() || bill.voided || !bill.time.isValid() || bill.time >= start)
                continue; // the period's own bills are read with it
            // Undated refunds belong to the bill's own day, which lies before this period, so they
            // are removed here along with those outside it.
            bill.refunds.removeIf([&](const RefundEntry &r) {
                return !r.refundedAt.isValid() || r.refundedAt < start || r.refundedAt > last;
            });
            if (bill.refunds.isEmpty())
                continue;
            // Tells readers that the bill stands here for its refunds only, as its sale belongs to
            // an earlier period.
            bill.refundsOnly = true;
            bills.append(std::move(bill));
        }
    }
}

// Calls `visit` with each record that carries the term, from the month of `since` onward. Whole
// months are taken: with 20 March, bills from 1 March are visited too. Names without a month are
// passed over.
void OrderStorageService::visitMonthsFrom(
    const QDate &since, const QString &term,
    const std::function<void(const QString &, const QByteArray &)> &visit)
{
    const QDate first(since.year(), since.month(), 1);
    for (const QString &name : getAllOrderBoxes()) {
        const std::optional<QDate> month = extractMonthFromBox(name);
        if (!month || *month < first)
            continue;
        Store &store = openBoxIfNeeded(name);
        for (const QString &key : store.database().keysWithTerm(store, term))
            if (const std::optional<QByteArray> json = store.get(key))
                visit(key, *json);
    }
}

// The ids of the bills whose void stopped before its end; voidOrder called again with such an id
// finishes it.
QStringList OrderStorageService::unfinishedVoids(const QDate &since)
{
    QStringList ids;
    visitMonthsFrom(since, UnsettledVoidTerm, [&](const QString &key, const QByteArray &json) {
        // The record itself is asked again, so the answer rests on what is stored now and not on
        // the term alone.
        const auto record = recordObject(json);
        if (record && record->value(u"voided"_s).toBool(false) &&
            !record->value(VoidSettled).toBool(true))
            ids.append(key);
    });
    return ids;
}

// Units given back by refunds, per bill and product, for the months from `since` on. Without
// `madeOn` the refunds of all tills count; with it, a refund that names no device is left out as
// well.
QHash<QString, QHash<QString, int>>
OrderStorageService::refundedUnits(const QDate &since, const std::optional<QString> &madeOn)
{
    QHash<QString, QHash<QString, int>> byOrder;
    visitMonthsFrom(since, ReturnedUnitsTerm, [&](const QString &key, const QByteArray &json) {
        const auto record = recordObject(json);
        if (!record)
            return;
        QHash<QString, int> units;
        for (const QJsonValue &r : record->value(u"refunds"_s).toArray()) {
            // A refund another till made gave its units back there; its movements are not here.
            if (madeOn && r.toObject().value(RefundDeviceKey).toString() != *madeOn)
                continue;
            const QJsonObject returned = r.toObject().value(u"returnedUnits"_s).toObject();
            // Summed over the bill's refunds: two refunds returning 1 and 2 of a product give 3.
            for (auto it = returned.begin(); it != returned.end(); ++it)
                units[it.key()] += int(it.value().toInteger());
        }
        // Bills that only matched the term, or whose refunds were made elsewhere, do not appear at
        // all.
        if (!units.isEmpty())
            byOrder.insert(key, units);
    });
    return byOrder;
}

QList<OrderRecord> OrderQueryService::getOrders(const std::optional<QDateTime> &start, int page,
                                                int pageSize,
                                                const std::optional<QDateTime> &end,
                                                OrderStorageService &history)
{
    // Cancelled bills are never included through this call.
    return history.fetchOrders(start, page, pageSize, end, false);
}

QList<OrderRecord> OrderQueryService::getTodayOrders(const QDateTime &now,
                                                     OrderStorageService &history)
{
    const QDate today = now.date();
    // The whole day is asked for as a single page of up to 100000 bills, with bounds in the local
    // time of the machine.
    return history.fetchOrders(QDateTime(today, QTime(0, 0, 0)), 0, 100000,
                               QDateTime(today, QTime(23, 59, 59)), false);
}

QList<RefundEntry> OrderQueryService::fetchRefundsInRange(const QDateTime &start,
                                                          const QDateTime &end,
                                                          OrderStorageService &history)
{
    return history.fetchRefundsInRange(start, end);
}

std::optional<OrderRecord> OrderMutationService::getOrderById(const QString &orderId,
                                                              OrderStorageService &history)
{
    return history.getOrderById(orderId);
}

void OrderMutationService::removeServiceCharge(const OrderRecord &record,
                                               OrderStorageService &history)
{
    // Throws when the bill is not on file, because updateOrder requires it.
    history.removeServiceCharge(record);
}
