/*
 * Checks the product options on three levels: the state object that owns the variants and add-ons,
 * the manager dialog that edits them, and the receipt preview that turns them into text. The state
 * hands the complete variant list to a callback after a change, so most checks look at what was
 * handed back rather than at the state itself. Dialog tests start a coroutine, let it open its
 * dialog, fill that in and then run the events so that the coroutine can finish.
 */
#include "catalogue_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/catalogue/ui/add_edit_product/product_previews.h"
#include "features/catalogue/ui/add_edit_product/smart_product_options_manager.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

class ProductOptionsManagerTest : public CatalogueUiFixture
{
protected:
    // create() makes the variant, then the id is overwritten with a fixed one so that a test can
    // select it by name, as with "b".
    static ExtendedProductVariant variant(const QString &id, const QString &name, double price,
                                          bool isDefault = false, QList<ProductAddOn> addOns = {})
    {
        ExtendedProductVariant v = ExtendedProductVariant::create(name, price, {}, isDefault);
        v.id = id;
        v.addOns = addOns;
        return v;
    }
    static ProductAddOn addOn(const QString &id, const QString &name, double price)
    {
        ProductAddOn a(name, price);
        a.id = id;
        return a;
    }
    // The callback keeps only the latest list and counts the calls. It captures the fixture, so
    // the state must not be used after the test.
    SmartProductOptionsManagerState state(const QList<ExtendedProductVariant> &variants,
                                          const QString &businessType = u"Food"_s)
    {
        return SmartProductOptionsManagerState(
            variants, businessType,
            [this](const QList<ExtendedProductVariant> &list) { handedBack = list; ++handBacks; }, {});
    }
    // Collects every marked variant instead of stopping at the first, so two defaults at once
    // would fail the comparison.
    static QStringList defaults(const QList<ExtendedProductVariant> &list)
    {
        QStringList out;
        for (const ExtendedProductVariant &v : list)
            if (v.isDefault)
                out << v.name;
        return out;
    }

    QList<ExtendedProductVariant> handedBack;
    int handBacks = 0;
};

// The first variant added gets the default mark, and a second one is selected but does not take
// the mark. Moving the mark clears the old one, deleting the marked variant passes it to the first
// one left, and editing keeps it. With no variants left there is no selection either.
TEST_F(ProductOptionsManagerTest, DefaultMarkMovesOnlyAsDocumented)
{
    SmartProductOptionsManagerState s = state({});
    s.addVariant(u"Small"_s, 120, QString());
    s.addVariant(u"Large"_s, 180, QString());
    EXPECT_EQ(defaults(handedBack), QStringList{u"Small"_s});
    EXPECT_EQ(s.selected()->name, u"Large"_s);

    s.toggleDefaultVariant(s.variants().at(1));
    EXPECT_EQ(defaults(handedBack), QStringList{u"Large"_s});
    s.deleteVariant(s.variants().at(1)); // the default goes: the first remaining takes the star
    EXPECT_EQ(defaults(handedBack), QStringList{u"Small"_s});
    s.editVariant(s.variants().first(), u"Regular"_s, 130, u"Serves one"_s);
    EXPECT_EQ(defaults(handedBack), QStringList{u"Regular"_s});
    s.deleteVariant(s.variants().first());
    EXPECT_TRUE(handedBack.isEmpty());
    EXPECT_FALSE(s.selected());
    // Two adds, one toggle, one edit and two deletes make six, so each change hands the list back
    // exactly once.
    EXPECT_EQ(handBacks, 6);

    // Variants that arrive without a mark stay so until one is deleted.
    SmartProductOptionsManagerState plain = state({variant(u"a"_s, u"Half"_s, 200), variant(u"b"_s, u"Full"_s, 320),
                                                   variant(u"c"_s, u"Family"_s, 600)});
    EXPECT_TRUE(defaults(plain.variants()).isEmpty());
    // The deleted Family was not marked itself; Half gets the mark because no remaining variant
    // has one.
    plain.deleteVariant(plain.variants().at(2));
    EXPECT_EQ(defaults(handedBack), QStringList{u"Half"_s});
}

