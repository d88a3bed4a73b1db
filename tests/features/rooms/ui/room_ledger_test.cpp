/*
 * Checks the Rooms page: the ledger's rows, wing lines and dues, the progress of a stay, and
 * selection with the side panel. A test saves rooms, stays and orders to the real stores, calls
 * open() to build the page over a RoomLedgerSource, and reads the finished texts from each row's
 * entry. Later saves reach the open page by themselves once settle() has run the events. The
 * page's clock follows now, and times made with utc() lie 5 hours 30 minutes behind the Kolkata
 * times shown.
 */
#include "features/rooms/local_zone.h"
#include "features/rooms/rooms_fixture.h"

#include "core/sync/sync_guard.h"
#include "core/theme/app_semantic_colors.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "features/rooms/room_ledger_source.h"
#include "features/rooms/ui/room_actions_panel.h"
#include "features/rooms/ui/room_ledger.h"
#include "features/rooms/ui/room_dashboard_screen.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The Rooms tab over real stores, in Kolkata, at 12:00 on 11 January 2026.
class RoomLedgerTest : public RoomsFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, because the source is built over the bookings and orders stores it
        // makes.
        RoomsFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        source = std::make_unique<RoomLedgerSource>(*bookings, *orders);
        // Asked for through the fixture, so a test can set the GST rate in its body before the
        // bills are worked out.
        source->setGstSource([this] { return GstSettings::from(settings); });
    }
    // The page goes first, as it holds plain pointers to the source and the stores; the source
    // goes before the stores it refers to.
    void TearDown() override
    {
        page.reset();
        source.reset();
        RoomsFixture::TearDown();
    }

    // Call it after the first records are saved. Records saved later also show, but only after
    // settle(). The default size is large; a test that needs few visible rows passes a smaller
    // height.
    RoomDashboardScreen &open(int width = 1440, int height = 900)
    {
        RoomDashboardDependencies deps;
        deps.rooms = rooms.get();
        deps.bookings = bookings.get();
        deps.source = source.get();
        page = std::make_unique<RoomDashboardScreen>(std::move(deps));
        page->setClock([this] { return now.toLocalTime(); });
        page->resize(width, height);
        page->show();
        // Keyboard focus is only given in an active window, and the selection test depends on
        // hasFocus().
        QApplication::setActiveWindow(page.get());
        settle();
        return *page;
    }
    // Redraws are queued rather than done within a save, and one round can queue more work for the
    // next.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // Saves the room at once, so on an open page this call already leads to a redraw. The default
    // rate has paise to show that they are kept.
    RoomModel room(const QString &number, RoomStatus status, const QString &type = u"Deluxe"_s,
                   std::optional<QString> wing = std::nullopt, double rate = 1500.75)
    {
        RoomModel r;
        r.roomNumber = number;
        r.roomType = type;
        r.status = status;
        r.floorOrWing = wing;
        r.ratePerNight = rate;
        rooms->save(r);
        return r;
    }
    // Only builds the stay and leaves saving to the caller, so fields such as actualCheckIn can be
    // set before the page sees it.
    RoomBookingModel stay(const QString &id, const QString &roomNumber, const QString &guest,
                          const QDateTime &checkIn, std::optional<QDateTime> checkOut,
                          RoomBookingStatus status = RoomBookingStatus::checkedIn)
    {
        RoomBookingModel s;
        s.bookingId = id;
        s.roomNumber = roomNumber;
        s.guestName = guest;
        s.checkIn = checkIn;
        s.checkOut = checkOut;
        s.status = status;
        return s;
    }
    void put(RoomBookingModel s) { bookings->save(s); }
    // A running room-service order of one line at `price` (none: no lines yet).
    void runningOrder(const QString &id, const QString &roomNumber, std::optional<double> price,
                      OrderStatus status = OrderStatus::open)
    {
        QList<CartItem> lines;
        // The product id is made from the order id, so the dishes of different orders do not
        // overwrite each other.
        if (price)
            lines << line(dish(u"p-"_s + id, u"Dish "_s + id, *price), 1);
        runningOrder(id, roomNumber, lines, status);
    }
    // Returns a copy of what was saved. A test that changes it has to save it again, which
    // replaces the order with the same id.
    RestaurantOrder runningOrder(const QString &id, const QString &roomNumber,
                                 const QList<CartItem> &lines,
                                 OrderStatus status = OrderStatus::open)
    {
        OrderContext context;
        context.type = OrderType::roomService;
        context.roomNo = roomNumber;
        RestaurantOrder order = RestaurantOrder::create(id, context, now);
        order.items = lines;
        order.status = status;
        orders->save(order);
        return order;
    }
    const RoomLedgerEntry &entryOf(const QString &number)
    {
        // Rows exist only for what is in view, so the ledger has to scroll to the room before it
        // can hand out its row.
        RoomLedgerRow *row = page->ledger()->ensureRowVisible(number);
        EXPECT_TRUE(row) << number.toStdString();
        // Static, so that the reference returned for a room without a row still points to
        // something. A returned entry belongs to its row and should be fetched again after a
        // redraw.
        static RoomLedgerEntry none;
        return row ? row->entry() : none;
    }

    LocalZone zone{"Asia/Kolkata"};
    // Declared before page, so even without TearDown the page would be destroyed before the source
    // it uses.
    std::unique_ptr<RoomLedgerSource> source;
    std::unique_ptr<RoomDashboardScreen> page;
};

