#include "tables_ui_fixture.h"
#include "support/queued_calls.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/settings/settings_service.h"
#include "features/tables/ui/billing_floor_section.h"
#include "features/tables/ui/billing_tab_view.h"
#include "features/tables/ui/confirm_dialogs.h"
#include "features/tables/ui/table_card.h"
#include "features/tables/ui/table_dashboard_widgets.h"
#include "features/tables/ui/table_detail_rail.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {

class TableDashboardTest : public TablesUiFixture
{
protected:
    QStringList floorTitles() const
    {
        QStringList out;
        for (BillingFloorSection *s : screen->billingView()->sections())
            out << s->title();
        return out;
    }
    TableCard *card(int number) const { return screen->billingView()->cardFor(number); }
    KitButton *railButton(const QString &label) const { return screen->rail()->button(label); }
};

} // namespace

TEST_F(TableDashboardTest, OpensOnTheSeededFloorsInDisplayOrder)
{
    openDashboard();
    EXPECT_EQ(floorTitles(), QStringList({u"Ground Floor"_s, u"First Floor"_s}));
    EXPECT_EQ(FloorDisplayOrder(box(FloorDisplayOrder::BoxName)).ids(),
              QStringList({u"floor_1"_s, u"floor_2"_s}));
    EXPECT_EQ(tables->getTables().size(), 20);
    EXPECT_EQ(screen->occupancyText(),
              u"20 TABLES  ·  0 RUNNING  ·  0 RESERVED  ·  0% OCCUPANCY"_s);
    EXPECT_EQ(screen->paceText(), u"↑ ₹0 TODAY · 0% VS YESTERDAY"_s);
    EXPECT_TRUE(screen->ticker()->isAllClear());
    EXPECT_EQ(screen->ticker()->text(), u"ALL CLEAR — NOTHING NEEDS ATTENTION RIGHT NOW"_s);
    EXPECT_TRUE(screen->rail()->shownTexts().contains(u"FLOOR OVERVIEW"_s));
    for (const QString &label : {u"History"_s, u"Add Floor"_s, u"Reserve"_s})
        EXPECT_TRUE(screen->barButton(label)->isInteractive()) << label.toStdString();
    EXPECT_TRUE(screen->barButton(u"Reserve"_s)->isPrimary());
    EXPECT_FALSE(screen->barButton(u"History"_s)->isPrimary());
}

TEST_F(TableDashboardTest, AFloorFromAnotherDeviceShowsAfterTheOrderedOnes)
{
    openDashboard();
    syncWait(floors->save(Floor(u"floor_1734000000000"_s, u"Terrace"_s, {31})));
    addTable(31, u"floor_1734000000000"_s);
    settle();
    EXPECT_EQ(floorTitles(), QStringList({u"Ground Floor"_s, u"First Floor"_s, u"Terrace"_s}));
    ASSERT_NE(card(31), nullptr); // so its tables can be opened here
}

TEST_F(TableDashboardTest, TopBarTickerAndRailFollowTheTables)
{
    dayMetrics.today.revenue = 750;
    dayMetrics.yesterday.revenue = 1000;
    cockpit.items = {{AttentionKind::qrOrdersWaiting, AttentionSeverity::info, u"QR orders waiting"_s, u"2 orders"_s, {}}};
    openDashboard();
    EXPECT_EQ(screen->paceText(), u"↓ ₹750 TODAY · 25% VS YESTERDAY"_s);
    EXPECT_FALSE(screen->paceIsUp());
    runningOrder(4, 44, 1, 300);
    settle();
    EXPECT_EQ(screen->ticker()->text(), u"QR ORDERS WAITING — 2 ORDERS"_s);
    localNow = localNow.addSecs(60); // the next tick: 45 minutes
    ticker();
    settle();
    EXPECT_EQ(screen->ticker()->text(),
              u"TABLE 4 — RUNNING 45 MIN, CHECK IN   ▸   QR ORDERS WAITING — 2 ORDERS"_s);
    EXPECT_EQ(screen->occupancyText(),
              u"20 TABLES  ·  1 RUNNING  ·  0 RESERVED  ·  5% OCCUPANCY"_s);
    EXPECT_TRUE(screen->rail()->shownTexts().contains(u"45 min — check in"_s));

    click(screen->viewTab(TableDashboardScreenState::reservations));
    settle();
    EXPECT_EQ(screen->shownView(), 1);
    EXPECT_FALSE(screen->ticker()->isVisible());
    screen->setRefreshCounter(0); // any new configuration goes back to BILLING
    settle();
    EXPECT_EQ(screen->shownView(), 0);
    EXPECT_TRUE(screen->ticker()->isVisible());
}

