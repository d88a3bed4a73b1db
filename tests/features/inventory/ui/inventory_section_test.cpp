/*
 * Drives the inventory section and its dialogs: tiles, figures, filters, recounts, restocks, the
 * start of tracking and the cloud pull. stocked() saves products through the service, open()
 * places a section that loads them, and openTile() reaches the item dialog from which the stock
 * dialogs are opened. Checks compare the screen with the product's quantity and its movement
 * history, which must change together. A section that is already open does not follow products
 * saved elsewhere; it needs load(), a changed refresh counter or refresh().
 */
#include "back_office_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/widgets/themed_label.h"
#include "features/cloud/api_client.h"
#include "features/cloud/cancel_token.h"
#include "features/cloud/vendor_data_repository.h"
#include "features/inventory/ui/back_office_kit.h"
#include "features/inventory/ui/inventory_dialogs.h"
#include "support/log_capture.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

class InventorySectionTest : public BackOfficeUiFixture
{
protected:
    // Saves a product whose id is built from its name, so "Moong Tadka" becomes "p-moong-tadka";
    // tests look products up by that id. No stock value means the product is not tracked. Saving a
    // tracked one also records its opening stock as a movement, stamped with the fixture's now.
    Product stocked(const QString &name, const QString &category, std::optional<int> stock,
                    int threshold = 10, double cost = 0)
    {
        Product p(name, 100, category, u"Food"_s, FoodType::veg);
        p.id = u"p-"_s + name.toLower().replace(u' ', u'-');
        p.costPrice = cost;
        p.trackInventory = stock.has_value();
        p.stockQuantity = stock.value_or(0);
        p.lowStockThreshold = threshold;
        products->save(p);
        return p;
    }
    // One product for each state a tile can show: at zero, below its threshold, exactly at it,
    // below zero and untracked.
    void seedMenu()
    {
        stocked(u"Paneer Tikka"_s, u"Starters"_s, 0, 10, 90);
        stocked(u"dal makhani"_s, u"Main Course"_s, 3, 10, 60); // lower case: sorts by name
        stocked(u"Moong Tadka"_s, u"Dal"_s, 10, 10, 40);
        stocked(u"Butter Naan"_s, u"Breads"_s, -2, 5, 10);
        stocked(u"Sweet Lassi"_s, u"Drinks"_s, std::nullopt, 10, 30);
    }
    // The 0 is the refresh counter the section starts with.
    InventorySection *open()
    {
        section = place(new InventorySection(0, host, products.get(), movements.get()));
        return section;
    }
    // Each name carries category, quantity and state, so one list checks order, filter and status
    // together.
    QStringList tileNames() const
    {
        QStringList names;
        for (const Product &p : section->tiles()->products())
            names << InventoryLook::tileName(p);
        return names;
    }
    QString figure(const QString &caption) const { return section->figure(caption)->text(); }
    // Opens the tile of `name` from the keyboard and answers the item dialog.
    ItemDetailDialog *openTile(const QString &name)
    {
        // The tile must pass the current filter and search, or no row matches and the current
        // index stays where it was.
        InventoryTileView *view = section->tiles();
        for (int row = 0; row < view->products().size(); ++row)
            if (view->products().at(row).name == name)
                view->setCurrentIndex(view->model()->index(row, 0));
        // The key press goes to the view, so Return opens the current tile without a mouse
        // position.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        settle();
        return openDialog<ItemDetailDialog>();
    }

    QPointer<InventorySection> section;
};

} // namespace

