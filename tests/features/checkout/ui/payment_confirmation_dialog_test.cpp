/*
 * Drives the payment confirmation dialog with bills of known size and checks the status line, the
 * Complete button and the payment entries the task answers with. A bill is paid either by one
 * method for the whole amount or by split rows whose sum must match it within a paisa. Tests open
 * the dialog, act on tiles, rows, chips or the keypad, settle events, and read the result once the
 * task is done. Tests that reopen the dialog finish or close the earlier one first, because lookup
 * takes the first visible dialog.
 */
#include "checkout_ui_fixture.h"

#include "features/billing/ui/numeric_keypad_dialog.h"
#include "features/checkout/ui/checkout_chip.h"
#include "features/checkout/ui/checkout_text_field.h"
#include "features/checkout/ui/payment_confirmation_dialog.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

// Subtotal and grand total are equal and the other inputs keep their defaults, so tests that need
// discounts, charges or tax fill those in themselves.
PaymentDialogInputs bill(double grandTotal)
{
    PaymentDialogInputs in;
    in.subtotal = grandTotal;
    in.grandTotal = grandTotal;
    return in;
}

class PaymentDialogTest : public CheckoutUiFixture
{
protected:
    PaymentConfirmationDialog *openDialog(PaymentDialogInputs inputs)
    {
        // Each opening replaces the task held here. The earlier coroutine keeps its own reference
        // to its state, so it can still finish.
        task = startTask(PaymentConfirmationDialog::show(host->window, std::move(inputs)));
        settleEvents();
        auto *d = host->open<PaymentConfirmationDialog>();
        EXPECT_NE(d, nullptr);
        return d;
    }
    static QString status(PaymentConfirmationDialog *d)
    {
        // A hidden label reads as empty, so a status with a missing half fails the comparison.
        return shownText(d, u"paymentStatusPaid"_s) + u" | "_s +
               shownText(d, u"paymentStatusState"_s);
    }
    static bool completeEnabled(PaymentConfirmationDialog *d)
    {
        return child<FlatDialogButton>(d, u"completePaymentButton"_s)->isInteractive();
    }
    static CheckoutTextField *rowAmount(PaymentConfirmationDialog *d, int i)
    {
        return child<CheckoutTextField>(d, u"splitRowAmount_"_s + QString::number(i));
    }
    static void typeInto(CheckoutTextField *field, const QString &text)
    {
        field->edit()->selectAll();
        QTest::keyClick(field->edit(), Qt::Key_Backspace);
        QTest::keyClicks(field->edit(), text);
        settleEvents();
    }
    // Split mode with the given rows (method, typed amount).
    void splitInto(PaymentConfirmationDialog *d,
                   const QList<std::pair<PaymentMethod, QString>> &rows)
    {
        // Expects a freshly opened dialog, where split mode starts with one row. The first loop
        // therefore adds one row fewer than asked: three rows take two clicks.
        click(child(d, u"methodTile_split"_s));
        settleEvents();
        for (int i = 1; i < rows.size(); ++i) {
            click(child(d, u"addPaymentMethod"_s));
            settleEvents();
        }
        for (int i = 0; i < rows.size(); ++i) {
            auto *method = child<QComboBox>(d, u"splitRowMethod_"_s + QString::number(i));
            // The method is found by its enum value stored in the item data, so the order and
            // wording of the list do not matter.
            method->setCurrentIndex(method->findData(static_cast<int>(rows.at(i).first)));
            typeInto(rowAmount(d, i), rows.at(i).second);
        }
    }

    // The outer optional is set when the task ends without an error. The inner one holds the
    // entries only when the payment was completed, and is empty when the dialog was dismissed.
    std::shared_ptr<Running<std::optional<QList<PaymentEntry>>>> task;
};

