/*
 * Finds bills by text, type, date range and status across two sources: running orders, read afresh
 * on every search, and closed orders, held in a cache built from stored history. primeHistory() or
 * prime() must have filled that cache before closed bills can be found; the searches themselves do
 * no history read. Both primes go through beginPrime(), which hands out a numbered ticket when a
 * read is needed, and finishPrime(), which decides whether the answer may replace the cache. The
 * lists and the summary then share matching(), which filters and orders pointers to results, and
 * each caller copies, caps or sums what it needs.
 */
#include "features/history/bill_search_service.h"

#include "core/utils/money.h"
#include "features/history/order_storage_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 SecondsPerDay = 86400;

// `query` is lower-cased already: a case-blind search finds the same without a lowered copy of
// every field on every keystroke.
bool containsText(const std::optional<QString> &text, const QString &query)
{
    return text && text->contains(query, Qt::CaseInsensitive);
}

constexpr QChar FieldBreak = u'\x1f';

// Id, table, customer name and line names, lower-cased and joined by a character no typed query
// holds, so one look finds what the field-by-field test finds.
QString searchText(const BillSearchResult &r)
{
    // Phone and amount stay out of this text because matching() tests them apart: the amount is
    // compared with the query's digits, not with the query itself.
    QString text = r.orderId.toLower();
    for (const auto &field : {r.tableNumber, r.customerName}) {
        text += FieldBreak;
        text += field.value_or(QString()).toLower();
    }
    // A record without a line list adds nothing here and is still found by its id, table or
    // customer.
    if (r.closedRecord && r.closedRecord->items)
        for (const OrderRecordItem &line : *r.closedRecord->items) {
            text += FieldBreak;
            text += line.productName.toLower();
        }
    return text;
}

// The amount as whole rupees, halves away from zero ("250" for 249.50).
QString roundedAmountText(double amount)
{
    return QString::number(qint64(Money::round(amount, 0)));
}

// Every stored record counts as completed, and its amount is the stored final total, not worked
// out again. The record itself travels along because itemsMatch() reads the line names from it.
// itemCount counts lines, not quantities.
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
    r.orderType = record.effectiveType();
    r.itemCount = record.items ? int(record.items->size()) : 0;
    r.closedRecord = record;
    return r;
}

} // namespace

