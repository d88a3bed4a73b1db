/*
 * Runs the whole billing screen against the fixture's product, table and order stores: search,
 * filter, stock limits, tax, dialogs, header, grid and dividers. The usual path is to save
 * products, open a bill with openBill(), act through the widgets or the screen's state, then
 * compare the cart lines, labels, toasts and stored records. Products, settings and the clock are
 * put in place before openBill(), which is why a test opens a second bill when it needs changed
 * data. Work that opens a dialog is a coroutine, so settle() comes before the dialog is looked up
 * and again before its effects are checked.
 */
#include "billing_ui_fixture.h"

#include "core/sync/sync_guard.h"

#include "features/billing/ui/billing_look.h"
#include "features/billing/ui/category_sidebar.h"
#include "features/billing/ui/food_type_filter.h"
#include "features/billing/ui/product_grid.h"
#include "features/billing/ui/scaled_open_item_dialog.h"
#include "features/billing/ui/scaled_product_customization_dialog.h"
#include "features/billing/ui/search_box.h"
#include "design/buttons/flat_dialog_button.h"
#include "support/log_capture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTextDocument>

#include <chrono>
#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

class BillingScreenTest : public BillingUiFixture
{
protected:
    // Finds a card by its accessible name, which is the product's name and price label, followed
    // by the stock state if there is one: "Paneer Tikka, ₹250.00, low stock". Finding the card
    // thus also checks those words. Returns null when no shown card matches.
    ProductCard *card(BillingScreen *screen, const QString &accessibleName) const
    {
        for (ProductCard *c : screen->grid()->visibleCards()) {
            if (c->accessibleName() == accessibleName)
                return c;
        }
        return nullptr;
    }
    // Names in the state's filtered list, which is what the grid is meant to show; shown cards are
    // checked separately where the difference matters.
    QStringList listedNames(BillingScreen *screen) const
    {
        QStringList names;
        for (const Product &p : screen->state()->filteredProducts())
            names << p.name;
        return names;
    }
    // Adds to the text already in the field and does not replace it, so a test that starts a new
    // search clears the field first.
    static void type(BillingScreen *screen, const QString &text)
    {
        QLineEdit *field = screen->searchBox()->field();
        field->setFocus();
        QTest::keyClicks(field, text);
    }
};

} // namespace

TEST_F(BillingScreenTest, SearchMatchesNamesAndCodesButNotCategories)
{
    Product tikka = dish(u"p1"_s, u"Paneer Tikka"_s, 250);
    Product coded = dish(u"p2"_s, u"House Special"_s, 300);
    coded.productCode = u"PAN1"_s;
    products->save(tikka);
    products->save(coded);
    // Its category "Pantry" contains "pan" but neither its name nor a code does, so it must stay
    // out of the result.
    products->save(dish(u"p3"_s, u"Dal Makhani"_s, 220, u"Pantry"_s));
    BillingScreen *screen = openBill();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->searchBox()->field()->hasFocus()); // typing goes to the search at once

    type(screen, u"pan"_s);
    // "House Special" is found through its code PAN1. The list is in name order, not in the order
    // the products were saved.
    EXPECT_EQ(listedNames(screen), (QStringList{u"House Special"_s, u"Paneer Tikka"_s}));
    EXPECT_TRUE(card(screen, u"Paneer Tikka, ₹250.00"_s));
    EXPECT_TRUE(screen->searchBox()->clearButton()->isVisible());

    screen->searchBox()->clearButton()->click();
    EXPECT_EQ(screen->searchBox()->text(), QString());
    EXPECT_EQ(listedNames(screen).size(), 3);
    EXPECT_FALSE(screen->searchBox()->clearButton()->isVisible());

    type(screen, u"zzz"_s);
    EXPECT_TRUE(screen->grid()->emptyState()->isVisible());
    EXPECT_TRUE(screen->grid()->visibleCards().isEmpty());
}

// A page shown over the bill (the receipt preview) takes the keyboard; when the bill comes back,
// typing and its keys go to it again, not to wherever the page left the focus.
TEST_F(BillingScreenTest, TheBillTakesTheKeyboardBackWhenAPageOverItCloses)
{
    BillingScreen *screen = openBill();
    ASSERT_TRUE(screen);
    // Stands in for the page: any widget in the same stack that covers the bill will do.
    auto *over = new QLineEdit(stack);
    stack->addWidget(over);
    stack->setCurrentWidget(over);
    // The page's back button lies outside the bill, in the bar above it: the keyboard is there
    // when the page closes.
    auto *bar = new QLineEdit(host);
    bar->show();
    bar->setFocus();
    settle();
    // Makes sure that the focus really was elsewhere; otherwise the last check would pass without
    // the bill doing anything.
    ASSERT_TRUE(bar->hasFocus());

    stack->setCurrentWidget(screen);
    settle();
    EXPECT_TRUE(screen->searchBox()->field()->hasFocus());
    delete over;
    delete bar;
}

