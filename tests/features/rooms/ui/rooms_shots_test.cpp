/*
 * Photographs the rooms screen and its two dialogs against a small seeded hotel, once in light and
 * once in dark. The test seeds rooms, stays and orders through the fixture's repositories, then
 * builds a fresh dashboard for each theme over that same data. One page is taken through its
 * states in order: overview, selected room, scrolled, narrowed, then the add dialog and the
 * booking dialog. Each change of state is followed by a run of the event loop before the widget is
 * grabbed, because a grab shows what has been laid out so far.
 */
#include "features/rooms/local_zone.h"
#include "features/rooms/rooms_fixture.h"

#include "core/theme/theme_controller.h"
#include "design/theme/motion.h"
#include "features/rooms/room_ledger_source.h"
#include "features/rooms/ui/add_room_dialog.h"
#include "features/rooms/ui/room_booking_dialog.h"
#include "features/rooms/ui/room_form_fields.h"
#include "features/rooms/ui/room_ledger.h"
#include "features/rooms/ui/room_dashboard_screen.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace {

class RoomsShots : public RoomsFixture
{
protected:
    // A small hotel: three wings, guests in, one arriving, rooms to clean, orders on two rooms.
    void seedHotel()
    {
        struct Room
        {
            const char *number, *type, *wing;
            RoomStatus status;
            double rate;
        };
        // The list mixes awkward values with plain ones: 105 has no type and a zero rate, 201 has
        // a fractional rate and 203 a long type name, so the shots show how the layout copes with
        // them.
        const Room list[] = {
            {"101", "Deluxe", "First Floor", RoomStatus::occupied, 2400},
            {"102", "Deluxe", "First Floor", RoomStatus::reserved, 2400},
            {"103", "Deluxe Twin", "First Floor", RoomStatus::vacant, 2800},
            {"104", "Deluxe", "First Floor", RoomStatus::dirty, 2400},
            {"105", "", "First Floor", RoomStatus::maintenance, 0},
            {"201", "Suite", "Second Floor", RoomStatus::occupied, 4800.5},
            {"202", "Suite", "Second Floor", RoomStatus::vacant, 4800},
            {"203", "Executive Suite with Balcony", "Second Floor", RoomStatus::occupied, 6500},
            {"A1", "Cottage", "Garden Annexe", RoomStatus::vacant, 3500},
            {"A2", "Cottage", "Garden Annexe", RoomStatus::dirty, 3500},
        };
        for (const Room &r : list) {
            RoomModel room;
            room.roomNumber = QString::fromLatin1(r.number);
            room.roomType = QString::fromLatin1(r.type);
            room.floorOrWing = QString::fromLatin1(r.wing);
            room.status = r.status;
            room.ratePerNight = r.rate;
            rooms->save(room);
        }
        // A missing `out` means a stay with no planned end, as for s4, and `actualIn` is left off
        // for a guest who has not arrived, as for s2.
        const auto put = [this](const char *id, const char *room, const QString &guest,
                                std::optional<QString> phone, QDateTime in,
                                std::optional<QDateTime> out, RoomBookingStatus status,
                                int companions, std::optional<QDateTime> actualIn = {}) {
            RoomBookingModel stay;
            stay.bookingId = QString::fromLatin1(id);
            stay.roomNumber = QString::fromLatin1(room);
            stay.guestName = guest;
            stay.guestPhone = phone;
            stay.checkIn = in;
            stay.checkOut = out;
            stay.status = status;
            stay.actualCheckIn = actualIn;
            // Numbering starts at 2 because the named guest counts as the first: three companions
            // become Guest 2, Guest 3 and Guest 4.
            for (int i = 0; i < companions; ++i)
                stay.additionalGuests << RoomGuestModel{u"Guest %1"_s.arg(i + 2), std::nullopt};
            bookings->save(stay);
        };
        put("s1", "101", u"Asha Nair"_s, u"9876543210"_s, utc(9, 8, 30), utc(13, 5, 30),
            RoomBookingStatus::checkedIn, 1, utc(9, 9, 15));
        put("s2", "102", u"Kiran Rao"_s, u"9123456780"_s, utc(12, 8, 30), utc(14, 5, 30),
            RoomBookingStatus::booked, 0);
        put("s3", "201", u"Vikram Mehta and family"_s, std::nullopt, utc(10, 6, 0),
            utc(11, 12, 0), RoomBookingStatus::checkedIn, 3, utc(10, 7, 40));
        put("s4", "203", u"Dr. Fernandes"_s, u"9988776655"_s, utc(11, 4, 0), std::nullopt,
            RoomBookingStatus::checkedIn, 0, utc(11, 4, 10));
        const auto order = [this](const char *id, const char *room, double total) {
            OrderContext context;
            context.type = OrderType::roomService;
            context.roomNo = QString::fromLatin1(room);
            RestaurantOrder o = RestaurantOrder::create(QString::fromLatin1(id), context, now);
            // The ledger's due is the bill of the lines: one line at the order's figure.
            o.items = {line(dish(u"p-"_s + QString::fromLatin1(id), u"Room service"_s, total), 1)};
            orders->save(o);
        };
        // Room 101 gets two orders, 250.40 and 100.20, so its orders add up to 350.60 and the
        // ledger has to sum rather than show a single order.
        order("ORD-1", "101", 250.40);
        order("ORD-2", "101", 100.20);
        order("ORD-3", "201", 1840);
    }

