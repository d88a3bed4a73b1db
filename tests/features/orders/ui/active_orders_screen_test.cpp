// The board against the real running-order store, with the clock, the tick and the flash timer
// driven by hand.
#include "board_fixture.h"

#include "core/sync/sync_guard.h"
#include "design/widgets/scaled_empty_state.h"
#include "features/orders/order_service.h"

#include <QAccessible>

using namespace Qt::StringLiterals;

namespace {

class ActiveOrdersScreenTest : public BoardFixture
{
protected:
    void type(const QString &text)
    {
        screen->searchField()->setFocus();
        QTest::keyClicks(screen->searchField(), text);
        settle();
    }
    void tapChip(const QString &label)
    {
        QTest::mouseClick(screen->chip(label), Qt::LeftButton);
        settle();
    }
    QStringList ledgerIds() const { return idsOf(screen->rows()); }
};

} // namespace

TEST_F(ActiveOrdersScreenTest, UntouchedDraftAppearsOnceItHasAComment)
{
    RestaurantOrder draft = store(u"D1"_s, OrderContext::quickBill(), OrderStatus::open, 2, {});
    openBoard();
    EXPECT_EQ(screen->view(), ActiveOrdersScreen::View::noOrders);
    EXPECT_EQ(screen->emptyState()->title(), u"NO ACTIVE ORDERS"_s);
    EXPECT_FALSE(screen->showsStatsPill());

    draft.comments = u"Call when ready"_s;
    repository->save(draft); // the store's change redraws the board
    settle();
    EXPECT_EQ(screen->view(), ActiveOrdersScreen::View::ledger);
    EXPECT_EQ(screen->ledgerSections(), QStringList{u"NEW 1"_s});
    EXPECT_EQ(ledgerIds(), QStringList{u"D1"_s});
    EXPECT_EQ(screen->statsPill().orders, 1);
    EXPECT_TRUE(screen->showsStatsPill());
}

TEST_F(ActiveOrdersScreenTest, CancelledCopyFromTheCloudIsLeftOutOfColumnsAndPill)
{
    store(u"A"_s, OrderContext::dineIn(u"1"_s), OrderStatus::preparing, 5);
    store(u"X"_s, OrderContext::dineIn(u"2"_s), OrderStatus::cancelled, 5);
    openBoard();
    EXPECT_EQ(screen->statsPill().orders, 1);
    EXPECT_EQ(screen->statsPill().tables, 1);
    EXPECT_EQ(ledgerIds(), QStringList{u"A"_s});
    EXPECT_EQ(screen->statStripTexts().mid(0, 2), (QStringList{u"TOTAL ORDERS"_s, u"1"_s}));
}

TEST_F(ActiveOrdersScreenTest, OverdueMarkArrivesWithTheNextTickAndTilesUpdateInPlace)
{
    localNow = localNow.addSecs(-(29 * 60 + 59)); // created exactly now
    store(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::preparing, 0);
    localNow = localNow.addSecs(29 * 60 + 59);
    openBoard();
    screen->viewToggle()->click();
    settle();
    ASSERT_EQ(screen->view(), ActiveOrdersScreen::View::classic);
    DocketOrderTile *tile = screen->tiles(1).value(0);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->elapsedText(), u"29:59"_s);
    EXPECT_FALSE(tile->isOverdue());

    localNow = localNow.addSecs(1); // the mark passes; nothing shows until the tick
    EXPECT_FALSE(tile->isOverdue());
    advance(0);
    EXPECT_EQ(screen->tiles(1).value(0), tile); // the same tile, updated
    EXPECT_EQ(tile->elapsedText(), u"30:00"_s);
    EXPECT_TRUE(tile->isOverdue());
    // Its tea was never sent: the board says the bill awaits its KOT, whatever its column.
    EXPECT_EQ(tile->accessibleName(), u"Table 4, Being prepared, 30:00, ₹20.00, awaiting KOT"_s);

    // A status change builds a fresh tile in the next column.
    OrderService(*repository, nullptr, nullptr, tables.get(), service.get())
        .markReady(*repository->getById(u"A"_s));
    settle();
    EXPECT_TRUE(screen->tiles(1).isEmpty());
    ASSERT_EQ(screen->tiles(2).size(), 1);
    EXPECT_EQ(screen->columnEmptyTitle(1), u"KITCHEN IS CLEAR"_s);
}

