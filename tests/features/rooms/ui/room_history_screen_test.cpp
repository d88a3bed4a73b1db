/*
 * Checks the list of past room stays: the night counts and texts of a row, the filters, the
 * loading failures, and totals that join the account's list with the bills held locally. The
 * fixture puts a RoomLocalFolio over the stores of RoomsFixture, and a loopback server answers the
 * history request from the stays array. A test fills stays or switches the server's mode, opens or
 * refreshes the screen, waits for loading to end and reads the shown rows. Two further tests cover
 * the switch of the hotel module and the row heights of the ledger model.
 */
#include "core/storage/hive_service.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/utils/sync_wait.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/rooms/cloud_room_folio_source.h"
#include "features/rooms/local_zone.h"
#include "features/rooms/room_history_rows.h"
#include "features/rooms/room_local_folio.h"
#include "features/rooms/rooms_fixture.h"
#include "features/rooms/ui/hotel_module_section.h"
#include "features/rooms/ui/room_dashboard_controls.h"
#include "features/rooms/ui/room_history_screen.h"
#include "features/rooms/ui/room_orders_view.h"
#include "features/rooms/ui/room_page_parts.h"
#include "features/settings/settings_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Times as the stay records hold them: UTC, read in India's local time (UTC+05:30).
QString ist(int day, int hour, int minute = 0)
{
    // 19800 seconds are 5 hours 30 minutes, so ist(1, 14) gives 08:30 UTC on 1 March. An hour
    // before 05:30 would land on the previous UTC day, which is why the nights must be counted on
    // local dates.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::OffsetFromUTC, 19800)
        .toUTC()
        .toString(Qt::ISODate);
}

// Nights are the difference of the local dates, with one as the least, not the hours divided by
// 24. From 14:00 on the 1st to 11:00 on the 3rd is only 45 hours but 2 nights; from 10:00 to 16:00
// two days later is 54 hours and still 2.
TEST(RoomStayHistory, NightsCountLocalCalendarDates)
{
    // Must stand before now is built and live to the end of the test, as that QDateTime is in
    // local time.
    const LocalZone india{"Asia/Kolkata"};
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    const struct
    {
        const char *name;
        // A null value stands for a key that is left out of the record altogether. Without a
        // check-out the count runs to now: from the 7th to the 10th is 3 nights. Without a
        // check-in, or with a date that can't be read, the row shows a dash.
        QJsonValue in, out;
        QString nights;
    } cases[] = {
        {"14:00 on the 1st to 11:00 on the 3rd", ist(1, 14), ist(3, 11), u"2"_s},
        {"14:00 to 11:00 the next morning", ist(1, 14), ist(2, 11), u"1"_s},
        {"10:00 to 16:00 two days later", ist(1, 10), ist(3, 16), u"2"_s},
        {"14:00 to 14:30 three days later", ist(1, 14), ist(4, 14, 30), u"3"_s},
        {"the same day", ist(1, 9), ist(1, 18), u"1"_s},
        {"no check-out: up to now", ist(7, 14), QJsonValue(), u"3"_s},
        {"no check-in", QJsonValue(), ist(3, 11), u"—"_s},
        {"unreadable check-out", ist(1, 14), u"soon"_s, u"—"_s},
    };
    for (const auto &c : cases) {
        QJsonObject stay{{u"guestName"_s, u"Asha"_s}};
        if (!c.in.isNull())
            stay.insert(u"checkIn"_s, c.in);
        if (!c.out.isNull())
            stay.insert(u"checkOut"_s, c.out);
        EXPECT_EQ(RoomStayHistory::historyRow(stay, now).nightsText, c.nights) << c.name;
    }
}