TEST_F(BillingScreenTest, ItemCountNamesTheBaseOnlyWhileNarrowed)
{
    // Three "Kadai Item" and 37 "Curry" dishes make 40 in Mains. The soup is the 41st product and
    // must not count in the base, which is the chosen category.
    for (int i = 0; i < 40; ++i)
        products->save(dish(u"m%1"_s.arg(i, 2, 10, QLatin1Char('0')),
                            (i < 3 ? u"Kadai Item %1"_s : u"Curry %1"_s).arg(i), 100,
                            u"Mains"_s));
    products->save(dish(u"s1"_s, u"Soup"_s, 90, u"Soups"_s));
    BillingScreen *screen = openBill();
    screen->state()->onCategorySelected(u"Mains"_s);
    EXPECT_EQ(screen->itemCountText(), u"40 items"_s);
    type(screen, u"kadai"_s);
    EXPECT_EQ(screen->itemCountText(), u"3 of 40 items"_s);
    // Narrowed but not fewer: no base.
    screen->searchBox()->clear();
    type(screen, u"curry"_s);
    EXPECT_EQ(screen->itemCountText(), u"37 of 40 items"_s);
    screen->searchBox()->clear();
    // All 40 dishes are veg, as dish() makes them here, so a filter is on but removes nothing and
    // the text stays "40 items".
    screen->state()->onFoodTypesChanged({FoodType::veg});
    EXPECT_EQ(screen->itemCountText(), u"40 items"_s);
}

TEST_F(BillingScreenTest, FoodTypeFilterPanelNarrowsAndClears)
{
    products->save(dish(u"v"_s, u"Veg Roll"_s, 100, u"Rolls"_s, FoodType::veg));
    products->save(dish(u"e"_s, u"Egg Roll"_s, 110, u"Rolls"_s, FoodType::egg));
    products->save(dish(u"n"_s, u"Chicken Roll"_s, 140, u"Rolls"_s, FoodType::nonVeg));
    BillingScreen *screen = openBill();
    FoodTypeFilterButton *button = screen->filterButton();
    EXPECT_EQ(button->label(), u"Filter"_s);

    button->click();
    FoodTypeFilterPanel *panel = button->panel();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->clearButton()->isVisible());
    panel->row(FoodType::egg)->click();
    panel->row(FoodType::nonVeg)->click();
    // The choices add up: each click on a row ticks one more type and the list shows the products
    // of either type.
    EXPECT_TRUE(button->isPanelOpen()); // the panel stays open while choosing
    EXPECT_EQ(button->label(), u"Filter · 2"_s);
    EXPECT_EQ(listedNames(screen), (QStringList{u"Chicken Roll"_s, u"Egg Roll"_s}));
    EXPECT_TRUE(panel->row(FoodType::egg)->isSelected());
    EXPECT_FALSE(panel->row(FoodType::veg)->isSelected());
    // A screen reader hears each row as a box ticked or not.
    for (const auto &[type, ticked] : {std::pair{FoodType::egg, true}, {FoodType::veg, false}}) {
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(panel->row(type));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::CheckBox);
        EXPECT_TRUE(row->state().checkable);
        EXPECT_EQ(row->state().checked, ticked) << Enums::name(type).toStdString();
    }

    // The clear button is hidden while nothing is ticked and appears with the first choice.
    // Clearing empties the ticks and the button's label together.
    ASSERT_TRUE(panel->clearButton()->isVisible());
    panel->clearButton()->click();
    EXPECT_EQ(button->label(), u"Filter"_s);
    EXPECT_EQ(listedNames(screen).size(), 3);

    // A press anywhere outside the panel closes it.
    QWidget *layer = panel->parentWidget();
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button->isPanelOpen());
}