// An add-on carries choice rules beside its name and price: whether it is required, whether
// several may be chosen, and its largest quantity. Ticking it for another variant must copy them
// along with the id, and editing must keep them on every variant that has it.
TEST_F(ProductOptionsManagerTest, TickAndEditKeepAnAddOnsChoiceRules)
{
    ProductAddOn gravy = addOn(u"g"_s, u"Extra Gravy"_s, 30);
    gravy.isRequired = true;
    gravy.isMultiSelect = false;
    gravy.maxQuantity = 2;
    gravy.description = u"Sides"_s;
    SmartProductOptionsManagerState s =
        state({variant(u"a"_s, u"Half"_s, 200, true, {gravy}), variant(u"b"_s, u"Full"_s, 320)});
    ASSERT_EQ(s.addOnCatalog().size(), 1);
    s.select(u"b"_s);
    s.toggleCell(s.addOnCatalog().first(), *s.selected());
    // value(0) gives a default add-on when the list is empty, so a failed tick shows up as failed
    // checks and not as an out-of-range access.
    const ProductAddOn ticked = handedBack.at(1).addOns.value(0);
    EXPECT_EQ(ticked.id, u"g"_s);
    EXPECT_TRUE(ticked.isRequired);
    EXPECT_FALSE(ticked.isMultiSelect);
    EXPECT_EQ(ticked.maxQuantity, 2);

    // Only the name and the price are meant to be taken from this object. Its rules are defaults,
    // and copying it whole would lose isRequired and the maximum of 2.
    ProductAddOn edited = addOn(u"g"_s, u"Extra Gravy Bowl"_s, 45); // what the dialog yields
    s.editAddOnRow(s.addOnCatalog().first(), edited);
    for (const ExtendedProductVariant &v : handedBack) {
        ASSERT_EQ(v.addOns.size(), 1);
        EXPECT_EQ(v.addOns.first().name, u"Extra Gravy Bowl"_s);
        EXPECT_DOUBLE_EQ(v.addOns.first().price, 45);
        EXPECT_TRUE(v.addOns.first().isRequired);
        EXPECT_EQ(v.addOns.first().maxQuantity, 2);
    }
    s.toggleCell(s.addOnCatalog().first(), *s.selected()); // untick for Full
    EXPECT_TRUE(handedBack.at(1).addOns.isEmpty());
    EXPECT_EQ(s.addOnCatalog().size(), 1); // the row stays while the dialog is open
    // Deleting the row also removes the add-on from Half, which still had it ticked.
    s.deleteAddOnRow(s.addOnCatalog().first());
    EXPECT_TRUE(handedBack.at(0).addOns.isEmpty());
    EXPECT_TRUE(s.addOnCatalog().isEmpty());
}

// The lookup is case-sensitive: "Pizza" has seven templates of its own, while "pizza" is unknown
// and falls back to the three Food rows. The quick picks leave out what the catalogue already has,
// here Ice Cubes.
TEST_F(ProductOptionsManagerTest, TemplatesFollowTheBusinessTypeExactly)
{
    EXPECT_EQ(SmartProductOptionsManagerState::templatesFor(u"pizza"_s).size(), 3); // Food rows
    EXPECT_EQ(SmartProductOptionsManagerState::templatesFor(u"Pizza"_s).size(), 7);
    SmartProductOptionsManagerState s =
        state({variant(u"a"_s, u"Cup"_s, 40, true, {addOn(u"x"_s, u"Ice Cubes"_s, 10)})}, u"Beverage"_s);
    QStringList picks;
    for (const AddOnTemplate &t : s.quickPicks())
        picks << t.name;
    EXPECT_EQ(picks, (QStringList{u"Lemon Slice"_s, u"Mint Leaves"_s, u"Extra Sugar"_s}));
}

