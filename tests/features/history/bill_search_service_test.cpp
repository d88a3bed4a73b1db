/*
 * Checks bill search over two sources: running orders, read from the repository at search time,
 * and closed bills, read from a cache that a prime fills from the history store. The fixture seeds
 * both sources and primes once at the end of its set-up, so a closed bill saved later stays unseen
 * until another read. The tests share a settable clock, which decides both the default history
 * window and when the cache expires. They go from matching, filters, order and totals to cache
 * timing, overlapping primes and a failed read.
 */
#include "features/history/bill_search_service.h"

#include "features/reports/report_service.h"
#include "features/tables/order_repository.h"
#include "history_fixture.h"
#include "support/recording_sync.h"

#include <QJsonArray>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {

// Running orders and closed bills on 7 to 10 March 2026, searched at 12:00 on the 10th.
class BillSearchServiceTest : public HistoryFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the boxes, the history store and the clock used below come
        // from it.
        HistoryFixture::SetUp();
        repository = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                       box(OrderRepository::TombstonesBoxName),
                                                       &sync, &sync);
        // The clock is read through the fixture on each call, so a test moves time by assigning
        // now. With these tax settings a running bill's amount is the plain sum of its lines.
        search = std::make_unique<BillSearchService>(
            *repository, *history, [] { return GstSettings{false, 0.0}; },
            [this] { return now; });

        running(u"ORD-A-001"_s, at(3, 10, 11), OrderContext::dineIn(u"5"_s), {{u"Tea"_s, 1042}});
        OrderContext priya = OrderContext::quickBill();
        priya.customerName = u"Priya Shah"_s;
        priya.customerPhone = u"9876543210"_s;
        // Two lines of 60 make an amount of 120, which the text search for 12 relies on. The
        // cancelled status comes back from the search as voided.
        running(u"ORD-A-002"_s, at(3, 10, 11, 30), priya, {{u"Coffee"_s, 60}, {u"Coffee"_s, 60}},
                OrderStatus::cancelled);
        running(u"ORD-A-003"_s, at(3, 10, 11, 40), OrderContext::quickBill(), {}); // empty
        // A zero amount is not the same as empty: this order has a line, so searches list it,
        // unlike the one above.
        running(u"ORD-A-004"_s, at(3, 10, 11, 45), OrderContext::dineIn(u"12"_s),
                {{u"Water"_s, 0}});

        closed(u"ORD-H-042"_s, at(3, 9, 20), 249.5, {{u"type"_s, u"delivery"_s}},
               {u"Masala Dosa"_s});
        // There is no type in this context, so the table number alone has to make it a dine-in
        // bill.
        closed(u"ORD-H-100"_s, at(3, 8, 13), 250,
               {{u"tableNo"_s, u"15"_s}, {u"customerName"_s, u"Ravi Kumar"_s}},
               {u"Paneer Tikka"_s});
        closed(u"ORD-H-200"_s, at(3, 9, 21), 500, {}, {u"Tea"_s});
        // The void comes before the prime, so the cache is filled from a store where this bill is
        // already voided.
        history->voidOrder(u"ORD-H-200"_s, u"wrong bill"_s, u"Asha"_s);
        closed(u"ORD-H-300"_s, at(3, 7, 10), 0, {}, {}); // nothing sold on it
        // Midnight exactly, the first instant of the 10th, so it tests the edge between two day
        // ranges.
        closed(u"ORD-H-400"_s, at(3, 10, 0), 100, {}, {u"Lassi"_s});
        // This has to stay last: closed bills saved after it are missing from the cache for the
        // next five minutes.
        search->primeHistory();
    }
    void TearDown() override
    {
        // The search goes first because it was built on references to the repository and the
        // history store.
        search.reset();
        repository.reset();
        HistoryFixture::TearDown();
    }

    // One cart line without a quantity; each line counts as a single unit.
    struct Line
    {
        QString name;
        double price;
    };
    // Saves straight to the repository, so the order can be found at once, with no prime in
    // between.
    void running(const QString &id, const QDateTime &created, const OrderContext &context,
                 const QList<Line> &lines, OrderStatus status = OrderStatus::open)
    {
        RestaurantOrder order = RestaurantOrder::create(id, context, created);
        order.status = status;
        for (const Line &l : lines) {
            CartItem item;
            item.product.id = u"p-"_s + l.name;
            item.product.name = l.name;
            item.product.price = l.price;
            order.items.append(item);
        }
        repository->save(order);
    }
    // Stores a paid record that a search finds after the next history read. The total is also
    // written to each line, so lines and total agree for at most one item name. An empty list
    // gives a bill with nothing sold on it.
    void closed(const QString &id, const QDateTime &time, double total, const QJsonObject &context,
                const QStringList &items)
    {
        QJsonArray lines;
        for (const QString &name : items)
            lines.append(QJsonObject{{u"productName"_s, name}, {u"quantity"_s, 1},
                                     {u"lineTotal"_s, total}});
        history->savePaidOrder(id, time,
                               QJsonObject{{u"orderId"_s, id},
                                           {u"context"_s, context},
                                           {u"items"_s, lines},
                                           {u"financialSummary"_s,
                                            QJsonObject{{u"finalTotal"_s, total}}}});
    }

    // Keeps the order of the results, so tests of sorting compare it directly and the others wrap
    // it in sorted().
    static QStringList ids(const QList<BillSearchResult> &results)
    {
        QStringList list;
        for (const BillSearchResult &r : results)
            list << r.orderId;
        return list;
    }
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    // Declared before the repository, which gets pointers to it, so that it is destroyed after it.
    RecordingSync sync;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<BillSearchService> search;
};

} // namespace

