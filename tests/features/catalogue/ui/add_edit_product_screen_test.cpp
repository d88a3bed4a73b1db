/*
 * Drives the add and edit product screen as a user would, by typing, clicking and moving with the
 * keyboard, then checks both what it shows and what reaches the product store. A test opens the
 * editor on the fixture's screen stack, empty or with a stored product, changes the form and
 * saves. The main rules are that invalid input stores nothing, that a save keeps whatever the form
 * did not change, and that deleting needs a confirmation. Dialogs and focus changes need settle()
 * before the next step can rely on them.
 */
#include "catalogue_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/catalogue/product_form.h"
#include "features/catalogue/ui/add_edit_product/add_edit_product_screen.h"
#include "features/catalogue/ui/add_edit_product/product_previews.h"
#include "features/catalogue/ui/add_edit_product/simple_category_picker.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

class AddEditProductScreenTest : public CatalogueUiFixture
{
protected:
    // Puts a plain page on the stack first, because the editor is pushed from a widget already
    // there. Without a product it opens as a new item.
    AddEditProductScreen *openEditor(const std::optional<Product> &product = std::nullopt)
    {
        auto *first = new QWidget(stack);
        stack->addWidget(first);
        AddEditProductScreen *editor = AddEditProductScreen::push(first, product);
        settle();
        return editor;
    }
    // Finds a field by its object name. The result is null if no such field exists, and type()
    // does not check for that.
    static QLineEdit *input(AddEditProductScreen *editor, const QString &name)
    {
        return editor->findChild<QLineEdit *>(name);
    }
    // Selects the old text so that the typed keys replace it. An empty text sends no keys at all,
    // so the field then has to be cleared directly.
    static void type(AddEditProductScreen *editor, const QString &name, const QString &text)
    {
        QLineEdit *field = input(editor, name);
        field->selectAll();
        QTest::keyClicks(field, text);
        if (text.isEmpty())
            field->clear();
    }
    // A product full of values that a price change must leave alone: description, image, custom
    // attributes, creation time, inactive state, a required add-on, and a variant with its own
    // code and stock.
    Product masala()
    {
        Product p = dish(u"pbm"_s, u"Paneer Butter Masala"_s, u"Main Course"_s);
        p.price = 320;
        p.description = u"Rich tomato gravy"_s;
        p.imageUrl = u"https://img.example/pbm.png"_s;
        p.customAttributes = QJsonObject{{u"spice"_s, u"medium"_s}};
        p.createdAt = QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC);
        p.isActive = false;
        ProductAddOn butter(u"Extra Butter"_s, 20);
        butter.isRequired = true;
        p.addOns = {butter};
        p.hasAddOns = true;
        ProductVariant half(u"Half"_s, 200);
        half.id = u"half"_s;
        half.sku = u"PBM-H"_s;
        half.stockQuantity = 4;
        ProductVariant full(u"Full"_s, 320);
        full.id = u"full"_s;
        p.variants = {half, full};
        p.hasVariants = true;
        return p;
    }
};

TEST_F(AddEditProductScreenTest, ANewItemSavesTheTrimmedFormWithTheTaxRate)
{
    AddEditProductScreen *editor = openEditor();
    // Watches from before the save, so that the signal is not missed. Its argument is true when
    // something was saved or deleted.
    QSignalSpy closed(editor, &AddEditProductScreen::closed);
    // An empty form falls back to a placeholder name and a zero price.
    EXPECT_EQ(editor->editingSummary(), u"Editing → Item Name · ₹0 · Veg"_s);
    type(editor, u"itemName"_s, u"  Masala Chai  "_s);
    type(editor, u"price"_s, u" 12.5 "_s);
    editor->setFoodType(FoodType::egg);
    // The summary rounds 12.5 to 13 for display only; the stored price below stays 12.5.
    EXPECT_EQ(editor->editingSummary(), u"Editing → Masala Chai · ₹13 · Egg"_s);
    editor->saveButton()->click();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_TRUE(closed.first().first().toBool());
    const QList<Product> all = products->getAll();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().name, u"Masala Chai"_s);
    EXPECT_DOUBLE_EQ(all.first().price, 12.5);
    // No category was chosen, so the item is filed under "Uncategorized".
    EXPECT_EQ(all.first().category, u"Uncategorized"_s);
    EXPECT_DOUBLE_EQ(all.first().gstPercent, 5);
    EXPECT_EQ(all.first().foodType, FoodType::egg);
    EXPECT_EQ(all.first().lowStockThreshold, 10);
    EXPECT_FALSE(all.first().isTrial);
}

