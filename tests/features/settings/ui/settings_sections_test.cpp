/*
 * Drives the sections of the settings screen with typed keys, mouse clicks and direct calls, and
 * checks what each action leaves behind. Most tests seed the stored settings with change(), open
 * the screen, act on a section or dialog, let the event loop settle, then compare the stored
 * settings, the requests that reached the loopback server, the toasts and the audit log. Those
 * four records come from the shared fixture and grow through a test, so counts and order matter
 * within one test. Dialog flows are coroutines: a test starts the task, answers the dialog while
 * the task is suspended, and only then waits for it to end. The profile card, the About section
 * and the deletion dialog are also built on their own, without the screen.
 */
#include "features/settings/ui/settings_screen_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_loader_button.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/widgets/loading_overlay.h"
#include "features/printing/ui/live_receipt_preview.h"
#include "features/settings/ui/about_section.h"
#include "features/settings/ui/action_buttons_section.h"
#include "features/settings/ui/business_details_section.h"
#include "features/settings/ui/delete_account_dialog.h"
#include "features/settings/ui/profile_section.h"
#include "features/settings/ui/tax_settings_section.h"
#include "features/settings/ui/theme_mode_section.h"

#include "core/app/url_opener.h"

#include <QDate>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;

namespace {

// Adds only shortcuts to the base fixture; the server, the service, the screen and the recorded
// answers are inherited. The section pointers handed out here belong to the page shown at that
// moment, so tests fetch the section again after moving to another entry.
class SettingsSectionsTest : public SettingsScreenFixture
{
protected:
    // Gives null when the section on show is not the tax one, since qobject_cast checks the real
    // type. The settle() lets the page change finish before the section is read.
    TaxSettingsSection *openTax()
    {
        open();
        screen->selectEntry(u"Tax & GST"_s);
        settle();
        return qobject_cast<TaxSettingsSection *>(screen->section());
    }
    // Selects no entry, so it relies on Business Details being the section the screen shows when
    // it opens. If another entry came first, the cast would give null and the tests using it would
    // fail at their first call.
    BusinessDetailsSection *openBusiness()
    {
        open();
        return qobject_cast<BusinessDetailsSection *>(screen->section());
    }
    // The reply is built when a request arrives, after this function has returned, so the handler
    // holds its own copies of the status and the detail. The refusal stands until the route is set
    // again, which acceptUpdates() does.
    void refuseUpdates(int status, const QString &detail)
    {
        server.route("PUT", u"/auth/update-user-details"_s,
                     [status, detail](const Request &) { return Reply::error(status, detail); });
    }
    void acceptUpdates()
    {
        server.route("PUT", u"/auth/update-user-details"_s, [](const Request &) {
            return Reply::json(QJsonObject{{u"ok"_s, true}});
        });
    }
    // Waits for a task that was started earlier and left suspended, where syncWait() would leave
    // no chance to answer its dialog. A timeout is recorded as a failure but does not stop the
    // test, because the check is an EXPECT. It is a template so that tasks with different result
    // types can be passed.
    template <typename Task> static auto finish(Task &task)
    {
        EXPECT_TRUE(waitFor([&] { return task.isReady(); }));
    }
};

} // namespace

// --- Tax & GST -------------------------------------------------------------------------------

TEST_F(SettingsSectionsTest, AGstinIsSentTrimmedInCapitalsAndSwitchesGstOn)
{
    change([](AppSettings &a) { a.email = u"owner@example.in"_s; });
    open();
    // Calls the screen directly, so the trimming and the capitals checked below are the work of
    // updateGstin() and not of the text field: " 27abcde1234f1z5 " has to leave as
    // "27ABCDE1234F1Z5".
    syncWait(screen->updateGstin(u" 27abcde1234f1z5 "_s));
    ASSERT_EQ(sentUpdates().size(), 1);
    // The whole object is compared, so a further field slipping into the request fails the test
    // just as a wrong GSTIN would.
    EXPECT_EQ(sentUpdates().first(),
              (QJsonObject{{u"email"_s, u"owner@example.in"_s}, {u"gstin"_s, u"27ABCDE1234F1Z5"_s}}));
    EXPECT_EQ(service->getSettings().gstin, u"27ABCDE1234F1Z5"_s);
    EXPECT_TRUE(service->getSettings().gstEnabled);
    // The same GSTIN again is sent and stored again: it is how a till or the account that holds
    // another is put back in step.
    syncWait(screen->updateGstin(u"27ABCDE1234F1Z5"_s));
    ASSERT_EQ(sentUpdates().size(), 2);
    EXPECT_EQ(sentUpdates().last().value(u"gstin"_s).toString(), u"27ABCDE1234F1Z5"_s);
}