TEST_F(ActiveOrdersScreenTest, HiddenBoardSkipsTheTickAndCatchesUpWhenShown)
{
    store(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::preparing, 5);
    openBoard();
    const int before = screen->redrawCount();
    screen->hide();
    advance(60);
    advance(1);
    EXPECT_EQ(screen->redrawCount(), before);
    screen->show();
    settle();
    EXPECT_EQ(screen->redrawCount(), before + 1);
    EXPECT_EQ(screen->rows().value(0)->elapsedText(), u"6m"_s);
}

TEST_F(ActiveOrdersScreenTest, SearchFiltersLiveAndKeepsThePill)
{
    OrderContext anit = OrderContext::quickBill();
    anit.customerName = u"Anit1"_s;
    store(u"A"_s, OrderContext::dineIn(u"T1"_s), OrderStatus::preparing, 5);
    store(u"B"_s, OrderContext::dineIn(u"t12"_s), OrderStatus::ready, 6);
    store(u"C"_s, anit, OrderStatus::open, 7);
    store(u"D"_s, OrderContext::dineIn(u"9"_s), OrderStatus::open, 8);
    openBoard();
    type(u" T1 "_s);
    QStringList ids = ledgerIds();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    EXPECT_EQ(screen->statsPill().orders, 4); // counted before the search
    EXPECT_EQ(screen->statStripTexts().value(1), u"3"_s); // the strip after it

    type(u"zz"_s);
    EXPECT_EQ(screen->view(), ActiveOrdersScreen::View::noMatches);
    EXPECT_EQ(screen->emptyState()->title(), u"NO MATCHING ORDERS"_s);
    EXPECT_EQ(screen->emptyState()->subtitle(), u"Try a different search or filter"_s);
    EXPECT_TRUE(screen->showsStatsPill());
    EXPECT_EQ(screen->statsPill().orders, 4);
}

// A screen reader lists the search's buttons by name: the clear button says what it does, and
// no button borrows the field's hint.
TEST_F(ActiveOrdersScreenTest, TheSearchsClearButtonIsNamedForWhatItDoes)
{
    openBoard();
    type(u"ta"_s);
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(screen->searchField());
    QStringList buttons;
    for (int i = 0; i < field->childCount(); ++i) {
        QAccessibleInterface *child = field->child(i);
        if (child->role() == QAccessible::Button && !child->state().invisible)
            buttons << child->text(QAccessible::Name);
    }
    EXPECT_TRUE(buttons.contains(u"Clear search"_s)) << buttons.join(u" | "_s).toStdString();
    EXPECT_FALSE(buttons.contains(screen->searchField()->placeholderText()))
        << buttons.join(u" | "_s).toStdString();
    screen->searchField()->clear();
    settle();
}

TEST_F(ActiveOrdersScreenTest, RoomServiceShowsOnlyUnderAll)
{
    store(u"R"_s, OrderContext::roomService(u"B1"_s, u"Mr. Rao"_s, u"204"_s),
          OrderStatus::preparing, 5);
    store(u"T"_s, OrderContext::quickBill(), OrderStatus::preparing, 5,
          {line(u"Tea"_s, 20, 1)});
    openBoard();
    const auto pill = screen->statsPill();
    EXPECT_EQ(pill.orders, 2);
    EXPECT_EQ(pill.tables + pill.takeaway + pill.delivery, 1);
    for (const QString &chip : {u"Dine-in"_s, u"Takeaway"_s, u"Delivery"_s}) {
        tapChip(chip);
        EXPECT_FALSE(ledgerIds().contains(u"R"_s)) << chip.toStdString();
        EXPECT_TRUE(screen->isChipSelected(chip));
    }
    tapChip(u"All"_s);
    EXPECT_EQ(ledgerIds().size(), 2);
    EXPECT_EQ(screen->rows().value(0)->inputs().order.orderId, u"R"_s); // equal age: stable
}

