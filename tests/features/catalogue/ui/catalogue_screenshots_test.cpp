/*
 * Takes one window through the menu list, the product editor, the options manager, the category
 * picker and the new-category dialog, saving a picture at each stop. The whole walk runs once per
 * theme, and each pass begins by emptying the store, so both themes show the same steps. The stops
 * build on each other: the editor is opened from the list, and the dialogs come up while the
 * editor is the current page. A new stop must therefore leave the screen as the next one expects
 * to find it, with its own dialog closed and the pending events run.
 */
#include "catalogue_ui_fixture.h"

#include "features/catalogue/ui/add_edit_product/add_edit_product_screen.h"
#include "features/catalogue/ui/add_edit_product/simple_category_picker.h"
#include "features/catalogue/ui/add_edit_product/smart_product_options_manager.h"
#include "features/catalogue/ui/product_list_screen_state.h"

#include <QDir>
#include <QLineEdit>

using namespace Qt::StringLiterals;

// Not a test: renders the Menu tab's screens over the sample menu in the light and the dark
// theme, as PNG files in KAVREL_SHOT_DIR. Run it on purpose with
// --gtest_also_run_disabled_tests --gtest_filter='*CatalogueScreenshots*'.
class CatalogueScreenshots : public CatalogueUiFixture
{
};

TEST_F(CatalogueScreenshots, DISABLED_LightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    // A fatal assertion returns from the test here, so without a target directory nothing is
    // created and the theme is left alone.
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        // The dark pass would otherwise start with the light pass's products, and its empty-menu
        // picture would show a full grid.
        products->deleteAll();
        ProductListScreen *list = openList();
        host->grab().save(dir + u"/menu_empty_"_s + theme + u".png"_s);
        products->seedTrialProducts();
        // The first product is only a fallback for when no item has the name searched for below.
        // It dereferences begin(), so the store must have been seeded first.
        Product low = *products->getAll().begin();
        for (const Product &p : products->getAll())
            if (p.name == u"Paneer Tikka"_s)
                low = p;
        low.stockQuantity = 3;
        products->save(low);
        settle();
        host->grab().save(dir + u"/menu_grid_"_s + theme + u".png"_s);
        QTest::keyClicks(list->categorySearchBox()->findChild<QLineEdit *>(), u"ma"_s);
        list->state()->onCategorySelected(u"Main Course"_s);
        list->showNotice(u"All items deleted"_s);
        settle();
        host->grab().save(dir + u"/menu_filtered_"_s + theme + u".png"_s);

        Product masala;
        for (const Product &p : products->getAll())
            if (p.name == u"Paneer Butter Masala"_s)
                masala = p;
        list->editProduct(masala);
        settle();
        auto *editor = qobject_cast<AddEditProductScreen *>(stack->currentWidget());
        ASSERT_TRUE(editor);
        editor->toggleTrackInventory(true);
        editor->findChild<QLineEdit *>(u"stock"_s)->setText(u"3"_s);
        editor->findChild<QLineEdit *>(u"productCode"_s)->setText(u"PBM-01"_s);
        settle();
        host->grab().save(dir + u"/editor_"_s + theme + u".png"_s);

        editor->showProductOptionsPopup();
        settle();
        auto *manager = openDialog<SmartProductOptionsManager>();
        ASSERT_TRUE(manager);
        // Ticks the first add-on row for the selected variant, or passes in a new add-on when the
        // catalogue has no row to take.
        manager->toggleCell(manager->state().addOnCatalog().isEmpty()
                                ? ProductAddOn(u"Extra Cheese"_s, 50)
                                : manager->state().addOnCatalog().first());
        manager->state().addAddOnRow(ProductAddOn(u"Extra Cheese"_s, 50));
        manager->selectVariant(manager->state().variants().first());
        settle();
        manager->grab().save(dir + u"/manager_"_s + theme + u".png"_s);
        manager->closeWithoutValue();
        settle();

        editor->showCategoryPicker();
        settle();
        auto *picker = openDialog<SimpleCategoryPickerDialog>();
        ASSERT_TRUE(picker);
        QTest::keyClicks(picker->searchField(), u"ma"_s);
        QTest::keyClick(picker->searchField(), Qt::Key_Down);
        settle();
        picker->grab().save(dir + u"/picker_"_s + theme + u".png"_s);
        picker->closeWithoutValue();
        settle();
        // The task is kept but not awaited, because the dialog it waits for is closed further down
        // in this same function.
        QCoro::Task<std::optional<QString>> created = showSimpleNewCategoryDialog(host, u"Beverages"_s);
        settle();
        auto *newCategory = openDialog<SimpleNewCategoryDialog>();
        ASSERT_TRUE(newCategory);
        newCategory->grab().save(dir + u"/new_category_"_s + theme + u".png"_s);
        newCategory->closeWithoutValue();
        settle();
        editor->closeScreen(false);
        settle();
        // removeWidget only takes the page out of the stack and leaves it alive as a child, so the
        // list is deleted by hand. Otherwise the next pass would run with two lists.
        stack->removeWidget(list);
        delete list;
    }
}
