#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class LocalDatabase;
class StoreCipher;

// One named store of the local database: keys (text, listed in ascending order) to values, each
// value a compact JSON text. Reads are served from memory; every write is durable (committed to
// the database file) when the call returns, and readable at once. Writes throw StoreError.
// A read-through store (the stores that grow without bound) keeps nothing in memory: each read
// goes to the database file, and scans walk a cursor (forEach) instead of a copy.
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

    // Compact JSON text of any JSON value (objects, arrays and scalars alike).
    [[nodiscard]] static QByteArray toJsonText(const QJsonValue &value);

signals:
    void changed(const QString &key); // put or removed
    void cleared();
    void closed();

private:
    friend class LocalDatabase;
    Store(LocalDatabase &db, QString name, const StoreCipher *cipher,
          QMap<QString, QByteArray> entries, bool readThrough = false);
    [[nodiscard]] std::optional<QByteArray> decode(const QString &key,
                                                   const QByteArray &stored) const;

    void ensureOpen() const;
    [[nodiscard]] QByteArray encode(const QString &key, const QByteArray &json) const;

    LocalDatabase *m_db;
    QString m_name;
    const StoreCipher *m_cipher;
    QMap<QString, QByteArray> m_entries;
    bool m_open = true;
    bool m_readThrough = false;
};
