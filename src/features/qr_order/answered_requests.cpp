/*
 * Remembers answers by request id in memory and mirrors them to a local store. Both find and
 * remember first call load, which does nothing until the store is open and then merges the stored
 * answers once with those already in memory. The answer, the id's group, the group's queue and the
 * total count describe the same set of ids, so they must change together. trim runs after each
 * merge and each remembered answer to bring the set back to the capacity.
 */
#include "features/qr_order/answered_requests.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/log_channels.h"

#include <QJsonDocument>
#include <QMap>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

AnsweredRequests::AnsweredRequests(QString storeName, int capacity)
    : m_storeName(std::move(storeName)), m_capacity(capacity)
{
}

std::optional<QJsonObject> AnsweredRequests::find(const QString &id)
{
    load();
    const auto found = m_answers.constFind(id);
    if (found == m_answers.cend())
        return std::nullopt;
    return *found;
}

void AnsweredRequests::remember(const QString &id, const QJsonObject &answer, const QString &group)
{
    load();
    // A known id keeps its place and its first group; only its answer is replaced. Queuing it
    // twice would count it twice.
    if (!m_answers.contains(id))
        enqueue(id, group);
    m_answers.insert(id, answer);
    // Before a successful load the answer stays in memory only. A failed write is logged and the
    // answer still serves this run.
    Store *store = m_loaded ? HiveService::box(m_storeName) : nullptr;
    if (store) {
        try {
            store->putValue(id, QJsonObject{{u"seq"_s, m_nextSeq++},
                                            {u"ack"_s, answer},
                                            {u"group"_s, m_groupOf.value(id)}});
        } catch (...) {
            qCWarning(logQrOrder).noquote()
                << u"Keeping an order's answer failed: "_s +
                       AppException::from(std::current_exception()).message();
        }
    }
    trim(store);
}

void AnsweredRequests::enqueue(const QString &id, const QString &group)
{
    m_groupOf.insert(id, group);
    m_byGroup[group].enqueue(id);
    ++m_count;
}

void AnsweredRequests::load()
{
    if (m_loaded)
        return;
    Store *store = HiveService::box(m_storeName);
    if (!store)
        return; // the stores are not open yet: kept in memory until they are
    // Set before reading, so a read that fails is not tried again on each request.
    m_loaded = true;
    struct Kept
    {
        qint64 seq;
        QString id;
        QString group;
        bool operator<(const Kept &other) const { return seq < other.seq; }
    };
    QList<Kept> kept;
    QHash<QString, QJsonObject> answers;
    try {
        const QMap<QString, QByteArray> entries = store->toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            const QJsonObject entry = QJsonDocument::fromJson(it.value()).object();
            const QJsonObject answer = entry.value(u"ack"_s).toObject();
            // An entry that is not readable JSON also ends up here as an empty object; it is
            // skipped and does not count towards the capacity.
            if (answer.isEmpty())
                continue;
            kept.append(
                {entry.value(u"seq"_s).toInteger(), it.key(), entry.value(u"group"_s).toString()});
            answers.insert(it.key(), answer);
        }
    } catch (...) {
        qCWarning(logQrOrder).noquote()
            << u"Reading the answered orders failed: "_s +
                   AppException::from(std::current_exception()).message();
    }
    // The map is ordered by id, so the order of age has to be restored from "seq".
    std::sort(kept.begin(), kept.end());
    // Answers of this run (before the store opened) come after the kept ones.
    const QHash<QString, QQueue<QString>> ofThisRun = std::exchange(m_byGroup, {});
    // The queues were emptied above, so the count restarts and enqueue builds both up again.
    m_count = 0;
    for (const Kept &entry : std::as_const(kept)) {
        // New numbers continue after the highest kept one: with 3 and 7 in the store, the next is
        // 8.
        m_nextSeq = std::max(m_nextSeq, entry.seq + 1);
        // An id answered in this run keeps its newer answer and is queued by the loop below.
        if (m_answers.contains(entry.id))
            continue;
        enqueue(entry.id, entry.group);
        m_answers.insert(entry.id, answers.value(entry.id));
    }
    for (auto it = ofThisRun.cbegin(); it != ofThisRun.cend(); ++it) {
        for (const QString &id : it.value())
            enqueue(id, it.key());
    }
    trim(store);
}

// With capacity 4 and groups of 3 and 2 answers, the count of 5 drops the oldest of the group of
// 3. Between groups of equal size the hash's order decides, which is not defined.
void AnsweredRequests::trim(Store *store)
{
    QStringList dropped;
    while (m_count > m_capacity) {
        auto largest = m_byGroup.begin();
        for (auto it = m_byGroup.begin(); it != m_byGroup.end(); ++it) {
            if (it->size() > largest->size())
                largest = it;
        }
        const QString oldest = largest->dequeue();
        // Empty groups are erased, so the hash does not grow with every group that ever asked.
        if (largest->isEmpty())
            m_byGroup.erase(largest);
        --m_count;
        m_answers.remove(oldest);
        m_groupOf.remove(oldest);
        dropped << oldest;
    }
    if (!store || dropped.isEmpty())
        return;
    try {
        // If this fails, the entries remain in the store and are read and trimmed again after the
        // next start.
        store->removeAll(dropped);
    } catch (...) {
        qCWarning(logQrOrder).noquote()
            << u"Dropping old order answers failed: "_s +
                   AppException::from(std::current_exception()).message();
    }
}