// A quick pick priced at 0 fills the price field, but saving it neither adds a row nor calls the
// callback. The second half shows the same dialog accepting a typed add-on with a price above
// zero.
TEST_F(ProductOptionsManagerTest, TheAddOnDialogRefusesAZeroPrice)
{
    QList<ExtendedProductVariant> received;
    auto *manager = new SmartProductOptionsManager(
        {variant(u"a"_s, u"Cup"_s, 40, true)},
        [&received](const QList<ExtendedProductVariant> &list) { received = list; }, {}, u"Tea"_s,
        u"Beverage"_s, host);
    manager->openOver(host);
    settle();
    // Not awaited, since the coroutine finishes only after the dialog is answered, and this test
    // has to answer it.
    QCoro::Task<> adding = manager->addAddOnRow();
    settle();
    KavrelDialogShell *dialog = openShell(u"addOnDialog"_s);
    ASSERT_TRUE(dialog);
    FlatDialogButton *sugar = nullptr;
    // All the chips share one object name, so the right one is found by its text. The label goes
    // on with the price, hence the match on its beginning.
    for (auto *chip : dialog->findChildren<FlatDialogButton *>(u"quickPick"_s))
        if (chip->text().startsWith(u"Extra Sugar"_s))
            sugar = chip;
    ASSERT_TRUE(sugar);
    EXPECT_EQ(sugar->text(), u"Extra Sugar · ₹0"_s);
    sugar->click();
    EXPECT_EQ(dialog->findChild<QLineEdit *>(u"addOnPrice"_s)->text(), u"0"_s);
    dialog->findChild<FlatDialogButton *>(u"save"_s)->click();
    settle();
    EXPECT_TRUE(manager->state().addOnCatalog().isEmpty());
    EXPECT_TRUE(received.isEmpty());

    // Typed by hand with a price, it is added and ticked for the selected variant.
    adding = manager->addAddOnRow();
    settle();
    dialog = openShell(u"addOnDialog"_s);
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"addOnName"_s), u"Honey"_s);
    QLineEdit *price = dialog->findChild<QLineEdit *>(u"addOnPrice"_s);
    QTest::keyClicks(price, u"12.505"_s); // the third decimal is refused
    EXPECT_EQ(price->text(), u"12.50"_s);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"addOnCategory"_s), u"Sweeteners"_s);
    dialog->findChild<FlatDialogButton *>(u"save"_s)->click();
    settle();
    ASSERT_EQ(received.size(), 1);
    ASSERT_EQ(received.first().addOns.size(), 1);
    EXPECT_EQ(received.first().addOns.first().name, u"Honey"_s);
    EXPECT_DOUBLE_EQ(received.first().addOns.first().price, 12.5);
    EXPECT_EQ(received.first().addOns.first().description, std::optional<QString>(u"Sweeteners"_s));
    // The preview rounds to whole rupees, so 12.5 appears as 13, while the stored price checked
    // above keeps its decimals.
    EXPECT_TRUE(manager->preview()->textLines().contains(u"Honey|+₹13"_s));
    manager->closeWithoutValue();
}

// The star exists for the mouse to hover over, so the keyboard needs its own way to it: focusing
// the tile shows it, Tab moves onto it and Return presses it. Half is already the default and
// offers no star.
TEST_F(ProductOptionsManagerTest, HoverButtonsAreReachedByKeyboard)
{
    QList<ExtendedProductVariant> received;
    auto *manager = new SmartProductOptionsManager(
        {variant(u"a"_s, u"Half"_s, 200, true), variant(u"b"_s, u"Full"_s, 320)},
        [&received](const QList<ExtendedProductVariant> &list) { received = list; }, {}, u"Dal"_s,
        u"Food"_s, host);
    manager->openOver(host);
    settle();
    QWidget *full = manager->variantTiles().at(1);
    full->setFocus();
    settle();
    QWidget *star = full->findChild<QWidget *>(u"makeDefault"_s);
    ASSERT_TRUE(star);
    EXPECT_TRUE(star->isVisible());
    EXPECT_FALSE(manager->variantTiles().at(0)->findChild<QWidget *>(u"makeDefault"_s));
    QTest::keyClick(full, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), star);
    QTest::keyClick(star, Qt::Key_Return);
    settle();
    EXPECT_EQ(defaults(received), QStringList{u"Full"_s});
    manager->closeWithoutValue();
    settle();
    EXPECT_EQ(defaults(received), QStringList{u"Full"_s}); // closing keeps the changes
}

