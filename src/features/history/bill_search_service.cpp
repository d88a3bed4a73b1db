#include "features/history/bill_search_service.h"

#include "core/utils/money.h"
#include "features/history/order_storage_service.h"
#include "features/orders/order_repository.h"
#include "features/reports/report_service.h"
#include "features/settings/settings_service.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 SecondsPerDay = 86400;

bool containsText(const std::optional<QString> &text, const QString &query)
{
    return text && text->toLower().contains(query);
}

BillSearchResult fromRecord(const OrderRecord &record)
{
    BillSearchResult r;
    r.orderId = record.id;
    r.status = BillSearchStatus::completed;
    r.tableNumber = record.tableNo;
    r.customerName = record.customerName;
    r.customerPhone = record.customerPhone;
    r.amount = record.finalTotal;
    r.time = record.time;
    r.orderType = ReportService::effectiveType(record);
    r.itemCount = record.items ? int(record.items->size()) : 0;
    r.closedRecord = record;
    return r;
}

} // namespace

BillSearchService::BillSearchService(OrderRepository &running, OrderStorageService &history,
                                     GstSource gst, Clock clock)
    : m_running(&running), m_history(&history), m_gst(std::move(gst)), m_clock(std::move(clock))
{
    if (!m_gst)
        m_gst = [] { return GstSettings::from(SettingsService::instance().getSettings()); };
}

BillSearchService &BillSearchService::instance()
{
    static BillSearchService service(OrderRepository::instance(), OrderStorageService::instance());
    return service;
}

QDateTime BillSearchService::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void BillSearchService::primeHistory(const std::optional<BillSearchRange> &range)
{
    const QDateTime fetchTime = now();
    const QDateTime start = range ? range->start : fetchTime.addSecs(-DefaultWindowSeconds);
    if (cacheCovers(start))
        return;
    QList<OrderRecord> records =
        ReportService::getOrders(start, 0, HistoryReadSize, fetchTime, false, *m_history);
    QList<BillSearchResult> results;
    results.reserve(records.size());
    for (const OrderRecord &record : std::as_const(records)) {
        BillSearchResult result = fromRecord(record);
        if (result.itemCount == 0 && !(result.amount > 0))
            continue; // nothing was sold on it
        results.append(std::move(result));
    }
    m_cachedHistory = std::move(records);
    m_cachedResults = std::move(results);
    m_fetchedAt = fetchTime;
    m_coveredStart = start;
}

bool BillSearchService::cacheCovers(const QDateTime &start) const
{
    if (!m_cachedHistory || !m_fetchedAt || !m_coveredStart)
        return false;
    if (start < *m_coveredStart)
        return false;
    return m_fetchedAt->secsTo(now()) < CacheLifetimeSeconds;
}

QList<BillSearchResult> BillSearchService::activeResults() const
{
    const GstSettings gst = m_gst();
    QList<BillSearchResult> results;
    for (const RestaurantOrder &order : m_running->getActiveOrders()) {
        BillSearchResult r;
        r.orderId = order.orderId;
        r.status = order.status == OrderStatus::cancelled ? BillSearchStatus::voided
                                                          : BillSearchStatus::open;
        r.tableNumber = order.context.tableNo;
        r.customerName = order.context.customerName;
        r.customerPhone = order.context.customerPhone;
        r.orderType = order.context.type;
        r.amount = OrderSummaryHelper::buildSummary(order, gst).grandTotal;
        r.time = order.createdAt;
        r.itemCount = int(order.items.size());
        if (r.itemCount == 0 && !(r.amount > 0))
            continue; // an empty order
        r.runningOrder = order;
        results.append(std::move(r));
    }
    return results;
}

QList<BillSearchResult> BillSearchService::historyResults() const
{
    return m_cachedHistory ? m_cachedResults : QList<BillSearchResult>{};
}

bool BillSearchService::inRange(const BillSearchResult &result, const BillSearchRange &range)
{
    if (result.time < range.start)
        return false;
    return result.time < range.end.addSecs(SecondsPerDay);
}

