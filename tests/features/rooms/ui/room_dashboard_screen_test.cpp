/*
 * Seeds the room and booking stores, opens the dashboard on them, drives it by clicks or direct
 * coroutine calls, then checks the stores, the toasts and the widgets. The fixture hands the
 * screen scripted dialogs: each one logs its question in asked, runs the pending whileAsked change
 * and only then gives its answer. Many tests pass the screen a room or stay read earlier, so they
 * show whether an action trusts that old copy or reads the store again before writing. The screen
 * redraws after store changes on a later turn of the event loop, so a test that looks at widgets
 * after such a change calls settle() first.
 */
#include "features/rooms/local_zone.h"
#include "features/rooms/rooms_fixture.h"

#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "features/rooms/room_ledger_source.h"
#include "features/rooms/ui/room_actions_panel.h"
#include "features/rooms/ui/room_dashboard_controls.h"
#include "features/rooms/ui/room_dashboard_screen.h"
#include "features/rooms/ui/room_ledger.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// The Rooms tab over real stores, in Kolkata, at 12:00 on 11 January 2026. The owner PIN, the
// questions and the dialogs are played by the test: each answers as scripted and can first
// change the stores, as another device or tab would while the dialog is open.
class RoomDashboardTest : public RoomsFixture
{
protected:
    // Dropping what the toasts schedule means no timed callback runs during a test. Messages
    // therefore stay in the widget tree, and toasts() can compare the whole list a test has
    // produced, not just the latest one.
    void SetUp() override
    {
        // The base SetUp has to come first, because the ledger source below dereferences bookings
        // and orders.
        RoomsFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        source = std::make_unique<RoomLedgerSource>(*bookings, *orders);
    }
    // The screen holds raw pointers to the source and the stores, so it goes first, then the
    // source, and the base fixture last. The toast scheduler is set through a static call and
    // outlives the fixture, so it is put back here or the do-nothing one would carry over into
    // later tests in the same process.
    void TearDown() override
    {
        page.reset();
        source.reset();
        ScaledAppToast::setScheduler({});
        RoomsFixture::TearDown();
    }