// BILLING and RESERVATIONS are one choice of two: a screen reader hears which one is chosen.
TEST_F(TableDashboardTest, TheViewSwitchSaysWhichViewIsChosen)
{
    openDashboard();
    const auto checked = [this](TableDashboardScreenState::View view) {
        QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(screen->viewTab(view));
        EXPECT_TRUE(tab->state().checkable);
        return bool(tab->state().checked);
    };
    EXPECT_TRUE(checked(TableDashboardScreenState::billing));
    EXPECT_FALSE(checked(TableDashboardScreenState::reservations));
    click(screen->viewTab(TableDashboardScreenState::reservations));
    settle();
    EXPECT_FALSE(checked(TableDashboardScreenState::billing));
    EXPECT_TRUE(checked(TableDashboardScreenState::reservations));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(
                  screen->viewTab(TableDashboardScreenState::reservations))
                  ->text(QAccessible::Name),
              u"RESERVATIONS"_s);
}

TEST_F(TableDashboardTest, TheTickRebuildsTheCockpitAndANewVisitReloadsTheDay)
{
    openDashboard();
    EXPECT_EQ(dayLoads, 1);
    EXPECT_EQ(cockpit.builds, 1);
    ASSERT_TRUE(ticker);
    ticker();
    settle();
    EXPECT_EQ(dayLoads, 1); // the tick keeps the day's figures
    EXPECT_EQ(cockpit.builds, 2);

    dayMetrics.today.revenue = 2400; // sold since the morning
    screen->setRefreshCounter(0);
    settle();
    EXPECT_EQ(dayLoads, 1); // the same counter: no reload
    screen->setRefreshCounter(1);
    settle();
    EXPECT_EQ(dayLoads, 2);
    EXPECT_EQ(screen->paceText(), u"↑ ₹2400 TODAY · 100% VS YESTERDAY"_s);
}

TEST_F(TableDashboardTest, ForgottenTablesAreFreedWhenTheScreenOpensAndOnANewVisit)
{
    syncWait(floors->seedDefaultFloorsIfEmpty());
    runningOrder(2, 45); // empty and older than 30 minutes
    openDashboard();
    EXPECT_EQ(tables->getTable(2)->status, TableStatus::available);
    EXPECT_FALSE(repository->getById(u"ORD-T2"_s));

    runningOrder(3, 10);
    settle();
    localNow = localNow.addSecs(25 * 60);
    utcNow = utcNow.addSecs(25 * 60);
    screen->setRefreshCounter(1);
    settle();
    EXPECT_EQ(tables->getTable(3)->status, TableStatus::available);
}

TEST_F(TableDashboardTest, TappingAFreeTableStartsOneOrderAndOpensIt)
{
    addDish();
    // The order id waits on the device id: the second tap lands while the first still creates.
    int asked = 0;
    int answered = 0;
    service->setDeviceIdSource([this, &asked, &answered]() -> QCoro::Task<QString> {
        ++asked;
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        ++answered;
        co_return QString(deviceId);
    });
    openDashboard();
    TableCard *five = card(5);
    ASSERT_NE(five, nullptr);
    click(five);
    click(five);
    // Every start under way has had its device id, and what that queued has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty() && answered == asked; }, 10000));
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_EQ(repository->getActiveOrders().size(), 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::running);
    EXPECT_EQ(*tables->getTable(5)->activeOrderId, opened.first());
    EXPECT_TRUE(toasts().isEmpty()); // the duplicate start is silent

    // A running table is selected, not opened; the rail's OPEN ORDER opens it.
    click(card(5));
    settle();
    EXPECT_EQ(screen->state()->selectedNumber(), std::optional<int>(5));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(card(5)->data().selected);
    click(railButton(u"OPEN ORDER"_s));
    settle();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(1), opened.at(0));
}

