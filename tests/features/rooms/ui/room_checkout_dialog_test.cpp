/*
 * Checks the check-out dialog, which shows the room charge and the open orders and asks for a
 * billing mode and a payment method where there is something to decide, and then the small
 * controls of the rooms dashboard. The amounts arrive ready-made in a CheckoutFigures, so the
 * dialog is tested apart from how they are worked out. Some tests only build the dialog and read
 * its headings, cards and summary. Others confirm or cancel it and read the answer from a
 * coroutine task, as a QVariant from showModal() or already typed from showRoomCheckoutDialog().
 */
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "features/rooms/ui/room_checkout_dialog.h"
#include "features/rooms/ui/room_dashboard_controls.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class RoomCheckoutDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lets a few event passes bring a change to its end, instead of waiting for a transition
        // to run.
        Motion::setAnimationsEnabled(false);
        host.resize(1280, 800);
        host.show();
        booking.roomNumber = u"204"_s;
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // An early check-out: 2 nights booked at 1500, 1 night stayed; `orders` open orders due.
    static CheckoutFigures earlyFigures(int orders, double due)
    {
        CheckoutFigures figures;
        figures.early = true;
        figures.fullStayNights = 2;
        figures.actualNights = 1;
        figures.fullStayCharge = 3000;
        figures.actualStayCharge = 1500;
        // The amount due is given separately from the orders, which carry nothing but an id. The
        // number of orders therefore drives the heading, and this value drives the sums.
        figures.ordersDue = due;
        for (int i = 0; i < orders; ++i)
            figures.openOrders << QJsonObject{{u"orderId"_s, u"o%1"_s.arg(i)}};
        return figures;
    }

    QWidget host;
    RoomBookingModel booking;
};

using Rows = QList<QPair<QString, QString>>;

TEST_F(RoomCheckoutDialogTest, EarlyCheckOutWithOrdersDueOffersBothChoicesAndAnswersThem)
{
    auto *dialog = new RoomCheckoutDialog(booking, earlyFigures(2, 450.5), &host);
    // The task is kept in a variable so that its answer can be read after the confirm click.
    QCoro::Task<std::optional<QVariant>> shown = dialog->showModal(&host);
    settle();

    EXPECT_EQ(dialog->titleBar()->title(), u"Check Out — Room 204"_s);
    // Leaving early makes the two charges differ, so there is a BILLING choice. The second heading
    // counts the orders.
    EXPECT_EQ(dialog->sectionHeadings(), (QStringList{u"BILLING"_s, u"2 UNPAID ORDERS"_s}));
    ASSERT_EQ(dialog->billingCards().size(), 2);
    EXPECT_EQ(dialog->billingCards()[0]->subtitle(), u"2 nights as booked"_s);
    EXPECT_EQ(dialog->billingCards()[1]->subtitle(), u"1 night up to today"_s);
    // The full stay and Cash are chosen from the start, so confirming at once would be a complete
    // answer.
    EXPECT_TRUE(dialog->billingCards()[0]->isSelected());
    ASSERT_EQ(dialog->methodChips().size(), 4);
    QStringList methods;
    for (const SelectableChip *chip : dialog->methodChips())
        methods << chip->text();
    EXPECT_EQ(methods, (QStringList{u"Cash"_s, u"UPI"_s, u"Card"_s, u"Other"_s}));
    EXPECT_TRUE(dialog->methodChips()[0]->isSelected());
    EXPECT_EQ(dialog->confirmButton()->text(), u"Collect & Check Out"_s);
    // Amounts are shown in whole rupees with halves rounded up: 450.5 becomes 451, and 3000 +
    // 450.5 = 3450.5 becomes 3451.
    EXPECT_EQ(dialog->summaryRows(), (Rows{{u"Room charge"_s, u"₹3000"_s},
                                           {u"Orders due"_s, u"₹451"_s},
                                           {u"Total to collect"_s, u"₹3451"_s}}));

    // Switching to the nights stayed changes the room charge to 1500 and the total to 1950.5,
    // shown as 1951. Choosing one card or chip also has to release the one chosen before.
    dialog->billingCards()[1]->click();
    dialog->methodChips()[1]->click();
    settle();
    EXPECT_TRUE(dialog->billingCards()[1]->isSelected());
    EXPECT_FALSE(dialog->billingCards()[0]->isSelected());
    EXPECT_TRUE(dialog->methodChips()[1]->isSelected());
    EXPECT_FALSE(dialog->methodChips()[0]->isSelected());
    EXPECT_EQ(dialog->summaryRows(), (Rows{{u"Room charge"_s, u"₹1500"_s},
                                           {u"Orders due"_s, u"₹451"_s},
                                           {u"Total to collect"_s, u"₹1951"_s}}));

    dialog->confirmButton()->click();
    settle();
    // Has to come before waitFor(), which would otherwise wait for a dialog that nobody answers.
    ASSERT_TRUE(shown.isReady());
    const std::optional<QVariant> value = QCoro::waitFor(shown);
    ASSERT_TRUE(value);
    const auto result = value->value<CheckoutDialogResult>();
    EXPECT_EQ(result.paymentMethod, PaymentMethod::upi);
    EXPECT_EQ(result.billingMode, RoomBillingMode::actualStay);
}