TEST_F(BillingScreenTest, StockCapRefusesWithItsMessageAndAddsNothing)
{
    products->save(tracked(dish(u"p"_s, u"Paneer Tikka"_s, 250), 2));
    BillingScreen *screen = openBill();
    ProductCard *tikka = card(screen, u"Paneer Tikka, ₹250.00, low stock"_s);
    ASSERT_TRUE(tikka);
    tikka->click();
    tikka->click();
    EXPECT_EQ(lines(screen).at(0).qty, 2);
    // The third tap goes past the stock of 2. The line must stay at 2 and the message must name
    // both the limit and the product.
    tikka->click();
    EXPECT_EQ(lines(screen).at(0).qty, 2);
    EXPECT_EQ(toasts(), (QStringList{u"Only 2 Paneer Tikka in stock — already in this order"_s}));

    // Out of stock: the card ignores taps; Enter in the search still asks and is refused.
    products->save(tracked(dish(u"p"_s, u"Paneer Tikka"_s, 250), 0));
    BillingScreen *next = openBill();
    ProductCard *out = card(next, u"Paneer Tikka, ₹250.00, out of stock"_s);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->chipLabels(), (QStringList{u"OUT"_s, u"₹250.00"_s}));
    out->click();
    EXPECT_TRUE(lines(next).isEmpty());
    type(next, u"paneer"_s);
    // Enter does not go through the card, so the stock check must also hold on this path, and here
    // the cashier is told why nothing was added.
    QTest::keyClick(next->searchBox()->field(), Qt::Key_Return);
    EXPECT_TRUE(lines(next).isEmpty());
    // Looks for the message among the toasts because the one from the first bill may still be in
    // the list.
    EXPECT_TRUE(toasts().contains(u"Paneer Tikka is out of stock"_s));
}

TEST_F(BillingScreenTest, AMultiUnitAddStopsAtTheStockWithOneToast)
{
    products->save(tracked(dish(u"p"_s, u"Paneer Tikka"_s, 250), 3));
    BillingScreen *screen = openBill();
    const Product tikka = *products->getById(u"p"_s);
    // Five asked for, three in stock: addUnits() adds what it can and returns that number. The two
    // missing units give one message, not one each.
    EXPECT_EQ(screen->state()->addUnits(tikka, std::nullopt, {}, 5), 3);
    EXPECT_EQ(lines(screen).at(0).qty, 3);
    EXPECT_EQ(toasts().size(), 1);
}

TEST_F(BillingScreenTest, TaxSwitchOffStoresLinesUntaxedAndTheTableFollowsEveryAdd)
{
    gstEnabled = false;
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    addTable(4);
    // A table order, so that the table's amount can be checked to follow each line added to its
    // bill.
    RestaurantOrder order = syncWait(service->startTableOrder(4));
    BillingScreen *screen = openBill(order);
    card(screen, u"Paneer Tikka, ₹250.00"_s)->click();
    card(screen, u"Paneer Tikka, ₹250.00"_s)->click();
    // With the tax switch off the rate is stored as 0 on the line itself, so the saved bill
    // carries it and the total stays 2 × 250 = 500.
    EXPECT_DOUBLE_EQ(lines(screen).at(0).product.gstPercent, 0.0);
    EXPECT_EQ(screen->order().items.size(), 1); // the screen's copy was refreshed
    EXPECT_EQ(screen->order().items.at(0).qty, 2);
    // Read from the table store and not from the screen: the amount must be saved with each add,
    // not only shown.
    EXPECT_DOUBLE_EQ(tables->getTable(4)->amount, 500.0);
    EXPECT_DOUBLE_EQ(screen->cartPanelInputs().gstPercent, 0.0);
    EXPECT_DOUBLE_EQ(screen->cartPanelInputs().discountedTotal, 500.0);

    gstEnabled = true;
    products->save(dish(u"q"_s, u"Masala Dosa"_s, 100));
    BillingScreen *taxed = openBill();
    card(taxed, u"Masala Dosa, ₹100.00"_s)->click();
    // The same kind of dish with the switch on keeps its 5 %. The switch decides the rate of the
    // line, not the product's record.
    EXPECT_DOUBLE_EQ(lines(taxed).at(0).product.gstPercent, 5.0);
    // The discount comes off before tax: 100 − 10 = 90, and 90 × 1.05 = 94.5. The other order of
    // display must not change that the tax is worked out on the reduced amount.
    taxed->state()->setDiscountPercent(10);
    // 100 less 10 %, plus the tax rate on what is left.
    EXPECT_DOUBLE_EQ(taxed->cartPanelInputs().discountedTotal, 94.5);
}