    // Call this after seeding whatever the first draw should contain; later store changes reach
    // the widgets only after settle(). The dependencies point into the fixture and capture it, so
    // the screen must not outlive it.
    RoomDashboardScreen &open()
    {
        RoomDashboardDependencies deps;
        deps.rooms = rooms.get();
        deps.bookings = bookings.get();
        deps.source = source.get();
        deps.activeOrders = active.get();
        // Reads now at each call instead of capturing its value, so a test can move the time
        // forward while the screen is open.
        deps.clock = [this] { return now.toLocalTime(); };
        // The answer is read after meanwhile() has run, so by the time the screen resumes, the
        // stores already hold the change made elsewhere. The other dialogs keep the same order:
        // log, change, answer.
        deps.ownerPin = [this](QWidget *, QString reason) -> QCoro::Task<bool> {
            asked << u"pin:"_s + reason;
            meanwhile();
            co_return pinAnswer;
        };
        // Logged as "confirm:title|message|button", which lets a test check the exact wording as
        // well as the order of questions.
        deps.confirm = [this](QWidget *, QString title, QString message,
                              QString confirmText) -> QCoro::Task<bool> {
            asked << u"confirm:"_s + title + u"|"_s + message + u"|"_s + confirmText;
            meanwhile();
            co_return confirmAnswer;
        };
        // The log tells a new booking from an edit: "booking:101" without a stay,
        // "booking:101|Ravi" with one. bookingAnswer receives the stay the form was opened with,
        // so an edit can start from its values; while it is unset the form counts as dismissed and
        // gives nullopt.
        deps.bookingDialog = [this](QWidget *, RoomModel room, std::optional<RoomBookingModel> stay)
            -> QCoro::Task<std::optional<RoomBookingFormResult>> {
            asked << u"booking:"_s + room.roomNumber + (stay ? u"|"_s + stay->guestName : QString());
            meanwhile();
            co_return bookingAnswer ? std::optional(bookingAnswer(stay)) : std::nullopt;
        };
        // Logs "room:new" when adding and "room:101" when editing that room. An empty roomAnswer
        // stands for a dismissed form.
        deps.roomDialog = [this](QWidget *, std::optional<RoomModel> room)
            -> QCoro::Task<std::optional<AddRoomResult>> {
            asked << u"room:"_s + (room ? room->roomNumber : u"new"_s);
            meanwhile();
            co_return roomAnswer;
        };
        // Only records the order, so tests can check which one would have been shown without
        // opening another screen.
        deps.openOrder = [this](RestaurantOrder order) -> QCoro::Task<> {
            opened << order;
            co_return;
        };
        page = std::make_unique<RoomDashboardScreen>(std::move(deps));
        page->resize(1440, 900);
        // Has to be shown, because a Qt child widget reports isVisible() as false while its window
        // is hidden, and the tests check that flag.
        page->show();
        settle();
        return *page;
    }
    // Empties whileAsked before running the change, so it happens once even if the action asks
    // several questions, as deleting does with its confirmation and PIN. Running it from a local
    // copy also lets the change set a new whileAsked without destroying itself.
    void meanwhile()
    {
        if (whileAsked) {
            auto change = std::exchange(whileAsked, {});
            change();
        }
    }
    // Makes several passes so that work queued by earlier work gets its turn too. The number is
    // fixed: it does not wait for a condition or for time to pass.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // Returns the room as read back from the store. Tests keep this copy and hand it to the screen
    // later, when the store may have moved on. The type is Deluxe and the rate 2500 for each room
    // made here, so a later Suite or 4000 can only come from an edit.
    RoomModel room(const QString &number, RoomStatus status,
                   std::optional<QString> wing = std::nullopt)
    {
        RoomModel r;
        r.roomNumber = number;
        r.roomType = u"Deluxe"_s;
        r.status = status;
        r.floorOrWing = std::move(wing);
        r.ratePerNight = 2500;
        rooms->save(r);
        return *rooms->getRoom(number);
    }
    // Writes the booking alone and sets nothing on the room itself, so the caller seeds a room
    // status that fits. The stay is checked in unless told otherwise, but actualCheckIn is left
    // unset here.
    RoomBookingModel stay(const QString &id, const QString &number, const QString &guest,
                          const QDateTime &checkIn, std::optional<QDateTime> checkOut,
                          RoomBookingStatus status = RoomBookingStatus::checkedIn)
    {
        RoomBookingModel s;
        s.bookingId = id;
        s.roomNumber = number;
        s.guestName = guest;
        s.guestPhone = u"9845012345"_s;
        s.checkIn = checkIn;
        s.checkOut = checkOut;
        s.status = status;
        s.ratePerNightSnapshot = 2500;
        bookings->save(s);
        return *bookings->getById(id);
    }
    // Builds a time in the local time zone, in 2026 like the test's own date. Leaving out the
    // hour's minutes gives the full hour, so local(3, 5, 0) is midnight at the start of 5 March.
    static QDateTime local(int month, int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute));
    }

    // Searches from the window, not the page, so toasts placed elsewhere in the window are found
    // as well. Earlier messages remain in the list, so comparing it whole also proves that no
    // other message appeared.
    QStringList toasts() const
    {
        QStringList messages;
        for (auto *toast : page->window()->findChildren<ScaledAppToast *>())
            messages << toast->message();
        return messages;
    }
    // Flattens the screen's filtered groups into one list. The order of groups and of rooms inside
    // them is kept, so expected lists depend on that order too.
    QStringList shownRooms() const
    {
        QStringList numbers;
        for (const auto &[wing, list] : page->filteredGrouped())
            for (const RoomModel &r : list)
                numbers << r.roomNumber;
        return numbers;
    }
    // Gives the chips in display order, with a star after a selected one, such as "2 OCCUPIED*".
    // Tests index into this order: 0 is vacant, 1 occupied, 3 dirty.
    QStringList chipTexts() const
    {
        QStringList texts;
        for (StatFilterChip *chip : page->statusChips())
            texts << chip->shownText() + (chip->isSelected() ? u"*"_s : QString());
        return texts;
    }
    // The action list as text: "[TITLE]", "Label", "Label*" (primary), "Label!" (destructive).
    QStringList actionsOf(const RoomModel &r, const std::optional<RoomBookingModel> &s)
    {
        QStringList out;
        // An item that is neither a title nor an action adds nothing to the text, so a new kind of
        // item would pass unnoticed until it is handled here.
        for (const RoomActionItem &item : page->roomActionsFor(r, s)) {
            if (const auto *title = std::get_if<QString>(&item))
                out << u"["_s + *title + u"]"_s;
            else if (const auto *a = std::get_if<RoomAction>(&item))
                out << a->label + (a->isPrimary ? u"*"_s : QString()) +
                           (a->isDestructive ? u"!"_s : QString());
        }
        return out;
    }
    // The phone and rate differ from those stay() writes, 9000000001 against 9845012345 and 3000
    // against 2500, so a test can tell form values from seeded ones.
    static RoomBookingFormResult form(const QString &guest)
    {
        RoomBookingFormResult r;
        r.guestName = guest;
        r.guestPhone = u"9000000001"_s;
        r.checkIn = local(1, 11, 14);
        r.checkOut = local(1, 13, 11);
        r.ratePerNight = 3000;
        r.notes = u"Late arrival"_s;
        r.additionalGuests = {{u"Meera"_s, std::nullopt}};
        return r;
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so it is in place
    // while the screen exists.
    LocalZone zone{"Asia/Kolkata"};
    std::unique_ptr<RoomLedgerSource> source;
    std::unique_ptr<RoomDashboardScreen> page;
    // Grows through the whole test. Clear it before checking the questions of one later action.
    QStringList asked;
    // By default both questions are accepted while the forms below are dismissed, so a test has to
    // script a form before an action can save anything from it.
    bool pinAnswer = true;
    bool confirmAnswer = true;
    std::function<RoomBookingFormResult(const std::optional<RoomBookingModel> &)> bookingAnswer;
    std::optional<AddRoomResult> roomAnswer;
    // Works once: the first dialog to open uses it up, and it must be set again for another
    // action.
    std::function<void()> whileAsked;
    QList<RestaurantOrder> opened;
};

// The panel exists even with no room selected, and then has no close bar.
TEST_F(RoomDashboardTest, WithoutRoomsThereAreNoChipsAndTheAddLine)
{
    open();
    EXPECT_TRUE(page->statusChips().isEmpty());
    EXPECT_TRUE(page->emptyLine()->isVisible());
    EXPECT_EQ(page->emptyLine()->text(), u"No rooms yet — tap Add Room to create one."_s);
    EXPECT_FALSE(page->selectedRoomNumber());
    EXPECT_FALSE(page->panel()->showsCloseBar());
}