TEST_F(AddEditProductScreenTest, RefusesWhatDoesNotReadAsANumber)
{
    struct Case
    {
        const char *name;
        QString itemName, price, nameError, priceError;
    };
    // The first row checks that both errors appear together, so the name check must not stop the
    // price check. Blank and unreadable prices get different messages. The values inf, nan and
    // 1e999 need their own rows because a lenient parser could accept them as floating-point
    // numbers.
    const Case cases[] = {
        {"both errors together", u""_s, u"abc"_s, u"Item name is required"_s, u"Enter valid price"_s},
        {"price missing", u"Tea"_s, u"  "_s, QString(), u"Price is required"_s},
        {"infinity", u"Tea"_s, u"inf"_s, QString(), u"Enter valid price"_s},
        {"not a number", u"Tea"_s, u"nan"_s, QString(), u"Enter valid price"_s},
        {"overflow", u"Tea"_s, u"1e999"_s, QString(), u"Enter valid price"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AddEditProductScreen *editor = openEditor();
        type(editor, u"itemName"_s, c.itemName);
        // setText puts the text in whole, past the key presses, so the save itself has to reject
        // it.
        input(editor, u"price"_s)->setText(c.price);
        editor->save();
        EXPECT_EQ(editor->nameError(), c.nameError);
        EXPECT_EQ(editor->priceError(), c.priceError);
        EXPECT_TRUE(products->getAll().isEmpty());
        // A refused save must leave the button ready for another try.
        EXPECT_EQ(editor->saveButton()->text(), u"Save"_s);
        EXPECT_TRUE(editor->saveButton()->isInteractive());
        // Closed without a result, so that the next case starts on a fresh editor.
        editor->closeScreen(false);
    }
    // A negative price is accepted.
    AddEditProductScreen *editor = openEditor();
    type(editor, u"itemName"_s, u"Discount Card"_s);
    input(editor, u"price"_s)->setText(u"-10"_s);
    editor->save();
    // value(0) gives a default product when the list is empty, so a missing item fails the check
    // instead of going out of range.
    EXPECT_DOUBLE_EQ(products->getAll().value(0).price, -10);
}

TEST_F(AddEditProductScreenTest, TrackedStockMustBeAWholeCount)
{
    // A fraction, a number above the 32-bit integer limit of 2,147,483,647, and infinity. None can
    // be a stock count, and none may be rounded or cut to fit.
    for (const QString &stock : {u"7.5"_s, u"99999999999"_s, u"inf"_s}) {
        SCOPED_TRACE(stock.toStdString());
        AddEditProductScreen *editor = openEditor();
        type(editor, u"itemName"_s, u"Samosa"_s);
        type(editor, u"price"_s, u"20"_s);
        editor->toggleTrackInventory(true);
        input(editor, u"stock"_s)->setText(stock);
        editor->save();
        EXPECT_TRUE(toasts().contains(u"Enter a valid stock quantity"_s));
        EXPECT_TRUE(products->getAll().isEmpty());
        editor->closeScreen(false);
    }
    AddEditProductScreen *editor = openEditor();
    type(editor, u"itemName"_s, u"Samosa"_s);
    type(editor, u"price"_s, u"20"_s);
    editor->toggleTrackInventory(true);
    // A blank stock is taken as 0, unlike a blank price, which is an error.
    input(editor, u"stock"_s)->clear();
    editor->save();
    ASSERT_EQ(products->getAll().size(), 1);
    EXPECT_EQ(products->getAll().first().stockQuantity, 0);
    EXPECT_TRUE(products->getAll().first().trackInventory);
}

// The save starts from the stored product: what the form does not edit stays.
TEST_F(AddEditProductScreenTest, APriceChangeKeepsWhatTheFormDoesNotEdit)
{
    products->save(masala());
    // Read back from the store, so the comparison uses the values as they were stored.
    const Product before = *products->getById(u"pbm"_s);
    AddEditProductScreen *editor = openEditor(before);
    EXPECT_EQ(editor->editingSummary(), u"Editing → Paneer Butter Masala · ₹320 · Veg · 2 variants"_s);
    type(editor, u"price"_s, u"340"_s);
    editor->toggleVariants(false); // hides the variants, keeps them
    editor->saveButton()->click();
    const Product after = *products->getById(u"pbm"_s);
    EXPECT_DOUBLE_EQ(after.price, 340);
    ASSERT_EQ(after.addOns.size(), 1);
    EXPECT_EQ(after.addOns.first().name, u"Extra Butter"_s);
    EXPECT_TRUE(after.addOns.first().isRequired);
    EXPECT_TRUE(after.hasAddOns);
    EXPECT_EQ(after.description, before.description);
    EXPECT_EQ(after.imageUrl, before.imageUrl);
    EXPECT_EQ(after.customAttributes, before.customAttributes);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_FALSE(after.isActive);
    // Switching the variants off in the form changes neither the flag nor the list in the store.
    EXPECT_TRUE(after.hasVariants);
    ASSERT_EQ(after.variants.size(), 2);
    EXPECT_EQ(after.variants.first().sku, std::optional<QString>(u"PBM-H"_s));
    EXPECT_EQ(after.variants.first().stockQuantity, std::optional<int>(4));
}

TEST_F(AddEditProductScreenTest, ASaleWhileEditingSurvivesUpdate)
{
    Product samosa = tracked(u"s"_s, 10);
    samosa.name = u"Samosa"_s;
    products->save(samosa);
    AddEditProductScreen *editor = openEditor(*products->getById(u"s"_s));
    // The editor opened with a stock of 10 and the sale lowers the stored figure to 8 behind it.
    // Writing the form's untouched 10 back would undo the sale, so only the new price may be
    // saved.
    products->adjustStock(u"s"_s, -2, StockChangeReason::sale);
    type(editor, u"price"_s, u"25"_s);
    editor->saveButton()->click();
    EXPECT_EQ(products->getById(u"s"_s)->stockQuantity, 8);
    EXPECT_DOUBLE_EQ(products->getById(u"s"_s)->price, 25);

    // A stock typed in the editor is written.
    editor = openEditor(*products->getById(u"s"_s));
    // This time the stock field is edited, so the typed 30 replaces the stored 8.
    type(editor, u"stock"_s, u"30"_s);
    editor->saveButton()->click();
    EXPECT_EQ(products->getById(u"s"_s)->stockQuantity, 30);
}

TEST_F(AddEditProductScreenTest, SavingASampleItemClearsItsMarkAndTaxFollowsTheSwitch)
{
    Product trial = dish(u"t"_s, u"Veg Soup"_s, u"Soups"_s);
    trial.isTrial = true;
    trial.gstPercent = 12;
    products->save(trial);
    // With tax off, saving keeps the product's own 12 percent. Once it is on, the same save
    // replaces it with the current rate of 5. The switch is set before the editor opens in both
    // halves.
    gstEnabled = false;
    AddEditProductScreen *editor = openEditor(*products->getById(u"t"_s));
    editor->saveButton()->click();
    EXPECT_FALSE(products->getById(u"t"_s)->isTrial);
    EXPECT_DOUBLE_EQ(products->getById(u"t"_s)->gstPercent, 12);
    gstEnabled = true;
    editor = openEditor(*products->getById(u"t"_s));
    editor->saveButton()->click();
    EXPECT_DOUBLE_EQ(products->getById(u"t"_s)->gstPercent, 5);
}

TEST_F(AddEditProductScreenTest, RemoveAsksThenDeletes)
{
    products->save(dish(u"1"_s, u"Paneer Tikka"_s, u"Starters"_s));
    AddEditProductScreen *editor = openEditor(*products->getById(u"1"_s));
    QSignalSpy closed(editor, &AddEditProductScreen::closed);
    // The button only opens the dialog, and settle() lets it appear before it is looked up.
    editor->removeButton()->click();
    settle();
    KavrelDialogShell *dialog = openShell(u"deleteItemDialog"_s);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"deleteItemMessage"_s)->text(),
              u"Remove \"Paneer Tikka\" permanently?"_s);
    // Cancelling must leave both the product and the editor in place, as the second click on the
    // same remove button needs them.
    dialog->findChild<FlatDialogButton *>(u"cancel"_s)->click();
    settle();
    EXPECT_TRUE(products->getById(u"1"_s));
    editor->removeButton()->click();
    settle();
    openShell(u"deleteItemDialog"_s)->findChild<FlatDialogButton *>(u"confirm"_s)->click();
    settle();
    EXPECT_FALSE(products->getById(u"1"_s));
    // One signal in all, so the cancelled attempt did not close the screen.
    ASSERT_EQ(closed.size(), 1);
    EXPECT_TRUE(closed.first().first().toBool());
}

