/*
 * Feeds hand-built tables, floors and takings to TableFigures and compares the texts, counts and
 * cards it works out for the table dashboard. The time is handed in as a fixed `now` and the order
 * lookup as a callback, so these results depend on neither the clock nor a store. Two small
 * builders supply tables to the tests. The saved display order of floors does live in a store, so
 * its test runs on the orders fixture instead.
 */
#include "features/orders/orders_fixture.h"

#include "features/tables/table_dashboard_figures.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Every age and due time below is an offset from this local time, and the clock texts rest on it
// too: an hour later must read 21:00.
const QDateTime now(QDate(2026, 12, 14), QTime(20, 0));

TableModel table(int number, TableStatus status, std::optional<QDateTime> startedAt = {})
{
    TableModel t;
    t.tableNumber = number;
    t.status = status;
    t.startedAt = startedAt;
    return t;
}

// Numbers run on from one status to the next, so no two tables share one: tablesWith(5, 3, 2, 0)
// gives 1 to 5 available, 6 to 8 running, 9 and 10 printed.
QList<TableModel> tablesWith(int available, int running, int printed, int reserved)
{
    QList<TableModel> out;
    int n = 1;
    for (int i = 0; i < available; ++i)
        out << table(n++, TableStatus::available);
    for (int i = 0; i < running; ++i)
        out << table(n++, TableStatus::running);
    for (int i = 0; i < printed; ++i)
        out << table(n++, TableStatus::print);
    for (int i = 0; i < reserved; ++i)
        out << table(n++, TableStatus::reserved);
    return out;
}

} // namespace

// A printed table still has guests at it, so it counts towards occupancy but not in the RUNNING
// figure.
TEST(TableFigures, OccupancyCountsRunningAndPrintedTables)
{
    struct Case
    {
        const char *name;
        QList<TableModel> tables;
        QString line;
    };
    // Occupancy is running plus printed over all tables, as a whole percentage: (3 + 2) / 10 is
    // 50, 2 / 3 is 66.7 and shows 67, 1 / 3 shows 33, and 1 / 8 is 12.5 and shows 13. With no
    // tables the whole line is empty, so there is no percentage of nothing.
    const Case cases[] = {
        {"no tables", {}, QString()},
        {"3 running and 2 printed of 10", tablesWith(5, 3, 2, 0),
         u"10 TABLES  ·  3 RUNNING  ·  0 RESERVED  ·  50% OCCUPANCY"_s},
        {"2 of 3 rounds up", tablesWith(1, 2, 0, 0),
         u"3 TABLES  ·  2 RUNNING  ·  0 RESERVED  ·  67% OCCUPANCY"_s},
        {"1 of 3 rounds down, reserved do not occupy", tablesWith(1, 1, 0, 1),
         u"3 TABLES  ·  1 RUNNING  ·  1 RESERVED  ·  33% OCCUPANCY"_s},
        {"a half rounds away from zero", tablesWith(7, 0, 1, 0),
         u"8 TABLES  ·  0 RUNNING  ·  0 RESERVED  ·  13% OCCUPANCY"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TableFigures::occupancyLine(c.tables), c.line);
    }
}

TEST(TableFigures, PaceAgainstYesterday)
{
    struct Case
    {
        double today, yesterday;
        QString text;
        bool up;
    };
    // The percentage is the size of the change against yesterday, without a sign; the arrow and
    // `up` carry the direction. 750 against 1000 is 25% down. 1250.5 is 25.05% up and shows as
    // 25%, its amount as 1251. With nothing sold yesterday there is no base to divide by: any
    // takings read 100%, none read 0%. An equal day counts as up.
    const Case cases[] = {
        {0, 0, u"↑ ₹0 TODAY · 0% VS YESTERDAY"_s, true},
        {420, 0, u"↑ ₹420 TODAY · 100% VS YESTERDAY"_s, true},
        {750, 1000, u"↓ ₹750 TODAY · 25% VS YESTERDAY"_s, false},
        {1250.5, 1000, u"↑ ₹1251 TODAY · 25% VS YESTERDAY"_s, true},
        {1000, 1000, u"↑ ₹1000 TODAY · 0% VS YESTERDAY"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TableFigures::PaceLine line = TableFigures::paceLine(c.today, c.yesterday);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.up, c.up);
    }
}

