#include "features/cloud/outbox.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/iso_time.h"

#include <QJsonArray>

#include <utility>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(outboxLog, "vendor_data_sync")

namespace {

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

Store *Outbox::openStore() const
{
    Store *store = m_store();
    return store && store->isOpen() ? store : nullptr;
}

QStringList Outbox::pending() const
{
    const Store *store = openStore();
    if (!store)
        return {};
    QStringList keys;
    const QJsonArray stored = store->value(QString::fromLatin1(PendingKey)).toArray();
    keys.reserve(stored.size());
    for (const QJsonValue &key : stored) {
        if (key.isString())
            keys.append(key.toString());
    }
    return keys;
}

QJsonObject Outbox::queuedAt() const
{
    const Store *store = openStore();
    return store ? store->value(QString::fromLatin1(QueuedAtKey)).toObject() : QJsonObject();
}

bool Outbox::contains(const QString &kind, const QString &id) const
{
    return pending().contains(upsertKey(kind, id));
}

void Outbox::enqueue(const QString &key)
{
    ++m_generation[key];
    try {
        Store *store = openStore();
        if (!store)
            return;
        QStringList keys = pending();
        if (keys.contains(key))
            return; // stays where it is, with its first queued time
        keys.append(key);
        store->putValue(QString::fromLatin1(PendingKey), QJsonArray::fromStringList(keys));
        QJsonObject times = queuedAt();
        times.insert(key, IsoTime::format(m_clock()));
        if (openStore())
            store->putValue(QString::fromLatin1(QueuedAtKey), times);
    } catch (...) {
        qCWarning(outboxLog).noquote()
            << u"Outbox.enqueue("_s + key + u") failed, ignoring: "_s + errorText();
    }
}

void Outbox::dequeue(const QString &key)
{
    if (m_batching) {
        m_collected.insert(key, m_generation.value(key));
        return;
    }
    try {
        Store *store = openStore();
        if (!store)
            return;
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

void Outbox::commitBatch()
{
    if (m_collected.isEmpty())
        return;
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

// Both entries in one transaction.
void Outbox::write(Store &store, const QStringList &keys, const QJsonObject &times)
{
    store.putAll({{QString::fromLatin1(PendingKey),
                   Store::toJsonText(QJsonArray::fromStringList(keys))},
                  {QString::fromLatin1(QueuedAtKey), Store::toJsonText(times)}});
}

QString Outbox::upsertKey(const QString &kind, const QString &id)
{
    return kind + u':' + id;
}

QString Outbox::deleteKey(const QString &kind, const QString &id)
{
    return kind + u':' + id + u":delete"_s;
}
