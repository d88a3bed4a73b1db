#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

// The cloud account's copy of the activity log, read page by page: a GET of
// "/vendor-data/activity-log/history" with `from`, `to` (local ISO-8601 texts), `page` and
// `pageSize`, answering the entry maps under "entries". A failed read throws AppException with
// the server's message, else "Failed to load activity log".
//
// The cloud client registers the real reader with setInstance(); until then the stand-in is this
// base class, which finds no entries.
class ActivityLogHistory
{
public:
    static constexpr int PageSize = 200;

    virtual ~ActivityLogHistory() = default;

    virtual QCoro::Task<QList<QJsonObject>> fetchActivityLogHistory(QDateTime /*from*/,
                                                                    QDateTime /*to*/,
                                                                    int /*page*/,
                                                                    int /*pageSize*/)
    {
        co_return QList<QJsonObject>{};
    }

    static ActivityLogHistory &instance();
    // nullptr restores the stand-in. The reader must outlive its registration.
    static void setInstance(ActivityLogHistory *history);
};
