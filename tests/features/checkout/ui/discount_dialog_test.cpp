/*
 * Drives the discount dialog through its real widgets and checks its two outputs: the discounts
 * passed to the apply callback and the answer its task ends with. Each test opens the dialog with
 * a current discount and a subtotal, types or clicks, and lets events settle before reading
 * labels, button states or results. The PIN tests also store a manager PIN and a threshold in the
 * settings, then follow the second dialog that asks for the PIN and the audit entry written after
 * approval.
 */
#include "checkout_ui_fixture.h"

#include "features/checkout/ui/checkout_chip.h"
#include "features/checkout/ui/checkout_text_field.h"
#include "features/checkout/ui/discount_dialog.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/staff_fixture.h"
#include "features/staff/ui/flat_pin_dialog_shell.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// Real settings, audit log and PIN store (over a working fake keychain), a window, and the
// discount dialog wired to them.
class DiscountDialogTest : public StaffFixture
{
protected:
    void SetUp() override
    {
        StaffFixture::SetUp();
        host = std::make_unique<DialogHost>();
        CheckoutUiDependencies::set(
            {.settings = [this] { return settings->getSettings(); }, .audit = audit.get()});
    }
    void TearDown() override
    {
        host.reset();
        CheckoutUiDependencies::set({});
        StaffFixture::TearDown();
    }

    DiscountDialog *openDialog(DiscountInfo current, double subtotal)
    {
        // The callback appends to applied while answer receives the dialog's return value, so a
        // test can tell a discount that was applied from a dialog that merely closed. Opening
        // again replaces answer but leaves applied as it was.
        answer = startTask(DiscountDialog::show(host->window, current, subtotal, u"ORD-7"_s,
                                            [this](const DiscountInfo &d) { applied << d; }));
        settleEvents();
        auto *d = host->open<DiscountDialog>();
        EXPECT_NE(d, nullptr);
        return d;
    }
    static void typeInto(QWidget *d, const QString &field, const QString &text)
    {
        auto *f = child<CheckoutTextField>(d, field);
        f->edit()->selectAll();
        // Selecting all and pressing Backspace empties the field first, so an empty text leaves it
        // blank. Real key presses are used because setText would bypass the field's validator.
        QTest::keyClick(f->edit(), Qt::Key_Backspace);
        QTest::keyClicks(f->edit(), text);
        settleEvents();
    }
    static bool chipSelected(QWidget *d, const QString &name)
    {
        return child<CheckoutChip>(d, name)->isSelected();
    }
    static bool applyEnabled(QWidget *d)
    {
        return child<FlatDialogButton>(d, u"applyDiscount"_s)->isInteractive();
    }
    FlatPinDialogShell *pinPrompt() const { return host->open<FlatPinDialogShell>(); }
    void setThreshold(std::optional<double> percent)
    {
        // No value means there is no threshold at all, which differs from a threshold of 0.
        change([percent](AppSettings &s) { s.discountPinThresholdPercent = percent; });
    }

    std::unique_ptr<DialogHost> host;
    QList<DiscountInfo> applied;
    std::shared_ptr<Running<std::optional<DiscountInfo>>> answer;
};