// Covers the path from an empty manager to its first variant. The typed name is trimmed, the
// default mark is set without being asked for, the empty view goes away, and the preview still
// prints its add-on heading with a placeholder line.
TEST_F(ProductOptionsManagerTest, EmptyManagerAddsItsFirstVariantAsDefault)
{
    QList<ExtendedProductVariant> received;
    auto *manager = new SmartProductOptionsManager(
        {}, [&received](const QList<ExtendedProductVariant> &list) { received = list; }, {}, u"Dal"_s,
        u"Food"_s, host);
    manager->openOver(host);
    settle();
    EXPECT_TRUE(manager->showsEmptyState());
    QCoro::Task<> adding = manager->addVariant();
    settle();
    KavrelDialogShell *dialog = openShell(u"variantDialog"_s);
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"variantName"_s), u" Regular "_s);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(u"variantPrice"_s), u"150"_s);
    dialog->findChild<FlatDialogButton *>(u"save"_s)->click();
    settle();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().name, u"Regular"_s);
    EXPECT_TRUE(received.first().isDefault);
    EXPECT_FALSE(manager->showsEmptyState());
    EXPECT_EQ(manager->preview()->textLines(),
              (QStringList{u"Dal"_s, u"Regular ₹150"_s, u"AVAILABLE ADD-ONS"_s, u"No add-ons yet"_s}));
    manager->closeWithoutValue();
}

// Uses a plain TEST because both functions are static and work on values alone, so no window or
// store is needed.
TEST(ProductReceiptPreview, StockLineAndTextsFollowTheForm)
{
    struct Case
    {
        int stock, threshold;
        const char *text;
    };
    // A negative stock counts as out of stock. The threshold itself is not low: 3 of 10 is LOW
    // STOCK, but 10 of 10 is still IN STOCK.
    const Case cases[] = {{0, 10, "OUT OF STOCK"}, {-2, 10, "OUT OF STOCK"},
                          {3, 10, "LOW STOCK · 3 LEFT"}, {10, 10, "IN STOCK · 10 UNITS"}};
    for (const Case &c : cases)
        EXPECT_EQ(ProductReceiptPreview::stockLine(c.stock, c.threshold).first, QString::fromUtf8(c.text));

    ReceiptPreviewData blank;
    // A code made only of blanks is treated as none, so no "#" part follows the category in the
    // second line.
    blank.productCode = u"   "_s;
    EXPECT_EQ(ProductReceiptPreview::textLines(blank).mid(0, 4),
              (QStringList{u"ITEM NAME"_s, u"Veg · Uncategorized"_s, QString(32, u'-'), u"PRICE|₹0.00"_s}));
    ReceiptPreviewData named;
    named.name = u"  Paneer Tikka "_s;
    named.category = u"Starters"_s;
    named.productCode = u" PAN-01 "_s;
    named.variantsOn = true;
    // The dearer variant comes first on purpose: the FROM line must show the lowest price, 80, and
    // not the first one, 120.
    named.variants = {{u"Half"_s, 120}, {u"Full"_s, 80}};
    const QStringList lines = ProductReceiptPreview::textLines(named);
    EXPECT_EQ(lines.at(0), u"PANEER TIKKA"_s);
    EXPECT_EQ(lines.at(1), u"Veg · Starters · #PAN-01"_s);
    EXPECT_TRUE(lines.contains(u"FROM|₹80.00"_s));
}
