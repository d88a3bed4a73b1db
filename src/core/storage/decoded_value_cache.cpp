/*
 * Holds the entries in a list ordered by use and a hash from each key to its list position. The
 * two change together, and m_bytes follows the summed cost of what the list holds.
 */
#include "core/storage/decoded_value_cache.h"

qsizetype DecodedValueCache::costOf(const QString &key, const QByteArray &value)
{
    return key.size() * qsizetype(sizeof(QChar)) + value.size() + EntryOverhead;
}

std::optional<QByteArray> DecodedValueCache::find(const QString &key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return std::nullopt;
    // Splicing relinks the node without copying it, so the iterators kept in the index stay valid.
    m_used.splice(m_used.begin(), m_used, *it);
    return (*it)->second;
}

std::optional<QByteArray> DecodedValueCache::peek(const QString &key) const
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return std::nullopt;
    return (*it)->second;
}

void DecodedValueCache::insert(const QString &key, const QByteArray &value)
{
    // Done even if the new value proves too large to keep, so the outdated one is gone either way.
    remove(key);
    const qsizetype cost = costOf(key, value);
    if (cost > m_maxBytes)
        return;
    // With a bound of 1000 and a cost of 300, the others are cut to 700 first.
    trimTo(m_maxBytes - cost);
    m_used.emplace_front(key, value);
    m_index.insert(key, m_used.begin());
    m_bytes += cost;
}

void DecodedValueCache::remove(const QString &key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return;
    m_bytes -= costOf((*it)->first, (*it)->second);
    m_used.erase(*it);
    m_index.erase(it);
}

void DecodedValueCache::clear()
{
    m_used.clear();
    m_index.clear();
    m_bytes = 0;
}

void DecodedValueCache::setMaxBytes(qsizetype maxBytes)
{
    m_maxBytes = maxBytes;
    trimTo(maxBytes);
}

void DecodedValueCache::trimTo(qsizetype maxBytes)
{
    while (m_bytes > maxBytes && !m_used.empty()) {
        const Entry &oldest = m_used.back();
        m_bytes -= costOf(oldest.first, oldest.second);
        m_index.remove(oldest.first);
        m_used.pop_back();
    }
}