TEST_F(ActiveOrdersScreenTest, LedgerSectionsStripAndRowOrder)
{
    store(u"r1"_s, OrderContext::dineIn(u"1"_s), OrderStatus::ready, 10,
          {line(u"A"_s, 105.5, 1)});
    store(u"r2"_s, OrderContext::dineIn(u"2"_s), OrderStatus::ready, 15,
          {line(u"B"_s, 200.4, 1)});
    openBoard();
    EXPECT_EQ(screen->ledgerSections(), QStringList{u"READY 2"_s});
    EXPECT_EQ(ledgerIds(), (QStringList{u"r2"_s, u"r1"_s})); // oldest first
    EXPECT_EQ(screen->statStripTexts(),
              (QStringList{u"TOTAL ORDERS"_s, u"2"_s, u"OVERDUE"_s, u"0"_s, u"AVG WAIT"_s,
                           u"13m"_s, u"REVENUE IN FLIGHT"_s, u"₹305.00"_s}));
    store(u"o1"_s, OrderContext::dineIn(u"3"_s), OrderStatus::preparing, 45);
    settle();
    EXPECT_EQ(screen->ledgerSections(), (QStringList{u"PREPARING 1"_s, u"READY 2"_s}));
    EXPECT_TRUE(screen->rows().value(0)->isOverdue());
}

TEST_F(ActiveOrdersScreenTest, LayoutFollowsTheScreensOwnWidth)
{
    store(u"A"_s, OrderContext::dineIn(u"1"_s), OrderStatus::ready, 5);
    openBoard(1024);
    EXPECT_EQ(screen->width(), 1024);
    EXPECT_EQ(screen->view(), ActiveOrdersScreen::View::ledger);
    EXPECT_TRUE(screen->viewToggle()->isVisible());
    EXPECT_EQ(screen->viewToggle()->text(), u"Classic Board"_s);
    EXPECT_EQ(screen->viewToggle()->toolTip(), u"Switch to the classic board"_s);
    screen->viewToggle()->click();
    settle();
    EXPECT_EQ(screen->view(), ActiveOrdersScreen::View::classic);
    EXPECT_EQ(screen->viewToggle()->text(), u"New Ledger"_s);
    EXPECT_EQ(screen->viewToggle()->toolTip(), u"Switch to the new ledger view"_s);

    host->resize(1023, 900);
    settle();
    EXPECT_EQ(screen->view(), ActiveOrdersScreen::View::narrow);
    EXPECT_FALSE(screen->viewToggle()->isVisible());
    EXPECT_TRUE(screen->showsStatsPill());
    host->resize(1300, 900);
    settle();
    EXPECT_EQ(screen->view(), ActiveOrdersScreen::View::classic); // the choice stays
}

TEST_F(ActiveOrdersScreenTest, HighlightColumnFlashesAndPicksTheNarrowStage)
{
    store(u"A"_s, OrderContext::dineIn(u"1"_s), OrderStatus::ready, 5);
    openBoard(900, 0, 5);
    EXPECT_EQ(screen->narrowStage(), 3); // clamped: COMPLETED
    EXPECT_EQ(screen->highlightedStage(), -1);
    EXPECT_TRUE(scheduled.isEmpty());

    screen->setInputs(1, -1);
    EXPECT_EQ(screen->narrowStage(), 0);
    EXPECT_TRUE(scheduled.isEmpty());

    screen->setInputs(2, 2);
    EXPECT_EQ(screen->narrowStage(), 2);
    EXPECT_EQ(screen->highlightedStage(), 2);
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_EQ(scheduled[0]->ms, 2500);
    EXPECT_TRUE(screen->isColumnHighlighted(2));
    EXPECT_EQ(screen->tiles(2).size(), 1); // the narrow board shows the named stage

    screen->flashHighlight(1); // a second flash restarts the period
    ASSERT_EQ(scheduled.size(), 2);
    EXPECT_TRUE(scheduled[0]->cancelled);
    EXPECT_EQ(screen->highlightedStage(), 1);
    scheduled[1]->fn();
    EXPECT_EQ(screen->highlightedStage(), -1);
}

