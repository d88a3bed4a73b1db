/*
 * Drives the menu list as a user would, through its search fields, category tiles, cards and
 * buttons, and checks the result in the screen's state, its shown view or the product store.
 * Products are usually saved before openList(), so the screen starts out with them. Changes made
 * later reach the screen only once the event loop has run, which is why settle() stands between an
 * action and the checks on a reload.
 */
#include "catalogue_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/billing/ui/category_sidebar.h"
#include "features/catalogue/ui/add_edit_product/add_edit_product_screen.h"
#include "features/catalogue/ui/product_grid_view.h"
#include "features/catalogue/ui/product_list_screen_state.h"
#include "features/tables/ui/confirm_dialogs.h"

#include <QLineEdit>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

class ProductListScreenTest : public CatalogueUiFixture
{
protected:
    static QStringList names(const QList<Product> &products)
    {
        QStringList out;
        for (const Product &p : products)
            out << p.name;
        return out;
    }
    static QStringList tileNames(const ProductListScreen *screen)
    {
        QStringList out;
        for (const ScaledBillCategoryTile *tile : screen->railTiles())
            out << tile->name();
        return out;
    }
    // Reads the accessible text of every row in model order, so a test checks the wording and the
    // sorting of the cards without looking at pixels.
    static QStringList shownCards(const ProductListScreen *screen)
    {
        QStringList out;
        const QAbstractItemModel *model = screen->grid()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, 0).data(Qt::AccessibleTextRole).toString();
        return out;
    }
    Product coded(const QString &id, const QString &name, const QString &category, const QString &code)
    {
        Product p = dish(id, name, category);
        p.productCode = code;
        return p;
    }
};

// The search "pan" finds each product by a different route: Paneer Tikka and Pan Bread by name,
// Rice Flour by its category Pantry, and Masala Dosa by its code PAN-01. Garlic Naan has no "pan"
// anywhere and stays out. Case does not matter, and the hits come back sorted by name rather than
// by the field that matched.
TEST_F(ProductListScreenTest, SearchMatchesNameCategoryAndCodeInsideTheSelectedCategory)
{
    products->save(coded(u"1"_s, u"Paneer Tikka"_s, u"Starters"_s, QString()));
    products->save(coded(u"2"_s, u"Rice Flour"_s, u"Pantry"_s, QString()));
    products->save(coded(u"3"_s, u"Masala Dosa"_s, u"Breakfast"_s, u"PAN-01"_s));
    products->save(coded(u"4"_s, u"Garlic Naan"_s, u"Breads"_s, QString()));
    products->save(coded(u"5"_s, u"Pan Bread"_s, u"Breads"_s, QString()));
    ProductListScreen *screen = openList();

    QTest::keyClicks(screen->searchBox()->field(), u"pan"_s);
    EXPECT_EQ(names(screen->state()->filteredProducts()),
              (QStringList{u"Masala Dosa"_s, u"Pan Bread"_s, u"Paneer Tikka"_s, u"Rice Flour"_s}));
    // The category narrows the search instead of replacing it: Breads holds two products, and only
    // Pan Bread also matches "pan".
    screen->state()->onCategorySelected(u"Breads"_s);
    EXPECT_EQ(names(screen->state()->filteredProducts()), QStringList{u"Pan Bread"_s});
    EXPECT_EQ(screen->mainView(), u"grid"_s);

    // Blanks only keep everything of the category; nothing matching shows its own view.
    screen->searchBox()->field()->setText(u"   "_s);
    // Both breads return, so a text of blanks counts as no search, while the category still
    // applies.
    EXPECT_EQ(screen->state()->filteredProducts().size(), 2);
    screen->searchBox()->field()->setText(u"zzz"_s);
    EXPECT_EQ(screen->mainView(), u"noMatch"_s);
}

