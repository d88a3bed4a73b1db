/*
 * Builds the detail rail from Inputs made by hand rather than from the stores, then checks the
 * texts it shows and the callbacks its buttons run. A further build call on the same rail replaces
 * what it showed before. The inputs decide the view: without a selected table it is the floor
 * overview, with one it is the order, the reservation or the offer to start an order, depending on
 * the table's state.
 */
#include "tables_ui_fixture.h"

#include "features/tables/ui/table_detail_rail.h"

using namespace Qt::StringLiterals;

namespace {

// Start times are counted back from localNow, and the rail is given the same value as its now, so
// the minutes it shows do not depend on how long a test takes.
class TableDetailRailTest : public TablesUiFixture
{
protected:
    // The table exists in memory only. Its activeOrderId names an order, but the rail has the
    // lines only if the test also passes that order in the Inputs.
    TableModel running(int number, int minutes, double amount = 0)
    {
        TableModel t;
        t.tableNumber = number;
        t.status = TableStatus::running;
        t.activeOrderId = u"ORD-%1"_s.arg(number);
        t.startedAt = localNow.addSecs(-60 * minutes);
        t.amount = amount;
        return t;
    }
    // Fills in now itself, so callers leave it out. The rail is a child of host and is deleted
    // with it; a second call adds another rail and leaves the first one in place.
    TableDetailRail *rail(TableDetailRail::Inputs in)
    {
        auto *r = new TableDetailRail(host);
        r->setGeometry(0, 0, r->width(), 860);
        r->show();
        in.now = localNow;
        r->build(std::move(in));
        settle();
        return r;
    }
    // Each pair is a name and a quantity at a price of 150, so {"Filter Coffee", 2} comes to 300.
    // The name serves as the product id too, which makes two lines of the same name the same
    // product. The total goes to finalTotal and is unset by default.
    static RestaurantOrder order(QList<std::pair<QString, int>> lines, std::optional<double> total = {})
    {
        RestaurantOrder o = RestaurantOrder::create(u"ORD-5"_s, OrderContext::dineIn(u"5"_s),
                                                    QDateTime::currentDateTime());
        for (const auto &[name, qty] : lines) {
            CartItem item;
            item.product.id = name;
            item.product.name = name;
            item.product.price = 150;
            item.qty = qty;
            o.items << item;
        }
        o.finalTotal = total;
        return o;
    }
};

} // namespace

// Of nine tables, seven are running and one is printed, which makes eight open. The revenue is 6 ×
// 100 + 250 = 850, as the first table has no amount and the free one does not count.
TEST_F(TableDetailRailTest, OverviewCountsRevenueAndAttention)
{
    QList<TableModel> tables;
    TableModel edge = running(1, 0);
    edge.startedAt = localNow.addSecs(-(44 * 60 + 59)); // 44 min 59 s: not yet
    tables << edge;
    // Tables 10 to 15 at 45, 55 and so on up to 95 minutes, so the highest number has waited
    // longest.
    for (int i = 0; i < 6; ++i)
        tables << running(10 + i, 45 + i * 10, 100);
    // A printed bill asks for attention whatever its age, which makes this the seventh candidate
    // for six places.
    TableModel printed = running(30, 0, 250);
    printed.status = TableStatus::print;
    printed.startedAt.reset(); // sorts last
    tables << printed;
    TableModel free;
    free.tableNumber = 40;
    tables << free;
    QList<TableModel> selected;
    TableDetailRail *r = rail({.tables = tables,
                               .selectTable = [&](const TableModel &t) { selected << t; }});

    EXPECT_EQ(TableDetailRail::countOf(tables, TableStatus::running), 7);
    EXPECT_EQ(TableDetailRail::openTableCount(tables), 8);
    EXPECT_DOUBLE_EQ(TableDetailRail::openRevenue(tables), 850);
    const QList<TableModel> attention = TableDetailRail::attentionTables(tables, localNow);
    // Stops the test here on a wrong size, because first() and last() need a list that is not
    // empty.
    ASSERT_EQ(attention.size(), 6); // seven need attention, the six longest are listed
    EXPECT_EQ(attention.first().tableNumber, 15);
    EXPECT_EQ(attention.last().tableNumber, 10);

    const QStringList texts = r->shownTexts();
    EXPECT_TRUE(texts.contains(u"FLOOR OVERVIEW"_s));
    EXPECT_TRUE(texts.contains(u"BILL OUT"_s));
    EXPECT_TRUE(texts.contains(u"₹850"_s));
    EXPECT_TRUE(texts.contains(u"Across 8 tables running or awaiting payment"_s));
    EXPECT_TRUE(texts.contains(u"TABLE 15"_s));
    EXPECT_TRUE(texts.contains(u"95 min — check in"_s));
    EXPECT_FALSE(texts.contains(u"TABLE 30"_s)); // the seventh
    // QStringList::contains compares whole entries, so "TABLE 15" does not count as "TABLE 1".
    EXPECT_FALSE(texts.contains(u"TABLE 1"_s));
    // With no table selected there is nothing to close.
    EXPECT_EQ(r->closeButton()->isVisible(), false);

    // The object name of a row ends in its table number; 12 is the table at 65 minutes.
    auto *row = r->findChild<KitButton *>(u"attentionRow_12"_s);
    ASSERT_NE(row, nullptr);
    click(row);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().tableNumber, 12);
}