TEST_F(RoomDashboardTest, SearchFindsRoomsGuestsAndPhonesAndClearingBringsEveryGroupBack)
{
    room(u"101"_s, RoomStatus::occupied, u"First Floor"_s);
    room(u"201"_s, RoomStatus::vacant, u"Annexe"_s);
    stay(u"s1"_s, u"101"_s, u"Asha Rao"_s, local(1, 10, 14), local(1, 12, 11));
    open();

    // The list is empty here because of the search, not for lack of rooms, so the line must differ
    // from the one shown when no room exists, and the button to clear the filters appears.
    page->searchField()->setText(u"zz"_s);
    EXPECT_TRUE(shownRooms().isEmpty());
    EXPECT_EQ(page->emptyLine()->text(), u"No rooms match your filters."_s);
    EXPECT_TRUE(page->emptyLine()->isVisible());
    EXPECT_TRUE(page->clearFiltersButton()->isVisible());
    EXPECT_TRUE(page->showsSearchClear());

    // The cases cover a guest name in another letter case, the first digits of the phone
    // 9845012345, a room number with blanks around it, and a digit found in both numbers. In the
    // last one 101 on First Floor comes before 201 in Annexe, so groups are not ordered by the
    // alphabet.
    for (const auto &[text, expected] : {std::pair{u"ASHA"_s, QStringList{u"101"_s}},
                                         std::pair{u"98450"_s, QStringList{u"101"_s}},
                                         std::pair{u" 20 "_s, QStringList{u"201"_s}},
                                         std::pair{u"1"_s, QStringList{u"101"_s, u"201"_s}}}) {
        page->searchField()->setText(text);
        EXPECT_EQ(shownRooms(), expected) << text.toStdString();
    }

    // Clearing has to empty the text field itself as well as the filter, or the field would show a
    // search that no longer applies.
    page->clearFilters();
    EXPECT_EQ(page->searchField()->text(), QString());
    EXPECT_EQ(page->filteredGrouped().size(), 2);
    EXPECT_FALSE(page->clearFiltersButton()->isVisible());
    EXPECT_FALSE(page->emptyLine()->isVisible());

    page->searchField()->setText(u"  "_s); // blanks are no search
    EXPECT_EQ(page->searchText(), QString());
    EXPECT_FALSE(page->hasActiveFilters());
    EXPECT_FALSE(page->showsSearchClear());
}

TEST_F(RoomDashboardTest, ChipCountsIgnoreTheFiltersAndASecondTapClearsTheStatus)
{
    room(u"101"_s, RoomStatus::occupied);
    room(u"102"_s, RoomStatus::occupied);
    room(u"103"_s, RoomStatus::vacant);
    room(u"104"_s, RoomStatus::dirty);
    open();
    const QStringList all{u"1 VACANT"_s, u"2 OCCUPIED"_s, u"0 RESERVED"_s, u"1 DIRTY"_s,
                          u"0 MAINTENANCE"_s};
    EXPECT_EQ(chipTexts(), all);

    page->statusChips()[1]->click();
    EXPECT_EQ(page->statusFilter(), RoomStatus::occupied);
    EXPECT_EQ(shownRooms(), (QStringList{u"101"_s, u"102"_s}));
    EXPECT_EQ(chipTexts()[1], u"2 OCCUPIED*"_s);
    // Search and status narrow the list together: occupied gives 101 and 102, and the text leaves
    // only 102.
    page->searchField()->setText(u"102"_s);
    EXPECT_EQ(shownRooms(), QStringList{u"102"_s});
    EXPECT_EQ(chipTexts()[0], u"1 VACANT"_s); // still every room

    // The second click removes the status filter alone. The search for 102 stays, so the list does
    // not grow.
    page->statusChips()[1]->click();
    EXPECT_FALSE(page->statusFilter());
    EXPECT_EQ(shownRooms(), QStringList{u"102"_s});
}

TEST_F(RoomDashboardTest, ADateRangeShowsStaysThatOverlapItsDays)
{
    room(u"101"_s, RoomStatus::reserved);
    room(u"102"_s, RoomStatus::occupied);
    room(u"103"_s, RoomStatus::reserved);
    room(u"104"_s, RoomStatus::vacant);
    stay(u"a"_s, u"101"_s, u"Asha"_s, local(3, 7, 14), local(3, 9, 11), RoomBookingStatus::booked);
    stay(u"b"_s, u"102"_s, u"Ravi"_s, local(3, 2, 14), local(3, 5, 0));
    stay(u"c"_s, u"103"_s, u"Neha"_s, local(3, 7, 23, 59), std::nullopt, RoomBookingStatus::booked);
    open();

    // Both ends are whole days, so the arrival at 23:59 on 7 March still lies inside the range.
    page->setDateRange(RoomDateRange{QDate(2026, 3, 5), QDate(2026, 3, 7)});
    // 101 arrives on the last day; 102 leaves at the first midnight exactly; 103 has no planned
    // departure and counts by its arrival; 104 has no stay at all.
    EXPECT_EQ(shownRooms(), (QStringList{u"101"_s, u"103"_s}));
    EXPECT_EQ(page->dateButton()->text(), u"05 Mar – 07 Mar"_s);
    EXPECT_TRUE(page->dateButton()->isActive());
    EXPECT_TRUE(page->dateButton()->showsClearIcon());

    // A range of one day. The stay in 101 runs from 7 to 9 March and so covers the 8th without
    // starting or ending on it. The stay in 103 arrived on the 7th and, with no planned departure,
    // is not taken to last any further.
    page->setDateRange(RoomDateRange{QDate(2026, 3, 8), QDate(2026, 3, 8)});
    EXPECT_EQ(shownRooms(), QStringList{u"101"_s});
    // Without a range, rooms that have no stay come back too, which is why 104 makes the count
    // four.
    page->setDateRange(std::nullopt);
    EXPECT_EQ(page->dateButton()->text(), u"Date range"_s);
    EXPECT_EQ(shownRooms().size(), 4);
}

