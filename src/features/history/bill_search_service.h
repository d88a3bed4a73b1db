#pragma once

#include "core/enums/enums.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "models/order_record.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class OrderRepository;
class OrderStorageService;

enum class BillSearchStatus
{
    open,
    completed,
    voided
};

enum class BillSearchSort
{
    newest,
    oldest,
    highestAmount
};

// One bill found: a running order (open, or voided when cancelled) or a closed order from the
// history cache (completed). Exactly one of runningOrder and closedRecord is set.
struct BillSearchResult
{
    QString orderId;
    BillSearchStatus status = BillSearchStatus::open;
    std::optional<QString> tableNumber;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    double amount = 0.0; // a running order's grand total, a closed order's final total
    QDateTime time;      // creation time of a running order, time of a closed one
    OrderType orderType = OrderType::dineIn;
    int itemCount = 0; // order lines, not units
    std::optional<RestaurantOrder> runningOrder;
    std::optional<OrderRecord> closedRecord;
};

struct BillSearchSummary
{
    int count = 0;
    double total = 0.0;
    friend bool operator==(const BillSearchSummary &, const BillSearchSummary &) = default;
};

// From the start date's midnight up to, not including, the midnight after the end date.
struct BillSearchRange
{
    QDateTime start; // local midnight
    QDateTime end;   // local midnight of the last day

    [[nodiscard]] static BillSearchRange fromDates(QDate first, QDate last)
    {
        return {QDateTime(first, QTime(0, 0)), QDateTime(last, QTime(0, 0))};
    }
};

// Finds bills across the running orders and a cache of recent closed orders (the newest 2000
// paid, unvoided orders since the covered start, fetched at most once per 300 seconds for a
// given start). Searching is done in memory on every call; only priming reads the history
// stores. Filters that are empty lists mean no filter on that field.
class BillSearchService final
{
public:
    static constexpr qint64 CacheLifetimeSeconds = 300;
    static constexpr qint64 DefaultWindowSeconds = 30 * 86400;
    static constexpr int HistoryReadSize = 2000;
    static constexpr int MaxResults = 20;
    static constexpr int MaxRecentActive = 5;

    using Clock = std::function<QDateTime()>;       // local now
    // The history read of a prime: paid, unvoided orders from start to end, newest first.
    using HistoryRead =
        std::function<QCoro::Task<QList<OrderRecord>>(QDateTime start, QDateTime end, int limit)>;
    using GstSource = std::function<GstSettings()>; // for a running order's grand total

    // Null sources mean the local clock and the current settings.
    BillSearchService(OrderRepository &running, OrderStorageService &history,
                      GstSource gst = {}, Clock clock = {});
    // Over the process-wide stores; its cache lives until the process ends.
    static BillSearchService &instance();

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Null: one turn of the event loop, then the store read.
    void setHistoryRead(HistoryRead read) { m_read = std::move(read); }

    // Fills the cache from the range's start (else 30 days back) up to now, unless the cache
    // already covers that start. A failed read leaves the cache as it was and reaches the caller.
    void primeHistory(const std::optional<BillSearchRange> &range = std::nullopt);
    // The same through the history read, so the dialog opens before it ends. Primes may run
    // together: one that ends after a later prime has filled the cache, or that would narrow a
    // fresh cache covering an earlier start, is dropped. A failed read reaches the caller.
    QCoro::Task<> prime(std::optional<BillSearchRange> range = std::nullopt);
    // The cache serves searches from `start`: it was fetched less than 300 s ago from a start
    // not later than this one.
    [[nodiscard]] bool cacheCovers(const QDateTime &start) const;
    [[nodiscard]] bool hasCachedHistory() const { return m_cachedHistory.has_value(); }

    // The first 20 matches in the given order.
    [[nodiscard]] QList<BillSearchResult>
    search(const QString &query, const QList<OrderType> &types = {},
           const std::optional<BillSearchRange> &range = std::nullopt,
           BillSearchSort sort = BillSearchSort::newest,
           const QList<BillSearchStatus> &statuses = {}) const;
    // The first five running orders in the given order.
    [[nodiscard]] QList<BillSearchResult> recentActive(BillSearchSort sort = BillSearchSort::newest) const;
    // Count and total of every match, not only the first 20.
    [[nodiscard]] BillSearchSummary
    searchSummary(const QString &query, const QList<OrderType> &types = {},
                  const std::optional<BillSearchRange> &range = std::nullopt,
                  const QList<BillSearchStatus> &statuses = {}) const;
    [[nodiscard]] static BillSearchSummary summarize(const QList<BillSearchResult> &results);
    // Every match, sorted; nothing when there is neither a query nor a filter.
    [[nodiscard]] QList<BillSearchResult>
    filtered(const QString &query, const QList<OrderType> &types,
             const std::optional<BillSearchRange> &range, const QList<BillSearchStatus> &statuses,
             BillSearchSort sort = BillSearchSort::newest) const;
    static void sort(QList<BillSearchResult> &results, BillSearchSort sort);

    [[nodiscard]] QList<BillSearchResult> activeResults() const;
    [[nodiscard]] QList<BillSearchResult> historyResults() const;

    [[nodiscard]] static bool inRange(const BillSearchResult &result, const BillSearchRange &range);
    // `query` trimmed and lower-cased; `digits` its digits alone.
    [[nodiscard]] static bool matches(const BillSearchResult &result, const QString &query,
                                      const QString &digits);
    [[nodiscard]] static bool itemsMatch(const BillSearchResult &result, const QString &query);

private:
    struct PrimeTicket
    {
        quint64 number = 0;
        QDateTime fetchTime;
        QDateTime start;
    };
    // Nothing when the cache already covers the range's start.
    [[nodiscard]] std::optional<PrimeTicket> beginPrime(const std::optional<BillSearchRange> &range);
    void finishPrime(const PrimeTicket &ticket, QList<OrderRecord> records);

    struct CachedResult
    {
        BillSearchResult result;
        QString amountText; // the rounded amount the digits are looked for in
        QString lowered;    // the texts the query is looked for in, lower-cased
        qint64 timeMs = 0;  // the sort key of the newest and oldest orders
    };
    [[nodiscard]] static bool matches(const BillSearchResult &result, const QString &query,
                                      const QString &digits, const QString &amountText);
    // The matches among `active` and the cache, in the given order, as pointers into them.
    [[nodiscard]] std::vector<const BillSearchResult *>
    matching(const QString &query, const QList<OrderType> &types,
             const std::optional<BillSearchRange> &range, const QList<BillSearchStatus> &statuses,
             BillSearchSort sort, const QList<BillSearchResult> &active) const;
    [[nodiscard]] QDateTime now() const;

    OrderRepository *m_running;
    OrderStorageService *m_history;
    GstSource m_gst;
    Clock m_clock;

    // Replaced together by each fetch.
    std::optional<QList<OrderRecord>> m_cachedHistory;
    QList<CachedResult> m_cachedResults; // the cached records as results
    std::optional<QDateTime> m_fetchedAt;
    std::optional<QDateTime> m_coveredStart;
    HistoryRead m_read;
    quint64 m_primes = 0;      // primes begun
    quint64 m_filledBy = 0;    // the prime whose read fills the cache
};
