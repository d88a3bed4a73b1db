/*
 * Drives the add and edit room dialog inside a real host window and checks its type and wing
 * suggestions, its rate handling and the value it answers. A test stores rooms, calls open(),
 * works the fields with simulated keys and clicks, and reads the outcome from result(). The answer
 * travels through a coroutine task kept in `answer`, which open() replaces and result() polls.
 * Because focus, drop-downs and answers depend on queued events, settle() has to run between an
 * action and the check on it.
 */
#include "features/rooms/rooms_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/motion.h"
#include "features/rooms/ui/add_room_dialog.h"
#include "features/rooms/ui/room_form_fields.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

class AddRoomDialogTest : public RoomsFixture
{
protected:
    void SetUp() override
    {
        RoomsFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        host.resize(1200, 800);
        host.show();
        // Keyboard focus belongs to the active window, so without this the hasFocus() checks and
        // focusWidget() have nothing reliable to look at.
        QApplication::setActiveWindow(&host);
    }
    void TearDown() override
    {
        // Dialogs go before the fixture's own teardown, because their room loader captures `this`
        // and reads `rooms`. findChildren() returns a separate list, so deleting while looping
        // over it is fine.
        for (auto *open : host.findChildren<AddRoomDialog *>())
            delete open;
        RoomsFixture::TearDown();
    }
    static void settle()
    {
        // Handling one event can queue another, such as a focus change that leads to a list
        // update, so a single pass may not be enough.
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    // Saves a room with just these four fields set. Without a wing the field stays null, which is
    // not the same as an empty string.
    void store(const QString &number, const QString &type, double rate,
               std::optional<QString> wing = std::nullopt)
    {
        RoomModel room;
        room.roomNumber = number;
        room.roomType = type;
        room.ratePerNight = rate;
        room.floorOrWing = wing;
        rooms->save(room);
    }
    // The documented example: 1000 and 1200 both occur twice for Deluxe; 1000 comes first.
    void storeDeluxes()
    {
        store(u"101"_s, u"Deluxe"_s, 1000, u"First"_s);
        // The odd case and spaces matter: for the rate this room counts as Deluxe, while the type
        // list keeps "deluxe" as its own spelling. The wing " First " trims to the same entry as
        // room 101's.
        store(u"102"_s, u"deluxe"_s, 1200, u" First "_s);
        store(u"103"_s, u"Deluxe"_s, 1200, u"Annexe"_s);
        store(u"104"_s, u"DELUXE"_s, 1000);
        store(u"105"_s, u"Deluxe"_s, 0);
    }
    // Opens the dialog to add a room, or to edit the one given. The rooms come through a callback,
    // so it reads whatever is stored at the moment it asks. The new task replaces the one from an
    // earlier open().
    AddRoomDialog *open(std::optional<RoomModel> room = std::nullopt)
    {
        auto *dialog = new AddRoomDialog(room, [this] { return rooms->getRooms(); }, &host);
        answer.emplace(dialog->showModal(&host));
        settle();
        return dialog;
    }
    // Gives nothing both while the dialog is still open and after a cancel. A test that must tell
    // these apart also checks answer->isReady().
    std::optional<AddRoomResult> result()
    {
        settle();
        if (!answer || !answer->isReady())
            return std::nullopt;
        // The task is known to be finished here, so this fetches the value without waiting.
        const std::optional<QVariant> value = QCoro::waitFor(*answer);
        return value ? std::optional(value->value<AddRoomResult>()) : std::nullopt;
    }

    QWidget host;
    // Declared after `host`, so the task is destroyed before the window is.
    std::optional<QCoro::Task<std::optional<QVariant>>> answer;
};

TEST_F(AddRoomDialogTest, TheTypeDropDownOffersCreatingFirstAndAnswersTheKeyboard)
{
    storeDeluxes();
    AddRoomDialog *dialog = open();
    EXPECT_EQ(dialog->titleBar()->title(), u"Add Room"_s);
    EXPECT_TRUE(dialog->numberField()->hasFocus());
    SuggestionAutocompleteField *type = dialog->typeField();
    type->edit()->setFocus();
    settle();
    // An empty field lists the stored spellings without a create row. They are in character code
    // order: capitals come before small letters, so "DE" precedes "De", and "D" precedes "d".
    EXPECT_EQ(type->dropDownRows(), (QStringList{u"DELUXE"_s, u"Deluxe"_s, u"deluxe"_s}));

    struct Case
    {
        const char *typed;
        QStringList rows;
    };
    // A row matches when it contains the typed text, ignoring case. The create row comes first,
    // but appears only beside matches that do not equal the text: "del" gets it, while "suite"
    // matches nothing and so opens no list at all.
    const Case cases[] = {
        {"del", {u"Create \"del\""_s, u"DELUXE"_s, u"Deluxe"_s, u"deluxe"_s}},
        {"dElUxE", {u"DELUXE"_s, u"Deluxe"_s, u"deluxe"_s}}, // equal ignoring case: no create
        {"deluxe ", {}}, // nothing contains the trailing space: no drop-down
        {"suite", {}},
    };
    for (const Case &c : cases) {
        // keyClicks() adds to the text already there, so each case has to start from an empty
        // field.
        type->edit()->clear();
        QTest::keyClicks(type->edit(), QString::fromLatin1(c.typed));
        settle();
        EXPECT_EQ(type->dropDownRows(), c.rows) << c.typed;
    }

    type->edit()->clear();
    QTest::keyClicks(type->edit(), u"del"_s);
    // The rows are Create "del", DELUXE, Deluxe and deluxe. Three steps down reach row 2 and one
    // step up returns to row 1, so Enter takes DELUXE.
    QTest::keyClick(type->edit(), Qt::Key_Down);
    QTest::keyClick(type->edit(), Qt::Key_Down);
    QTest::keyClick(type->edit(), Qt::Key_Down);
    QTest::keyClick(type->edit(), Qt::Key_Up);
    EXPECT_EQ(type->currentRow(), 1);
    QTest::keyClick(type->edit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(type->text(), u"DELUXE"_s);
    EXPECT_FALSE(type->isDropDownOpen());
    EXPECT_EQ(dialog->rateField()->text(), u"1000"_s); // Deluxe's commonest rate, first met
    EXPECT_FALSE(answer->isReady()); // Enter in the drop-down chose; it did not submit

    // The wings: trimmed, distinct, by character code.
    dialog->wingField()->edit()->setFocus();
    settle();
    EXPECT_EQ(dialog->wingField()->dropDownRows(), (QStringList{u"Annexe"_s, u"First"_s}));
}

// Clicks land where a person's would: on whatever the window shows at that point.
void clickWhereShown(QWidget *target)
{
    QWidget *window = target->window();
    const QPoint at = target->mapTo(window, target->rect().center());
    // childAt() gives the topmost visible child at that point. If a suggestion list covers the
    // target, the list gets the click, just as on screen. The point is then mapped into that
    // widget's own coordinates.
    QWidget *under = window->childAt(at);
    ASSERT_NE(under, nullptr);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window, at));
}