TEST_F(ActiveOrdersScreenTest, NewRefreshTokenClearsSearchKeepsFilterAndLayout)
{
    store(u"A"_s, OrderContext::dineIn(u"1"_s), OrderStatus::ready, 5);
    openBoard(1300, 7, 0);
    screen->viewToggle()->click();
    tapChip(u"Dine-in"_s);
    type(u"1"_s);
    settings.gstEnabled = true;
    settings.gstRate = 10;
    screen->setInputs(7, 0); // the same token changes nothing
    EXPECT_EQ(screen->searchField()->text(), u"1"_s);
    EXPECT_FALSE(screen->tiles(2).value(0)->inputs().gstEnabled);

    screen->setInputs(8, 0);
    settle();
    EXPECT_TRUE(screen->searchField()->text().isEmpty());
    EXPECT_EQ(screen->typeFilter(), OrderType::dineIn);
    EXPECT_EQ(screen->view(), ActiveOrdersScreen::View::classic);
    EXPECT_TRUE(screen->tiles(2).value(0)->inputs().gstEnabled); // settings read again
    EXPECT_DOUBLE_EQ(screen->tiles(2).value(0)->inputs().totals.gst, 2);
}

// At 1280 wide every tile cut its id at the right, to "ORD-261216-7E3D9F": the "-007" that
// tells one order of the day from the next was gone. The id gives way in its middle instead.
TEST_F(ActiveOrdersScreenTest, ANarrowTileKeepsTheCounterAtTheEndOfTheId)
{
    store(u"ORD-261216-7E3D9F-007"_s, OrderContext::dineIn(u"1"_s), OrderStatus::preparing, 9);
    openBoard(900, 0, 1);
    ASSERT_EQ(screen->tiles(1).size(), 1);
    DocketOrderTile *tile = screen->tiles(1).at(0);
    const QFontMetricsF fm(monoFont(10.5));
    const double roomy = fm.horizontalAdvance(tile->idLine()) + 1;
    // The KOT number is the one the kitchen display and the ticket go by, not the tile's place.
    EXPECT_EQ(tile->shownIdLine(roomy), u"ORD-261216-7E3D9F-007 · KOT #7"_s);
    // The room the 1280-wide board leaves: enough for "ORD-261216-7E3D9F" and no more.
    const double narrow = fm.horizontalAdvance(u"ORD-261216-7E3D9F"_s);
    const QString shown = tile->shownIdLine(narrow);
    EXPECT_TRUE(shown.endsWith(u"-007 · KOT #7"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(u"ORD"_s)) << shown.toStdString();
    EXPECT_LE(fm.horizontalAdvance(shown), narrow);
}

// The ledger, the board's view at 1280 wide, still cut "KOT · ORD-261216-7E3D9F-007" at the
// right: every row of the day read "KOT · ORD-261216-7E3D9F". The row leads with the number the
// kitchen display and the ticket go by: "number 6 is ready" finds its row.
TEST_F(ActiveOrdersScreenTest, ALedgerRowAt1280KeepsTheCounterAtTheEndOfTheId)
{
    RestaurantOrder numbered =
        RestaurantOrder::create(u"ORD-261216-7E3D9F-009"_s, OrderContext::dineIn(u"2"_s), localNow);
    numbered.items = {line(u"Tea"_s, 20, 1)};
    numbered.status = OrderStatus::preparing;
    numbered.dayNumber = 6;
    numbered.dayPrefix = u"B"_s;
    ASSERT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(numbered); }));
    store(u"ORD-261216-7E3D9F-007"_s, OrderContext::dineIn(u"1"_s), OrderStatus::preparing, 9);
    openBoard(1280, 0, 1);
    if (screen->view() != ActiveOrdersScreen::View::ledger) {
        screen->viewToggle()->click();
        settle();
    }
    ASSERT_EQ(screen->rows().size(), 2);
    OrderLedgerRow *row = screen->rows().value(0);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->inputs().order.orderId, u"ORD-261216-7E3D9F-007"_s);
    EXPECT_EQ(screen->rows().value(1)->idLine(10000), u"KOT #B-6 · ORD-261216-7E3D9F-009"_s);
    const QString shown = row->shownIdLine();
    EXPECT_TRUE(shown.startsWith(u"KOT #7 · ORD"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u"-007"_s)) << shown.toStdString();
    const QRectF column = OrderLedgerRow::columns(row->width(), row->height())[OrderLedgerRow::TableGuest];
    const QFontMetricsF fm(monoFont(10.5));
    EXPECT_GT(fm.horizontalAdvance(u"KOT #7 · ORD-261216-7E3D9F-007"_s), column.width() + 10)
        << "at 1280 the whole line does not fit";
    EXPECT_LE(fm.horizontalAdvance(shown), column.width() + 10);
    EXPECT_EQ(row->idLine(10000), u"KOT #7 · ORD-261216-7E3D9F-007"_s) << "whole when it fits";
}