// Follows one GSTIN through its states: none stored, refused for its format, applied, then edited
// again. Each part starts from what the one before left on the page, so the order of the parts
// cannot be changed.
TEST_F(SettingsSectionsTest, ApplyingATypedGstinSetsTheRateAndShowsTheRateRow)
{
    TaxSettingsSection *tax = openTax();
    ASSERT_NE(tax, nullptr);
    EXPECT_EQ(tax->gstSubtitle(), u"Apply a GSTIN first — no till charges GST without one"_s);
    EXPECT_FALSE(tax->gstSwitch()->isChoosable());

    // A 0 in the thirteenth place: refused at Apply, saying why.
    QTest::keyClicks(tax->gstinField(), u"27ABCDE1234F0Z5"_s);
    // Validity and the shown error are separate: the text is already known to be wrong here, but
    // the error waits for the first Apply so that an owner typing a GSTIN for the first time is
    // not corrected at every key.
    EXPECT_FALSE(tax->isValid());
    EXPECT_FALSE(tax->showsFormatError()) << "not while the first one is typed";
    QTest::mouseClick(tax->applyButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(toasts().contains(u"Invalid GSTIN format"_s));
    EXPECT_TRUE(tax->showsFormatError());
    EXPECT_FALSE(tax->isApplied());
    // The format check comes before the request, so a malformed GSTIN never reaches the account.
    EXPECT_TRUE(sentUpdates().isEmpty());

    tax->gstinField()->clear();
    QTest::keyClicks(tax->gstinField(), u"27abcde1234f1z5"_s);
    EXPECT_TRUE(tax->applyButton()->isEnabled());
    QTest::mouseClick(tax->applyButton(), Qt::LeftButton);
    // The click only starts the request, so the applied state arrives later from the event loop.
    // The ASSERT stops here on a timeout, as sentUpdates().last() below needs at least one request
    // in the list.
    ASSERT_TRUE(waitFor([&] { return tax->isApplied(); }));
    settle();
    EXPECT_EQ(sentUpdates().last().value(u"gstin"_s).toString(), u"27ABCDE1234F1Z5"_s);
    EXPECT_EQ(tax->gstinField()->text(), u"27abcde1234f1z5"_s) << "kept as typed";
    EXPECT_TRUE(toasts().contains(u"GSTIN applied successfully"_s));
    const AppSettings stored = service->getSettings();
    EXPECT_TRUE(stored.gstEnabled);
    // The test set no rate itself; applying the GSTIN is what leaves GST on at 5 %, and the rate
    // row becomes visible with it.
    EXPECT_EQ(stored.gstRate, 5.0);
    EXPECT_TRUE(tax->gstOn());
    EXPECT_TRUE(tax->gstRateRow()->isVisible());
    EXPECT_EQ(tax->gstRateText(), u"5.0%"_s);
    EXPECT_EQ(tax->gstSwitch()->accessibleName(), u"GST, Enabled"_s);

    // Editing: the pencil, then a change clears the applied state; GST stays as stored.
    QTest::mouseClick(tax->editButton(), Qt::LeftButton);
    EXPECT_TRUE(tax->isEditing());
    // Backspace leaves the 14 characters "27abcde1234f1z". This time the error shows at once,
    // without another Apply, while the stored settings keep the GSTIN's effect.
    QTest::keyClick(tax->gstinField(), Qt::Key_Backspace);
    EXPECT_TRUE(tax->showsFormatError());
    settle();
    EXPECT_TRUE(service->getSettings().gstEnabled);
    EXPECT_EQ(service->getSettings().gstRate, 5.0) << "the rate stays";
}

// Typing in the GSTIN field switched GST off, stored and shared, on every keystroke; applying
// the same GSTIN again then left it off, and nothing was logged.
TEST_F(SettingsSectionsTest, AGstinBeingEditedChangesNothingStoredUntilApply)
{
    change([](AppSettings &a) {
        a.email = u"owner@example.in"_s;
        a.gstin = u"29ABCDE1234F1Z5"_s;
        a.gstEnabled = true;
        a.gstRate = 18.0;
    });
    // A copy of all the settings, compared as a whole below, so a change to any compared field
    // during the edit is noticed and not just one to the GST fields.
    const AppSettings before = service->getSettings();
    TaxSettingsSection *tax = openTax();
    // Counted after the page is open, so that requests made while opening it are not taken for
    // requests caused by typing.
    const qsizetype requests = server.requests().size();
    QTest::mouseClick(tax->editButton(), Qt::LeftButton);
    tax->gstinField()->selectAll();
    QTest::keyClicks(tax->gstinField(), u"27ABCDE12"_s);
    settle();
    EXPECT_EQ(service->getSettings(), before) << "nothing stored while the GSTIN is edited";
    EXPECT_EQ(server.requests().size(), requests) << "nothing sent to the account";
    EXPECT_TRUE(tax->gstOn()) << "GST shows as every till bills it";

    // Left half typed: still nothing changed.
    screen->selectEntry(u"Theme"_s);
    settle();
    EXPECT_EQ(service->getSettings(), before);

    // One Apply and its expected outcome. The toast also decides the expected state of the page:
    // the format toast means not applied and the error shown, the other toast means applied and no
    // error.
    struct Step
    {
        const char *name;
        QString typed;
        QString toast;
        QString storedGstin;
    };
    // The steps run in this order against the same stored settings. The first three must leave
    // 29ABCDE1234F1Z5 in place, so the one step that replaces it has to come last.
    const Step steps[] = {
        {"too short", u"27ABCDE12"_s, u"Invalid GSTIN format"_s, u"29ABCDE1234F1Z5"_s},
        {"no Z in the fourteenth place", u"27ABCDE1234F1A5"_s, u"Invalid GSTIN format"_s,
         u"29ABCDE1234F1Z5"_s},
        {"the same GSTIN again", u"29ABCDE1234F1Z5"_s, u"GSTIN applied successfully"_s,
         u"29ABCDE1234F1Z5"_s},
        {"a new GSTIN", u"27abcde1234f1z5"_s, u"GSTIN applied successfully"_s,
         u"27ABCDE1234F1Z5"_s},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Toasts pile up over the whole test and two steps expect the same text, so the wait is
        // for the count to rise. In the second step "Invalid GSTIN format" is already there once;
        // looking only for its presence would succeed before Apply had done anything.
        const qsizetype shown = toasts().count(step.toast);
        // Leaving the page and coming back ends the edit of the step before. Without it the click
        // on the edit button below would land on the cross, which offers to remove the GSTIN,
        // instead of on the pencil.
        screen->selectEntry(u"Theme"_s);
        screen->selectEntry(u"Tax & GST"_s);
        settle();
        tax = qobject_cast<TaxSettingsSection *>(screen->section());
        QTest::mouseClick(tax->editButton(), Qt::LeftButton);
        tax->gstinField()->selectAll();
        QTest::keyClicks(tax->gstinField(), step.typed);
        QTest::mouseClick(tax->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return toasts().count(step.toast) > shown; }));
        settle();
        const AppSettings stored = service->getSettings();
        EXPECT_EQ(stored.gstin, step.storedGstin);
        EXPECT_TRUE(stored.gstEnabled) << "Apply leaves GST as it was";
        // 18 and not 5 shows that Apply does not put the starting rate over one the owner has set.
        EXPECT_EQ(stored.gstRate, 18.0);
        EXPECT_EQ(tax->isApplied(), step.toast != u"Invalid GSTIN format"_s);
        EXPECT_EQ(tax->showsFormatError(), !tax->isApplied());
        EXPECT_TRUE(tax->gstOn());
    }
    // Applying a GSTIN while GST is already on is not a switch, so none of the four steps may
    // leave such an entry. The filter passes over audit entries about other things.
    EXPECT_TRUE(auditDetails().filter(u"GST switched"_s).isEmpty());
    // The receipt preview beside the section prints the GSTIN applied.
    auto *preview = screen->findChild<LiveReceiptPreview *>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->receiptText().contains(u"27ABCDE1234F1Z5"_s));
    EXPECT_FALSE(preview->receiptText().contains(u"29ABCDE1234F1Z5"_s));

    // Off only by the owner's switch, and logged.
    tax->gstSwitch()->menu()->actions().at(1)->trigger();
    settle();
    EXPECT_FALSE(service->getSettings().gstEnabled);
    EXPECT_EQ(auditDetails().filter(u"GST switched"_s), QStringList{u"GST switched off"_s});
}