TEST_F(InventorySectionTest, TilesFiguresFilterAndSearch)
{
    open();
    EXPECT_EQ(section->findChild<QLabel *>(u"inventoryEmptyTitle"_s)->text(),
              u"No items on your menu yet"_s);
    EXPECT_EQ(section->findChild<QLabel *>(u"inventoryEmptyLine"_s)->text(),
              u"Add products in Menu Management to see them here"_s);

    seedMenu();
    // The menu was filled after the section opened, so it has to be told to load.
    section->load();
    // Sorted by name without regard to case. A quantity below zero is out of stock like 0, and 10
    // against a threshold of 10 is still in stock: low means strictly below.
    EXPECT_EQ(tileNames(), QStringList({u"Butter Naan, Breads, -2, Out of stock"_s,
                                        u"dal makhani, Main Course, 3, Low stock"_s,
                                        u"Moong Tadka, Dal, 10, In stock"_s,
                                        u"Paneer Tikka, Starters, 0, Out of stock"_s,
                                        u"Sweet Lassi, Drinks, Not tracked"_s}));
    // The tile's name is what assistive technology reads.
    const QModelIndex dal = section->tiles()->model()->index(1, 0);
    EXPECT_EQ(dal.data(Qt::AccessibleTextRole).toString(),
              u"dal makhani, Main Course, 3, Low stock"_s);

    // Called again after each filter and search, because the figures describe the whole menu and
    // not the tiles left in view.
    const auto expectFigures = [&] {
        EXPECT_EQ(figure(u"Tracked items"_s), u"4"_s);
        EXPECT_EQ(figure(u"Low stock"_s), u"1"_s);
        EXPECT_EQ(figure(u"Out of stock"_s), u"2"_s);
        // 60 x 3 + 40 x 10 + 10 x -2; the untracked lassi adds nothing.
        EXPECT_EQ(figure(u"Stock value"_s), u"₹560"_s);
    };
    expectFigures();
    const auto &c = BackOffice::colors();
    EXPECT_EQ(section->figure(u"Low stock"_s)->shownColor(), c.warning);
    EXPECT_EQ(section->figure(u"Out of stock"_s)->shownColor(), c.error);

    click(section->findChild<QWidget *>(u"filter Low Stock"_s));
    EXPECT_EQ(tileNames(), QStringList{u"dal makhani, Main Course, 3, Low stock"_s});
    click(section->findChild<QWidget *>(u"filter Out of Stock"_s));
    EXPECT_EQ(tileNames().size(), 2);
    expectFigures();

    click(section->findChild<QWidget *>(u"filter All"_s));
    // Outer spaces and case are ignored, and the category is searched as well as the name: "dal
    // makhani" matches by name, Moong Tadka by its category Dal.
    QTest::keyClicks(section->searchField(), u" DAL "_s);
    EXPECT_EQ(tileNames(), QStringList({u"dal makhani, Main Course, 3, Low stock"_s,
                                        u"Moong Tadka, Dal, 10, In stock"_s}));
    expectFigures();
    // Filter and search apply together. Neither of the two matches is out of stock, so the list is
    // empty, with a text different from that of an empty menu.
    click(section->findChild<QWidget *>(u"filter Out of Stock"_s));
    EXPECT_TRUE(tileNames().isEmpty());
    EXPECT_EQ(section->findChild<QLabel *>(u"inventoryEmptyTitle"_s)->text(),
              u"Nothing matches this search or filter"_s);
}

TEST_F(InventorySectionTest, ColumnsFollowTheWidthAndTilesFillIt)
{
    // Widths on either side of each step: a new column starts at 480, 760, 1040 and 1300.
    const std::pair<int, int> widths[] = {{479, 1},  {480, 2},  {759, 2},  {760, 3},
                                          {1039, 3}, {1040, 4}, {1299, 4}, {1300, 5}};
    for (const auto &[width, columns] : widths)
        EXPECT_EQ(InventoryLook::columnsFor(width), columns) << width;

    // Twelve tiles fill more than one row even at five columns, which the checks on the second row
    // need. The padded numbers keep name order equal to number order.
    for (int i = 0; i < 12; ++i)
        stocked(u"Dish %1"_s.arg(i, 2, 10, QChar(u'0')), u"Mains"_s, i);
    open();
    InventoryTileView *view = section->tiles();
    const int width = view->viewport()->width();
    ASSERT_EQ(view->columns(), InventoryLook::columnsFor(width));
    const int c = view->columns();
    // The gaps of 12 are taken off before the width is shared out: 900 wide with 3 columns would
    // give (900 - 24) / 3 = 292 each.
    EXPECT_NEAR(view->tileWidth(), (width - (c - 1) * 12.0) / c, 0.01);
    EXPECT_NEAR(view->tileRect(0).left(), 0, 0.01);
    EXPECT_NEAR(view->tileRect(1).left() - view->tileRect(0).right(), 12, 0.01);
    EXPECT_NEAR(view->tileRect(c - 1).right(), width, 0.01); // the last column ends at the edge
    EXPECT_NEAR(view->tileRect(c).top() - view->tileRect(0).bottom(), 12, 0.01); // next row
    EXPECT_NEAR(view->tileRect(c).left(), 0, 0.01);

    // A tap lands on the tile under it, and nowhere in a gap.
    const QPoint lastOfRow = view->tileRect(c - 1).toRect().topRight() + QPoint(-2, 30);
    EXPECT_EQ(view->indexAt(lastOfRow).row(), c - 1);
    // 6 is the middle of the 12 pixel gap, first to the right of a tile and then below one.
    EXPECT_FALSE(view->indexAt(QPoint(int(view->tileRect(0).right()) + 6, 30)).isValid());
    EXPECT_FALSE(view->indexAt(QPoint(30, int(view->tileRect(0).bottom()) + 6)).isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, lastOfRow);
    settle();
    ItemDetailDialog *item = openDialog<ItemDetailDialog>();
    ASSERT_NE(item, nullptr);
    // The dialog must belong to the tile that was hit, not to the one that was current.
    EXPECT_EQ(item->titleBar()->title(), view->products().at(c - 1).name);
}

