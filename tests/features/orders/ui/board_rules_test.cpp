// The board's rules without its widgets: stages, filter and sort, figures, counts and actions.
#include "board_fixture.h"

#include "core/theme/contrast.h"
#include "design/theme/app_theme_context.h"

using namespace Qt::StringLiterals;
using namespace ActiveOrdersScreenState;

namespace {

// Adds nothing to the shared fixture and gives these tests a suite name of their own. Rules that
// depend on time get localNow, or an offset from it, as an argument, so ages are exact to the
// second and no test has to wait.
class BoardRulesTest : public BoardFixture
{
};

// Builds an order with no items, no comments and no kitchen ticket time, so its age counts from
// createdAt until a test sets preparingSince. The default status puts it in stage 1, which keeps
// it on the board even though it is empty.
RestaurantOrder order(const QString &id, OrderContext context, QDateTime createdAt,
                      OrderStatus status = OrderStatus::preparing)
{
    RestaurantOrder o = RestaurantOrder::create(id, std::move(context), std::move(createdAt));
    o.status = status;
    return o;
}

} // namespace

TEST_F(BoardRulesTest, StatusThemeLabelsColoursAndTheOverdueMark)
{
    EXPECT_EQ(OrderStatusTheme::labelFor(OrderStatus::completed), u"Collected"_s);
    EXPECT_EQ(OrderStatusTheme::labelFor(OrderStatus::billed), u"Awaiting payment"_s);
    EXPECT_EQ(OrderStatusTheme::labelFor(OrderStatus::ready), u"Ready to serve"_s);
    // The theme is global state that the colour lookups read, so it has to be set before any
    // colour is compared.
    ThemeController::instance().setThemeMode(AppThemeMode::light);
    EXPECT_EQ(OrderStatusTheme::colorFor(OrderStatus::ready), QColor(0xFF2F6D32));
    EXPECT_EQ(OrderStatusTheme::colorFor(OrderStatus::cancelled), QColor(0xFFBA160A));
    EXPECT_EQ(OrderStatusTheme::colorFor(OrderStatus::open),
              AppThemeContext::semanticColors().warning);

    const RestaurantOrder o = order(u"A"_s, OrderContext::quickBill(), localNow);
    // The limit is inclusive: at 29:59 the order is still on time, at exactly 30:00 it is overdue.
    EXPECT_FALSE(OrderStatusTheme::isOverdue(o, localNow.addSecs(29 * 60 + 59)));
    EXPECT_TRUE(OrderStatusTheme::isOverdue(o, localNow.addSecs(30 * 60)));

    EXPECT_EQ(OrderTypeLook::colorFor(OrderType::quickBill), QColor(0xFF8A5100));
    // The order sheet's and the kitchen card's TAKEAWAY read 1.52:1 in the light theme.
    for (const OrderType type :
         {OrderType::dineIn, OrderType::quickBill, OrderType::delivery, OrderType::roomService})
        EXPECT_GE(Contrast::ratio(OrderTypeLook::colorFor(type, true),
                                  AppThemeContext::semanticColors().surface),
                  Contrast::bodyText)
            << qPrintable(OrderTypeLook::badgeLabel(type));
    // Switched only after the contrast loop, which must measure the light colours against the
    // light surface.
    ThemeController::instance().setThemeMode(AppThemeMode::dark);
    EXPECT_EQ(OrderTypeLook::colorFor(OrderType::quickBill), QColor(0xFFFFC107));
}