TEST_F(BillingScreenTest, EnterAddsTheFirstListedProductWithoutItsVariant)
{
    Product pizza = dish(u"pz"_s, u"Margherita Pizza"_s, 300, u"Pizza"_s);
    pizza.hasVariants = true;
    pizza.variants = {variant(u"s"_s, u"Small"_s, 200), variant(u"l"_s, u"Large"_s, 400)};
    products->save(pizza);
    products->save(dish(u"pp"_s, u"Pizza Fries"_s, 150, u"Sides"_s));
    BillingScreen *screen = openBill();
    type(screen, u"pizza"_s);
    // "Margherita Pizza" comes before "Pizza Fries" in name order, so it is the first listed. A
    // tap would open the dialog for its variants; Enter adds the plain product at once, with no
    // variant set.
    QTest::keyClick(screen->searchBox()->field(), Qt::Key_Return);
    ASSERT_EQ(lines(screen).size(), 1);
    EXPECT_EQ(lines(screen).at(0).product.id, u"pz"_s);
    EXPECT_FALSE(lines(screen).at(0).variant.has_value());
    EXPECT_EQ(openDialog<ScaledProductCustomizationDialog>(), nullptr);

    screen->searchBox()->clear();
    type(screen, u"nothing like it"_s);
    QTest::keyClick(screen->searchBox()->field(), Qt::Key_Return);
    // Enter with an empty result adds nothing, and the line from the first search stays as it was.
    EXPECT_EQ(lines(screen).size(), 1);
}

TEST_F(BillingScreenTest, TappingAProductWithChoicesAddsThroughTheDialog)
{
    Product pizza = dish(u"pz"_s, u"Margherita Pizza"_s, 300, u"Pizza"_s);
    pizza.hasVariants = true;
    pizza.hasAddOns = true;
    pizza.variants = {variant(u"s"_s, u"Small"_s, 200), variant(u"l"_s, u"Large"_s, 400)};
    pizza.addOns = {addOn(u"ch"_s, u"Extra Cheese"_s, 40)};
    products->save(pizza);
    BillingScreen *screen = openBill();
    // The card shows the lowest variant price, 200, and not the product's own 300.
    card(screen, u"Margherita Pizza, From ₹200.00"_s)->click();
    auto *dialog = openDialog<ScaledProductCustomizationDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isBarrierDismissible());
    // Chosen through the dialog's own methods, the ones the rows would lead to: Large is not the
    // first variant, so the answer cannot come from a preselection.
    dialog->onVariantChanged(pizza.variants.at(1));
    dialog->increment(pizza.addOns.at(0));
    dialog->confirmButton()->click();
    settle();
    EXPECT_EQ(openDialog<ScaledProductCustomizationDialog>(), nullptr);
    ASSERT_EQ(lines(screen).size(), 1);
    EXPECT_EQ(lines(screen).at(0).variant->id, u"l"_s);
    EXPECT_EQ(lines(screen).at(0).addOns.size(), 1);
    // The variant's price replaces the product's 300, and the add-on comes on top: 400 + 40 = 440.
    EXPECT_DOUBLE_EQ(lines(screen).at(0).totalUnitPrice(), 440.0);
}

TEST_F(BillingScreenTest, TopSellingComesSecondOnceLoadedAndCountsExactNames)
{
    products->save(dish(u"a"_s, u"Paneer Tikka"_s, 250, u"Starters"_s));
    products->save(dish(u"b"_s, u"Paneer Tikka"_s, 260, u"Combos"_s)); // same name: counted too
    products->save(dish(u"c"_s, u"Dal Makhani"_s, 220, u"Mains "_s));  // trailing space
    products->save(dish(u"d"_s, u"Jeera Rice"_s, 150, u"Mains"_s));
    // Opened before there are any top sellers: the category must be missing, not shown empty.
    BillingScreen *plain = openBill();
    EXPECT_FALSE(plain->state()->shownCategories().contains(u"Top Selling"_s));

    // The seller's name has a space at its end and still matches the products. "Masala Chai" is
    // not on the menu and adds nothing to the count.
    topSellers = {{u"Paneer Tikka "_s, 5000}, {u"Masala Chai"_s, 900}};
    BillingScreen *screen = openBill();
    const QStringList shown = screen->state()->shownCategories();
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.at(0), u"All"_s);
    EXPECT_EQ(shown.at(1), u"Top Selling"_s);
    EXPECT_EQ(screen->sidebar()->filteredCategories().at(1), u"Top Selling"_s);
    // Both products called "Paneer Tikka" are counted, since sales are matched by name and the two
    // cannot be told apart.
    EXPECT_EQ(screen->state()->categoryCounts().value(u"Top Selling"_s), 2);
    // Categories are compared as they are stored: "Mains " with its space is a different category,
    // so Jeera Rice is the only one in "Mains".
    EXPECT_EQ(screen->state()->categoryCounts().value(u"Mains"_s), 1);

    screen->sidebar()->tiles().at(1)->click();
    EXPECT_TRUE(screen->state()->isTopSellingChosen());
    EXPECT_EQ(listedNames(screen), (QStringList{u"Paneer Tikka"_s, u"Paneer Tikka"_s}));
    EXPECT_TRUE(screen->sidebar()->tiles().at(1)->isSelected());

    screen->state()->onCategorySelected(u"Mains"_s);
    EXPECT_EQ(listedNames(screen), (QStringList{u"Jeera Rice"_s})); // not "Mains "
    screen->state()->onCategorySelected(u"All"_s);
    EXPECT_EQ(listedNames(screen).size(), 4);
}