// Entries come in fixed groups: long-running tables, printed bills, reservations due soon, then
// the attention items. Tables are added out of number order here, so the expected list also pins
// the order inside the groups.
TEST(TableFigures, AttentionEntriesInTheirGroupsAndBounds)
{
    QList<TableModel> tables;
    tables << table(9, TableStatus::running, now.addSecs(-44 * 60 - 59)); // 44 whole minutes
    // Exactly 45 minutes is already long enough to be listed, while table 9 above, one second
    // short of it, is not.
    tables << table(4, TableStatus::running, now.addSecs(-45 * 60));
    tables << table(2, TableStatus::running, now.addSecs(-120 * 60));
    tables << table(7, TableStatus::print, now.addSecs(-5 * 60));
    // A printed bill is listed without any start time, since its text needs none.
    tables << table(1, TableStatus::print);
    TableModel dueSoon = table(3, TableStatus::reserved);
    // The window for reservations includes its far end: 60 minutes ahead is listed, 61 is not, and
    // one already a minute past is left out as well.
    dueSoon.reservedAt = now.addSecs(60 * 60);
    dueSoon.reservedGuests = 4;
    TableModel tooFar = table(5, TableStatus::reserved);
    tooFar.reservedAt = now.addSecs(61 * 60);
    TableModel past = table(6, TableStatus::reserved);
    past.reservedAt = now.addSecs(-60);
    TableModel noGuests = table(8, TableStatus::reserved);
    // No guest count is set, so the entry ends after the time. Table 8 is due before table 3 yet
    // is listed after it: the group is not ordered by due time.
    noGuests.reservedAt = QDateTime(QDate(2026, 12, 14), QTime(20, 5));
    tables << dueSoon << tooFar << past << noGuests;
    // Items keep the order given, so the low stock warning stays ahead of the more severe kitchen
    // entry. The neutral idle-table item must not appear at all.
    const QList<AttentionItem> items = {
        {AttentionKind::lowStock, AttentionSeverity::warning, u"Low stock"_s, u"Paneer: 2 left"_s, {}},
        {AttentionKind::idleTable, AttentionSeverity::neutral, u"Not for the ticker"_s, u"x"_s, {}},
        {AttentionKind::kitchenOverdue, AttentionSeverity::danger, u"Kitchen overdue"_s, u"Table 4 waiting"_s, {}},
    };
    EXPECT_EQ(TableFigures::attentionEntries(tables, now, items),
              QStringList({u"TABLE 2 — RUNNING 120 MIN, CHECK IN"_s,
                           u"TABLE 4 — RUNNING 45 MIN, CHECK IN"_s,
                           u"TABLE 1 — BILL PRINTED, COLLECT PAYMENT"_s,
                           u"TABLE 7 — BILL PRINTED, COLLECT PAYMENT"_s,
                           u"TABLE 3 — RESERVED 21:00, 4 GUESTS"_s,
                           u"TABLE 8 — RESERVED 20:05"_s,
                           u"LOW STOCK — PANEER: 2 LEFT"_s,
                           u"KITCHEN OVERDUE — TABLE 4 WAITING"_s}));
    EXPECT_TRUE(TableFigures::attentionEntries({}, now, {}).isEmpty());
}