TEST_F(SettingsSectionsTest, TheGstSwitchSetsTheRate)
{
    // A GSTIN is stored but the rate is 0, the state in which switching on has to supply a rate.
    change([](AppSettings &a) {
        a.gstin = u"27ABCDE1234F1Z5"_s;
        a.gstEnabled = false;
        a.gstRate = 0.0;
    });
    TaxSettingsSection *tax = openTax();
    EXPECT_TRUE(tax->isApplied());
    EXPECT_EQ(tax->gstSwitch()->shownText(), u"Disabled"_s);

    // choose picks the menu entry; the other two fields are the settings expected after it. The
    // rate row must be visible exactly when GST is on.
    struct Step
    {
        bool choose;
        bool gstEnabled;
        double rate;
    };
    // Off keeps the rate for when GST comes back on.
    const Step steps[] = {{true, true, 5}, {false, false, 5}, {false, false, 5}, {true, true, 5}};
    for (const Step &step : steps) {
        tax->gstSwitch()->menu()->actions().at(step.choose ? 0 : 1)->trigger();
        settle();
        EXPECT_EQ(service->getSettings().gstEnabled, step.gstEnabled);
        EXPECT_EQ(service->getSettings().gstRate, step.rate);
        EXPECT_EQ(tax->gstRateRow()->isVisible(), step.gstEnabled);
    }
    // Each switch is in the audit log, newest first; choosing what it already was is not.
    EXPECT_EQ(auditDetails(),
              (QStringList{u"GST switched on"_s, u"GST switched off"_s, u"GST switched on"_s}));
    // On with a rate already set keeps it.
    change([](AppSettings &a) { a.gstRate = 18.0; });
    screen->selectEntry(u"Theme"_s);
    screen->selectEntry(u"Tax & GST"_s);
    tax = qobject_cast<TaxSettingsSection *>(screen->section());
    // The last step left GST on, so this asks for "on" a second time and calls the handler
    // directly. The section was fetched again after the visit to Theme, so the handler runs on the
    // page now shown.
    tax->handleGstToggle(true);
    settle();
    EXPECT_EQ(service->getSettings().gstRate, 18.0);
    EXPECT_EQ(tax->gstRateText(), u"18.0%"_s);
}

// Goes through the real dialogs once, down to the custom value, and then replaces the picker by
// coroutines that answer at once, so the later cases test only what is done with the answer.
TEST_F(SettingsSectionsTest, RatePickerWithACustomValue)
{
    change([](AppSettings &a) {
        a.gstin = u"27ABCDE1234F1Z5"_s;
        a.gstEnabled = true;
        a.gstRate = 5.0;
    });
    TaxSettingsSection *tax = openTax();
    EXPECT_EQ(tax->gstRateText(), u"5.0%"_s);
    EXPECT_EQ(tax->serviceChargeText(), u"0%"_s);

    // The task is kept and not waited for: it stays suspended until the picker is answered, and
    // waiting here would never let the test reach the dialog.
    auto picking = tax->selectGstRate();
    KavrelDialogShell *picker = openDialog<KavrelDialogShell>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->body()->width(), 340);
    QTest::mouseClick(picker->findChild<QAbstractButton *>(u"rateCustom"_s), Qt::LeftButton);
    settle();
    QLineEdit *field = nullptr;
    // The field is looked for among all widgets of the application, since the custom value is
    // asked for outside what the picker pointer is known to contain. The visibility check skips a
    // hidden field of the same name.
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == u"customRateField"_s && w->isVisible())
            field = qobject_cast<QLineEdit *>(w);
    ASSERT_NE(field, nullptr);
    // The Apply button is searched for below the field's own parent, so both have to stay inside
    // that one widget.
    QWidget *custom = field->parentWidget();
    // A negative number and a text that is no number must both be turned down with the field still
    // open, so the owner can correct the entry without starting over.
    for (const QString &refused : {u"-1"_s, u"abc"_s}) {
        field->setText(refused);
        QTest::mouseClick(custom->findChild<QAbstractButton *>(u"customRateApply"_s),
                          Qt::LeftButton);
        settle();
        EXPECT_TRUE(field->isVisible()) << refused.toStdString() << " leaves the dialog open";
    }
    field->setText(u"7.5"_s);
    QTest::mouseClick(custom->findChild<QAbstractButton *>(u"customRateApply"_s), Qt::LeftButton);
    // Only now can the task end, because the accepted custom value is the answer the picker was
    // waiting for. The rate is read after it, once the answer has been applied.
    finish(picking);
    settle();
    EXPECT_EQ(tax->gstRateText(), u"7.5%"_s);
    EXPECT_EQ(service->getSettings().gstRate, 7.5);

    // The same rate again, or no answer, calls nothing.
    tax->setRatePicker([](QWidget *, QString, QList<RateOption>, double current)
                           -> QCoro::Task<std::optional<double>> { co_return current; });
    // The picker set above returns the current rate, 7.5, so nothing differs from what is stored.
    // All requests are counted, so a call to any address would show.
    const int saves = int(server.requests().size());
    syncWait(tax->selectGstRate());
    EXPECT_EQ(int(server.requests().size()), saves);
    // 150 is accepted: there is no upper bound.
    tax->setRatePicker([](QWidget *, QString, QList<RateOption>, double)
                           -> QCoro::Task<std::optional<double>> { co_return 150.0; });
    // The service charge asks through the same replaceable picker as the GST rate, so the one set
    // just above answers here too.
    syncWait(tax->selectServiceChargePercent());
    EXPECT_EQ(service->getSettings().serviceChargePercent, 150.0);
    EXPECT_EQ(tax->serviceChargeText(), u"150.0%"_s);
}

// Apply changes the screen before the account has answered, so a refusal has to take back both the
// GSTIN and the switch. GST starts off at 0 here, which makes anything left over visible.
TEST_F(SettingsSectionsTest, ARefusedGstinKeepsTheTypedTextAndLaterChangesKeepGstAsItWas)
{
    change([](AppSettings &a) {
        a.email = u"owner@example.in"_s;
        a.gstEnabled = false;
        a.gstRate = 0.0;
    });
    TaxSettingsSection *tax = openTax();
    refuseUpdates(400, u"Exception: GSTIN already registered"_s);
    QTest::keyClicks(tax->gstinField(), u"27ABCDE1234F1Z5"_s);
    QTest::mouseClick(tax->applyButton(), Qt::LeftButton);
    // A refusal raises two toasts, a general one and the server's detail. The detail is shown
    // without its leading "Exception: ", so "Exception: GSTIN already registered" becomes "GSTIN
    // already registered".
    ASSERT_TRUE(waitFor([&] { return toasts().contains(u"Something went wrong"_s); }));
    settle();
    EXPECT_TRUE(toasts().contains(u"GSTIN already registered"_s)) << toasts().join(u'|').toStdString();
    EXPECT_FALSE(tax->isApplied());
    // The 5 % that comes with a first GSTIN must wait for the account to accept it; a refused one
    // leaves the rate at 0.
    EXPECT_EQ(tax->gstRate(), 0.0) << "the rate is not touched";
    EXPECT_EQ(tax->gstinField()->text(), u"27ABCDE1234F1Z5"_s) << "the typed GSTIN stays to retry";
    EXPECT_TRUE(tax->gstinField()->isEnabled());
    EXPECT_TRUE(tax->applyButton()->isVisible());
    EXPECT_TRUE(tax->applyButton()->isEnabled());
    EXPECT_EQ(screen->settings().gstin, QString());
    EXPECT_FALSE(screen->settings().gstEnabled) << "the optimistic switch is undone";

    // A later one-field change keeps GST as it is stored.
    screen->updateServiceChargePercent(10);
    settle();
    const AppSettings stored = service->getSettings();
    EXPECT_EQ(stored.serviceChargePercent, 10.0);
    EXPECT_FALSE(stored.gstEnabled);
    EXPECT_TRUE(stored.gstin.isEmpty());
}