TEST_F(BillingScreenTest, OpenItemIsStoredUnderCustomCreatedAndAddedUntaxed)
{
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    BillingScreen *screen = openBill();
    // The coroutine waits for the dialog's answer. The task is kept so that the test can see it
    // finish, which happens only after the item is in the cart.
    QCoro::Task<> adding = screen->handleAddOpenItem();
    settle();
    auto *content = openDialog<KavrelDialogShell>()->findChild<FlatDialogContent *>();
    ASSERT_TRUE(content);
    // The blanks around the name are typed on purpose; the stored product must be called "Birthday
    // Cake" without them.
    QTest::keyClicks(content->nameField()->field(), u"  Birthday Cake "_s);
    QTest::keyClicks(content->priceField()->field(), u"150"_s);
    content->saveButton()->click();
    settle();
    ASSERT_TRUE(adding.isReady());

    ASSERT_EQ(lines(screen).size(), 1);
    const CartItem line = lines(screen).at(0);
    EXPECT_EQ(line.product.name, u"Birthday Cake"_s);
    EXPECT_EQ(line.product.category, u"Custom Created"_s);
    EXPECT_DOUBLE_EQ(line.product.gstPercent, 0.0);
    EXPECT_DOUBLE_EQ(line.subtotal(), 150.0);
    // The open item becomes a product in the store and is also pushed to the sync, under the same
    // id as the one on the cart line.
    EXPECT_TRUE(sync.pushed.contains(u"product "_s + line.product.id));
    screen->state()->onCategorySelected(u"Custom Created"_s);
    // The screen must have loaded its products again after creating the item; with the old list
    // the new category would show nothing.
    EXPECT_EQ(listedNames(screen), (QStringList{u"Birthday Cake"_s}));
    EXPECT_TRUE(screen->state()->categories().contains(u"Custom Created"_s));

    // Cancelled: nothing is created.
    const qsizetype before = products->getAll().size();
    QCoro::Task<> cancelled = screen->handleAddOpenItem();
    settle();
    openDialog<KavrelDialogShell>()->findChild<FlatDialogContent *>()->cancelButton()->click();
    settle();
    EXPECT_TRUE(cancelled.isReady());
    EXPECT_EQ(products->getAll().size(), before);
}

TEST_F(BillingScreenTest, HeaderShowsTheOrderAndItsTimeOnATwelveHourClock)
{
    struct Case { int hour, minute; const char *shown; };
    // The two edges of a twelve-hour clock: hour 0 is shown as 12 AM and hour 12 as 12 PM. Other
    // hours lose 12 after noon, 17:45 being 5:45 PM, and get no leading zero.
    const Case cases[] = {{0, 5, "12:05 AM"}, {12, 30, "12:30 PM"}, {17, 45, "5:45 PM"},
                          {9, 0, "9:00 AM"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(BillingScreenState::formatTime(QTime(c.hour, c.minute)), QString::fromUtf8(c.shown));
    }
    localNow = QDateTime(QDate(2026, 3, 7), QTime(0, 5));
    BillingScreen *screen = openBill();
    // Day before month: 7 March 2026 is 07/03/2026.
    EXPECT_EQ(screen->headerTimeText(), u"12:05 AM  ·  07/03/2026"_s);
    auto *id = screen->findChild<QLabel *>(u"orderIdLabel"_s);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->accessibleName(), screen->order().orderId);
}

