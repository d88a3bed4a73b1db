/*
 * Drives the billing dialogs, the price field, the product card and the category sidebar as
 * widgets and reads back what they show and answer. Products are built in memory with the
 * fixture's dish(), variant(), addOn() and tracked() helpers. The customisation dialog hands over
 * its result in two ways, through a callback that fills an Answer or as the value of a showModal()
 * task, and both are covered here. Dialogs close and tasks finish in the event loop, so settle()
 * runs between a click and the checks that a dialog is gone or a task is ready.
 */
#include "billing_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/billing/ui/category_sidebar.h"
#include "features/billing/ui/product_card.h"
#include "features/billing/ui/scaled_open_item_dialog.h"
#include "features/billing/ui/scaled_product_customization_dialog.h"
#include "features/billing/ui/search_box.h"

#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

class BillingDialogsTest : public BillingUiFixture
{
protected:
    // A pizza priced 120 with add-ons X (30, up to 3) and Y (15, single choice).
    static Product pizza()
    {
        Product p = dish(u"pz"_s, u"Farmhouse Pizza"_s, 120, u"Pizza"_s);
        p.hasAddOns = true;
        ProductAddOn x = addOn(u"x"_s, u"Extra Cheese"_s, 30);
        x.maxQuantity = 3;
        ProductAddOn y = addOn(u"y"_s, u"Jalapeno"_s, 15);
        // Y is limited to one unit by this flag alone; its maxQuantity stays as addOn() set it.
        y.isMultiSelect = false;
        p.addOns = {x, y};
        return p;
    }
    // What the dialog's callback received last. calls tells "never answered" (0) from "answered
    // with nothing chosen", which would otherwise look alike.
    struct Answer
    {
        std::optional<ProductVariant> variant;
        QList<ProductAddOn> addOns;
        int quantity = 0;
        int calls = 0;
    };
    // Opens the dialog over host with a callback that writes into answer. The callback holds a
    // reference, so answer must outlive the dialog; the tests declare it first, in the same scope.
    ScaledProductCustomizationDialog *adding(const Product &product, Answer &answer,
                                             const QList<ProductAddOn> &initial = {},
                                             int quantity = 1,
                                             std::optional<ProductVariant> initialVariant = {})
    {
        auto *dialog = new ScaledProductCustomizationDialog(
            product, initialVariant, initial, quantity,
            [&answer](const std::optional<ProductVariant> &v, const QList<ProductAddOn> &a, int q) {
                // The old count is read while the right-hand side is built, before the assignment
                // replaces the whole struct, so calls keeps adding up across answers.
                answer = {v, a, q, answer.calls + 1};
            },
            {}, host);
        dialog->openOver(host);
        return dialog;
    }
    // Repeats each id once per unit, since a selected add-on appears in the list as many times as
    // it was chosen.
    static QStringList ids(const QList<ProductAddOn> &addOns)
    {
        QStringList out;
        for (const ProductAddOn &a : addOns)
            out << a.id;
        return out;
    }
};

} // namespace

TEST_F(BillingDialogsTest, CountsAddOnsPerUnitAndTotalsTheQuantity)
{
    Answer answer;
    const Product p = pizza();
    auto *dialog = adding(p, answer, {}, 3);
    EXPECT_EQ(dialog->titleBar()->title(), u"Farmhouse Pizza"_s);
    EXPECT_EQ(dialog->confirmButton()->text(), u"Save to order"_s);
    auto *heading = dialog->findChild<QLabel *>(u"addOnsHeading"_s);
    EXPECT_EQ(heading->text(), u"ADD-ONS · FARMHOUSE PIZZA"_s);
    EXPECT_TRUE(dialog->findChild<QWidget *>(u"noAddOnsSelected"_s));

    // X, Y, X on purpose: the two units of X are not chosen one after the other, yet they must
    // come out as one summary line and side by side in the answer.
    dialog->increment(p.addOns.at(0));
    dialog->increment(p.addOns.at(1));
    dialog->increment(p.addOns.at(0));
    EXPECT_EQ(dialog->summaryLines(),
              (QStringList{u"Extra Cheese ×2  ₹60.00"_s, u"Jalapeno  ₹15.00"_s}));
    // Add-ons are charged per pizza and the quantity multiplies the sum: (120 + 2 × 30 + 15) × 3 =
    // 585.
    EXPECT_EQ(dialog->totalText(), u"₹585.00"_s);

    // QPointer turns null when the dialog is deleted, so it can be tested after the click where
    // the raw pointer could not.
    QPointer<ScaledProductCustomizationDialog> guard(dialog);
    dialog->confirmButton()->click();
    settle();
    EXPECT_FALSE(guard);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(ids(answer.addOns), (QStringList{u"x"_s, u"x"_s, u"y"_s}));
    EXPECT_EQ(answer.quantity, 3);
    EXPECT_FALSE(answer.variant);
}