TEST_F(AddEditProductScreenTest, VariantsPanelAndPreviewFollowTheForm)
{
    AddEditProductScreen *editor = openEditor();
    editor->toggleVariants(true);
    EXPECT_EQ(editor->variantsStateWord(), u"0 VARIANTS"_s);
    EXPECT_EQ(editor->editingSummary(), u"Editing → Item Name · ₹0 · Veg · 0 variants"_s);
    // The manage cell is there even without variants, and it follows the variant cells once there
    // are some.
    EXPECT_EQ(editor->variantCells(), QStringList{u"+ Manage"_s});
    ExtendedProductVariant only = ExtendedProductVariant::create(u"Regular"_s, 99.5, {}, true);
    // Hands the variant to the form directly, without going through the manage dialog. One variant
    // also checks the singular wording.
    editor->setEditingVariants({only});
    EXPECT_EQ(editor->variantsStateWord(), u"1 VARIANT"_s);
    EXPECT_EQ(editor->variantCells(), (QStringList{u"Regular|₹99.50"_s, u"+ Manage"_s}));
    EXPECT_TRUE(editor->editingSummary().endsWith(u"1 variant"_s));

    editor->toggleTrackInventory(true);
    EXPECT_EQ(editor->inventoryStateWord(), u"TRACKING"_s);
    type(editor, u"stock"_s, u"3"_s);
    // The receipt preview is read as text lines, with label and value joined by a bar. A new item
    // has a low-stock threshold of 10, so 3 left counts as low. The price field is blank, so the
    // "FROM" price comes from the variant.
    const QStringList lines = ProductReceiptPreview::textLines(editor->preview()->data());
    EXPECT_TRUE(lines.contains(u"LOW STOCK · 3 LEFT"_s));
    EXPECT_TRUE(lines.contains(u"FROM|₹99.50"_s));
}