TEST_F(TableDashboardTest, AnEmptyMenuAsksForItemsAndLeadsToMenu)
{
    openDashboard();
    click(card(3));
    auto *prompt = openDialog<ConfirmDialog>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->titleBar()->findChild<QLabel *>()->text(), u"Your Menu Is Empty"_s);
    EXPECT_EQ(prompt->confirmButton()->text(), u"Add Items"_s);
    click(prompt->confirmButton());
    settle();
    EXPECT_EQ(navigations, QList<int>({3}));
    EXPECT_TRUE(repository->getActiveOrders().isEmpty());
    EXPECT_EQ(tables->getTable(3)->status, TableStatus::available);
}

TEST_F(TableDashboardTest, ATableWhoseOrderVanishedIsFreedAndStartedAfresh)
{
    addDish();
    openDashboard();
    runningOrder(6, 5);
    repository->remove(u"ORD-T6"_s); // settled on another device
    TableModel stale = *tables->getTable(6);
    syncWait(screen->state()->handleTap(stale));
    settle();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_NE(opened.first(), u"ORD-T6"_s);
    EXPECT_EQ(*tables->getTable(6)->activeOrderId, opened.first());
}

TEST_F(TableDashboardTest, ATableWhoseOrderHasNotArrivedAsksBeforeItIsFreed)
{
    addDish();
    openDashboard();
    // The table came from another device before its order did.
    TableModel table;
    table.tableNumber = 7;
    table.floorId = u"floor_1"_s;
    table.markRunning(u"ORD-ELSEWHERE"_s, QDateTime::currentDateTime());
    tables->save(table);

    // Declined: the table keeps waiting for its order.
    screen->state()->handleTap(*tables->getTable(7));
    settle();
    auto *question = openDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->message(),
              u"Table 7's order has not reached this device yet. Free the table and start a new order?"_s);
    click(question->cancelButton());
    settle();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(*tables->getTable(7)->activeOrderId, u"ORD-ELSEWHERE"_s);

    // Accepted: freed and started afresh.
    screen->state()->handleTap(*tables->getTable(7));
    settle();
    question = openDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    click(question->confirmButton());
    settle();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_NE(opened.first(), u"ORD-ELSEWHERE"_s);
    EXPECT_EQ(*tables->getTable(7)->activeOrderId, opened.first());
}

TEST_F(TableDashboardTest, SettlingFromTheRailClearsTheTable)
{
    openDashboard();
    runningOrder(5, 30, 2, 200);
    tables->markOrderPrinted(u"ORD-T5"_s);
    cart->bindOrder(u"ORD-T5"_s);
    settle();
    click(card(5));
    settle();
    ASSERT_NE(railButton(u"CHECKOUT / SETTLE"_s), nullptr);
    click(railButton(u"CHECKOUT / SETTLE"_s));
    settle();
    EXPECT_EQ(settler->calls, QStringList({u"ORD-T5"_s}));
    EXPECT_TRUE(toasts().contains(u"Table 5 cleared"_s));
    EXPECT_EQ(screen->state()->selectedNumber(), std::nullopt);
    EXPECT_FALSE(cart->boundOrderId().has_value());
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::available);

    // Settling another table keeps the selection; a declined payment changes nothing.
    runningOrder(6, 30, 1, 100);
    tables->markOrderPrinted(u"ORD-T6"_s);
    runningOrder(7, 30, 1, 100);
    settle();
    click(card(7));
    syncWait(screen->state()->handleTapCheckout(*tables->getTable(6)));
    EXPECT_EQ(screen->state()->selectedNumber(), std::optional<int>(7));
    settler->answer = false;
    syncWait(screen->state()->handleTapCheckout(*tables->getTable(7)));
    EXPECT_EQ(tables->getTable(7)->status, TableStatus::running);
    EXPECT_FALSE(toasts().contains(u"Table 7 cleared"_s));
}