// The room charge is money taken too: without orders due the method is still asked for, and
// only a stay that costs nothing checks out without one.
TEST_F(RoomCheckoutDialogTest, WithoutOrdersDueTheRoomChargeStillAsksForTheMethod)
{
    // Open orders listed but nothing due, leaving on time: no choice, the room charge to collect.
    CheckoutFigures figures = earlyFigures(1, 0);
    // The two charges still differ, 3000 against 1500, but a guest who leaves on time gets no
    // choice between them.
    figures.early = false;
    QCoro::Task<std::optional<CheckoutDialogResult>> shown =
        showRoomCheckoutDialog(&host, booking, figures);
    settle();
    // showRoomCheckoutDialog() builds the dialog itself and returns only the task, so the test has
    // to look for the dialog among the window's children.
    auto *dialog = host.window()->findChild<RoomCheckoutDialog *>();
    ASSERT_TRUE(dialog);
    // The heading is PAYMENT although one order is listed: with nothing due on it, the money to
    // collect is the room charge alone.
    EXPECT_EQ(dialog->sectionHeadings(), QStringList{u"PAYMENT"_s});
    EXPECT_TRUE(dialog->billingCards().isEmpty());
    ASSERT_EQ(dialog->methodChips().size(), 4);
    // With a single amount there is nothing to add up, so the rows for orders and the total are
    // left out.
    EXPECT_EQ(dialog->summaryRows(), (Rows{{u"Room charge"_s, u"₹3000"_s}}));
    EXPECT_EQ(dialog->confirmButton()->text(), u"Collect & Check Out"_s);

    dialog->methodChips()[1]->click(); // UPI
    dialog->confirmButton()->click();
    settle();
    ASSERT_TRUE(shown.isReady());
    const std::optional<CheckoutDialogResult> result = QCoro::waitFor(shown);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->paymentMethod, PaymentMethod::upi);
    // Where no billing choice was offered, the answer is the full stay.
    EXPECT_EQ(result->billingMode, RoomBillingMode::fullStay);

    // A rate of 0 and nothing due: nothing to collect, no method.
    figures.fullStayCharge = figures.actualStayCharge = 0;
    // Headings, chips and button text are ready once the dialog is constructed, so it need not be
    // shown. It is deleted by hand below, as no one answers it.
    auto *free = new RoomCheckoutDialog(booking, figures, &host);
    EXPECT_TRUE(free->sectionHeadings().isEmpty());
    EXPECT_TRUE(free->methodChips().isEmpty());
    EXPECT_EQ(free->confirmButton()->text(), u"Check Out"_s);
    delete free;
}

TEST_F(RoomCheckoutDialogTest, HeadingsCountOrdersAndEqualChargesOfferNoChoice)
{
    CheckoutFigures figures = earlyFigures(1, 120);
    // The stay is still marked early, but both choices would cost 0, so the cards and their
    // BILLING heading are dropped. The 120 due on the order remains to be collected.
    figures.fullStayCharge = figures.actualStayCharge = 0; // a rate of 0
    auto *dialog = new RoomCheckoutDialog(booking, figures, &host);
    // A single order takes the singular form.
    EXPECT_EQ(dialog->sectionHeadings(), QStringList{u"1 UNPAID ORDER"_s});
    EXPECT_TRUE(dialog->billingCards().isEmpty());
    delete dialog;
}