// Unlike the refusal of a first GSTIN, there is a stored one to fall back on here. The field keeps
// the typed text for a retry while the store keeps the old GSTIN, so the two differ on purpose
// until an Apply succeeds.
TEST_F(SettingsSectionsTest, ARefusedNewGstinKeepsTheTypedOneAndTheStoredOneStaysStored)
{
    change([](AppSettings &a) {
        a.email = u"owner@example.in"_s;
        a.gstin = u"29ABCDE1234F1Z5"_s;
        a.gstEnabled = true;
        a.gstRate = 18.0;
    });
    TaxSettingsSection *tax = openTax();
    refuseUpdates(422, u"Invalid GSTIN"_s);
    QTest::mouseClick(tax->editButton(), Qt::LeftButton);
    tax->gstinField()->selectAll();
    QTest::keyClicks(tax->gstinField(), u"27ABCDE1234F1Z5"_s);
    // Calling the task directly waits for the complete answer, so no toast has to be awaited as
    // after a click.
    syncWait(tax->applyGstin());
    settle();
    EXPECT_TRUE(toasts().contains(u"Something went wrong"_s));
    EXPECT_EQ(tax->gstinField()->text(), u"27ABCDE1234F1Z5"_s) << "not put back to the stored one";
    EXPECT_FALSE(tax->isApplied());
    EXPECT_TRUE(tax->gstinField()->isEnabled());
    EXPECT_TRUE(tax->applyButton()->isEnabled());
    EXPECT_EQ(service->getSettings().gstin, u"29ABCDE1234F1Z5"_s);
    // The refused GSTIN changed nothing: GST is on as it was.
    EXPECT_TRUE(service->getSettings().gstEnabled);
    // The switch depends on a GSTIN being stored, not on the text in the field: the old one is
    // still in force, so GST can still be switched.
    EXPECT_TRUE(tax->gstSwitch()->isChoosable());

    // A second Apply of the same text, accepted this time, needs no retyping.
    acceptUpdates();
    syncWait(tax->applyGstin());
    settle();
    EXPECT_TRUE(tax->isApplied());
    EXPECT_EQ(service->getSettings().gstin, u"27ABCDE1234F1Z5"_s);
}

TEST_F(SettingsSectionsTest, TheUpiIdNeedsTheOwnerPinAndLeavesAnAuditEntry)
{
    TaxSettingsSection *tax = openTax();
    tax->vpaField()->setText(u"  spicehub@okhdfcbank "_s);
    // This is the answer the fixture gives to the owner PIN question. False stands for a refused
    // PIN, so saveVpa() has to stop before it stores anything.
    pinAnswer = false;
    syncWait(tax->saveVpa());
    EXPECT_EQ(tax->vpaField()->text(), QString()) << "a refused PIN puts the stored id back";
    EXPECT_TRUE(service->getSettings().upiVpaId.isEmpty());

    pinAnswer = true;
    tax->vpaField()->setText(u"  spicehub@okhdfcbank "_s);
    QTest::mouseClick(tax->findChild<QAbstractButton *>(u"upiSave"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return toasts().contains(u"UPI ID saved"_s); }));
    EXPECT_EQ(service->getSettings().upiVpaId, u"spicehub@okhdfcbank"_s);
    // Each PIN question adds its reason to this list, whether it was granted or not, so the last
    // entry belongs to the save just made.
    EXPECT_EQ(pinReasons.last(), u"Enter the owner PIN to update the UPI payment ID"_s);
    // The list holds exactly one entry, so the attempt with the refused PIN left none. The dash
    // stands for the empty id that was stored before.
    EXPECT_EQ(auditDetails(), QStringList{u"Updated UPI VPA: — → spicehub@okhdfcbank"_s});
    EXPECT_EQ(audit->getRecent().first().actorName, u"Owner"_s);
    settle();
    EXPECT_EQ(tax->activeVpaLine(), u"Active: spicehub@okhdfcbank"_s);

    // Enter in the field saves as Save does.
    tax->vpaField()->setText(u"spicehub@okaxis"_s);
    QTest::keyClick(tax->vpaField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return service->getSettings().upiVpaId == u"spicehub@okaxis"_s; }));
    // Three saves, three questions: the refused one, the Save button and the Enter key. An earlier
    // correct PIN does not cover a later change of the payee.
    EXPECT_EQ(pinReasons.size(), 3);

    // The payee changed again: the entry names the one it replaced.
    tax->vpaField()->setText(u"anil.personal@okaxis"_s);
    syncWait(tax->saveVpa());
    EXPECT_EQ(auditDetails().first(),
              u"Updated UPI VPA: spicehub@okaxis → anil.personal@okaxis"_s);
}

// --- Business Details ------------------------------------------------------------------------

TEST_F(SettingsSectionsTest, SavingOnlyTheTaglineSendsOnlyTheTagline)
{
    change([](AppSettings &a) {
        a.email = u"owner@example.in"_s;
        a.ownerName = u"Ravi Kumar"_s;
        a.fssaiNumber = QString();
    });
    BusinessDetailsSection *business = openBusiness();
    // This is the way in that asks for the owner PIN, and the reason it gives is checked next.
    // Later in the test the form is reopened with toggleEdit().
    syncWait(business->handleEditButtonTap());
    EXPECT_EQ(pinReasons, QStringList{u"Enter the Owner PIN to edit Business Details"_s});
    ASSERT_TRUE(business->isEditing());

    // Blanks around an unchanged value are no change: the form closes without a call.
    business->setText(BusinessDetailsSection::owner, u"  Ravi Kumar  "_s);
    syncWait(business->applyChanges());
    EXPECT_FALSE(business->isEditing());
    EXPECT_TRUE(sentUpdates().isEmpty());
    EXPECT_TRUE(auditDetails().isEmpty());

    business->toggleEdit();
    // Read before the save, because the audit entry names the old value and the save replaces it
    // in the store. An empty one is written as a dash.
    const QString oldTagline = service->getSettings().restaurantTagline;
    business->setText(BusinessDetailsSection::tagline, u"Pure veg since 1998 "_s);
    syncWait(business->applyChanges());
    settle();
    ASSERT_EQ(sentUpdates().size(), 1);
    // Only the changed field travels, next to the e-mail. The blank typed after "1998" is gone
    // here, in the audit entry and in the store alike.
    EXPECT_EQ(sentUpdates().first(), (QJsonObject{{u"email"_s, u"owner@example.in"_s},
                                                  {u"tagline"_s, u"Pure veg since 1998"_s}}));
    EXPECT_EQ(auditDetails(), QStringList{u"Updated business details: tagline: "_s +
                                          (oldTagline.isEmpty() ? u"—"_s : oldTagline) +
                                          u" → Pure veg since 1998"_s});
    EXPECT_TRUE(toasts().contains(u"Business details updated successfully"_s));
    EXPECT_FALSE(business->isEditing());
    EXPECT_EQ(service->getSettings().restaurantTagline, u"Pure veg since 1998"_s);

    // A new FSSAI number is stored and shows in its tile.
    business->toggleEdit();
    business->setText(BusinessDetailsSection::fssai, u"11223344556677"_s);
    syncWait(business->applyChanges());
    settle();
    EXPECT_EQ(service->getSettings().fssaiNumber, u"11223344556677"_s);
    EXPECT_EQ(business->tileText(u"FSSAI No."_s), u"11223344556677"_s);
    // A field without a value shows a dash in its tile rather than an empty space.
    EXPECT_EQ(business->tileText(u"Helpline"_s), u"—"_s);
}