TEST_F(RoomLedgerTest, WingLinesCountEveryRoomAndTheOccupiedOnes)
{
    room(u"101"_s, RoomStatus::occupied, u"Deluxe"_s, u"First Floor"_s);
    room(u"201"_s, RoomStatus::vacant, u"Suite"_s, u"Annexe"_s);
    room(u"202"_s, RoomStatus::occupied, u"Suite"_s, u"Annexe"_s);
    room(u"203"_s, RoomStatus::dirty, u"Suite"_s, u"Annexe"_s);
    open();
    const QList<RoomLedgerWingHeader *> wings = page->ledger()->wingHeaders();
    // First Floor comes before Annexe, so the wings are not sorted by name; they stand in the
    // order of their room numbers.
    ASSERT_EQ(wings.size(), 2);
    EXPECT_EQ(wings[0]->title(), u"First Floor"_s);
    EXPECT_EQ(wings[0]->countsText(), u"1 ROOMS · 1 OCCUPIED"_s); // no singular form
    EXPECT_EQ(wings[1]->title(), u"Annexe"_s);
    // The dirty room counts as a room but not as occupied: only the occupied status goes into the
    // second figure.
    EXPECT_EQ(wings[1]->countsText(), u"3 ROOMS · 1 OCCUPIED"_s);
    EXPECT_EQ(page->ledger()->columnHeaders().size(), 2);
}