TEST_F(BillingDialogsTest, PlusFollowsTheChoiceRulesAndRestoredCountsAreNotCapped)
{
    const Product p = pizza();
    // The choice rules live in the state object, so they are checked here without a widget.
    ProductCustomizationDialogState state(p, std::nullopt, {}, 1, false);
    const ProductAddOn x = p.addOns.at(0), y = p.addOns.at(1);
    // Five tries against a maximum of 3: the extra two are ignored and the count stays at 3.
    for (int i = 0; i < 5; ++i)
        state.increment(x);
    EXPECT_EQ(state.countOf(u"x"_s), 3);
    EXPECT_FALSE(state.canIncrement(x));
    state.increment(y);
    EXPECT_EQ(state.countOf(u"y"_s), 1);
    EXPECT_FALSE(state.canIncrement(y));
    state.decrement(y);
    EXPECT_EQ(state.countOf(u"y"_s), 0);
    EXPECT_FALSE(state.canDecrement(y));

    ProductAddOn none = x;
    none.maxQuantity = 0;
    EXPECT_FALSE(state.canIncrement(none));
    ProductAddOn inactive = addOn(u"z"_s, u"Olives"_s, 20);
    inactive.isActive = false;

    // A line restored with Y twice, X four times and the inactive one: counts as they were.
    Product withInactive = p;
    // The inactive add-on has to be on the product's list, so that the refusal to add more of it
    // comes from isActive and not from its absence.
    withInactive.addOns.append(inactive);
    // Two of Y and four of X both exceed what increment() allows. Restoring must not trim them, or
    // opening an old line for editing would change what was ordered.
    ProductCustomizationDialogState restored(withInactive, std::nullopt,
                                             {y, x, x, y, x, x, inactive}, 1, true);
    EXPECT_EQ(restored.countOf(u"y"_s), 2);
    EXPECT_EQ(restored.countOf(u"x"_s), 4);
    EXPECT_FALSE(restored.canIncrement(inactive));
    // An inactive add-on can be taken off but not put on again: removing it here leaves a count of
    // 0.
    EXPECT_TRUE(restored.canDecrement(inactive));
    restored.decrement(inactive);
    EXPECT_EQ(restored.countOf(u"z"_s), 0);
    // Units are grouped by add-on in the order each first appeared in the restored list, so Y
    // comes before X although the product lists X first.
    EXPECT_EQ(ids(restored.selectedAddOnsList()),
              (QStringList{u"y"_s, u"y"_s, u"x"_s, u"x"_s, u"x"_s, u"x"_s}));
}

TEST_F(BillingDialogsTest, EachVariantKeepsItsOwnAddOns)
{
    Product p = dish(u"b"_s, u"Biryani"_s, 200, u"Rice"_s);
    p.hasVariants = p.hasAddOns = true;
    const ProductVariant half = variant(u"h"_s, u"Half"_s, 180), full = variant(u"f"_s, u"Full"_s, 320);
    p.variants = {half, full};
    p.variants[1].isDefault = true; // the first one is chosen whatever the default flag says
    p.addOns = {addOn(u"raita"_s, u"Raita"_s, 30)};
    // Full has a list of its own, while Half has an entry that is present but empty. The two cases
    // must lead to different lists.
    p.variantAddOns = QMap<QString, QList<ProductAddOn>>{{u"f"_s, {addOn(u"egg"_s, u"Boiled Egg"_s, 25)}},
                                                         {u"h"_s, {}}};
    Answer answer;
    auto *dialog = adding(p, answer);
    EXPECT_EQ(dialog->state().selectedVariant()->id, u"h"_s);
    // Half has an empty list of its own: the product's list.
    EXPECT_EQ(ids(dialog->state().currentVariantAddOns()), (QStringList{u"raita"_s}));
    dialog->increment(p.addOns.at(0));
    dialog->onVariantChanged(full);
    EXPECT_EQ(ids(dialog->state().currentVariantAddOns()), (QStringList{u"egg"_s}));
    // Counts are kept per variant: the raita chosen under Half does not show under Full, and comes
    // back when Half is chosen again.
    EXPECT_TRUE(dialog->state().currentQuantities().isEmpty());
    dialog->increment(p.variantAddOns->value(u"f"_s).at(0));
    dialog->onVariantChanged(half);
    EXPECT_EQ(dialog->state().countOf(u"raita"_s), 1);
    dialog->onVariantChanged(full);
    dialog->confirmButton()->click();
    settle();
    EXPECT_EQ(answer.variant->id, u"f"_s);
    // The answer carries the add-ons of the variant chosen at the moment of confirming; the raita
    // still counted under Half is left out.
    EXPECT_EQ(ids(answer.addOns), (QStringList{u"egg"_s}));
}