TEST_F(DiscountDialogTest, OpensOnTheCurrentDiscount)
{
    auto *d = openDialog({10, DiscountType::percentage}, 1000);
    EXPECT_EQ(d->titleBar()->title(), u"Apply Discount"_s);
    EXPECT_TRUE(chipSelected(d, u"typePercentage"_s));
    EXPECT_TRUE(chipSelected(d, u"percentChip_10"_s));
    EXPECT_EQ(child<CheckoutChip>(d, u"percentChip_10"_s)->text(), u"10.0%"_s);
    EXPECT_FALSE(chipSelected(d, u"percentNone"_s));
    EXPECT_EQ(child<CheckoutTextField>(d, u"customPercent"_s)->text(), QString());
    EXPECT_EQ(child<FlatDialogButton>(d, u"applyDiscount"_s)->text(), u"Update"_s);
    EXPECT_NE(child(d, u"removeDiscount"_s), nullptr);
    // 10% of 1000 is 100.
    EXPECT_EQ(shownText(d, u"previewText"_s), u"Customer saves ₹100.00"_s);
    d->closeWithoutValue();
    settleEvents();

    // 12.5 matches no quick chip, so no chip is selected and the figure appears in the custom
    // field instead.
    d = openDialog({12.5, DiscountType::percentage}, 1000);
    for (const QString &chip : {u"percentChip_5"_s, u"percentChip_10"_s, u"percentChip_15"_s,
                                u"percentChip_20"_s, u"percentNone"_s})
        EXPECT_FALSE(chipSelected(d, chip)) << chip.toStdString();
    EXPECT_EQ(child<CheckoutTextField>(d, u"customPercent"_s)->text(), u"12.5"_s);
    d->closeWithoutValue();
    settleEvents();

    // A default discount counts as none: the button reads Apply, there is nothing to remove, and
    // no preview is shown until a value is chosen.
    d = openDialog({}, 1000);
    EXPECT_EQ(child<FlatDialogButton>(d, u"applyDiscount"_s)->text(), u"Apply"_s);
    EXPECT_EQ(child(d, u"removeDiscount"_s), nullptr);
    EXPECT_FALSE(applyEnabled(d));
    EXPECT_FALSE(child(d, u"discountPreview"_s)->isVisibleTo(d));
}

TEST_F(DiscountDialogTest, CustomPercentIsChecked)
{
    auto *d = openDialog({}, 1000);
    // The shown text is what the field holds after typing, and selected is the percent the dialog
    // would apply, 0 when the entry is invalid or empty.
    struct Case
    {
        QString typed;
        QString shown;
        QString error;
        double selected;
    };
    // Out-of-range numbers stay in the field with a message, while refused characters never get
    // in. For "1e2" the 1 is taken, the e is dropped and the 2 is taken, leaving 12 and not 100.
    const Case cases[] = {
        {u"150"_s, u"150"_s, u"Must be 100 or less"_s, 0},
        {u"0"_s, u"0"_s, u"Must be greater than 0"_s, 0},
        {u"12.5"_s, u"12.5"_s, QString(), 12.5},
        {u"abc"_s, QString(), QString(), 0},         // letters are refused
        {u"-5"_s, u"5"_s, QString(), 5},             // so is a sign
        {u"1e2"_s, u"12"_s, QString(), 12},          // and an exponent
    };
    // One dialog serves all the cases, so each also checks that a new entry clears the message and
    // selection left by the one before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeInto(d, u"customPercent"_s, c.typed);
        EXPECT_EQ(child<CheckoutTextField>(d, u"customPercent"_s)->text(), c.shown);
        EXPECT_EQ(shownText(d, u"percentMessage"_s), c.error);
        EXPECT_DOUBLE_EQ(d->selectedPercent(), c.selected);
        EXPECT_EQ(applyEnabled(d), c.selected > 0);
    }
    // The last case left 12 in the custom field. Picking a chip must empty it, so that only one
    // source gives the percent.
    click(child(d, u"percentChip_15"_s));
    settleEvents();
    EXPECT_EQ(child<CheckoutTextField>(d, u"customPercent"_s)->text(), QString());
    EXPECT_DOUBLE_EQ(d->selectedPercent(), 15);
}