TEST_F(RoomLedgerTest, RowsShowGuestStayAndRateFromTheStores)
{
    room(u"101"_s, RoomStatus::vacant, QString());
    room(u"102"_s, RoomStatus::dirty);
    room(u"103"_s, RoomStatus::maintenance);
    room(u"104"_s, RoomStatus::occupied);
    room(u"105"_s, RoomStatus::reserved);
    room(u"106"_s, RoomStatus::occupied);
    room(u"107"_s, RoomStatus::dirty);

    // Checked in at 14:15 Kolkata on the 10th, leaving on the 13th at 01:30 Kolkata.
    RoomBookingModel party = stay(u"s-104"_s, u"104"_s, u"Asha Nair"_s, utc(10, 6, 0), utc(12, 20, 0));
    party.actualCheckIn = utc(10, 8, 45);
    party.additionalGuests = {{u"Ravi"_s, std::nullopt}, {u"Meena"_s, u"9876500000"_s}};
    bookings->save(party);
    // Reserved from tomorrow noon: a date only and a sliver.
    RoomBookingModel tomorrow = stay(u"s-105"_s, u"105"_s, u"Kiran"_s, utc(12, 6, 30), utc(14, 6, 30),
                                     RoomBookingStatus::booked);
    // The blanks around the number must be gone in the row's text.
    tomorrow.guestPhone = u"  9123456780 "_s;
    bookings->save(tomorrow);
    // Checked in without a planned check-out.
    RoomBookingModel open = stay(u"s-106"_s, u"106"_s, u"Dev"_s, utc(10, 6, 0), std::nullopt);
    bookings->save(open);
    // A stay whose guest name is only spaces counts as no guest.
    RoomBookingModel blank = stay(u"s-107"_s, u"107"_s, u"   "_s, utc(9, 6, 0), utc(13, 6, 0));
    bookings->save(blank);

    // The local variable named open hides the method, hence the explicit this.
    this->open();
    struct Case
    {
        const char *room;
        QString type, status, title, subtitle, checkIn, checkOut;
        bool bar;
        double progress;
    };
    const Case cases[] = {
        {"101", u"—"_s, u"VACANT"_s, u"— no guest —"_s, u""_s, u"—"_s, u"—"_s, false, 0},
        {"102", u"DELUXE"_s, u"NEEDS CLEANING"_s, u"— no guest —"_s, u"Needs housekeeping"_s,
         u"—"_s, u"—"_s, false, 0},
        {"103", u"DELUXE"_s, u"MAINTENANCE"_s, u"— no guest —"_s, u"Out of service"_s, u"—"_s,
         u"—"_s, false, 0},
        // UTC stays shown in local time; 2 companions and no phone: "— · 3 guests".
        {"104", u"DELUXE"_s, u"OCCUPIED"_s, u"Asha Nair"_s, u"— · 3 guests"_s,
         u"10/01/2026 14:15"_s, u"13/01/2026"_s, true, 1470.0 / 3720 * 100},
        {"105", u"DELUXE"_s, u"RESERVED"_s, u"Kiran"_s, u"9123456780 · 1 guest"_s,
         u"12/01/2026"_s, u"14/01/2026"_s, true, 3.0},
        {"106", u"DELUXE"_s, u"OCCUPIED"_s, u"Dev"_s, u"— · 1 guest"_s, u"10/01/2026 11:30"_s,
         u"—"_s, true, 0},
        {"107", u"DELUXE"_s, u"NEEDS CLEANING"_s, u"— no guest —"_s, u"Needs housekeeping"_s,
         u"09/01/2026 11:30"_s, u"13/01/2026"_s, true, 2910.0 / 5760 * 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.room);
        const RoomLedgerEntry &e = entryOf(QString::fromLatin1(c.room));
        EXPECT_EQ(e.typeText, c.type);
        EXPECT_EQ(e.statusLabel, c.status);
        EXPECT_EQ(e.guestTitle, c.title);
        EXPECT_EQ(e.guestSubtitle, c.subtitle);
        EXPECT_EQ(e.checkInText, c.checkIn);
        EXPECT_EQ(e.checkOutText, c.checkOut);
        EXPECT_EQ(e.hasStay, c.bar);
        EXPECT_NEAR(e.progress, c.progress, 0.01);
        EXPECT_EQ(e.rateText, u"₹1500.75"_s); // as a bill shows it, paise included
        // These stays have no ratePerNightSnapshot and no orders, so not even the occupied rooms
        // show an amount owed.
        EXPECT_EQ(e.dueText, u"—"_s);
    }
}

TEST_F(RoomLedgerTest, ProgressRules)
{
    RoomModel reserved;
    reserved.status = RoomStatus::reserved;
    RoomModel occupied;
    occupied.status = RoomStatus::occupied;
    const QDateTime in = utc(11, 0, 0);
    struct Case
    {
        const char *what;
        // A reference, so the two room models above have to outlive the table. Only their status
        // differs, and it matters just for the time before check-in.
        const RoomModel &room;
        std::optional<QDateTime> out;
        QDateTime now;
        double progress;
    };
    // The result is a percentage kept between 0 and 100. In the last case whole minutes give 50 of
    // 100; counting the seconds would give 3059 of 6059, about 50.49, which is outside the
    // tolerance.
    const Case cases[] = {
        {"check-out equals check-in: no bar", occupied, in, utc(11, 6, 0), 0},
        {"check-out before check-in", occupied, utc(10, 0, 0), utc(11, 6, 0), 0},
        {"half way", occupied, utc(12, 0, 0), utc(11, 12, 0), 50},
        {"past the check-out", occupied, utc(12, 0, 0), utc(13, 0, 0), 100},
        {"before the check-in", occupied, utc(12, 0, 0), utc(10, 0, 0), 0},
        {"reserved before the check-in: a sliver", reserved, utc(12, 0, 0), utc(10, 0, 0), 3},
        {"reserved with no bar length: still none", reserved, in, utc(10, 0, 0), 0},
        {"seconds do not count", occupied, in.addSecs(100 * 60 + 59), in.addSecs(50 * 60 + 59),
         50},
    };
    for (const Case &c : cases) {
        RoomBookingModel s;
        s.checkIn = in;
        s.checkOut = c.out;
        EXPECT_NEAR(RoomLedgerEntry::progressOf(c.room, s, c.now), c.progress, 0.001) << c.what;
    }
    // Stored from another device as it came: a stay that ends where it starts shows no bar.
    room(u"301"_s, RoomStatus::occupied);
    RoomBookingModel same = stay(u"s-301"_s, u"301"_s, u"Asha"_s, utc(10, 6, 0), utc(10, 6, 0));
    same.updatedAt = utc(10, 6, 0);
    SyncGuard::runAsRemote([&] { bookings->save(same); });
    open();
    // The ledger must cope with a zero length as well: no progress and no division by it, while
    // the check-out date is still printed.
    EXPECT_EQ(entryOf(u"301"_s).progress, 0);
    EXPECT_EQ(entryOf(u"301"_s).checkOutText, u"10/01/2026"_s);
}

