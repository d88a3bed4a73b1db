/*
 * Keeps the list of owed keys in a store and answers questions about it. The queue's writers take
 * pending(), change that copy and hand it to write(), which replaces the list and its times in one
 * step. contains() and owes() ask queuedKeys() instead, a set in memory that the store's signals
 * drop and the next question or write() fills again. A sender takes generation() with the copy it
 * sends and gives it back to dequeueSent(), so a change made meanwhile stays owed. claimFor() and
 * dropFor() work on the whole content when the account changes.
 */
#include "features/cloud/outbox.h"

#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/utils/iso_time.h"

#include <QJsonArray>
#include <QSet>

#include <utility>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(outboxLog, "vendor_data_sync")

namespace {

// The strings of a stored list.
QStringList stringsOf(const QJsonValue &stored)
{
    // A missing entry or one that is not an array gives an empty list, and items that are not
    // strings are left out.
    QStringList strings;
    const QJsonArray list = stored.toArray();
    strings.reserve(list.size());
    for (const QJsonValue &item : list) {
        if (item.isString())
            strings.append(item.toString());
    }
    return strings;
}

// Call it only from inside a catch block: a bare `throw` with no exception being handled ends the
// process.
QString errorText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

} // namespace

Outbox::Outbox(StoreSource store) : m_store(std::move(store))
{
    if (!m_store)
        m_store = [] { return HiveService::box(QString::fromLatin1(BoxName)); };
    m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

Outbox::~Outbox()
{
    // The handlers capture `this` and are connected without a context object, so Qt would go on
    // calling them after this outbox is gone.
    forgetQueued();
}

void Outbox::forgetQueued() const
{
    for (const QMetaObject::Connection &watch : std::as_const(m_watches))
        QObject::disconnect(watch);
    m_watches.clear();
    m_watched.clear();
    m_queued.reset();
}

// The reference holds only until the keys are dropped or read again, so use it at once and do not
// keep it across a write to the store.
const QSet<QString> &Outbox::queuedKeys() const
{
    static const QSet<QString> none;
    Store *store = openStore();
    if (!store)
        return none;
    // m_watched turns null when its store is deleted, so a new store at the same address is not
    // taken for the old one.
    if (m_queued && m_watched == store)
        return *m_queued;
    // Also needed when only the keys were dropped and the store is the same: otherwise each new
    // read would add another set of handlers.
    forgetQueued();
    const QStringList keys = pending();
    m_queued = QSet<QString>(keys.cbegin(), keys.cend());
    m_watched = store;
    const QString pendingKey = QString::fromLatin1(PendingKey);
    const QString restoredKey = QString::fromLatin1(RestoredKey);
    m_watches << QObject::connect(store, &Store::changed,
                                  [this, pendingKey, restoredKey](const QString &key) {
                                      // pending() is made from these two entries, so a change of
                                      // either outdates the set; other entries, such as the queued
                                      // times, do not.
                                      if (key == pendingKey || key == restoredKey)
                                          m_queued.reset();
                                  });
    m_watches << QObject::connect(store, &Store::cleared, [this] { m_queued.reset(); });
    m_watches << QObject::connect(store, &Store::closed, [this] { m_queued.reset(); });
    return *m_queued;
}

Store *Outbox::openStore() const
{
    // The source is asked at every operation, so a store opened later, or swapped for another, is
    // picked up without a new Outbox.
    Store *store = m_store();
    return store && store->isOpen() ? store : nullptr;
}

QStringList Outbox::pending() const
{
    const Store *store = openStore();
    if (!store)
        return {};
    QStringList keys = stringsOf(store->value(QString::fromLatin1(PendingKey)));
    // What a restore left owed and no write has folded in yet, after the queue.
    const QStringList restored = stringsOf(store->value(QString::fromLatin1(RestoredKey)));
    if (!restored.isEmpty()) {
        // Queue [a, b] with restored [b, c] gives [a, b, c]: the queue's order stays and no key
        // comes twice.
        QSet<QString> known(keys.cbegin(), keys.cend());
        for (const QString &key : restored) {
            if (!known.contains(key)) {
                known.insert(key);
                keys.append(key);
            }
        }
    }
    return keys;
}

QJsonObject Outbox::queuedAt() const
{
    const Store *store = openStore();
    return store ? store->value(QString::fromLatin1(QueuedAtKey)).toObject() : QJsonObject();
}

// Unlike owes(), this still counts a key whose dequeue an open batch has collected.
bool Outbox::contains(const QString &kind, const QString &id) const
{
    return queuedKeys().contains(upsertKey(kind, id));
}

bool Outbox::owes(const QString &kind, const QString &id) const
{
    const QSet<QString> &queued = queuedKeys();
    for (const QString &key : {upsertKey(kind, id), deleteKey(kind, id)}) {
        // Collected at generation 2 and still at 2, the key was sent and is passed over. At 3 it
        // was queued again after that, so it counts as owed.
        if (const auto collected = m_collected.constFind(key);
            collected != m_collected.cend() && m_generation.value(key) == *collected)
            continue;
        if (queued.contains(key))
            return true;
    }
    return false;
}

void Outbox::enqueue(const QString &key)
{
    enqueueAll({key});
}

void Outbox::enqueueAll(const QStringList &keys)
{
    // Counted before the store is looked at, and for keys already queued too: a record changed
    // while its copy is on the way must make dequeueSent() refuse, even if nothing is written
    // here.
    for (const QString &key : keys)
        ++m_generation[key];
    try {
        Store *store = openStore();
        if (!store)
            return;
        QStringList queued = pending();
        QSet<QString> known(queued.cbegin(), queued.cend());
        QJsonObject times;
        bool added = false;
        for (const QString &key : keys) {
            if (known.contains(key))
                continue; // stays where it is, with its first queued time
            // The times are read once, at the first new key; a call that brings no new key neither
            // reads nor writes them.
            if (!added)
                times = queuedAt();
            added = true;
            known.insert(key);
            queued.append(key);
            times.insert(key, IsoTime::format(m_clock()));
        }
        if (added)
            write(*store, queued, times);
    } catch (...) {
        qCWarning(outboxLog).noquote()
            << u"Outbox.enqueue("_s + keys.join(u", "_s) + u") failed, ignoring: "_s +
                   errorText();
    }
}

std::optional<StoreChange> Outbox::restoredChange(const QStringList &keys) const
{
    const Store *store = openStore();
    if (!store)
        return std::nullopt;
    // Starts from what an earlier restore left, so two restores in a row both stay owed: [a] and
    // then [a, b] gives [a, b]. Nothing is written here; the caller applies the returned change.
    QStringList restored = stringsOf(store->value(QString::fromLatin1(RestoredKey)));
    QSet<QString> known(restored.cbegin(), restored.cend());
    for (const QString &key : keys) {
        if (!known.contains(key)) {
            known.insert(key);
            restored.append(key);
        }
    }
    return StoreChange{StoreChange::Kind::Merge,
                       QString::fromLatin1(BoxName),
                       {{QString::fromLatin1(RestoredKey),
                         Store::toJsonText(QJsonArray::fromStringList(restored))}}};
}

void Outbox::dequeue(const QString &key)
{
    // In a batch only memory changes, and pending() goes on listing the key until commitBatch().
    // The generation is kept so that a later enqueue can cancel this dequeue.
    if (m_batching) {
        m_collected.insert(key, m_generation.value(key));
        return;
    }
    try {
        Store *store = openStore();
        if (!store)
            return;
        // pending() includes the restored keys, so a key known only from a restore can be taken
        // off here too.
        QStringList keys = pending();
        if (keys.removeAll(key) == 0)
            return;
        QJsonObject times = queuedAt();
        times.remove(key);
        write(*store, keys, times);
    } catch (...) {
        qCWarning(outboxLog).noquote()
            << u"Outbox.dequeue("_s + key + u") failed, ignoring: "_s + errorText();
    }
}

bool Outbox::dequeueSent(const QString &key, quint64 sentGeneration)
{
    // Sent at generation 4 and changed once since, the key is at 5: it stays queued and the caller
    // learns that its copy is out of date.
    if (m_generation.value(key) != sentGeneration)
        return false; // a newer change is owed under the same key
    dequeue(key);
    return true;
}

void Outbox::commitBatch()
{
    if (m_collected.isEmpty())
        return;
    // Emptied before the write is tried: if the store is not open or the write fails, owes()
    // counts these keys again and they stay in the stored queue.
    const QHash<QString, quint64> collected = std::exchange(m_collected, {});
    try {
        Store *store = openStore();
        if (!store)
            return;
        QStringList keys = pending();
        QJsonObject times = queuedAt();
        bool changed = false;
        for (auto it = collected.cbegin(); it != collected.cend(); ++it) {
            if (m_generation.value(it.key()) != it.value())
                continue; // queued again since: still owed
            // `|=` removes the key on every pass, where `changed || ...` would stop removing after
            // the first hit.
            changed |= keys.removeAll(it.key()) > 0;
            times.remove(it.key());
        }
        if (changed)
            write(*store, keys, times);
    } catch (...) {
        qCWarning(outboxLog).noquote()
            << u"Outbox.dequeue("_s + QStringList(collected.keys()).join(u", "_s) +
                   u") failed, ignoring: "_s + errorText();
    }
}

// Both entries in one transaction. `keys` was made from pending(): what a restore left owed is
// in it, and its own entry goes in the same step.
void Outbox::write(Store &store, const QStringList &keys, const QJsonObject &times)
{
    // The list, its times and the removal of the restored entry belong together: a restored key
    // must not vanish before the queue holds it.
    AtomicStep step;
    store.putAll({{QString::fromLatin1(PendingKey),
                   Store::toJsonText(QJsonArray::fromStringList(keys))},
                  {QString::fromLatin1(QueuedAtKey), Store::toJsonText(times)}});
    if (store.containsKey(QString::fromLatin1(RestoredKey)))
        store.remove(QString::fromLatin1(RestoredKey));
    step.commit();
    // The write's own signal dropped the keys in memory: this list is what the store holds now.
    if (m_watched == &store)
        m_queued = QSet<QString>(keys.cbegin(), keys.cend());
}

QString Outbox::upsertKey(const QString &kind, const QString &id)
{
    return kind + u':' + id;
}

// The two keys of a record differ, so an upsert and a delete of it can be queued side by side;
// queueing one does not take the other off.
QString Outbox::deleteKey(const QString &kind, const QString &id)
{
    return kind + u':' + id + u":delete"_s;
}

namespace {

// The keys that belong to the account the store is owed to: everything but the owner mark and
// the content set aside for other accounts.
QStringList contentKeys(const Store &store)
{
    QStringList keys;
    for (const QString &key : store.keys()) {
        if (key != QLatin1StringView(Outbox::OwnerKey) &&
            !key.startsWith(QLatin1StringView(Outbox::SetAsidePrefix)))
            keys.append(key);
    }
    return keys;
}

} // namespace

QString Outbox::owner() const
{
    const Store *store = openStore();
    return store ? store->value(QString::fromLatin1(OwnerKey)).toString() : QString();
}

void Outbox::stampOwner(const QString &userId)
{
    try {
        Store *store = openStore();
        // An owner already marked is never overwritten here; only claimFor() passes the store from
        // one account to another.
        if (!store || userId.isEmpty() || !owner().isEmpty())
            return;
        store->putValue(QString::fromLatin1(OwnerKey), userId);
    } catch (...) {
        qCWarning(outboxLog).noquote() << u"Outbox owner failed: "_s + errorText();
    }
}

// With owner A and a claim for B, the content moves under "set_aside:A", what lies under
// "set_aside:B" comes back, and the owner becomes B. A claim by the present owner changes nothing.
void Outbox::claimFor(const QString &userId)
{
    try {
        Store *store = openStore();
        if (!store || userId.isEmpty())
            return;
        const QString current = owner();
        if (current == userId)
            return;
        const QString ownerKey = QString::fromLatin1(OwnerKey);
        AtomicStep step;
        if (!current.isEmpty()) {
            const QStringList keys = contentKeys(*store);
            if (!keys.isEmpty()) {
                const QString asideKey = QString::fromLatin1(SetAsidePrefix) + current;
                QJsonObject aside = store->value(asideKey).toObject();
                for (const QString &key : keys)
                    aside.insert(key, store->value(key));
                store->putValue(asideKey, aside);
                store->removeAll(keys);
            }
            // Comes after the removal above because both accounts use the same entry names:
            // restored earlier, this account's queue would be set aside and removed with the
            // other's.
            const QString mineKey = QString::fromLatin1(SetAsidePrefix) + userId;
            const QJsonObject mine = store->value(mineKey).toObject();
            for (auto it = mine.constBegin(); it != mine.constEnd(); ++it)
                store->putValue(it.key(), it.value());
            if (!mine.isEmpty() || store->containsKey(mineKey))
                store->remove(mineKey);
        }
        store->putValue(ownerKey, userId);
        step.commit();
        if (!current.isEmpty())
            qCInfo(outboxLog).noquote()
                << u"Outbox of another account set aside; this account's own queue restored"_s;
    } catch (...) {
        qCWarning(outboxLog).noquote() << u"Outbox claim failed: "_s + errorText();
    }
}

void Outbox::dropFor(const QString &userId)
{
    try {
        Store *store = openStore();
        if (!store)
            return;
        const QString current = owner();
        AtomicStep step;
        // If A is dropped while the store belongs to B, B's content and owner mark stay and only
        // "set_aside:A" goes. Content without an owner is dropped as well.
        if (current.isEmpty() || current == userId) {
            store->removeAll(contentKeys(*store));
            store->remove(QString::fromLatin1(OwnerKey));
        }
        if (!userId.isEmpty())
            store->remove(QString::fromLatin1(SetAsidePrefix) + userId);
        step.commit();
        // Cleared only after the commit, so a drop that fails leaves the collected dequeues of an
        // open batch in place.
        m_collected.clear();
    } catch (...) {
        qCWarning(outboxLog).noquote() << u"Outbox drop failed: "_s + errorText();
    }
}