TEST_F(SettingsSectionsTest, AFormClosedWhileSavingStaysClosed)
{
    server.route("PUT", u"/auth/update-user-details"_s, [](const Request &) {
        Reply reply = Reply::json(QJsonObject{{u"ok"_s, true}});
        // The delay keeps the request under way long enough for the test to close the form in
        // between. With an immediate reply the save might be over before the form is closed.
        reply.delay = std::chrono::milliseconds(300);
        return reply;
    });
    BusinessDetailsSection *business = openBusiness();
    syncWait(business->handleEditButtonTap());
    business->setText(BusinessDetailsSection::address, u"12 MG Road, Pune"_s);
    // A QCoro task runs up to its first suspension when it is called, so the saving state can be
    // checked on the next line, before the event loop has run.
    auto saving = business->applyChanges();
    EXPECT_TRUE(business->isSaving());
    // Closing the form does not call off the running save: the address is still stored at the end.
    // The end of the save must therefore set the form closed and not simply flip its state.
    business->toggleEdit(); // the header's Cancel while the save runs
    EXPECT_FALSE(business->isEditing());
    finish(saving);
    settle();
    EXPECT_FALSE(business->isEditing()) << "a successful save never reopens the form";
    EXPECT_FALSE(business->isSaving());
    EXPECT_EQ(service->getSettings().address, u"12 MG Road, Pune"_s);
}

// The field filters typed characters, while validation judges the length. The first is tested with
// single key presses and the second with text set as a whole.
TEST_F(SettingsSectionsTest, PhoneNumbersTakeTenDigitsOrNothing)
{
    BusinessDetailsSection *business = openBusiness();
    syncWait(business->handleEditButtonTap());
    auto *phone = qobject_cast<QLineEdit *>(business->fieldWidget(BusinessDetailsSection::phone));
    ASSERT_NE(phone, nullptr);
    // The keys hold twelve digits: 98, 76, 543 and 21099. The blanks, the letter and the hyphen
    // are dropped without using up room, so the first ten digits make 9876543210 and the last two
    // 9s are refused.
    QTest::keyClicks(phone, u"98 76a543-21099"_s);
    EXPECT_EQ(phone->text(), u"9876543210"_s) << "no blanks, letters or eleventh digit";
    EXPECT_FALSE(business->phoneError());
    // Nine digits, one short. Apply has to stop at the validation, leaving the form open and
    // sending nothing.
    phone->setText(u"987654321"_s);
    EXPECT_EQ(business->phoneError(), u"10 digits required"_s);
    syncWait(business->applyChanges());
    EXPECT_TRUE(toasts().contains(u"Please fix validation errors"_s));
    EXPECT_TRUE(sentUpdates().isEmpty());
    EXPECT_TRUE(business->isEditing());
    // An empty number is valid, so a phone number can be removed; only a partly filled one is an
    // error.
    phone->clear();
    EXPECT_FALSE(business->phoneError());
    EXPECT_TRUE(business->isFormValid());
}

TEST_F(SettingsSectionsTest, TheDraftReachesTheLivePreview)
{
    BusinessDetailsSection *business = openBusiness();
    syncWait(business->handleEditButtonTap());
    business->setText(BusinessDetailsSection::business, u"Spice Hub"_s);
    // The draft settings are optional and read through on the next line, so the test must stop
    // here if the edit did not produce any.
    ASSERT_TRUE(screen->previewSettings().has_value());
    EXPECT_EQ(screen->previewSettings()->businessName, u"Spice Hub"_s);
    EXPECT_TRUE(screen->livePreview()->receiptText().contains(u"Spice Hub"_s));
    EXPECT_NE(service->getSettings().businessName, u"Spice Hub"_s) << "a draft is not saved";
    // Closing the form drops the draft, and the preview goes back to the stored business name.
    business->toggleEdit();
    EXPECT_FALSE(screen->livePreview()->receiptText().contains(u"Spice Hub"_s));
}

// First checks how the stored file name is chosen, then takes real files through picking, a failed
// copy, picking the same file, replacing and removing. Each of these steps starts from the logo
// the one before left.
TEST_F(SettingsSectionsTest, TheLogoIsCopiedUnderItsOwnExtensionAndSwappedIn)
{
    // The extension comes from the last part of the path and keeps its case, as in "shop.JPG".
    // Where that part has none, or has one like "tooLong" or "a b", the name falls back to
    // "business_logo.png"; "logo.jpeg/../x.tooLong" shows that the ".jpeg" of a folder does not
    // count.
    const struct
    {
        const char16_t *picked;
        const char16_t *stored;
    } names[] = {
        {u"shop.JPG", u"business_logo.JPG"},
        {u"logo", u"business_logo.png"},
        {u"my.logos/logo", u"business_logo.png"}, // a dot in the folder is not an extension
        {u"logo.jpeg/../x.tooLong", u"business_logo.png"},
        {u"logo.a b", u"business_logo.png"},
    };
    for (const auto &n : names)
        EXPECT_EQ(BusinessDetailsSection::logoFileName(QString::fromUtf16(n.picked)),
                  QString::fromUtf16(n.stored));

    const QString dir = folder.root();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Both files hold PNG data whatever their names say, so the test needs no image writer for
    // WebP. The stored extension follows the name, and the logo still has to show from the data.
    ASSERT_TRUE(image.save(dir + u"/shop.JPG"_s, "PNG"));
    ASSERT_TRUE(image.save(dir + u"/second.webp"_s, "PNG"));

    BusinessDetailsSection *business = openBusiness();
    pickedFile = dir + u"/shop.JPG"_s;
    syncWait(business->pickLogo());
    settle();
    const QString first = service->getSettings().logoPath;
    EXPECT_TRUE(first.endsWith(u"/business_logo.JPG"_s)) << first.toStdString();
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(business->showsLogoImage());

    // A failed copy keeps the old logo and its path.
    pickedFile = dir + u"/missing.png"_s;
    syncWait(business->pickLogo());
    settle();
    // The path and the file are both checked: a path without its file, or a file no longer
    // referred to, would each lose the logo.
    EXPECT_EQ(service->getSettings().logoPath, first);
    EXPECT_TRUE(QFile::exists(first));
    const QStringList shown = toasts();
    // Only the start of the toast is compared, because the rest gives the reason of the failed
    // copy.
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [](const QString &t) {
        return t.startsWith(u"Could not set logo: "_s);
    })) << shown.join(u'|').toStdString();

    // The stored logo picked again replaces itself and stays.
    pickedFile = first;
    // Source and target are the same file here. Clearing away the old logo as in a normal
    // replacement would delete the very file the settings point to.
    syncWait(business->pickLogo());
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(service->getSettings().logoPath, first);

    // Another extension: the first file goes once the new one is in place.
    pickedFile = dir + u"/second.webp"_s;
    syncWait(business->pickLogo());
    settle();
    const QString second = service->getSettings().logoPath;
    EXPECT_TRUE(second.endsWith(u"/business_logo.webp"_s));
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(first));
    // The new logo is not to leave a file with the ".incoming" ending beside it once the swap is
    // complete.
    EXPECT_FALSE(QFile::exists(second + u".incoming"_s));

    // Removing takes away the file as well as the stored path, so no unused logo stays in the
    // folder.
    business->removeLogo();
    settle();
    EXPECT_TRUE(service->getSettings().logoPath.isEmpty());
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_FALSE(business->showsLogoImage());
}

