/*
 * Drives the billing tab's floor sections, their table cards and the floor actions menu through
 * real widgets. A grid test first fills the floor and table stores, then builds the tab with
 * view() and hands it the stores' contents through refresh(). What a cashier would read on a card
 * or a section header is then compared with what was stored. Taps travel the other way: the tab
 * calls back with a table, which lands in a list owned by the test.
 */
#include "tables_ui_fixture.h"

#include "features/tables/ui/billing_floor_section.h"
#include "features/tables/ui/billing_tab_view.h"
#include "features/tables/ui/floor_actions_menu.h"
#include "features/tables/ui/table_card.h"

using namespace Qt::StringLiterals;

namespace {

class BillingGridTest : public TablesUiFixture
{
protected:
    // The callback copies the pointer, so a list passed in must live as long as the view can be
    // tapped. With a null pointer the taps are dropped.
    BillingTabView *view(QList<TableModel> *tapped = nullptr)
    {
        auto *v = new BillingTabView(host);
        v->setGeometry(host->rect());
        v->setActions({{}, {}, [tapped](const TableModel &t) {
                           if (tapped)
                               tapped->append(t);
                       }});
        v->show();
        return v;
    }
    // Passes localNow along, so the minutes on a card are measured against the fixture's time and
    // not against the wall clock.
    void refresh(BillingTabView *v, std::optional<int> selected = std::nullopt)
    {
        v->refresh(floors->getAll(), tables->getTables(), selected, localNow);
        settle();
    }
};

} // namespace

TEST_F(BillingGridTest, ATableGroupIsOneCardActingForItsLowestTable)
{
    syncWait(floors->save(Floor(u"floor_1"_s, u"Ground Floor"_s, {1, 2, 3, 4, 5, 6})));
    for (int n = 1; n <= 6; ++n)
        addTable(n);
    const RestaurantOrder order = runningOrder(3, 20);
    // Saved out of numeric order, so a group that reads 1, 2, 3 must have been sorted and not just
    // collected.
    for (const int n : {5, 1, 4, 2}) { // the same order on five tables
        TableModel t = *tables->getTable(n);
        t.markRunning(order.orderId, order.createdAt);
        // The largest amount sits on table 4, neither the lowest nor the last table saved, so it
        // can't come from simply taking one end of the group.
        t.amount = n == 4 ? 640 : 120;
        tables->save(t);
    }
    QList<TableModel> tapped;
    BillingTabView *v = view(&tapped);
    refresh(v);
    BillingFloorSection *section = v->section(u"floor_1"_s);
    ASSERT_NE(section, nullptr);
    // Tables 1 to 5 share one order and make one card; table 6 is the second.
    ASSERT_EQ(section->cards().size(), 2);
    TableCard *group = section->cards().at(0);
    EXPECT_TRUE(group->isGroup());
    // Three numbers are written out and the rest counted: five tables give "1, 2, 3" and "+2".
    EXPECT_EQ(group->displayText(), u"1, 2, 3 +2"_s);
    EXPECT_DOUBLE_EQ(group->data().amount, 640); // the largest amount of the group
    EXPECT_EQ(group->accessibleName(), u"Tables 1, 2, 3 +2, RUNNING, 20 min, ₹640"_s);
    // The header counts tables and not cards, hence 6 and 5 although only two cards stand there.
    EXPECT_EQ(section->countText(), u"6 TABLES · 5 RUNNING"_s);
    click(group);
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(tapped.first().tableNumber, 1);
    EXPECT_EQ(section->cards().at(1)->accessibleName(), u"Table 6, AVAILABLE"_s);
}

TEST_F(BillingGridTest, CardsAnswerEnterAndCarryTheirFigures)
{
    syncWait(floors->save(Floor(u"floor_1"_s, u"Ground Floor"_s, {5})));
    addTable(5);
    runningOrder(5, 12, 1, 450);
    QList<TableModel> tapped;
    BillingTabView *v = view(&tapped);
    refresh(v);
    TableCard *card = v->cardFor(5);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accessibleName(), u"Table 5, RUNNING, 12 min, ₹450"_s);
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(tapped.first().tableNumber, 5);
}