TEST_F(BillingDialogsTest, EditingKeepsTheChargeOfAnAddOnTheCurrentListLacks)
{
    Product p = dish(u"b"_s, u"Biryani"_s, 200, u"Rice"_s);
    p.hasVariants = p.hasAddOns = true;
    const ProductVariant half = variant(u"h"_s, u"Half"_s, 180), full = variant(u"f"_s, u"Full"_s, 320);
    p.variants = {half, full};
    const ProductAddOn raita = addOn(u"raita"_s, u"Raita"_s, 30);
    const ProductAddOn egg = addOn(u"egg"_s, u"Boiled Egg"_s, 25);
    p.addOns = {raita};
    p.variantAddOns = QMap<QString, QList<ProductAddOn>>{{u"f"_s, {egg}}};
    // The line's own add-ons: raita (on the product's list), one the menu no longer has, and one
    // found nowhere at all but in a record without a price.
    const ProductAddOn dropped = addOn(u"gone"_s, u"Salan"_s, 40);
    // Only the id is set, so neither a name nor a price can be found for it.
    ProductAddOn unknown;
    unknown.id = u"ghost"_s;

    QVariantMap answered;
    // The callback used by adding() is left empty here. The second function turns the choice into
    // a QVariantMap, which becomes the value of the showModal() task.
    auto *dialog = new ScaledProductCustomizationDialog(
        p, full, {raita, dropped, unknown}, 2, {},
        [](const std::optional<ProductVariant> &v, const QList<ProductAddOn> &a, int q) {
            QVariantList addOns;
            for (const ProductAddOn &each : a)
                addOns << QVariantMap{{u"id"_s, each.id}, {u"name"_s, each.name}, {u"price"_s, each.price}};
            return QVariantMap{{u"variant"_s, v ? v->id : QVariant()}, {u"addOns"_s, addOns},
                               {u"quantity"_s, q}};
        },
        host);
    // The task is kept in a variable while the dialog is open, and its value is read only once
    // isReady() holds.
    QCoro::Task<std::optional<QVariant>> shown = dialog->showModal(host);
    settle();
    EXPECT_EQ(dialog->confirmButton()->text(), u"Update order"_s);
    // Under Full the list holds only the egg: raita comes from the product's list, Salan from
    // the line itself; the id found nowhere is a blank at ₹0.
    EXPECT_EQ(dialog->summaryLines(),
              (QStringList{u"Raita  ₹30.00"_s, u"Salan  ₹40.00"_s, u"  ₹0.00"_s}));
    EXPECT_EQ(dialog->totalText(), u"₹780.00"_s); // (320 + 30 + 40) × 2
    dialog->confirmButton()->click();
    settle();
    ASSERT_TRUE(shown.isReady());
    const std::optional<QVariant> value = QCoro::waitFor(shown);
    ASSERT_TRUE(value);
    const QVariantMap map = value->toMap();
    EXPECT_EQ(map.value(u"variant"_s).toString(), u"f"_s);
    EXPECT_EQ(map.value(u"quantity"_s).toInt(), 2);
    const QVariantList addOns = map.value(u"addOns"_s).toList();
    // The id found nowhere stays in the answer at price 0 instead of being dropped, so saving an
    // edit does not lose part of the line.
    ASSERT_EQ(addOns.size(), 3);
    EXPECT_EQ(addOns.at(1).toMap().value(u"name"_s).toString(), u"Salan"_s);
    EXPECT_DOUBLE_EQ(addOns.at(1).toMap().value(u"price"_s).toDouble(), 40.0);
    EXPECT_EQ(addOns.at(2).toMap().value(u"id"_s).toString(), u"ghost"_s);
    EXPECT_DOUBLE_EQ(addOns.at(2).toMap().value(u"price"_s).toDouble(), 0.0);
}