TEST_F(BoardRulesTest, DraftsAndStagelessOrdersStayOffTheBoard)
{
    RestaurantOrder draft = order(u"D"_s, OrderContext::quickBill(), localNow, OrderStatus::open);
    // Copied from the draft so that, apart from the id, the comment is the only difference: a
    // comment alone brings an empty open order onto the board.
    RestaurantOrder commented = draft;
    commented.orderId = u"C"_s;
    commented.comments = u"no onions"_s;
    // A cancelled copy that arrived from another device has no stage: counted nowhere.
    RestaurantOrder cancelled = order(u"X"_s, OrderContext::dineIn(u"3"_s), localNow,
                                      OrderStatus::cancelled);
    // With an item on it, the order cannot be left out for being empty, so its status must be the
    // reason. The paid copy below inherits the item for the same purpose.
    cancelled.items << BoardFixture::line(u"Tea"_s, 20, 1);
    RestaurantOrder paid = cancelled;
    paid.orderId = u"P"_s;
    paid.status = OrderStatus::paid;
    const auto shown = boardOrders({draft, commented, cancelled, paid});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].orderId, u"C"_s);
    EXPECT_EQ(statsPill(shown).orders, 1);

    struct Case
    {
        OrderStatus status;
        int stage;
    };
    // Stages 0 to 3 are the board's columns and -1 means no column. Four statuses share stage 3,
    // since served, collected, dispatched and billed orders all still wait to be settled.
    const Case cases[] = {{OrderStatus::open, 0},       {OrderStatus::preparing, 1},
                          {OrderStatus::ready, 2},      {OrderStatus::billed, 3},
                          {OrderStatus::served, 3},     {OrderStatus::completed, 3},
                          {OrderStatus::dispatched, 3}, {OrderStatus::paid, -1},
                          {OrderStatus::cancelled, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(stageOf(c.status), c.stage) << int(c.status);
}

TEST_F(BoardRulesTest, SearchIsTrimmedCaseBlindAndMatchesAnywhere)
{
    OrderContext anit = OrderContext::quickBill();
    // Holds "t1" only in the middle and in another case, so a search that matched prefixes or
    // exact case would miss it.
    anit.customerName = u"Anit1"_s;
    OrderContext phone = OrderContext::quickBill();
    phone.customerPhone = u"9876500000"_s;
    OrderContext address = delivery(u"Meera"_s);
    address.customerAddress = u"Flat 3, MG Road"_s;
    const QList<RestaurantOrder> orders{
        order(u"T1"_s, OrderContext::dineIn(u"T1"_s), localNow),
        order(u"T12"_s, OrderContext::dineIn(u"t12"_s), localNow),
        order(u"T2"_s, OrderContext::dineIn(u"2"_s), localNow),
        order(u"AN"_s, anit, localNow),
        order(u"PH"_s, phone, localNow),
        order(u"AD"_s, address, localNow),
    };
    // Returns the matching ids in alphabetical order, so these checks do not depend on how the
    // board sorts. Leaving out the filter means all order types.
    const auto ids = [&](const QString &search, std::optional<OrderType> filter = {}) {
        QStringList list;
        for (const auto &o : filterAndSort(orders, filter, search, localNow))
            list << o.orderId;
        list.sort();
        return list;
    };
    // Trimmed and compared without case, the search finds "Anit1", "T1" and "t12", but not the
    // order at table 2.
    EXPECT_EQ(ids(u"  T1 "_s), (QStringList{u"AN"_s, u"T1"_s, u"T12"_s}));
    EXPECT_EQ(ids(u"98765"_s), QStringList{u"PH"_s});
    EXPECT_EQ(ids(u"mg road"_s), QStringList{u"AD"_s});
    // Blanks trim to an empty search, which keeps all six orders instead of matching none.
    EXPECT_EQ(ids(u"   "_s).size(), 6);
    EXPECT_EQ(ids(QString(), OrderType::delivery), QStringList{u"AD"_s});
    // Type and search must both hold: "t1" matches three orders, of which only one is a quick
    // bill.
    EXPECT_EQ(ids(u"t1"_s, OrderType::quickBill), QStringList{u"AN"_s});
}

TEST_F(BoardRulesTest, OverdueFirstThenOldestFirst)
{
    // Listed out of order on purpose, so the expected result cannot come from keeping the input
    // order.
    const QList<RestaurantOrder> orders{
        order(u"recent"_s, OrderContext::dineIn(u"1"_s), localNow.addSecs(-5 * 60)),
        order(u"overdue40"_s, OrderContext::dineIn(u"2"_s), localNow.addSecs(-40 * 60)),
        order(u"fresh"_s, OrderContext::dineIn(u"3"_s), localNow.addSecs(-1 * 60)),
        order(u"overdue90"_s, OrderContext::dineIn(u"4"_s), localNow.addSecs(-90 * 60)),
    };
    QStringList ids;
    for (const auto &o : filterAndSort(orders, std::nullopt, QString(), localNow))
        ids << o.orderId;
    EXPECT_EQ(ids, (QStringList{u"overdue90"_s, u"overdue40"_s, u"recent"_s, u"fresh"_s}));
}

// A takeaway bill opened half an hour before its kitchen ticket was "Overdue" on the board the
// moment the kitchen got it, and read ahead of tickets sent before it. An order times from its
// first ticket; one that has had none, from its creation.
TEST_F(BoardRulesTest, TheOverdueMarkAndTheOrderCountFromTheFirstKitchenTicket)
{
    // Works on a copy and moves only the ticket time, leaving the creation time as it was, so the
    // two can disagree.
    const auto sentAt = [this](RestaurantOrder o, int minutesAgo) {
        o.preparingSince = localNow.addSecs(-60LL * minutesAgo);
        return o;
    };
    // By creation the ages are 20, 10, 40 and 35 minutes; by first ticket they are 5, 6, 1 and,
    // for the order without one, still 35. Sorting by creation would put TK first, while the rule
    // puts it last.
    const QList<RestaurantOrder> orders{
        sentAt(order(u"T8"_s, OrderContext::dineIn(u"8"_s), localNow.addSecs(-20 * 60)), 5),
        sentAt(order(u"T9"_s, OrderContext::dineIn(u"9"_s), localNow.addSecs(-10 * 60)), 6),
        sentAt(order(u"TK"_s, OrderContext::quickBill(), localNow.addSecs(-40 * 60)), 1),
        order(u"waiting"_s, OrderContext::dineIn(u"2"_s), localNow.addSecs(-35 * 60),
              OrderStatus::open),
    };
    EXPECT_FALSE(OrderStatusTheme::isOverdue(orders.at(2), localNow));
    // The ticket is 1 minute old at localNow, so 29 more minutes bring it to exactly 30.
    EXPECT_TRUE(OrderStatusTheme::isOverdue(orders.at(2), localNow.addSecs(29 * 60)));
    EXPECT_TRUE(OrderStatusTheme::isOverdue(orders.at(3), localNow));
    QStringList ids;
    for (const auto &o : filterAndSort(orders, std::nullopt, QString(), localNow))
        ids << o.orderId;
    EXPECT_EQ(ids, (QStringList{u"waiting"_s, u"T9"_s, u"T8"_s, u"TK"_s}));
}

TEST_F(BoardRulesTest, StatsPillCountsTypesAndTablesEmptyVersusMissing)
{
    OrderContext noTable = OrderContext::dineIn(u"5"_s);
    // Clears the optional itself, which differs from a table whose text is empty.
    noTable.tableNo.reset();
    const QList<RestaurantOrder> orders{
        order(u"a"_s, OrderContext::dineIn(u"4"_s), localNow),
        order(u"b"_s, OrderContext::dineIn(QString()), localNow), // empty text: counts
        order(u"c"_s, noTable, localNow),                         // missing: Orders only
        order(u"d"_s, OrderContext::quickBill(), localNow),
        order(u"e"_s, delivery(), localNow),
        order(u"f"_s, OrderContext::roomService(u"B1"_s, u"Guest"_s, u"204"_s), localNow),
    };
    const StatsPill pill = statsPill(orders);
    EXPECT_EQ(pill.orders, 6);
    // Orders a and b count as tables. The dine-in without a table and the room service order
    // appear only in the total, so the other three figures add up to 4 of 6.
    EXPECT_EQ(pill.tables, 2);
    EXPECT_EQ(pill.takeaway, 1);
    EXPECT_EQ(pill.delivery, 1);
}

TEST_F(BoardRulesTest, TotalsFollowTheBillArithmeticUpToItsRoundOff)
{
    AppSettings gst;
    gst.gstEnabled = true;
    gst.gstRate = 5;
    RestaurantOrder o = order(u"A"_s, OrderContext::quickBill(), localNow);
    // 2 x 200 + 35.8 = 435.8, and 5% GST adds 21.79, making 457.59. The round-off of -0.59 then
    // brings the bill to 457.
    o.items << BoardFixture::line(u"Thali"_s, 200, 2) << BoardFixture::line(u"Lassi"_s, 35.8, 1);
    OrderTotals t = calculateOrderTotals(o, gst);
    EXPECT_DOUBLE_EQ(t.subtotal, 435.8);
    EXPECT_DOUBLE_EQ(t.gst, 21.79);
    EXPECT_DOUBLE_EQ(t.serviceCharge, 0);
    EXPECT_DOUBLE_EQ(t.roundOff, -0.59);
    EXPECT_DOUBLE_EQ(t.total, 457); // what the bill collects after its round-off
    EXPECT_EQ(rupees(t.total), u"₹457.00"_s);

    o.discountType = DiscountType::percentage;
    o.discountPercent = 10;
    o.serviceChargePercent = 5;
    t = calculateOrderTotals(o, AppSettings{}); // GST off, rate unset
    EXPECT_DOUBLE_EQ(t.gst, 0);
    // The expected figures come from the billing calculator itself, so this checks that the board
    // and the bill agree instead of pinning numbers. Its total is before round-off, hence the
    // applyRoundOff step below.
    const BillingResult expected = BillingCalculator::calculateWithDiscount(
        DiscountInfo{10, DiscountType::percentage}, false, 0, 435.8, 5);
    EXPECT_DOUBLE_EQ(t.serviceCharge, expected.serviceCharge);
    EXPECT_DOUBLE_EQ(t.total, BillingCalculator::applyRoundOff(expected.total).rounded);
    // Guards the comparison above, which would also pass if both sides had ignored the service
    // charge and returned zero.
    EXPECT_GT(t.serviceCharge, 0);
}

TEST_F(BoardRulesTest, StatStripAverageWaitAndRevenue)
{
    RestaurantOrder a = order(u"a"_s, OrderContext::quickBill(), localNow.addSecs(-10 * 60));
    a.items << BoardFixture::line(u"x"_s, 105.5, 1);
    // The extra 30 seconds show that each wait is cut to whole minutes before averaging. Below,
    // (10 + 15 + 0) / 3 = 8.33 gives 8, while 15.5 would make it 8.5.
    RestaurantOrder b = order(u"b"_s, OrderContext::quickBill(), localNow.addSecs(-15 * 60 - 30));
    b.items << BoardFixture::line(u"y"_s, 200.4, 1);
    RestaurantOrder future = order(u"c"_s, OrderContext::quickBill(), localNow.addSecs(120));
    Stages stages;
    stages[1] = {a, b};
    StatStrip strip = statStrip(stages, localNow, AppSettings{});
    EXPECT_EQ(strip.totalOrders, 2);
    EXPECT_EQ(strip.avgWaitMinutes, 13); // 12.5 goes up
    EXPECT_EQ(rupees(strip.revenueInFlight), u"₹305.00"_s); // 105 + 200 after their round-offs
    EXPECT_EQ(strip.overdue, 0);

    stages[3] = {future}; // a clock behind the order counts as no wait, not a negative one
    strip = statStrip(stages, localNow, AppSettings{});
    EXPECT_EQ(strip.avgWaitMinutes, 8); // (10 + 15 + 0) / 3
    strip = statStrip(stages, localNow.addSecs(20 * 60), AppSettings{});
    EXPECT_EQ(strip.overdue, 2); // a at exactly 30 minutes, b at 35
    EXPECT_EQ(strip.avgWaitMinutes, 28); // (30 + 35 + 18) / 3 = 27.67

    // With no orders there is nothing to divide by, and the average must come out as 0.
    EXPECT_EQ(statStrip(Stages{}, localNow, AppSettings{}).avgWaitMinutes, 0);
}

TEST_F(BoardRulesTest, ActionsByStageAndType)
{
    // One row per situation: the stage and order going in, then the primary label, whether KOT
    // reprint, rider and bill reprint are offered, and the call the runner must record.
    struct Case
    {
        const char *name;
        int stage;
        OrderContext context;
        OrderStatus status;
        QString label;
        bool kot, rider, bill;
        QString primaryCall;
    };
    // KOT reprint is offered in stages 1 and 2. The rider action needs a delivery that is at least
    // ready, so the preparing one has none. Bill reprint is missing only for the new order, and a
    // room order settles through a call of its own.
    const Case cases[] = {
        {"new", 0, OrderContext::dineIn(u"1"_s), OrderStatus::open, u"KOT & Print"_s, false, false,
         false, u"kot O"_s},
        {"new but billed", 3, OrderContext::quickBill(), OrderStatus::billed, u"Settle"_s, false,
         false, true, u"settle O"_s},
        {"preparing", 1, delivery(), OrderStatus::preparing, u"Mark Ready"_s, true, false, true,
         u"ready O"_s},
        {"ready quick bill", 2, OrderContext::quickBill(), OrderStatus::ready,
         u"Complete Order"_s, true, false, true, u"serve O"_s},
        {"ready delivery", 2, delivery(), OrderStatus::ready, u"Dispatch Order"_s, true, true,
         true, u"serve O"_s},
        {"ready dine-in", 2, OrderContext::dineIn(u"1"_s), OrderStatus::ready, u"Serve Order"_s,
         true, false, true, u"serve O"_s},
        {"ready room", 2, OrderContext::roomService(u"B"_s, u"G"_s, u"1"_s), OrderStatus::ready,
         u"Serve Order"_s, true, false, true, u"serve O"_s},
        {"dispatched", 3, delivery(), OrderStatus::dispatched, u"Settle"_s, false, true, true,
         u"settle O"_s},
        {"served room", 3, OrderContext::roomService(u"B"_s, u"G"_s, u"1"_s), OrderStatus::served,
         u"Settle"_s, false, false, true, u"room settle O"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The runner is shared by all rows, so calls left from the previous row would break the
        // exact comparison below.
        runner.calls.clear();
        QStringList openedHere;
        const RestaurantOrder o = order(u"O"_s, c.context, localNow, c.status);
        const OrderActions a = actionsFor(c.stage, o, nullptr, runner,
                                          [&](const RestaurantOrder &x) { openedHere << x.orderId; });
        EXPECT_EQ(a.primaryLabel, c.label);
        // An action that does not apply is left empty, so testing whether it is set tells whether
        // it is offered.
        EXPECT_EQ(bool(a.kotReprintAction), c.kot);
        EXPECT_EQ(bool(a.assignRiderAction), c.rider);
        EXPECT_EQ(bool(a.billReprintAction), c.bill);
        a.primaryAction();
        a.openAction();
        // Checked after both actions have run, so it also proves that opening goes to the callback
        // and not through the runner.
        EXPECT_EQ(runner.calls, QStringList{c.primaryCall});
        EXPECT_EQ(openedHere, QStringList{u"O"_s});
    }
}

TEST_F(BoardRulesTest, ActorNameFallsBackToTheOwner)
{
    AppSettings s;
    EXPECT_EQ(actorName(s), u"Owner"_s);
    s.selectedCashier = u"Asha"_s;
    EXPECT_EQ(actorName(s), u"Asha"_s);
    // The selected cashier stays set here, which shows that the assigned one wins over it.
    s.assignedCashier = u"Bala"_s;
    EXPECT_EQ(actorName(s), u"Bala"_s);
}