// Exactly 45 minutes is the first age that counts, the other side of the 44 min 59 s above. The
// rail is then rebuilt with two tables and with none.
TEST_F(TableDetailRailTest, AttentionBoundaryAndTheOneTableLine)
{
    TableModel at45 = running(4, 45, 300);
    TableModel printed = running(7, 3);
    printed.status = TableStatus::print;
    TableDetailRail *r = rail({.tables = {at45}});
    EXPECT_TRUE(r->shownTexts().contains(u"45 min — check in"_s));
    EXPECT_TRUE(r->shownTexts().contains(u"Across 1 table running or awaiting payment"_s));

    // A direct build has to pass now itself. The printed table comes first in the input, so the
    // order checked below is the rail's own sorting: 45 minutes goes ahead of 3.
    r->build({.tables = {printed, at45}, .now = localNow});
    settle();
    const QStringList texts = r->shownTexts();
    EXPECT_TRUE(texts.contains(u"Bill printed — collect payment"_s));
    EXPECT_TRUE(texts.indexOf(u"TABLE 4"_s) < texts.indexOf(u"TABLE 7"_s)); // longest first

    // With no tables at all, the revenue part and the attention part each show a sentence of their
    // own.
    r->build({.tables = {}, .now = localNow});
    settle();
    EXPECT_TRUE(r->shownTexts().contains(u"Nothing running right now"_s));
    EXPECT_TRUE(r->shownTexts().contains(u"All clear — nothing needs attention right now."_s));
}