// The kitchen calls a bill by its number ("A-12"), and the bill's header showed only its id: the
// cashier told "A-12 is ready" could not tell it was the bill in front of them. The header shows
// the number from the moment the bill takes it (with its first line, here or on another till),
// and each bill's own on the next bill.
TEST_F(BillingScreenTest, HeaderShowsTheKitchenNumberOnceTheBillHasOne)
{
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    // Fixes the prefix of the numbers given out here to "A", so that it differs from the "B" of
    // the other till below.
    repository->setDayPrefixSource([] { return u"A"_s; });
    addTable(4);
    BillingScreen *screen = openBill(syncWait(service->startTableOrder(4)));
    auto *number = screen->findChild<QLabel *>(u"kitchenNumberLabel"_s);
    ASSERT_TRUE(number);
    EXPECT_FALSE(number->isVisible()) << "no number before the first line";

    card(screen, u"Paneer Tikka, ₹250.00"_s)->click();
    // The expected number is read from the stored order and not written out, so the test checks
    // that the header follows the record, whatever number was given.
    const std::optional<QString> taken =
        repository->getById(screen->order().orderId)->kitchenNumber();
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(number->isVisible());
    EXPECT_EQ(number->text(), u"KOT #"_s + *taken);
    EXPECT_EQ(number->accessibleName(), u"Kitchen number "_s + *taken);

    // The next bill: none until its first line comes, from the other till this time.
    addTable(5);
    RestaurantOrder next = syncWait(service->startTableOrder(5));
    // The same screen and label are used again for the next bill, so the number of the first one
    // must be taken away here or the cashier would read the wrong bill.
    screen->showOrder(next, {}, BillingSource::tables);
    EXPECT_FALSE(number->isVisible());
    // A copy of the stored order, changed as the other till would: a first line, its own number
    // and a later update time.
    RestaurantOrder fromB = *repository->getById(next.orderId);
    CartItem tea;
    tea.product = dish(u"t"_s, u"Tea"_s, 20);
    fromB.items = {tea};
    fromB.dayNumber = 4;
    fromB.dayPrefix = u"B"_s;
    fromB.updatedAt = fromB.updatedAt->addSecs(5);
    // Nothing is called on the screen after this save. The label has to change because the screen
    // notices that its order was updated in the store.
    ASSERT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(fromB); }));
    EXPECT_TRUE(number->isVisible());
    EXPECT_EQ(number->text(), u"KOT #B-4"_s);
}

// The header's clock showed the minute the screen was built while bills printed later times.
TEST_F(BillingScreenTest, HeaderClockFollowsTheMinute)
{
    using std::chrono::milliseconds;
    localNow = QDateTime(QDate(2026, 3, 7), QTime(15, 53, 40));
    BillingScreen *screen = openBill();
    EXPECT_EQ(screen->headerTimeText(), u"3:53 PM  ·  07/03/2026"_s);
    ASSERT_TRUE(scheduled);
    // From 15:53:40 to 15:54:00 is 20 seconds, and 50 ms more land the tick inside the new minute:
    // 20050. A tick that came early would show the old minute again.
    EXPECT_EQ(scheduledDelays.last(), milliseconds(20050)) << "just after the next minute starts";

    struct Step { QDateTime at; const char *shown; milliseconds next; };
    // Each tick comes at 50 ms past the minute, so the next one is exactly 60000 ms away. The last
    // two steps go over midnight, where the date has to change with the time.
    const Step steps[] = {
        {QDateTime(QDate(2026, 3, 7), QTime(15, 54, 0, 50)), "3:54 PM  ·  07/03/2026", milliseconds(60000)},
        {QDateTime(QDate(2026, 3, 7), QTime(23, 59, 0, 50)), "11:59 PM  ·  07/03/2026", milliseconds(60000)},
        {QDateTime(QDate(2026, 3, 8), QTime(0, 0, 0, 50)), "12:00 AM  ·  08/03/2026", milliseconds(60000)},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.shown);
        localNow = step.at;
        // Takes the waiting tick out before running it. The variable is empty by then, so finding
        // it filled again proves that this tick scheduled another.
        std::exchange(scheduled, {})();
        EXPECT_EQ(screen->headerTimeText(), QString::fromUtf8(step.shown));
        ASSERT_TRUE(scheduled) << "every minute schedules the next";
        EXPECT_EQ(scheduledDelays.last(), step.next);
    }

    // A tick that comes after the screen has gone does nothing.
    const std::function<void()> late = std::exchange(scheduled, {});
    delete screen;
    late();
    // The late tick must neither touch the deleted screen nor schedule a further one, or the clock
    // would go on for a bill that is gone.
    EXPECT_FALSE(scheduled);
}

