/*
 * Drives the cash reconciliation section through its named fields and buttons, then checks what
 * the screen shows against what the services stored. CashSectionTest opens a section over the
 * fixture's services; type(), press() and the helpers built on them act as the user, while
 * figure(), rows() and cashOutRows() read the result back. The section takes its time from the
 * fixture's now, so a test assigns it before the action that should carry the new time. Toasts and
 * prompts pile up from step to step, which is why they are cleared before a check that expects an
 * exact list.
 */
#include "back_office_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/widgets/themed_label.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_repository.h"
#include "features/inventory/ui/back_office_kit.h"
#include "support/log_capture.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

class CashSectionTest : public BackOfficeUiFixture
{
protected:
    // Replaces a section opened earlier, so a second call shows what the services kept rather than
    // what the old widgets held. The old one is deleted at once, and the QPointer makes the first
    // call, with nothing to delete, harmless.
    CashReconciliationSection *open()
    {
        delete section.data();
        section = place(new CashReconciliationSection(host, counts.get(), cashOuts.get(),
                                                      settings.get(), audit.get()));
        return section;
    }
    QString figure(const QString &caption) const { return section->figure(caption)->text(); }
    QColor figureColor(const QString &caption) const
    {
        return section->figure(caption)->shownColor();
    }
    QLineEdit *field(const QString &name) const { return section->field(name); }
    // Clears first because key clicks insert into the text already there. Real key events are
    // used, not setText(), which would bypass the field's validator.
    void type(const QString &name, const QString &text)
    {
        field(name)->clear();
        field(name)->setFocus();
        QTest::keyClicks(field(name), text);
    }
    void press(const QString &name) { click(section->button(name)); }
    void takeOutCash(const QString &amount, const QString &reason)
    {
        type(u"cashOutAmount"_s, amount);
        type(u"cashOutReason"_s, reason);
        press(u"addCashOut"_s);
    }
    // Types the note even when it is empty, so the note of an earlier count is not carried into
    // this one. Once a count is stored its form is hidden; press recount before calling this
    // again.
    void countDrawer(const QString &amount, const QString &note = {})
    {
        type(u"countField"_s, amount);
        type(u"noteField"_s, note);
        press(u"submitCount"_s);
    }
    // One string per table row, its cells joined by " | ", in the order the table shows them.
    QStringList rows() const
    {
        QStringList out;
        CashHistoryTable *table = section->historyTable();
        for (int i = 0; i < table->rowCount(); ++i)
            out << table->rowTexts(i).join(u" | "_s);
        return out;
    }
    QStringList cashOutRows() const
    {
        QStringList out;
        for (const CashOutEntry &e : section->todaysCashOuts())
            out << e.reason + u" "_s + CashDifference::money(e.amount);
        return out;
    }
    // Writes the record straight into the service's box under its day key, which lets a test place
    // counts on past days without moving the clock or going through the form. Call it before
    // open(), so the section finds the records when it loads.
    void storeCount(const QString &dayKey, double expected, double actual,
                    const QDateTime &countedAt, const QString &by = u"Owner"_s)
    {
        CashReconciliationRecord r = count(dayKey, expected, actual, countedAt);
        r.countedBy = by;
        box(CashReconciliationService::BoxName).put(dayKey, Store::toJsonText(r.toMap()));
    }

    QPointer<CashReconciliationSection> section;
};

} // namespace

