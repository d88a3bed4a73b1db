#pragma once

#include "core/storage/store.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The records of an in-memory store as its owner decoded them, and their map forms, each kept
// until the store says that key changed (every put or remove, whoever wrote it) or the store was
// cleared. Made before the owner connects to the store itself, so that whoever the owner tells
// of a change reads the new record. Records are value types with toMap().
template <typename Record> class DecodedRecords final
{
public:
    // The record stored under a key; nothing when the key is missing. May throw.
    using Decode = std::function<std::optional<Record>(const QString &key)>;

    DecodedRecords(Store &store, QObject *context, Decode decode) : m_decode(std::move(decode))
    {
        QObject::connect(&store, &Store::changed, context, [this](const QString &key) {
            m_records.remove(key);
            m_maps.remove(key);
        });
        QObject::connect(&store, &Store::cleared, context, [this] {
            m_records.clear();
            m_maps.clear();
        });
    }
    DecodedRecords(const DecodedRecords &) = delete; // the store's signals reach this one
    DecodedRecords &operator=(const DecodedRecords &) = delete;

    // Read while nothing is inserted: a later read can move the records.
    [[nodiscard]] const Record *find(const QString &key) const
    {
        auto it = m_records.constFind(key);
        if (it == m_records.cend()) {
            std::optional<Record> record = m_decode(key);
            if (!record)
                return nullptr;
            it = m_records.insert(key, std::move(*record));
        }
        return &*it;
    }

    [[nodiscard]] std::optional<Record> get(const QString &key) const
    {
        const Record *record = find(key);
        return record ? std::optional<Record>(*record) : std::nullopt;
    }

    // The stored record's map form; empty when the key is missing.
    [[nodiscard]] QJsonObject mapOf(const QString &key) const
    {
        if (const auto it = m_maps.constFind(key); it != m_maps.cend())
            return *it;
        const Record *record = find(key);
        return record ? *m_maps.insert(key, record->toMap()) : QJsonObject();
    }

private:
    Decode m_decode;
    mutable QHash<QString, Record> m_records;
    mutable QHash<QString, QJsonObject> m_maps;
};