// With the type's suggestions open, a click on the next field goes to that field: the list
// closes and picks nothing, and what is typed next lands there.
TEST_F(AddRoomDialogTest, AClickOnAnotherFieldClosesTheListAndMovesThere)
{
    storeDeluxes();
    AddRoomDialog *dialog = open();
    SuggestionAutocompleteField *type = dialog->typeField();
    SuggestionAutocompleteField *wing = dialog->wingField();
    clickWhereShown(type->edit());
    QTest::keyClicks(type->edit(), u"Deluxe"_s);
    settle();
    // Without an open list the click below would show nothing about closing it.
    ASSERT_TRUE(type->isDropDownOpen());

    clickWhereShown(wing->edit());
    settle();
    EXPECT_FALSE(type->isDropDownOpen());
    EXPECT_TRUE(wing->edit()->hasFocus());
    // The keys go to whichever widget has the focus, not to a named field, so the text ends up
    // wherever the click really led.
    QTest::keyClicks(QApplication::focusWidget(), u"First"_s);
    settle();
    clickWhereShown(dialog->rateField());
    settle();
    EXPECT_TRUE(dialog->rateField()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), u"2500"_s);

    EXPECT_EQ(type->text(), u"Deluxe"_s);
    EXPECT_EQ(wing->text(), u"First"_s);
    // Choosing a suggestion would have filled in 1000 before the typing, so a plain 2500 also
    // shows that nothing was picked.
    EXPECT_EQ(dialog->rateField()->text(), u"2500"_s);
}

TEST_F(AddRoomDialogTest, ChoosingATypeFillsOnlyAnEmptyRate)
{
    storeDeluxes();
    AddRoomDialog *dialog = open();
    SuggestionAutocompleteField *type = dialog->typeField();
    type->edit()->setFocus();
    QTest::keyClicks(type->edit(), u"Del"_s);
    settle();
    QTest::mouseClick(type->rowWidgets().first(), Qt::LeftButton); // Create "Del": no rate
    EXPECT_EQ(type->text(), u"Del"_s);
    // The rate lookup compares whole types. "Del" is part of Deluxe, but no stored room has it as
    // its type, so there is no rate to offer.
    EXPECT_EQ(dialog->rateField()->text(), QString());

    dialog->rateField()->setText(u"900"_s);
    type->edit()->clear();
    type->edit()->setFocus();
    QTest::keyClicks(type->edit(), u"lux"_s);
    settle();
    QTest::mouseClick(type->rowWidgets().at(2), Qt::LeftButton); // Create "lux", DELUXE, Deluxe
    EXPECT_EQ(type->text(), u"Deluxe"_s);
    EXPECT_EQ(dialog->rateField()->text(), u"900"_s); // typed rates are never replaced

    // The lookup trims and ignores case. 1000 and 1200 both occur twice, and the tie goes to 1000.
    // An unknown type gives no value rather than 0.
    EXPECT_EQ(AddRoomDialog::suggestedRate(rooms->getRooms(), u" deluxe "_s), 1000.0);
    EXPECT_EQ(AddRoomDialog::suggestedRate(rooms->getRooms(), u"Suite"_s), std::nullopt);
}