TEST_F(BillingDialogsTest, ClosingTheCustomisationDialogCallsNothing)
{
    Answer answer;
    auto *dialog = adding(pizza(), answer);
    // Closing must delete the dialog as confirming does, but leave the callback uncalled: calls
    // stays at 0.
    QPointer<ScaledProductCustomizationDialog> guard(dialog);
    dialog->closeWithoutValue();
    settle();
    EXPECT_FALSE(guard);
    EXPECT_EQ(answer.calls, 0);
}

TEST_F(BillingDialogsTest, OpenItemValidatesBothFieldsAtOnce)
{
    QCoro::Task<std::optional<OpenItemAnswer>> shown = ScaledOpenItemDialog::show(host);
    settle();
    auto *shell = openDialog<KavrelDialogShell>();
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->titleBar()->title(), u"Add Item"_s);
    EXPECT_FALSE(shell->isBarrierDismissible());
    auto *content = shell->findChild<FlatDialogContent *>();
    // Saving with both fields empty must mark both at once, not stop at the first.
    content->saveButton()->click();
    EXPECT_EQ(content->nameField()->errorText(), u"Item name is required"_s);
    EXPECT_EQ(content->priceField()->errorText(), u"Price is required"_s);

    QTest::keyClicks(content->nameField()->field(), u"   "_s);
    EXPECT_EQ(content->nameField()->errorText(), QString()); // typing clears its own error
    EXPECT_EQ(content->priceField()->errorText(), u"Price is required"_s);
    // "0.00" gets past the price field's typing filter, so the check for a price above zero has to
    // happen on saving.
    QTest::keyClicks(content->priceField()->field(), u"0.00"_s);
    content->saveButton()->click();
    EXPECT_EQ(content->nameField()->errorText(), u"Item name is required"_s); // blanks count as empty
    EXPECT_EQ(content->priceField()->errorText(), u"Price must be greater than zero"_s);
    // A refused save leaves the dialog open and the task waiting.
    EXPECT_FALSE(shown.isReady());

    content->nameField()->field()->setText(u" Cake "_s);
    // Without clearing, "0.00" would stay: each new digit would be a third decimal and the point a
    // second one, and the filter refuses both.
    content->priceField()->field()->clear();
    QTest::keyClicks(content->priceField()->field(), u"25.5"_s);
    content->saveButton()->click();
    settle();
    ASSERT_TRUE(shown.isReady());
    const std::optional<OpenItemAnswer> answer = QCoro::waitFor(shown);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->name, u"Cake"_s);
    EXPECT_DOUBLE_EQ(answer->price, 25.5);
}

// In each case the expected text is the longest start of the typed text that reads as a price:
// digits, then at most one point and two decimals. "1,250" stops at the comma and gives "1"; "a12"
// and ".5" fail at the first character and give nothing.
TEST_F(BillingDialogsTest, PriceFieldKeepsToAPrice)
{
    struct Case { const char *name; const char *before; const char *typed; const char *after; };
    const Case cases[] = {
        {"third decimal", "12.34", "12.345", "12.34"},
        {"second point", "12.3", "12.3.", "12.3"},
        {"pasted thousands", "", "1,250", "1"},
        {"leading letter", "", "a12", ""},
        {"leading point", "", ".5", ""},
        {"sign", "", "-5", ""},
        {"plain", "1", "12", "12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FlatInputField::filterPrice(QString::fromUtf8(c.before), QString::fromUtf8(c.typed)),
                  QString::fromUtf8(c.after));
    }
    // Typed into the field itself.
    FlatInputField field(u"Price"_s, true);
    QTest::keyClicks(field.field(), u"12.345"_s);
    EXPECT_EQ(field.text(), u"12.34"_s);
    field.field()->clear();
    field.field()->insert(u"1,250"_s); // a paste
    EXPECT_EQ(field.text(), u"1"_s);
}