    // Indian time is five and a half hours ahead of UTC, so a check-in seeded at 8:30 UTC reads
    // 14:00 and a check-out at 5:30 UTC reads 11:00.
    LocalZone zone{"Asia/Kolkata"};
};

} // namespace

// Not a test: renders the Rooms tab and the room dialogs in the light and the dark theme as PNG
// files in KAVREL_SHOT_DIR. Run it on purpose with --gtest_also_run_disabled_tests
// --gtest_filter='*RoomsShots*'.
TEST_F(RoomsShots, DISABLED_LightAndDark)
{
    // An unset variable reads as an empty string, and the assertion then ends the test before any
    // directory or picture is written.
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    // With animations on, a grab could catch a widget halfway through a transition.
    Motion::setAnimationsEnabled(false);
    seedHotel();
    // Handling one event can post others, such as a layout request after a resize, so a single
    // pass may not be enough. The loop makes a fixed number of passes and does not wait for timers
    // that are still running.
    const auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    };
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        // The page holds a plain pointer to this source, so the source is declared first and
        // outlives the page.
        RoomLedgerSource source(*bookings, *orders);
        RoomDashboardDependencies deps;
        deps.rooms = rooms.get();
        deps.bookings = bookings.get();
        deps.source = &source;
        auto page = std::make_unique<RoomDashboardScreen>(std::move(deps));
        // The page takes its time from the fixture's `now`, which keeps the seeded dates in the
        // same place whatever day the shots are made.
        page->setClock([this] { return now.toLocalTime(); });
        page->resize(1440, 760);
        page->show();
        settle();
        page->grab().save(dir + u"/rooms_overview_"_s + theme + u".png"_s);
        page->select(u"101"_s);
        settle();
        page->grab().save(dir + u"/rooms_selected_"_s + theme + u".png"_s);
        page->ledger()->verticalScrollBar()->setValue(150);
        settle();
        page->grab().save(dir + u"/rooms_scrolled_"_s + theme + u".png"_s);
        // The selection and the scroll offset are carried over, so this shot shows the same state
        // in a narrower window.
        page->resize(1180, 760);
        settle();
        page->grab().save(dir + u"/rooms_narrow_"_s + theme + u".png"_s);

        // The page is passed as parent and owns the dialog, so there is no delete here.
        auto *add = new AddRoomDialog(std::nullopt, [this] { return rooms->getRooms(); },
                                      page.get());
        add->openOver(page.get());
        settle();
        add->typeField()->edit()->setFocus();
        add->typeField()->edit()->setText(u"su"_s);
        // Setting text from code does not emit textEdited, which Qt keeps for typing by the user.
        // It is emitted by hand so that whatever listens for typing reacts to "su", the start of
        // the seeded type Suite.
        emit add->typeField()->edit()->textEdited(u"su"_s);
        settle();
        add->grab().save(dir + u"/rooms_add_dialog_"_s + theme + u".png"_s);
        add->rateField()->setText(u"-50"_s);
        // 301 is not among the seeded rooms, so the number is no duplicate and the negative rate
        // is what stands out in the form.
        add->numberField()->setText(u"301"_s);
        add->submit();
        settle();
        add->grab().save(dir + u"/rooms_add_refused_"_s + theme + u".png"_s);
        add->closeWithoutValue();
        settle();

        // The result is dereferenced without a check, which relies on 103 being in the seeded
        // list.
        auto *book = new RoomBookingDialog(*rooms->getRoom(u"103"_s), std::nullopt, page.get(),
                                           [this] { return now.toLocalTime(); });
        book->openOver(page.get());
        settle();
        book->nameField()->setText(u"Meera Iyer"_s);
        // Five digits, where the seeded phones have ten, and the added guest row stays as it was
        // created. The picture shows the dialog as save() leaves it with these entries.
        book->phoneField()->setText(u"98765"_s);
        book->addGuestRow();
        book->save();
        settle();
        book->grab().save(dir + u"/rooms_booking_"_s + theme + u".png"_s);
        book->closeWithoutValue();
        settle();
        // Destroys the page and the dialogs it still owns before the source goes out of scope and
        // the next theme is set.
        page.reset();
        settle();
    }
    // The theme controller is one instance for the whole process and the last pass left it dark,
    // so later tests would otherwise start in the dark theme.
    ThemeController::instance().setThemeMode(AppThemeMode::light);
}