// One rail is built three times for the same table: a printed bill with lines, a running table
// with a total but no lines, and a table for which no order is given.
TEST_F(TableDetailRailTest, OrderDetailListsLinesAndOffersItsActions)
{
    QStringList ran;
    // The name is captured by value, because the parameter is gone by the time a button is
    // clicked. The list is captured by reference, so all callbacks write to the same one in click
    // order.
    const auto action = [&](const QString &name) { return [&ran, name] { ran << name; }; };
    TableModel table = running(5, 12, 450);
    table.status = TableStatus::print;
    TableDetailRail *r = rail({.selectedTable = table,
                               .order = order({{u"Masala Dosa"_s, 1}, {u"Filter Coffee"_s, 2}}),
                               .openOrder = action(u"open"_s),
                               .settle = action(u"settle"_s),
                               .cancelOrder = action(u"cancel"_s),
                               .close = action(u"close"_s)});
    const QStringList texts = r->shownTexts();
    EXPECT_TRUE(texts.contains(u"TABLE 5"_s));
    EXPECT_TRUE(texts.contains(u"BILL PRINTED"_s));
    EXPECT_TRUE(texts.contains(u"12 min"_s));
    EXPECT_TRUE(texts.contains(u"Masala Dosa"_s));
    // A quantity above one is added to the name, while the single dosa stands without it. The
    // coffee comes to 2 × 150 = 300, and with the dosa to the table's 450.
    EXPECT_TRUE(texts.contains(u"Filter Coffee ×2"_s));
    EXPECT_TRUE(texts.contains(u"₹300"_s));
    EXPECT_TRUE(texts.contains(u"₹450"_s)); // the table's running amount
    EXPECT_EQ(r->button(u"CANCEL ORDER"_s), nullptr); // the order has lines
    click(r->button(u"CHECKOUT / SETTLE"_s));
    click(r->button(u"OPEN ORDER"_s));
    click(r->closeButton());
    // The callbacks ran in the order of the clicks, and each click ran just its own.
    EXPECT_EQ(ran, QStringList({u"settle"_s, u"open"_s, u"close"_s}));

    table.status = TableStatus::running;
    // The cancel callback is passed although no button is expected, so its absence comes from the
    // order's total and not from a missing callback.
    r->build({.selectedTable = table, .order = order({}, 80.0), .cancelOrder = action(u"cancel"_s),
              .now = localNow});
    settle();
    EXPECT_EQ(r->button(u"CHECKOUT / SETTLE"_s), nullptr); // only for a printed bill
    EXPECT_EQ(r->button(u"CANCEL ORDER"_s), nullptr);      // no lines but a total above 0
    EXPECT_TRUE(r->shownTexts().contains(u"No items yet"_s));

    // Neither a start time nor an order is left. A dash is expected, and cancelling is offered
    // even though the table still carries an amount of 450.
    table.startedAt.reset();
    r->build({.selectedTable = table, .cancelOrder = action(u"cancel"_s), .now = localNow});
    settle();
    EXPECT_TRUE(r->shownTexts().contains(u"Order details unavailable"_s));
    EXPECT_TRUE(r->shownTexts().contains(u"—"_s));
    // Must hold before the click, which dereferences the button.
    ASSERT_NE(r->button(u"CANCEL ORDER"_s), nullptr);
    click(r->button(u"CANCEL ORDER"_s));
    EXPECT_EQ(ran.last(), u"cancel"_s);
}

// A dish sent to the kitchen in two rounds is one row of the rail, as the bill lists it.
TEST_F(TableDetailRailTest, ADishOfTwoKitchenRoundsIsOneRow)
{
    // The two coffee lines share a product id, so they merge to 2 + 2 = 4 and 4 × 150 = 600. With
    // the dosa at 150 that is the table's 750.
    TableDetailRail *r =
        rail({.selectedTable = running(5, 12, 750),
              .order = order(
                  {{u"Filter Coffee"_s, 2}, {u"Masala Dosa"_s, 1}, {u"Filter Coffee"_s, 2}})});
    const QStringList texts = r->shownTexts();
    EXPECT_TRUE(texts.contains(u"Filter Coffee ×4"_s)) << texts.join(u" | "_s).toStdString();
    EXPECT_FALSE(texts.contains(u"Filter Coffee ×2"_s));
    EXPECT_TRUE(texts.contains(u"₹600"_s));
}

// The lines are listed before tax and the total after it: ₹350 of dishes stood under "TOTAL ₹367"
// with nothing between them. The GST row closes the gap.
TEST_F(TableDetailRailTest, TheGstOfTheBillStandsBetweenItsLinesAndItsTotal)
{
    // Kept in a variable because the test builds twice from it; rail takes a copy, so changes made
    // here afterwards reach only the next rail.
    TableDetailRail::Inputs in;
    in.selectedTable = running(5, 20, 367);
    in.tables = {*in.selectedTable};
    in.order = order({{u"Paneer Tikka"_s, 1}, {u"Naan"_s, 1}});
    // Raises the naan from the 150 that order() gives, so the dishes come to 150 + 200 = 350. The
    // tax of 17.50 below is 5 % of that.
    in.order->items[1].product.price = 200;
    in.bill.tax = 17.5;
    TableDetailRail *r = rail(in);
    QStringList texts = r->shownTexts();
    EXPECT_TRUE(texts.contains(u"GST"_s));
    EXPECT_TRUE(texts.contains(u"₹17.50"_s));
    EXPECT_TRUE(texts.contains(u"₹367"_s));
    EXPECT_FALSE(texts.contains(u"Round Off"_s));

    // Untaxed: no GST row.
    in.bill.tax = 0;
    // This is a second rail with its own texts, so the GST row of the first cannot be found in it.
    r = rail(in);
    EXPECT_FALSE(r->shownTexts().contains(u"GST"_s));
}

