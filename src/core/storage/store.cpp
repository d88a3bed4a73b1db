/*
 * Serves reads from up to three layers: writes held for an open AtomicStep come first, then either
 * the in-memory map or, for a read-through store, the database file with a cache of decoded
 * values. A write is encoded and committed before memory is touched, and signals go out last, so a
 * listener that reads back sees the new state. While a step is open, the same calls only fill the
 * held map, and reads lay it over the stored entries. Apart from close(), the public operations
 * defined here throw once the store is closed.
 */
#include "core/storage/store.h"

#include "core/storage/atomic_step.h"
#include "core/storage/local_database.h"
#include "core/storage/store_cipher.h"
#include "core/storage/store_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

Store::Store(LocalDatabase &db, QString name, const StoreCipher *cipher,
             QMap<QString, QByteArray> entries, bool readThrough)
    : m_db(&db), m_name(std::move(name)), m_cipher(cipher), m_entries(std::move(entries)),
      m_readThrough(readThrough)
{
}

// The associated data is built from the store name and the key, exactly as encode() builds it; if
// the two differed, no sealed value would open. A sealed value that fails to open gives nullopt.
std::optional<QByteArray> Store::decode(const QString &key, const QByteArray &stored) const
{
    if (!m_cipher)
        return stored;
    return m_cipher->open(stored, LocalDatabase::associatedData(m_name, key));
}

void Store::forEach(bool descending, const Visit &visit) const
{
    ensureOpen();
    // Held writes are not in the database yet, so neither a cursor nor m_entries would show them;
    // this path pays for a full merged copy.
    if (!m_held.isEmpty()) {
        const QMap<QString, QByteArray> all = mergedWithHeld();
        if (descending) {
            // constEnd() lies past the last entry, so the iterator steps back before each read: a,
            // b, c are visited as c, b, a, and an empty map visits nothing.
            for (auto it = all.constEnd(); it != all.constBegin();) {
                --it;
                if (!visit(it.key(), it.value()))
                    return;
            }
        } else {
            for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
                if (!visit(it.key(), it.value()))
                    return;
            }
        }
        return;
    }
    if (!m_readThrough) {
        if (descending) {
            for (auto it = m_entries.constEnd(); it != m_entries.constBegin();) {
                --it;
                if (!visit(it.key(), it.value()))
                    return;
            }
        } else {
            for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
                if (!visit(it.key(), it.value()))
                    return;
            }
        }
        return;
    }
    m_db->scanRows(m_name, descending, [&](const QString &key, const QByteArray &stored) {
        // Reuses a value that is already decoded, but does not add scanned values to the cache.
        auto json = m_decoded.peek(key);
        if (!json)
            json = decode(key, stored);
        // A row that cannot be decoded answers true, so the scan moves on to the next row instead
        // of ending.
        return !json || visit(key, *json);
    });
}

Store::~Store() = default;

void Store::ensureOpen() const
{
    if (!m_open)
        throw StoreError(StoreError::Kind::Closed, u"Box \"%1\" is closed"_s.arg(m_name));
}