TEST_F(TableDashboardTest, CancellingAnEmptyOrderFreesTheTable)
{
    openDashboard();
    runningOrder(5, 3);
    settle();
    click(card(5));
    settle();
    ASSERT_NE(railButton(u"CANCEL ORDER"_s), nullptr);
    click(railButton(u"CANCEL ORDER"_s));
    auto *confirm = openDialog<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->message(),
              u"Table 5 has no items on it yet. This clears the table so it's free again."_s);
    click(confirm->confirmButton());
    settle();
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::available);
    EXPECT_FALSE(repository->getById(u"ORD-T5"_s));
    EXPECT_TRUE(repository->hasTombstone(u"ORD-T5"_s));
}

// Fault mended: the order is read again after the question, so a line added meanwhile (a waiter
// on another device, a QR order) keeps the order and the table.
TEST_F(TableDashboardTest, ALineAddedDuringTheQuestionKeepsTheOrder)
{
    openDashboard();
    RestaurantOrder order = runningOrder(5, 3);
    settle();
    QCoro::Task<> cancelling = screen->state()->cancelEmptyOrder(*tables->getTable(5));
    auto *confirm = openDialog<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    CartItem line;
    line.product.id = u"chai"_s;
    line.product.name = u"Chai"_s;
    line.product.price = 30;
    order.items << line;
    repository->save(order);
    click(confirm->confirmButton());
    settle();
    EXPECT_TRUE(cancelling.isReady());
    EXPECT_TRUE(repository->getById(u"ORD-T5"_s).has_value());
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::running);
    EXPECT_TRUE(toasts().contains(u"Table 5 changed — nothing was cancelled"_s));

    // The table moved on to another order meanwhile: nothing is cancelled either.
    runningOrder(8, 3);
    settle();
    QCoro::Task<> second = screen->state()->cancelEmptyOrder(*tables->getTable(8));
    confirm = openDialog<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    tables->releaseTablesForOrder(u"ORD-T8"_s);
    RestaurantOrder other = RestaurantOrder::create(u"ORD-NEW"_s, OrderContext::dineIn(u"8"_s), localNow);
    repository->save(other);
    tables->linkOrderToTable(other, 8);
    click(confirm->confirmButton());
    settle();
    EXPECT_TRUE(repository->getById(u"ORD-NEW"_s).has_value());
    EXPECT_TRUE(repository->getById(u"ORD-T8"_s).has_value());
    EXPECT_EQ(*tables->getTable(8)->activeOrderId, u"ORD-NEW"_s);
    EXPECT_TRUE(toasts().contains(u"Table 8 changed — nothing was cancelled"_s));
}

// A selected table's rail listed ₹200 of dishes under the taxed total with no GST row.
TEST_F(TableDashboardTest, TheRailOfATaxedOrderShowsItsGst)
{
    AppSettings taxed = SettingsService::instance().getSettings();
    taxed.gstin = u"27ABCDE1234F1Z5"_s;
    taxed.gstEnabled = true;
    taxed.gstRate = 5.0;
    SettingsService::instance().saveSettings(taxed);
    openDashboard();
    runningOrder(12, 50, 2, 210);
    settle();
    auto *row = screen->rail()->findChild<KitButton *>(u"attentionRow_12"_s);
    ASSERT_NE(row, nullptr);
    click(row);
    settle();
    const QStringList texts = screen->rail()->shownTexts();
    EXPECT_TRUE(texts.contains(u"GST"_s)) << texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(texts.contains(u"₹10.00"_s)) << texts.join(u" | "_s).toStdString();
}