// --- Theme, profile, about ---------------------------------------------------------------------

TEST_F(SettingsSectionsTest, ChoosingATileAppliesItsMode)
{
    open();
    screen->selectEntry(u"Theme"_s);
    auto *theme = qobject_cast<ThemeModeSection *>(screen->section());
    ASSERT_NE(theme, nullptr);
    EXPECT_TRUE(theme->option(AppThemeMode::light)->isSelected());
    QTest::mouseClick(theme->option(AppThemeMode::dark), Qt::LeftButton);
    settle();
    // The fixture records each call that applies a mode. The list, the stored setting and the
    // selected tile must agree after a single click.
    EXPECT_EQ(themeModes, QList<AppThemeMode>{AppThemeMode::dark});
    EXPECT_EQ(service->getSettings().themeMode, AppThemeMode::dark);
    EXPECT_TRUE(theme->option(AppThemeMode::dark)->isSelected());
    EXPECT_FALSE(theme->option(AppThemeMode::light)->isSelected());
    EXPECT_EQ(theme->option(AppThemeMode::dark)->accessibleName(), u"Dark Mode, selected"_s);
    // The chosen tile again calls again; Enter chooses the focused tile.
    theme->option(AppThemeMode::dark)->setFocus();
    // The key goes straight to the tile. Its mode is already in force, yet the call is made again,
    // so the record grows from one to two.
    QTest::keyClick(theme->option(AppThemeMode::dark), Qt::Key_Return);
    settle();
    EXPECT_EQ(themeModes.size(), 2);
}

TEST_F(SettingsSectionsTest, ProfileCardLetterNameEmailAndGstPill)
{
    // The letter is the first of the trimmed owner name in capitals, or that of the business if
    // the owner is empty, or K if both are. A name of blanks is not empty: "   " gives K and a
    // blank name line, and "Spice Hub" is not used. The name line itself is not trimmed.
    const struct
    {
        const char16_t *owner;
        const char16_t *business;
        const char16_t *letter;
        const char16_t *name;
    } cases[] = {
        {u"ravi kumar", u"Spice Hub", u"R", u"ravi kumar"},
        {u"", u"Spice Hub", u"S", u"Spice Hub"},
        {u"", u"", u"K", u""},
        {u"  meena", u"", u"M", u"  meena"},
        {u"   ", u"Spice Hub", u"K", u"   "},
    };
    for (const auto &c : cases) {
        AppSettings s;
        s.ownerName = QString::fromUtf16(c.owner);
        s.businessName = QString::fromUtf16(c.business);
        ProfileSection card(s);
        EXPECT_EQ(card.initial(), QString::fromUtf16(c.letter));
        EXPECT_EQ(card.nameLine(), QString::fromUtf16(c.name));
        // Without an e-mail in the settings the card shows the support address in its place.
        EXPECT_EQ(card.emailLine(), QString::fromLatin1(ProfileSection::SupportEmail));
        EXPECT_EQ(card.gstPill()->label(), u"GST OFF"_s);
        EXPECT_EQ(card.gstPill()->background(), QColor(0xFE, 0xF2, 0xF2));
        s.gstEnabled = true;
        s.email = u"ravi@example.in"_s;
        // The same card is given new settings, which shows that the pill and the e-mail line
        // change in place without building a new card.
        card.setSettings(s);
        EXPECT_EQ(card.gstPill()->label(), u"GST ON"_s);
        EXPECT_EQ(card.emailLine(), u"ravi@example.in"_s);
    }
}

TEST_F(SettingsSectionsTest, AboutShowsTheLinksAndTheYear)
{
    QList<QUrl> opened;
    // The opener is shared by the whole program, not held by the section, so it takes the place of
    // the real one until it is reset. It refers to the local list and must not outlive this test.
    UrlOpener::setOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    AboutSection about;
    EXPECT_TRUE(about.rightsText().contains(QString::number(QDate::currentDate().year())));
    EXPECT_TRUE(about.termsRow()->subtitle().endsWith(u"/terms"_s));
    QTest::mouseClick(about.termsRow(), Qt::LeftButton);
    QTest::mouseClick(about.privacyRow(), Qt::LeftButton);
    // Reset before the ASSERT below, since a failing ASSERT leaves the function at once and would
    // keep an opener that refers to a list which no longer exists.
    UrlOpener::setOpener({});
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].path(), u"/terms"_s);
    EXPECT_EQ(opened[1].path(), u"/privacy"_s);
    EXPECT_EQ(opened[0].scheme(), u"https"_s);
}

// --- Account ---------------------------------------------------------------------------------

TEST_F(SettingsSectionsTest, TheDeletionDialogDemandsTheWordDelete)
{
    // Letters are raised to capitals as they are typed, so "DeLeTe" passes, but blanks are not
    // trimmed, so "DELETE " does not. An empty field keeps the button disabled without showing an
    // error, as nothing wrong has been typed yet.
    const struct
    {
        const char16_t *typed;
        const char16_t *shown;
        bool enabled;
        const char16_t *error;
    } cases[] = {
        {u"", u"", false, u""},
        {u"delete", u"DELETE", true, u""},
        {u"DeLeTe", u"DELETE", true, u""},
        {u"delet", u"DELET", false, u"Text must match exactly"},
        {u"DELETE ", u"DELETE ", false, u"Text must match exactly"},
        {u" DELETE", u" DELETE", false, u"Text must match exactly"},
    };
    for (const auto &c : cases) {
        DeleteAccountDialog dialog;
        // The password is filled in for every case, so that whether the button is enabled depends
        // on the typed word alone.
        QTest::keyClicks(dialog.passwordField(), u"Secret#123"_s);
        QTest::keyClicks(dialog.confirmField(), QString::fromUtf16(c.typed));
        EXPECT_EQ(dialog.confirmField()->text(), QString::fromUtf16(c.shown));
        EXPECT_EQ(dialog.isConfirmButtonEnabled(), c.enabled);
        EXPECT_EQ(dialog.confirmButton()->isEnabled(), c.enabled);
        EXPECT_EQ(dialog.shownError(), QString::fromUtf16(c.error));
    }
}