TEST(TableFigures, ElapsedTimeInWholeUnits)
{
    struct Case
    {
        std::optional<QDateTime> start;
        QString text;
    };
    // Units are cut down, not rounded: 59 min 59 s stays 59 min, 61 min is 1 hr, 23 h 59 min is 23
    // hr and 25 h is 1 day. A table without a start reads 0 min, and the unit has no plural form.
    const Case cases[] = {
        {std::nullopt, u"0 min"_s},
        {now.addSecs(-30), u"0 min"_s},
        {now.addSecs(-59 * 60 - 59), u"59 min"_s},
        {now.addSecs(-61 * 60), u"1 hr"_s},
        {now.addSecs(-(23 * 3600 + 59 * 60)), u"23 hr"_s},
        {now.addSecs(-25 * 3600), u"1 day"_s},
        {now.addDays(-3), u"3 day"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TableFigures::formatElapsedTime(c.start, now), c.text);
    }
}

TEST(TableFigures, GridColumnsHeldBetweenThreeAndTen)
{
    EXPECT_EQ(TableFigures::gridColumns(300), 3);
    EXPECT_EQ(TableFigures::gridColumns(0), 3);
    // The fraction is dropped before the limits apply, so 4.99 columns give 4 and half a unit more
    // of width gives 5. Widths of 0 and 2000 fall outside and are held to 3 and 10.
    EXPECT_EQ(TableFigures::gridColumns(603), 4);  // 4.99
    EXPECT_EQ(TableFigures::gridColumns(603.5), 5);
    EXPECT_EQ(TableFigures::gridColumns(2000), 10);
}

TEST(TableFigures, TablesSharingAnOrderFormOneGroup)
{
    QList<TableModel> tables;
    for (int n = 1; n <= 5; ++n) {
        TableModel t = table(n, TableStatus::running);
        t.activeOrderId = u"ORD-BIG"_s;
        // One table differs so that the card's amount can be told apart: 900 is the largest, where
        // a sum would give 1300.
        t.amount = n == 3 ? 900 : 100;
        tables << t;
    }
    TableModel printed = table(6, TableStatus::print);
    printed.activeOrderId = u"ORD-P"_s;
    printed.groupOrderId = u"GROUP"_s;
    TableModel alsoGroup = table(8, TableStatus::running);
    alsoGroup.activeOrderId = u"ORD-OTHER"_s;
    alsoGroup.groupOrderId = u"GROUP"_s;
    // Table 7 stands between the two GROUP tables, yet 6 and 8 come out as one card ahead of it: a
    // card takes the place of its first table.
    tables << printed << table(7, TableStatus::available) << alsoGroup
           << table(9, TableStatus::available);
    const QList<TableFigures::TableGroup> groups = TableFigures::groupTables(tables);
    ASSERT_EQ(groups.size(), 4);
    // A card names at most its first three tables here and counts the rest, so 1 to 5 read "1, 2,
    // 3 +2".
    EXPECT_EQ(TableFigures::groupText(groups[0].tables), u"1, 2, 3 +2"_s);
    EXPECT_EQ(groups[0].first().tableNumber, 1);
    EXPECT_DOUBLE_EQ(groups[0].amount, 900);
    EXPECT_EQ(groups[0].status, TableStatus::running);
    // The group order outranks each table's own order; a running member makes the card running.
    EXPECT_EQ(TableFigures::groupText(groups[1].tables), u"6, 8"_s);
    EXPECT_EQ(groups[1].status, TableStatus::running);
    EXPECT_EQ(TableFigures::groupText(groups[2].tables), u"7"_s);
    EXPECT_EQ(TableFigures::groupText(groups[3].tables), u"9"_s);
    EXPECT_FALSE(groups[2].isGroup());
}

