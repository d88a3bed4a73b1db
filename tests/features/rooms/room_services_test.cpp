/*
 * Runs the room and stay services over real stores and checks what each call stores, refuses and
 * sends. A local save is stamped with the fixture's clock, pushed and broadcast, while a save
 * inside SyncGuard::runAsRemote keeps its own stamp, must win over the stored copy and sends
 * nothing. The later tests follow a stay through check-in, cancel and check-out, where one call on
 * the bookings also changes the room, the running order, the history and the audit log. Tests
 * clear the recorder after their preparations, so that its lists hold only the calls under test.
 */
#include "core/exceptions/app_exception.h"
#include "core/sync/sync_guard.h"
#include "rooms_fixture.h"

using namespace Qt::StringLiterals;

using RoomServiceTest = RoomsFixture;
using RoomBookingServiceTest = RoomsFixture;

TEST_F(RoomServiceTest, ALocalSaveStampsStoresAndSharesTheRoom)
{
    RoomModel room;
    room.roomNumber = u"101"_s;
    room.ratePerNight = 1800;
    ASSERT_TRUE(rooms->save(room));
    EXPECT_EQ(room.updatedAt, now.toUTC()); // on the object passed in
    // Equality holds because save stamps the caller's object as well: with the stamp on the stored
    // copy alone, the two would differ in updatedAt.
    EXPECT_EQ(rooms->getRoom(u"101"_s), room);
    EXPECT_EQ(sync.pushed, QStringList{u"room 101"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"room 101"_s});
    EXPECT_EQ(sync.pushedMaps.last(), room.toMap());

    sync.clear();
    rooms->remove(u"101"_s);
    EXPECT_FALSE(rooms->getRoom(u"101"_s));
    EXPECT_EQ(sync.pushed, QStringList{u"room delete 101"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"room delete 101"_s});
}