// A stay ended early counts the nights it was billed for: one billed for the nights stayed
// showed the nights booked.
TEST(RoomStayHistory, NightsAreTheNightsBilled)
{
    const LocalZone india{"Asia/Kolkata"};
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    const struct
    {
        const char *name;
        const char *mode;
        QString nights;
    } cases[] = {{"billed for the nights stayed", "actualStay", u"1"_s},
                 {"billed for the stay as booked", "fullStay", u"2"_s}};
    for (const auto &c : cases) {
        // Booked from the 1st to the 3rd but left on the 2nd at 10:00, so the stay has 2 booked
        // nights and 1 slept. The charge agrees with the mode, 1 x 1000 or 2 x 1000, as a record
        // must hold for the count to be the nights billed.
        const QJsonObject stay{{u"guestName"_s, u"Asha"_s},
                               {u"checkIn"_s, ist(1, 14)},
                               {u"checkOut"_s, ist(3, 11)},
                               {u"actualCheckOut"_s, ist(2, 10)},
                               {u"billingMode"_s, QString::fromLatin1(c.mode)},
                               {u"ratePerNightSnapshot"_s, 1000.0},
                               {u"finalRoomCharge"_s, c.nights.toDouble() * 1000.0}};
        const RoomHistoryRow row = RoomStayHistory::historyRow(stay, now);
        EXPECT_EQ(row.nightsText, c.nights) << c.name;
    }
}

class RoomHistoryScreenTest : public RoomsFixture
{
protected:
    // The base comes first because it makes the stores that RoomLocalFolio takes by reference on
    // the next line.
    void SetUp() override
    {
        RoomsFixture::SetUp();
        local = std::make_unique<RoomLocalFolio>(*bookings, *orders, *history);
        // The same moment as the clock given to the screen in openScreen(); both have to agree, or
        // a stay without a check-out would count different nights.
        local->setClock([] { return QDateTime(QDate(2026, 3, 10), QTime(12, 0)); });
        // Read through the fixture at every call, so a test can still change settings after SetUp,
        // as those that turn GST off do.
        local->setSettingsSource([this] { return settings; });
        Motion::setAnimationsEnabled(false);
        // The scheduler drops what it is given, so no delayed toast callback can fire after a
        // test's widgets are gone.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        ApiClient::setCloudApiRoot(server.apiRoot());
        // The handler reads stays when a request comes in, not when the route is set. That is why
        // stays can be filled further down, and why a test only has to assign it and refresh.
        server.route("GET", u"/vendor-data/room-bookings/history"_s,
                     [this](const LoopbackCloudServer::Request &) {
                         return LoopbackCloudServer::Reply::json(QJsonObject{{u"bookings"_s, stays}});
                     });
        server.route("GET", u"/vendor-data/room-bookings/*/folio"_s,
                     [](const LoopbackCloudServer::Request &) {
                         return LoopbackCloudServer::Reply::json(QJsonObject{{u"orders"_s, QJsonArray{}}});
                     });
        vendorData = std::make_unique<VendorDataSyncService>(
            nullptr, Outbox::StoreSource{}, []() -> QCoro::Task<bool> { co_return true; });
        cloud = std::make_unique<CloudRoomFolioSource>(vendorData.get());
        stack = new QStackedWidget;
        stack->resize(1280, 760);
        // Page 0 is a plain widget that only serves as the place the history screen is opened
        // from.
        stack->addWidget(new QWidget(stack));
        stack->show();

        // Three stays with different gaps. The first has all its figures; the second has a number
        // for its room, no final charge, actual times that differ from the booked ones and an
        // entry among the guests that is no object; the third has neither id, guest nor check-out.
        stays = QJsonArray{
            QJsonObject{{u"bookingId"_s, u"b-201"_s}, {u"roomNumber"_s, u"201"_s},
                        {u"guestName"_s, u"Asha Rao"_s}, {u"guestPhone"_s, u"9000000001"_s},
                        {u"checkIn"_s, ist(1, 14)}, {u"checkOut"_s, ist(3, 11)},
                        {u"ratePerNightSnapshot"_s, 300}, {u"finalRoomCharge"_s, 600},
                        {u"ordersTotal"_s, 150.4}, {u"ordersCount"_s, 2}},
            QJsonObject{{u"bookingId"_s, u"b-105"_s}, {u"roomNumber"_s, 105},
                        {u"guestName"_s, u"Vikram"_s}, {u"guestPhone"_s, u"9000000002"_s},
                        {u"additionalGuests"_s,
                         QJsonArray{QJsonObject{{u"name"_s, u"Meena"_s}, {u"phone"_s, u"98765 43210"_s}},
                                    u"not a guest"_s}},
                        {u"checkIn"_s, ist(5, 12)}, {u"checkOut"_s, ist(7, 11)},
                        {u"actualCheckIn"_s, ist(6, 9)}, {u"actualCheckOut"_s, ist(6, 18)},
                        {u"ratePerNightSnapshot"_s, 400}, {u"ordersTotal"_s, 30}},
            QJsonObject{{u"roomNumber"_s, u"302"_s}, {u"checkIn"_s, ist(8, 12)}},
        };
    }
    // Takes things down in the reverse order of use: the widgets first, as the screen works with
    // cloud and local, then cloud before the vendorData it points to, and local before the base
    // drops the stores it refers to.
    void TearDown() override
    {
        delete stack.data();
        // Qt holds back deleteLater() objects while no event loop runs, so they have to be flushed
        // by hand before the services they may use are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
        cloud.reset();
        vendorData.reset();
        ApiClient::setCloudApiRoot({});
        local.reset();
        RoomsFixture::TearDown();
    }