// A table copy naming a running order of another table does not show it: the card reads free
// and does not join that table's card. An order not stored here, an order of the table itself
// and a group order are shown as the table says.
TEST(TableFigures, ATableNamingAnotherTablesOrderDoesNotShowIt)
{
    // Maps an order to the table it belongs to, as text; an id missing here stands for an order
    // that is not stored.
    const QHash<QString, QString> tableOf{{u"ORD-5"_s, u"5"_s}, {u"ORD-7"_s, u"7"_s}};
    const auto running = [](int number, const QString &orderId) {
        TableModel t = table(number, TableStatus::running, now);
        t.activeOrderId = orderId;
        t.amount = 240;
        return t;
    };
    TableModel grouped = running(8, u"ORD-7"_s);
    grouped.groupOrderId = u"GROUP"_s;
    const QList<TableModel> shown = TableFigures::tablesAsShown(
        {running(2, u"ORD-5"_s), running(5, u"ORD-5"_s), running(6, u"ORD-NOT-HERE"_s),
         running(7, u"ORD-7"_s), grouped},
        [&](const QString &id) -> std::optional<QString> {
            return tableOf.contains(id) ? std::optional(tableOf.value(id)) : std::nullopt;
        });
    ASSERT_EQ(shown.size(), 5);
    // Table 2 names ORD-5, which belongs to table 5, so its status, order and amount of 240 are
    // all cleared in the shown copy.
    EXPECT_EQ(shown[0].status, TableStatus::available);
    EXPECT_FALSE(shown[0].activeOrderId.has_value());
    EXPECT_DOUBLE_EQ(shown[0].amount, 0);
    // The others stay running for different reasons: 5 and 7 hold their own orders, the order of 6
    // is unknown, and 8 names the order of 7 but has a group order.
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(shown[i].tableNumber);
        EXPECT_EQ(shown[i].status, TableStatus::running);
        EXPECT_TRUE(shown[i].hasActiveOrder());
    }
    // Table 2 no longer forms one card with table 5.
    QList<TableModel> floor = shown.mid(0, 2);
    EXPECT_EQ(TableFigures::groupTables(floor).size(), 2);
}

TEST(TableFigures, FloorsOutsideTheDisplayOrderFollowInIdOrder)
{
    const QList<Floor> stored = {Floor(u"floor_1"_s, u"Ground Floor"_s, {1}),
                                 Floor(u"floor_17000"_s, u"Terrace"_s, {30}),
                                 Floor(u"floor_2"_s, u"First Floor"_s, {11}),
                                 Floor(u"floor_0900"_s, u"Garden"_s, {40})};
    const auto ids = [](const QList<Floor> &floors) {
        QStringList out;
        for (const Floor &f : floors)
            out << f.id;
        return out;
    };
    // floor_17000 and floor_0900 were made on another device: shown after, in id order.
    EXPECT_EQ(ids(TableFigures::floorsInDisplayOrder(stored, {u"floor_2"_s, u"gone"_s, u"floor_1"_s})),
              QStringList({u"floor_2"_s, u"floor_1"_s, u"floor_0900"_s, u"floor_17000"_s}));
    // Ids are compared as text, not by their number, so floor_17000 comes before floor_2.
    EXPECT_EQ(ids(TableFigures::floorsInDisplayOrder(stored, {})),
              QStringList({u"floor_0900"_s, u"floor_1"_s, u"floor_17000"_s, u"floor_2"_s}));
}

class FloorDisplayOrderTest : public OrdersFixture
{
};

TEST_F(FloorDisplayOrderTest, AbsentOrUnreadableReadsEmpty)
{
    Store &store = box(FloorDisplayOrder::BoxName);
    FloorDisplayOrder order(store);
    EXPECT_TRUE(order.isEmpty());
    // A value of the wrong type must read as no order rather than fail, and the next setIds must
    // replace it.
    store.putValue(u"order"_s, u"not a list"_s);
    EXPECT_TRUE(order.ids().isEmpty());
    order.setIds({u"floor_2"_s, u"floor_1"_s});
    // A second object over the same store reads the ids back, which shows they were written there
    // and not just held by the first.
    EXPECT_EQ(FloorDisplayOrder(store).ids(), QStringList({u"floor_2"_s, u"floor_1"_s}));
}