// Orders the check-out neither collects nor cancels are listed, so the clerk knows why.
TEST_F(RoomCheckoutDialogTest, OrdersLeftAloneAreListedAsSettled)
{
    CheckoutFigures figures = earlyFigures(1, 250);
    // These orders are kept apart from the open ones. They raise neither the order count in the
    // heading, which stays at 1, nor the sum, which stays at 3000 + 250 = 3250.
    figures.leftAlone = {
        {u"ORD-1"_s, u"Order #ORD-1 already settled — not collected again"_s},
        {u"ORD-2"_s, u"Order #ORD-2 is paid on another device — left open here, not cancelled"_s}};
    auto *dialog = new RoomCheckoutDialog(booking, figures, &host);
    EXPECT_EQ(dialog->sectionHeadings(),
              (QStringList{u"BILLING"_s, u"1 UNPAID ORDER"_s, u"ALREADY SETTLED"_s}));
    // The prepared sentences are shown word for word and in the given order.
    EXPECT_EQ(dialog->leftAloneLines(),
              (QStringList{figures.leftAlone[0].text, figures.leftAlone[1].text}));
    EXPECT_EQ(dialog->summaryRows(), (Rows{{u"Room charge"_s, u"₹3000"_s},
                                           {u"Orders due"_s, u"₹250"_s},
                                           {u"Total to collect"_s, u"₹3250"_s}}));
    delete dialog;

    // Nothing left alone: no such section.
    auto *plain = new RoomCheckoutDialog(booking, earlyFigures(1, 250), &host);
    EXPECT_FALSE(plain->sectionHeadings().contains(u"ALREADY SETTLED"_s));
    EXPECT_TRUE(plain->leftAloneLines().isEmpty());
    delete plain;
}

// Without the account's folio the orders are this till's alone: the dialog says so, and the
// person decides whether to collect.
TEST_F(RoomCheckoutDialogTest, AFolioThatCouldNotBeReadIsSaid)
{
    CheckoutFigures figures = earlyFigures(1, 250);
    figures.folioUnread = true;
    auto *dialog = new RoomCheckoutDialog(booking, figures, &host);
    // The label is found by its object name, so renaming it in the dialog breaks this lookup, and
    // would let the check for its absence below pass for the wrong reason.
    const auto *notice = dialog->findChild<QLabel *>(u"folioUnreadNotice"_s);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), u"Orders from other tills may be missing or already paid"_s);
    delete dialog;

    // The same figures without the flag: the notice must be missing, not merely empty.
    auto *read = new RoomCheckoutDialog(booking, earlyFigures(1, 250), &host);
    EXPECT_FALSE(read->findChild<QLabel *>(u"folioUnreadNotice"_s));
    delete read;
}

TEST_F(RoomCheckoutDialogTest, CancelAnswersNothing)
{
    QCoro::Task<std::optional<CheckoutDialogResult>> shown =
        showRoomCheckoutDialog(&host, booking, earlyFigures(2, 300));
    settle();
    auto *dialog = host.window()->findChild<RoomCheckoutDialog *>();
    ASSERT_TRUE(dialog);
    dialog->cancelButton()->click();
    settle();
    ASSERT_TRUE(shown.isReady());
    // The task has finished but holds no value, which is how a cancel differs from a dialog still
    // open.
    EXPECT_FALSE(QCoro::waitFor(shown));
}

// --- the dashboard's small controls

