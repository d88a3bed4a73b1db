#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <list>
#include <optional>
#include <utility>

// The values of a read-through store opened lately, kept so that reads that repeat neither go to
// the file nor open the sealed value again. Bounded in bytes: the values used longest ago make
// room first, and a value larger than the whole bound is not kept. The store drops a key at every
// write of it, so a kept value is always the stored one.
class DecodedValueCache final
{
public:
    static constexpr qsizetype DefaultMaxBytes = 1024 * 1024;
    // What an entry costs besides its key and value: list node, hash node, the byte arrays' heads.
    static constexpr qsizetype EntryOverhead = 96;

    explicit DecodedValueCache(qsizetype maxBytes = DefaultMaxBytes) : m_maxBytes(maxBytes) {}

    // The kept value, now the one used last.
    [[nodiscard]] std::optional<QByteArray> find(const QString &key);
    // The kept value, its place left as it is (scans pass through without crowding others out).
    [[nodiscard]] std::optional<QByteArray> peek(const QString &key) const;
    void insert(const QString &key, const QByteArray &value);
    void remove(const QString &key);
    void clear();
    // A smaller bound drops the values used longest ago at once.
    void setMaxBytes(qsizetype maxBytes);

    [[nodiscard]] qsizetype maxBytes() const noexcept { return m_maxBytes; }
    [[nodiscard]] qsizetype bytes() const noexcept { return m_bytes; }
    [[nodiscard]] qsizetype count() const noexcept { return m_index.size(); }

private:
    using Entry = std::pair<QString, QByteArray>;
    [[nodiscard]] static qsizetype costOf(const QString &key, const QByteArray &value);
    void trimTo(qsizetype maxBytes);

    qsizetype m_maxBytes;
    qsizetype m_bytes = 0;
    std::list<Entry> m_used; // used last first
    QHash<QString, std::list<Entry>::iterator> m_index;
};