// Recount 7 of 10 records -3 as "Recount correction"; a count that is not a whole number of 0
// or more leaves the dialog open.
TEST_F(InventorySectionTest, EnterOpensATileAndARecountIsRecordedAndShown)
{
    seedMenu();
    // Five minutes after the menu was saved, so the recount and the opening stock show different
    // times.
    now = at(3, 10, 12, 5);
    open();
    ItemDetailDialog *item = openTile(u"Moong Tadka"_s);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->titleBar()->title(), u"Moong Tadka"_s);
    EXPECT_EQ(item->findChild<QLabel *>(u"itemCategory"_s)->text(), u"DAL"_s);
    EXPECT_EQ(item->findChild<QLabel *>(u"itemAlert"_s)->text(), u"Low-stock alert at 10"_s);
    EXPECT_EQ(item->findChild<QLabel *>(u"itemUnit"_s)->text(), u"piece in stock"_s);
    ASSERT_EQ(item->historyCount(), 1); // saved with its stock
    EXPECT_EQ(item->historyLine(0),
              QStringList({u"Initial stock"_s, u"+10"_s, u"Today, 12:00 PM · Owner"_s}));
    click(item->findChild<FlatDialogButton *>(u"Recount"_s));

    StockActionDialog *action = openDialog<StockActionDialog>();
    ASSERT_NE(action, nullptr);
    // A recount starts from the quantity on record; a restock starts empty.
    EXPECT_EQ(action->quantityField()->text(), u"10"_s);
    EXPECT_TRUE(action->quantityField()->hasFocus());
    // setText() bypasses any validator on the field, so these reach the check made on saving. The
    // same dialog must still be open after each.
    for (const QString &bad : {u"-1"_s, u"seven"_s, u"7.5"_s, u""_s}) {
        action->quantityField()->setText(bad);
        click(action->saveButton());
        EXPECT_EQ(openDialog<StockActionDialog>(), action) << bad.toStdString();
    }
    // Outer spaces are accepted around the number and dropped from the note.
    action->quantityField()->setText(u" 7 "_s);
    action->noteField()->setText(u"  two spilt  "_s);
    click(action->saveButton());
    EXPECT_EQ(openDialog<StockActionDialog>(), nullptr);

    EXPECT_EQ(products->getById(u"p-moong-tadka"_s)->stockQuantity, 7);
    const QList<StockMovement> history = movements->getForProduct(u"p-moong-tadka"_s);
    ASSERT_EQ(history.size(), 2);
    // The history is newest first, and it stores the change rather than the count: 7 - 10 = -3.
    EXPECT_EQ(history.first().delta, -3);
    EXPECT_EQ(history.first().reason, StockChangeReason::recount);
    EXPECT_EQ(history.first().note, u"two spilt"_s);
    EXPECT_TRUE(tileNames().contains(u"Moong Tadka, Dal, 7, Low stock"_s));
    // Moong Tadka at 7 is now below its threshold of 10 and joins dal makhani.
    EXPECT_EQ(figure(u"Low stock"_s), u"2"_s);

    item = openTile(u"Moong Tadka"_s);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->historyCount(), 2);
    EXPECT_EQ(item->historyLine(0), QStringList({u"Recount correction"_s, u"-3"_s,
                                                 u"Today, 12:05 PM · Owner — \"two spilt\""_s}));
    EXPECT_EQ(ItemDetailDialog::deltaColor(history.first()), BackOffice::colors().inkMuted);
    click(item->findChild<FlatDialogButton *>(u"Close"_s));
    EXPECT_EQ(openDialog<ItemDetailDialog>(), nullptr);
}