// Both sources are kept as pointers, so they must outlive the service.
BillSearchService::BillSearchService(OrderRepository &running, OrderStorageService &history,
                                     GstSource gst, Clock clock)
    : m_running(&running), m_history(&history), m_gst(std::move(gst)), m_clock(std::move(clock))
{
    // The default source reads the settings at each call, so a changed tax setting shows in the
    // next search without a new service.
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

// Returns none when the cache already reaches back to the wanted start and is still fresh. The
// range's end plays no part, since a read runs up to the fetch time whatever the end is.
std::optional<BillSearchService::PrimeTicket>
BillSearchService::beginPrime(const std::optional<BillSearchRange> &range)
{
    const QDateTime fetchTime = now();
    const QDateTime start = range ? range->start : fetchTime.addSecs(-DefaultWindowSeconds);
    if (cacheCovers(start))
        return std::nullopt;
    // The number rises with each read begun, which lets finishPrime() put overlapping reads in
    // order. The time was taken before the read, so the cache's age counts from then and not from
    // the arrival of the answer.
    return PrimeTicket{++m_primes, fetchTime, start};
}

void BillSearchService::finishPrime(const PrimeTicket &ticket, QList<OrderRecord> records)
{
    // Say reads 1 and 2 overlap and 2 ends first: m_filledBy is 2, so the late answer of 1 is
    // dropped and cannot overwrite newer data.
    if (ticket.number < m_filledBy)
        return; // a later prime has filled the cache meanwhile
    // A cache reaching back 30 days is not replaced by a 7-day answer while it is fresh; once it
    // has expired, the shorter answer takes its place.
    if (m_coveredStart && *m_coveredStart < ticket.start && cacheCovers(*m_coveredStart))
        return; // the cache is fresh and reaches further back
    QList<CachedResult> results;
    results.reserve(records.size());
    for (const OrderRecord &record : std::as_const(records)) {
        BillSearchResult result = fromRecord(record);
        // Either lines or a positive amount is enough to keep a record: a fully discounted bill
        // with lines stays, and so does one with an amount but no line list.
        if (result.itemCount == 0 && !(result.amount > 0))
            continue; // nothing was sold on it
        // The result is moved in first, and the derived fields are then read from cached.result,
        // because the local result may no longer be used after the move.
        CachedResult cached{std::move(result), {}, {}, 0};
        cached.amountText = roundedAmountText(cached.result.amount);
        cached.timeMs = cached.result.time.toMSecsSinceEpoch();
        cached.lowered = searchText(cached.result);
        results.append(std::move(cached));
    }
    // The records are moved only after the loop has read them. A set m_cachedHistory is also the
    // sign that the cache was filled, so a read that found no bills still counts as covered.
    m_cachedHistory = std::move(records);
    m_cachedResults = std::move(results);
    m_fetchedAt = ticket.fetchTime;
    m_coveredStart = ticket.start;
    m_filledBy = ticket.number;
}

// Reads within the call, so the caller waits until the cache is filled.
void BillSearchService::primeHistory(const std::optional<BillSearchRange> &range)
{
    const std::optional<PrimeTicket> ticket = beginPrime(range);
    if (!ticket)
        return;
    finishPrime(*ticket, m_history->fetchOrders(ticket->start, 0, HistoryReadSize,
                                                ticket->fetchTime, false));
}

// The range is taken by value: a reference could dangle once the coroutine suspends and its caller
// goes on.
QCoro::Task<> BillSearchService::prime(std::optional<BillSearchRange> range)
{
    // The ticket is taken before the first wait, so primes are numbered in the order they were
    // asked for, however long each read takes.
    const std::optional<PrimeTicket> ticket = beginPrime(range);
    if (!ticket)
        co_return;
    QList<OrderRecord> records;
    if (m_read) {
        QCoro::Task<QList<OrderRecord>> reading = m_read(ticket->start, ticket->fetchTime, HistoryReadSize);
        records = co_await std::move(reading);
    } else {
        QTimer turn; // let the dialog draw before the read
        // A zero timer fires when control is back in the event loop, so events already waiting are
        // handled first. The read after it runs in one go.
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        records = m_history->fetchOrders(ticket->start, 0, HistoryReadSize, ticket->fetchTime,
                                         false);
    }
    finishPrime(*ticket, std::move(records));
}

bool BillSearchService::cacheCovers(const QDateTime &start) const
{
    if (!m_cachedHistory || !m_fetchedAt || !m_coveredStart)
        return false;
    // A cache from 1 May answers a start of 5 May, but a start of 20 April needs a new read.
    if (start < *m_coveredStart)
        return false;
    return m_fetchedAt->secsTo(now()) < CacheLifetimeSeconds;
}

QList<BillSearchResult> BillSearchService::activeResults() const
{
    // Read once, so all orders of one list are totalled under the same tax settings.
    const GstSettings gst = m_gst();
    QList<BillSearchResult> results;
    for (const RestaurantOrder &order : m_running->getActiveOrders()) {
        BillSearchResult r;
        r.orderId = order.orderId;
        // Any status other than cancelled is shown as open.
        r.status = order.status == OrderStatus::cancelled ? BillSearchStatus::voided
                                                          : BillSearchStatus::open;
        r.tableNumber = order.context.tableNo;
        r.customerName = order.context.customerName;
        r.customerPhone = order.context.customerPhone;
        r.orderType = order.context.type;
        // A running order has its total worked out from its present contents at each call, while a
        // closed one keeps the total stored with it.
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
    QList<BillSearchResult> results;
    if (!m_cachedHistory)
        return results;
    results.reserve(m_cachedResults.size());
    for (const CachedResult &cached : m_cachedResults)
        results.append(cached.result);
    return results;
}

// The end names the start of the last day, and that day is included: with an end of 3 May 00:00, a
// bill of 3 May 23:59 is in and one of 4 May 00:00 is out.
bool BillSearchService::inRange(const BillSearchResult &result, const BillSearchRange &range)
{
    if (result.time < range.start)
        return false;
    return result.time < range.end.addSecs(SecondsPerDay);
}

// A running order's lines decide alone when there is one; a result with neither an order nor a
// line list never matches.
bool BillSearchService::itemsMatch(const BillSearchResult &result, const QString &query)
{
    if (result.runningOrder) {
        return std::any_of(result.runningOrder->items.begin(), result.runningOrder->items.end(),
                           [&](const CartItem &line) {
                               return line.product.name.contains(query, Qt::CaseInsensitive);
                           });
    }
    if (result.closedRecord && result.closedRecord->items) {
        const auto &items = *result.closedRecord->items;
        return std::any_of(items.begin(), items.end(), [&](const OrderRecordItem &line) {
            return line.productName.contains(query, Qt::CaseInsensitive);
        });
    }
    return false;
}

bool BillSearchService::matches(const BillSearchResult &result, const QString &query,
                                const QString &digits)
{
    return matches(result, query, digits, roundedAmountText(result.amount));
}

bool BillSearchService::matches(const BillSearchResult &result, const QString &query,
                                const QString &digits, const QString &amountText)
{
    if (result.orderId.contains(query, Qt::CaseInsensitive))
        return true;
    if (containsText(result.tableNumber, query) || containsText(result.customerName, query))
        return true;
    // The phone is compared with the whole query, not with its digits, so "98 76" does not find
    // "9876".
    if (result.customerPhone && result.customerPhone->contains(query))
        return true;
    // The query "rs 250" has the digits "250" and finds amounts of 250 and 1250 alike. The empty
    // check is needed because every text contains the empty string, so a query without digits
    // would match all bills.
    if (!digits.isEmpty() && amountText.contains(digits))
        return true;
    return itemsMatch(result, query);
}

// Stable sorting leaves results with equal times or amounts in the order they came in.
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

// The pointers lead into `active` and into m_cachedResults. The caller must keep `active` alive
// while it uses them, and must not let a prime finish in between, since that replaces the cached
// list.
std::vector<const BillSearchResult *>
BillSearchService::matching(const QString &query, const QList<OrderType> &types,
                            const std::optional<BillSearchRange> &range,
                            const QList<BillSearchStatus> &statuses, BillSearchSort sortBy,
                            const QList<BillSearchResult> &active) const
{
    std::vector<const BillSearchResult *> found;
    const QString q = query.trimmed().toLower();
    // With nothing asked for, the answer is empty instead of every bill.
    if (q.isEmpty() && statuses.isEmpty() && types.isEmpty() && !range)
        return found;
    // Each match with its sort key: one number, so sorting neither copies results nor works out
    // dates per comparison.
    std::vector<std::pair<double, const BillSearchResult *>> keyed;
    // Keys are sorted upwards, so the descending orders negate theirs: amounts 300 and 120 become
    // -300 and -120, which puts 300 first.
    const auto keyOf = [sortBy](const BillSearchResult &r, qint64 timeMs) {
        return sortBy == BillSearchSort::highestAmount ? -r.amount
               : sortBy == BillSearchSort::newest     ? -double(timeMs)
                                                      : double(timeMs);
    };
    QString digits;
    for (const QChar c : q)
        if (c >= u'0' && c <= u'9')
            digits.append(c);

    // A query holding the break character could match across two joined fields, so it goes through
    // the field-by-field test instead.
    const bool oneLook = !q.contains(FieldBreak);
    const auto consider = [&](const BillSearchResult &r, const QString &amountText,
                              const QString *lowered, qint64 timeMs) {
        if (!q.isEmpty()) {
            const bool hit =
                lowered && oneLook
                    ? lowered->contains(q) || (r.customerPhone && r.customerPhone->contains(q)) ||
                          (!digits.isEmpty() && amountText.contains(digits))
                    : matches(r, q, digits, amountText);
            if (!hit)
                return;
        }
        // An empty list of statuses or types sets no limit.
        if (!statuses.isEmpty() && !statuses.contains(r.status))
            return;
        if (!types.isEmpty() && !types.contains(r.orderType))
            return;
        if (range && !inRange(r, *range))
            return;
        keyed.emplace_back(keyOf(r, timeMs), &r);
    };
    // Running orders have no prepared text, hence the null. They are taken before the history, so
    // the stable sort puts them first among equal keys.
    for (const BillSearchResult &r : active)
        consider(r, roundedAmountText(r.amount), nullptr, r.time.toMSecsSinceEpoch());
    if (m_cachedHistory)
        for (const CachedResult &cached : m_cachedResults)
            consider(cached.result, cached.amountText, &cached.lowered, cached.timeMs);

    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    found.reserve(keyed.size());
    for (const auto &[key, r] : keyed)
        found.push_back(r);
    return found;
}

QList<BillSearchResult> BillSearchService::filtered(const QString &query,
                                                    const QList<OrderType> &types,
                                                    const std::optional<BillSearchRange> &range,
                                                    const QList<BillSearchStatus> &statuses,
                                                    BillSearchSort sortBy) const
{
    // Held in a local because the pointers from matching() refer to it until the copies are made.
    const QList<BillSearchResult> active = activeResults();
    QList<BillSearchResult> results;
    for (const BillSearchResult *r : matching(query, types, range, statuses, sortBy, active))
        results.append(*r);
    return results;
}

QList<BillSearchResult> BillSearchService::search(const QString &query,
                                                  const QList<OrderType> &types,
                                                  const std::optional<BillSearchRange> &range,
                                                  BillSearchSort sortBy,
                                                  const QList<BillSearchStatus> &statuses) const
{
    const QList<BillSearchResult> active = activeResults();
    const auto found = matching(query, types, range, statuses, sortBy, active);
    QList<BillSearchResult> results;
    // The cap comes after sorting, so the first MaxResults in the chosen order are kept.
    // searchSummary() has no cap and can count more bills than this list holds.
    for (std::size_t i = 0; i < found.size() && i < std::size_t(MaxResults); ++i)
        results.append(*found[i]);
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
    const QList<BillSearchResult> active = activeResults();
    BillSearchSummary summary;
    // The sort order does not affect the sums. With no status filter, voided orders add to both
    // count and total.
    for (const BillSearchResult *r :
         matching(query, types, range, statuses, BillSearchSort::newest, active)) {
        ++summary.count;
        summary.total += r->amount;
    }
    return summary;
}

// Sums just the list it is given, so for a list from search() it covers the capped results, not
// all matches.
BillSearchSummary BillSearchService::summarize(const QList<BillSearchResult> &results)
{
    BillSearchSummary summary;
    summary.count = int(results.size());
    for (const BillSearchResult &r : results)
        summary.total += r.amount;
    return summary;
}