TEST_F(PaymentDialogTest, OneMethodPaysTheWholeBillAtOnce)
{
    auto *d = openDialog(bill(992));
    EXPECT_EQ(d->titleBar()->title(), u"Confirm Payment"_s);
    EXPECT_EQ(shownText(d, u"totalDue"_s), u"₹992.00"_s);
    // Cash is preselected and covers the full bill, so the dialog can be completed without any
    // typing.
    EXPECT_EQ(status(d), u"₹992.00 paid | Paid in full · 100%"_s);
    EXPECT_TRUE(completeEnabled(d));
    EXPECT_TRUE(child<CheckoutChip>(d, u"methodTile_cash"_s)->isSelected());

    click(child(d, u"methodTile_card"_s));
    settleEvents();
    EXPECT_FALSE(child(d, u"tenderedField"_s)->isVisibleTo(d)); // the calculator is for cash
    click(child(d, u"completePaymentButton"_s));
    settleEvents();
    ASSERT_TRUE(task->done);
    ASSERT_TRUE(task->value && *task->value);
    EXPECT_EQ(**task->value, (QList<PaymentEntry>{{PaymentMethod::card, 992}}));
}

TEST_F(PaymentDialogTest, SplitRowsAreCheckedAgainstTheBill)
{
    // The blanks around the ID must be trimmed before it goes into the link, which the pa= check
    // below confirms.
    settings.upiVpaId = u" spiceroute@okaxis "_s;
    struct Case
    {
        const char *name;
        QList<std::pair<PaymentMethod, QString>> rows;
        QString status;
        bool enabled;
    };
    // The percent is the paid share, rounded: 900 of 992 is 90.7, shown as 91, and 1000 of 992 is
    // 100.8, shown as 101. A sum of 991.99 is one paisa short and still counts as paid, while 8
    // rupees over is refused just as a shortfall is.
    const Case cases[] = {
        {"short, part by UPI",
         {{PaymentMethod::cash, u"500"_s}, {PaymentMethod::upi, u"400"_s}},
         u"₹900.00 paid | ₹92.00 short · 91%"_s,
         false},
        {"over", {{PaymentMethod::cash, u"500"_s}, {PaymentMethod::card, u"500"_s}},
         u"₹1000.00 paid | ₹8.00 over · 101%"_s, false},
        {"a paisa short still balances",
         {{PaymentMethod::cash, u"500"_s}, {PaymentMethod::card, u"491.99"_s}},
         u"₹991.99 paid | Paid in full · 100%"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *d = openDialog(bill(992));
        splitInto(d, c.rows);
        EXPECT_EQ(status(d), c.status);
        EXPECT_EQ(completeEnabled(d), c.enabled);
        // Without closing this dialog, the next case would find it again instead of the new one.
        d->closeWithoutValue();
        settleEvents();
    }

    auto *d = openDialog(bill(992));
    splitInto(d, cases[0].rows);
    // The QR code asks for the UPI row's 400, not for the whole bill of 992.
    EXPECT_EQ(shownText(d, u"upiCaption"_s), u"Scan to pay ₹400.00 via UPI"_s);
    auto *qr = child<QLabel>(d, u"upiQr"_s);
    ASSERT_TRUE(qr->isVisibleTo(d));
    EXPECT_FALSE(qr->pixmap().isNull());
    // The @ of the ID is percent-encoded as %40, and the amount has two decimals.
    EXPECT_TRUE(d->upiLink().contains(u"pa=spiceroute%40okaxis"_s));
    EXPECT_TRUE(d->upiLink().contains(u"am=400.00"_s));
    EXPECT_TRUE(shownText(d, u"upiNote"_s).isEmpty());
}

TEST_F(PaymentDialogTest, AnEmptyRowIsAnsweredAsZeroAndRowsSurviveLeavingSplit)
{
    auto *d = openDialog(bill(992));
    // The cash row alone covers the bill, so the blank UPI row does not block completion. It is
    // still answered as an entry of 0 and not dropped.
    splitInto(d, {{PaymentMethod::cash, u"992"_s}, {PaymentMethod::upi, QString()}});
    EXPECT_TRUE(completeEnabled(d));
    click(child(d, u"methodTile_cash"_s));
    settleEvents();
    EXPECT_FALSE(d->isSplitMode());
    click(child(d, u"methodTile_split"_s));
    settleEvents();
    // Switching to a single method and back keeps what was typed in the rows.
    EXPECT_EQ(rowAmount(d, 0)->text(), u"992"_s);
    click(child(d, u"completePaymentButton"_s));
    settleEvents();
    ASSERT_TRUE(task->value && *task->value);
    EXPECT_EQ(**task->value, (QList<PaymentEntry>{{PaymentMethod::cash, 992},
                                                  {PaymentMethod::upi, 0}}));
}

TEST_F(PaymentDialogTest, RemovingARowKeepsTheOthers)
{
    auto *d = openDialog(bill(300));
    splitInto(d, {{PaymentMethod::cash, u"100"_s},
                  {PaymentMethod::upi, u"50"_s},
                  {PaymentMethod::card, u"200"_s}});
    // Rows are numbered from 0, so this takes out the middle one. The card row moves up to number
    // 1, and 100 plus 200 still makes 300.
    click(child(d, u"splitRowRemove_1"_s));
    settleEvents();
    EXPECT_EQ(d->entries(), (QList<PaymentEntry>{{PaymentMethod::cash, 100},
                                                 {PaymentMethod::card, 200}}));
    EXPECT_TRUE(completeEnabled(d));
    // The name now belongs to the former card row. Once it is gone a single row remains, and it
    // has no remove button.
    click(child(d, u"splitRowRemove_1"_s));
    settleEvents();
    EXPECT_EQ(child(d, u"splitRowRemove_0"_s), nullptr); // the last row stays
}

// Amounts are digits and one point: no sign, exponent or words, so no negative or non-number
// tender can make up for an overpayment elsewhere.
TEST_F(PaymentDialogTest, AmountFieldsRefuseSignsAndWords)
{
    auto *d = openDialog(bill(992));
    // The cash row is 100 over the bill of 992, so a second row of -100 would make the sum match.
    // The steps below try to get such a figure in.
    splitInto(d, {{PaymentMethod::cash, u"1092"_s}, {PaymentMethod::card, QString()}});
    CheckoutTextField *second = rowAmount(d, 1);

    // Pasting puts the text in as a whole instead of key by key, and it must be refused as well.
    QGuiApplication::clipboard()->setText(u"-100"_s);
    second->edit()->setFocus();
    second->edit()->paste();
    settleEvents();
    EXPECT_EQ(second->text(), QString());
    EXPECT_FALSE(completeEnabled(d));

    // Key by key, the 1, 2, first point and 5 are accepted and the sign, the letters and the
    // second point are dropped, leaving 12.5.
    typeInto(second, u"-1e2.5.x"_s);
    EXPECT_EQ(second->text(), u"12.5"_s);
    typeInto(second, u"inf"_s);
    EXPECT_EQ(second->text(), QString());
    typeInto(second, u"nan"_s);
    EXPECT_EQ(second->text(), QString());

    // A negative figure put in past the validator balances nothing and marks the row.
    second->edit()->setText(u"-100"_s);
    settleEvents();
    EXPECT_FALSE(completeEnabled(d));
    EXPECT_TRUE(second->errorText().has_value());
    // The button is disabled, so the click must not end the task.
    click(child(d, u"completePaymentButton"_s));
    settleEvents();
    EXPECT_FALSE(task->done);
}

TEST_F(PaymentDialogTest, TenderCalculatorGivesTheChange)
{
    auto *d = openDialog(bill(992));
    auto *tendered = child<CheckoutTextField>(d, u"tenderedField"_s);
    typeInto(tendered, u"1000"_s);
    // Change is the tender less the bill: 1000 less 992 is 8. A tender of 900 gives 0 and not a
    // negative change.
    EXPECT_EQ(shownText(d, u"changeDue"_s), u"₹8.00"_s);
    typeInto(tendered, u"900"_s);
    EXPECT_EQ(shownText(d, u"changeDue"_s), u"₹0.00"_s);

    // Quick chips add to the amount already there, so the field is emptied first and two clicks of
    // 500 give 1000.
    typeInto(tendered, QString());
    click(child(d, u"quickChip_500"_s));
    click(child(d, u"quickChip_500"_s));
    settleEvents();
    EXPECT_EQ(tendered->text(), u"1000.00"_s);
    // Exact replaces the tender with the bill instead of adding to it.
    click(child(d, u"exactChip"_s));
    settleEvents();
    EXPECT_EQ(tendered->text(), u"992.00"_s);

    click(child(d, u"tenderKeypadButton"_s));
    settleEvents();
    auto *keypad = host->open<ScaledNumericKeypadDialog>();
    ASSERT_NE(keypad, nullptr);
    EXPECT_EQ(keypad->titleBar()->title(), u"AMOUNT TENDERED"_s);
    // The keypad is cleared so that the digits make 1200 on their own. The change is then 1200
    // less 992, which is 208.
    keypad->clear();
    for (const QString &k : {u"1"_s, u"2"_s, u"0"_s, u"0"_s})
        keypad->tapDigit(k);
    keypad->confirm();
    settleEvents();
    EXPECT_EQ(tendered->text(), u"1200.00"_s);
    EXPECT_EQ(shownText(d, u"changeDue"_s), u"₹208.00"_s);

    // The tender only serves the change: one cash entry for the bill.
    EXPECT_EQ(d->entries(), (QList<PaymentEntry>{{PaymentMethod::cash, 992}}));
}

// Enter in the amount tendered, or in a split row's amount, did nothing: it completes the
// payment as "Complete Payment" does, and only once the payment balances.
TEST_F(PaymentDialogTest, EnterInAnAmountCompletesAsTheButtonDoes)
{
    {
        SCOPED_TRACE("amount tendered");
        auto *d = openDialog(bill(992));
        auto *tendered = child<CheckoutTextField>(d, u"tenderedField"_s);
        typeInto(tendered, u"1000"_s);
        QTest::keyClick(tendered->edit(), Qt::Key_Return);
        settleEvents();
        ASSERT_TRUE(task->done);
        ASSERT_TRUE(task->value && *task->value);
        // The entry is the bill of 992, not the 1000 tendered.
        EXPECT_EQ(**task->value, (QList<PaymentEntry>{{PaymentMethod::cash, 992}}));
    }
    {
        SCOPED_TRACE("split rows");
        auto *d = openDialog(bill(992));
        splitInto(d, {{PaymentMethod::cash, u"500"_s}, {PaymentMethod::card, u"400"_s}});
        QTest::keyClick(rowAmount(d, 1)->edit(), Qt::Key_Return);
        settleEvents();
        EXPECT_FALSE(task->done); // ₹92 short: nothing to complete yet
        // The first Enter left the dialog open, so the same row can be corrected: 500 plus 492
        // makes 992, and Enter now completes.
        typeInto(rowAmount(d, 1), u"492"_s);
        QTest::keyClick(rowAmount(d, 1)->edit(), Qt::Key_Return);
        settleEvents();
        ASSERT_TRUE(task->done);
        ASSERT_TRUE(task->value && *task->value);
        EXPECT_EQ(**task->value,
                  (QList<PaymentEntry>{{PaymentMethod::cash, 500}, {PaymentMethod::card, 492}}));
    }
}

TEST_F(PaymentDialogTest, UpiWithoutAnIdShowsTheNoteAndStillCompletes)
{
    // An ID made only of blanks counts as none. That affects only the QR code, and the bill can
    // still be paid by UPI.
    settings.upiVpaId = u"  "_s;
    auto *d = openDialog(bill(992));
    EXPECT_FALSE(child(d, u"upiCard"_s)->isVisibleTo(d));
    click(child(d, u"methodTile_upi"_s));
    settleEvents();
    EXPECT_EQ(shownText(d, u"upiNote"_s),
              u"Add a UPI ID in Settings to show a scannable QR code"_s);
    EXPECT_FALSE(child(d, u"upiQr"_s)->isVisibleTo(d));
    EXPECT_TRUE(completeEnabled(d));
}

TEST_F(PaymentDialogTest, LedgerListsTheFiguresOfTheBill)
{
    PaymentDialogInputs in = bill(992);
    // The figures add up: 1000 less 10% is 900, 5% service adds 45 to make 945, 5% GST adds 47.25
    // to make 992.25, and the round-off of -0.25 brings it to 992.
    in.subtotal = 1000;
    in.discountPercent = 10;
    in.discountAmount = 100;
    in.serviceChargePercent = 5;
    in.serviceChargeAmount = 45;
    in.tax = 47.25;
    in.gstRate = 5;
    in.roundOff = -0.25;
    in.title = u"Guest 1 — Payment"_s;
    in.subtitle = u"Check 1 of 3"_s;
    auto *d = openDialog(in);
    EXPECT_EQ(d->titleBar()->title(), u"Guest 1 — Payment · Check 1 of 3"_s);
    EXPECT_EQ(shownText(d, u"ledgerDiscountLabel"_s), u"Discount 10%"_s);
    EXPECT_EQ(shownText(d, u"ledgerDiscount"_s), u"-₹100.00"_s);
    EXPECT_EQ(shownText(d, u"ledgerServiceChargeLabel"_s), u"Service charge 5%"_s);
    EXPECT_EQ(shownText(d, u"ledgerGstLabel"_s), u"GST 5%"_s);
    EXPECT_EQ(shownText(d, u"ledgerRoundOff"_s), u"-₹0.25"_s);
    d->closeWithoutValue();
    settleEvents();

    // A round-off of one paisa is left out of the ledger and one of two paise is listed. The check
    // is for the label's existence, so an unlisted line must not be created at all, not merely
    // hidden.
    for (const auto &[roundOff, listed] : {std::pair{-0.01, false}, std::pair{-0.02, true}}) {
        PaymentDialogInputs r = bill(100);
        r.roundOff = roundOff;
        auto *rd = openDialog(r);
        EXPECT_EQ(child(rd, u"ledgerRoundOff"_s) != nullptr, listed) << roundOff;
        rd->closeWithoutValue();
        settleEvents();
    }
}

TEST_F(PaymentDialogTest, AZeroBillReadsPaidInFull)
{
    auto *d = openDialog(bill(0));
    // With nothing due there is no share to work out, so the status reads 100%.
    EXPECT_EQ(status(d), u"₹0.00 paid | Paid in full · 100%"_s);
    click(child(d, u"completePaymentButton"_s));
    settleEvents();
    ASSERT_TRUE(task->value && *task->value);
    // Even a zero bill is answered with one cash entry, so that completing it differs from
    // dismissing the dialog.
    EXPECT_EQ(**task->value, (QList<PaymentEntry>{{PaymentMethod::cash, 0}}));
}

TEST_F(PaymentDialogTest, EveryWayOutAnswersNothing)
{
    const std::function<void(PaymentConfirmationDialog *)> ways[] = {
        [](PaymentConfirmationDialog *d) { click(child(d, u"cancelPaymentButton"_s)); },
        [](PaymentConfirmationDialog *d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](PaymentConfirmationDialog *d) {
            click(d->titleBar()->findChild<QWidget *>(u"dialogCloseButton"_s));
        },
    };
    for (const auto &way : ways) {
        auto *d = openDialog(bill(992));
        way(d);
        settleEvents();
        ASSERT_TRUE(task->done);
        // The task must end normally with an empty answer. A dismissal is not an error, and it is
        // not an empty list of entries either.
        ASSERT_TRUE(task->value.has_value());
        EXPECT_FALSE(task->value->has_value());
    }
}

TEST_F(PaymentDialogTest, TilesAndChipsAreReachedByTabWithNames)
{
    auto *d = openDialog(bill(992));
    for (const auto &[name, accessible] :
         {std::pair{u"methodTile_cash"_s, u"Cash"_s}, std::pair{u"methodTile_split"_s, u"Split"_s},
          std::pair{u"quickChip_100"_s, u"+₹100"_s}, std::pair{u"exactChip"_s, u"Exact"_s}}) {
        QWidget *w = child(d, name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        EXPECT_EQ(w->accessibleName(), accessible);
        // The policy is a set of flags, so the tab bit is tested by itself and a widget may accept
        // focus in other ways too.
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
    }
    auto *split = child<CheckoutChip>(d, u"methodTile_split"_s);
    split->setFocus();
    // Space on the focused tile must do what a click does.
    QTest::keyClick(split, Qt::Key_Space);
    settleEvents();
    EXPECT_TRUE(d->isSplitMode());
}

} // namespace
