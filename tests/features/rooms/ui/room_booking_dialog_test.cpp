/*
 * Checks the dialog that books a room or edits a stay: its starting values, the order of its
 * checks on saving, its date rules and its rows for companions. The clock and the time zone are
 * fixed, so expected dates can be written out in full. Tests call open(), change fields, and read
 * the form's answer from result() once the coroutine task has finished. Days are picked either
 * directly with applyPickedDate() or through the calendar dialog that a date field opens.
 */
#include "features/rooms/local_zone.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/motion.h"
#include "features/rooms/ui/room_booking_dialog.h"
#include "features/rooms/ui/room_form_fields.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Kolkata, 11 January 2026 at 14:30.
class RoomBookingDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::setAnimationsEnabled(false);
        host.resize(1200, 860);
        host.show();
        // The name field can only report focus while its window is the active one.
        QApplication::setActiveWindow(&host);
    }
    void TearDown() override
    {
        for (auto *open : host.findChildren<KavrelDialogShell *>())
            delete open;
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    static RoomModel room(double rate)
    {
        RoomModel r;
        r.roomNumber = u"204"_s;
        r.ratePerNight = rate;
        return r;
    }
    RoomBookingDialog *open(const RoomModel &r,
                            const std::optional<RoomBookingModel> &existing = std::nullopt)
    {
        // The dialog asks this callback for the time, so "now" stays at 14:30 however long a test
        // runs.
        auto *dialog = new RoomBookingDialog(r, existing, &host, [this] { return now; });
        answer.emplace(dialog->showModal(&host));
        settle();
        return dialog;
    }
    // Empty while the dialog is open and also after a cancel. The saving test relies on this,
    // since a refused form and an unanswered one look the same here.
    std::optional<RoomBookingFormResult> result()
    {
        settle();
        if (!answer || !answer->isReady())
            return std::nullopt;
        const std::optional<QVariant> value = QCoro::waitFor(*answer);
        return value ? std::optional(value->value<RoomBookingFormResult>()) : std::nullopt;
    }
    // A time in January 2026 in the local zone, which `zone` sets to Kolkata.
    static QDateTime local(int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, 1, day), QTime(hour, minute));
    }

    // Has to stay above `now`: members are initialised in the order they are declared, and local()
    // needs the zone to be in place.
    LocalZone zone{"Asia/Kolkata"};
    QDateTime now = local(11, 14, 30);
    QWidget host;
    std::optional<QCoro::Task<std::optional<QVariant>>> answer;
};

TEST_F(RoomBookingDialogTest, StartsFromTheRoomOrTheStay)
{
    RoomBookingDialog *fresh = open(room(1500.75));
    EXPECT_EQ(fresh->titleBar()->title(), u"Book Room 204"_s);
    EXPECT_EQ(fresh->saveButton()->text(), u"Book Room"_s);
    EXPECT_TRUE(fresh->nameField()->hasFocus());
    EXPECT_EQ(fresh->rateField()->text(), u"1500.75"_s); // the rate to the paisa
    EXPECT_EQ(fresh->checkIn(), now);
    // A new booking lasts one day by default and keeps the time of day: from 11 January 14:30 to
    // 12 January 14:30.
    EXPECT_EQ(fresh->checkOut(), local(12, 14, 30));
    EXPECT_EQ(fresh->checkInField()->shownDate(), u"11/01/2026"_s);
    EXPECT_EQ(fresh->checkOutField()->shownDate(), u"12/01/2026"_s);
    EXPECT_TRUE(fresh->guestRows().isEmpty());
    fresh->cancelButton()->click();
    EXPECT_FALSE(result());
    RoomBookingDialog *free = open(room(0));
    // A room without a rate leaves the field empty for a new booking. A stay saved at 0 is shown
    // as "0" instead, as checked at the end of this test.
    EXPECT_EQ(free->rateField()->text(), QString());
    free->cancelButton()->click();
    EXPECT_FALSE(result());

    RoomBookingModel stay;
    stay.bookingId = u"s-1"_s;
    stay.roomNumber = u"204"_s;
    stay.guestName = u"Asha Nair"_s;
    stay.guestPhone = u"9876543210"_s;
    stay.checkIn = QDateTime(QDate(2026, 1, 10), QTime(20, 0), Qt::UTC); // 11 Jan 01:30 here
    // Differs from the room's 1500 on purpose: an edited stay must show and save its own rate, not
    // the room's present one.
    stay.ratePerNightSnapshot = 799.6;
    stay.notes = u"Late arrival"_s;
    // Ravi has no phone number. It must come back as null and not as an empty string, or the
    // comparison after saving fails.
    stay.additionalGuests = {{u"Ravi"_s, std::nullopt}, {u"Meena"_s, u"9123456780"_s}};
    RoomBookingDialog *edit = open(room(1500), stay);
    EXPECT_EQ(edit->titleBar()->title(), u"Edit Booking — Room 204"_s);
    EXPECT_EQ(edit->saveButton()->text(), u"Save Changes"_s);
    EXPECT_EQ(edit->rateField()->text(), u"799.60"_s);
    EXPECT_EQ(edit->notesField()->toPlainText(), u"Late arrival"_s);
    EXPECT_EQ(edit->checkIn(), local(11, 1, 30));
    EXPECT_EQ(edit->checkOut(), local(12, 1, 30)); // no check-out: a day after the check-in
    ASSERT_EQ(edit->guestRows().size(), 2);
    EXPECT_EQ(edit->guestRows()[1].name->text(), u"Meena"_s);
    EXPECT_EQ(edit->guestRows()[1].phone->text(), u"9123456780"_s);
    edit->saveButton()->click();
    const std::optional<RoomBookingFormResult> saved = result();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->ratePerNight, 799.6); // the stay keeps its rate
    EXPECT_EQ(saved->additionalGuests, stay.additionalGuests);

    // A stored 0 is a real rate, so it must neither turn blank nor fall back to the room's 1500.
    stay.ratePerNightSnapshot = 0;
    RoomBookingDialog *zero = open(room(1500), stay);
    EXPECT_EQ(zero->rateField()->text(), u"0"_s);
    zero->cancelButton()->click();
    EXPECT_FALSE(result());
}

