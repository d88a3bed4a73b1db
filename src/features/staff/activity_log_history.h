#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

// The cloud account's copy of the activity log, read page by page: a GET of
// "/vendor-data/activity-log/history" through the cloud API client with `from`, `to` (local
// ISO-8601 texts), `page` and `pageSize`, answering the entry maps under "entries" (none when
// the key is missing). A failed read throws AppException with the server's message, else
// "Failed to load activity log".
//
// This class is the reader over the shared cloud client; tests and a later vendor-data service
// may put another in its place with setInstance().
class ActivityLogHistory
{
public:
    static constexpr auto Path = "/vendor-data/activity-log/history";
    static constexpr int PageSize = 200;

    virtual ~ActivityLogHistory() = default;

    virtual QCoro::Task<QList<QJsonObject>> fetchActivityLogHistory(QDateTime from, QDateTime to,
                                                                    int page, int pageSize);

    static ActivityLogHistory &instance();
    // nullptr restores the reader over the shared cloud client. The reader must outlive its
    // registration.
    static void setInstance(ActivityLogHistory *history);
};
