/*
 * Keeps the log and its time index in step and answers recent entries by walking the index. A new
 * entry passes through record(), which stores it with putIndexed() and then hands the same map to
 * the cloud push. Entries from the cloud arrive through applyRemoteEntries(), which writes both
 * stores in one transaction. Either path can be cut short and leave an outdated index key, so
 * getRecent() checks a key against its entry before answering it. The constructor adds missing
 * keys, since getRecent() cannot find an entry without one.
 */
#include "features/staff/audit_log_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"

#include <QCoreApplication>
#include <QUuid>

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

AuditLogService &AuditLogService::instance()
{
    // Parented to the application object, which deletes it; the first call must therefore come
    // after that object exists, or the service has no parent.
    static AuditLogService *service = new AuditLogService(
        HiveService::requireBox(QString::fromLatin1(BoxName)), nullptr,
        QCoreApplication::instance());
    return *service;
}

namespace {

// Instants from year 0 on stay positive and of one width, so the text order is the time order.
constexpr qint64 IndexOffsetMs = 100'000'000'000'000;
// Fifteen digits hold the offset itself: 1,700,000,000,000 ms becomes 101700000000000, and earlier
// instants that drop to fourteen digits are padded with a zero.
constexpr int IndexTimeWidth = 15;

AuditLogEntry decode(const QByteArray &json)
{
    // Text that does not parse is decoded from an empty view, so one damaged entry does not raise
    // a parse error in the middle of a walk.
    const std::optional<JsonDocument> doc = JsonDocument::tryParse(json);
    return AuditLogEntry::fromMap(doc ? doc->root() : JsonView());
}

QString idOfIndexKey(const QString &key)
{
    // Cuts by position, past the digits and the colon, so an id that contains a colon itself comes
    // back whole.
    return key.mid(IndexTimeWidth + 1);
}

qint64 msOfIndexKey(const QString &key)
{
    return QStringView(key).left(IndexTimeWidth).toLongLong() - IndexOffsetMs;
}

} // namespace

AuditLogService::AuditLogService(Store &box, VendorDataPush *cloud, QObject *parent,
                                 Store *timeIndex)
    : QObject(parent), m_box(&box),
      m_index(timeIndex ? timeIndex
                        : &HiveService::openReadThroughBox(QString::fromLatin1(TimeIndexName))),
      m_cloud(cloud), m_clock([] { return QDateTime::currentDateTime(); })
{
    // Follows the log's box alone; writes to the index announce nothing.
    connect(m_box, &Store::changed, this, &AuditLogService::entriesChanged);
    indexMissingEntries();
}

QString AuditLogService::indexKey(const AuditLogEntry &entry)
{
    // An entry without a valid time is filed at the epoch, as 100000000000000. Sums below zero are
    // clamped to 0, because a minus sign would break the text order.
    const qint64 ms = entry.timestamp.isValid() ? entry.timestamp.toMSecsSinceEpoch() : 0;
    return u"%1:%2"_s.arg(std::max<qint64>(ms + IndexOffsetMs, 0), IndexTimeWidth, 10, QChar(u'0'))
        .arg(entry.id);
}

void AuditLogService::indexMissingEntries()
{
    // Logs written before the index existed, or an index write lost to a crash.
    if (m_index->length() >= m_box->length())
        return;
    // Ids are compared rather than whole keys, so this pass adds a key just for entries that have
    // none under any time.
    QSet<QString> indexed;
    for (const QString &key : m_index->keys())
        indexed.insert(idOfIndexKey(key));
    QMap<QString, QByteArray> missing;
    m_box->forEach(false, [&](const QString &id, const QByteArray &json) {
        if (!indexed.contains(id)) {
            AuditLogEntry entry = decode(json);
            // The box key overrides the id inside the JSON, because getRecent looks the entry up
            // in the box by the id it cuts from the index key.
            entry.id = id;
            missing.insert(indexKey(entry), Store::toJsonText(id));
        }
        return true;
    });
    if (!missing.isEmpty())
        m_index->putAll(missing);
}

void AuditLogService::putIndexed(const QString &id, const QByteArray &json)
{
    // Worked out before the put below overwrites the stored text, the one place the previous time
    // can be read from.
    std::optional<QString> oldKey;
    if (const std::optional<QByteArray> old = m_box->get(id)) {
        AuditLogEntry previous = decode(*old);
        previous.id = id;
        oldKey = indexKey(previous);
    }
    AuditLogEntry entry = decode(json);
    entry.id = id;
    const QString key = indexKey(entry);
    // The index first: a key whose entry never landed is passed over by getRecent.
    m_index->put(key, Store::toJsonText(id));
    m_box->put(id, json);
    // With an unchanged time both keys are the same text, and removing the old one would delete
    // the key just written.
    if (oldKey && *oldKey != key)
        m_index->remove(*oldKey);
}