TEST_F(RoomServiceTest, ARemoteRoomIsStoredOnlyWhenItIsNewer)
{
    struct Case
    {
        const char *name;
        std::optional<QDateTime> stored; // none: no stored copy
        bool storedHasTime;
        std::optional<QDateTime> incoming;
        bool kept;
    };
    const QDateTime ten = utc(10, 10);
    // The stored stamp is 10 January 10:00 and the clock stands at 11 January 06:30. An incoming
    // copy has to be strictly newer, so 10:00:00 loses and 10:00:01 wins, but a stamp a year past
    // the clock is refused although it is newer. Where the stored copy has no stamp or there is no
    // copy, even 09:59 is taken.
    const Case cases[] = {
        {"same moment", ten, true, ten, false},
        {"older", ten, true, ten.addSecs(-1), false},
        {"one second later", ten, true, ten.addSecs(1), true},
        {"incoming without time", ten, true, std::nullopt, false}, // never over a stamped copy
        {"a year ahead", ten, true, utc(10, 10).addYears(1), false},
        {"stored without time", ten, false, ten.addSecs(-60), true},
        {"nothing stored", std::nullopt, true, ten.addSecs(-60), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share room 7, so a copy left by the row before would decide the next one.
        box(RoomService::BoxName).clear();
        if (c.stored) {
            RoomModel old;
            old.roomNumber = u"7"_s;
            old.roomType = u"old"_s;
            old.updatedAt = c.storedHasTime ? c.stored : std::nullopt;
            // Saved as remote to keep the stamp the row gives. A local save would put 11 January
            // 06:30 on it, and the row "one second later" would then be older than the stored
            // copy.
            SyncGuard::runAsRemote([&] { return rooms->save(old); });
        }
        sync.clear();
        RoomModel incoming;
        incoming.roomNumber = u"7"_s;
        incoming.roomType = u"new"_s;
        incoming.updatedAt = c.incoming;
        const bool stored = SyncGuard::runAsRemote([&] { return rooms->save(incoming); });
        EXPECT_EQ(stored, c.kept);
        EXPECT_EQ(rooms->getRoom(u"7"_s)->roomType, c.kept ? u"new"_s : u"old"_s);
        EXPECT_EQ(rooms->getRoom(u"7"_s)->updatedAt, c.kept ? c.incoming : c.stored);
        // Neither remote save may send anything, whether stored or refused; otherwise devices
        // would echo each other's changes.
        EXPECT_TRUE(sync.pushed.isEmpty() && sync.broadcast.isEmpty());
    }
}

TEST_F(RoomServiceTest, ANegativeRateIsRefusedBeforeAnythingIsStored)
{
    // NaN is in the list because it compares false with everything: a plain test for a rate below
    // zero would let it through.
    for (const double rate : {-0.01, -1500.0, std::nan("")}) {
        RoomModel room;
        room.roomNumber = u"9"_s;
        room.ratePerNight = rate;
        EXPECT_THROW(rooms->save(room), AppException);
        EXPECT_FALSE(rooms->getRoom(u"9"_s));
    }
    EXPECT_TRUE(sync.pushed.isEmpty());
    RoomModel free;
    free.roomNumber = u"9"_s;
    EXPECT_TRUE(rooms->save(free)); // a rate of 0 is allowed
}

TEST_F(RoomServiceTest, RoomsSortByNumberAndGroupByWing)
{
    const auto add = [this](const QString &number, std::optional<QString> wing) {
        RoomModel room;
        room.roomNumber = number;
        room.floorOrWing = wing;
        rooms->save(room);
    };
    add(u"B"_s, u"East"_s);
    add(u"10"_s, u"  "_s);
    add(u"A1"_s, u" East"_s);
    add(u"9"_s, u"East"_s);
    add(u"-2"_s, std::nullopt);

    // Whole numbers come first and by value, then the names with letters. Sorted as text, 10 would
    // stand before 9.
    QStringList order;
    for (const RoomModel &room : rooms->getRooms())
        order << room.roomNumber;
    EXPECT_EQ(order, (QStringList{u"-2"_s, u"9"_s, u"10"_s, u"A1"_s, u"B"_s}));

    // A missing wing and one of blanks only both land in Unassigned, but other names are used
    // untrimmed, so " East" and "East" are two groups. The groups stand in the order in which the
    // sorted rooms first reach them: -2, then 9, then A1. Within a group the rooms keep their
    // sorted order.
    QStringList groups;
    for (const auto &[wing, members] : rooms->getRoomsByFloorOrWing()) {
        QStringList numbers;
        for (const RoomModel &room : members)
            numbers << room.roomNumber;
        groups << u"["_s + wing + u"] "_s + numbers.join(u","_s);
    }
    EXPECT_EQ(groups, (QStringList{u"[Unassigned] -2,10"_s, u"[East] 9,B"_s, u"[ East] A1"_s}));
}

TEST_F(RoomServiceTest, OrdersAreLinkedAndReleasedWithoutTouchingTheStatus)
{
    addRoom(u"1"_s, RoomStatus::occupied);
    addRoom(u"2"_s, RoomStatus::occupied);
    rooms->linkOrderToRoom(u"ORD-1"_s, u"1"_s);
    rooms->linkOrderToRoom(u"ORD-1"_s, u"2"_s);
    sync.clear();
    rooms->linkOrderToRoom(u"ORD-1"_s, u"404"_s); // no such room: nothing stored
    EXPECT_FALSE(rooms->getRoom(u"404"_s));
    EXPECT_TRUE(sync.pushed.isEmpty());

    // One order may be linked to several rooms, and the release has to find them all by its id.
    // Each room freed is sent once.
    rooms->releaseRoomsForOrder(u"ORD-1"_s);
    for (const RoomModel &room : rooms->getRooms()) {
        EXPECT_FALSE(room.activeOrderId) << room.roomNumber.toStdString();
        EXPECT_EQ(room.status, RoomStatus::occupied);
    }
    EXPECT_EQ(sync.pushed, (QStringList{u"room 1"_s, u"room 2"_s}));
}

TEST_F(RoomServiceTest, TheStatusFooterCountsRoomsAndHearsEveryChange)
{
    RoomOccupancyService occupancy(*rooms);
    int changes = 0;
    // Connected before the first room is added, because the count of three needs one signal for
    // each save. The dirty room counts among the rooms but not among the occupied.
    QObject::connect(&occupancy, &RoomOccupancy::roomsChanged, [&] { ++changes; });
    addRoom(u"1"_s, RoomStatus::occupied);
    addRoom(u"2"_s, RoomStatus::dirty);
    addRoom(u"3"_s, RoomStatus::occupied);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(occupancy.counts().rooms, 3);
    EXPECT_EQ(occupancy.counts().occupied, 2);
}

TEST_F(RoomBookingServiceTest, TheActiveStayIsTheNewestBookedOrCheckedInOne)
{
    // The stays for room 5 check in on the 11th, 12th and 20th. The first is already checked out
    // and so not active, though getForRoom still lists it, and the last wins over tomorrow's. Room
    // 50 has an even later stay, which would show up here if room numbers were matched by their
    // beginning.
    addStay(u"old"_s, u"5"_s, utc(11, 4), utc(12, 4), RoomBookingStatus::checkedOut);
    EXPECT_FALSE(bookings->getActiveForRoom(u"5"_s));
    addStay(u"tomorrow"_s, u"5"_s, utc(12, 4), utc(13, 4));
    EXPECT_EQ(bookings->getActiveForRoom(u"5"_s)->bookingId, u"tomorrow"_s);
    addStay(u"later"_s, u"5"_s, utc(20, 4), utc(21, 4));
    addStay(u"other room"_s, u"50"_s, utc(25, 4), utc(26, 4));
    EXPECT_EQ(bookings->getActiveForRoom(u"5"_s)->bookingId, u"later"_s);

    QStringList ids;
    for (const RoomBookingModel &stay : bookings->getForRoom(u"5"_s))
        ids << stay.bookingId;
    EXPECT_EQ(ids, (QStringList{u"later"_s, u"tomorrow"_s, u"old"_s}));

    // What the open-order service is told for a room order.
    const auto stay = link->activeStayForRoom(u"5"_s);
    ASSERT_TRUE(stay);
    EXPECT_EQ(stay->bookingId, u"later"_s);
    EXPECT_EQ(stay->guestName, u"Ravi Kumar"_s);
}

TEST_F(RoomBookingServiceTest, ARemoteStayFollowsTheLastWriterAndSendsNothing)
{
    RoomBookingModel stay = addStay(u"b1"_s, u"5"_s, utc(11, 4), utc(12, 4));
    sync.clear();
    // Stamped alike: the copy CopyTie ranks first stands ("At ..." ranks after "Ravi ...").
    RoomBookingModel same = stay.copyWith({.guestName = u"At the same time"_s});
    // A refused remote copy is reported by false, not by an exception, unlike the bad rates and
    // dates of a local save.
    EXPECT_FALSE(SyncGuard::runAsRemote([&] { return bookings->save(same); }));
    RoomBookingModel later = stay.copyWith({.guestName = u"Later"_s});
    // The copy carries the same stamp as the original, so one second is added to make it the newer
    // one. It is then a second ahead of the clock and is still accepted.
    later.updatedAt = stay.updatedAt->addSecs(1);
    EXPECT_TRUE(SyncGuard::runAsRemote([&] { return bookings->save(later); }));
    EXPECT_EQ(bookings->getById(u"b1"_s)->guestName, u"Later"_s);
    EXPECT_EQ(bookings->getById(u"b1"_s)->updatedAt, later.updatedAt); // not stamped
    EXPECT_TRUE(sync.pushed.isEmpty() && sync.broadcast.isEmpty());
}

TEST_F(RoomBookingServiceTest, AStaysReadAndMapFormFollowEveryChange)
{
    const RoomBookingModel stay = addStay(u"b1"_s, u"5"_s, utc(11, 4), utc(12, 4));
    EXPECT_EQ(bookings->storedMap(u"b1"_s), stay.toMap());
    EXPECT_TRUE(bookings->storedMap(u"b2"_s).isEmpty());

    // Written to the store by another hand (a restore, a second service).
    const RoomBookingModel changed = stay.copyWith({.guestName = u"Anita Rao"_s});
    // The put goes past the service, which has already read b1 above. Both the model and the map
    // must follow the store, so neither may be answered from an earlier read once the entry is
    // replaced, removed or cleared.
    box(RoomBookingService::BoxName).put(u"b1"_s, Store::toJsonText(changed.toMap()));
    EXPECT_EQ(bookings->getById(u"b1"_s)->guestName, u"Anita Rao"_s);
    EXPECT_EQ(bookings->storedMap(u"b1"_s), changed.toMap());

    box(RoomBookingService::BoxName).remove(u"b1"_s);
    EXPECT_FALSE(bookings->getById(u"b1"_s));
    EXPECT_TRUE(bookings->storedMap(u"b1"_s).isEmpty());

    addStay(u"b3"_s, u"6"_s, utc(11, 4), utc(12, 4));
    // Reads b3 before the clear, so that the clear also has to undo whatever that read left
    // behind.
    EXPECT_FALSE(bookings->storedMap(u"b3"_s).isEmpty());
    box(RoomBookingService::BoxName).clear();
    EXPECT_TRUE(bookings->getAll().isEmpty());
    EXPECT_TRUE(bookings->storedMap(u"b3"_s).isEmpty());
}

TEST_F(RoomBookingServiceTest, BadRatesAndDatesAreRefusedOnALocalSave)
{
    RoomBookingModel stay;
    stay.bookingId = u"b1"_s;
    stay.roomNumber = u"5"_s;
    stay.checkIn = utc(11, 4);
    // No check-out is set yet, which leaves the rate as the one thing to refuse.
    stay.ratePerNightSnapshot = -100;
    EXPECT_THROW(bookings->save(stay), AppException);

    stay.ratePerNightSnapshot = 1000;
    // The first value equals the check-in and the second lies a day before it: a check-out at the
    // very same moment is refused too. The catch is there to compare the message, which
    // EXPECT_THROW does not look at.
    for (const QDateTime &checkOut : {utc(11, 4), utc(10, 4)}) {
        stay.checkOut = checkOut;
        try {
            bookings->save(stay);
            ADD_FAILURE() << "a check-out on or before the check-in was stored";
        } catch (const AppException &error) {
            EXPECT_EQ(error.message(), u"Check-out must be after check-in"_s);
        }
    }
    EXPECT_FALSE(bookings->getById(u"b1"_s));
    EXPECT_TRUE(sync.pushed.isEmpty());

    // One hour after the check-in is enough; a stay need not cover a night.
    stay.checkOut = utc(11, 5);
    EXPECT_TRUE(bookings->save(stay));
}

TEST_F(RoomBookingServiceTest, CheckInOccupiesTheRoomAndCancelFreesOnlyAReservedOne)
{
    addRoom(u"5"_s, RoomStatus::reserved);
    addRoom(u"6"_s, RoomStatus::occupied);
    const RoomBookingModel first = addStay(u"b1"_s, u"5"_s, utc(11, 4), utc(13, 4));
    const RoomBookingModel second = addStay(u"b2"_s, u"6"_s, utc(11, 4), utc(13, 4));

    // The call gets a copy, so the outcome is read back from the store. The stay was planned for
    // 04:00 and the clock says 06:30, which tells the actual arrival from the planned one.
    bookings->checkIn(first);
    const RoomBookingModel in = *bookings->getById(u"b1"_s);
    EXPECT_EQ(in.status, RoomBookingStatus::checkedIn);
    EXPECT_EQ(in.actualCheckIn, now);
    EXPECT_EQ(rooms->getRoom(u"5"_s)->status, RoomStatus::occupied);
    EXPECT_EQ(rooms->getRoom(u"5"_s)->occupiedSince, now);

    bookings->cancel(second); // its room is occupied by someone else: left alone
    EXPECT_EQ(bookings->getById(u"b2"_s)->status, RoomBookingStatus::cancelled);
    EXPECT_EQ(rooms->getRoom(u"6"_s)->status, RoomStatus::occupied);

    addRoom(u"7"_s, RoomStatus::reserved);
    bookings->cancel(addStay(u"b3"_s, u"7"_s, utc(12, 4), utc(13, 4)));
    EXPECT_EQ(rooms->getRoom(u"7"_s)->status, RoomStatus::vacant);
}

TEST_F(RoomBookingServiceTest, CheckOutEndsTheStayDirtiesTheRoomAndCancelsItsOpenOrder)
{
    addRoom(u"5"_s, RoomStatus::reserved);
    bookings->checkIn(addStay(u"b1"_s, u"5"_s, utc(10, 4), std::nullopt));
    const QDateTime since = *rooms->getRoom(u"5"_s)->occupiedSince;
    // The order finds its booking through the link, which looks up the active stay of the room.
    // That is why the check-in comes first.
    const RestaurantOrder order = syncWait(active->startRoomOrder(u"5"_s));
    EXPECT_EQ(order.context.bookingId, u"b1"_s);
    EXPECT_EQ(rooms->getRoom(u"5"_s)->activeOrderId, order.orderId);
    CartItem tea; // an order with something on it: an empty one would go without a record
    tea.product.id = u"tea"_s;
    tea.product.name = u"Tea"_s;
    active->replaceOrderItems(order.orderId, {tea});

    // An hour passes so that departure and arrival differ; otherwise the check of occupiedSince
    // below could not tell a kept time from a new one.
    now = now.addSecs(3600);
    bookings->checkOut(*bookings->getById(u"b1"_s), now, RoomBillingMode::actualStay, 2000);
    const RoomBookingModel out = *bookings->getById(u"b1"_s);
    EXPECT_EQ(out.status, RoomBookingStatus::checkedOut);
    EXPECT_EQ(out.checkOut, now); // none was planned
    EXPECT_EQ(out.actualCheckOut, now);
    EXPECT_EQ(out.billingMode, RoomBillingMode::actualStay);
    EXPECT_EQ(out.finalRoomCharge, 2000.0);

    const RoomModel room = *rooms->getRoom(u"5"_s);
    EXPECT_EQ(room.status, RoomStatus::dirty);
    EXPECT_FALSE(room.activeOrderId);
    EXPECT_EQ(room.occupiedSince, since);

    // The open order leaves the running orders and must turn up in the history as cancelled, under
    // the same id.
    EXPECT_FALSE(orders->getById(order.orderId));
    const std::optional<OrderRecord> cancelled = history->getOrderById(order.orderId);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, u"cancelled"_s);
    const QList<AuditLogEntry> entries = audit->getRecent();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first().details, u"Room checked out with an unpaid order still open"_s);
    EXPECT_EQ(entries.first().actorName, actor);
}