// Table 9 with 10 % off read "Butter Chicken ₹340, Butter Naan ×3 ₹180, GST ₹23.40, TOTAL ₹491":
// the rows came to ₹543.40. The discount, the service charge and the round-off stand between
// the lines and the total too, as on the printed bill.
TEST_F(TableDetailRailTest, EveryFigureOfTheBillStandsBetweenItsLinesAndItsTotal)
{
    TableDetailRail::Inputs in;
    in.selectedTable = running(9, 20, 491);
    in.tables = {*in.selectedTable};
    in.order = order({{u"Butter Chicken"_s, 1}, {u"Butter Naan"_s, 3}});
    // The bill adds up as 340 + 3 × 60 = 520, less 10 % (52) is 468, plus 5 % tax (23.40) is
    // 491.40, and the round-off of −0.40 leaves 491.
    in.order->items[0].product.price = 340;
    in.order->items[1].product.price = 60;
    in.bill.discountPercent = 10;
    in.bill.discountAmount = 52;
    in.bill.tax = 23.4;
    in.bill.grandTotal = 491;
    in.bill.roundOff = -0.4;
    QStringList texts = rail(in)->shownTexts();
    const QString all = texts.join(u" | "_s);
    // Amounts taken off carry the minus sign in front of the currency sign, and it is the
    // typographic minus, not a hyphen.
    for (const QString &shown : {u"Discount (10%)"_s, u"−₹52.00"_s, u"₹23.40"_s, u"Round Off"_s,
                                 u"−₹0.40"_s, u"₹491"_s})
        EXPECT_TRUE(texts.contains(shown)) << shown.toStdString() << " in " << all.toStdString();
    EXPECT_FALSE(texts.contains(u"Service Charge"_s));

    // 5 % of the 468 left after the discount is again 23.40. A round-off of 0 gets no row. The
    // grand total stays as it was, since this half checks which rows appear and not their sum.
    in.bill.serviceChargePercent = 5;
    in.bill.serviceChargeAmount = 23.4;
    in.bill.roundOff = 0;
    texts = rail(in)->shownTexts();
    EXPECT_TRUE(texts.contains(u"Service (5%)"_s)) << texts.join(u" | "_s).toStdString();
    EXPECT_FALSE(texts.contains(u"Round Off"_s));
}

// The table starts out running with an order id and is then marked reserved, so the test also
// shows that the reservation decides the view.
TEST_F(TableDetailRailTest, ReservedAndIdleTables)
{
    TableModel reserved = running(8, 10);
    // The edge cases sit in the arguments: 0 guests, a phone of two spaces that counts as blank,
    // and 9:05, whose hour is shown without a leading zero.
    reserved.markReserved(localNow, std::nullopt, 0, u"Asha"_s, u"  "_s,
                          QDateTime(localNow.date(), QTime(9, 5)));
    TableDetailRail *r = rail({.selectedTable = reserved});
    QStringList texts = r->shownTexts();
    EXPECT_TRUE(texts.contains(u"GUEST"_s));
    EXPECT_TRUE(texts.contains(u"Asha"_s));
    EXPECT_TRUE(texts.contains(u"9:05"_s));
    EXPECT_TRUE(texts.contains(u"0"_s)); // no guests is 0, not a dash
    EXPECT_TRUE(texts.contains(u"—"_s)); // the blank phone
    EXPECT_FALSE(texts.contains(u"NOTES"_s));
    EXPECT_FALSE(texts.contains(u"OPEN ORDER"_s)); // the reservation, not the order
    EXPECT_NE(r->button(u"CUSTOMER ARRIVED"_s), nullptr);

    TableModel idle;
    // A table with nothing but a number counts as available.
    idle.tableNumber = 3;
    bool started = false;
    r->build({.selectedTable = idle, .startOrder = [&] { started = true; }, .now = localNow});
    settle();
    EXPECT_TRUE(r->shownTexts().contains(u"This table is available."_s));
    click(r->button(u"START NEW ORDER"_s));
    EXPECT_TRUE(started);
}
