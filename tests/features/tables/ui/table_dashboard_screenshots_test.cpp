/*
 * Fills the stores with one evening's worth of tables, then walks the same views once per theme
 * and grabs each as an image. The data goes in before the loop, so both themes draw the same
 * content. The steps share one screen: each changes something, settles and then grabs, and each
 * dialog, window size and tab is put back before the next step relies on it.
 */
#include "tables_ui_fixture.h"

#include "features/tables/ui/confirm_dialogs.h"
#include "features/tables/ui/table_card.h"
#include "features/tables/ui/billing_tab_view.h"

#include "core/storage/store.h"
#include "features/tables/reservation_service.h"
#include "features/tables/ui/edit_floor_dialog.h"
#include "features/tables/ui/reservation_dialogs.h"
#include "features/tables/ui/reservation_views.h"
#include "features/tables/ui/table_dashboard_widgets.h"
#include "features/tables/ui/table_status_look.h"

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
    // Creates the folder with its parents, which QPixmap::save does not do by itself.
    QDir().mkpath(dir);
    host->resize(1600, 860);
    // Set before the dashboard opens, because loadDayMetrics hands over dayMetrics as it stands at
    // the moment of the call.
    dayMetrics.today.revenue = 18450;
    dayMetrics.yesterday.revenue = 16200;
    openDashboard();
    // The arguments are table, minutes ago, number of lines and amount. Tables 4 (52 min) and 7
    // (95 min) are past the 45 minutes from which the rail asks staff to check in, table 2 (12
    // min) is not.
    runningOrder(2, 12, 3, 640);
    runningOrder(4, 52, 2, 1280);
    runningOrder(7, 95, 5, 2210);
    // The id is the one runningOrder builds for table 7, "ORD-T" and the number.
    tables->markOrderPrinted(u"ORD-T7"_s);
    // Tables 13-15 share one order as a group (a table naming another table's order alone
    // does not show it).
    const RestaurantOrder big = runningOrder(13, 25, 4, 1560);
    // Table 13 is in the loop although runningOrder has linked it already, because it needs the
    // same group id as 14 and 15.
    for (const int n : {13, 14, 15}) {
        TableModel t = *tables->getTable(n);
        t.markRunning(big.orderId, big.createdAt);
        t.groupOrderId = u"GRP-13"_s;
        t.amount = 1560;
        tables->save(t);
    }
    TableModel reserved = *tables->getTable(18);
    reserved.markReserved(localNow, std::nullopt, 4, u"Asha Rao"_s, u"+919876543210"_s,
                          localNow.addSecs(40 * 60));
    tables->save(reserved);
    TableModel second = *tables->getTable(19);
    second.markReserved(localNow, u"grp_asha"_s, 4, u"Asha Rao"_s, u"+919876543210"_s,
                        localNow.addSecs(40 * 60));
    tables->save(second);
    // Table 18 was saved without a group. It gets the id of table 19 here, so the two count as one
    // reservation.
    reserved = *tables->getTable(18);
    reserved.reservationGroupId = u"grp_asha"_s;
    tables->save(reserved);
    // A party for tomorrow and without a phone number, next to today's group.
    TableModel other = *tables->getTable(6);
    other.markReserved(localNow.addDays(1), std::nullopt, 2, u"Vikram Menon"_s, std::nullopt,
                       localNow.addDays(1).addSecs(3600));
    tables->save(other);
    Store &historyBox = box(ReservationService::HistoryBoxName);
    // Nine records written straight to the store. For i = 8 the key is 11_1765000000008, with
    // table 11, 2 guests (2 + 8 % 4) and null notes; odd values of i carry a note.
    for (int i = 0; i < 9; ++i)
        historyBox.putValue(u"%1_17650000000%2"_s.arg(3 + i).arg(i, 2, 10, QLatin1Char('0')),
                            QJsonObject{{u"tableNumber"_s, 3 + i},
                                        {u"reservationTime"_s, u"2026-12-13T19:30:00.000"_s},
                                        {u"reservationDate"_s, u"2026-12-13T00:00:00.000"_s},
                                        {u"guests"_s, 2 + i % 4},
                                        {u"customer"_s, QJsonObject{{u"name"_s, u"Guest number %1"_s.arg(i)},
                                                                    {u"phone"_s, u"+9198765432%1"_s.arg(i, 2, 10, QLatin1Char('0'))},
                                                                    {u"notes"_s, i % 2 ? QJsonValue(u"Window seat, birthday cake to follow the mains"_s) : QJsonValue()}}},
                                        {u"status"_s, u"converted_to_order"_s}});
    // Lets the open dashboard take in the saves above before the first grab.
    settle();
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        // The pass before has clicked table 4, and this picture is meant to show the floor with
        // nothing selected.
        screen->state()->clearSelection();
        settle();
        host->grab().save(dir + u"/tables_"_s + theme + u".png"_s);
        click(screen->billingView()->cardFor(4));
        settle();
        host->grab().save(dir + u"/tables_selected_"_s + theme + u".png"_s);
        // Runs as far as its confirm dialog and hands back a task instead of blocking, so the next
        // lines can find the dialog, grab it and close it.
        QCoro::Task<> cancel = screen->state()->cancelEmptyOrder(*tables->getTable(4));
        auto *dialog = openDialog<ConfirmDialog>();
        settle();
        dialog->grab().save(dir + u"/confirm_"_s + theme + u".png"_s);
        dialog->closeWithoutValue();
        settle();
        host->resize(900, 860);
        settle();
        host->grab().save(dir + u"/tables_narrow_"_s + theme + u".png"_s);
        // Back to full width for the pictures that follow, in this pass and the next.
        host->resize(1600, 860);
        settle();

        // Needs a floor with the id floor_1, since the looked-up value is dereferenced at once.
        QCoro::Task<> manage = showEditFloorDialog(
            host, *floors->getById(u"floor_1"_s), *floors, *tables,
            {&TableStatusLook::adminColor, &TableStatusLook::adminLabel}, {});
        auto *manageDialog = openDialog<EditFloorDialog>();
        settle();
        manageDialog->grab().save(dir + u"/manage_floor_"_s + theme + u".png"_s);
        manageDialog->closeWithoutValue();
        settle();

        click(screen->viewTab(TableDashboardScreenState::reservations));
        settle();
        host->grab().save(dir + u"/reservations_"_s + theme + u".png"_s);
        // The first list holds the tables that can be added, the second those of the reservation.
        // So 10 is toggled as an addition and 19 as a removal, and the picture shows both changes
        // pending; nothing here applies a result.
        QCoro::Task<std::optional<EditReservationResult>> edit = showEditReservationGroupDialog(
            host, {*tables->getTable(9), *tables->getTable(10), *tables->getTable(11)},
            {*tables->getTable(18), *tables->getTable(19)});
        auto *editDialog = openDialog<EditReservationGroupDialog>();
        editDialog->toggleRemove(19);
        editDialog->toggleAdd(10);
        settle();
        editDialog->grab().save(dir + u"/edit_reservation_"_s + theme + u".png"_s);
        editDialog->closeWithoutValue();
        settle();
        QCoro::Task<> history = screen->showReservationHistory();
        settle();
        host->grab().save(dir + u"/reservation_history_"_s + theme + u".png"_s);
        QTest::mouseClick(screen->historyPage()->backButton(), Qt::LeftButton);
        settle();
        // The next pass looks for its card in the billing view, so the loop ends on that tab.
        click(screen->viewTab(TableDashboardScreenState::billing));
        settle();
    }
}