TEST_F(BillSearchServiceTest, TextFindsIdsTablesPeopleAmountsAndItems)
{
    struct Case
    {
        const char *query;
        // Written in ascending order, because the test sorts just the actual ids before comparing.
        QStringList found;
    };
    // Amounts match as rounded text: 249.5 is looked up as 250, so 249 finds nothing. Table 5
    // misses ORD-A-001, which sits at table 5, because the table number does not contain the whole
    // query and its amount, 1042, has no 5.
    const Case cases[] = {
        {"042", {u"ORD-A-001"_s, u"ORD-H-042"_s}},      // an amount of 1042, and an id
        {"250", {u"ORD-H-042"_s, u"ORD-H-100"_s}},      // 249.50 rounds to 250
        {"249", {}},
        {"Table 5", {u"ORD-H-042"_s, u"ORD-H-100"_s}},  // only its digit 5, against the amounts
        {"  PRIYA ", {u"ORD-A-002"_s}},                 // trimmed, any case
        {"98765", {u"ORD-A-002"_s}},                    // the phone
        {"kumar", {u"ORD-H-100"_s}},
        {"dosa", {u"ORD-H-042"_s}},                     // a closed bill's line
        {"tea", {u"ORD-A-001"_s}},                      // a running line; the voided bill is not kept
        {"12", {u"ORD-A-002"_s, u"ORD-A-004"_s}},       // an amount of 120, and table 12
        {"ord-h-3", {}},                                // a closed bill with nothing on it
        {"ord-a-003", {}},                              // an empty running order
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(sorted(ids(search->search(QString::fromUtf8(c.query)))), c.found);
    }
}