// The products are saved in the reverse of the expected card order, so a list that merely kept the
// order of saving would fail. The "All" tile comes first, ahead of the sorted categories.
TEST_F(ProductListScreenTest, RailInPlainTextOrderCardsByNameIgnoringCase)
{
    products->save(dish(u"1"_s, u"lemonade"_s, u"drinks"_s));
    products->save(dish(u"2"_s, u"Kulfi"_s, u"Desserts"_s));
    products->save(dish(u"3"_s, u"Apple Pie"_s, u"Desserts"_s));
    ProductListScreen *screen = openList();
    EXPECT_EQ(tileNames(screen), (QStringList{u"All"_s, u"Desserts"_s, u"drinks"_s}));
    EXPECT_EQ(names(screen->state()->filteredProducts()),
              (QStringList{u"Apple Pie"_s, u"Kulfi"_s, u"lemonade"_s}));
}

// Searching the rail filters the tiles only. Starters stays selected while its tile is hidden, so
// the grid still shows Paneer Tikka although just Desserts matches "dess". Emptying the field is
// what resets the selection to "All" and brings both products back.
TEST_F(ProductListScreenTest, RailSearchHidesTilesButKeepsTheSelectionUntilEmptied)
{
    products->save(dish(u"1"_s, u"Paneer Tikka"_s, u"Starters"_s));
    products->save(dish(u"2"_s, u"Gulab Jamun"_s, u"Desserts"_s));
    ProductListScreen *screen = openList();
    // Index 2 follows from the sorted rail: All, Desserts, Starters.
    screen->railTiles().at(2)->click(); // Starters
    ASSERT_EQ(screen->state()->selectedCategory(), u"Starters"_s);

    QTest::keyClicks(screen->categorySearchBox()->field(), u"dess"_s);
    EXPECT_EQ(tileNames(screen), (QStringList{u"All"_s, u"Desserts"_s}));
    EXPECT_EQ(names(screen->state()->filteredProducts()), QStringList{u"Paneer Tikka"_s});

    screen->categorySearchBox()->clear();
    EXPECT_EQ(screen->state()->selectedCategory(), u"All"_s);
    EXPECT_EQ(screen->state()->filteredProducts().size(), 2);
}

// With a threshold of 10, a stock of 3 reads LOW, 0 reads OUT and 12 adds no word. Products saved
// without stock tracking get neither mark, whatever their quantity says.
TEST_F(ProductListScreenTest, CardsNameTheirStockState)
{
    Product tikka = tracked(u"1"_s, 3, 10);
    tikka.name = u"Paneer Tikka"_s;
    tikka.price = 250;
    products->save(tikka);
    Product out = tracked(u"2"_s, 0, 10);
    out.name = u"Spring Roll"_s;
    products->save(out);
    Product plenty = tracked(u"3"_s, 12, 10);
    plenty.name = u"Veg Soup"_s;
    products->save(plenty);
    Product untracked = dish(u"4"_s, u"Wrap"_s, u"Starters"_s);
    // A zero here would read OUT if the card looked at the quantity without first checking that
    // stock is tracked.
    untracked.stockQuantity = 0;
    untracked.isTrial = true;
    products->save(untracked);
    ProductListScreen *screen = openList();
    EXPECT_EQ(shownCards(screen), (QStringList{u"Paneer Tikka, Starters, ₹250.00, LOW"_s,
                                              u"Spring Roll, Starters, ₹100.00, OUT"_s,
                                              u"Veg Soup, Starters, ₹100.00"_s,
                                              u"Wrap, Starters, ₹100.00, TRIAL"_s}));
}

// Each save only asks for a reload, and requests made before the event loop runs are merged into
// one. Five saves therefore give a single changed signal, after which all five new products match
// the search text that was kept.
TEST_F(ProductListScreenTest, ABurstOfMenuChangesReloadsOnceAndKeepsTheFilters)
{
    ProductListScreen *screen = openList();
    QTest::keyClicks(screen->searchBox()->field(), u"naan"_s);
    // The spy is attached after the typing, so signals caused by the search itself are not counted
    // as reloads.
    QSignalSpy reloads(screen->state(), &ProductListScreenState::changed);
    for (int i = 0; i < 5; ++i)
        products->save(dish(QString::number(i), u"Naan %1"_s.arg(i), u"Breads"_s));
    EXPECT_EQ(reloads.size(), 0); // not yet: the reload waits for the event loop
    settle();
    EXPECT_EQ(reloads.size(), 1);
    EXPECT_EQ(screen->state()->filteredProducts().size(), 5);
    EXPECT_EQ(screen->state()->searchText(), u"naan"_s);
}