// With differing variant prices the label names the lowest one, and the product's own 999 is not
// shown. With equal variant prices it shows the product's own price, 999 and not 100.
TEST_F(BillingDialogsTest, ProductCardLabelsAndStockMarks)
{
    Product varied = dish(u"v"_s, u"Thali"_s, 999);
    varied.hasVariants = true;
    varied.variants = {variant(u"a"_s, u"Mini"_s, 100), variant(u"b"_s, u"Full"_s, 150)};
    Product same = varied;
    same.variants = {variant(u"a"_s, u"Mini"_s, 100), variant(u"b"_s, u"Full"_s, 100)};
    struct Case { const char *name; Product product; const char *price; };
    const Case cases[] = {
        {"variants differ", varied, "From ₹100.00"},
        {"variants alike", same, "₹999.00"},
        {"half rupee", dish(u"h"_s, u"Lassi"_s, 99.5), "₹99.50"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProductCard::priceLabel(c.product), QString::fromUtf8(c.price));
    }

    // LOW needs stock above zero and strictly below the threshold: 3 of 10 is low, 10 of 10 is
    // not. Zero or less is OUT, and only that stops taps; a low or trial product can still be
    // sold.
    struct Stock { const char *name; Product product; QStringList chips; bool tappable; };
    Product trialLow = tracked(dish(u"t"_s, u"Samosa"_s, 20), 3, 10);
    trialLow.isTrial = true;
    const Stock stocks[] = {
        {"untracked", dish(u"u"_s, u"Tea"_s, 20), {u"₹20.00"_s}, true},
        {"out", tracked(dish(u"o"_s, u"Tea"_s, 20), 0), {u"OUT"_s, u"₹20.00"_s}, false},
        {"below zero", tracked(dish(u"o"_s, u"Tea"_s, 20), -2), {u"OUT"_s, u"₹20.00"_s}, false},
        {"low", tracked(dish(u"l"_s, u"Tea"_s, 20), 3, 10), {u"LOW"_s, u"₹20.00"_s}, true},
        {"at threshold", tracked(dish(u"l"_s, u"Tea"_s, 20), 10, 10), {u"₹20.00"_s}, true},
        {"no threshold", tracked(dish(u"l"_s, u"Tea"_s, 20), 5, 0), {u"₹20.00"_s}, true},
        {"trial and low", trialLow, {u"TRIAL"_s, u"LOW"_s, u"₹20.00"_s}, true},
    };
    for (const Stock &s : stocks) {
        SCOPED_TRACE(s.name);
        int taps = 0;
        ProductCard card(s.product, [&taps](const Product &) { ++taps; }, host);
        card.resize(180, 77);
        card.show();
        EXPECT_EQ(card.chipLabels(), s.chips);
        // The point lies inside the 180 × 77 card, so a missing tap comes from the card refusing
        // it and not from a miss.
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(60, 30));
        EXPECT_EQ(taps, s.tappable ? 1 : 0);
        EXPECT_EQ(card.cursor().shape(), s.tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

TEST_F(BillingDialogsTest, CategorySearchKeepsTheOrderAndTheSelection)
{
    QStringList picked;
    ScaledCategorySelectorWithSearch sidebar({u"All"_s, u"Pizza"_s, u"Pasta"_s, u"PIZZA SPECIAL"_s},
                                             u"Pasta"_s,
                                             [&picked](const QString &name) { picked << name; },
                                             host);
    sidebar.resize(200, 600);
    sidebar.show();
    // Matching ignores case, so "piz" finds both "Pizza" and "PIZZA SPECIAL", in the order they
    // were given; "All" is filtered out like the others.
    QTest::keyClicks(sidebar.searchBox()->field(), u"piz"_s);
    EXPECT_EQ(sidebar.filteredCategories(), (QStringList{u"Pizza"_s, u"PIZZA SPECIAL"_s}));
    ASSERT_EQ(sidebar.tiles().size(), 2);
    // Index 1 counts the filtered tiles. In the full list it would be "Pizza", so this also shows
    // that a tile reports its own name and not a position.
    sidebar.tiles().at(1)->click();
    EXPECT_EQ(picked, (QStringList{u"PIZZA SPECIAL"_s}));
    // New categories from the screen keep the query.
    sidebar.setCategories({u"All"_s, u"Pizza"_s, u"Drinks"_s}, u"Pizza"_s);
    EXPECT_EQ(sidebar.query(), u"piz"_s);
    // With "piz" still applied only "Pizza" is left of the new list, so it is tile 0, and it is
    // the selection passed in.
    EXPECT_TRUE(sidebar.tiles().at(0)->isSelected());

    sidebar.searchBox()->field()->setText(u"xyz"_s);
    EXPECT_TRUE(sidebar.tiles().isEmpty());
    // isVisibleTo() asks about the button within the sidebar, whatever the visibility of the
    // widgets around it.
    EXPECT_TRUE(sidebar.searchBox()->clearButton()->isVisibleTo(&sidebar));
    sidebar.searchBox()->clearButton()->click();
    EXPECT_EQ(sidebar.tiles().size(), 3);
}