std::optional<QByteArray> Store::get(const QString &key) const
{
    ensureOpen();
    // A held removal is an empty optional, so it is returned as a missing key and hides the value
    // still in the database.
    if (const auto held = m_held.constFind(key); held != m_held.constEnd())
        return *held;
    if (m_readThrough) {
        if (auto kept = m_decoded.find(key))
            return kept;
        // A missing row and one that does not decode both end as nullopt, and neither is cached.
        const auto stored = m_db->readValue(m_name, key);
        auto json = stored ? decode(key, *stored) : std::nullopt;
        if (json)
            m_decoded.insert(key, *json);
        return json;
    }
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

QJsonValue Store::value(const QString &key) const
{
    const auto text = get(key);
    if (!text)
        return QJsonValue(QJsonValue::Undefined);
    // Wrapping in a list reads objects, lists and bare scalars through one parser.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + *text + ']');
    // The text 5 is parsed as [5] and yields 5. Malformed text gives a document that is no array,
    // and empty text gives [], so both come back undefined.
    if (!doc.isArray() || doc.array().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().first();
}

bool Store::containsKey(const QString &key) const
{
    ensureOpen();
    if (const auto held = m_held.constFind(key); held != m_held.constEnd())
        return held->has_value();
    // Only the row's presence is tested, without decoding, so a row that get() cannot open still
    // counts here and can be removed through removeAll().
    if (m_readThrough)
        return m_db->readValue(m_name, key).has_value();
    return m_entries.contains(key);
}

QStringList Store::keys() const
{
    ensureOpen();
    if (!m_held.isEmpty())
        return mergedWithHeld().keys();
    if (m_readThrough)
        return m_db->readKeys(m_name);
    return m_entries.keys();
}

QList<QByteArray> Store::values() const
{
    ensureOpen();
    if (!m_held.isEmpty())
        return mergedWithHeld().values();
    if (m_readThrough)
        return toMap().values();
    return m_entries.values();
}

QMap<QString, QByteArray> Store::toMap() const
{
    ensureOpen();
    if (!m_held.isEmpty())
        return mergedWithHeld();
    if (m_readThrough) {
        QMap<QString, QByteArray> all;
        forEach(false, [&](const QString &key, const QByteArray &json) {
            all.insert(key, json);
            return true;
        });
        return all;
    }
    return m_entries;
}

int Store::length() const
{
    ensureOpen();
    if (!m_held.isEmpty())
        return int(mergedWithHeld().size());
    if (m_readThrough)
        return int(m_db->readKeys(m_name).size());
    return int(m_entries.size());
}

QByteArray Store::encode(const QString &key, const QByteArray &json) const
{
    if (!m_cipher)
        return json;
    return m_cipher->seal(json, LocalDatabase::associatedData(m_name, key));
}

void Store::put(const QString &key, const QByteArray &json)
{
    putAll({{key, json}});
}

void Store::putValue(const QString &key, const QJsonValue &value)
{
    put(key, toJsonText(value));
}

void Store::putAll(const QMap<QString, QByteArray> &entries)
{
    ensureOpen();
    if (entries.isEmpty())
        return;
    // Inside a step the held map takes the entries and nothing is written here.
    if (holdForStep(entries, {}))
        return;
    QMap<QString, QByteArray> encoded;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        encoded.insert(it.key(), encode(it.key(), it.value()));
    // If this throws, the lines below do not run: memory keeps the old values and no signal is
    // sent.
    m_db->writeEntries(*this, encoded, {}, false, entries);
    if (!m_readThrough) {
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            m_entries.insert(it.key(), it.value());
    } else {
        // Dropped only after the write, so the next get() reads and decodes the new row rather
        // than the old cached value.
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            m_decoded.remove(it.key());
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        emit changed(it.key());
}

void Store::remove(const QString &key)
{
    removeAll({key});
}

void Store::removeAll(const QStringList &keys)
{
    ensureOpen();
    QStringList present;
    // Absent and repeated keys are left out, so each removed key is signalled once: a, a, b with b
    // missing gives just a.
    for (const QString &key : keys) {
        if (containsKey(key) && !present.contains(key))
            present.append(key);
    }
    if (present.isEmpty())
        return;
    if (holdForStep({}, present))
        return;
    m_db->writeEntries(*this, {}, present, false);
    for (const QString &key : present) {
        m_entries.remove(key);
        m_decoded.remove(key);
    }
    for (const QString &key : present)
        emit changed(key);
}

void Store::clear()
{
    ensureOpen();
    // A step can only hold changes by key, so clearing becomes one held removal per key, and
    // listeners get changed() for each instead of cleared().
    if (AtomicStep::current()) {
        removeAll(keys());
        return;
    }
    m_db->writeEntries(*this, {}, {}, true);
    m_entries.clear();
    m_decoded.clear();
    emit cleared();
}

void Store::close()
{
    // Closing twice does nothing.
    if (!m_open)
        return;
    m_db->closeStore(m_name);
}

QMap<QString, QByteArray> Store::mergedWithHeld() const
{
    QMap<QString, QByteArray> all;
    if (m_readThrough) {
        m_db->scanRows(m_name, false, [&](const QString &key, const QByteArray &stored) {
            if (const auto json = decode(key, stored))
                all.insert(key, *json);
            return true;
        });
    } else {
        all = m_entries;
    }
    // Held values replace or add, and held removals erase: stored a=1, b=2 with held b removed and
    // c=3 gives a=1, c=3.
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (*it)
            all.insert(it.key(), **it);
        else
            all.remove(it.key());
    }
    return all;
}

bool Store::holdForStep(const QMap<QString, QByteArray> &puts, const QStringList &removed)
{
    AtomicStep *step = AtomicStep::current();
    if (!step)
        return false;
    // The step learns of this store before anything is held in it.
    step->hold(*this);
    // The map keeps one state per key, so the last write in a step wins: a put followed by a
    // remove leaves only the removal.
    for (auto it = puts.cbegin(); it != puts.cend(); ++it)
        m_held.insert(it.key(), it.value());
    for (const QString &key : removed)
        m_held.insert(key, std::nullopt);
    // Signals wait until the whole batch is held, so a listener never reads half of it; they go
    // out before the step commits.
    for (auto it = puts.cbegin(); it != puts.cend(); ++it)
        emit changed(it.key());
    for (const QString &key : removed)
        emit changed(key);
    return true;
}

QByteArray Store::toJsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A JSON document holds only an object or an array at its top, so a scalar is wrapped and the
    // brackets are cut off: 5 becomes [5], and one character from index 1 is kept.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