TEST_F(RoomBookingDialogTest, SaveChecksInOrderAndKeepsTheInput)
{
    struct Guest
    {
        QString name, phone;
    };
    struct Case
    {
        const char *what;
        QString name, phone;
        QList<Guest> guests;
        QString rate;
        // Picks this day as the check-out. Empty keeps the default of 12 January 14:30.
        std::optional<QDate> checkOutPick;
        std::optional<QString> error; // none: an answer
        double answeredRate = 0;
        QList<RoomGuestModel> answeredGuests = {};
    };
    // Several failing cases carry a second mistake, which shows the order of the checks. The blank
    // name hides a blank phone, the blank phone hides a companion's short one, nine digits hide a
    // bad check-out, and the bad check-out hides a rate of -5. A companion with a blank name is
    // skipped, so the number "123" beside it raises no error and the row is left out of the
    // answer.
    const Case cases[] = {
        {"blank name: nothing at all", u"   "_s, QString(), {}, {}, {}, std::nullopt},
        {"blank phone", u"Asha"_s, u" "_s, {{u"Second guest"_s, u"12345"_s}}, {}, {},
         u"Guest phone number is required"_s},
        {"nine digits, before the dates", u"Asha"_s, u"987654321"_s, {}, {}, QDate(2026, 1, 11),
         u"Guest phone number must be exactly 10 digits"_s},
        {"a companion's short phone", u"Asha"_s, u"9876543210"_s,
         {{u"  "_s, u"123"_s}, {u"Second guest"_s, u"12345"_s}}, {}, {},
         u"Second guest's phone number must be exactly 10 digits"_s},
        {"check-out before the check-in, after the phones", u"Asha"_s, u"9876543210"_s, {},
         u"-5"_s, QDate(2026, 1, 11), u"Check-out must be after check-in"_s},
        {"a negative rate", u"Asha"_s, u"9876543210"_s, {}, u"-1"_s, {},
         u"Rate per night can't be negative"_s},
        {"150.50 and companions", u" Asha "_s, u"9876543210"_s,
         {{u"  "_s, u"123"_s}, {u"Ravi"_s, QString()}, {u"Meena"_s, u"9123456780"_s}},
         u"150.50"_s, {}, std::nullopt, 150.5,
         {{u"Ravi"_s, std::nullopt}, {u"Meena"_s, u"9123456780"_s}}},
        {"letters give 0", u"Asha"_s, u"9876543210"_s, {}, u"abc"_s, {}, std::nullopt, 0},
        {"nan gives 0", u"Asha"_s, u"9876543210"_s, {}, u"nan"_s, {}, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        answer.reset();
        RoomBookingDialog *dialog = open(room(0));
        dialog->nameField()->setText(c.name);
        // Typed key by key, so that the field's limits on input apply as they would for a person.
        QTest::keyClicks(dialog->phoneField(), c.phone);
        for (const Guest &g : c.guests) {
            dialog->addGuestButton()->click();
            // A new row is added at the end, so last() is the one just made.
            dialog->guestRows().last().name->setText(g.name);
            QTest::keyClicks(dialog->guestRows().last().phone, g.phone);
        }
        dialog->rateField()->setText(c.rate);
        dialog->notesField()->setPlainText(u"   "_s);
        // A picked check-out starts at midnight. 11 January 00:00 lies before the check-in at
        // 14:30 the same day, which is what the date cases need.
        if (c.checkOutPick)
            dialog->applyPickedDate(false, *c.checkOutPick);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        const std::optional<RoomBookingFormResult> answered = result();
        // A blank name has no error text but gives no answer either, so both conditions are
        // needed.
        const bool expectAnswer = !c.error && !c.name.trimmed().isEmpty();
        ASSERT_EQ(answered.has_value(), expectAnswer);
        if (!expectAnswer) {
            // For the blank name this compares with an empty optional: the dialog must stay
            // silent.
            EXPECT_EQ(dialog->errorText(), c.error);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->nameField()->text(), c.name); // input kept
            dialog->cancelButton()->click();
            settle();
            continue;
        }
        EXPECT_EQ(answered->guestName, c.name.trimmed());
        EXPECT_EQ(answered->guestPhone, c.phone);
        EXPECT_EQ(answered->ratePerNight, c.answeredRate);
        EXPECT_EQ(answered->notes, std::nullopt); // spaces only
        EXPECT_EQ(answered->additionalGuests, c.answeredGuests);
        EXPECT_EQ(answered->checkIn, now);
        EXPECT_EQ(answered->checkOut, local(12, 14, 30));
    }
}

