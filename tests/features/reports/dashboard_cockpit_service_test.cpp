/*
 * Checks what the dashboard service derives from stored tables, running orders, products and
 * history: the floor cells, kitchen tickets, attention items and sales pace. Each test writes its
 * state into real stores, calls build() with the day's records and compares the resulting metrics.
 * Times are set as seconds before the fixture's fixed `now`, so limits can be tested to the
 * second. Waiter calls come from a plain list the test fills.
 */
#include "features/reports/dashboard_cockpit_service.h"

#include "features/catalogue/product_service.h"
#include "features/history/history_fixture.h"
#include "features/qr_order/waiter_calls.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/table_service.h"
#include "support/recording_sync.h"

using namespace Qt::StringLiterals;

namespace {

// Returns whatever list the test has put in, so the time of a waiter call can be chosen freely.
class ListedCalls final : public PendingWaiterCalls
{
public:
    QList<WaiterCall> calls;
    [[nodiscard]] QList<WaiterCall> pending() const override { return calls; }
};

// The real table, running-order, product and history stores at 12:00 on 10 March 2026, business
// day from 10:00.
class DashboardCockpitServiceTest : public HistoryFixture
{
public: // the cases of a table drive it
    // The order follows the dependencies: the table service keeps company with the order store it
    // is given, and the cockpit takes pointers to all the others, so it is built last and TearDown
    // resets it first.
    void SetUp() override
    {
        HistoryFixture::SetUp();
        repository = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                       box(OrderRepository::TombstonesBoxName),
                                                       &sync, &sync);
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *repository);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName));
        // The hour 10 is the start of the business day. The clock is a lambda that reads `now` on
        // each call, so a test can move the time after the cockpit is built.
        cockpit = std::make_unique<DashboardCockpitService>(DashboardCockpitService::Dependencies{
            tables.get(), repository.get(), &calls, products.get(), history.get(),
            [] { return 10; }, [this] { return now; }});
    }
    void TearDown() override
    {
        cockpit.reset();
        products.reset();
        tables.reset();
        repository.reset();
        HistoryFixture::TearDown();
    }

    // Table `number` with the given status, running since `seconds` ago; with lines, a running
    // order (its status, preparing since `preparingSeconds` ago, lines of qty/printed/fromQr).
    struct Line
    {
        // Units ordered and units already sent to the kitchen. The difference is what still waits:
        // qty 3 with printed 1 leaves 2.
        int qty;
        int printed;
        bool fromQr;
    };
    // Leaving `lines` out gives a table without an order, while an empty list gives it an order
    // with no lines. Both count as seated with nothing ordered, but they reach the service by
    // different paths.
    void table(int number, TableStatus status, std::optional<int> runningSeconds = std::nullopt,
               std::optional<QList<Line>> lines = std::nullopt,
               std::optional<int> preparingSeconds = std::nullopt)
    {
        TableModel t;
        t.tableNumber = number;
        t.status = status;
        if (runningSeconds)
            t.startedAt = now.addSecs(-*runningSeconds);
        if (lines) {
            const QString id = u"ORD-T%1"_s.arg(number);
            // The order starts when the table does; without a running time it starts at `now`.
            RestaurantOrder order = RestaurantOrder::create(id, OrderContext::dineIn(QString::number(number)),
                                                            now.addSecs(-runningSeconds.value_or(0)));
            for (const Line &l : *lines) {
                CartItem item;
                item.product.id = u"p-dosa"_s;
                item.product.name = u"Dosa"_s;
                item.qty = l.qty;
                item.printedQty = l.printed;
                item.fromQrOrder = l.fromQr;
                // Fixed at 5 minutes ago whatever the table's running time, so a waiting time
                // taken from the lines can be told from one taken from the table.
                item.addedAt = now.addSecs(-300);
                order.items << item;
            }
            if (preparingSeconds) {
                order.status = OrderStatus::preparing;
                order.preparingSince = now.addSecs(-*preparingSeconds);
            }
            repository->save(order);
            // This id is the link from table to order; without it the saved order would belong to
            // no table.
            t.activeOrderId = id;
        }
        tables->save(t);
    }
    // Joins title and detail into one string per item, so that one list comparison checks number,
    // order and wording.
    QStringList titles(const CockpitMetrics &m) const
    {
        QStringList out;
        for (const AttentionItem &i : m.attentionItems)
            out << i.title + u" | "_s + i.detail;
        return out;
    }

    using HistoryFixture::now;
    RecordingSync sync;
    ListedCalls calls;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<DashboardCockpitService> cockpit;
};

} // namespace