void hover(QWidget *widget, bool inside)
{
    // The events are sent directly to the widget, so the hover look does not depend on the real
    // pointer. A leave event carries no position, so a plain QEvent will do.
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

TEST_F(RoomCheckoutDialogTest, ControlsShowWhatTheyAreGivenAndReportClicks)
{
    int clicks = 0;
    // Starts with a count of 0, which is still shown and can still be tapped.
    StatFilterChip vacant(u"VACANT"_s, 0, Qt::darkGreen, Qt::green, Qt::gray, false, &host);
    vacant.setOnTap([&] { ++clicks; });
    EXPECT_EQ(vacant.shownText(), u"0 VACANT"_s);
    vacant.click();
    EXPECT_EQ(clicks, 1);
    vacant.setCount(2);
    vacant.setSelected(true);
    EXPECT_EQ(vacant.accessibleLabel(), u"2 VACANT"_s);
    // Once it has a count and is selected, the chip writes its text in the first of the three
    // colours it was given.
    EXPECT_EQ(vacant.look().text, QColor(Qt::darkGreen));

    // Without a clear action there is no close icon; with one, a click on it runs only that.
    int opened = 0;
    int cleared = 0;
    FilterIconButton range(u"Dates"_s, true, {}, &host);
    range.setOnTap([&] { ++opened; });
    // No layout sizes these controls, so the test does it. The click positions below only make
    // sense within a real size.
    range.resize(range.sizeHint());
    range.show();
    EXPECT_FALSE(range.showsClearIcon());
    EXPECT_TRUE(range.clearIconRect().isEmpty());
    range.setOnClear([&] { ++cleared; });
    ASSERT_TRUE(range.showsClearIcon());
    // Clicks the middle of the clear icon. `opened` has to stay 0, or clearing the filter would
    // also open it.
    QTest::mouseClick(&range, Qt::LeftButton, {}, range.clearIconRect().center().toPoint());
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(opened, 0);
    // Near the left edge and away from the clear icon, so this click counts as a tap on the button
    // itself.
    QTest::mouseClick(&range, Qt::LeftButton, {}, QPoint(8, range.height() / 2));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(cleared, 1);

    // Leaving a pressed bar button drops its pressed look.
    FlatBarButton add(AppIcon{0xe145}, u"Add Room"_s, true, &host);
    add.resize(add.sizeHint());
    add.show();
    EXPECT_EQ(add.height(), 36);
    // The button is pressed and not released, so the leave event alone has to undo the offset of
    // 1.
    QTest::mousePress(&add, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(add.pressOffset(), 1);
    hover(&add, false);
    EXPECT_EQ(add.pressOffset(), 0);

    // A chosen card keeps its accent fill under the pointer; a plain one gains the raised fill.
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The amount 1249.5 is shown as 1250, in the card and in the spoken label alike. The label
    // also ends with "selected", which sight alone would tell from the fill.
    SelectableOptionCard chosen(u"Full stay"_s, u"2 nights as booked"_s, 1249.5, AppIcon{0xe53a},
                                true, &host);
    hover(&chosen, true);
    EXPECT_EQ(chosen.look().fill, withOpacity(c.accent, 0.10));
    EXPECT_EQ(chosen.amountText(), u"₹1250"_s);
    EXPECT_EQ(chosen.accessibleLabel(), u"Full stay, 2 nights as booked, ₹1250, selected"_s);
    SelectableOptionCard plain(u"Nights stayed only"_s, u"1 night up to today"_s, 2.5,
                               AppIcon{0xe8df}, false, &host);
    // 2.5 becomes 3, so halves go up and not to the nearest even number, which would give 2.
    EXPECT_EQ(plain.amountText(), u"₹3"_s);
    hover(&plain, true);
    EXPECT_EQ(plain.look().fill, c.surfaceElevated);
    hover(&plain, false);
    // The raised fill must go when the pointer leaves, or the card would keep looking hovered.
    EXPECT_EQ(plain.look().fill, QColor(Qt::transparent));

    ToggleChip arriving(u"Arriving Today"_s, false, &host);
    EXPECT_EQ(arriving.sizeHint().height(), 46);
    // The accent fill is checked after setOn(), so the look has to follow a change of state and
    // not just the value given at construction.
    arriving.setOn(true);
    EXPECT_EQ(arriving.look().fill, c.accent);
    ClearFiltersButton clear(&host);
    EXPECT_EQ(clear.text(), u"Clear filters"_s);
    EXPECT_EQ(clear.look().text, c.accent);
}

} // namespace