TEST_F(BillSearchServiceTest, FiltersStatusesTypesAndDays)
{
    // With no text and no filter the answer is empty, not the whole list. Text made of spaces
    // counts as no text.
    EXPECT_TRUE(search->filtered({}, {}, std::nullopt, {}).isEmpty());
    EXPECT_TRUE(search->search(u"   "_s).isEmpty());

    // A single status is enough of a filter. ORD-H-200 is voided too, but it is missing because
    // voided closed bills are not in the cache.
    EXPECT_EQ(ids(search->filtered({}, {}, std::nullopt, {BillSearchStatus::voided})),
              QStringList({u"ORD-A-002"_s}));
    EXPECT_EQ(sorted(ids(search->filtered({}, {}, std::nullopt, {BillSearchStatus::completed}))),
              QStringList({u"ORD-H-042"_s, u"ORD-H-100"_s, u"ORD-H-400"_s}));
    // A record without a type: dine-in with a table (H-100), else a quick bill (H-400).
    EXPECT_EQ(ids(search->filtered({}, {OrderType::dineIn}, std::nullopt,
                                   {BillSearchStatus::completed})),
              QStringList({u"ORD-H-100"_s}));
    EXPECT_EQ(ids(search->filtered({}, {OrderType::quickBill}, std::nullopt,
                                   {BillSearchStatus::completed})),
              QStringList({u"ORD-H-400"_s}));
    // Text and filters must both hold: 2 occurs in several ids and amounts, and the type leaves
    // one bill.
    EXPECT_EQ(ids(search->filtered(u"2"_s, {OrderType::delivery}, std::nullopt, {})),
              QStringList({u"ORD-H-042"_s}));

    // A range ending today runs to midnight; one ending on the 9th stops before the 10th.
    const auto today = BillSearchRange::fromDates(QDate(2026, 3, 10), QDate(2026, 3, 10));
    EXPECT_EQ(sorted(ids(search->filtered({}, {}, today, {}))),
              QStringList({u"ORD-A-001"_s, u"ORD-A-002"_s, u"ORD-A-004"_s, u"ORD-H-400"_s}));
    // ORD-H-400, at 00:00 on the 10th, falls just outside, while the bill at 13:00 on the 8th is
    // inside.
    const auto earlier = BillSearchRange::fromDates(QDate(2026, 3, 8), QDate(2026, 3, 9));
    EXPECT_EQ(sorted(ids(search->filtered({}, {}, earlier, {}))),
              QStringList({u"ORD-H-042"_s, u"ORD-H-100"_s}));
}

TEST_F(BillSearchServiceTest, SortsLimitsAndSums)
{
    const auto week = BillSearchRange::fromDates(QDate(2026, 3, 7), QDate(2026, 3, 10));
    const QStringList newest{u"ORD-A-004"_s, u"ORD-A-002"_s, u"ORD-A-001"_s,
                             u"ORD-H-400"_s, u"ORD-H-042"_s, u"ORD-H-100"_s};
    EXPECT_EQ(ids(search->search({}, {}, week)), newest);
    QStringList oldest = newest;
    // Plain reversal is a valid expectation because no two of these bills share a time.
    std::reverse(oldest.begin(), oldest.end());
    EXPECT_EQ(ids(search->search({}, {}, week, BillSearchSort::oldest)), oldest);
    // Sorting uses exact amounts: 1042, 250, 249.5, 120, 100, 0. Rounded ones would leave 250 and
    // 249.5 tied.
    EXPECT_EQ(ids(search->search({}, {}, week, BillSearchSort::highestAmount)),
              QStringList({u"ORD-A-001"_s, u"ORD-H-100"_s, u"ORD-H-042"_s, u"ORD-A-002"_s,
                           u"ORD-H-400"_s, u"ORD-A-004"_s}));

    // The sum is exact as well: 249.5 + 250 = 499.5, although both bills matched as 250.
    EXPECT_EQ(search->searchSummary(u"250"_s), (BillSearchSummary{2, 499.5}));
    QList<BillSearchResult> three(3);
    three[0].amount = 100;
    three[1].amount = 250.5;
    three[2].amount = 49.5;
    EXPECT_EQ(BillSearchService::summarize(three), (BillSearchSummary{3, 400.0}));

    // 24 more running bills: a search lists 20, its summary counts all 28 of today's.
    for (int i = 0; i < 24; ++i)
        running(u"ORD-B-%1"_s.arg(i, 2, 10, QChar(u'0')), at(3, 10, 9, i), OrderContext::quickBill(),
                {{u"Tea"_s, 10}});
    // All 24 ids match, and the list stops at 20.
    EXPECT_EQ(search->search(u"ord-b"_s).size(), 20);
    const auto today = BillSearchRange::fromDates(QDate(2026, 3, 10), QDate(2026, 3, 10));
    // The 24 new bills join ORD-A-001, ORD-A-002, ORD-A-004 and ORD-H-400, giving 28. The empty
    // order is not counted.
    EXPECT_EQ(search->searchSummary({}, {}, today).count, 28);
    // The open list: the five newest running bills, whatever their status.
    EXPECT_EQ(ids(search->recentActive()),
              QStringList({u"ORD-A-004"_s, u"ORD-A-002"_s, u"ORD-A-001"_s, u"ORD-B-23"_s,
                           u"ORD-B-22"_s}));
}