TEST_F(AddRoomDialogTest, SubmitAnswersTrimmedValuesAndRefusesANegativeRate)
{
    struct Case
    {
        const char *what;
        QString number, type, wing, rate;
        // Empty when the dialog must stay open. An empty `error` beside it means that it refuses
        // without a message.
        std::optional<AddRoomResult> result;
        QString error;
    };
    // The number is checked before the rate: the blank number comes with a rate of -5, yet no rate
    // error is expected. "inf" gives 0 like other unusable text, although it can be parsed as a
    // double.
    const Case cases[] = {
        {"trimmed", u" 301 "_s, u" Suite "_s, u" Annexe "_s, u" 1200 "_s,
         AddRoomResult{u"301"_s, u"Suite"_s, u"Annexe"_s, 1200}, {}},
        {"a wing of spaces is none", u"302"_s, QString(), u"   "_s, u"1500.5"_s,
         AddRoomResult{u"302"_s, QString(), std::nullopt, 1500.5}, {}},
        {"letters give 0", u"303"_s, {}, {}, u"abc"_s, AddRoomResult{u"303"_s, {}, {}, 0}, {}},
        {"inf gives 0", u"304"_s, {}, {}, u"inf"_s, AddRoomResult{u"304"_s, {}, {}, 0}, {}},
        {"an empty number does nothing", u"   "_s, u"Suite"_s, {}, u"-5"_s, std::nullopt, {}},
        {"a negative rate is refused", u"305"_s, {}, {}, u"-50"_s, std::nullopt,
         u"Rate per night can't be negative"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        answer.reset();
        AddRoomDialog *dialog = open();
        dialog->numberField()->setText(c.number);
        dialog->typeField()->setText(c.type);
        dialog->wingField()->setText(c.wing);
        dialog->rateField()->setText(c.rate);
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        EXPECT_EQ(result(), c.result);
        if (!c.result) {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->errorText(), c.error);
            EXPECT_EQ(dialog->rateField()->hasError(), !c.error.isEmpty());
            dialog->cancelButton()->click();
            // result() was already empty before the cancel, so the next check on isReady() is what
            // shows that the dialog has closed.
            EXPECT_FALSE(result());
            EXPECT_TRUE(answer->isReady());
        }
    }
}

// A rate keeps its paise: editing only the floor of a ₹2,499.50 room saved ₹2,500.
TEST_F(AddRoomDialogTest, EditingShowsTheRoomWithItsRateToThePaisa)
{
    struct Case
    {
        double rate;
        QString shown;
        double saved;
    };
    // A rate with a fraction is shown with two decimals and a whole one without any. 0 leaves the
    // field empty, and an empty field is saved as 0 again, so an untouched room keeps its rate in
    // all three cases.
    for (const Case &c :
         {Case{2499.5, u"2499.50"_s, 2499.5}, Case{1500, u"1500"_s, 1500}, Case{0, QString(), 0}}) {
        answer.reset();
        RoomModel room;
        room.roomNumber = u"12"_s;
        room.roomType = u"Suite"_s;
        room.floorOrWing = u"Annexe"_s;
        room.ratePerNight = c.rate;
        AddRoomDialog *dialog = open(room);
        EXPECT_EQ(dialog->titleBar()->title(), u"Edit Room"_s);
        EXPECT_EQ(dialog->submitButton()->text(), u"Save Changes"_s);
        EXPECT_EQ(dialog->numberField()->text(), u"12"_s);
        EXPECT_EQ(dialog->wingField()->text(), u"Annexe"_s);
        EXPECT_EQ(dialog->rateField()->text(), c.shown);
        // Enter in a plain field submits the form, unlike Enter in an open drop-down.
        QTest::keyClick(dialog->numberField(), Qt::Key_Return);
        EXPECT_EQ(result(), (AddRoomResult{u"12"_s, u"Suite"_s, u"Annexe"_s, c.saved}));
    }
}

TEST_F(AddRoomDialogTest, WithoutStoredRoomsNoDropDownOpens)
{
    AddRoomDialog *dialog = open();
    dialog->typeField()->edit()->setFocus();
    QTest::keyClicks(dialog->typeField()->edit(), u"Deluxe"_s);
    settle();
    // Nothing stored means nothing matches, so even the create row is missing.
    EXPECT_FALSE(dialog->typeField()->isDropDownOpen());
    EXPECT_TRUE(dialog->typeField()->dropDownRows().isEmpty());
}

} // namespace