TEST_F(AddEditProductScreenTest, ThePickerCreatesACategoryByKeyboardAlone)
{
    products->save(dish(u"1"_s, u"Paneer Tikka"_s, u"Starters"_s));
    AddEditProductScreen *editor = openEditor();
    // From here on the keys go to whatever has the focus, so the test also proves that the focus
    // moves into the picker and on to the dialog. A missing settle() would send them to the wrong
    // widget.
    editor->categoryBox()->setFocus();
    QTest::keyClick(editor->categoryBox(), Qt::Key_Return);
    settle();
    // Returns the picker that is showing, or null when there is none; it does not open one.
    SimpleCategoryPickerDialog *picker = editor->openPicker();
    ASSERT_TRUE(picker);
    QTest::keyClicks(QApplication::focusWidget(), u"Soups"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // the create row
    settle();
    // Choosing the create row closes the picker before the name dialog takes over, and the
    // searched text is carried into its field.
    EXPECT_FALSE(editor->openPicker());
    auto *dialog = openDialog<SimpleNewCategoryDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->field()->text(), u"Soups"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);   // Cancel
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);   // Create
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(editor->categoryText(), u"Soups"_s);
    // The new category is in the list although no product uses it yet.
    EXPECT_TRUE(products->getCategories(u"Food"_s, false).contains(u"Soups"_s));

    // Picking an existing category with the arrows and Enter.
    QTest::keyClick(editor->categoryBox(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(editor->openPicker());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // Soups -> Starters
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(editor->categoryText(), u"Starters"_s);
}

TEST_F(AddEditProductScreenTest, DeletingTheShownCategoryInThePickerEmptiesTheField)
{
    products->save(dish(u"1"_s, u"Paneer Tikka"_s, u"Starters"_s));
    products->save(dish(u"2"_s, u"Veg Soup"_s, u"Soups"_s));
    AddEditProductScreen *editor = openEditor(*products->getById(u"1"_s));
    // Opens the picker by a direct call, as the keyboard route is covered by the test above.
    editor->showCategoryPicker();
    settle();
    SimpleCategoryPickerDialog *picker = editor->openPicker();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->filteredCategories(), (QStringList{u"Soups"_s, u"Starters"_s}));
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    settle();
    // This only asks; the category is removed when the dialog is confirmed.
    picker->confirmDeleteCategory(u"Starters"_s);
    settle();
    KavrelDialogShell *confirm = openShell(u"deleteCategoryDialog"_s);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->findChild<QLabel *>(u"deleteCategoryMessage"_s)->text(),
              u"\"Starters\" will be removed; its items move to \"Uncategorized\"."_s);
    confirm->findChild<FlatDialogButton *>(u"confirm"_s)->click();
    settle();
    // The editor's field goes blank, while the stored product moves to "Uncategorized".
    EXPECT_EQ(editor->categoryText(), QString());
    // The picker stays open and refreshes its list: "Starters" is gone, and "Uncategorized"
    // appears now that an item has moved there.
    EXPECT_EQ(picker->filteredCategories(), (QStringList{u"Soups"_s, u"Uncategorized"_s}));
    EXPECT_EQ(products->getById(u"1"_s)->category, u"Uncategorized"_s);
}