    RoomHistoryScreen *openScreen()
    {
        RoomScreenServices services{cloud.get(), nullptr, nullptr,
                                    [] { return QDateTime(QDate(2026, 3, 10), QTime(12, 0)); },
                                    local.get()};
        // The screen becomes the current page of the stack that holds widget(0). It begins to load
        // on opening, so callers get it only after the rows or the error are there.
        auto *screen = RoomHistoryScreen::open(stack->widget(0), services);
        waitLoaded(screen);
        return screen;
    }
    // The wait keeps the event loop turning, which the request and its reply need. A timeout after
    // 5 seconds is recorded as a failure but does not end the test, so later checks may fail along
    // with it.
    static void waitLoaded(RoomHistoryScreen *screen)
    {
        EXPECT_TRUE(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 5000));
    }
    static QStringList rooms(RoomHistoryScreen *screen)
    {
        QStringList list;
        for (const RoomHistoryRow &row : screen->shownRows())
            list << row.roomNumber;
        return list;
    }

    // As a member it is in place before SetUp and outlasts TearDown, so all local times in a test
    // are read in the same zone.
    const LocalZone india{"Asia/Kolkata"};
    LoopbackCloudServer server;
    std::unique_ptr<VendorDataSyncService> vendorData;
    std::unique_ptr<CloudRoomFolioSource> cloud;
    std::unique_ptr<RoomLocalFolio> local;
    QJsonArray stays;
    QPointer<QStackedWidget> stack;
};

} // namespace