TEST_F(InventorySectionTest, RestockAndStartTracking)
{
    seedMenu();
    now = at(3, 10, 12, 5);
    open();
    click(section->findChild<QWidget *>(u"filter Low Stock"_s));
    ItemDetailDialog *item = openTile(u"dal makhani"_s);
    ASSERT_NE(item, nullptr);
    click(item->findChild<FlatDialogButton *>(u"Restock"_s));
    StockActionDialog *action = openDialog<StockActionDialog>();
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->quantityField()->text().isEmpty());
    QTest::keyClicks(action->quantityField(), u"12"_s);
    // A note of spaces only is stored as no note at all.
    action->noteField()->setText(u"   "_s);
    click(action->saveButton());
    // A restock adds to the stock instead of replacing it: 3 + 12 = 15.
    EXPECT_EQ(products->getById(u"p-dal-makhani"_s)->stockQuantity, 15);
    const StockMovement restock = movements->getForProduct(u"p-dal-makhani"_s).first();
    EXPECT_EQ(restock.delta, 12);
    EXPECT_EQ(restock.reason, StockChangeReason::restock);
    EXPECT_FALSE(restock.note);
    EXPECT_EQ(ItemDetailDialog::deltaText(restock.delta), u"+12"_s);
    EXPECT_EQ(ItemDetailDialog::deltaColor(restock), BackOffice::colors().success);
    EXPECT_TRUE(tileNames().isEmpty()); // no longer low: the filter keeps only low stock

    click(section->findChild<QWidget *>(u"filter All"_s));
    item = openTile(u"Sweet Lassi"_s);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->findChild<QLabel *>(u"trackingOff"_s));
    // Without tracking there is no quantity to add to, so the dialog offers Start Tracking
    // instead.
    EXPECT_EQ(item->findChild<FlatDialogButton *>(u"Restock"_s), nullptr);
    click(item->findChild<FlatDialogButton *>(u"Start Tracking"_s));
    EnableTrackingDialog *tracking = openDialog<EnableTrackingDialog>();
    ASSERT_NE(tracking, nullptr);
    EXPECT_EQ(tracking->thresholdField()->text(), u"10"_s);
    // The threshold is already filled in, so the missing opening stock is the only thing holding
    // the dialog back.
    click(tracking->startButton()); // no opening stock yet: stays open
    ASSERT_EQ(openDialog<EnableTrackingDialog>(), tracking);
    tracking->openingField()->setText(u"20"_s);
    // An emptied threshold does not block the start; the product ends up with 10.
    tracking->thresholdField()->clear();
    click(tracking->startButton());
    const Product lassi = *products->getById(u"p-sweet-lassi"_s);
    EXPECT_TRUE(lassi.trackInventory);
    EXPECT_EQ(lassi.stockQuantity, 20);
    EXPECT_EQ(lassi.lowStockThreshold, 10);
    EXPECT_EQ(movements->getForProduct(lassi.id).first().reason, StockChangeReason::initialStock);
    EXPECT_TRUE(tileNames().contains(u"Sweet Lassi, Drinks, 20, In stock"_s));
}

