#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

class OrderStorageService;

// Brings the cloud account's closed orders of a period into the local history stores: every page
// of the period (200 orders a page) until a short one, at most MaxPages, each order merged by
// OrderStorageService::applyRemoteHistoryOrder in the order received.
class OrderHistoryPull final
{
public:
    static constexpr int PageSize = 200;
    static constexpr int MaxPages = 25;

    // One page of the period (page counts from 0); throws with the server's message.
    using PageFetch =
        std::function<QCoro::Task<QList<QJsonObject>>(QDateTime from, QDateTime to, int page)>;

    // Null: the process-wide cloud service and history store.
    explicit OrderHistoryPull(PageFetch fetch = {}, OrderStorageService *history = nullptr);

    // Answers the number of orders received. A failed page read throws; the pages before it
    // stay applied. An order the store cannot apply is logged and skipped. A page that arrives
    // after the session it was asked under ended (SessionEpoch) is not applied, and the pull
    // ends there.
    QCoro::Task<int> pull(QDateTime from, QDateTime to);

private:
    PageFetch m_fetch;
    OrderStorageService *m_history;
};