TEST_F(RoomHistoryScreenTest, RowsShowTheStayAndTheFiltersNarrowThem)
{
    RoomHistoryScreen *screen = openScreen();
    EXPECT_EQ(screen->countText(), u"3 RECORDS"_s);
    ASSERT_EQ(screen->shownRows().size(), 3);
    const RoomHistoryRow asha = screen->shownRows()[0];
    EXPECT_EQ(asha.nightsText, u"2"_s);
    EXPECT_EQ(asha.checkInText, u"01/03/2026 14:00"_s);
    // 600 for the room and 150.4 for orders make 750.4, shown in whole rupees.
    EXPECT_EQ(asha.totalText, u"₹750"_s);
    EXPECT_EQ(asha.rateText, u"₹300"_s);
    EXPECT_EQ(asha.ordersCountText, u"2"_s);
    // This record has no finalRoomCharge, so the room part is worked out from the rate. The nights
    // are the booked ones, the 5th to the 7th, although the guest came and left on the 6th,
    // because no billing mode says otherwise.
    const RoomHistoryRow vikram = screen->shownRows()[1];
    EXPECT_EQ(vikram.totalText, u"₹830"_s); // 2 nights at 400, and 30 of orders
    EXPECT_EQ(vikram.actualCheckOutText, u"06/03/2026 18:00"_s);
    EXPECT_EQ(vikram.checkInNote, u"Booked 05/03/2026 12:00 · Checked in 06/03/2026 09:00"_s);
    // The array has two entries, but the one that is only a string is passed over, so the line
    // counts one guest.
    EXPECT_EQ(RoomStayHistory::additionalGuestsLine(vikram.additionalGuests),
              u"+1 guest: Meena (98765 43210)"_s);
    const RoomHistoryRow unknown = screen->shownRows()[2];
    EXPECT_EQ(unknown.guestName, u"Unknown"_s);
    EXPECT_EQ(unknown.guestPhone, u"—"_s);
    EXPECT_FALSE(unknown.bookingId);

    // The typed text is trimmed, ignores case and also looks at companions: "987" finds room 105
    // through Meena's phone. A range matches stays that touch it, so 3 March alone finds room 201,
    // whose guest left that morning. The case without a match must stay last, as the checks after
    // the loop need the empty list.
    const struct
    {
        const char16_t *typed;
        std::optional<RoomDateRange> range;
        QStringList shown;
    } cases[] = {
        {u"20 ", std::nullopt, {u"201"_s}},
        {u"987", std::nullopt, {u"105"_s}},
        {u"VIK", std::nullopt, {u"105"_s}},
        {u"", RoomDateRange{QDate(2026, 3, 5), QDate(2026, 3, 7)}, {u"105"_s}},
        {u"", RoomDateRange{QDate(2026, 3, 3), QDate(2026, 3, 3)}, {u"201"_s}},
        {u"zzz", std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        // Needed between cases because keyClicks adds to what the field holds; without it "987"
        // would be typed after "20 ".
        screen->clearFilters();
        QTest::keyClicks(screen->searchField(), QString::fromUtf16(c.typed));
        screen->setDateRange(c.range);
        EXPECT_EQ(rooms(screen), c.shown);
        EXPECT_EQ(screen->countText(), u"%1 RECORDS"_s.arg(c.shown.size()));
    }
    EXPECT_EQ(screen->bodyMessage(), u"No records match your filters."_s);
    EXPECT_FALSE(screen->clearFiltersButton()->isHidden());
    // Clears the text and the dates together, brings back all three rows and hides itself, as
    // there is nothing left to clear.
    screen->clearFiltersButton()->click();
    EXPECT_EQ(rooms(screen).size(), 3);
    EXPECT_TRUE(screen->clearFiltersButton()->isHidden());
    EXPECT_TRUE(screen->searchField()->text().isEmpty());
}

TEST_F(RoomHistoryScreenTest, EnterOnARowOpensItsOrdersReadOnly)
{
    RoomHistoryScreen *screen = openScreen();
    QListView *ledger = screen->ledger();
    ledger->setFocus();
    // Row 2 is the stay without a bookingId; Enter on it must leave the history screen as the
    // current page.
    ledger->setCurrentIndex(ledger->model()->index(2, 0));
    QTest::keyClick(ledger, Qt::Key_Return);
    EXPECT_EQ(stack->currentWidget(), screen) << "a stay without an id does not open";
    EXPECT_FALSE(ledger->model()->index(2, 0).data(Qt::AccessibleTextRole).toString().isEmpty());

    ledger->setCurrentIndex(ledger->model()->index(1, 0));
    QTest::keyClick(ledger, Qt::Key_Return);
    // The orders page takes over the stack within the key press, so no wait is needed. A cast that
    // gives null means another page is on top.
    auto *orders = qobject_cast<RoomOrdersView *>(stack->currentWidget());
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->bookingId(), u"b-105"_s);
    EXPECT_EQ(orders->title(), u"Room 105 — Orders"_s);
    EXPECT_TRUE(orders->isReadOnly());
}

// Heights are measured once per stay and width, so they must follow a width change (the
// scroll bar coming or going, a resize) and must not outlive a reload.
TEST_F(RoomHistoryScreenTest, RowHeightsFollowTheWidthAndAReload)
{
    RoomHistoryScreen *screen = openScreen();
    QListView *ledger = screen->ledger();
    // Runs the pending events first, so a resize or reload has reached the layout before the row
    // is measured.
    auto heightOf = [ledger](int row) {
        QCoreApplication::processEvents();
        return ledger->visualRect(ledger->model()->index(row, 0)).height();
    };
    // Row 0 has neither companions nor a check-in note, so it serves as the height of a bare row;
    // row 1 has both.
    const int plain = heightOf(0);
    const int wide = heightOf(1);
    EXPECT_GT(wide, plain) << "the companions and the check-in note take lines of their own";

    stack->resize(900, 760); // the GUEST column at its narrowest: those lines wrap
    EXPECT_GT(heightOf(1), wide);
    EXPECT_EQ(heightOf(0), plain);
    stack->resize(1280, 760);
    // Back at the first width the first height must return, not the taller one measured at 900.
    EXPECT_EQ(heightOf(1), wide);

    // toObject() gives a copy, so the changed stay has to be put back into the array before the
    // server can send it.
    QJsonObject vikram = stays[1].toObject();
    vikram.remove(u"additionalGuests"_s);
    vikram.remove(u"actualCheckIn"_s);
    stays[1] = vikram;
    screen->refreshButton()->click();
    waitLoaded(screen);
    ASSERT_EQ(rooms(screen), (QStringList{u"201"_s, u"105"_s, u"302"_s}));
    // The stay has the same id, place and width as before the reload and only its extra lines are
    // gone, so a height remembered by those alone would still be the old one.
    EXPECT_EQ(heightOf(1), plain) << "a height measured before the reload was kept";
}