TEST_F(BillingGridTest, AStoreChangeUpdatesTheCardsInPlace)
{
    syncWait(floors->save(Floor(u"floor_1"_s, u"Ground Floor"_s, {1, 2, 3})));
    for (int n = 1; n <= 3; ++n)
        addTable(n);
    BillingTabView *v = view();
    refresh(v, 2);
    BillingFloorSection *section = v->section(u"floor_1"_s);
    // This copies the pointers, so the comparison after the second refresh is by address: a
    // rebuilt card would fail it even with the same contents.
    const QList<TableCard *> before = section->cards();
    ASSERT_EQ(before.size(), 3);
    EXPECT_TRUE(before.at(1)->data().selected);

    runningOrder(3, 5, 1, 200);
    // The selected table is an argument of each refresh and has to be passed again.
    refresh(v, 2);
    EXPECT_EQ(v->section(u"floor_1"_s), section);
    EXPECT_EQ(section->cards(), before); // the same widgets, repainted
    EXPECT_EQ(before.at(2)->data().status, TableStatus::running);
    EXPECT_TRUE(before.at(1)->data().selected); // the selection survives the redraw
    EXPECT_EQ(section->countText(), u"3 TABLES · 1 RUNNING"_s);
}

TEST_F(BillingGridTest, ReservedTablesStayOffTheGrid)
{
    syncWait(floors->save(Floor(u"floor_1"_s, u"Ground Floor"_s, {1})));
    syncWait(floors->save(Floor(u"floor_2"_s, u"First Floor"_s, {11})));
    addTable(1);
    addTable(11, u"floor_2"_s);
    TableModel reserved = *tables->getTable(11);
    reserved.markReserved(localNow, std::nullopt, 2, u"Asha"_s, std::nullopt, localNow.addSecs(3600));
    tables->save(reserved);
    BillingTabView *v = view();
    refresh(v);
    // The floor keeps its section although its only table is reserved; that table is missing from
    // the cards and from both counts.
    BillingFloorSection *first = v->section(u"floor_2"_s);
    EXPECT_TRUE(first->showsEmptyText());
    EXPECT_TRUE(first->cards().isEmpty());
    EXPECT_EQ(first->countText(), u"0 TABLES · 0 RUNNING"_s);
    EXPECT_FALSE(v->section(u"floor_1"_s)->showsEmptyText());

    // No floors at all is a state of the whole tab, apart from the empty text of a single floor.
    v->refresh({}, {}, std::nullopt, localNow);
    settle();
    EXPECT_TRUE(v->showsNoFloors());
}

TEST_F(BillingGridTest, ColumnsFollowTheWidth)
{
    syncWait(floors->save(Floor(u"floor_1"_s, u"Ground Floor"_s, {})));
    for (int n = 1; n <= 12; ++n)
        addTable(n);
    BillingTabView *v = view();
    refresh(v);
    TableCardGrid *grid = v->section(u"floor_1"_s)->grid();
    grid->resize(300, grid->heightForWidth(300));
    EXPECT_EQ(grid->columns(), 3);
    // 12 cards in 4 rows of 3; cells 142 wide to 130 high.
    const QRect first = grid->cards().at(0)->geometry();
    EXPECT_NEAR(first.height(), first.width() * 130.0 / 142.0, 1.0);
    // With three columns, index 3 is the first card of the second row, so it must start at the
    // left edge. At ten columns the same holds for index 10.
    EXPECT_EQ(grid->cards().at(3)->geometry().left(), 0);
    grid->resize(2000, grid->heightForWidth(2000));
    EXPECT_EQ(grid->columns(), 10);
    EXPECT_EQ(grid->cards().at(10)->geometry().left(), 0);
}

TEST_F(BillingGridTest, FloorActionsMenuRunsItsItems)
{
    QStringList ran;
    auto *menu = new FloorActionsMenu([&] { ran << u"edit"_s; }, [&] { ran << u"delete"_s; }, host);
    menu->show();
    EXPECT_EQ(menu->toolTip(), u"Floor actions"_s);
    click(menu);
    EXPECT_TRUE(menu->isOpen());
    ASSERT_NE(menu->item(FloorAction::delete_), nullptr);
    EXPECT_EQ(menu->item(FloorAction::edit)->text(), u"Edit Floor"_s);
    // Only "delete" may be in the list afterwards, which also proves that opening the menu and
    // reading the edit item ran nothing.
    click(menu->item(FloorAction::delete_));
    settle();
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(ran, QStringList({u"delete"_s}));

    // Without actions (floor administration not there) the items are inert.
    auto *bare = new FloorActionsMenu({}, {}, host);
    bare->show();
    bare->openMenu();
    EXPECT_FALSE(bare->item(FloorAction::edit)->isInteractive());
    bare->closeMenu();
    settle();
    EXPECT_FALSE(bare->isOpen());
}