AuditLogService::~AuditLogService() = default;

void AuditLogService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

AuditLogEntry AuditLogService::record(AuditActionType type, const QString &actorName,
                                      const QString &details,
                                      const std::optional<QString> &orderId)
{
    AuditLogEntry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.timestamp = m_clock();
    entry.actionType = type;
    entry.actorName = actorName;
    entry.orderId = orderId;
    entry.details = details;
    const QJsonObject map = entry.toMap();
    putIndexed(entry.id, Store::toJsonText(map));
    // While a remote change is being applied the entry is stored but not pushed, so that applying
    // cloud data does not send data back.
    if (!SyncGuard::isApplyingRemote())
        (m_cloud ? *m_cloud : VendorDataPush::instance()).pushActivityLogEntry(map);
    return entry;
}

QList<AuditLogEntry> AuditLogService::getRecent(const std::optional<QDateTime> &from,
                                                const std::optional<QDateTime> &to) const
{
    const std::optional<qint64> fromMs =
        from ? std::optional<qint64>(from->toMSecsSinceEpoch()) : std::nullopt;
    const std::optional<qint64> toMs =
        to ? std::optional<qint64>(to->toMSecsSinceEpoch()) : std::nullopt;
    QList<AuditLogEntry> entries;
    // Walks from the newest key down; returning true moves on to the next key, false ends the
    // walk.
    m_index->forEach(true, [&](const QString &key, const QByteArray &) {
        const qint64 ms = msOfIndexKey(key);
        if (toMs && ms > *toMs)
            return true;
        // Keys descend in time, so the first one before the lower bound ends the walk; a key past
        // the upper bound is merely skipped, as older ones may still fit.
        if (fromMs && ms < *fromMs)
            return false;
        const QString id = idOfIndexKey(key);
        const std::optional<QByteArray> json = m_box->get(id);
        if (!json)
            return true;
        AuditLogEntry entry = decode(*json);
        // The copy takes the box key as its id for the comparison, while the answered entry keeps
        // the id it was decoded with. If an entry moved from 1000 ms to 2000 ms, the old key
        // 100000000001000:a no longer equals 100000000002000:a and is skipped.
        AuditLogEntry keyed = entry;
        keyed.id = id;
        if (indexKey(keyed) != key) // a key left behind by a replaced entry
            return true;
        entries.append(std::move(entry));
        // Counted after the append, so skipped keys do not use up the limit and the walk stops
        // once 500 entries are held.
        return entries.size() < RecentLimit;
    });
    return entries;
}

void AuditLogService::applyRemoteEntry(const QJsonObject &map)
{
    applyRemoteEntries({map});
}

int AuditLogService::applyRemoteEntries(const QList<QJsonObject> &maps)
{
    // By id, the last of a page winning as if they were stored one after another.
    QMap<QString, QByteArray> received;
    for (const QJsonObject &map : maps) {
        // An id that is not a string is replaced by its text form; a missing, null or empty one
        // leaves the key empty and the map is dropped.
        const QJsonValue id = map.value(u"id"_s);
        QString key;
        if (id.isString())
            key = id.toString();
        else if (!id.isUndefined() && !id.isNull())
            key = JsonDocument::fromValue(id).root().textForm();
        if (!key.isEmpty())
            received.insert(key, Store::toJsonText(map));
    }
    StoreChange entries{StoreChange::Kind::Merge, m_box->name(), {}};
    StoreChange index{StoreChange::Kind::Merge, m_index->name(), {}};
    QStringList replacedKeys;
    for (auto it = received.cbegin(); it != received.cend(); ++it) {
        const std::optional<QByteArray> old = m_box->get(it.key());
        // An absent entry never equals the received text, so new ids always go on to be written.
        if (old == it.value())
            continue; // already stored as it is: no write
        AuditLogEntry entry = decode(it.value());
        entry.id = it.key();
        const QString key = indexKey(entry);
        if (old) {
            AuditLogEntry previous = decode(*old);
            previous.id = it.key();
            if (const QString oldKey = indexKey(previous); oldKey != key)
                replacedKeys.append(oldKey);
        }
        // Both changes gain their record in the same pass, so no entry is committed without its
        // index key.
        index.entries.insert(key, Store::toJsonText(it.key()));
        entries.entries.insert(it.key(), it.value());
    }
    if (entries.entries.isEmpty())
        return 0;
    // Both stores live in the data folder's database.
    HiveService::database().applyAtomically({index, entries}, m_box->cipher());
    // Left behind, such a key would be passed over by getRecent; it goes after the commit.
    if (!replacedKeys.isEmpty())
        m_index->removeAll(replacedKeys);
    // Counts distinct ids written: three maps of which two share an id and one is already stored
    // unchanged give 1.
    return int(entries.entries.size());
}