// 2000 + 3500 - 300 - 200 = 5000: the day as a cashier runs it, from the first cash-out to the
// count and its history row.
TEST_F(CashSectionTest, ADayFromCashOutsToAMatchingCount)
{
    configure({.businessStartHour = 6, .defaultOpeningFloat = 2000.0});
    bill(u"B1"_s, at(3, 10, 9), 3000, cash(3000));
    // Only the cash part of a split bill reaches the drawer: 3000 from B1 and 500 from B2 make
    // 3500, while the 200 paid by UPI stays out.
    bill(u"B2"_s, at(3, 10, 10), 700, {{PaymentMethod::cash, 500}, {PaymentMethod::upi, 200}});
    refund(u"B1"_s, at(3, 10, 11), 200);
    open();
    EXPECT_EQ(figure(u"Starting Cash"_s), u"₹2000"_s);
    // Before the first count the expected amount is withheld along with the difference; only the
    // starting cash has a value.
    EXPECT_EQ(figure(u"Should Have"_s), u"—"_s);
    EXPECT_EQ(figure(u"Counted"_s), u"—"_s);
    EXPECT_EQ(figure(u"Difference"_s), u"PENDING"_s);
    EXPECT_EQ(figureColor(u"Difference"_s), BackOffice::colors().inkMuted);
    EXPECT_EQ(field(u"floatField"_s)->text(), u"2000"_s);
    EXPECT_EQ(section->findChild<ThemedLabel *>(u"cashHistoryEmptyText"_s)->text(),
              u"No days recorded yet"_s);

    // Each call has one fault: an amount of 0 with a good reason, then a good amount with a reason
    // of spaces only. Each must be refused with its own message.
    takeOutCash(u"0"_s, u"Milk"_s);
    takeOutCash(u"100"_s, u"  "_s);
    EXPECT_EQ(toasts(),
              QStringList({u"Enter a valid amount"_s, u"Enter what the cash was used for"_s}));
    clearToasts();
    takeOutCash(u"180"_s, u"Milk"_s);
    // An hour after the milk, so the two entries have different times and the list can be seen to
    // put the newer one first.
    now = at(3, 10, 13);
    takeOutCash(u"120"_s, u"Ice"_s);
    EXPECT_EQ(toasts(), QStringList({u"Cash-out recorded"_s, u"Cash-out recorded"_s}));
    EXPECT_EQ(cashOutRows(), QStringList({u"Ice ₹120"_s, u"Milk ₹180"_s}));
    // A recorded cash-out empties both fields, ready for the next one.
    EXPECT_TRUE(field(u"cashOutAmount"_s)->text().isEmpty());
    EXPECT_TRUE(field(u"cashOutReason"_s)->text().isEmpty());
    // 180 + 120; the two refused entries add nothing.
    EXPECT_EQ(figure(u"Taken Out"_s), u"₹300"_s);
    EXPECT_TRUE(prompts.isEmpty()); // no threshold: no PIN
    EXPECT_TRUE(auditLines().contains(u"Owner: Recorded cash-out of ₹180 for Milk"_s));

    clearToasts();
    now = at(3, 10, 21, 5);
    // The count is made under the C locale, so the clock time and amounts checked below must not
    // lean on the machine's own default. The previous default is put back straight after, before
    // any check can leave the test.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    countDrawer(u"5000"_s, u"  gave change for a torn note "_s);
    QLocale::setDefault(previous);
    EXPECT_TRUE(prompts.isEmpty()); // a count asks no PIN
    EXPECT_EQ(toasts(), QStringList{u"Drawer matches exactly"_s});
    EXPECT_EQ(figure(u"Should Have"_s), u"₹5000"_s);
    EXPECT_EQ(figure(u"Counted"_s), u"₹5000"_s);
    EXPECT_EQ(figure(u"Difference"_s), u"MATCHED"_s);
    EXPECT_EQ(figureColor(u"Difference"_s), BackOffice::colors().success);
    EXPECT_TRUE(field(u"countField"_s)->text().isEmpty());
    // isVisibleTo() asks whether the field itself was hidden inside the section, whatever the
    // state of the window around it.
    EXPECT_FALSE(field(u"countField"_s)->isVisibleTo(section));
    EXPECT_EQ(section->findChild<ThemedLabel *>(u"countedAt"_s)->text(),
              u"Counted at 9:05 PM by Owner on Till A."_s);
    // The spaces typed around the note are gone.
    EXPECT_EQ(section->findChild<ThemedLabel *>(u"countNote"_s)->text(),
              u"Note: gave change for a torn note"_s);
    // The row names the deductions behind the expected amount: 300 taken out and 200 refunded.
    EXPECT_EQ(rows(), QStringList{u"2026-03-10 | Counted by Owner on Till A (\u2212₹300 out, "
                                  u"\u2212₹200 refunded) | ₹5000 | ₹5000 | MATCHED"_s});

    // RECOUNT shows the form again; a paisa short stands as the day's count, above the first.
    press(u"recount"_s);
    EXPECT_TRUE(field(u"countField"_s)->isVisibleTo(section));
    clearToasts();
    // A minute later, so this count is newer than the first and becomes the one the figures show.
    now = at(3, 10, 21, 6);
    countDrawer(u"4999.99"_s);
    EXPECT_EQ(toasts(), QStringList{u"Recorded — drawer is short"_s});
    // 4999.99 - 5000 = -0.01. Even one paisa counts as a difference and is not rounded away to a
    // match.
    EXPECT_EQ(figure(u"Difference"_s), u"-₹0.01"_s);
    EXPECT_EQ(figureColor(u"Difference"_s), BackOffice::colors().error);
    ASSERT_EQ(rows().size(), 2);
    EXPECT_TRUE(rows().first().endsWith(u"₹5000 | ₹4999.99 | -₹0.01"_s));
    EXPECT_TRUE(rows().last().endsWith(u"₹5000 | ₹5000 | MATCHED"_s));
    // This count had no note, so the label is hidden instead of keeping the first count's text.
    EXPECT_TRUE(section->findChild<ThemedLabel *>(u"countNote"_s)->isHidden());

    // A count 120 over.
    press(u"recount"_s);
    clearToasts();
    now = at(3, 10, 21, 7);
    countDrawer(u"5120"_s);
    EXPECT_EQ(toasts(), QStringList{u"Recorded — drawer has extra cash"_s});
    EXPECT_EQ(figure(u"Difference"_s), u"+₹120"_s);
    // Extra cash is a warning, a shortage an error; the two colours must stay apart.
    EXPECT_EQ(figureColor(u"Difference"_s), BackOffice::colors().warning);

    // The section opened again shows the stored day.
    open();
    // A new section with no typing behind it: the figure is the last of the three counts, read
    // from the service.
    EXPECT_EQ(figure(u"Counted"_s), u"₹5120"_s);
    EXPECT_EQ(cashOutRows().size(), 2);
}