bool BillSearchService::itemsMatch(const BillSearchResult &result, const QString &query)
{
    if (result.runningOrder) {
        return std::any_of(result.runningOrder->items.begin(), result.runningOrder->items.end(),
                           [&](const CartItem &line) {
                               return line.product.name.toLower().contains(query);
                           });
    }
    if (result.closedRecord && result.closedRecord->items) {
        const auto &items = *result.closedRecord->items;
        return std::any_of(items.begin(), items.end(), [&](const OrderRecordItem &line) {
            return line.productName.toLower().contains(query);
        });
    }
    return false;
}

bool BillSearchService::matches(const BillSearchResult &result, const QString &query,
                                const QString &digits)
{
    if (result.orderId.toLower().contains(query))
        return true;
    if (containsText(result.tableNumber, query) || containsText(result.customerName, query))
        return true;
    if (result.customerPhone && result.customerPhone->contains(query))
        return true;
    if (!digits.isEmpty() &&
        QString::number(qint64(Money::round(result.amount, 0))).contains(digits))
        return true;
    return itemsMatch(result, query);
}

void BillSearchService::sort(QList<BillSearchResult> &results, BillSearchSort sort)
{
    switch (sort) {
    case BillSearchSort::newest:
        std::stable_sort(results.begin(), results.end(),
                         [](const auto &a, const auto &b) { return a.time > b.time; });
        break;
    case BillSearchSort::oldest:
        std::stable_sort(results.begin(), results.end(),
                         [](const auto &a, const auto &b) { return a.time < b.time; });
        break;
    case BillSearchSort::highestAmount:
        std::stable_sort(results.begin(), results.end(),
                         [](const auto &a, const auto &b) { return a.amount > b.amount; });
        break;
    }
}

QList<BillSearchResult> BillSearchService::filtered(const QString &query,
                                                    const QList<OrderType> &types,
                                                    const std::optional<BillSearchRange> &range,
                                                    const QList<BillSearchStatus> &statuses,
                                                    BillSearchSort sortBy) const
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty() && statuses.isEmpty() && types.isEmpty() && !range)
        return {};
    QString digits;
    for (const QChar c : q)
        if (c >= u'0' && c <= u'9')
            digits.append(c);

    QList<BillSearchResult> results;
    const auto consider = [&](const BillSearchResult &r) {
        if (!q.isEmpty() && !matches(r, q, digits))
            return;
        if (!statuses.isEmpty() && !statuses.contains(r.status))
            return;
        if (!types.isEmpty() && !types.contains(r.orderType))
            return;
        if (range && !inRange(r, *range))
            return;
        results.append(r);
    };
    for (const BillSearchResult &r : activeResults())
        consider(r);
    if (m_cachedHistory)
        for (const BillSearchResult &r : m_cachedResults)
            consider(r);
    sort(results, sortBy);
    return results;
}

QList<BillSearchResult> BillSearchService::search(const QString &query,
                                                  const QList<OrderType> &types,
                                                  const std::optional<BillSearchRange> &range,
                                                  BillSearchSort sortBy,
                                                  const QList<BillSearchStatus> &statuses) const
{
    QList<BillSearchResult> results = filtered(query, types, range, statuses, sortBy);
    if (results.size() > MaxResults)
        results.resize(MaxResults);
    return results;
}

QList<BillSearchResult> BillSearchService::recentActive(BillSearchSort sortBy) const
{
    QList<BillSearchResult> results = activeResults();
    sort(results, sortBy);
    if (results.size() > MaxRecentActive)
        results.resize(MaxRecentActive);
    return results;
}

BillSearchSummary BillSearchService::searchSummary(const QString &query,
                                                   const QList<OrderType> &types,
                                                   const std::optional<BillSearchRange> &range,
                                                   const QList<BillSearchStatus> &statuses) const
{
    return summarize(filtered(query, types, range, statuses));
}

BillSearchSummary BillSearchService::summarize(const QList<BillSearchResult> &results)
{
    BillSearchSummary summary;
    summary.count = int(results.size());
    for (const BillSearchResult &r : results)
        summary.total += r.amount;
    return summary;
}