TEST_F(ActiveOrdersScreenTest, PositionNumbersFollowTheColumn)
{
    store(u"first"_s, OrderContext::dineIn(u"1"_s), OrderStatus::preparing, 9);
    store(u"second"_s, OrderContext::dineIn(u"2"_s), OrderStatus::preparing, 4);
    openBoard(900, 0, 1);
    ASSERT_EQ(screen->tiles(1).size(), 2);
    DocketOrderTile *second = screen->tiles(1).at(1);
    EXPECT_EQ(second->idLine(), u"second · KOT #2"_s);
    repository->remove(u"first"_s);
    settle();
    ASSERT_EQ(screen->tiles(1).size(), 1);
    EXPECT_EQ(screen->tiles(1).at(0), second);
    EXPECT_EQ(second->idLine(), u"second · KOT #1"_s);
    EXPECT_EQ(screen->isColumnHighlighted(1), true);
}

TEST_F(ActiveOrdersScreenTest, OpenAndDetailsActOtherActionsReachTheRunner)
{
    store(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::ready, 5);
    openBoard(1300);
    screen->viewToggle()->click();
    settle();
    DocketOrderTile *tile = screen->tiles(2).value(0);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->cellLabels(),
              (QStringList{u"Open"_s, u"KOT"_s, u"Bill"_s, u"Details"_s, u"Cancel"_s}));
    QTest::mouseClick(tile->cell(u"Open"_s), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{u"A"_s});

    tile->cell(u"Cancel"_s)->setFocus();
    QTest::keyClick(tile->cell(u"Cancel"_s), Qt::Key_Return);
    QTest::mouseClick(tile->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(runner.calls, (QStringList{u"cancel A"_s, u"serve A"_s}));

    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Enter);
    settle();
    auto *sheet = host->findChild<ScaledOrderDetailsSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->shownTexts().contains(u"T4"_s));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(host->findChild<ScaledOrderDetailsSheet *>());

    // The ledger row's details, closed by a click on the dimmed layer.
    screen->viewToggle()->click();
    settle();
    OrderLedgerRow *row = screen->rows().value(0);
    QTest::mouseClick(row->button(u"DETAILS"_s), Qt::LeftButton);
    settle();
    sheet = host->findChild<ScaledOrderDetailsSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->accessibleName(), u"Order Details"_s);
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(20, 20));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(host->findChild<ScaledOrderDetailsSheet *>());
}