// Takes the deletion through its four outcomes in turn: no e-mail, dismissed, confirm button still
// disabled, confirmed. The confirmed one comes last because it signs out and clears the settings
// the others need.
TEST_F(SettingsSectionsTest, DeletingTheAccountSignsOutWithClearedSettings)
{
    // Two blanks instead of an empty text: an e-mail made of blanks must count as missing too.
    change([](AppSettings &a) { a.email = u"  "_s; });
    open();
    screen->selectEntry(u"Account"_s);
    auto *section = qobject_cast<ActionButtonsSection *>(screen->section());
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->showsDeleteAccount());

    // No e-mail: a toast, no dialog.
    syncWait(screen->confirmDeleteAccount());
    EXPECT_TRUE(toasts().contains(u"Email not found. Please login again."_s));
    EXPECT_EQ(openDialog<DeleteAccountDialog>(), nullptr);

    // Dismissed: nothing happens.
    change([](AppSettings &a) {
        a.email = u"owner@example.in"_s;
        a.businessName = u"Spice Hub"_s;
    });
    // Left suspended while the dialog is open; finish() below shows that Cancel really ends the
    // task.
    auto dismissed = screen->confirmDeleteAccount();
    ASSERT_NE(openDialog<DeleteAccountDialog>(), nullptr);
    QTest::mouseClick(openDialog<DeleteAccountDialog>()->cancelButton(), Qt::LeftButton);
    finish(dismissed);
    EXPECT_EQ(server.countOf(u"/auth/delete-account"_s), 0);

    // Confirmed with a blank reason: no "delete_reason".
    auto deleting = screen->confirmDeleteAccount();
    DeleteAccountDialog *dialog = openDialog<DeleteAccountDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->confirmField(), u"delete"_s);
    dialog->reasonField()->setPlainText(u"   "_s);
    // The word is complete at this point, so the missing password alone keeps the button disabled.
    EXPECT_FALSE(dialog->confirmButton()->isEnabled()) << "the account's password is asked for";
    QTest::keyClicks(dialog->passwordField(), u"Secret#123"_s);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    settle();
    // The local server may already have answered by now, so either state is right: the deletion
    // still running, or the task complete.
    EXPECT_TRUE(screen->isDeletingAccount() || deleting.isReady());
    finish(deleting);
    const auto sent = server.requestsTo(u"/auth/delete-account"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().method, "DELETE");
    // The reason of three blanks is left out of the request altogether, not sent as an empty text.
    // The whole object is compared, so an extra key would fail.
    EXPECT_EQ(sent.first().json(),
              (QJsonObject{{u"email"_s, u"owner@example.in"_s}, {u"password"_s, u"Secret#123"_s}}));
    EXPECT_EQ(auth.logouts, 1);
    EXPECT_EQ(auth.status(), AuthStatus::loggedOut);
    EXPECT_TRUE(service->getSettings().email.isEmpty()) << "the settings are cleared";
    // Compared with freshly built settings, so the test holds whatever name those start with; what
    // matters is that "Spice Hub" is gone.
    EXPECT_EQ(service->getSettings().businessName, AppSettings().businessName);
    // Both tokens have to go, as a remaining refresh token would outlast the session it belongs
    // to.
    EXPECT_TRUE(stored(SecureStorage::SessionToken).isEmpty());
    EXPECT_TRUE(stored(SecureStorage::RefreshToken).isEmpty());
    EXPECT_FALSE(screen->isDeletingAccount());
}

TEST_F(SettingsSectionsTest, AFailedDeletionSaysWhy)
{
    server.route("DELETE", u"/auth/delete-account"_s,
                 [](const Request &) { return Reply::error(500, u"Exception: Server busy"_s); });
    change([](AppSettings &a) { a.email = u"owner@example.in"_s; });
    open();
    auto deleting = screen->confirmDeleteAccount();
    DeleteAccountDialog *dialog = openDialog<DeleteAccountDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->confirmField(), u"DELETE"_s);
    QTest::keyClicks(dialog->passwordField(), u"Secret#123"_s);
    dialog->reasonField()->setPlainText(u" Closing the shop "_s);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    finish(deleting);
    settle();
    // A reason with text is sent without the blanks around it, under the key that a blank reason
    // leaves out.
    EXPECT_EQ(server.requestsTo(u"/auth/delete-account"_s).first().json().value(u"delete_reason"_s),
              QJsonValue(u"Closing the shop"_s));
    // The server's detail follows "Failed: " without its own "Exception: " prefix.
    EXPECT_TRUE(toasts().contains(u"Failed: Server busy"_s)) << toasts().join(u'|').toStdString();
    // The account still exists after a failure, so the owner stays signed in with the settings
    // untouched, and the overlay has to go so the screen can be used again.
    EXPECT_EQ(auth.logouts, 0);
    EXPECT_EQ(service->getSettings().email, u"owner@example.in"_s);
    EXPECT_FALSE(screen->isDeletingAccount());
    EXPECT_FALSE(screen->overlay()->isVisible());
}

TEST_F(SettingsSectionsTest, SignOutAsksFirst)
{
    open();
    screen->selectEntry(u"Account"_s);
    auto *section = qobject_cast<ActionButtonsSection *>(screen->section());
    QTest::mouseClick(section->signOutButton(), Qt::LeftButton);
    KavrelMessageBox *box = openDialog<KavrelMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->message(), u"Sign out?"_s);
    // "No" ends the first round without a logout. The second click on the button must then open a
    // new box, so the question is asked every time.
    QTest::mouseClick(box->button(u"No"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(auth.logouts, 0);

    QTest::mouseClick(section->signOutButton(), Qt::LeftButton);
    box = openDialog<KavrelMessageBox>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(u"Yes"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return auth.logouts == 1; }));
    settle();
    // The logout has already been counted, yet the overlay still stands: a successful sign-out
    // does not give the screen back for use.
    EXPECT_TRUE(screen->isSigningOut());
    EXPECT_EQ(screen->overlay()->message(), u"Signing out"_s);

    // With a staff member active, only the sign-out row is offered.
    change([](AppSettings &a) {
        a.cashiers = {u"Ravi"_s};
        a.selectedCashier = u"Ravi"_s;
    });
    // The section is fetched again after the settings change instead of using the earlier pointer,
    // which belongs to the page as the owner saw it.
    EXPECT_FALSE(qobject_cast<ActionButtonsSection *>(screen->section())->showsDeleteAccount());
}