TEST_F(BillSearchServiceTest, ResultsCarryTheOrderTheyCameFrom)
{
    const auto open = search->search(u"ord-a-001"_s);
    // Stops the test here on a miss, since the next lines index the first result.
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].status, BillSearchStatus::open);
    EXPECT_EQ(open[0].tableNumber, u"5"_s);
    EXPECT_EQ(open[0].orderType, OrderType::dineIn);
    EXPECT_EQ(open[0].itemCount, 1);
    ASSERT_TRUE(open[0].runningOrder);
    EXPECT_EQ(open[0].runningOrder->orderId, u"ORD-A-001"_s);
    // A result has its running order or its closed record set, according to its source, and the
    // other stays empty.
    EXPECT_FALSE(open[0].closedRecord);

    const auto done = search->search(u"kumar"_s);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0].status, BillSearchStatus::completed);
    EXPECT_EQ(done[0].amount, 250.0);
    EXPECT_EQ(done[0].time, at(3, 8, 13));
    ASSERT_TRUE(done[0].closedRecord);
    EXPECT_EQ(done[0].closedRecord->customerName, u"Ravi Kumar"_s);
    EXPECT_FALSE(done[0].runningOrder);
}

TEST_F(BillSearchServiceTest, HistoryIsReadAtMostOncePerFiveMinutesForAStart)
{
    // A second service over the same stores, left unprimed, so its cache starts empty.
    BillSearchService fresh(*repository, *history, [] { return GstSettings{}; },
                            [this] { return now; });
    EXPECT_FALSE(fresh.cacheCovers(now.addDays(-1)));
    EXPECT_TRUE(fresh.historyResults().isEmpty());
    EXPECT_TRUE(fresh.search(u"dosa"_s).isEmpty()); // nothing cached yet

    // The default window reaches back 30 days from the time of the read, and its first second is
    // included.
    EXPECT_TRUE(search->cacheCovers(now.addDays(-30)));
    EXPECT_FALSE(search->cacheCovers(now.addDays(-30).addSecs(-1)));

    // Settled after the fetch: not found until a fetch reads the store again.
    closed(u"ORD-H-500"_s, at(3, 10, 11, 59), 75, {}, {u"Kulfi"_s});
    // At 299 seconds the cache is still fresh and the prime reads nothing. At 300 it has expired
    // and covers no start, however recent.
    now = now.addSecs(299);
    search->primeHistory();
    EXPECT_TRUE(search->search(u"kulfi"_s).isEmpty());
    now = now.addSecs(1);
    EXPECT_FALSE(search->cacheCovers(now.addDays(-1)));
    search->primeHistory();
    EXPECT_EQ(ids(search->search(u"kulfi"_s)), QStringList({u"ORD-H-500"_s}));

    // A range that starts before the covered start reads at once.
    closed(u"ORD-H-600"_s, at(3, 10, 11, 58), 80, {}, {u"Falooda"_s});
    search->primeHistory(BillSearchRange::fromDates(QDate(2026, 3, 9), QDate(2026, 3, 10)));
    EXPECT_TRUE(search->search(u"falooda"_s).isEmpty()); // the cache covers the 9th already
    // The cache is seconds old at most here, but 1 January lies before its start, so age does not
    // matter and the store is read.
    search->primeHistory(BillSearchRange::fromDates(QDate(2026, 1, 1), QDate(2026, 3, 10)));
    EXPECT_EQ(ids(search->search(u"falooda"_s)), QStringList({u"ORD-H-600"_s}));
}