TEST_F(RoomLedgerTest, DuesCountRunningOrdersThatAreNeitherPaidNorCancelled)
{
    room(u"101"_s, RoomStatus::occupied);
    room(u"102"_s, RoomStatus::occupied);
    room(u"103"_s, RoomStatus::occupied);
    put(stay(u"s-101"_s, u"101"_s, u"Asha"_s, utc(10, 6, 0), utc(12, 6, 0)));
    runningOrder(u"ORD-1"_s, u"101"_s, 250.40);
    runningOrder(u"ORD-2"_s, u"101"_s, 100.20, OrderStatus::preparing);
    runningOrder(u"ORD-3"_s, u"101"_s, 999.0, OrderStatus::cancelled); // no longer owed
    runningOrder(u"ORD-4"_s, u"102"_s, std::nullopt);                  // no lines yet
    runningOrder(u"ORD-5"_s, u"103"_s, 400.0, OrderStatus::cancelled);
    // Starts with the same digits as room 101, so it would add to that room's dues if numbers were
    // matched by their beginning.
    runningOrder(u"ORD-6"_s, u"1010"_s, 50.0); // another room's number
    open();
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    struct Case
    {
        const char *room;
        QString due, unpaid;
        QColor color;
    };
    // Each bill is rounded before they are added: 250.40 and 100.20 give 250 + 100 = 350, while
    // rounding the sum of 350.60 would give 351. An order without lines counts as unpaid at ₹0,
    // and the error color is kept for a real amount.
    const Case cases[] = {
        {"101", u"₹350"_s, u"2 unpaid"_s, c.error}, // bills of 250 and 100 after round-off
        {"102", u"₹0"_s, u"1 unpaid"_s, c.textSecondary},
        {"103", u"—"_s, QString(), c.textSecondary},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.room);
        RoomLedgerRow *row = page->ledger()->ensureRowVisible(QString::fromLatin1(k.room));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->entry().dueText, k.due);
        EXPECT_EQ(row->entry().unpaidText, k.unpaid);
        EXPECT_EQ(row->dueColor(), k.color);
    }
    // rowFor() does not scroll; the loop above ended with the rows in view, and three rooms fit on
    // the page together.
    EXPECT_EQ(page->ledger()->rowFor(u"101"_s)->accessibleLabel(),
              u"Room 101, OCCUPIED, Asha, ₹350 due"_s);

    // Paying one order takes it out of the dues at the next redraw.
    RestaurantOrder paid = *orders->getById(u"ORD-1"_s);
    paid.status = OrderStatus::paid;
    orders->save(paid);
    settle();
    EXPECT_EQ(entryOf(u"101"_s).dueText, u"₹100"_s);
    EXPECT_EQ(entryOf(u"101"_s).unpaidText, u"1 unpaid"_s);
}

