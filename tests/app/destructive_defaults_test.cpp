/*
 * Opens real dialogs over a plain host window and checks what the Enter key does to them. A table
 * of cases builds one dialog per turn and hands back its shell, the button to guard and a test for
 * whether the action ran; one shared loop then inspects default and focus, types if needed,
 * presses Enter and cleans up. A second test checks the opposite for a harmless confirmation. Keys
 * go to the shell's own focus widget and events are pumped by hand, so the checks hold even where
 * the platform does not activate windows.
 */
#include "core/theme/theme_controller.h"
#include "core/utils/json_view.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/billing/ui/cart_strips.h"
#include "features/history/ui/order_details_sheet.h"
#include "features/orders/ui/order_action_dialogs.h"
#include "features/settings/ui/delete_account_dialog.h"
#include "features/tables/ui/confirm_dialogs.h"
#include "features/tables/ui/reservation_dialogs.h"
#include "models/app_settings.h"
#include "models/order_record.h"
#include "support/temp_data_folder.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

class DestructiveDefaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With no animation to wait for, a single round of event processing after a key is enough
        // to see its effect.
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        // Replaced before the mode is set, so that the change to light meets these settings and
        // not the ones in place before.
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        host = new QWidget;
        host->resize(1280, 800);
        host->show();
        // A failure here skips the test body, but gtest still calls TearDown, which deletes the
        // host.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        // The host has no parent, so it is deleted here, along with any dialog still parented to
        // it, such as one left by an assertion that ended a test early.
        delete host.data();
        // processEvents() does not carry out deleteLater(), and no event loop runs between tests,
        // so pending deletions are flushed by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A bill whose figures agree: 2 x 190 = 380 for the line, the subtotal and the total, met by
    // one cash payment of 380. Its time is 16 hours before the fixed clock that the past-order
    // case gives the sheet.
    static OrderRecord paidBill()
    {
        const QJsonObject line{{u"productId"_s, u"p1"_s},
                               {u"productName"_s, u"Paneer Tikka"_s},
                               {u"quantity"_s, 2},
                               {u"basePrice"_s, 190.0},
                               {u"lineTotal"_s, 380.0}};
        const QJsonObject map{
            {u"id"_s, u"ORD-7"_s},
            {u"status"_s, u"paid"_s},
            {u"time"_s, u"2026-03-09T20:00:00"_s},
            {u"context"_s, QJsonObject{{u"type"_s, u"quickBill"_s}}},
            {u"items"_s, QJsonArray{line}},
            {u"financialSummary"_s,
             QJsonObject{{u"originalSubtotal"_s, 380.0},
                         {u"originalTotal"_s, 380.0},
                         {u"finalTotal"_s, 380.0},
                         {u"paymentEntries"_s,
                          QJsonArray{QJsonObject{{u"method"_s, u"cash"_s}, {u"amount"_s, 380.0}}}}}},
        };
        return OrderRecord::fromMap(JsonDocument::fromObject(map).root());
    }

    TempDataFolder folder;
    QPointer<QWidget> host;
};

// One open dialog of the table: the shell, its destructive button, and how to tell afterwards
// whether the destructive action ran (besides a click on that button).
struct Opened
{
    KavrelDialogShell *shell = nullptr;
    QAbstractButton *destructive = nullptr;
    // Gets nullopt while the dialog is still open, so a predicate has to check for a value before
    // reading it.
    std::function<bool(const std::optional<QVariant> &closedWith)> ran;
    QLineEdit *field = nullptr; // where the case types first
};

// Matches the exact text and skips buttons hidden within the dialog. Returns null when nothing
// fits, which the loop's assertion on the destructive button reports.
QAbstractButton *buttonLabelled(QWidget *in, const QString &label)
{
    for (QAbstractButton *b : in->findChildren<QAbstractButton *>())
        if (b->text() == label && b->isVisibleTo(in))
            return b;
    return nullptr;
}

} // namespace