// A screen reader lists the board's buttons together: with eleven orders it read eleven
// "CANCEL"s. Every button of a row or tile names its order (its id, then where it goes), in the
// ledger and on the classic board, and keeps its visible word; a rider named later is read too.
TEST_F(ActiveOrdersScreenTest, EveryOrdersButtonsSayWhichOrderTheyActOn)
{
    OrderContext named = OrderContext::quickBill();
    named.customerName = u"Anit"_s;
    OrderContext room = OrderContext::quickBill();
    room.type = OrderType::roomService;
    room.roomNo = u"204"_s;
    const OrderStatus statuses[] = {OrderStatus::open, OrderStatus::preparing, OrderStatus::ready,
                                    OrderStatus::served};
    QStringList ids;
    for (int i = 1; i <= 11; ++i) {
        const QString id = u"ORD-260309-7E3D9F-%1"_s.arg(i, 3, 10, QChar(u'0'));
        ids << id;
        // Several alike on purpose: three takeaways without a name, two on tables.
        const OrderContext context = i <= 3    ? OrderContext::quickBill()
                                     : i <= 5  ? OrderContext::dineIn(QString::number(i))
                                     : i == 6  ? named
                                     : i == 7  ? room
                                     : i <= 9  ? delivery(i == 8 ? u"Ravi"_s : QString())
                                               : OrderContext::dineIn(u"12"_s);
        store(id, context, statuses[i % 4], i);
    }
    const auto where = [this](const QString &id) {
        return OrderTileLook::whereFor(*repository->getById(id));
    };
    // The names a screen reader gives the shown buttons of one order's widget.
    const auto buttonNames = [](QWidget *of) {
        QStringList names;
        for (KitButton *b : of->findChildren<KitButton *>())
            if (b->isVisibleTo(of))
                names << QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
        return names;
    };
    const auto check = [&](const char *view, const QHash<QString, QWidget *> &byOrder,
                           const QHash<QString, QWidget *> &cancels) {
        SCOPED_TRACE(view);
        ASSERT_EQ(byOrder.size(), 11);
        QStringList all;
        for (auto it = byOrder.cbegin(); it != byOrder.cend(); ++it) {
            const QStringList names = buttonNames(it.value());
            EXPECT_GE(names.size(), 4) << it.key().toStdString();
            for (const QString &name : names)
                EXPECT_TRUE(name.contains(u" "_s + it.key() + u", "_s + where(it.key())))
                    << name.toStdString();
            all << names;
            ASSERT_TRUE(cancels.value(it.key()));
            EXPECT_EQ(QAccessible::queryAccessibleInterface(cancels[it.key()])
                          ->text(QAccessible::Name)
                          .toStdString(),
                      QString(u"Cancel "_s + it.key() + u", "_s + where(it.key())).toStdString());
        }
        EXPECT_EQ(QSet<QString>(all.cbegin(), all.cend()).size(), all.size())
            << "two buttons read alike: " << all.join(u" | "_s).toStdString();
    };

    openBoard(1400);
    ASSERT_EQ(screen->view(), ActiveOrdersScreen::View::ledger);
    QHash<QString, QWidget *> rows, rowCancels;
    for (OrderLedgerRow *row : screen->rows()) {
        rows.insert(row->inputs().order.orderId, row);
        rowCancels.insert(row->inputs().order.orderId, row->button(u"CANCEL"_s));
        EXPECT_EQ(row->button(u"CANCEL"_s)->text(), u"CANCEL"_s); // the word shown stays
    }
    check("ledger", rows, rowCancels);
    EXPECT_EQ(where(ids[2]), u"Takeaway"_s);
    EXPECT_EQ(where(ids[5]), u"Takeaway, Anit"_s);
    EXPECT_EQ(where(ids[6]), u"Room 204"_s);
    EXPECT_EQ(where(ids[7]), u"Delivery, Ravi"_s);
    EXPECT_EQ(where(ids[8]), u"Delivery"_s);

    screen->viewToggle()->click();
    settle();
    ASSERT_EQ(screen->view(), ActiveOrdersScreen::View::classic);
    QHash<QString, QWidget *> tiles, tileCancels;
    for (int stage = 0; stage < 4; ++stage)
        for (DocketOrderTile *tile : screen->tiles(stage)) {
            tiles.insert(tile->inputs().order.orderId, tile);
            tileCancels.insert(tile->inputs().order.orderId, tile->cell(u"Cancel"_s));
        }
    check("classic board", tiles, tileCancels);

    // A rider assigned elsewhere: the tile's rider pill is read with the rider and the order.
    RestaurantOrder unnamed = *repository->getById(ids[8]);
    unnamed.context.riderName = u"Suresh"_s;
    repository->save(unnamed);
    settle();
    DocketOrderTile *tile = nullptr;
    for (int stage = 0; stage < 4; ++stage)
        for (DocketOrderTile *t : screen->tiles(stage))
            if (t->inputs().order.orderId == ids[8])
                tile = t;
    ASSERT_TRUE(tile);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tile->riderPill())->text(QAccessible::Name),
              u"Rider Suresh "_s + ids[8] + u", Delivery"_s);
}