// Return on the current card replaces the list with the editor in the same stack, and saving
// brings the list back. Finding exactly one product afterwards shows that the save updated the
// existing record and did not add a second one.
TEST_F(ProductListScreenTest, EnterOnACardOpensItsEditorAndASaveReloads)
{
    products->save(dish(u"1"_s, u"Paneer Tikka"_s, u"Starters"_s));
    ProductListScreen *screen = openList();
    screen->grid()->setFocus();
    screen->grid()->setCurrentIndex(screen->grid()->model()->index(0, 0));
    QTest::keyClick(screen->grid(), Qt::Key_Return);
    auto *editor = qobject_cast<AddEditProductScreen *>(stack->currentWidget());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isEdit());
    editor->findChild<QLineEdit *>(u"itemName"_s)->setText(u"Paneer Tikka Roll"_s);
    editor->saveButton()->click();
    settle();
    EXPECT_EQ(stack->currentWidget(), screen);
    EXPECT_EQ(names(screen->state()->allProducts()), QStringList{u"Paneer Tikka Roll"_s});
}

// The text "tik" and the category Starters leave one product in view. A new refresh number drops
// all three filters at once, so both products show again.
TEST_F(ProductListScreenTest, ChoosingTheTabAgainClearsBothSearchesAndTheSelection)
{
    products->save(dish(u"1"_s, u"Paneer Tikka"_s, u"Starters"_s));
    products->save(dish(u"2"_s, u"Naan"_s, u"Breads"_s));
    ProductListScreen *screen = openList();
    QTest::keyClicks(screen->searchBox()->field(), u"tik"_s);
    QTest::keyClicks(screen->categorySearchBox()->field(), u"sta"_s);
    screen->state()->onCategorySelected(u"Starters"_s);
    screen->setRefreshNumber(1);
    EXPECT_EQ(screen->searchBox()->text(), QString());
    EXPECT_EQ(screen->categorySearchBox()->text(), QString());
    EXPECT_EQ(screen->state()->selectedCategory(), u"All"_s);
    EXPECT_EQ(screen->state()->filteredProducts().size(), 2);
}

