/*
 * Drives the billing dialogs through simulated keys and clicks and checks both what they display
 * and what their coroutines answer. Most tests follow one path: call a dialog's show(), hold the
 * returned task, settle, fetch the open dialog from the fixture, act on it, then collect the
 * result through finish(). The answers of the keypad, notes and comment dialogs are optionals, so
 * a dismissed dialog (nullopt) stays distinct from a confirmed zero or empty text. The preset
 * rules are also checked directly on static functions, with no dialog open.
 */
#include "cart_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "features/billing/ui/cart_strips.h"
#include "features/billing/ui/numeric_keypad_dialog.h"
#include "features/billing/ui/special_notes_dialog.h"

#include <QCoro/QCoroTask>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

class CartDialogsTest : public CartUiFixture
{
protected:
    // Collects the answer of a dialog that has just been closed. Readiness is checked before
    // waitFor, because waitFor runs an event loop until the task completes and would hide an
    // answer that came late. Call it only after the action that closes the dialog, otherwise that
    // wait has nothing to end it.
    template <typename T> T finish(QCoro::Task<T> &task)
    {
        settle();
        EXPECT_TRUE(task.isReady());
        return QCoro::waitFor(task);
    }
    // Finds a tile by the exact text it shows, and gives nullptr when no tile has that label. The
    // test without decimals relies on the null result to prove that the point is absent.
    KeypadKey *key(ScaledNumericKeypadDialog *d, const QString &label)
    {
        for (KeypadKey *k : d->findChildren<KeypadKey *>())
            if (k->label() == label)
                return k;
        return nullptr;
    }
    // Types on the hardware keyboard: digits, "." and "<" for backspace.
    static void typeKeys(QWidget *d, const QString &keys)
    {
        // Any character other than "<" and "." must be a digit: digitValue() is added to Key_0, so
        // '7' becomes Key_7, while a letter yields -1 and would press an unrelated key.
        for (const QChar ch : keys) {
            if (ch == u'<')
                QTest::keyClick(d, Qt::Key_Backspace);
            else if (ch == u'.')
                QTest::keyClick(d, Qt::Key_Period);
            else
                QTest::keyClick(d, Qt::Key(Qt::Key_0 + ch.digitValue()));
        }
    }
};

} // namespace

TEST_F(CartDialogsTest, KeypadTypesAndAnswers)
{
    struct Case
    {
        const char *name;
        double start;
        bool decimals;
        // Unset means no limit, whereas a set 0.0 is a real limit: typing 12 under it answers 0.
        std::optional<double> max;
        std::optional<QString> prefix;
        QString keys;   // typed on the keyboard
        QString shown;  // in the value box afterwards
        int finish;     // 0 Enter, 1 Escape, 2 the Confirm button, 3 Cancel
        std::optional<double> answer;
    };
    // Typing appends to the start value, so 3 followed by 5 is 35. A start of 0 or below counts as
    // an empty entry, which is why "05" shows as 05 and not 005, and -4 followed by 5 gives 5. An
    // empty entry is displayed as 0 and confirms as 0.
    const Case cases[] = {
        {"12.0 starts as 12", 12.0, true, {}, {}, u""_s, u"12"_s, 0, 12.0},
        {"3 then 5 gives 35", 3, false, {}, {}, u"5"_s, u"35"_s, 0, 35.0},
        {"a point first gives 0.", 0, true, {}, {}, u"."_s, u"0."_s, 2, 0.0},
        {"a third decimal is ignored", 0, true, {}, {}, u"12.345"_s, u"12.34"_s, 0, 12.34},
        {"a second point is ignored", 0, true, {}, {}, u"1.2.5"_s, u"1.25"_s, 0, 1.25},
        {"no point without decimals", 0, false, {}, {}, u"4.5"_s, u"45"_s, 0, 45.0},
        {"empty Confirm answers 0", 0, false, {}, {}, u""_s, u"0"_s, 2, 0.0},
        {"backspace to empty answers 0", 7, false, {}, {}, u"<<"_s, u"0"_s, 0, 0.0},
        {"Escape answers nothing", 3, false, {}, {}, u"9"_s, u"39"_s, 1, std::nullopt},
        {"Cancel answers nothing", 3, false, {}, {}, u""_s, u"3"_s, 3, std::nullopt},
        {"maxValue 4 and 9 answers 4", 0, false, 4.0, {}, u"9"_s, u"9"_s, 0, 4.0},
        {"maxValue 0 answers 0", 0, false, 0.0, {}, u"12"_s, u"12"_s, 2, 0.0},
        {"leading zeros stay in the entry", 0, false, {}, {}, u"05"_s, u"05"_s, 0, 5.0},
        {"the prefix before an empty entry", 0, true, {}, u"₹ "_s, u""_s, u"₹ 0"_s, 1,
         std::nullopt},
        {"negative start shows an empty entry", -4, true, {}, {}, u"5"_s, u"5"_s, 0, 5.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The task is kept rather than awaited here, so the test can operate the dialog while the
        // answer is still pending.
        QCoro::Task<std::optional<double>> task = ScaledNumericKeypadDialog::show(
            host, u"Quantity"_s, c.start, c.decimals, c.max, c.prefix);
        settle();
        auto *dialog = openDialog<ScaledNumericKeypadDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleBar()->title(), u"QUANTITY"_s);
        typeKeys(dialog, c.keys);
        // Checked before closing because the limit acts on the answer and not on the display: with
        // a maximum of 4, typing 9 still shows 9 and then answers 4.
        EXPECT_EQ(dialog->shownText(), c.shown);
        switch (c.finish) {
        case 0:
            QTest::keyClick(dialog, Qt::Key_Return);
            break;
        case 1:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case 2:
            click(dialog->findChild<FlatDialogButton *>(u"keypadConfirm"_s));
            break;
        default:
            click(dialog->findChild<FlatDialogButton *>(u"keypadCancel"_s));
        }
        EXPECT_EQ(finish(task), c.answer);
    }
}

