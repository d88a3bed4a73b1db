#pragma once

#include <QHash>
#include <QJsonObject>
#include <QQueue>
#include <QString>

#include <optional>

class Store;

// The answers given to requests, by the request's id, so that a request sent again (after its
// answer was lost) is answered as the first time and acted on once. The latest `capacity`
// answers are kept, in the named local store (id -> {"seq", "ack"}) once the stores are open,
// so a restart of the till keeps them; answers of the run before the stores opened join them.
class AnsweredRequests final
{
public:
    AnsweredRequests(QString storeName, int capacity);

    [[nodiscard]] std::optional<QJsonObject> find(const QString &id);
    void remember(const QString &id, const QJsonObject &answer);

private:
    // The answers kept in the store, once it is open.
    void load();
    void trim(Store *store);

    const QString m_storeName;
    const int m_capacity;
    QHash<QString, QJsonObject> m_answers;
    QQueue<QString> m_order; // oldest first
    bool m_loaded = false;
    qint64 m_nextSeq = 0; // the "seq" of the next kept answer
};
