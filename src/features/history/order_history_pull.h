#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

class OrderRepository;
class OrderStorageService;

// Brings the cloud account's closed orders of a period into the local history stores: every page
// of the period (200 orders a page) until a short one, at most MaxPages, each order merged by
// OrderStorageService::applyRemoteHistoryOrder in the order received.
//
// A paid copy is filed by the rule by which it would close the bill running here
// (PaidCopyCover): one whose payments do not cover the bill as this till holds it is not filed
// as revenue (one log line) unless the bill is filed here as paid already; it stays out until a
// copy that covers it comes.
class OrderHistoryPull final
{
public:
    static constexpr int PageSize = 200;
    static constexpr int MaxPages = 25;

    // One page of the period (page counts from 0); throws with the server's message.
    using PageFetch =
        std::function<QCoro::Task<QList<QJsonObject>>(QDateTime from, QDateTime to, int page)>;

    // Null: the process-wide cloud service and history store. Null `orders`: the process-wide
    // running orders with the process-wide history; a history of its own (a test's) has no
    // running orders beside it unless given.
    explicit OrderHistoryPull(PageFetch fetch = {}, OrderStorageService *history = nullptr,
                              OrderRepository *orders = nullptr);

    // Answers the number of orders received. A failed page read throws; the pages before it
    // stay applied. An order the store cannot apply is logged and skipped. A page that arrives
    // after the session it was asked under ended (SessionEpoch) is not applied, and the pull
    // ends there.
    QCoro::Task<int> pull(QDateTime from, QDateTime to);

private:
    // Whether a paid copy may be filed as revenue here.
    [[nodiscard]] bool fileable(const QJsonObject &order, OrderStorageService &history) const;

    PageFetch m_fetch;
    OrderStorageService *m_history;
    OrderRepository *m_orders;
};