// Today is judged by date, not by the hour: at 12:00 on 11 January an arrival planned for 20:00
// and a departure planned for 23:30 both count.
TEST_F(RoomDashboardTest, TodayTogglesNeedAnActiveStay)
{
    room(u"101"_s, RoomStatus::reserved);
    room(u"102"_s, RoomStatus::occupied);
    room(u"103"_s, RoomStatus::dirty);
    stay(u"a"_s, u"101"_s, u"Asha"_s, local(1, 11, 20), local(1, 12, 11), RoomBookingStatus::booked);
    stay(u"b"_s, u"102"_s, u"Ravi"_s, local(1, 9, 14), local(1, 11, 23, 30));
    // Only a finished stay, arriving and leaving today: no active stay, so neither toggle.
    stay(u"c"_s, u"103"_s, u"Neha"_s, local(1, 11, 1), local(1, 11, 10),
         RoomBookingStatus::checkedOut);
    open();

    page->arrivingToggle()->click();
    EXPECT_TRUE(page->arrivingToggle()->isOn());
    EXPECT_EQ(shownRooms(), QStringList{u"101"_s});
    page->arrivingToggle()->click();
    page->departingToggle()->click();
    EXPECT_EQ(shownRooms(), QStringList{u"102"_s});
    // Both toggles are on now and must hold for the same stay. Asha's arrives today but leaves
    // tomorrow, and Ravi's leaves today but arrived on the 9th, so no room is left.
    page->arrivingToggle()->click();
    EXPECT_TRUE(shownRooms().isEmpty());
    page->clearFiltersButton()->click();
    EXPECT_FALSE(page->arrivingToday());
    EXPECT_FALSE(page->departingToday());
    EXPECT_EQ(shownRooms().size(), 3);
}

TEST_F(RoomDashboardTest, TheActionsFollowTheRoomsStatusAndItsStay)
{
    // No room is stored. The actions are worked out from the room and stay passed in, so each case
    // only changes the status and whether there is a stay.
    open();
    RoomModel r;
    r.roomNumber = u"101"_s;
    RoomBookingModel s;
    s.bookingId = u"s"_s;
    s.roomNumber = u"101"_s;
    // Ends the list in each case, whatever the status: a room in use can still be edited or
    // deleted from here, and those actions do their own checks.
    const QStringList roomTail{u"[ROOM]"_s, u"Edit Room"_s, u"[DANGER ZONE]"_s, u"Delete Room!"_s};
    struct Case
    {
        RoomStatus status;
        bool withStay;
        // Only the part before the common ending. An empty head, as for a reserved room without
        // its stay, means that just the room actions are offered.
        QStringList head;
    } cases[] = {
        {RoomStatus::vacant, false, {u"Book Room*"_s}},
        {RoomStatus::reserved, true,
         {u"Check In*"_s, u"[STAY]"_s, u"Cancel Booking"_s, u"Edit Booking"_s}},
        {RoomStatus::reserved, false, {}},
        {RoomStatus::occupied, true,
         {u"Check Out*"_s, u"[ROOM SERVICE]"_s, u"Order Room Service"_s, u"View Room Orders"_s,
          u"[STAY]"_s, u"Edit Booking"_s}},
        // An occupied room without its stay can still order, but neither leave nor list.
        {RoomStatus::occupied, false, {u"[ROOM SERVICE]"_s, u"Order Room Service"_s}},
        // A stay received from another device on a room still waiting for cleaning.
        {RoomStatus::dirty, true, {u"[STAY]"_s, u"Edit Booking"_s, u"[HOUSEKEEPING]"_s, u"Mark Ready"_s}},
        {RoomStatus::maintenance, false, {u"[HOUSEKEEPING]"_s, u"Mark Ready"_s}},
    };
    for (const Case &c : cases) {
        r.status = c.status;
        EXPECT_EQ(actionsOf(r, c.withStay ? std::optional(s) : std::nullopt), c.head + roomTail)
            << static_cast<int>(c.status) << c.withStay;
    }
}

TEST_F(RoomDashboardTest, BookingSavesTheStayAndReservesTheRoomAsStoredNow)
{
    const RoomModel shown = room(u"101"_s, RoomStatus::vacant, u"First Floor"_s);
    open();
    page->select(u"101"_s);
    bookingAnswer = [](const std::optional<RoomBookingModel> &) { return form(u"Asha"_s); };
    // Renamed on another device while the form is open: the booking keeps that change.
    whileAsked = [this] {
        // Starts from the stored room so that only the type changes. The shown copy still says
        // Deluxe, and saving that copy with a new status would lose the Suite checked below.
        RoomModel renamed = *rooms->getRoom(u"101"_s);
        renamed.roomType = u"Suite"_s;
        rooms->save(renamed);
    };
    syncWait(page->bookRoom(shown));

    EXPECT_EQ(toasts(), QStringList{u"Room 101 booked for Asha"_s});
    const RoomModel stored = *rooms->getRoom(u"101"_s);
    EXPECT_EQ(stored.status, RoomStatus::reserved);
    EXPECT_EQ(stored.roomType, u"Suite"_s);
    const RoomBookingModel booked = *bookings->getActiveForRoom(u"101"_s);
    EXPECT_EQ(booked.status, RoomBookingStatus::booked);
    EXPECT_EQ(booked.guestName, u"Asha"_s);
    EXPECT_EQ(booked.guestPhone, u"9000000001"_s);
    EXPECT_EQ(booked.checkIn, local(1, 11, 14));
    EXPECT_EQ(booked.checkOut, local(1, 13, 11));
    EXPECT_EQ(booked.ratePerNightSnapshot, 3000);
    EXPECT_EQ(booked.notes, u"Late arrival"_s);
    EXPECT_EQ(booked.additionalGuests.size(), 1);
    // Booking records only the planned arrival; the actual one stays empty until check-in.
    EXPECT_FALSE(booked.actualCheckIn);
    // Text that is not a UUID parses to a null one, so this checks the format, and the next line
    // that the id is a random UUID.
    EXPECT_FALSE(QUuid::fromString(booked.bookingId).isNull());
    EXPECT_EQ(QUuid::fromString(booked.bookingId).version(), QUuid::Random);
    // The stores are up to date at once, but the panel is redrawn later.
    settle();
    EXPECT_TRUE(page->panel()->outline().first().contains(u"RESERVED"_s));
}