// The cross beside a GSTIN being edited used to switch GST off on every till at one click, leave
// the GSTIN on the tills while the account dropped it, and an Apply of the same GSTIN sent
// nothing, so GST stayed off.
TEST_F(SettingsSectionsTest, TheCrossAsksThenRemovesTheGstinAndGstAliveAndApplyBringsThemBack)
{
    change([](AppSettings &a) {
        a.email = u"owner@example.in"_s;
        a.gstin = u"27ABCDE1234F1Z5"_s;
        a.gstEnabled = true;
        a.gstRate = 18.0;
    });
    TaxSettingsSection *tax = openTax();
    // One button has two roles: the first click is the pencil that starts the edit, and during the
    // edit the same button is the cross. The accessible name checked next tells which role it has.
    QTest::mouseClick(tax->editButton(), Qt::LeftButton);
    ASSERT_EQ(tax->editButton()->accessibleName(), u"Remove GSTIN"_s);

    // "No": the edit ends, the GSTIN and GST stay, nothing is sent.
    QTest::mouseClick(tax->editButton(), Qt::LeftButton);
    KavrelMessageBox *box = openDialog<KavrelMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->message(), u"Remove the GSTIN and stop charging GST on every till?"_s);
    QTest::mouseClick(box->button(u"No"_s), Qt::LeftButton);
    settle();
    EXPECT_FALSE(tax->isEditing());
    EXPECT_TRUE(tax->isApplied());
    EXPECT_EQ(tax->gstinField()->text(), u"27ABCDE1234F1Z5"_s);
    EXPECT_TRUE(service->getSettings().gstEnabled);
    EXPECT_TRUE(sentUpdates().isEmpty());

    // "Yes": the GSTIN goes and GST with it, the same here as at the account.
    QTest::mouseClick(tax->editButton(), Qt::LeftButton);
    // The second of two clicks on the same button: the one before it starts the edit, this one is
    // the cross that opens the question.
    QTest::mouseClick(tax->editButton(), Qt::LeftButton);
    box = openDialog<KavrelMessageBox>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(u"Yes"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return service->getSettings().gstin.isEmpty(); }));
    settle();
    ASSERT_EQ(sentUpdates().size(), 1);
    // The account is told with an explicit null. A missing key would read as undefined, which is
    // not equal to null, so this also proves that the key was sent.
    EXPECT_EQ(sentUpdates().first().value(u"gstin"_s), QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(service->getSettings().gstEnabled);
    EXPECT_EQ(service->getSettings().gstRate, 18.0) << "the rate stays for later";
    // The removal switches GST off as its own switch would, so it is logged in the same way and
    // exactly once.
    EXPECT_EQ(auditDetails().filter(u"GST switched"_s), QStringList{u"GST switched off"_s});
    EXPECT_FALSE(tax->gstOn());
    EXPECT_EQ(tax->gstSubtitle(), u"Apply a GSTIN first — no till charges GST without one"_s);

    // The same GSTIN applied again is stored and sent, and GST is back at the owner's rate.
    QTest::keyClicks(tax->gstinField(), u"27ABCDE1234F1Z5"_s);
    QTest::mouseClick(tax->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return tax->isApplied(); }));
    settle();
    ASSERT_EQ(sentUpdates().size(), 2);
    EXPECT_EQ(sentUpdates().last().value(u"gstin"_s).toString(), u"27ABCDE1234F1Z5"_s);
    const AppSettings stored = service->getSettings();
    EXPECT_EQ(stored.gstin, u"27ABCDE1234F1Z5"_s);
    // With no GSTIN stored, applying one turns GST on again. The kept 18 is used, and the 5 %
    // meant for a missing rate does not replace it.
    EXPECT_TRUE(stored.gstEnabled);
    EXPECT_EQ(stored.gstRate, 18.0);
}

// Off then on kept no rate: every till went to 5 % without a word.
TEST_F(SettingsSectionsTest, GstOffThenOnKeepsTheOwnersRate)
{
    change([](AppSettings &a) {
        a.gstin = u"27ABCDE1234F1Z5"_s;
        a.gstEnabled = true;
        a.gstRate = 18.0;
    });
    TaxSettingsSection *tax = openTax();
    tax->gstSwitch()->menu()->actions().at(1)->trigger();
    settle();
    EXPECT_FALSE(service->getSettings().gstEnabled);
    EXPECT_EQ(service->getSettings().gstRate, 18.0);
    tax->gstSwitch()->menu()->actions().at(0)->trigger();
    settle();
    EXPECT_TRUE(service->getSettings().gstEnabled);
    EXPECT_EQ(service->getSettings().gstRate, 18.0);
    EXPECT_EQ(tax->gstRateText(), u"18.0%"_s);
    // The hint belongs to the case where 5 % is filled in. Here the owner's 18 was still there, so
    // it would be wrong to ask for a rate.
    EXPECT_FALSE(toasts().contains(u"GST on at 5 % — set your rate"_s));

    // A rate never set: 5 %, and the owner is told.
    change([](AppSettings &a) {
        a.gstEnabled = false;
        // The rate is optional, so this leaves it without a value, which is different from a
        // stored rate of 0.
        a.gstRate.reset();
    });
    screen->selectEntry(u"Theme"_s);
    tax = openTax();
    tax->gstSwitch()->menu()->actions().at(0)->trigger();
    settle();
    EXPECT_EQ(service->getSettings().gstRate, 5.0);
    EXPECT_TRUE(toasts().contains(u"GST on at 5 % — set your rate"_s));
}

// Another till applied a new GSTIN: the open Tax & GST page here shows it at once.
TEST_F(SettingsSectionsTest, TheOpenTaxPageShowsAGstinThatArrives)
{
    change([](AppSettings &a) {
        a.gstin = u"27ABCDE1234F1Z5"_s;
        a.gstEnabled = true;
        a.gstRate = 12.0;
    });
    TaxSettingsSection *tax = openTax();
    EXPECT_EQ(tax->gstinField()->text(), u"27ABCDE1234F1Z5"_s);
    // The settings change while the page is open and nobody is editing. The test neither reopens
    // the page nor settles before the checks, so the field has to follow by the time change()
    // returns.
    change([](AppSettings &a) {
        a.gstin = u"29ABCDE1234F1Z5"_s;
        a.gstRate = 18.0;
    });
    EXPECT_EQ(tax->gstinField()->text(), u"29ABCDE1234F1Z5"_s);
    EXPECT_TRUE(tax->isApplied());
    // The rate moved from 12 to 18 along with the GSTIN, so the page must take over all the tax
    // values and not only the text in the field.
    EXPECT_EQ(tax->gstRateText(), u"18.0%"_s);
}