// Checks the filter on the four amount fields key by key, then that text which gets through it
// without being an amount still cannot become a count.
TEST_F(CashSectionTest, AmountFieldsTakeOnlyRupeesAndPaise)
{
    open();
    // The threshold field belongs to the approval settings, so they are opened before typing into
    // it.
    section->setApprovalSettingsOpen(true);
    for (const QString &name :
         {u"floatField"_s, u"cashOutAmount"_s, u"thresholdField"_s, u"countField"_s}) {
        SCOPED_TRACE(name.toStdString());
        field(name)->clear();
        // The third decimal is refused as it is typed, which leaves 1.23.
        QTest::keyClicks(field(name), u"1.234"_s);
        EXPECT_EQ(field(name)->text(), u"1.23"_s);
        field(name)->clear();
        // The minus sign and the letter are refused too, so the keys that remain are 7, the first
        // point, 5 and 1.
        QTest::keyClicks(field(name), u"-7a.5.1"_s); // the second point is refused
        EXPECT_EQ(field(name)->text(), u"7.51"_s);
    }
    clearToasts();
    countDrawer(QString());
    EXPECT_EQ(toasts(), QStringList{u"Enter the amount counted in the drawer"_s});
    // A lone point is made of permitted characters but is no amount, so the day must still have no
    // record.
    countDrawer(u"."_s);
    EXPECT_FALSE(counts->getRecordFor(u"2026-03-10"_s));
}