TEST_F(TableDashboardTest, SelectionFollowsTheRailAndEmptyClicks)
{
    openDashboard();
    runningOrder(12, 50, 1, 100);
    settle();
    // The overview's attention row selects its table.
    auto *row = screen->rail()->findChild<KitButton *>(u"attentionRow_12"_s);
    ASSERT_NE(row, nullptr);
    click(row);
    settle();
    EXPECT_EQ(screen->state()->selectedNumber(), std::optional<int>(12));
    EXPECT_TRUE(screen->rail()->shownTexts().contains(u"TABLE 12"_s));
    click(screen->rail()->closeButton());
    settle();
    EXPECT_EQ(screen->state()->selectedNumber(), std::nullopt);

    click(card(12));
    settle();
    ASSERT_TRUE(screen->state()->selectedNumber());
    QWidget *floorsArea = screen->billingView()->scrollArea()->widget();
    QTest::mouseClick(floorsArea, Qt::LeftButton, {}, QPoint(floorsArea->width() / 2, floorsArea->height() - 5));
    settle();
    EXPECT_EQ(screen->state()->selectedNumber(), std::nullopt);

    // A selected table that is deleted counts as no selection.
    click(card(12));
    settle();
    tables->releaseTablesForOrder(u"ORD-T12"_s);
    tables->remove(12);
    settle();
    EXPECT_EQ(screen->state()->currentSelected(), std::nullopt);
    EXPECT_TRUE(screen->rail()->shownTexts().contains(u"FLOOR OVERVIEW"_s));
}

TEST_F(TableDashboardTest, StoreChangesRedrawOncePerTurn)
{
    openDashboard();
    const int before = screen->refreshCount();
    TableCard *three = card(3);
    runningOrder(3, 1, 1, 120); // several table saves
    runningOrder(4, 1, 1, 120);
    settle();
    EXPECT_EQ(screen->refreshCount(), before + 1);
    EXPECT_EQ(card(3), three); // updated in place
    EXPECT_EQ(three->data().status, TableStatus::running);
}

// A second bill runs on table 2 with no table showing it (opened on two devices that could not
// reach each other, and not merged): table 2's card says so, for a person to decide, until that
// bill is settled, moved or merged.
TEST_F(TableDashboardTest, ABillThatNoTableShowsIsMarkedOnItsTable)
{
    openDashboard();
    runningOrder(2, 10, 1);
    runningOrder(5, 10, 1);
    settle();
    ASSERT_NE(card(2), nullptr);
    EXPECT_FALSE(card(2)->accessibleName().contains(u"more bill"_s));

    // Only the order arrives: no table changes with it.
    const RestaurantOrder other = RestaurantOrder::create(
        u"ORD-261214-BB0000-002"_s, OrderContext::dineIn(u"2"_s), localNow);
    repository->save(other);
    settle();
    EXPECT_TRUE(card(2)->accessibleName().endsWith(u", 1 more bill on this table"_s))
        << card(2)->accessibleName().toStdString();
    EXPECT_FALSE(card(5)->accessibleName().contains(u"more bill"_s));

    repository->remove(other.orderId);
    settle();
    EXPECT_FALSE(card(2)->accessibleName().contains(u"more bill"_s));
}

// After an unsure KOT was dismissed the store kept "Ice Cream 2/0 sent", but the floor showed
// only "BILL PRINTED". A table whose bill holds units the kitchen was not sent says so, whatever
// its status; once the kitchen has them all, it no longer does.
TEST_F(TableDashboardTest, ATableHoldingUnsentDishesShowsAwaitingKotWhateverItsStatus)
{
    openDashboard();
    RestaurantOrder bill = runningOrder(3, 20, 2);
    bill.items[0].printedQty = bill.items[0].qty; // the first dish reached the kitchen
    repository->save(bill);
    tables->markOrderPrinted(bill.orderId);
    settle();
    ASSERT_NE(card(3), nullptr);
    EXPECT_EQ(card(3)->data().status, TableStatus::print);
    EXPECT_EQ(card(3)->data().unsentUnits, 1);
    EXPECT_TRUE(card(3)->accessibleText().startsWith(u"Table 3, BILL PRINTED, awaiting KOT, "_s))
        << card(3)->accessibleText().toStdString();

    bill = *repository->getById(bill.orderId);
    for (CartItem &item : bill.items)
        item.printedQty = item.qty;
    repository->save(bill);
    settle();
    EXPECT_EQ(card(3)->data().unsentUnits, 0);
    EXPECT_FALSE(card(3)->accessibleText().contains(u"awaiting KOT"_s));
}