TEST_F(DiscountDialogTest, ACustomAmountAboveTheSubtotalIsCapped)
{
    auto *d = openDialog({}, 450);
    click(child(d, u"typeFixed"_s));
    settleEvents();
    // 600 is above the 450 subtotal, so the field itself is rewritten to 450 and the message says
    // why.
    typeInto(d, u"customAmount"_s, u"600"_s);
    EXPECT_EQ(child<CheckoutTextField>(d, u"customAmount"_s)->text(), u"450"_s);
    EXPECT_EQ(shownText(d, u"amountMessage"_s), u"Capped to the bill subtotal (₹450)"_s);
    EXPECT_EQ(shownText(d, u"previewText"_s), u"Customer saves ₹450.00"_s);
    typeInto(d, u"customAmount"_s, u"0"_s);
    EXPECT_EQ(shownText(d, u"amountMessage"_s), u"Must be greater than 0"_s);
    EXPECT_FALSE(applyEnabled(d));
    // The typed 75.50 follows a refused 0, so the message must go and the button must work again.
    // The applied value is 75.5, kept as a fixed amount.
    typeInto(d, u"customAmount"_s, u"75.50"_s);
    EXPECT_EQ(shownText(d, u"amountMessage"_s), QString());
    click(child(d, u"applyDiscount"_s));
    settleEvents();
    EXPECT_EQ(applied, (QList<DiscountInfo>{{75.5, DiscountType::fixed}}));
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(*answer->value, std::optional<DiscountInfo>(DiscountInfo{75.5, DiscountType::fixed}));
}

TEST_F(DiscountDialogTest, TheQuickAmountIsNotCappedAndAnEmptyBillShowsTheValue)
{
    auto *d = openDialog({}, 150);
    click(child(d, u"typeFixed"_s));
    // The 200 chip is taken as it is on a bill of 150, unlike a typed amount, which would be cut
    // to 150.
    click(child(d, u"amountChip_200"_s));
    settleEvents();
    EXPECT_EQ(shownText(d, u"previewText"_s), u"Customer saves ₹200.00"_s);
    d->closeWithoutValue();
    settleEvents();

    // With a subtotal of 0 no saving can be worked out against the bill, so the preview states the
    // discount's own value.
    d = openDialog({50, DiscountType::fixed}, 0);
    EXPECT_TRUE(chipSelected(d, u"amountChip_50"_s));
    EXPECT_EQ(shownText(d, u"previewText"_s), u"Discount value: ₹50.00"_s);
}

TEST_F(DiscountDialogTest, ADiscountAboveTheThresholdNeedsTheManagerPinAndIsAudited)
{
    // The PIN and threshold are stored before the dialog opens, and syncWait blocks until the PIN
    // is saved.
    syncWait(ManagerPinService::setPin(u"2580"_s));
    setThreshold(20);
    change([](AppSettings &s) { s.assignedCashier = u"Ravi"_s; });
    auto *d = openDialog({}, 1000);
    click(child(d, u"typeFixed"_s));
    settleEvents();
    // A fixed amount is compared with the threshold as a share of the bill: 250 of 1000 is 25%,
    // above 20%, so the badge appears before Apply is pressed.
    typeInto(d, u"customAmount"_s, u"250"_s);
    EXPECT_TRUE(child(d, u"pinBadge"_s)->isVisibleTo(d));
    EXPECT_EQ(shownText(d, u"pinBadge"_s), u"PIN required"_s);

    click(child(d, u"applyDiscount"_s));
    settleEvents();
    // Apply has not finished at this point. It waits on the PIN prompt, a second dialog found
    // under the same window.
    FlatPinDialogShell *prompt = pinPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->subtitleLabel()->text(), u"Approve 25% discount?"_s);
    auto *field = prompt->findChild<FlatPinField *>();
    ASSERT_NE(field, nullptr);
    field->edit()->setFocus();
    QTest::keyClicks(field->edit(), u"2580"_s);
    QTest::keyClick(field->edit(), Qt::Key_Return);
    settleEvents();

    // The callback gets the fixed amount that was typed, not the 25% worked out for the check.
    EXPECT_EQ(applied, (QList<DiscountInfo>{{250, DiscountType::fixed}}));
    ASSERT_TRUE(answer->done);
    const QList<AuditLogEntry> entries = audit->getRecent();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).actionType, AuditActionType::discountOverride);
    // For a fixed discount the entry records both figures, the amount and its share of the bill.
    // The actor is the cashier assigned in the settings.
    EXPECT_EQ(entries.at(0).details, u"₹250.0 discount (25.0% of bill)"_s);
    EXPECT_EQ(entries.at(0).actorName, u"Ravi"_s);
    EXPECT_EQ(entries.at(0).orderId, std::optional<QString>(u"ORD-7"_s));
}