// Each case sits at an edge of the wording, all against one fixed moment, 13 February at 15:30.
TEST_F(InventorySectionTest, RelativeDatesOfMovements)
{
    const QDateTime at = QDateTime(QDate(2025, 2, 13), QTime(15, 30));
    struct Case
    {
        QDateTime time;
        QString shown;
    };
    // Today and Yesterday go by the calendar date, but the day counts go by full days elapsed: 6
    // February at 16:00 is seven dates back, yet only 6 days and 23.5 hours, so it reads "6 days
    // ago". Ten days back the text is a plain date, day before month and without leading zeros.
    const Case cases[] = {
        {QDateTime(QDate(2025, 2, 12), QTime(21, 5)), u"Yesterday, 9:05 PM"_s},
        {QDateTime(QDate(2025, 2, 13), QTime(12, 0)), u"Today, 12:00 PM"_s},
        {QDateTime(QDate(2025, 2, 13), QTime(0, 7)), u"Today, 12:07 AM"_s},
        {QDateTime(QDate(2025, 2, 10), QTime(9, 0)), u"3 days ago"_s},
        {QDateTime(QDate(2025, 2, 6), QTime(16, 0)), u"6 days ago"_s},
        {QDateTime(QDate(2025, 2, 3), QTime(10, 0)), u"3/2/2025"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InventorySection::relativeDate(c.time, at), c.shown) << c.shown.toStdString();
}

// The Operations tab raises its counter each time it is shown; the section reloads only when it
// changed.
TEST_F(InventorySectionTest, TheRefreshCounterReloadsTheProducts)
{
    stocked(u"Masala Chai"_s, u"Drinks"_s, 40);
    open();
    stocked(u"Filter Coffee"_s, u"Drinks"_s, 30); // saved elsewhere meanwhile
    // The same value the section was built with, so nothing reloads and the new product stays
    // unseen.
    section->setRefreshCounter(0);
    EXPECT_EQ(section->tiles()->products().size(), 1);
    section->setRefreshCounter(1);
    EXPECT_EQ(section->tiles()->products().size(), 2);
    EXPECT_EQ(section->property("refreshCounter").toInt(), 1);
}

// The first pull must add to the history without touching the stock; the second hangs, so that its
// time limit has to end it.
TEST_F(InventorySectionTest, TheCloudPullAppliesMovementsAndIsCutOffAfterItsBound)
{
    stocked(u"Masala Chai"_s, u"Drinks"_s, 40);
    LoopbackCloudServer server;
    ApiClient::setCloudApiRoot(server.apiRoot());
    VendorDataRepository repository(ApiClient::client());
    QStringList asked;
    // Notes the span asked for and passes the cancel token on, which lets the section stop a
    // request that runs too long. It holds locals by reference, so refreshes must finish within
    // the test.
    InventorySection::setMovementFetch(
        [&](QDateTime from, QDateTime to, std::shared_ptr<CancelToken> cancel) {
            asked << u"%1 days"_s.arg(from.daysTo(to));
            return repository.fetchStockMovementHistory(std::move(cancel), from, to);
        });
    QJsonObject pulled{{u"id"_s, u"m-remote"_s},
                       {u"timestamp"_s, u"2026-03-09T18:00:00.000"_s},
                       {u"productId"_s, u"p-masala-chai"_s},
                       {u"productName"_s, u"Masala Chai"_s},
                       {u"delta"_s, 5},
                       {u"resultingQuantity"_s, 45},
                       {u"reason"_s, u"restock"_s},
                       {u"actorName"_s, u"Asha"_s}};
    // The second movement has no id and must not reach the history.
    server.setHistory(u"/vendor-data/stock-movements/history"_s, u"movements"_s,
                      QJsonArray{pulled, QJsonObject{{u"productId"_s, u"no id"_s}}});
    open();

    LogCapture log;
    syncWait(section->refresh());
    EXPECT_EQ(asked, QStringList{u"90 days"_s});
    const QList<StockMovement> history = movements->getForProduct(u"p-masala-chai"_s);
    ASSERT_EQ(history.size(), 2); // its opening stock, and the pulled restock
    // Second because it happened on 9 March, before the opening stock saved on the 10th: the list
    // goes by time, not by arrival.
    EXPECT_EQ(history.at(1).id, u"m-remote"_s);
    EXPECT_EQ(history.at(1).actorName, u"Asha"_s);
    // The pulled movement names a resulting quantity of 45, and the product still keeps its 40.
    EXPECT_EQ(products->getById(u"p-masala-chai"_s)->stockQuantity, 40); // history only
    EXPECT_TRUE(log.matching(u"Stock movement pull failed"_s).isEmpty());

    // A pull past its bound is cancelled, logged, and the spinner stops; the products reload.
    server.setMode(LoopbackCloudServer::Mode::slow);
    // Far longer than the 50 ms bound set below, so the pull can only end by being cut off.
    server.setDelay(std::chrono::seconds(30));
    InventorySection::setPullTimeout(std::chrono::milliseconds(50));
    // Saved without telling the section; seeing it at the end shows that the products reload even
    // when the pull fails.
    stocked(u"Filter Coffee"_s, u"Drinks"_s, 30);
    // Started but not waited for. The section is marked as refreshing as soon as the call returns.
    QCoro::Task<> running = section->refresh();
    EXPECT_TRUE(section->isRefreshing());
    EXPECT_TRUE(section->refreshButton()->isBusy());
    syncWait(section->refresh()); // a second tap while it runs does nothing
    // One fetch for the first refresh and one for the running pull; the second tap added none.
    EXPECT_EQ(asked.size(), 2);
    syncWait(std::move(running));
    // Logged once, with the time limit given as the reason.
    EXPECT_EQ(
        log.matching(u"Stock movement pull failed: Stock movement refresh timed out"_s).size(), 1);
    EXPECT_FALSE(section->isRefreshing());
    EXPECT_FALSE(section->refreshButton()->isBusy());
    EXPECT_EQ(section->tiles()->products().size(), 2);
    ApiClient::setCloudApiRoot({});
}
