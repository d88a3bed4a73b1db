#pragma once

#include "core/storage/decoded_value_cache.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class AtomicStep;
class LocalDatabase;
class StoreCipher;

// One named store of the local database: keys (text, listed in ascending order) to values, each
// value a compact JSON text. Reads are served from memory; every write is durable (committed to
// the database file) when the call returns, and readable at once. Writes throw StoreError.
// A read-through store (the stores that grow without bound) keeps no copy of itself in memory:
// a read goes to the database file unless the value is among those opened lately (kept within a
// bound of bytes, each dropped at its next write), and scans walk a cursor (forEach) instead of a
// copy.
// Inside an AtomicStep, writes are held by the store (and read back from there) until the step
// commits them all in one transaction; see atomic_step.h.
// Made only by LocalDatabase::openStore, which owns it.
class Store final : public QObject
{
    Q_OBJECT
public:
    ~Store() override;

    [[nodiscard]] const QString &name() const noexcept { return m_name; }
    [[nodiscard]] bool isOpen() const noexcept { return m_open; }
    [[nodiscard]] bool isEncrypted() const noexcept { return m_cipher != nullptr; }
    // The cipher its values are sealed with; null for a plain store.
    [[nodiscard]] const StoreCipher *cipher() const noexcept { return m_cipher; }
    [[nodiscard]] bool isReadThrough() const noexcept { return m_readThrough; }
    [[nodiscard]] LocalDatabase &database() const noexcept { return *m_db; }

    [[nodiscard]] std::optional<QByteArray> get(const QString &key) const;
    // The stored JSON value, or an undefined QJsonValue when the key is missing.
    [[nodiscard]] QJsonValue value(const QString &key) const;
    [[nodiscard]] bool containsKey(const QString &key) const;
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] QList<QByteArray> values() const;
    [[nodiscard]] QMap<QString, QByteArray> toMap() const;
    [[nodiscard]] int length() const;
    // Visits the entries in key order (descending: from the last key) until `visit` answers
    // false. Entries that cannot be read are passed over. `visit` must not write to the store.
    using Visit = std::function<bool(const QString &key, const QByteArray &json)>;
    void forEach(bool descending, const Visit &visit) const;

    void put(const QString &key, const QByteArray &json);
    void putValue(const QString &key, const QJsonValue &value);
    // All entries in one transaction: either every entry is stored or none.
    void putAll(const QMap<QString, QByteArray> &entries);
    void remove(const QString &key);
    void removeAll(const QStringList &keys);
    void clear();
    // Further use throws StoreError(Closed); the store's data stays on disk.
    void close();

    // Read-through stores: the bound of the values kept opened (DecodedValueCache), and what
    // they take now.
    void setDecodedCacheLimit(qsizetype maxBytes) { m_decoded.setMaxBytes(maxBytes); }
    [[nodiscard]] qsizetype decodedCacheBytes() const noexcept { return m_decoded.bytes(); }

    // Compact JSON text of any JSON value (objects, arrays and scalars alike).
    [[nodiscard]] static QByteArray toJsonText(const QJsonValue &value);

signals:
    void changed(const QString &key); // put or removed
    void cleared();
    void closed();

private:
    friend class LocalDatabase;
    friend class AtomicStep;
    Store(LocalDatabase &db, QString name, const StoreCipher *cipher,
          QMap<QString, QByteArray> entries, bool readThrough = false);
    [[nodiscard]] std::optional<QByteArray> decode(const QString &key,
                                                   const QByteArray &stored) const;

    void ensureOpen() const;
    // Held writes laid over what the database holds: every entry, in key order.
    [[nodiscard]] QMap<QString, QByteArray> mergedWithHeld() const;
    // Holds the writes for the open step and signals them; false when no step is open.
    bool holdForStep(const QMap<QString, QByteArray> &puts, const QStringList &removed);
    [[nodiscard]] QByteArray encode(const QString &key, const QByteArray &json) const;

    LocalDatabase *m_db;
    QString m_name;
    const StoreCipher *m_cipher;
    QMap<QString, QByteArray> m_entries;
    bool m_open = true;
    bool m_readThrough = false;
    // Writes held by the open AtomicStep, by key: the new value, or none for a removal.
    QMap<QString, std::optional<QByteArray>> m_held;
    // Read-through stores: values opened lately. Every write drops its keys, after it landed.
    mutable DecodedValueCache m_decoded;
};