// A guest in the room owes the nights so far besides the unpaid orders, and amounts show as on
// bills: the paise of a rate are not rounded away.
TEST_F(RoomLedgerTest, AnOccupiedRoomsDueHoldsTheNightsSoFar)
{
    room(u"101"_s, RoomStatus::occupied, u"Deluxe"_s, std::nullopt, 2500.0);
    room(u"102"_s, RoomStatus::occupied, u"Deluxe"_s, std::nullopt, 1499.50);
    room(u"103"_s, RoomStatus::reserved, u"Deluxe"_s, std::nullopt, 2500.0);
    // Booked for three nights but only two have passed, so 2 x 2500 and the order of 460 make
    // 5460. The night to come is not owed yet.
    RoomBookingModel two = stay(u"s-101"_s, u"101"_s, u"Asha"_s, now.addDays(-2), now.addDays(1));
    two.ratePerNightSnapshot = 2500.0;
    put(two);
    // An hour after check-in one night is already owed. The rate keeps its 50 paise, while the due
    // is a whole amount, ₹1499.
    RoomBookingModel one = stay(u"s-102"_s, u"102"_s, u"Ravi"_s, now.addSecs(-3600), std::nullopt);
    one.ratePerNightSnapshot = 1499.50;
    put(one);
    RoomBookingModel coming = stay(u"s-103"_s, u"103"_s, u"Kiran"_s, now.addDays(1), now.addDays(2),
                                   RoomBookingStatus::booked);
    coming.ratePerNightSnapshot = 2500.0;
    put(coming);
    runningOrder(u"ORD-1"_s, u"101"_s, 460.0);
    open();

    const struct
    {
        const char *room;
        QString rate, due, second;
    } cases[] = {
        {"101", u"₹2500"_s, u"₹5460"_s, u"2 nights · 1 unpaid"_s},
        {"102", u"₹1499.50"_s, u"₹1499"_s, u"1 night"_s}, // the rate as priced, the due as billed
        {"103", u"₹2500"_s, u"—"_s, QString()},           // not arrived: owes nothing yet
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room);
        const RoomLedgerEntry &e = entryOf(QString::fromLatin1(c.room));
        EXPECT_EQ(e.rateText, c.rate);
        EXPECT_EQ(e.dueText, c.due);
        EXPECT_EQ(e.unpaidText, c.second);
    }
}

