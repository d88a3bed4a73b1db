/*
 * Checks the confirm and input dialogs, whose functions return a QCoro task that completes with
 * the user's answer. A test starts the task, looks up the dialog that is now open, acts on it as a
 * user would and reads the answer through finish(). The confirm dialog answers with a bool; the
 * input dialog answers with the trimmed text, or with nullopt when it is closed without
 * confirming. The task stays in a local variable while the dialog is open, so that its state can
 * be asked in between.
 */
#include "tables_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/tables/ui/confirm_dialogs.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

class ConfirmDialogsTest : public TablesUiFixture
{
protected:
    // Gives the closing dialog time to resume the coroutine, then expects the task to be ready, so
    // that waitFor() only fetches a finished result.
    template <typename T> T finish(QCoro::Task<T> &task)
    {
        settle();
        EXPECT_TRUE(task.isReady());
        return QCoro::waitFor(task);
    }
};

} // namespace

TEST_F(ConfirmDialogsTest, ConfirmAnswersYesOnlyForItsConfirmButton)
{
    // The ways to leave the dialog; in the table below only confirm is paired with true.
    enum class Close
    {
        confirm,
        cancel,
        closeButton,
        outside,
        escape
    };
    struct Case
    {
        const char *name;
        Close how;
        bool answer;
    };
    const Case cases[] = {{"confirm", Close::confirm, true},
                          {"cancel", Close::cancel, false},
                          {"title bar close button", Close::closeButton, false},
                          {"click outside", Close::outside, false},
                          {"Esc", Close::escape, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A QCoro task runs at once up to its first suspension, so the dialog can be looked up on
        // the next line without settling.
        QCoro::Task<bool> task = showConfirmDialog(host, u"Delete Table"_s, u"Delete Table 4?"_s);
        auto *dialog = openDialog<ConfirmDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->confirmButton()->text(), u"Delete"_s); // the default label
        EXPECT_EQ(dialog->message(), u"Delete Table 4?"_s);
        switch (c.how) {
        case Close::confirm:
            click(dialog->confirmButton());
            break;
        case Close::cancel:
            click(dialog->cancelButton());
            break;
        case Close::closeButton:
            click(dialog->titleBar()->closeButton());
            break;
        case Close::outside:
            // The point is in the corner of the dialog widget itself, which reaches beyond the
            // visible panel; a click there counts as outside.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
            break;
        case Close::escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        }
        EXPECT_EQ(finish(task), c.answer);
        // A dialog still found here would also be picked up by the next round of the loop.
        EXPECT_EQ(openDialog<ConfirmDialog>(), nullptr);
    }
}

TEST_F(ConfirmDialogsTest, ConfirmTakesItsOwnLabel)
{
    QCoro::Task<bool> task =
        showConfirmDialog(host, u"Cancel Order?"_s, u"Table 5 has no items"_s, u"Cancel Order"_s);
    auto *dialog = openDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->confirmButton()->text(), u"Cancel Order"_s);
    EXPECT_EQ(dialog->cancelButton()->text(), u"Cancel"_s);
    click(dialog->confirmButton());
    EXPECT_TRUE(finish(task));
}

TEST_F(ConfirmDialogsTest, InputConfirmsTrimmedTextAndIgnoresBlankAndEnter)
{
    QCoro::Task<std::optional<QString>> task =
        showInputDialog(host, u"Rename Floor"_s, u"New name"_s, u"Ground Floor"_s);
    auto *dialog = openDialog<InputDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), u"Ground Floor"_s);
    EXPECT_EQ(dialog->field()->placeholderText(), u"New name"_s);
    EXPECT_TRUE(dialog->field()->hasFocus());

    dialog->field()->clear();
    QTest::keyClicks(dialog->field(), u"   "_s);
    click(dialog->confirmButton()); // only spaces: the dialog stays
    settle();
    EXPECT_FALSE(task.isReady());
    EXPECT_TRUE(dialog->isVisible());

    // The three spaces typed before are still in the field, so it now holds "   Terrace  " and
    // only the trimmed word may come back.
    QTest::keyClicks(dialog->field(), u"Terrace  "_s);
    QTest::keyClick(dialog->field(), Qt::Key_Return); // Enter has no action of its own
    settle();
    EXPECT_FALSE(task.isReady());

    click(dialog->confirmButton());
    EXPECT_EQ(finish(task), std::optional<QString>(u"Terrace"_s));
}

TEST_F(ConfirmDialogsTest, NumberKeyboardIsOnlyAHint)
{
    QCoro::Task<std::optional<QString>> task = showInputDialog(
        host, u"Add Table to Ground Floor"_s, u"Table number"_s, QString(), InputKeyboard::number);
    auto *dialog = openDialog<InputDialog>();
    ASSERT_NE(dialog, nullptr);
    // Tested as a single bit, since other hints may be set too. Qt's input method hints steer
    // on-screen keyboards and don't filter key events, so the letter in "7a" gets through.
    EXPECT_TRUE(dialog->field()->inputMethodHints() & Qt::ImhDigitsOnly);
    QTest::keyClicks(dialog->field(), u"7a"_s);
    EXPECT_EQ(dialog->field()->text(), u"7a"_s);
    click(dialog->confirmButton());
    EXPECT_EQ(finish(task), std::optional<QString>(u"7a"_s)); // the caller refuses it
}

TEST_F(ConfirmDialogsTest, InputClosedAnyOtherWayAnswersNothing)
{
    for (const bool byCancel : {true, false}) {
        SCOPED_TRACE(byCancel ? "Cancel" : "click outside");
        QCoro::Task<std::optional<QString>> task =
            showInputDialog(host, u"Rename Floor"_s, u"New name"_s, u"Ground"_s);
        auto *dialog = openDialog<InputDialog>();
        ASSERT_NE(dialog, nullptr);
        if (byCancel)
            click(dialog->cancelButton());
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        // The field was preset with "Ground", so nullopt keeps a closed dialog apart from one
        // confirmed with its text unchanged.
        EXPECT_EQ(finish(task), std::nullopt);
    }
}