TEST_F(RoomDashboardTest, BookingStopsWhenTheRoomChangedWhileTheFormWasOpen)
{
    bookingAnswer = [](const std::optional<RoomBookingModel> &) { return form(u"Asha"_s); };
    const RoomModel shown = room(u"101"_s, RoomStatus::vacant);
    open();

    // Removes the room after the form opened but before its answer is used. The screen must look
    // the room up again, since its own copy still says vacant.
    whileAsked = [this] { rooms->remove(u"101"_s); };
    syncWait(page->bookRoom(shown));
    EXPECT_EQ(toasts().last(), u"Room 101 changed — nothing was saved"_s);
    EXPECT_TRUE(bookings->getAll().isEmpty());
    EXPECT_FALSE(rooms->getRoom(u"101"_s)); // not brought back by a save of the old copy

    // The room has to exist again, or the second attempt would stop at the same check as the first
    // and not reach the one for an active booking.
    room(u"101"_s, RoomStatus::vacant);
    whileAsked = [this] {
        stay(u"other"_s, u"101"_s, u"Ravi"_s, local(1, 11, 15), local(1, 12, 11),
             RoomBookingStatus::booked);
    };
    syncWait(page->bookRoom(shown));
    EXPECT_EQ(toasts().last(), u"Room 101 already has an active booking"_s);
    // The one booking left is Ravi's; nothing was stored for Asha.
    EXPECT_EQ(bookings->getAll().size(), 1);
}

TEST_F(RoomDashboardTest, EditingABookingWritesOnlyTheEditedFieldsOntoTheStoredStay)
{
    const RoomModel shown = room(u"101"_s, RoomStatus::reserved);
    RoomBookingModel before = stay(u"s1"_s, u"101"_s, u"Ravi"_s, local(1, 11, 14),
                                   local(1, 13, 11), RoomBookingStatus::booked);
    before.notes = u"Window seat"_s;
    bookings->save(before);
    open();

    // The person renames the guest and empties the notes; meanwhile another device checks the
    // stay in and changes the phone.
    bookingAnswer = [](const std::optional<RoomBookingModel> &opened) {
        // Begins with an answer equal to the opened stay, so that only the two fields changed
        // below count as edits.
        RoomBookingFormResult edited = RoomBookingDialog::untouchedAnswer(*opened);
        edited.guestName = u"Ravi Kumar"_s;
        edited.notes.reset();
        return edited;
    };
    whileAsked = [this] {
        RoomBookingModel elsewhere = *bookings->getById(u"s1"_s);
        bookings->checkIn(elsewhere);
        // Read again after the check-in, because saving the copy from before it would put the old
        // status back.
        elsewhere = *bookings->getById(u"s1"_s);
        elsewhere.guestPhone = u"9111111111"_s;
        bookings->save(elsewhere);
    };
    // The result combines three versions of the stay: as opened, as answered and as stored now.
    // The phone is 9845012345 both as opened and as answered, so it is no edit and the stored
    // 9111111111 remains. The name went from Ravi to Ravi Kumar and is written. The notes went
    // from "Window seat" to empty, which is an edit too and must clear the stored text.
    syncWait(page->editBooking(shown, *bookings->getById(u"s1"_s)));

    EXPECT_EQ(toasts(), QStringList{u"Booking updated — Room 101"_s});
    const RoomBookingModel after = *bookings->getById(u"s1"_s);
    EXPECT_EQ(after.guestName, u"Ravi Kumar"_s);
    EXPECT_FALSE(after.notes);
    EXPECT_EQ(after.status, RoomBookingStatus::checkedIn); // the check-in is kept
    EXPECT_TRUE(after.actualCheckIn);
    EXPECT_EQ(after.guestPhone, u"9111111111"_s);
    EXPECT_EQ(after.checkIn, local(1, 11, 14));
    EXPECT_EQ(rooms->getRoom(u"101"_s)->status, RoomStatus::occupied);
}