// Enter pressed as a dialog opens (or after typing into its field) must never run a destructive
// action: the past-order sheet's "Void" was its default button, and a message box focused its
// primary button whatever it said.
TEST_F(DestructiveDefaults, EnterNeverRunsADestructiveAction)
{
    struct Case
    {
        const char *name;
        std::function<Opened(QWidget *host)> open;
        // When empty, the typing step is skipped and Opened::field may stay null; otherwise the
        // case must supply a field.
        QString typed; // typed into the focused field first, to enable the action
    };
    // The result is captured by value because the returned predicate is called long after this
    // call has ended.
    const auto answerIs = [](MessageBoxResult result) {
        return [result](const std::optional<QVariant> &v) {
            return v && v->toInt() == static_cast<int>(result);
        };
    };
    const auto isTrue = [](const std::optional<QVariant> &v) { return v && v->toBool(); };
    // For dialogs that close with something other than a yes or no: having a value at all counts
    // as the action having run.
    const auto anyValue = [](const std::optional<QVariant> &v) { return v.has_value(); };
    const Case cases[] = {
        {"message box asking to delete",
         [&](QWidget *h) {
             // "Delete" is only the label on the OK button, so the destructive answer to look for
             // is still MessageBoxResult::ok.
             auto *box = KavrelMessageBox::open(h, u"Delete floor 'Terrace' and ALL its tables?"_s,
                                                u"Delete Floor"_s, MessageBoxButtons::okCancel,
                                                {}, u"Delete"_s);
             return Opened{box, box->button(u"Delete"_s), answerIs(MessageBoxResult::ok)};
         },
         {}},
        {"confirmation to cancel an empty order",
         [&](QWidget *h) {
             auto *dialog = new ConfirmDialog(
                 u"Cancel Order?"_s,
                 u"Table 4 has no items on it yet. This clears the table so it's free again."_s,
                 u"Cancel Order"_s, h);
             dialog->openOver(h);
             return Opened{dialog, dialog->confirmButton(), isTrue};
         },
         {}},
        {"cancel order with a reason",
         [&](QWidget *h) {
             auto *dialog = new CancelOrderDialog(
                 RestaurantOrder::create(u"ORD-1"_s, OrderContext::dineIn(u"4"_s), {}), h);
             dialog->openOver(h);
             return Opened{dialog, dialog->confirmButton(), anyValue, dialog->reasonField()};
         },
         u"Guest left"_s},
        {"cancel reservation with a reason",
         [&](QWidget *h) {
             auto *dialog = new CancelReservationDialog(6, h);
             dialog->openOver(h);
             return Opened{dialog, dialog->confirmButton(), anyValue, dialog->reasonField()};
         },
         u"No show"_s},
        {"clear the cart",
         [&](QWidget *h) {
             auto *dialog = new ScaledClearCartDialog(h);
             dialog->openOver(h);
             return Opened{dialog, buttonLabelled(dialog, u"Delete"_s), isTrue};
         },
         {}},
        {"delete the account",
         [&](QWidget *h) {
             auto *shell = new KavrelDialogShell(u"Delete Account"_s, h);
             auto *content = new DeleteAccountDialog;
             // Filled in beforehand so that the confirmation word is the one thing missing; the
             // loop asserts that typing it enables the button.
             content->passwordField()->setText(u"Secret#123"_s);
             shell->setBodyWidget(content);
             shell->openOver(h);
             return Opened{shell, content->confirmButton(), anyValue, content->confirmField()};
         },
         u"DELETE"_s},
        {"past-order sheet",
         [&](QWidget *h) {
             OrderDetailsSheet::Dependencies deps;
             deps.settings = [] { return AppSettings{}; };
             deps.now = [] { return QDateTime(QDate(2026, 3, 10), QTime(12, 0)); };
             auto *sheet = new OrderDetailsSheet(paidBill(), deps);
             auto *shell = new KavrelDialogShell(u"Order #ORD-7"_s, h);
             shell->setBodyWidget(sheet);
             shell->openOver(h);
             // The value the shell closed with says nothing here, so the predicate looks on the
             // host for the follow-up question instead. It runs after open() has returned, hence
             // the copy of h.
             return Opened{shell, sheet->voidButton(), [h](const std::optional<QVariant> &) {
                               // A void starts by asking "Void Order?".
                               return h->findChild<QWidget *>(u"confirmDialog"_s) != nullptr;
                           }};
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Opened opened = c.open(host);
        KavrelDialogShell *shell = opened.shell;
        // A failed assertion leaves the whole test, so the cases after it do not run.
        ASSERT_TRUE(shell);
        ASSERT_TRUE(opened.destructive);
        (void)QTest::qWaitForWindowActive(shell, 200); // where the platform activates windows
        QCoreApplication::processEvents();
        std::optional<QVariant> closedWith;
        bool closed = false;
        // Writes to locals of this turn by reference; the shell has to be deleted before the turn
        // ends, which the cleanup below does.
        QObject::connect(shell, &KavrelDialogShell::closed, shell, [&closed, &closedWith, shell] {
            closed = true;
            closedWith = shell->value();
        });
        QSignalSpy clicks(opened.destructive, &QAbstractButton::clicked);

        // Only QPushButton has a default state, so the destructive button is compared by pointer
        // and another kind of button passes. autoDefault counts too, since Qt can make such a
        // button the default of a dialog by itself.
        for (QPushButton *b : shell->findChildren<QPushButton *>())
            EXPECT_FALSE(b == opened.destructive && (b->isDefault() || b->autoDefault()))
                << "a destructive push button is never the default";
        EXPECT_NE(shell->focusWidget(), opened.destructive) << "nor has the first focus";

        if (!c.typed.isEmpty()) {
            ASSERT_TRUE(opened.field);
            opened.field->setFocus();
            QTest::keyClicks(opened.field, c.typed);
            // Without this the check would prove nothing: Enter cannot trigger a button that is
            // still disabled.
            ASSERT_TRUE(opened.destructive->isEnabled()) << "the action is available now";
        }

        // Read again after the typing. focusWidget() is the child that would take the keys even if
        // the window is inactive; the shell itself stands in when no child has focus.
        QWidget *target = shell->focusWidget() ? shell->focusWidget() : shell;
        QTest::keyClick(target, Qt::Key_Return);
        QCoreApplication::processEvents();
        // Two checks, because a field's own Enter handling could run the action without a click on
        // the button, and a click could go unseen in the closing value.
        EXPECT_EQ(clicks.count(), 0);
        EXPECT_FALSE(opened.ran(closedWith)) << "Enter ran the destructive action";

        // Enter may already have closed the dialog with a harmless answer; closing is needed only
        // if it did not.
        if (!closed)
            shell->closeWithoutValue();
        // Flushed before the search, so that shells already waiting for deletion are gone and the
        // loop below deletes only those that remain. A leftover dialog could otherwise be found by
        // a later case that searches the host.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget *w : host->findChildren<KavrelDialogShell *>())
            delete w;
    }
}

// The other side of the rule: a confirmation whose action destroys nothing is answered by Enter,
// so a keyboard user can take the sample menu without reaching for the mouse.
TEST_F(DestructiveDefaults, EnterAnswersAConfirmationThatDestroysNothing)
{
    // The same class as in the empty-order case, built with the same kinds of arguments and no
    // flag for what it destroys. Only the texts differ, yet here the confirm button must have the
    // first focus and there it must not, so rewording either one can change the outcome.
    auto *dialog = new ConfirmDialog(u"Import Trial Products?"_s,
                                     u"This adds a small sample menu (starters, mains, breads, and "
                                     "a beverage) so you can try billing and orders right away."_s,
                                     u"Import"_s, host);
    std::optional<QVariant> closedWith;
    // Connected before the dialog opens, so that no close can be missed.
    QObject::connect(dialog, &KavrelDialogShell::closed, dialog,
                     [&closedWith, dialog] { closedWith = dialog->value(); });
    dialog->openOver(host);
    (void)QTest::qWaitForWindowActive(dialog, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->focusWidget(), dialog->confirmButton());

    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Fatal, because the next line reads the value, which is not there if Enter did not close the
    // dialog.
    ASSERT_TRUE(closedWith.has_value()) << "Enter left the dialog open";
    EXPECT_TRUE(closedWith->toBool());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