TEST_F(DashboardCockpitServiceTest, EachTableStateGivesItsCellAndAttention)
{
    // The set-up receives the fixture as a parameter because the cases are built before the loop
    // runs them. `cell` is the label on the floor and `attention` the full list expected, empty
    // when nothing needs the staff.
    struct Case
    {
        const char *name;
        std::function<void(DashboardCockpitServiceTest &)> setUp;
        QString cell;
        QStringList attention;
    };
    // The pairs sit on either side of a limit. 719 seconds is 11m59s, shown as 11m and not
    // overdue, while 720 is 12 minutes and is. Likewise 1199 seconds shows a plain 19m, and 1200
    // makes the table idle at 20m.
    const QList<Case> cases{
        {"cooking 11m59s", [](auto &t) { t.table(4, TableStatus::running, 1500, QList<Line>{{2, 2, false}}, 719); },
         u"Cooking · 11m"_s, {}},
        {"kitchen at 12m, also with unsent lines",
         [](auto &t) { t.table(4, TableStatus::running, 1500, QList<Line>{{2, 1, false}}, 720); },
         u"Kitchen 12m"_s, {u"1 kitchen ticket overdue | Table 4 (12m)"_s}},
        {"no lines at 19m59s", [](auto &t) { t.table(4, TableStatus::running, 1199, QList<Line>{}); },
         u"19m"_s, {}},
        {"idle at 20m", [](auto &t) { t.table(4, TableStatus::running, 1200); }, u"Idle 20m"_s,
         {u"Table 4 idle 20m | Seated, no order placed yet"_s}},
        {"QR lines not sent", [](auto &t) { t.table(4, TableStatus::running, 300, QList<Line>{{3, 1, true}}); },
         u"QR order · 5m"_s,
         {u"1 table waiting to send | Tables 4 — items not sent to kitchen"_s}},
        {"staff lines not sent", [](auto &t) { t.table(4, TableStatus::running, 300, QList<Line>{{1, 0, false}}); },
         u"Order pending"_s,
         {u"1 table waiting to send | Tables 4 — items not sent to kitchen"_s}},
        {"bill printed", [](auto &t) { t.table(4, TableStatus::print, 600); }, u"Bill printed"_s,
         {u"Table 4 bill printed | Bill printed, not yet settled"_s}},
        {"a waiter call overrides all",
         [](auto &t) {
             // 900 seconds of cooking and one unsent unit would each give an entry of their own,
             // yet the call alone is expected.
             t.table(4, TableStatus::running, 1500, QList<Line>{{2, 1, false}}, 900);
             // 185 seconds are 3 minutes and 5 seconds, shown as 3 whole minutes.
             t.calls.calls = {{4, t.now.addSecs(-185)}};
         },
         u"Waiter called"_s, {u"Table 4 called for staff | 3 min ago"_s}},
        {"reserved", [](auto &t) { t.table(4, TableStatus::reserved); }, u"Reserved"_s, {}},
    };
    for (const Case &c : cases) {
        // Table, order and calls of the case before are removed, so the single cell read below
        // belongs to this case.
        box(TableService::BoxName).clear();
        box(OrderRepository::BoxName).clear();
        calls.calls.clear();
        c.setUp(*this);
        const CockpitMetrics m = cockpit->build({});
        ASSERT_EQ(m.floorStatuses.size(), 1) << c.name;
        EXPECT_EQ(m.floorStatuses.first().label, c.cell) << c.name;
        EXPECT_EQ(titles(m), c.attention) << c.name;
    }
}

TEST_F(DashboardCockpitServiceTest, TicketsAndTheTablesTickerOfAnOverdueTable)
{
    table(2, TableStatus::available);
    // Overdue at 900 / 60 = 15 minutes, and with unsent units on both lines: (3 - 1) + (3 - 1) =
    // 4. The table gives a cooking and a waiting ticket, but one attention item, for the overdue
    // kitchen.
    table(4, TableStatus::running, 1800, QList<Line>{{3, 1, false}, {3, 1, true}}, 900);
    table(7, TableStatus::running, 2400);
    table(8, TableStatus::running, 1500);
    table(9, TableStatus::running, 1320);
    // Given in descending order, while the message is expected to list them as 12, 31.
    calls.calls = {{31, now.addSecs(-60)}, {12, now.addSecs(-120)}}; // tables not stored
    const CockpitMetrics m = cockpit->build({});
    QList<int> cells;
    for (const FloorTableStatus &s : m.floorStatuses)
        cells << s.tableNumber;
    EXPECT_EQ(cells, (QList<int>{4, 7, 8, 9})); // the empty table 2 has no cell
    ASSERT_EQ(m.cookingTickets.size(), 1);
    EXPECT_EQ(m.cookingTickets.first().itemCount, 2);   // lines
    ASSERT_EQ(m.waitingTickets.size(), 1);
    EXPECT_EQ(m.waitingTickets.first().itemCount, 4);   // unsent units
    EXPECT_TRUE(m.waitingTickets.first().hasQrItems);
    // Counted from when the lines were added, 300 seconds ago, not from the 15 minutes of cooking
    // or the 30 minutes the table has been running.
    EXPECT_EQ(m.waitingTickets.first().minutes, 5);
    // The three idle tables share one item: table 7 is named with its 2400 / 60 = 40 minutes, and
    // tables 8 and 9 are the "+2 more".
    EXPECT_EQ(titles(m), (QStringList{u"1 kitchen ticket overdue | Table 4 (15m)"_s,
                                      u"2 tables called for staff | Tables 12, 31"_s,
                                      u"Table 7 idle 40m +2 more | Seated, no order placed yet"_s}));
    // The ticker shows the same item in capitals, with title and detail joined by a dash.
    EXPECT_TRUE(TableFigures::attentionEntries({}, now, m.attentionItems)
                    .contains(u"1 KITCHEN TICKET OVERDUE — TABLE 4 (15M)"_s));
}

