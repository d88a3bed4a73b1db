#pragma once

#include <QHash>
#include <QJsonObject>
#include <QQueue>
#include <QString>

#include <optional>

class Store;

// The answers given to requests, by the request's id, so that a request sent again (after its
// answer was lost) is answered as the first time and acted on once. At most `capacity` answers
// are kept, in the named local store (id -> {"seq", "ack", "group"}) once the stores are open,
// so a restart of the till keeps them; answers of the run before the stores opened join them.
// Each answer belongs to a group (who asked: a table and an address); beyond the capacity the
// oldest answer of the largest group goes, so a group asking much pushes out its own answers
// first and never another's.
class AnsweredRequests final
{
public:
    AnsweredRequests(QString storeName, int capacity);

    [[nodiscard]] std::optional<QJsonObject> find(const QString &id);
    void remember(const QString &id, const QJsonObject &answer, const QString &group = {});

private:
    // The answers kept in the store, once it is open.
    void load();
    void trim(Store *store);
    void enqueue(const QString &id, const QString &group);

    const QString m_storeName;
    const int m_capacity;
    QHash<QString, QJsonObject> m_answers;
    QHash<QString, QString> m_groupOf;         // id -> its group
    QHash<QString, QQueue<QString>> m_byGroup; // group -> its ids, oldest first
    qsizetype m_count = 0;
    bool m_loaded = false;
    qint64 m_nextSeq = 0; // the "seq" of the next kept answer
};
