#pragma once

#include "models/order_record.h"

#include <QDateTime>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class OrderStorageService;

// The paid bills of a period as the reports read them: pages of `pageSize`, newest first, until a
// page comes back short or `maxOrders` are held, each with the refunds made up to the period's
// end, then the earlier bills refunded in the period (refundsOnly, see
// OrderStorageService::attributeRefundsToPeriod); and the voided bills of the period.
struct PeriodOrders
{
    QList<OrderRecord> orders;
    QList<OrderRecord> voided;
};

class HistoryRangeReader final
{
public:
    HistoryRangeReader() = delete;

    // Bills read so far; called on the caller's thread.
    using Progress = std::function<void(int ordersRead)>;

    // On the calling thread, through `history` itself.
    [[nodiscard]] static PeriodOrders read(OrderStorageService &history, const QDateTime &start,
                                           const std::optional<QDateTime> &end, int pageSize,
                                           int maxOrders, const Progress &progress = {});

    // The same read on a thread of its own, over a second connection to the database file, while
    // the caller's event loop goes on. The month stores are opened and their indexes checked on
    // the caller's thread first (a missing one built off it, only its rows written on it), so the
    // worker only reads; bills filed meanwhile may or may not be in the answer. Throws on the caller's thread what the read
    // throws. `onWorker` runs on the worker before it reads (tests).
    [[nodiscard]] static QCoro::Task<PeriodOrders>
    readInBackground(OrderStorageService &history, QDateTime start, std::optional<QDateTime> end,
                     int pageSize, int maxOrders, Progress progress = {},
                     std::function<void()> onWorker = {});
};
