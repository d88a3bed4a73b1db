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

void AnsweredRequests::remember(const QString &id, const QJsonObject &answer)
{
    load();
    if (!m_answers.contains(id))
        m_order.enqueue(id);
    m_answers.insert(id, answer);
    Store *store = m_loaded ? HiveService::box(m_storeName) : nullptr;
    if (store) {
        try {
            store->putValue(id, QJsonObject{{u"seq"_s, m_nextSeq++}, {u"ack"_s, answer}});
        } catch (...) {
            qCWarning(logQrOrder).noquote()
                << u"Keeping an order's answer failed: "_s +
                       AppException::from(std::current_exception()).message();
        }
    }
    trim(store);
}

void AnsweredRequests::load()
{
    if (m_loaded)
        return;
    Store *store = HiveService::box(m_storeName);
    if (!store)
        return; // the stores are not open yet: kept in memory until they are
    m_loaded = true;
    QList<std::pair<qint64, QString>> kept;
    QHash<QString, QJsonObject> answers;
    try {
        const QMap<QString, QByteArray> entries = store->toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            const QJsonObject entry = QJsonDocument::fromJson(it.value()).object();
            const QJsonObject answer = entry.value(u"ack"_s).toObject();
            if (answer.isEmpty())
                continue;
            kept.append({entry.value(u"seq"_s).toInteger(), it.key()});
            answers.insert(it.key(), answer);
        }
    } catch (...) {
        qCWarning(logQrOrder).noquote() << u"Reading the answered orders failed: "_s +
                                               AppException::from(std::current_exception()).message();
    }
    std::sort(kept.begin(), kept.end());
    // Answers of this run (before the store opened) come after the kept ones.
    QQueue<QString> order;
    for (const auto &[seq, id] : kept) {
        m_nextSeq = std::max(m_nextSeq, seq + 1);
        if (m_answers.contains(id))
            continue;
        order.enqueue(id);
        m_answers.insert(id, answers.value(id));
    }
    order.append(m_order);
    m_order = order;
    trim(store);
}

void AnsweredRequests::trim(Store *store)
{
    QStringList dropped;
    while (m_order.size() > m_capacity) {
        const QString oldest = m_order.dequeue();
        m_answers.remove(oldest);
        dropped << oldest;
    }
    if (!store || dropped.isEmpty())
        return;
    try {
        store->removeAll(dropped);
    } catch (...) {
        qCWarning(logQrOrder).noquote() << u"Dropping old order answers failed: "_s +
                                               AppException::from(std::current_exception()).message();
    }
}