TEST_F(RoomHistoryScreenTest, RetryAfterAFailureKeepsTheFilters)
{
    RoomHistoryScreen *screen = openScreen();
    // The text and the dates both fit room 201, whose stay runs from the 1st to the 3rd. After the
    // retry that row alone must come back without the filters being set again.
    QTest::keyClicks(screen->searchField(), u"20"_s);
    screen->setDateRange(RoomDateRange{QDate(2026, 3, 1), QDate(2026, 3, 2)});
    server.setMode(LoopbackCloudServer::Mode::serverError);
    screen->refreshButton()->click();
    // Looked at right after the click, before any events run, while the request is still under
    // way.
    EXPECT_FALSE(screen->refreshButton()->isEnabled()) << "disabled while loading";
    waitLoaded(screen);
    // The account's own error is shown as such; no answer at all is a connection problem.
    EXPECT_EQ(screen->bodyMessage(), u"Couldn't load room history — Internal error"_s);
    // The server now gives no answer at all. The local store has no stays in this test, so nothing
    // can take the place of the list and the error is shown.
    server.setMode(LoopbackCloudServer::Mode::drop);
    screen->refreshButton()->click();
    waitLoaded(screen);
    EXPECT_EQ(screen->bodyMessage(), u"Couldn't load room history — check your connection."_s);
    EXPECT_TRUE(screen->countText().isEmpty());
    EXPECT_FALSE(screen->filterBarShown());
    // An assertion, because the button is used further down and a null pointer would crash the
    // whole run.
    ASSERT_NE(screen->retryButton(), nullptr);

    server.setMode(LoopbackCloudServer::Mode::normal);
    screen->retryButton()->click();
    waitLoaded(screen);
    EXPECT_EQ(rooms(screen), QStringList{u"201"_s});
    EXPECT_EQ(screen->searchField()->text(), u"20"_s);
    EXPECT_EQ(screen->dateButton()->text().isEmpty(), false);
    EXPECT_TRUE(screen->filterBarShown());

    stays = QJsonArray{};
    screen->refreshButton()->click();
    waitLoaded(screen);
    // With no stays at all the text differs from the one for filters without a match, even though
    // the filters are still set, and the filter bar goes away.
    EXPECT_EQ(screen->bodyMessage(), u"No room history"_s);
    EXPECT_FALSE(screen->filterBarShown());
}

// A stay checked out here: its orders and the whole total show though the account's list has no
// figures for it yet, and when the account cannot answer the stays held here stand in.
TEST_F(RoomHistoryScreenTest, AStayCheckedOutHereShowsItsOrdersAndTheWholeTotal)
{
    // Without GST the order's bill is simply its lines: two teas at 230 make 460.
    settings.gstEnabled = false;
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 230.0);
    addRoom(u"101"_s, RoomStatus::reserved, 2500.0);
    now = QDateTime(QDate(2026, 3, 7), QTime(14, 0));
    bookings->checkIn(
        addStay(u"b-101"_s, u"101"_s, now, now.addDays(2), RoomBookingStatus::booked, 2500.0));
    now = now.addSecs(3600);
    const RestaurantOrder order = syncWait(active->startRoomOrder(u"101"_s));
    active->replaceOrderItems(order.orderId, {line(tea, 2)});
    now = QDateTime(QDate(2026, 3, 9), QTime(11, 0));
    // The order is settled before the room is charged, so the room bill of 5000 for 2 nights stays
    // apart from it and the stay's total has to add the two.
    folio->markFolioOrderPaid(orders->getById(order.orderId)->toMap(), PaymentMethod::upi);
    RoomBookingModel stay = *bookings->getById(u"b-101"_s);
    folio->fileRoomCharge(stay, 5000.0, 2, PaymentMethod::upi, now);
    bookings->checkOut(stay, now, RoomBillingMode::fullStay, 5000.0);

    // The account lists the stay without its orders.
    QJsonObject listed = bookings->getById(u"b-101"_s)->toMap();
    listed.insert(u"ordersTotal"_s, 0);
    listed.insert(u"ordersCount"_s, 0);
    stays = QJsonArray{listed};
    RoomHistoryScreen *screen = openScreen();
    ASSERT_EQ(screen->shownRows().size(), 1);
    EXPECT_EQ(screen->shownRows()[0].ordersCountText, u"1"_s);
    EXPECT_EQ(screen->shownRows()[0].totalText, u"₹5460"_s);

    // No answer from the account: the stays held here.
    server.setMode(LoopbackCloudServer::Mode::drop);
    // The same screen is loaded again, now without an answer; the row comes from the local stores
    // and must read exactly as before, with no error text.
    screen->refreshButton()->click();
    waitLoaded(screen);
    EXPECT_TRUE(screen->bodyMessage().isEmpty()) << screen->bodyMessage().toStdString();
    ASSERT_EQ(screen->shownRows().size(), 1);
    EXPECT_EQ(screen->shownRows()[0].roomNumber, u"101"_s);
    EXPECT_EQ(screen->shownRows()[0].ordersCountText, u"1"_s);
    EXPECT_EQ(screen->shownRows()[0].totalText, u"₹5460"_s);
}