TEST_F(DashboardCockpitServiceTest, LowStockEstimatesAtTodaysPace)
{
    Product dosa;
    dosa.id = u"p-dosa"_s;
    dosa.name = u"Dosa batter"_s;
    dosa.trackInventory = true;
    dosa.stockQuantity = 6;
    // Copied from the first product, so it tracks its stock as well. It becomes the "+1 more" in
    // the messages.
    Product ghee = dosa;
    ghee.id = u"p-ghee"_s;
    ghee.name = u"Ghee"_s;
    ghee.stockQuantity = 2;
    products->save(dosa);
    products->save(ghee);
    QJsonObject sold = paidRecord(u"S1"_s);
    // The sold line is called "Dosa" but the product "Dosa batter", so the product id is what ties
    // the sale to the stock.
    sold.insert(u"items"_s, QJsonArray{QJsonObject{{u"productId"_s, u"p-dosa"_s},
                                                  {u"productName"_s, u"Dosa"_s},
                                                  {u"quantity"_s, 3}}});
    const OrderRecord today = OrderRecord::fromMap(JsonDocument::fromObject(sold).root());
    // 12:00 is 2 hours into the business day: 3 sold, 6 left -> 240 minutes.
    EXPECT_EQ(titles(cockpit->build({today})),
              QStringList{u"Dosa batter low +1 more | 6 left · sells out in ~240m at today's pace"_s});
    // Without a sale there is no pace to divide by, so the stock is reported without an estimate.
    EXPECT_EQ(titles(cockpit->build({})), QStringList{u"Dosa batter low +1 more | 6 left"_s});
    // A line refunded went back to stock: it sets no pace.
    sold.insert(u"refunds"_s, QJsonArray{QJsonObject{{u"amount"_s, 10.0},
                                                     {u"method"_s, u"cash"_s},
                                                     {u"itemsDescription"_s, u"3.0x Dosa"_s}}});
    const OrderRecord refunded = OrderRecord::fromMap(JsonDocument::fromObject(sold).root());
    EXPECT_EQ(titles(cockpit->build({refunded})),
              QStringList{u"Dosa batter low +1 more | 6 left"_s});
}

TEST_F(DashboardCockpitServiceTest, PaceComparesTheSameSpanOfSixPastWeekdays)
{
    // Today so far 1000 of revenue; one week back 500 before 12:00 and 5000 after it.
    history->savePaidOrder(u"T1"_s, at(3, 10, 11), paidRecord(u"T1"_s));
    // Exactly seven days before 10 March. The sale at 11:00 lies within the span from 10:00 to
    // 12:00, the one at 15:00 does not.
    history->savePaidOrder(u"W1"_s, at(3, 3, 11), paidRecord(u"W1"_s, 525, 525));
    history->savePaidOrder(u"W1L"_s, at(3, 3, 15), paidRecord(u"W1L"_s, 5250, 5250));
    // No records are passed in, so today's revenue here has to come from the history store.
    const PaceComparison pace = cockpit->build({}).pace;
    ASSERT_EQ(pace.pastRevenues.size(), 6);
    EXPECT_GT(pace.todayRevenue, 0);
    // Fails if the later sale is counted: 500 + 5000 would exceed today's 1000.
    EXPECT_LT(pace.pastRevenues[0], pace.todayRevenue);
    // A weekday without sales stays in the list as zero, which keeps the list at six entries.
    EXPECT_EQ(pace.pastRevenues[1], 0.0);
    EXPECT_TRUE(pace.isBestPace);
    now = at(3, 10, 10); // the very start of the day: nothing sold yet
    // At 10:00 the span is empty, so today and the past days stand at zero alike. A tie at nothing
    // must not be announced as the best pace.
    EXPECT_FALSE(cockpit->build({}).pace.isBestPace);
}