// The widths include a gap of 13.6 between cards: at 1500 the seven cards share 1500 − 6 × 13.6 =
// 1418.4, which is 202.629 each. At 90 there is still one column, without a gap, as wide as the
// space.
TEST_F(BillingScreenTest, GridColumnsFollowTheWidth)
{
    struct Case { double width; int columns; double cardWidth; };
    const Case cases[] = {{1500, 7, 202.629}, {800, 5, 149.12}, {300, 2, 143.2}, {90, 1, 90}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const auto m = BillingScreenState::gridMetrics(c.width);
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_NEAR(m.cardWidth, c.cardWidth, 0.01);
    }
}

TEST_F(BillingScreenTest, DataIsShownAsPlainText)
{
    products->save(dish(u"p"_s, u"<b>x</b>"_s, 100, u"<i>Cat</i>"_s));
    BillingScreen *screen = openBill();
    // The accessible name is plain text, so the tags appear in it unchanged.
    ProductCard *shown = card(screen, u"<b>x</b>, ₹100.00"_s);
    ASSERT_TRUE(shown);
    QTextDocument tip;
    // Qt shows a tooltip that looks like HTML as rich text, so it is read here the same way. If
    // the tags were not escaped, this would give "x" and not "<b>x</b>".
    tip.setHtml(shown->toolTip());
    EXPECT_EQ(tip.toPlainText(), u"<b>x</b>"_s); // the tooltip shows the tags, not bold x
    bool tileFound = false;
    for (ScaledBillCategoryTile *tile : screen->sidebar()->tiles()) {
        if (tile->name() == u"<i>Cat</i>"_s) {
            tileFound = true;
            tip.setHtml(tile->toolTip());
            EXPECT_EQ(tip.toPlainText(), u"<i>Cat</i>"_s);
        }
    }
    // Without this the test would also pass if no tile carried the name and the loop had checked
    // nothing.
    EXPECT_TRUE(tileFound);
}

TEST_F(BillingScreenTest, DividersKeepTheirLimitsAndNarrowWindowsStack)
{
    BillingScreen *screen = openBill();
    screen->resize(1400, 800);
    settle();
    BillingBody *body = screen->body();
    body->dragSecondDivider(5000);
    // productFraction() is a share of what the sidebar leaves, so the cart's share of the whole is
    // the product of the two remainders. However far the divider is dragged, the cart keeps 0.34.
    EXPECT_NEAR((1 - body->sidebarFraction()) * (1 - body->productFraction()), 0.34, 1e-9);
    body->dragFirstDivider(5000);
    // The sidebar stays between 0.10 and 0.36 of the width, whatever the drag asks for.
    EXPECT_DOUBLE_EQ(body->sidebarFraction(), 0.36);
    body->dragFirstDivider(-5000);
    EXPECT_DOUBLE_EQ(body->sidebarFraction(), 0.10);
    EXPECT_FALSE(screen->isNarrow());
    EXPECT_TRUE(screen->sidebar()->isVisible());

    host->resize(560, 800);
    stack->resize(560, 800);
    settle();
    // Below the narrow limit the sidebar goes away and the cart gets a height of its own under the
    // products.
    EXPECT_TRUE(screen->isNarrow());
    EXPECT_FALSE(screen->sidebar()->isVisible());
    EXPECT_EQ(screen->cartPanel()->height(), 357);
}