// The ₹5,733 room bill voided on the other till: the footer and Reports fell by it, the stay's
// row still read the whole total. The total follows a refund and a void of the room bill, and
// says what happened to it, from the account's list and from the stays held here alike.
TEST_F(RoomHistoryScreenTest, AStaysTotalFollowsARefundAndAVoidOfItsRoomBill)
{
    settings.gstEnabled = false;
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 230.0);
    addRoom(u"101"_s, RoomStatus::reserved, 2500.0);
    now = QDateTime(QDate(2026, 3, 7), QTime(14, 0));
    bookings->checkIn(
        addStay(u"b-101"_s, u"101"_s, now, now.addDays(2), RoomBookingStatus::booked, 2500.0));
    now = now.addSecs(3600);
    const RestaurantOrder order = syncWait(active->startRoomOrder(u"101"_s));
    active->replaceOrderItems(order.orderId, {line(tea, 2)});
    now = QDateTime(QDate(2026, 3, 9), QTime(11, 0));
    folio->markFolioOrderPaid(orders->getById(order.orderId)->toMap(), PaymentMethod::upi);
    RoomBookingModel stay = *bookings->getById(u"b-101"_s);
    folio->fileRoomCharge(stay, 5000.0, 2, PaymentMethod::upi, now);
    bookings->checkOut(stay, now, RoomBillingMode::fullStay, 5000.0);
    // The room bill's id is derived from the booking id, which lets the steps below refund and
    // void it without looking it up.
    const QString roomBill = RoomFolioService::roomChargeId(u"b-101"_s);
    // The listed record is taken once, before the refund and the void, and is not renewed. Any
    // change in the total must therefore come from the local bill history, also when the account
    // answers.
    QJsonObject listed = bookings->getById(u"b-101"_s)->toMap();
    listed.insert(u"ordersTotal"_s, 460);
    listed.insert(u"ordersCount"_s, 1);
    stays = QJsonArray{listed};

    struct Step
    {
        const char *name;
        std::function<void()> act;
        QString total;
        std::optional<QString> note;
    };
    // The steps build on one another, so their order matters. 5460 less the refunded 1000 is 4460;
    // the void then takes off the room bill as a whole, leaving the 460 of orders, and its note
    // replaces the one about the refund.
    const Step steps[] = {
        {"as settled", [] {}, u"₹5460"_s, std::nullopt},
        {"₹1000 of the room bill refunded",
         [&] {
             history->refundOrder(roomBill, std::nullopt, u"cash"_s, u"AC broken"_s, u"Owner"_s,
                                  1000.0);
         },
         u"₹4460"_s, u"Room bill refunded ₹1000"_s},
        {"the room bill voided",
         [&] { history->voidOrder(roomBill, u"Wrong guest"_s, u"Owner"_s); }, u"₹460"_s,
         u"Room bill voided"_s},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Done once per step, outside the inner loop; inside it the refund would be made twice,
        // once for each source.
        step.act();
        for (const bool fromAccount : {true, false}) {
            SCOPED_TRACE(fromAccount ? "the account's list" : "the stays held here");
            server.setMode(fromAccount ? LoopbackCloudServer::Mode::normal
                                       : LoopbackCloudServer::Mode::drop);
            RoomHistoryScreen *screen = openScreen();
            ASSERT_EQ(screen->shownRows().size(), 1);
            EXPECT_EQ(screen->shownRows()[0].totalText, step.total);
            EXPECT_EQ(screen->shownRows()[0].roomBillNote, step.note);
            // The screen is closed and really deleted before the next one opens, so each pass
            // loads afresh in the mode set for it.
            RoomPages::close(screen);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

namespace {
// Swallows the broadcast, so saving a setting in the test sends nothing to other devices.
class QuietDevices final : public DeviceSyncBroadcaster
{
public:
    void broadcastSettingsUpdate(const QJsonObject &) override {}
};
} // namespace

TEST(HotelModuleSection, SwitchSavesTheSettingAndSays)
{
    TempDataFolder folder;
    FakeKeychain keychain{false};
    // HiveService is shared by the whole process, so it is reset before use and again at the end;
    // otherwise records of one test would show up in another.
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
    QuietDevices devices;
    {
        // Declared before host, so host and the section inside it are destroyed first and the
        // section does not outlive the service it points to. The inner block ends both before the
        // store is reset.
        SettingsService service(nullptr, &devices, nullptr);
        syncWait(service.loadSettings());
        QWidget host;
        host.resize(800, 400);
        host.show();
        auto *section = new HotelModuleSection(&host, &service);
        EXPECT_EQ(section->titleText(), u"Off"_s) << "a record without the key reads as off";

        // The setting begins as off, so the first click has to turn it on and the second off
        // again; swapping the steps would break the expectations.
        const struct
        {
            bool on;
            const char16_t *toast;
            const char16_t *title;
        } steps[] = {{true, u"Hotel module turned on", u"On"}, {false, u"Hotel module turned off", u"Off"}};
        for (const auto &step : steps) {
            // No events are run between the click and the checks, so the setting, the title and
            // the switch must all have changed by the time click() returns.
            section->toggleSwitch()->click();
            EXPECT_EQ(service.getSettings().hotelModuleEnabled, step.on);
            EXPECT_EQ(section->titleText(), QString::fromUtf16(step.title));
            EXPECT_EQ(section->toggleSwitch()->isOn(), step.on);
            EXPECT_FALSE(section->isBusy());
            QStringList toasts;
            for (auto *toast : host.findChildren<ScaledAppToast *>())
                toasts << toast->message();
            // Looks for the message among all toasts, since the one from the first click may still
            // be there: its delayed callbacks are dropped.
            EXPECT_TRUE(toasts.contains(QString::fromUtf16(step.toast)));
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ScaledAppToast::setScheduler({});
    HiveService::resetForTesting();
}

// The room bill's note was drawn in the TOTAL column's width and cut to "Room bill void…" at
// both window sizes; it now wraps whole under the guest, and the row grows to hold it.
TEST(RoomHistoryLedger, ARoomBillNoteGetsRoomOfItsOwn)
{
    RoomHistoryRow plain;
    plain.guestName = u"Anita Rao"_s;
    plain.guestPhone = u"+919812345678"_s;
    plain.totalText = u"₹460"_s;
    RoomHistoryRow noted = plain;
    noted.roomBillNote = u"Room bill voided"_s;
    RoomHistoryRow refunded = plain;
    refunded.roomBillNote = u"Room bill refunded ₹12,50,000.50"_s;
    const QList<RoomHistoryRow> rows{plain, noted, refunded};
    HistoryLedgerModel model;
    // The model is given a pointer to the list, so rows has to outlive it; being declared first,
    // it is destroyed last.
    model.setRows(&rows);
    model.setShown({0, 1, 2});
    for (const int guestWidth : {150, 260}) {
        SCOPED_TRACE(guestWidth);
        const int line = QFontMetrics(RoomPageStyle::mono(11, 700)).height();
        // At least one text line more than the bare row, at a narrow and a wide guest column. No
        // exact height is asked for, as a long note may wrap onto further lines.
        EXPECT_GE(model.rowHeight(1, guestWidth), model.rowHeight(0, guestWidth) + line);
        EXPECT_GE(model.rowHeight(2, guestWidth), model.rowHeight(0, guestWidth) + line);
    }
}