// Goes through the whole life of the button: off on an empty menu, on after the first items,
// unchanged data after a cancel, and off again after the confirmed delete. The deletion must reach
// the cloud queue and the broadcast once per product, while the menu version rises once for the
// whole batch.
TEST_F(ProductListScreenTest, DeleteAllEmptiesTheMenuAndQueuesEachCloudDelete)
{
    ProductListScreen *screen = openList();
    // An empty menu: the button is off and a click asks nothing.
    EXPECT_FALSE(screen->deleteAllButton()->isInteractive());
    EXPECT_EQ(screen->deleteAllButton()->toolTip(), u"No items to delete"_s);
    QTest::mouseClick(screen->deleteAllButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(openShell(u"deleteAllDialog"_s));
    // The action itself still only says so when it runs on an empty menu.
    syncWait(screen->confirmDeleteAll());
    EXPECT_EQ(screen->noticeText(), u"No items to delete"_s);
    EXPECT_FALSE(openShell(u"deleteAllDialog"_s));

    products->save(dish(u"p1"_s, u"Paneer Tikka"_s, u"Starters"_s));
    products->save(dish(u"p2"_s, u"Naan"_s, u"Breads"_s));
    products->addCustomCategory(u"Food"_s, u"Desserts"_s);
    settle();
    // Saving the two products and the category may have recorded sync entries of its own. They are
    // cleared so that the lists checked at the end hold only the deletes.
    sync.clear();
    EXPECT_TRUE(screen->deleteAllButton()->isInteractive()) << "the first items switch it on";

    // Cancel first: nothing changes.
    screen->deleteAllButton()->click();
    // The dialog is looked up with no settle() before it, so the click has to open it directly.
    KavrelDialogShell *dialog = openShell(u"deleteAllDialog"_s);
    ASSERT_TRUE(dialog);
    dialog->findChild<FlatDialogButton *>(u"cancel"_s)->click();
    settle();
    EXPECT_EQ(products->getAll().size(), 2);

    // Taken right before the delete, because the earlier saves may have moved the number too.
    const int version = products->menuVersion();
    screen->deleteAllButton()->click();
    dialog = openShell(u"deleteAllDialog"_s);
    ASSERT_TRUE(dialog);
    dialog->findChild<FlatDialogButton *>(u"confirm"_s)->click();
    settle();
    EXPECT_EQ(screen->noticeText(), u"All items deleted"_s);
    EXPECT_EQ(screen->mainView(), u"empty"_s);
    EXPECT_FALSE(screen->deleteAllButton()->isInteractive()) << "emptied again, off again";
    EXPECT_TRUE(screen->trialButton()->isVisible());
    // The custom category Desserts had no products, yet it goes as well, so only the built-in
    // "All" is left.
    EXPECT_EQ(products->getCategories(), QStringList{u"All"_s});
    EXPECT_EQ(products->menuVersion(), version + 1);
    EXPECT_EQ(sync.pushed, (QStringList{u"product delete p1"_s, u"product delete p2"_s}));
    EXPECT_EQ(sync.broadcast, (QStringList{u"product delete p1"_s, u"product delete p2"_s}));
}

// The check for an empty menu has to be made after the answer, not only when the question opens,
// because a product can arrive from sync in between. The first round confirms with one product
// already present and adds nothing; the second starts from an empty menu again and fills it.
TEST_F(ProductListScreenTest, TheSampleMenuFillsOnlyAStillEmptyCatalogue)
{
    ProductListScreen *screen = openList();
    ASSERT_EQ(screen->mainView(), u"empty"_s);

    // Something arrives while the question is open: the sample menu is not added on top.
    screen->trialButton()->click();
    settle();
    auto *question = openDialog<ConfirmDialog>();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message(),
              u"This adds a small sample menu (starters, mains, breads, and a beverage) so you can "
              "try billing and orders right away."_s);
    products->save(dish(u"sync"_s, u"Synced Dish"_s, u"Starters"_s));
    question->confirmButton()->click();
    settle();
    EXPECT_EQ(products->getAll().size(), 1);
    // Toasts stay until the test ends here, so its absence proves that it was never shown, and the
    // later find must come from the second round.
    EXPECT_FALSE(toasts().contains(u"Trial products added"_s));

    products->remove(u"sync"_s);
    settle();
    screen->trialButton()->click();
    settle();
    question = openDialog<ConfirmDialog>();
    ASSERT_TRUE(question);
    question->confirmButton()->click();
    settle();
    // Seeding creates one product more than the table has rows.
    EXPECT_EQ(products->getAll().size(), ProductService::trialMenuTable().size() + 1);
    EXPECT_TRUE(toasts().contains(u"Trial products added"_s));
    EXPECT_EQ(screen->mainView(), u"grid"_s);
}

// The import button is active only if an action is set. The second screen is opened after the
// action is registered, and clicking its button runs the action exactly once.
TEST_F(ProductListScreenTest, ImportItemsWaitsForTheImportToPlugIn)
{
    ProductListScreen *screen = openList();
    EXPECT_FALSE(screen->importButton()->isInteractive());
    int opened = 0;
    ProductListScreen::setImportAction([&opened](ProductListScreen &) { ++opened; });
    ProductListScreen *second = openList();
    EXPECT_TRUE(second->importButton()->isInteractive());
    second->importButton()->click();
    EXPECT_EQ(opened, 1);
}