TEST_F(RoomDashboardTest, AStayThatEndedMeanwhileIsNotChanged)
{
    const RoomModel shown = room(u"101"_s, RoomStatus::reserved);
    const RoomBookingModel booked = stay(u"s1"_s, u"101"_s, u"Ravi"_s, local(1, 11, 14),
                                         local(1, 13, 11), RoomBookingStatus::booked);
    open();
    bookingAnswer = [](const std::optional<RoomBookingModel> &opened) {
        RoomBookingFormResult edited = RoomBookingDialog::untouchedAnswer(*opened);
        edited.guestName = u"Someone Else"_s;
        return edited;
    };

    // Edit Booking: the stay is cancelled elsewhere while the form is open.
    whileAsked = [this] { bookings->cancel(*bookings->getById(u"s1"_s)); };
    // The booked copy still has the status from before the cancellation. Writing it back with the
    // new name would bring a cancelled stay to life again.
    syncWait(page->editBooking(shown, booked));
    EXPECT_EQ(toasts().last(), u"Room 101 changed — nothing was saved"_s);
    EXPECT_EQ(bookings->getById(u"s1"_s)->guestName, u"Ravi"_s);
    EXPECT_EQ(bookings->getById(u"s1"_s)->status, RoomBookingStatus::cancelled);

    // Cancel Booking: the guest is let in elsewhere while the question is open.
    room(u"102"_s, RoomStatus::reserved);
    const RoomBookingModel second = stay(u"s2"_s, u"102"_s, u"Asha"_s, local(1, 11, 14),
                                         local(1, 13, 11), RoomBookingStatus::booked);
    // The question is answered with yes, but it was asked about a booking that had not begun. Once
    // the guest is in, cancelling must not go through.
    whileAsked = [this] { bookings->checkIn(*bookings->getById(u"s2"_s)); };
    syncWait(page->cancelBooking(second));
    EXPECT_EQ(asked.last(), u"confirm:Cancel Booking|Cancel the booking for Room 102 (Asha)?|Cancel Booking"_s);
    EXPECT_EQ(toasts().last(), u"Room 102 changed — nothing was saved"_s);
    EXPECT_EQ(bookings->getById(u"s2"_s)->status, RoomBookingStatus::checkedIn);

    // Check In of a stay already let in keeps its arrival time.
    const QDateTime arrived = *bookings->getById(u"s2"_s)->actualCheckIn;
    // Moves the clock ten minutes on, from 12:00 to 12:10. Without this a second arrival stamp
    // could equal the first, and the comparison below would not notice it.
    now = now.addSecs(600);
    syncWait(page->checkIn(second));
    EXPECT_EQ(toasts().last(), u"Room 102 changed — nothing was saved"_s);
    EXPECT_EQ(*bookings->getById(u"s2"_s)->actualCheckIn, arrived);
}

TEST_F(RoomDashboardTest, CancellingAndCheckingInGoThroughTheStays)
{
    room(u"101"_s, RoomStatus::reserved);
    const RoomBookingModel booked = stay(u"s1"_s, u"101"_s, u"Ravi"_s, local(1, 11, 14),
                                         local(1, 13, 11), RoomBookingStatus::booked);
    room(u"102"_s, RoomStatus::reserved);
    const RoomBookingModel other = stay(u"s2"_s, u"102"_s, u"Asha"_s, local(1, 11, 14),
                                        local(1, 13, 11), RoomBookingStatus::booked);
    open();

    // A refused question must leave the booking as it was, and the same copy can then be used for
    // the accepted attempt.
    confirmAnswer = false;
    syncWait(page->cancelBooking(booked));
    EXPECT_EQ(bookings->getById(u"s1"_s)->status, RoomBookingStatus::booked);
    confirmAnswer = true;
    syncWait(page->cancelBooking(booked));
    EXPECT_EQ(bookings->getById(u"s1"_s)->status, RoomBookingStatus::cancelled);
    // Cancelling the stay also frees its room; checking in below likewise makes the other room
    // occupied.
    EXPECT_EQ(rooms->getRoom(u"101"_s)->status, RoomStatus::vacant);

    syncWait(page->checkIn(other));
    EXPECT_EQ(bookings->getById(u"s2"_s)->status, RoomBookingStatus::checkedIn);
    EXPECT_EQ(rooms->getRoom(u"102"_s)->status, RoomStatus::occupied);
    // Two messages for three actions: the refused cancellation says nothing.
    EXPECT_EQ(toasts(), (QStringList{u"Booking cancelled — Room 101"_s, u"Checked in — Room 102"_s}));
}

TEST_F(RoomDashboardTest, RenumberingMovesAFreeRoomAndTheSelectionWithIt)
{
    const RoomModel shown = room(u"101"_s, RoomStatus::vacant, u"First Floor"_s);
    room(u"102"_s, RoomStatus::vacant, u"First Floor"_s);
    open();
    page->select(u"101"_s);

    // The number 102 is taken, so the whole edit is refused. The new type is not saved on 101
    // either, and the existing 102 is not overwritten.
    roomAnswer = AddRoomResult{u"102"_s, u"Suite"_s, u"First Floor"_s, 4000};
    syncWait(page->editRoomDetails(shown));
    // The PIN comes before the form, so nobody fills in a form that cannot be saved.
    EXPECT_EQ(asked, (QStringList{u"pin:Edit Room 101"_s, u"room:101"_s}));
    EXPECT_EQ(toasts().last(), u"Room 102 already exists"_s);
    EXPECT_EQ(rooms->getRoom(u"101"_s)->roomType, u"Deluxe"_s);
    EXPECT_EQ(rooms->getRoom(u"102"_s)->roomType, u"Deluxe"_s);

    QStringList changes;
    // Connected after the refused attempt, so the list holds only the signals of the move that
    // succeeds.
    QObject::connect(rooms.get(), &RoomService::roomsChanged,
                     [&](const QString &number) { changes << number; });
    roomAnswer = AddRoomResult{u"105"_s, u"Suite"_s, u"Annexe"_s, 4000};
    syncWait(page->editRoomDetails(shown));
    EXPECT_EQ(changes, (QStringList{u"105"_s, u"101"_s})); // the new room before the old goes
    EXPECT_FALSE(rooms->getRoom(u"101"_s));
    const RoomModel moved = *rooms->getRoom(u"105"_s);
    EXPECT_EQ(moved.status, RoomStatus::vacant);
    EXPECT_EQ(moved.roomType, u"Suite"_s);
    EXPECT_EQ(moved.floorOrWing, u"Annexe"_s);
    EXPECT_EQ(moved.ratePerNight, 4000);
    EXPECT_EQ(toasts().last(), u"Room details updated"_s);
    // The selection follows the room to its new number. Left at 101, it would point to a room that
    // no longer exists.
    EXPECT_EQ(page->selectedRoomNumber(), u"105"_s);
    settle();
    EXPECT_TRUE(page->panel()->outline().first().startsWith(u"header:ROOM 105 ACTIONS"_s));
}