// The one-second tick used to read, decode and sort every running order, work out every tile's
// inputs and redraw the board. It now reads nothing: the shown tiles and rows keep their orders,
// their elapsed times and the strip's clock figures move, an order crossing the overdue mark
// turns red where it stands (oldest first already puts it first).
TEST_F(ActiveOrdersScreenTest, TheTickMovesOnlyTheClock)
{
    localNow = localNow.addSecs(-(29 * 60 + 59));
    store(u"B"_s, OrderContext::dineIn(u"7"_s), OrderStatus::preparing, 0); // 29:59 at opening
    localNow = localNow.addSecs(29 * 60 + 59);
    store(u"A"_s, OrderContext::dineIn(u"4"_s), OrderStatus::preparing, 5);
    store(u"C"_s, OrderContext::dineIn(u"9"_s), OrderStatus::ready, 12);
    openBoard();
    screen->viewToggle()->click();
    settle();
    ASSERT_EQ(screen->view(), ActiveOrdersScreen::View::classic);
    const QList<DocketOrderTile *> preparing = screen->tiles(1);
    ASSERT_EQ(idsOf(preparing), (QStringList{u"B"_s, u"A"_s}));
    const int redraws = screen->redrawCount();

    advance(1);
    EXPECT_EQ(screen->redrawCount(), redraws);
    EXPECT_EQ(screen->tiles(1), preparing);
    EXPECT_EQ(preparing.at(0)->elapsedText(), u"30:00"_s);
    EXPECT_TRUE(preparing.at(0)->isOverdue());
    EXPECT_EQ(preparing.at(1)->elapsedText(), u"05:01"_s);
    EXPECT_FALSE(preparing.at(1)->isOverdue());
    EXPECT_EQ(screen->tiles(2).value(0)->elapsedText(), u"12:01"_s);

    // The ledger's rows and strip follow the clock the same way.
    screen->viewToggle()->click();
    settle();
    ASSERT_EQ(screen->view(), ActiveOrdersScreen::View::ledger);
    const QList<OrderLedgerRow *> rows = screen->rows();
    const int ledgerRedraws = screen->redrawCount();
    EXPECT_EQ(screen->statStripTexts().mid(2, 4),
              (QStringList{u"OVERDUE"_s, u"1"_s, u"AVG WAIT"_s, u"16m"_s}));
    advance(60);
    EXPECT_EQ(screen->redrawCount(), ledgerRedraws);
    EXPECT_EQ(screen->rows(), rows);
    EXPECT_EQ(idsOf(rows), (QStringList{u"B"_s, u"A"_s, u"C"_s}));
    EXPECT_EQ(rows.at(1)->elapsedText(), u"6m"_s);
    EXPECT_EQ(screen->statStripTexts().mid(2, 4),
              (QStringList{u"OVERDUE"_s, u"1"_s, u"AVG WAIT"_s, u"17m"_s}));

    // A change of the store still redraws, and only then are the orders read again.
    RestaurantOrder a = *repository->getById(u"A"_s);
    a.comments = u"No onion"_s;
    repository->save(a);
    settle();
    EXPECT_GT(screen->redrawCount(), ledgerRedraws);
    EXPECT_EQ(screen->rows(), rows); // updated in place
}