TEST_F(DiscountDialogTest, ARefusedPinAppliesNothingAndKeepsTheDialog)
{
    syncWait(ManagerPinService::setPin(u"2580"_s));
    setThreshold(20);
    auto *d = openDialog({}, 1000);
    typeInto(d, u"customPercent"_s, u"30"_s);
    click(child(d, u"applyDiscount"_s));
    settleEvents();
    FlatPinDialogShell *prompt = pinPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->subtitleLabel()->text(), u"Approve 30% discount?"_s);
    // Cancelling the prompt must leave no trace: nothing applied, nothing audited and the task
    // still running.
    click(prompt->cancelButton());
    settleEvents();
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_TRUE(audit->getRecent().isEmpty());
    EXPECT_FALSE(answer->done);
    // The same dialog is still open, so d stays valid for the second try below.
    EXPECT_EQ(host->open<DiscountDialog>(), d);

    // Approved on a second try, the percent is audited as such.
    click(child(d, u"applyDiscount"_s));
    settleEvents();
    prompt = pinPrompt();
    ASSERT_NE(prompt, nullptr);
    auto *field = prompt->findChild<FlatPinField *>();
    field->edit()->setFocus();
    QTest::keyClicks(field->edit(), u"2580"_s);
    QTest::keyClick(field->edit(), Qt::Key_Return);
    settleEvents();
    // A count of one shows that the cancelled attempt added no entry.
    ASSERT_EQ(audit->getRecent().size(), 1);
    EXPECT_EQ(audit->getRecent().at(0).details, u"30.0% discount"_s);
    // This test assigns no cashier, and the entry then names Owner.
    EXPECT_EQ(audit->getRecent().at(0).actorName, u"Owner"_s);
    EXPECT_EQ(applied, (QList<DiscountInfo>{{30, DiscountType::percentage}}));
}

TEST_F(DiscountDialogTest, AtTheThresholdOrWithoutOneNoPinIsAsked)
{
    // A PIN is stored so that a missing prompt comes from the threshold rule and not from having
    // no PIN to check.
    syncWait(ManagerPinService::setPin(u"2580"_s));
    struct Case
    {
        const char *name;
        std::optional<double> threshold;
        double percent;
    };
    // Only a percent above the threshold asks for the PIN: 20 against 20 passes, and with no
    // threshold even 100 does.
    const Case cases[] = {{"at the threshold", 20.0, 20}, {"no threshold", std::nullopt, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setThreshold(c.threshold);
        // The list outlives the dialog, so it is emptied or the second case would also see the
        // first case's 20%.
        applied.clear();
        auto *d = openDialog({}, 1000);
        typeInto(d, u"customPercent"_s, QString::number(c.percent));
        EXPECT_FALSE(child(d, u"pinBadge"_s)->isVisibleTo(d));
        click(child(d, u"applyDiscount"_s));
        settleEvents();
        EXPECT_EQ(pinPrompt(), nullptr);
        EXPECT_EQ(applied, (QList<DiscountInfo>{{c.percent, DiscountType::percentage}}));
        EXPECT_TRUE(audit->getRecent().isEmpty());
    }
}

TEST_F(DiscountDialogTest, RemoveClearsTheDiscountAndCloseChangesNothing)
{
    auto *d = openDialog({50, DiscountType::fixed}, 1000);
    click(child(d, u"removeDiscount"_s));
    settleEvents();
    // Removal is reported through the same callback as a zero percentage, even though the discount
    // removed was a fixed amount.
    EXPECT_EQ(applied, (QList<DiscountInfo>{{0, DiscountType::percentage}}));

    applied.clear();
    d = openDialog({50, DiscountType::fixed}, 1000);
    QTest::keyClick(d, Qt::Key_Escape);
    settleEvents();
    ASSERT_TRUE(answer->done);
    // The outer optional says the task ended without an error, the inner one whether the dialog
    // gave a discount. Escape leaves the inner one empty, which differs from the zero discount
    // that Remove applies.
    EXPECT_FALSE(answer->value->has_value());
    EXPECT_TRUE(applied.isEmpty());
}

} // namespace