TEST_F(RoomDashboardTest, ARoomInUseIsNotRenumberedButItsDetailsChange)
{
    const RoomModel shown = room(u"101"_s, RoomStatus::reserved);
    stay(u"s1"_s, u"101"_s, u"Ravi"_s, local(1, 12, 14), local(1, 13, 11), RoomBookingStatus::booked);
    open();

    // The stay refers to its room by number, so a new number would leave the stay behind. The edit
    // is refused as a whole, details included.
    roomAnswer = AddRoomResult{u"110"_s, u"Suite"_s, std::nullopt, 4000};
    syncWait(page->editRoomDetails(shown));
    EXPECT_EQ(toasts().last(),
              u"Can't renumber a room with an active booking or order — check out first"_s);
    EXPECT_FALSE(rooms->getRoom(u"110"_s));

    // Keeping the number is enough to let the other details through, even though the room is still
    // booked.
    roomAnswer = AddRoomResult{u"101"_s, u"Suite"_s, u"Annexe"_s, 4000};
    syncWait(page->editRoomDetails(shown));
    const RoomModel edited = *rooms->getRoom(u"101"_s);
    EXPECT_EQ(edited.roomType, u"Suite"_s);
    EXPECT_EQ(edited.floorOrWing, u"Annexe"_s);
    EXPECT_EQ(edited.status, RoomStatus::reserved); // status stays
    EXPECT_EQ(toasts().last(), u"Room details updated"_s);

    pinAnswer = false;
    // Differs from the stored values on purpose, so that a save in spite of the refused PIN would
    // show.
    roomAnswer = AddRoomResult{u"101"_s, u"Standard"_s, std::nullopt, 1000};
    // The two edits above have logged their questions already.
    asked.clear();
    syncWait(page->editRoomDetails(shown));
    EXPECT_EQ(asked, QStringList{u"pin:Edit Room 101"_s}); // a refused PIN opens no form
    EXPECT_EQ(rooms->getRoom(u"101"_s)->roomType, u"Suite"_s);
}

TEST_F(RoomDashboardTest, DeletingARoomInUseCancelsItsStayAndLeavesItsOrder)
{
    room(u"101"_s, RoomStatus::occupied);
    stay(u"s1"_s, u"101"_s, u"Ravi"_s, local(1, 10, 14), local(1, 13, 11));
    RestaurantOrder order = syncWait(active->startRoomOrder(u"101"_s));
    open();
    page->select(u"101"_s);

    syncWait(page->deleteRoom(*rooms->getRoom(u"101"_s)));
    // The confirmation comes before the PIN, and its text warns about the booking because the room
    // is in use.
    EXPECT_EQ(asked, (QStringList{u"confirm:Delete Room|Room 101 has an active order/booking. "
                                  u"Deleting it will cancel that booking — proceed anyway?|Delete"_s,
                                  u"pin:Delete Room 101"_s}));
    EXPECT_FALSE(rooms->getRoom(u"101"_s));
    EXPECT_EQ(bookings->getById(u"s1"_s)->status, RoomBookingStatus::cancelled);
    EXPECT_TRUE(orders->getById(order.orderId)); // the running order stays
    EXPECT_EQ(toasts().last(), u"Room 101 deleted"_s);
    settle();
    // The selected number is not reset when its room goes; the panel simply finds no room for it.
    EXPECT_EQ(page->selectedRoomNumber(), u"101"_s);
    EXPECT_FALSE(page->panel()->outline().first().startsWith(u"header:"_s)); // no room shown
}

TEST_F(RoomDashboardTest, AFreeRoomTakenIntoUseBeforeThePinIsNotDeleted)
{
    const RoomModel shown = room(u"101"_s, RoomStatus::vacant);
    open();
    // Booked elsewhere between the question and the PIN.
    int asks = 0;
    // Runs in the first question only, since whileAsked is used up by then. The stay is therefore
    // created once, however many dialogs follow.
    whileAsked = [this, &asks] {
        ++asks;
        stay(u"s1"_s, u"101"_s, u"Ravi"_s, local(1, 12, 14), local(1, 13, 11),
             RoomBookingStatus::booked);
    };
    syncWait(page->deleteRoom(shown));
    EXPECT_EQ(asks, 1);
    // The question was worded for a free room and said nothing of a booking. Agreeing to it does
    // not cover cancelling the stay that has appeared since, so the deletion stops.
    EXPECT_TRUE(asked.first().contains(u"Delete Room 101? This action cannot be undone."_s));
    EXPECT_EQ(toasts().last(), u"Room 101 changed — nothing was saved"_s);
    EXPECT_TRUE(rooms->getRoom(u"101"_s));
    EXPECT_EQ(bookings->getById(u"s1"_s)->status, RoomBookingStatus::booked);

    // Tries again with a fresh copy of the room, now booked, to show that a refused confirmation
    // keeps it.
    confirmAnswer = false;
    syncWait(page->deleteRoom(*rooms->getRoom(u"101"_s)));
    EXPECT_TRUE(rooms->getRoom(u"101"_s));
}

