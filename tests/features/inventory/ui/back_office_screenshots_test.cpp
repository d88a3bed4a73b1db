/*
 * Draws the inventory and cash sections with sample data and saves pictures of them. The data is
 * prepared once: products with varied stock, one day of bills and cash-outs, and eight earlier
 * counts. Then, for each theme, the sections are built anew, their dialogs opened and closed, a
 * count submitted, and a picture taken at each stage. The theme is set before the widgets are
 * built, and settle() comes before the dialogs are looked up.
 */
#include "back_office_ui_fixture.h"

#include "core/theme/theme_controller.h"
#include "features/inventory/ui/inventory_dialogs.h"

#include <QDir>
#include <QLineEdit>

using namespace Qt::StringLiterals;

// Not a test: renders the Inventory and Cash Reconciliation sections (and the item dialogs) over
// the sample menu and a day of counts, in the light and the dark theme, as PNG files in
// KAVREL_SHOT_DIR. Run it on purpose with
// --gtest_also_run_disabled_tests --gtest_filter='*BackOfficeScreenshots*'.
class BackOfficeScreenshots : public BackOfficeUiFixture
{
};

TEST_F(BackOfficeScreenshots, DISABLED_LightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    host->resize(1366, 720);
    products->seedTrialProducts();
    int n = 0;
    // Each product is a copy, so a change takes effect only through save(). The formulas spread
    // the stock over many levels: product 0 gets -1, product 1 gets 13, and products 3, 10, 17 and
    // so on are not tracked.
    for (Product p : products->getAll()) {
        if (n % 7 == 3)
            p.trackInventory = false;
        p.stockQuantity = (n * 13) % 40 - (n % 11 == 0 ? 1 : 0);
        p.costPrice = 30 + n;
        products->save(p);
        ++n;
    }
    configure({.businessStartHour = 6, .defaultOpeningFloat = 2000.0});
    bill(u"B1"_s, at(3, 10, 9), 3000, cash(3000));
    bill(u"B2"_s, at(3, 10, 10), 700, {{PaymentMethod::cash, 500}, {PaymentMethod::upi, 200}});
    takeOut(at(3, 10, 11), 180, u"Milk and curd for the morning rush"_s);
    takeOut(at(3, 10, 12), 120, u"Ice"_s);
    // Covers all three kinds of difference: days 3 and 6 are 250 short, days 1, 4 and 7 match, and
    // days 2, 5 and 8 are 120 over. The records go straight into the box, without submitCount.
    for (int d = 1; d < 9; ++d) {
        CashReconciliationRecord r =
            count(u"2026-03-%1"_s.arg(d, 2, 10, QChar(u'0')), 4000 + d * 100,
                  4000 + d * 100 +
                      (d % 3 == 0   ? -250
                       : d % 3 == 1 ? 0
                                    : 120),
                  at(3, d, 22, 10));
        r.cashOutTotal = d % 2 ? 300 : 0;
        r.cashRefundTotal = d % 4 == 0 ? 50 : 0;
        r.countedBy = d % 2 ? u"Asha"_s : u"Owner"_s;
        box(CashReconciliationService::BoxName).put(r.businessDayKey, Store::toJsonText(r.toMap()));
    }

    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        auto *inventory = place(new InventorySection(0, host, products.get(), movements.get()));
        host->grab().save(dir + u"/inventory_"_s + theme + u".png"_s);
        // Ends on the last tracked product that has stock; the first product is only the fallback.
        Product dal = products->getAll().first();
        for (const Product &p : products->getAll())
            if (p.trackInventory && p.stockQuantity > 0)
                dal = p;
        products->receiveStock(dal.id, 6, u"fresh batch"_s);
        // `dal` was read before the receipt, so with 13 in stock the receipt makes 19 and the
        // count records 17. The item thus has both a receipt and a correction downwards to show.
        products->recordCount(dal.id, dal.stockQuantity + 4, std::nullopt);
        // The task is kept rather than waited for: it finishes only when the dialog closes, and
        // the lines below do that. The product is read again so that the dialog gets the stock
        // after both changes.
        QCoro::Task<> item = inventory->openItem(*products->getById(dal.id));
        settle();
        ASSERT_TRUE(openDialog<ItemDetailDialog>());
        openDialog<ItemDetailDialog>()->grab().save(dir + u"/inventory_item_"_s + theme +
                                                    u".png"_s);
        openDialog<ItemDetailDialog>()->closeWithoutValue();
        settle();
        QCoro::Task<> action = inventory->restock(dal);
        settle();
        ASSERT_TRUE(openDialog<StockActionDialog>());
        openDialog<StockActionDialog>()->grab().save(dir + u"/inventory_restock_"_s + theme +
                                                     u".png"_s);
        openDialog<StockActionDialog>()->closeWithoutValue();
        settle();
        // Removed before the cash section is placed in the same host, so that the two do not share
        // a picture.
        delete inventory;

        now = at(3, 10, 14);
        auto *cashSection = place(new CashReconciliationSection(host, counts.get(), cashOuts.get(),
                                                                settings.get(), audit.get()));
        cashSection->setApprovalSettingsOpen(true);
        settle();
        host->grab().save(dir + u"/cash_open_"_s + theme + u".png"_s);
        // The day's bills and cash-outs give 2000 + 3500 - 300 = 5200, so 4880 shows a drawer that
        // is 320 short.
        cashSection->field(u"countField"_s)->setText(u"4880"_s);
        cashSection->field(u"noteField"_s)->setText(u"gave extra change for a torn note"_s);
        syncWait(cashSection->submitCount());
        cashSection->toggleKind(DiffKind::short_);
        cashSection->toggleKind(DiffKind::over);
        settle();
        host->grab().save(dir + u"/cash_counted_"_s + theme + u".png"_s);
        delete cashSection;
        box(CashReconciliationService::BoxName).remove(u"2026-03-10"_s);
        settle();
    }
}