// The due is the bill of the order's lines, whatever the order's stored total says: a KOT stores
// only the printed lines' figure, the board's KOT the grand total, a fresh order none.
TEST_F(RoomLedgerTest, TheDueIsTheBillOfTheOrdersLinesNotItsStoredTotal)
{
    // Set before any order is worked out, as the expected figures all include 5 percent GST.
    settings.gstEnabled = true;
    settings.gstRate = 5.0;
    for (const char *number : {"101", "102", "103"})
        room(QString::fromLatin1(number), RoomStatus::occupied);

    // Five lines (880 before GST), only the first sent to the kitchen: the KOT left 262.50.
    QList<CartItem> five{line(dish(u"p-biryani"_s, u"Biryani"_s, 250.0), 1),
                         line(dish(u"p-roti"_s, u"Roti"_s, 120.0), 2),
                         line(dish(u"p-dal"_s, u"Dal Makhani"_s, 180.0), 1),
                         line(dish(u"p-chai"_s, u"Masala Chai"_s, 40.0), 3),
                         line(dish(u"p-salad"_s, u"Green Salad"_s, 90.0), 1)};
    five[0].printedQty = 1;
    RestaurantOrder kot = runningOrder(u"ORD-KOT"_s, u"101"_s, five, OrderStatus::preparing);
    kot.finalTotal = 262.50;
    orders->save(kot);

    // Ten percent off and five percent service on 1000: the bill is 992, the stored total stale.
    RestaurantOrder board = runningOrder(
        u"ORD-BOARD"_s, u"102"_s, {line(dish(u"p-thali"_s, u"Royal Thali"_s, 1000.0), 1)});
    board.discountType = DiscountType::percentage;
    board.discountPercent = 10.0;
    board.serviceChargePercent = 5.0;
    board.finalTotal = 1050.0;
    orders->save(board);

    // A total stored with no lines behind it owes nothing yet.
    RestaurantOrder fresh = runningOrder(u"ORD-NEW"_s, u"103"_s, QList<CartItem>{});
    fresh.finalTotal = 480.0;
    orders->save(fresh);

    open();
    struct Case
    {
        const char *room;
        QString due;
    };
    const Case cases[] = {{"101", u"₹924"_s}, {"102", u"₹992"_s}, {"103", u"₹0"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(entryOf(QString::fromLatin1(c.room)).dueText, c.due);
        // The order without lines counts as unpaid too, though its due is ₹0.
        EXPECT_EQ(entryOf(QString::fromLatin1(c.room)).unpaidText, u"1 unpaid"_s);
    }

    // A line added to the running order shows at the next redraw.
    kot.items << line(dish(u"p-lassi"_s, u"Sweet Lassi"_s, 100.0), 1);
    // The lines now come to 980, which is 1029 with GST. The stored total is still 262.50, so the
    // new figure can only come from the lines.
    orders->save(kot);
    settle();
    EXPECT_EQ(entryOf(u"101"_s).dueText, u"₹1029"_s);
}

TEST_F(RoomLedgerTest, TheActiveStayFollowsTheStoreAsGetActiveForRoomDoes)
{
    room(u"101"_s, RoomStatus::reserved);
    room(u"102"_s, RoomStatus::vacant);
    open();
    EXPECT_FALSE(entryOf(u"101"_s).hasStay);
    // Two booked stays for one room: the second is saved later and also begins later, and it takes
    // over as the active one.
    put(stay(u"b"_s, u"101"_s, u"Older"_s, utc(12, 6, 0), utc(13, 6, 0),
             RoomBookingStatus::booked));
    put(stay(u"a"_s, u"101"_s, u"Newer"_s, utc(14, 6, 0), utc(15, 6, 0),
             RoomBookingStatus::booked));
    settle();
    EXPECT_EQ(entryOf(u"101"_s).guestTitle, u"Newer"_s);
    // The source finds the stay in its own way, so its answer is compared with the store's; the
    // two have to agree after every kind of change.
    EXPECT_EQ(source->activeStayFor(u"101"_s), bookings->getActiveForRoom(u"101"_s));
    // Cancelled: the older one is the active stay again; moved to 102 it leaves 101.
    bookings->cancel(*bookings->getById(u"a"_s));
    // Read again from the store, so the move is made on the record as it now stands. Room 101 has
    // then lost one stay to the cancelling and the other to the move.
    RoomBookingModel moved = *bookings->getById(u"b"_s);
    moved.roomNumber = u"102"_s;
    bookings->save(moved);
    settle();
    EXPECT_FALSE(entryOf(u"101"_s).hasStay);
    EXPECT_EQ(entryOf(u"102"_s).guestTitle, u"Older"_s);
    for (const QString &number : {u"101"_s, u"102"_s})
        EXPECT_EQ(source->activeStayFor(number), bookings->getActiveForRoom(number));
}

TEST_F(RoomLedgerTest, RowsExistOnlyInViewAndTheHeaderStaysPinned)
{
    for (int i = 1; i <= 60; ++i)
        room(QString::number(100 + i), RoomStatus::vacant, u"Deluxe"_s, u"Main"_s);
    // A low window, so 60 rows cannot fit and the ledger has to leave most of them unbuilt.
    open(1440, 600);
    RoomLedger *ledger = page->ledger();
    const qsizetype shown = ledger->rows().size();
    EXPECT_GT(shown, 3);
    EXPECT_LT(shown, 20);
    EXPECT_EQ(ledger->rows().first()->room().roomNumber, u"101"_s);
    RoomLedgerHeader *header = ledger->columnHeaders().first();
    const int naturalTop = header->y();
    // Unscrolled, the header sits below the wing's line; without this distance the check for 0
    // further down would prove nothing.
    EXPECT_GT(naturalTop, 0);

    ledger->verticalScrollBar()->setValue(ledger->verticalScrollBar()->maximum() / 2);
    settle();
    EXPECT_EQ(header->y(), 0); // pinned while its rows scroll under it
    for (RoomLedgerRow *row : ledger->rows())
        EXPECT_TRUE(row->geometry().intersects(ledger->viewport()->rect()));
    ledger->verticalScrollBar()->setValue(ledger->verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(ledger->rows().last()->room().roomNumber, u"160"_s);
    // One more than at the top is allowed, since a scrolled view can cut a row at both edges.
    EXPECT_LE(ledger->rows().size(), shown + 1);
}

TEST_F(RoomLedgerTest, SelectionByClickAndKeyboardShowsTheRoomInThePanel)
{
    room(u"101"_s, RoomStatus::occupied);
    room(u"102"_s, RoomStatus::vacant);
    room(u"103"_s, RoomStatus::dirty);
    open();
    // With nothing selected the panel shows the overview and has nothing to close.
    EXPECT_FALSE(page->panel()->showsCloseBar());
    EXPECT_EQ(page->panel()->outline().first(), u"overview:ROOM OVERVIEW"_s);

    QTest::mouseClick(page->ledger()->rowFor(u"101"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->selectedRoomNumber(), u"101"_s);
    RoomLedgerRow *selected = page->ledger()->rowFor(u"101"_s);
    EXPECT_TRUE(selected->isSelected());
    EXPECT_EQ(page->panel()->outline().first(), u"header:ROOM 101 ACTIONS|OCCUPIED"_s);
    // Hovered, the selected row keeps its look; another row takes the raised surface.
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The enter events are sent by hand, so both rows count as hovered without moving the real
    // pointer.
    for (RoomLedgerRow *row : {selected, page->ledger()->rowFor(u"102"_s)}) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(row, &enter);
    }
    EXPECT_EQ(selected->background(), withOpacity(c.accent, 0.12));
    EXPECT_EQ(page->ledger()->rowFor(u"102"_s)->background(), c.surfaceElevated);
    EXPECT_TRUE(page->panel()->showsCloseBar());

    // Clicking the selected row keeps it; Down moves the focus, Enter selects.
    QTest::mouseClick(page->ledger()->rowFor(u"101"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->selectedRoomNumber(), u"101"_s);
    // Focus and selection are separate: Down moves only the focus to room 102, and the selection
    // stays on 101 until Enter is pressed.
    page->ledger()->rowFor(u"101"_s)->setFocus();
    QTest::keyClick(page->ledger()->rowFor(u"101"_s), Qt::Key_Down);
    settle();
    RoomLedgerRow *focused = page->ledger()->rowFor(u"102"_s);
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->hasFocus());
    QTest::keyClick(focused, Qt::Key_Return);
    settle();
    EXPECT_EQ(page->selectedRoomNumber(), u"102"_s);
    EXPECT_EQ(page->panel()->outline().first(), u"header:ROOM 102 ACTIONS|VACANT"_s);
    // The row is looked up again, because selecting leads to a redraw; the focus must survive it
    // or the arrow keys would stop working.
    EXPECT_TRUE(page->ledger()->rowFor(u"102"_s)->hasFocus()); // kept across the redraw

    page->panel()->closeButton()->click();
    settle();
    EXPECT_FALSE(page->selectedRoomNumber());
    EXPECT_FALSE(page->panel()->showsCloseBar());

    page->select(u"103"_s);
    // Three rows do not reach the bottom of the viewport, so this click lands on empty space,
    // which clears the selection.
    QTest::mouseClick(page->ledger()->viewport(), Qt::LeftButton, {},
                      QPoint(10, page->ledger()->viewport()->height() - 5));
    settle();
    EXPECT_FALSE(page->selectedRoomNumber());
}

TEST_F(RoomLedgerTest, WithoutRoomsTheLineInvitesToAddOne)
{
    open();
    EXPECT_TRUE(page->emptyLine()->isVisible());
    EXPECT_EQ(page->emptyLine()->text(), u"No rooms yet — tap Add Room to create one."_s);
    // The whole outline is compared, so the order of the lines counts too, and statuses without
    // rooms must still be listed with 0.
    EXPECT_EQ(page->panel()->outline(),
              (QStringList{u"overview:ROOM OVERVIEW"_s,
                           u"hint:Click a room in the ledger to see its actions."_s, u"rule"_s,
                           u"stat:VACANT=0"_s, u"stat:OCCUPIED=0"_s, u"stat:RESERVED=0"_s,
                           u"stat:DIRTY=0"_s, u"stat:MAINTENANCE=0"_s}));
    // Saved while the page is open: the line must go away and the count change without the page
    // being built again.
    room(u"101"_s, RoomStatus::dirty);
    settle();
    EXPECT_FALSE(page->emptyLine()->isVisible());
    EXPECT_TRUE(page->panel()->outline().contains(u"stat:DIRTY=1"_s));
}

} // namespace