TEST_F(RoomDashboardTest, AddingARoomNeedsTheOwnerAndANewNumber)
{
    room(u"101"_s, RoomStatus::occupied);
    open();
    pinAnswer = false;
    roomAnswer = AddRoomResult{u"102"_s, u"Suite"_s, u"Annexe"_s, 3000};
    // A click starts the action without waiting for it, so settle() lets it run. The tries below
    // call the same kind of action directly.
    page->addRoomButton()->click();
    settle();
    // With the PIN refused, no "room:new" entry follows: the form was not opened.
    EXPECT_EQ(asked, QStringList{u"pin:Add Room"_s});
    EXPECT_FALSE(rooms->getRoom(u"102"_s));

    pinAnswer = true;
    // Saving this answer would replace the occupied 101 with a vacant Suite, so the number has to
    // be checked against the stored rooms first.
    roomAnswer = AddRoomResult{u"101"_s, u"Suite"_s, std::nullopt, 3000};
    syncWait(page->showAddRoomDialog());
    // Being the only message, it also shows that the refused PIN above produced none.
    EXPECT_EQ(toasts(), QStringList{u"Room 101 already exists"_s});
    EXPECT_EQ(rooms->getRoom(u"101"_s)->status, RoomStatus::occupied);

    roomAnswer = AddRoomResult{u"102"_s, u"Suite"_s, u"Annexe"_s, 3000};
    syncWait(page->showAddRoomDialog());
    const RoomModel added = *rooms->getRoom(u"102"_s);
    EXPECT_EQ(added.status, RoomStatus::vacant);
    EXPECT_EQ(added.roomType, u"Suite"_s);
    EXPECT_EQ(added.floorOrWing, u"Annexe"_s);
    EXPECT_EQ(added.ratePerNight, 3000);
    EXPECT_FALSE(added.hasActiveOrder());
    EXPECT_EQ(toasts().size(), 1); // no message on success
    // The new row is drawn on a later turn of the event loop, so it cannot be looked for before
    // this.
    settle();
    EXPECT_TRUE(page->ledger()->ensureRowVisible(u"102"_s));
}

TEST_F(RoomDashboardTest, MarkReadyFreesOnlyARoomStillWaitingForCleaning)
{
    const RoomModel dirty = room(u"101"_s, RoomStatus::dirty);
    const RoomModel alsoDirty = room(u"102"_s, RoomStatus::dirty);
    open();
    page->markAvailable(dirty);
    EXPECT_EQ(rooms->getRoom(u"101"_s)->status, RoomStatus::vacant);

    // Let in elsewhere since the panel was drawn.
    RoomModel taken = *rooms->getRoom(u"102"_s);
    // Changes only the local copy; the save on the next line puts it in the store.
    taken.markOccupied(now);
    rooms->save(taken);
    // The copy passed in still says dirty. Freeing the room on its word would make a room with a
    // guest inside look vacant, so the stored status decides.
    page->markAvailable(alsoDirty);
    EXPECT_EQ(rooms->getRoom(u"102"_s)->status, RoomStatus::occupied);
    // The first room was freed without a message, so only the refusal is listed.
    EXPECT_EQ(toasts(), QStringList{u"Room 102 changed — nothing was saved"_s});
}

TEST_F(RoomDashboardTest, RoomServiceOpensTheRoomsOrderInBilling)
{
    room(u"101"_s, RoomStatus::occupied);
    stay(u"s1"_s, u"101"_s, u"Ravi"_s, local(1, 10, 14), local(1, 13, 11));
    open();
    syncWait(page->orderRoomService(*rooms->getRoom(u"101"_s)));
    // Stops the test here on failure, because the next lines index into the list.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].context.roomNo, u"101"_s);
    // The room keeps the id of its running order, and the fresh copy read for the second call
    // carries it.
    EXPECT_EQ(rooms->getRoom(u"101"_s)->activeOrderId, opened[0].orderId);
    // The room's open order again, not a second one.
    syncWait(page->orderRoomService(*rooms->getRoom(u"101"_s)));
    // The order is opened twice, but both entries have the same id.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].orderId, opened[0].orderId);
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(RoomDashboardTest, StoreChangesRedrawOnTheNextTurnOfTheEventLoop)
{
    room(u"101"_s, RoomStatus::vacant);
    open();
    room(u"102"_s, RoomStatus::vacant);
    room(u"103"_s, RoomStatus::dirty);
    // Both saves are in the store, yet the chip still shows the first draw, with 101 as the only
    // vacant room.
    EXPECT_EQ(page->statusChips()[0]->count(), 1); // not yet
    settle();
    // Now 101 and 102 count as vacant and 103 as dirty, so one settle() brought in both saves.
    EXPECT_EQ(page->statusChips()[0]->count(), 2);
    EXPECT_EQ(page->statusChips()[3]->count(), 1);
    EXPECT_TRUE(page->ledger()->ensureRowVisible(u"103"_s));
}

} // namespace
