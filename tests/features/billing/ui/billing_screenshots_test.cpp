/*
 * Walks a billing screen through a fixed run of states, once per theme, and grabs a picture at
 * each stop; the pictures are for the eye, as nothing compares them. Each pass opens its own bill,
 * fills the cart, and then moves through the settle form, the search and filter, the two dialogs
 * and a narrow window. The steps share one window, so what one leaves behind shows in the next and
 * their order matters.
 */
#include "billing_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/billing/ui/cart_panel_actions.h"
#include "features/billing/ui/cart_panel_binding.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/billing/ui/food_type_filter.h"
#include "features/billing/ui/scaled_open_item_dialog.h"
#include "features/billing/ui/scaled_product_customization_dialog.h"
#include "features/billing/ui/search_box.h"

#include <QDir>
#include <QLineEdit>

using namespace Qt::StringLiterals;

// Not a test: renders the billing screen over the sample menu, with its filter panel and its two
// dialogs, in the light and the dark theme, as PNG files in KAVREL_SHOT_DIR. Run it on purpose
// with --gtest_also_run_disabled_tests --gtest_filter='*BillingScreenshots*'.
class BillingScreenshots : public BillingUiFixture
{
};

TEST_F(BillingScreenshots, DISABLED_LightAndDark)
{
    // An unset variable reads as an empty string, so unset and empty both stop the test before
    // anything is written.
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    products->seedTrialProducts();
    // The dependencies read this member when called, so setting it after SetUp still reaches the
    // screen.
    topSellers = {{u"Butter Chicken"_s, 12000}, {u"Garlic Naan"_s, 5000}};
    host->resize(1600, 860);
    stack->setGeometry(host->rect());
    // Set before the first openBill, so that the screens opened below can build their cart panel;
    // TearDown clears it again.
    BillingScreen::setCartPanelFactory([](BillingScreen &screen, QWidget *parent) -> QWidget * {
        return createCartPanel(screen, parent);
    });
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        BillingScreen *screen = openBill();
        const Product chicken = *std::find_if(
            screen->state()->allProducts().cbegin(), screen->state()->allProducts().cend(),
            [](const Product &p) { return p.name == u"Butter Chicken"_s; });
        screen->state()->onProductAdd(chicken);
        screen->state()->onProductAdd(chicken);
        // Of the first four products, only those with neither variants nor add-ons go in.
        for (const Product &p : screen->state()->allProducts().mid(0, 4))
            if (!p.hasVariants && !p.hasAddOns)
                screen->state()->onProductAdd(p);
        settle();
        host->grab().save(dir + u"/billing_"_s + theme + u".png"_s);
        if (auto *panel = qobject_cast<CartPanelScreen *>(screen->cartPanel())) {
            panel->toggleBottom();
            panel->toggleBottom();
            // Without the actions object the settle picture is still taken, only with no form
            // opened.
            if (auto *actions = panel->findChild<CartPanelActions *>())
                actions->openSettlePanel();
            settle();
            host->grab().save(dir + u"/settle_"_s + theme + u".png"_s);
            panel->collapseBottom();
        }

        QTest::keyClicks(screen->searchBox()->field(), u"chi"_s);
        screen->filterButton()->click();
        screen->filterButton()->panel()->row(FoodType::nonVeg)->click();
        settle();
        host->grab().save(dir + u"/billing_filter_"_s + theme + u".png"_s);
        screen->filterButton()->closePanel();

        // The last product with variants wins, and the first product is the fallback: with
        // variants on the second and fourth, the fourth is used. It needs at least one add-on for
        // the increment below.
        Product masala = screen->state()->allProducts().first();
        for (const Product &p : screen->state()->allProducts())
            if (p.hasVariants)
                masala = p;
        auto *dialog = new ScaledProductCustomizationDialog(masala, std::nullopt, {}, 1,
                                                            [](auto &&...) {}, {}, host);
        dialog->openOver(host);
        dialog->increment(masala.addOns.at(0));
        settle();
        dialog->grab().save(dir + u"/customise_"_s + theme + u".png"_s);
        dialog->closeWithoutValue();

        // Held rather than awaited, so the test can work the dialog while it is open.
        QCoro::Task<std::optional<OpenItemAnswer>> open = ScaledOpenItemDialog::show(host);
        settle();
        auto *shell = openDialog<KavrelDialogShell>();
        auto *content = shell->findChild<FlatDialogContent *>();
        content->saveButton()->click();
        settle();
        shell->grab().save(dir + u"/open_item_"_s + theme + u".png"_s);
        shell->closeWithoutValue();
        settle();

        host->resize(560, 860);
        stack->setGeometry(host->rect());
        settle();
        host->grab().save(dir + u"/billing_narrow_"_s + theme + u".png"_s);
        // Back to the wide size, so the dark pass starts as the light one did.
        host->resize(1600, 860);
        stack->setGeometry(host->rect());
    }
}