// Primes that run together: the one that ends after a later prime filled the cache is dropped,
// and a 30-day read never narrows a fresh 90-day cache, whichever started first.
TEST_F(BillSearchServiceTest, APrimeEndingAfterAWiderOneIsDropped)
{
    // Going back 89 days and counting today gives 90 days, from 11 December to 10 March.
    const BillSearchRange ninety = BillSearchRange::fromDates(now.date().addDays(-89), now.date());
    for (const bool thirtyFirst : {true, false}) {
        SCOPED_TRACE(thirtyFirst ? "30 days started first" : "90 days started first");
        BillSearchService fresh(*repository, *history, [] { return GstSettings{false, 0.0}; },
                                [this] { return now; });
        // Each read is a real store read that waits for its release.
        QList<std::shared_ptr<QTimer>> gates;
        // The body uses the captures again after its wait, so the lambda has to outlive both
        // reads.
        fresh.setHistoryRead([&](QDateTime start, QDateTime end, int limit) -> QCoro::Task<QList<OrderRecord>> {
            // Shared between the waiting read and the list, so the timer lives until both have let
            // go of it.
            auto gate = std::make_shared<QTimer>();
            gate->setSingleShot(true);
            // It must be running before the wait, because awaiting an inactive timer returns at
            // once. An hour is far beyond the 10-second limits below.
            gate->start(3600000); // until released
            gates.append(gate);
            co_await *gate;
            co_return ReportService::getOrders(start, 0, limit, end, false, *history);
        });
        std::optional<QCoro::Task<>> first;
        std::optional<QCoro::Task<>> second;
        first.emplace(thirtyFirst ? fresh.prime() : fresh.prime(ninety));
        second.emplace(thirtyFirst ? fresh.prime(ninety) : fresh.prime());
        // Tasks run up to their first wait when created, so both gates exist by now, in start
        // order. Two gates also show that the second prime did not join the first.
        ASSERT_EQ(gates.size(), 2);
        const int wide = thirtyFirst ? 1 : 0;
        // Restarting with 0 fires the timer on the next turn of the event loop, which resumes that
        // read.
        gates[wide]->start(0); // the 90-day read ends first
        ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.hasCachedHistory(); }, 10000));
        gates[1 - wide]->start(0); // then the 30-day read
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->isReady() && second->isReady(); }, 10000));
        // A cache narrowed to 30 days would start in February and fail this.
        EXPECT_TRUE(fresh.cacheCovers(ninety.start));
        EXPECT_EQ(ids(fresh.search(u"kumar"_s)), QStringList{u"ORD-H-100"_s});
    }
}

TEST_F(BillSearchServiceTest, AFailedPrimeLeavesTheCacheAndReachesTheCaller)
{
    // The co_return is not reached, but it makes the lambda a coroutine, so the exception is
    // stored in the task instead of leaving the call itself.
    search->setHistoryRead([](QDateTime, QDateTime, int) -> QCoro::Task<QList<OrderRecord>> {
        throw std::runtime_error("store closed");
        co_return QList<OrderRecord>{};
    });
    const BillSearchRange ninety = BillSearchRange::fromDates(now.date().addDays(-89), now.date());
    // The range must be wider than the primed 30 days; otherwise the fresh cache would answer and
    // the failing read would not run.
    EXPECT_THROW(syncWait(search->prime(ninety)), std::runtime_error);
    EXPECT_FALSE(search->cacheCovers(ninety.start));
    EXPECT_EQ(ids(search->search(u"dosa"_s)), QStringList{u"ORD-H-042"_s}); // the 30 days held
}