// Threshold 500: 500 needs no PIN, 500.01 asks the manager; a refused PIN records nothing and
// says nothing. With no staff member active, every change is the owner's.
TEST_F(CashSectionTest, ManagerApprovalForLargeCashOutsAndRemovals)
{
    open();
    section->setApprovalSettingsOpen(true);
    // 0 is refused before the PIN is asked for: the prompt list checked after the next save holds
    // that save's prompt alone.
    type(u"thresholdField"_s, u"0"_s);
    press(u"saveThreshold"_s);
    EXPECT_EQ(toasts(), QStringList{u"Enter an amount above 0, or leave blank"_s});
    clearToasts();
    type(u"thresholdField"_s, u"500"_s);
    press(u"saveThreshold"_s);
    EXPECT_EQ(prompts, QStringList{u"owner: Enter the Owner PIN to set the cash-out approval "
                                   u"threshold to ₹500"_s});
    EXPECT_EQ(settings->getSettings().cashOutPinThreshold, std::optional<double>(500.0));
    EXPECT_EQ(toasts(), QStringList{u"Cash-outs above ₹500 now need manager approval"_s});

    prompts.clear();
    clearToasts();
    // Exactly at the threshold, which is not above it, so the entry goes in without a prompt.
    takeOutCash(u"500"_s, u"Gas"_s);
    EXPECT_TRUE(prompts.isEmpty());
    // The prompt reads this flag when it is opened, so it is set before the press.
    managerAnswer = false;
    takeOutCash(u"500.01"_s, u"Vegetables"_s);
    EXPECT_EQ(prompts, QStringList{u"manager: Enter the manager PIN to record a cash-out above "
                                   u"₹500"_s});
    EXPECT_EQ(cashOutRows(), QStringList{u"Gas ₹500"_s});
    // This toast belongs to the gas; the refused entry adds none.
    EXPECT_EQ(toasts(), QStringList{u"Cash-out recorded"_s});
    EXPECT_EQ(field(u"cashOutAmount"_s)->text(), u"500.01"_s); // kept for another try

    // Removing asks the manager too; refused, the entry stays.
    prompts.clear();
    clearToasts();
    // Gas is the only entry left, so the first remove button found is its own.
    click(section->findChild<QWidget *>(u"removeCashOut"_s));
    EXPECT_EQ(prompts, QStringList{u"manager: Enter the manager PIN to remove this cash-out "
                                   u"entry"_s});
    EXPECT_EQ(cashOutRows().size(), 1);
    managerAnswer = true;
    click(section->findChild<QWidget *>(u"removeCashOut"_s));
    EXPECT_TRUE(cashOutRows().isEmpty());
    EXPECT_EQ(toasts(), QStringList{u"Cash-out entry removed"_s});
    EXPECT_EQ(figure(u"Taken Out"_s), u"₹0"_s);
    // Sorted so that the check is on which lines exist, not on their order. There are three:
    // neither the refused cash-out nor the refused removal leaves a line.
    QStringList lines = auditLines();
    lines.sort();
    EXPECT_EQ(lines, QStringList({u"Owner: Deleted cash-out entry: ₹500 for Gas"_s,
                                  u"Owner: Recorded cash-out of ₹500 for Gas"_s,
                                  u"Owner: Set cash-out threshold to ₹500"_s}));

    // An entry already removed elsewhere while the prompt was open: nothing more happens.
    takeOutCash(u"80"_s, u"Tea"_s);
    // A copy, so the id outlives the entry that the prompt is about to delete.
    const CashOutEntry tea = section->todaysCashOuts().first();
    // Stands in for another place that deletes the entry while the PIN is being typed: it removes
    // the entry through the service, then approves. The section must look the entry up again after
    // the prompt, find it gone, and neither show a toast nor write an audit line for a removal it
    // did not make. It replaces the fixture's prompt for the rest of this test and records nothing
    // in prompts.
    CashReconciliationSection::setManagerPrompt([&](QWidget *, QString) -> QCoro::Task<bool> {
        cashOuts->deleteEntry(tea.id);
        co_return true;
    });
    clearToasts();
    // Taken after the tea was recorded, so the comparison below covers the removal alone.
    const int audited = int(audit->getRecent().size());
    click(section->findChild<QWidget *>(u"removeCashOut"_s));
    EXPECT_TRUE(cashOutRows().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(int(audit->getRecent().size()), audited);

    // A blank threshold, after the owner's PIN, removes it.
    prompts.clear();
    clearToasts();
    // Blank means no threshold, whereas 0 was refused above. Removing it has its own prompt text
    // and leaves the setting without a value.
    field(u"thresholdField"_s)->clear();
    press(u"saveThreshold"_s);
    EXPECT_EQ(prompts, QStringList{u"owner: Enter the Owner PIN to remove the cash-out "
                                   u"approval threshold"_s});
    EXPECT_FALSE(settings->getSettings().cashOutPinThreshold);
    EXPECT_EQ(toasts(), QStringList{u"Cash-out approval threshold cleared"_s});
}

// Covers the order of checks when starting cash is saved: the amount first, then the owner's PIN,
// then the write and its audit line, which names the active cashier and not the owner who
// approved.
TEST_F(CashSectionTest, StartingCashNeedsTheOwnerAndIsAuditedByTheActor)
{
    configure({.assignedCashier = u"Ravi"_s});
    open();
    // An empty field fails on the amount, so the owner is not asked.
    field(u"floatField"_s)->clear();
    press(u"saveFloat"_s);
    EXPECT_EQ(toasts(), QStringList{u"Enter a valid amount"_s});
    EXPECT_TRUE(prompts.isEmpty());

    clearToasts();
    ownerAnswer = false;
    type(u"floatField"_s, u"1500"_s);
    press(u"saveFloat"_s);
    EXPECT_EQ(prompts, QStringList{u"owner: Enter the Owner PIN to change the starting cash"_s});
    // A refused PIN leaves the setting at 0 and, as with cash-outs, shows no toast.
    EXPECT_DOUBLE_EQ(settings->getSettings().defaultOpeningFloat, 0.0);
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(figure(u"Starting Cash"_s), u"₹0"_s); // what is saved, not what is typed

    ownerAnswer = true;
    // 0 is a valid starting cash, unlike a cash-out of 0.
    type(u"floatField"_s, u"0"_s);
    press(u"saveFloat"_s);
    type(u"floatField"_s, u"1500"_s);
    press(u"saveFloat"_s);
    EXPECT_DOUBLE_EQ(settings->getSettings().defaultOpeningFloat, 1500.0);
    EXPECT_EQ(toasts(), QStringList({u"Starting cash saved"_s, u"Starting cash saved"_s}));
    EXPECT_TRUE(auditLines().contains(u"Ravi: Changed starting cash to ₹1500"_s));
    EXPECT_TRUE(auditLines().contains(u"Ravi: Changed starting cash to ₹0"_s));
}

// Typed starting cash counts only once saved: Enter in the field saves as SAVE does, the tile
// shows the saved amount, and a count takes the amount saved when it is made.
TEST_F(CashSectionTest, EnterSavesTheStartingCashThatTheCountUses)
{
    configure({.businessStartHour = 6});
    bill(u"B1"_s, at(3, 10, 9), 500, cash(500));
    open();
    type(u"floatField"_s, u"2000"_s);
    EXPECT_EQ(figure(u"Starting Cash"_s), u"₹0"_s);
    QTest::keyClick(field(u"floatField"_s), Qt::Key_Return);
    settle();
    EXPECT_EQ(prompts, QStringList{u"owner: Enter the Owner PIN to change the starting cash"_s});
    EXPECT_DOUBLE_EQ(settings->getSettings().defaultOpeningFloat, 2000.0);
    EXPECT_EQ(toasts(), QStringList{u"Starting cash saved"_s});
    EXPECT_EQ(figure(u"Starting Cash"_s), u"₹2000"_s);

    // Typed but not saved: neither the tile nor the count takes it.
    type(u"floatField"_s, u"2300"_s);
    EXPECT_EQ(figure(u"Starting Cash"_s), u"₹2000"_s);
    clearToasts();
    // 2000 saved + 500 in cash = 2500. Had the count used the 2300 still in the field, it would
    // expect 2800 and report a shortage.
    countDrawer(u"2500"_s);
    EXPECT_EQ(toasts(), QStringList{u"Drawer matches exactly"_s});
    EXPECT_EQ(figure(u"Should Have"_s), u"₹2500"_s);
    ASSERT_TRUE(counts->getRecordFor(u"2026-03-10"_s));
    // The record keeps the starting cash it was counted with, so a later change of the setting
    // cannot alter it.
    EXPECT_DOUBLE_EQ(counts->getRecordFor(u"2026-03-10"_s)->openingFloat, 2000.0);

    // Saved after the count: the stored count stays until a recount, and the toast says so.
    clearToasts();
    type(u"floatField"_s, u"2300"_s);
    press(u"saveFloat"_s);
    EXPECT_EQ(toasts(),
              QStringList{u"Starting cash saved — RECOUNT to use it for today's count"_s});
    // Once a count exists the tile shows that count's own starting cash, 2000, though 2300 is now
    // saved.
    EXPECT_EQ(figure(u"Starting Cash"_s), u"₹2000"_s);
    press(u"recount"_s);
    clearToasts();
    // The recount takes the new setting: 2300 + 500 = 2800.
    countDrawer(u"2800"_s);
    EXPECT_EQ(toasts(), QStringList{u"Drawer matches exactly"_s});
    EXPECT_EQ(figure(u"Starting Cash"_s), u"₹2300"_s);
}

// At the counter's 1280×800 the left column scrolls: SUBMIT COUNT came into view only by
// scrolling, Enter in the count's fields did nothing, and after a count the keyboard landed in
// the history search.
TEST_F(CashSectionTest, EnterSubmitsTheCountWhoseButtonIsInView)
{
    configure({.businessStartHour = 6});
    bill(u"B1"_s, at(3, 10, 9), 500, cash(500));
    open();
    section->setGeometry(20, 20, 1240, 560); // what the Operations tab leaves it at 1280×800
    // QApplication::focusWidget() reports a widget only in the active window, so the focus checks
    // below need this one active.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host));
    settle();
    auto *column = section->findChild<QScrollArea *>(u"cashLeftColumn"_s);
    ASSERT_NE(column, nullptr);
    // Maps the widget's rectangle into the viewport and asks for the whole of it; a button cut off
    // at the edge does not count as in view.
    const auto inView = [column](QWidget *w) {
        const QRect shown(w->mapTo(column->viewport(), QPoint(0, 0)), w->size());
        return column->viewport()->rect().contains(shown);
    };

    // Typing gives the field the focus. The submit button must then be fully in view without the
    // test scrolling anything.
    type(u"countField"_s, u"500"_s);
    settle();
    EXPECT_TRUE(inView(section->button(u"submitCount"_s)));
    QTest::keyClick(field(u"countField"_s), Qt::Key_Return);
    settle();
    EXPECT_EQ(toasts(), QStringList{u"Drawer matches exactly"_s});
    // The submitted form is hidden, so focus has to move somewhere; it goes to the button that
    // opens the form again.
    EXPECT_EQ(QApplication::focusWidget(), section->button(u"recount"_s));

    // A recount from the note field.
    press(u"recount"_s);
    clearToasts();
    // 450 against the 500 expected, so the drawer is 50 short.
    type(u"countField"_s, u"450"_s);
    type(u"noteField"_s, u"short change"_s);
    QTest::keyClick(field(u"noteField"_s), Qt::Key_Return);
    settle();
    EXPECT_EQ(toasts(), QStringList{u"Recorded — drawer is short"_s});
    EXPECT_NE(QApplication::focusWidget(), field(u"historySearch"_s));
}

// Five stored days, chosen so that each range and each kind of difference picks a different set,
// are narrowed step by step by range, kind and search.
TEST_F(CashSectionTest, HistoryFiltersTotalsAndDeductions)
{
    now = at(3, 20, 1); // 01:00: the business day (start hour 6) is still the 19th
    configure({.businessStartHour = 6});
    storeCount(u"2026-03-19"_s, 1000, 1100, at(3, 20, 0, 30), u"Asha"_s); // +100, today
    storeCount(u"2026-03-18"_s, 1000, 850, at(3, 18, 22), u"Ravi"_s);     // -150
    storeCount(u"2026-03-15"_s, 1000, 1000, at(3, 15, 22), u"Owner"_s);   // matched
    storeCount(u"2026-02-27"_s, 1000, 999.99, at(2, 27, 22), u"Owner"_s); // a paisa short
    // Built by hand because storeCount() takes no cash-out or refund totals.
    CashReconciliationRecord withDeductions = count(u"2026-03-01"_s, 500, 500, at(3, 1, 22));
    withDeductions.countedBy = u"Asha"_s;
    withDeductions.cashOutTotal = 300;
    withDeductions.cashRefundTotal = 50;
    box(CashReconciliationService::BoxName)
        .put(u"2026-03-01"_s, Store::toJsonText(withDeductions.toMap()));
    open();
    ASSERT_EQ(rows().size(), 5);
    // Fourth although it was stored last: rows run from the newest business day to the oldest, and
    // only 27 February is older.
    EXPECT_EQ(rows().at(3), u"2026-03-01 | Counted by Asha (\u2212₹300 out, \u2212₹50 refunded) "
                            u"| ₹500 | ₹500 | MATCHED"_s);
    EXPECT_TRUE(section->totalLine().isEmpty()); // no filter: no total

    click(section->findChild<QWidget *>(u"range Today"_s));
    EXPECT_EQ(rows().size(), 1); // counted after local midnight, for the previous business day
    click(section->findChild<QWidget *>(u"range Week"_s));
    // The 19th, the 18th and the 15th.
    EXPECT_EQ(rows().size(), 3);
    click(section->findChild<QWidget *>(u"range Month"_s));
    // Adds 1 March and still leaves out 27 February, which is only 20 days back: the range is the
    // calendar month, not a span of thirty days.
    EXPECT_EQ(rows().size(), 4);

    click(section->findChild<QWidget *>(u"range Week"_s));
    // Kinds add up instead of replacing each other. Short keeps the 18th, Over adds the 19th, and
    // the matched 15th drops out, so the total is 100 - 150 = -50 over 2 days.
    click(section->findChild<QWidget *>(u"kind Short"_s));
    click(section->findChild<QWidget *>(u"kind Over"_s));
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(section->totalLine(), u"Total difference for this view: -₹50 across 2 days"_s);
    auto *total = section->findChild<ThemedLabel *>(u"totalDifference"_s);
    EXPECT_TRUE(total->isVisibleTo(section));
    EXPECT_EQ(total->shownColor(), BackOffice::colors().error);
    // The search ignores case and outer spaces and works on top of the range and kinds. Asha also
    // counted on 1 March, but that day is outside the week, so one day with +100 remains.
    QTest::keyClicks(field(u"historySearch"_s), u" ASHA "_s);
    EXPECT_EQ(section->totalLine(), u"Total difference for this view: +₹100 across 1 day"_s);
    EXPECT_EQ(total->shownColor(), BackOffice::colors().warning);

    // Clear empties the kinds and the search but keeps the week.
    click(section->findChild<QWidget *>(u"clearFilters"_s));
    // The range does not count as an active filter: the week is still chosen here.
    EXPECT_FALSE(section->hasActiveFilters());
    EXPECT_TRUE(field(u"historySearch"_s)->text().isEmpty());
    EXPECT_EQ(rows().size(), 3);
    EXPECT_TRUE(section->findChild<QWidget *>(u"range Week"_s)->property("checked").toBool());

    // The paisa short is short everywhere, the day key is searchable.
    click(section->findChild<QWidget *>(u"range All"_s));
    click(section->findChild<QWidget *>(u"kind Short"_s));
    QStringList shortDays;
    for (const CashReconciliationRecord &r : section->visibleHistory())
        shortDays << r.businessDayKey;
    EXPECT_EQ(shortDays, QStringList({u"2026-03-18"_s, u"2026-02-27"_s}));
    // Each stored day key starts with 2026, so this search finds nothing and the empty text must
    // speak of the filter, not of a history without days.
    QTest::keyClicks(field(u"historySearch"_s), u"2025"_s);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(section->findChild<ThemedLabel *>(u"cashHistoryEmptyText"_s)->text(),
              u"Nothing matches this filter"_s);
    // The button shown in the empty list clears the kind and the search as well; with the range at
    // All, the five days return.
    click(section->findChild<QWidget *>(u"emptyClearFilters"_s));
    EXPECT_EQ(rows().size(), 5);
}

// Runs a pull against a local server, first with one bad record among good ones, then with a
// server error. A bad record costs only itself, and a failed pull costs nothing already listed.
TEST_F(CashSectionTest, APullStoresWellFormedCountsAndListsThem)
{
    LoopbackCloudServer server;
    // The API root is process-wide, so it is reset at the end of the test.
    ApiClient::setCloudApiRoot(server.apiRoot());
    VendorDataRepository repository(ApiClient::client());
    // Holds the local repository by reference, so a refresh that uses this hook must finish inside
    // the test.
    CashReconciliationSection::setHistoryFetch(
        [&] { return repository.fetchCashReconciliationHistory(); });
    // Well formed except for a countedAt that is no date.
    QJsonObject malformed = count(u"2026-03-08"_s, 100, 100, at(3, 8, 21)).toMap();
    malformed[u"countedAt"_s] = u"last night"_s;
    server.setHistory(u"/vendor-data/cash-reconciliation/history"_s, u"records"_s,
                      QJsonArray{count(u"2026-03-09"_s, 800, 750, at(3, 9, 21)).toMap(), malformed,
                                 count(u"2026-03-07"_s, 600, 600, at(3, 7, 21)).toMap()});
    open();
    LogCapture log;
    // Waits until the pull is over, so the log and the table below are final.
    syncWait(section->refresh());
    EXPECT_EQ(log.matching(u"Pulled drawer count refused"_s).size(), 1);
    QStringList days;
    for (int i = 0; i < section->historyTable()->rowCount(); ++i)
        days << section->historyTable()->rowTexts(i).first();
    // 8 March is missing, and the rest are listed newest first.
    EXPECT_EQ(days, QStringList({u"2026-03-09"_s, u"2026-03-07"_s}));
    EXPECT_FALSE(section->findChild<BackOffice::RefreshButton *>(u"cashRefresh"_s)->isBusy());

    server.setMode(LoopbackCloudServer::Mode::serverError);
    // The failure is logged and not thrown at the caller; the two rows from the first pull stay.
    syncWait(section->refresh());
    EXPECT_EQ(log.matching(u"Cash reconciliation pull failed: "_s).size(), 1);
    EXPECT_EQ(section->historyTable()->rowCount(), 2);
    ApiClient::setCloudApiRoot({});
}

// Each till counts its own drawer against its own cash; the restaurant's cash is shown apart,
// named, with every till's latest count, and another till's count shows as it arrives.
TEST_F(CashSectionTest, ThisTillsDrawerAndTheRestaurantTotalApart)
{
    configure({.defaultOpeningFloat = 1000.0});
    bill(u"A1"_s, at(3, 10, 12), 700, cash(700));
    // Builds the map another till would send. countedOn names the till, and it is what keeps this
    // record apart from this till's own count for the same day.
    const auto theirCount = [](double expected, double actual, const QDateTime &at) {
        CashReconciliationRecord r = count(u"2026-03-10"_s, expected, actual, at);
        r.openingFloat = 1000;
        r.countedBy = u"Ravi"_s;
        r.countedOn = u"counter-pc"_s;
        return r.toMap();
    };
    // Applied before the section opens, so the first look already has a count for the day that is
    // not this drawer's.
    ASSERT_TRUE(counts->applyRemoteRecord(theirCount(1720, 1720, at(3, 10, 20))));
    open();
    EXPECT_EQ(figure(u"Should Have"_s), u"—"_s) << "the other till's count is not this drawer's";
    ASSERT_NE(section->findChild<ThemedLabel *>(u"restaurantTotal"_s), nullptr);

    now = at(3, 10, 21);
    countDrawer(u"1700.50"_s);
    // 1000 starting cash + 700 in cash. The other till's 1720 plays no part.
    EXPECT_EQ(figure(u"Should Have"_s), u"₹1700"_s);
    EXPECT_EQ(figure(u"Counted"_s), u"₹1700.50"_s);
    EXPECT_EQ(figure(u"Difference"_s), u"+₹0.50"_s);
    const auto restaurant = [this]() -> QString {
        return section->findChild<ThemedLabel *>(u"restaurantTotal"_s)->text() + u'\n' +
               section->findChild<ThemedLabel *>(u"restaurantTills"_s)->text();
    };
    // The total adds the tills' latest counts: 1700 + 1720 = 3420 expected and 1700.50 + 1720 =
    // 3420.50 counted.
    EXPECT_EQ(restaurant(),
              u"Restaurant total (2 tills) · SHOULD HAVE ₹3420 · COUNTED ₹3420.50 · +₹0.50\n"
              u"Till A · SHOULD HAVE ₹1700 · COUNTED ₹1700.50 · +₹0.50\n"
              u"counter-pc · SHOULD HAVE ₹1720 · COUNTED ₹1720 · MATCHED"_s);

    // The other till counts again: its line and the total follow, this till's figures stay.
    ASSERT_TRUE(counts->applyRemoteRecord(theirCount(1720, 1700, at(3, 10, 21, 30))));
    // The open section picks up the new count by itself; it only needs its queued events run, not
    // a refresh or a second open().
    settle();
    // The later count replaces that till's earlier one instead of adding to it: 1700.50 + 1700 =
    // 3400.50, which is 19.50 under 3420.
    EXPECT_EQ(restaurant(),
              u"Restaurant total (2 tills) · SHOULD HAVE ₹3420 · COUNTED ₹3400.50 · -₹19.50\n"
              u"Till A · SHOULD HAVE ₹1700 · COUNTED ₹1700.50 · +₹0.50\n"
              u"counter-pc · SHOULD HAVE ₹1720 · COUNTED ₹1700 · -₹20"_s);
    EXPECT_EQ(figure(u"Counted"_s), u"₹1700.50"_s);
}