// A keystroke no longer builds the categories again and keeps a card whose product stays in its
// place: what shows must still follow every letter typed and taken back - the cards in list
// order, the count and its accent, the chosen category - and a tap adds the listed record.
TEST_F(BillingScreenTest, EveryKeystrokeShowsItsListWhileCardsAndCategoriesStay)
{
    const QStringList names = {u"Paneer Tikka"_s, u"Paneer Butter Masala"_s, u"Palak Paneer"_s,
                               u"Dal Makhani"_s, u"Dal Tadka"_s, u"Pani Puri"_s};
    for (int i = 0; i < names.size(); ++i) {
        Product product = dish(u"p%1"_s.arg(i), names.at(i), 100 + 10 * i,
                               i < 3 ? u"Paneer"_s : u"Chaat"_s);
        // Codes C0 to C5 follow the order of the names above, so "c4" finds Dal Tadka and none of
        // the names.
        product.productCode = u"C%1"_s.arg(i);
        products->save(product);
    }
    BillingScreen *screen = openBill();
    ASSERT_TRUE(screen);
    // Kept as pointers: comparing them later shows that the same tiles are still there, where
    // equal names would also pass after a rebuild.
    const QList<ScaledBillCategoryTile *> tiles = screen->sidebar()->tiles();
    auto *listed = screen->findChild<QLabel *>(u"itemCountListed"_s);
    ASSERT_TRUE(listed);
    // Reads the cards themselves, so that a card left in place with an old product shows up as a
    // difference from the state's list.
    const auto shownNames = [screen] {
        QStringList out;
        for (ProductCard *c : screen->grid()->visibleCards())
            out << c->product().name;
        return out;
    };
    struct Keystrokes
    {
        const char *keys; // typed, "<" takes the last letter back
        QStringList expected;
        const char *count;
    };
    const QStringList four = {u"Palak Paneer"_s, u"Paneer Butter Masala"_s, u"Paneer Tikka"_s,
                              u"Pani Puri"_s};
    const QStringList paneer = {u"Palak Paneer"_s, u"Paneer Butter Masala"_s, u"Paneer Tikka"_s};
    // The steps build on each other. "pan" still matches Pani Puri, "pane" drops it, and "paneer
    // t" leaves one. Taking back the t leaves "paneer ", and six more steps back after the next
    // one empty the field, which brings back all six in name order.
    const Keystrokes steps[] = {
        {"p", four, "4 of 6 items"},
        {"a", four, "4 of 6 items"},
        {"n", four, "4 of 6 items"},
        {"e", paneer, "3 of 6 items"},
        {"er t", {u"Paneer Tikka"_s}, "1 of 6 items"},
        {"<", paneer, "3 of 6 items"}, // "paneer " is trimmed
        {"<", paneer, "3 of 6 items"},
        {"<<<<<<", {u"Dal Makhani"_s, u"Dal Tadka"_s, u"Palak Paneer"_s, u"Paneer Butter Masala"_s,
                    u"Paneer Tikka"_s, u"Pani Puri"_s}, "6 items"},
        {"c4", {u"Dal Tadka"_s}, "1 of 6 items"},
    };
    QLineEdit *field = screen->searchBox()->field();
    field->setFocus();
    for (const Keystrokes &step : steps) {
        SCOPED_TRACE(step.keys);
        // One key at a time, as a cashier types, so that the list is updated after each letter and
        // not once for the whole text.
        for (const QChar key : QString::fromUtf8(step.keys)) {
            if (key == u'<')
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                QTest::keyClicks(field, QString(key));
        }
        EXPECT_EQ(listedNames(screen), step.expected);
        EXPECT_EQ(shownNames(), step.expected);
        EXPECT_EQ(screen->itemCountText(), QString::fromUtf8(step.count));
        // The listed number takes the accent only while it is "n of m".
        EXPECT_EQ(listed->styleSheet().contains(BillingLook::firebrick().name()),
                  QString::fromUtf8(step.count).contains(u" of "_s));
        EXPECT_EQ(screen->sidebar()->tiles(), tiles);
    }

    // A category chosen while searching is marked at once.
    screen->state()->onCategorySelected(u"Chaat"_s);
    EXPECT_EQ(listedNames(screen), QStringList{u"Dal Tadka"_s});
    for (ScaledBillCategoryTile *tile : screen->sidebar()->tiles())
        EXPECT_EQ(tile->isSelected(), tile->name() == u"Chaat"_s) << tile->name().toStdString();

    // A card left showing the same dish hands the record as it is listed now.
    screen->searchBox()->clear();
    screen->state()->onCategorySelected(u"All"_s);
    // The first product in name order, which is also the first card once the search is cleared and
    // All is chosen. Its name and price stay the same, so the card looks no different and could
    // wrongly keep the old record.
    Product first = screen->state()->allProducts().at(0);
    first.gstPercent = 12;
    products->save(first);
    screen->state()->loadProducts(); // as after an open item
    // value(0) gives null for an empty grid where at(0) would fail, so the next line can report
    // it.
    ProductCard *card = screen->grid()->visibleCards().value(0);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->product().id, first.id);
    // A tap adds the card's product to the cart, so an old record here would put the line on the
    // bill at the old tax rate.
    EXPECT_DOUBLE_EQ(card->product().gstPercent, 12.0);
}
