/*
 * Fills the order store with one order for each case worth seeing, opens the board once, and then
 * walks the same screen through its views for each theme. The steps depend on each other: every
 * pass must leave the board in the ledger view, with no sheet open and the search empty, because
 * the next pass starts from there. Nothing compares the pictures; they are for a person to look
 * at.
 */
#include "board_fixture.h"

#include <QDir>

using namespace Qt::StringLiterals;

// Not a test: renders the board (ledger, classic, narrow, no matches) and the details sheet in the
// light and the dark theme, as PNG files in KAVREL_SHOT_DIR. Run it on purpose with
// --gtest_also_run_disabled_tests --gtest_filter='*BoardScreenshots*'.
class BoardScreenshots : public BoardFixture
{
};

TEST_F(BoardScreenshots, DISABLED_LightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    // Stops here when the variable is unset, before any folder is made or picture written.
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    settings.gstEnabled = true;
    settings.gstRate = 5;
    const QList<CartItem> big{line(u"Paneer Butter Masala"_s, 280, 2), line(u"Butter Naan"_s, 45, 4),
                              line(u"Jeera Rice"_s, 160, 1), line(u"Sweet Lassi"_s, 90, 3),
                              line(u"Gulab Jamun"_s, 60, 2), line(u"Masala Papad"_s, 40, 1)};
    store(u"260101-001"_s, OrderContext::dineIn(u"4"_s), OrderStatus::open, 3, big.mid(0, 3));
    RestaurantOrder commented = store(u"260101-002"_s, OrderContext::dineIn(u"12"_s),
                                      OrderStatus::preparing, 34, big);
    commented.comments = u"Less spicy, <b>no</b> onions"_s;
    // The comment was set on the returned copy, so it must be saved again to reach the board.
    repository->save(commented);
    OrderContext take = OrderContext::quickBill();
    take.customerName = u"Priya"_s;
    store(u"260101-003"_s, take, OrderStatus::preparing, 8, big.mid(1, 2));
    OrderContext zomato = delivery(u"Arjun Mehta"_s);
    zomato.aggregatorPlatform = u"Zomato"_s;
    zomato.customerAddress = u"14, 2nd Cross, Indiranagar"_s;
    store(u"260101-004"_s, zomato, OrderStatus::ready, 17, big.mid(2, 4));
    OrderContext rider = delivery(u"Sana"_s);
    rider.riderName = u"Kiran"_s;
    rider.riderPhone = u"9876501234"_s;
    store(u"260101-005"_s, rider, OrderStatus::dispatched, 26, big.mid(0, 2));
    store(u"260101-006"_s, OrderContext::roomService(u"B1"_s, u"Mr. Rao"_s, u"204"_s),
          OrderStatus::served, 45, big.mid(3, 2));
    store(u"260101-007"_s, OrderContext::dineIn(u"7"_s), OrderStatus::ready, 12, big.mid(0, 5));
    openBoard(1500);
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        // Undoes the narrow width that the previous pass ended with.
        host->resize(1500, 900);
        settle();
        host->grab().save(dir + u"/board_ledger_"_s + theme + u".png"_s);
        screen->viewToggle()->click();
        settle();
        host->grab().save(dir + u"/board_classic_"_s + theme + u".png"_s);
        screen->tiles(1).at(0)->openDetails();
        settle();
        host->grab().save(dir + u"/board_sheet_"_s + theme + u".png"_s);
        // Closed before the view changes, or the sheet would cover the pictures that follow.
        for (auto *sheet : host->findChildren<ScaledOrderDetailsSheet *>())
            sheet->close();
        settle();
        // Back to the ledger, so that the next theme's first picture shows the right view.
        screen->viewToggle()->click();
        host->resize(900, 900);
        screen->selectNarrowStage(2);
        settle();
        host->grab().save(dir + u"/board_narrow_"_s + theme + u".png"_s);
        screen->searchField()->setText(u"nobody"_s);
        settle();
        host->grab().save(dir + u"/board_nomatch_"_s + theme + u".png"_s);
        screen->searchField()->clear();
        settle();
    }
}
