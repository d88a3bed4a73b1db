#include "tables_ui_fixture.h"

#include "features/tables/ui/confirm_dialogs.h"
#include "features/tables/ui/table_card.h"
#include "features/tables/ui/billing_tab_view.h"

#include <QDir>

using namespace Qt::StringLiterals;

// Not a test: renders the table dashboard (overview and a selected running table) and the confirm
// dialog in the light and the dark theme, as PNG files in KAVREL_SHOT_DIR. Run it on purpose with
// --gtest_also_run_disabled_tests --gtest_filter='*TableDashboardScreenshots*'.
class TableDashboardScreenshots : public TablesUiFixture
{
};

TEST_F(TableDashboardScreenshots, DISABLED_LightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    host->resize(1600, 860);
    dayMetrics.today.revenue = 18450;
    dayMetrics.yesterday.revenue = 16200;
    openDashboard();
    runningOrder(2, 12, 3, 640);
    runningOrder(4, 52, 2, 1280);
    runningOrder(7, 95, 5, 2210);
    tables->markOrderPrinted(u"ORD-T7"_s);
    const RestaurantOrder big = runningOrder(13, 25, 4, 1560);
    for (const int n : {14, 15}) {
        TableModel t = *tables->getTable(n);
        t.markRunning(big.orderId, big.createdAt);
        t.amount = 1560;
        tables->save(t);
    }
    TableModel reserved = *tables->getTable(18);
    reserved.markReserved(localNow, std::nullopt, 4, u"Asha Rao"_s, u"+919876543210"_s,
                          localNow.addSecs(40 * 60));
    tables->save(reserved);
    settle();
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        screen->state()->clearSelection();
        settle();
        host->grab().save(dir + u"/tables_"_s + theme + u".png"_s);
        click(screen->billingView()->cardFor(4));
        settle();
        host->grab().save(dir + u"/tables_selected_"_s + theme + u".png"_s);
        QCoro::Task<> cancel = screen->state()->cancelEmptyOrder(*tables->getTable(4));
        auto *dialog = openDialog<ConfirmDialog>();
        settle();
        dialog->grab().save(dir + u"/confirm_"_s + theme + u".png"_s);
        dialog->closeWithoutValue();
        settle();
        host->resize(900, 860);
        settle();
        host->grab().save(dir + u"/tables_narrow_"_s + theme + u".png"_s);
        host->resize(1600, 860);
        settle();
    }
}