TEST_F(RoomBookingServiceTest, CheckOutKeepsThePlannedDateAndRefusesAMomentBeforeArrival)
{
    addRoom(u"5"_s, RoomStatus::occupied);
    const RoomBookingModel stay =
        addStay(u"b1"_s, u"5"_s, utc(10, 4), utc(11, 4), RoomBookingStatus::checkedIn);
    // The moment tried is the check-in itself, so a departure has to be strictly later. The
    // refusal comes before anything is stored, and the stay remains checked in.
    EXPECT_THROW(bookings->checkOut(stay, utc(10, 4), RoomBillingMode::fullStay, 0),
                 AppException);
    EXPECT_EQ(bookings->getById(u"b1"_s)->status, RoomBookingStatus::checkedIn);

    // The guest leaves on the 12th at 08:00 though the plan said the 11th at 04:00. Only
    // actualCheckOut takes the real time; a planned checkOut is filled from the departure only
    // when it was empty, as in the test above.
    bookings->checkOut(stay, utc(12, 8), RoomBillingMode::fullStay, 2000); // a late departure
    EXPECT_EQ(bookings->getById(u"b1"_s)->checkOut, utc(11, 4));
    EXPECT_EQ(bookings->getById(u"b1"_s)->actualCheckOut, utc(12, 8));
}