TEST_F(RoomBookingDialogTest, PickingDaysAtHalfPastTwo)
{
    RoomBookingDialog *dialog = open(room(1000));
    // The range runs from the day before today to the same day next year.
    EXPECT_EQ(dialog->firstSelectableDay(), QDate(2026, 1, 10));
    EXPECT_EQ(dialog->lastSelectableDay(), QDate(2027, 1, 11));

    // Tomorrow as the check-in: midnight, and the check-out stays tomorrow at 14:30.
    dialog->applyPickedDate(true, QDate(2026, 1, 12));
    EXPECT_EQ(dialog->checkIn(), local(12, 0));
    EXPECT_EQ(dialog->checkOut(), local(12, 14, 30));

    // The day after tomorrow, through the picker: the check-out moves to the next midnight.
    QTest::mouseClick(dialog->checkInField(), Qt::LeftButton);
    // The calendar dialog opens in response to the click, so events must run before it can be
    // found.
    settle();
    RoomDatePickerDialog *picker = nullptr;
    // Calendars that were closed earlier may still be children of the host, so only a visible one
    // counts.
    for (auto *shown : host.findChildren<RoomDatePickerDialog *>())
        picker = shown->isVisible() ? shown : picker;
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2026, 1, 12));
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2026, 1, 10));
    picker->calendar()->setSelectedDate(QDate(2026, 1, 13));
    picker->okButton()->click();
    settle();
    // 13 January 00:00 is later than the old check-out of 12 January 14:30, so the check-out moves
    // to one day after the new check-in. The earlier pick of 12 January 00:00 was still before it,
    // so there the check-out stayed.
    EXPECT_EQ(dialog->checkIn(), local(13, 0));
    EXPECT_EQ(dialog->checkOut(), local(14, 0));
    EXPECT_EQ(dialog->checkOutField()->shownDate(), u"14/01/2026"_s);

    // A check-out pick takes the day as it is; a cancelled pick changes nothing.
    dialog->applyPickedDate(false, QDate(2026, 1, 16));
    EXPECT_EQ(dialog->checkOut(), local(16, 0));
    QTest::mouseClick(dialog->checkOutField(), Qt::LeftButton);
    settle();
    for (auto *shown : host.findChildren<RoomDatePickerDialog *>())
        picker = shown->isVisible() ? shown : picker;
    picker->cancelButton()->click();
    settle();
    EXPECT_EQ(dialog->checkOut(), local(16, 0));
}

TEST_F(RoomBookingDialogTest, RemovingAGuestRowKeepsTheOthersInOrder)
{
    RoomBookingDialog *dialog = open(room(1000));
    for (const QString &name : {u"One"_s, u"Two"_s, u"Three"_s}) {
        dialog->addGuestButton()->click();
        dialog->guestRows().last().name->setText(name);
    }
    // Removes the middle row: taking out the first or last one would not show whether both
    // neighbours keep their place.
    QTest::mouseClick(dialog->guestRows()[1].remove, Qt::LeftButton);
    settle();
    ASSERT_EQ(dialog->guestRows().size(), 2);
    EXPECT_EQ(dialog->guestRows()[0].name->text(), u"One"_s);
    EXPECT_EQ(dialog->guestRows()[1].name->text(), u"Three"_s);
    // The phone fields take ten digits and nothing else.
    QTest::keyClicks(dialog->phoneField(), u"+91 98765-432109"_s);
    EXPECT_EQ(dialog->phoneField()->text(), u"9198765432"_s);
}

} // namespace