TEST_F(CartDialogsTest, KeypadTilesTypeAndLongPressEmpties)
{
    QCoro::Task<std::optional<double>> task =
        ScaledNumericKeypadDialog::show(host, u"Amount tendered"_s, 0, true, {}, u"₹ "_s);
    settle();
    auto *dialog = openDialog<ScaledNumericKeypadDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleBar()->title(), u"AMOUNT TENDERED"_s);
    for (const QString &label : {u"2"_s, u"5"_s, u"."_s, u"5"_s})
        click(key(dialog, label));
    EXPECT_EQ(dialog->shownText(), u"₹ 25.5"_s);
    // Only the last 5 of 25.5 goes; the trailing point stays in the entry.
    click(key(dialog, u"⌫"_s)); // a short press takes one character
    EXPECT_EQ(dialog->shownText(), u"₹ 25."_s);

    // A press slid off the tile before its release types nothing.
    KeypadKey *seven = key(dialog, u"7"_s);
    QTest::mousePress(seven, Qt::LeftButton, {}, seven->rect().center());
    QTest::mouseMove(seven, seven->rect().bottomRight() + QPoint(30, 30));
    QTest::mouseRelease(seven, Qt::LeftButton, {}, seven->rect().bottomRight() + QPoint(30, 30));
    EXPECT_EQ(dialog->shownText(), u"₹ 25."_s);

    KeypadKey *back = key(dialog, u"⌫"_s);
    // The ten seconds are an upper bound, as qWaitFor returns once the entry is empty. The release
    // must come after this wait, or the press would be a short one and take a single character.
    QTest::mousePress(back, Qt::LeftButton, {}, back->rect().center());
    // Held: the long press empties the entry while the key is still down.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->input().isEmpty(); }, 10000));
    QTest::mouseRelease(back, Qt::LeftButton, {}, back->rect().center());
    // input() is the raw entry, while shownText() adds the prefix and puts 0 in place of an empty
    // entry, so the two differ here.
    EXPECT_EQ(dialog->input(), QString());
    EXPECT_EQ(dialog->shownText(), u"₹ 0"_s);
    click(key(dialog, u"9"_s));
    // Key_Enter is the numeric pad's key, distinct from the Key_Return used in the table test;
    // both must confirm.
    QTest::keyClick(dialog, Qt::Key_Enter);
    EXPECT_EQ(finish(task), 9.0);

    // Without decimals the point has no tile: its cell stays empty.
    QCoro::Task<std::optional<double>> whole = ScaledNumericKeypadDialog::show(host, u"Quantity"_s, 2);
    settle();
    dialog = openDialog<ScaledNumericKeypadDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(key(dialog, u"."_s), nullptr);
    // Ten digits and the backspace make eleven. Leaving out the decimals argument of show() is
    // what drops the point.
    EXPECT_EQ(dialog->findChildren<KeypadKey *>().size(), 11);
    EXPECT_EQ(dialog->findChild<KeypadKey *>(u"keypadBackspace"_s)->accessibleName(), u"Backspace"_s);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(finish(whole), std::nullopt);
}

TEST_F(CartDialogsTest, PresetsToggleAndTidyTheNotes)
{
    struct Case
    {
        const char *name;
        QString text;
        QString preset;
        QString result;
    };
    // Notes are a comma-separated list whose parts are compared whole, trimmed and without regard
    // to case. "no onion , ,Extra gravy" splits into three parts, the blank one is dropped, and
    // the missing "No garlic" is appended, all joined by a comma and a space. When the preset is
    // present, every matching part is removed, so "No Garlic, x, no garlic" leaves x.
    const Case cases[] = {
        {"empty, tap", u""_s, u"Less oil"_s, u"Less oil"_s},
        {"tap again removes it", u"Less oil"_s, u"Less oil"_s, u""_s},
        {"typed in other case counts", u"extra spicy"_s, u"Extra spicy"_s, u""_s},
        {"empty parts and blanks are tidied", u"no onion , ,Extra gravy"_s, u"No garlic"_s,
         u"no onion, Extra gravy, No garlic"_s},
        {"a part that only contains it", u"no onion please"_s, u"No onion"_s,
         u"no onion please, No onion"_s},
        {"two copies in other case both go", u"No Garlic, x, no garlic"_s, u"No garlic"_s, u"x"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScaledSpecialNotesDialog::togglePreset(c.text, c.preset), c.result);
    }
    // Matches by the same rule as togglePreset, so a chip is lit exactly when tapping it would
    // remove its text.
    EXPECT_TRUE(ScaledSpecialNotesDialog::isPresetActive(u" Extra Spicy ,x"_s, u"Extra spicy"_s));
    EXPECT_FALSE(ScaledSpecialNotesDialog::isPresetActive(u"no onion please"_s, u"No onion"_s));
}

TEST_F(CartDialogsTest, NotesDialogChipsSaveAndCancel)
{
    QCoro::Task<std::optional<QString>> task =
        ScaledSpecialNotesDialog::show(host, u"no onion , ,Extra gravy"_s);
    settle();
    auto *dialog = openDialog<ScaledSpecialNotesDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isBarrierDismissible());
    EXPECT_EQ(dialog->titleBar()->title(), u"Special Notes"_s);
    NotePresetChip *garlic = dialog->findChild<NotePresetChip *>(u"preset_No garlic"_s);
    NotePresetChip *onion = dialog->findChild<NotePresetChip *>(u"preset_No onion"_s);
    ASSERT_TRUE(garlic && onion);
    // The chip is lit from the initial text although that text is lower case and untidy; opening
    // the dialog needs no tap to set the state.
    EXPECT_TRUE(onion->isActive());
    EXPECT_FALSE(garlic->isActive());
    click(garlic);
    EXPECT_EQ(dialog->field()->toPlainText(), u"no onion, Extra gravy, No garlic"_s);
    EXPECT_TRUE(garlic->isActive());
    // After a tap the caret sits at the end, so further typing continues behind the added preset.
    EXPECT_EQ(dialog->field()->textCursor().position(), dialog->field()->toPlainText().size());
    // Tags must come back as literal characters. Saving trims the outer blanks and the newline but
    // leaves the inner text alone.
    dialog->field()->setPlainText(u"  <b>less</b> salt \n"_s);
    click(dialog->findChild<FlatDialogButton *>(u"save"_s));
    EXPECT_EQ(finish(task), std::optional<QString>(u"<b>less</b> salt"_s));

    QCoro::Task<std::optional<QString>> cancelled = ScaledSpecialNotesDialog::show(host, u"x"_s);
    settle();
    dialog = openDialog<ScaledSpecialNotesDialog>();
    dialog->field()->setPlainText(u"changed"_s);
    click(dialog->findChild<FlatDialogButton *>(u"cancel"_s));
    EXPECT_EQ(finish(cancelled), std::nullopt);

    QCoro::Task<std::optional<QString>> blanks = ScaledSpecialNotesDialog::show(host, u"x"_s);
    settle();
    dialog = openDialog<ScaledSpecialNotesDialog>();
    dialog->field()->setPlainText(u"   "_s);
    click(dialog->findChild<FlatDialogButton *>(u"save"_s));
    // Saving only blanks answers a present but empty string, which lets a caller tell cleared
    // notes from a cancelled dialog.
    EXPECT_EQ(finish(blanks), std::optional<QString>(QString()));
}

TEST_F(CartDialogsTest, CommentDialogAnswersTrimmedTextOrNothing)
{
    QCoro::Task<std::optional<QString>> task = ScaledOrderCommentDialog::show(host, u"Window seat"_s);
    settle();
    auto *dialog = openDialog<ScaledOrderCommentDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleBar()->title(), u"Order Wise Comments"_s);
    EXPECT_EQ(dialog->field()->toPlainText(), u"Window seat"_s);
    dialog->field()->setPlainText(QString());
    click(dialog->findChild<FlatDialogButton *>(u"save"_s));
    EXPECT_EQ(finish(task), std::optional<QString>(QString()));

    QCoro::Task<std::optional<QString>> closed = ScaledOrderCommentDialog::show(host, QString());
    settle();
    dialog = openDialog<ScaledOrderCommentDialog>();
    // The entry is empty here too, yet the title bar's close button answers nullopt where Save
    // answered an empty string above.
    click(dialog->titleBar()->closeButton());
    EXPECT_EQ(finish(closed), std::nullopt);
}

TEST_F(CartDialogsTest, ClearCartDialogConfirmsOnlyWithDelete)
{
    // Each round opens a new dialog, since any of the three buttons ends it. "cancel" and "delete"
    // are object names used for the lookup, while "close" is reached through the title bar. Only
    // "delete" may answer true.
    for (const char *button : {"cancel", "close", "delete"}) {
        SCOPED_TRACE(button);
        QCoro::Task<bool> task = ScaledClearCartDialog::show(host);
        settle();
        auto *dialog = openDialog<ScaledClearCartDialog>();
        ASSERT_NE(dialog, nullptr);
        if (QString::fromLatin1(button) == u"close"_s)
            click(dialog->titleBar()->closeButton());
        else
            click(dialog->findChild<FlatDialogButton *>(QString::fromLatin1(button)));
        EXPECT_EQ(finish(task), QString::fromLatin1(button) == u"delete"_s);
    }
}
