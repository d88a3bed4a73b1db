/*
 * Drives the Security & Audit page through its widgets and checks what then reaches the settings,
 * the PIN services, the audit log and the toasts. In the fixture tests a change is started on an
 * opened page, the PIN prompt is met with answer(), and the stored results are compared. Since
 * open() builds a new page each time, what a reopened page shows comes from storage and not from
 * the old widgets. Two tests make the credential store lose or refuse data, to check that no
 * change is then recorded as done.
 */
#include "design/buttons/action_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/named_colors.h"
#include "features/staff/employee_pin_service.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/ui/security_audit_section.h"
#include "staff_ui_fixture.h"

#include "core/storage/local_database.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// A credential store that reads back nothing it was given: every PIN save is lost.
class LosingPinStore final : public PinHashStore
{
public:
    QCoro::Task<PinHashRead> read(PinKind) override { co_return PinHashRead{}; }
    // Finishes without throwing, so a caller can notice the loss only by reading the PIN back.
    QCoro::Task<> save(PinKind, QString) override { co_return; }
    QCoro::Task<> clear(PinKind) override { co_return; }
};

// The Security & Audit page on a shown window; prompts are recorded ("<title>: <reason>") and
// answered by the test.
class SecurityAuditTest : public StaffUiFixture
{
protected:
    void TearDown() override
    {
        // The page was built on the fixture's host, so it goes before the base class tears down.
        // If a test already deleted it, the QPointer is null and delete does nothing.
        delete section.data();
        StaffUiFixture::TearDown();
    }
    void open()
    {
        delete section.data();
        section = new SecurityAuditSection(host);
        section->resize(host->size());
        section->show();
        settle();
        settle();
        // A fatal assertion in a helper leaves only the helper; the test itself runs on. A failure
        // here therefore tends to be followed by others from the same test.
        ASSERT_FALSE(section->isLoading());
    }
    // Answers the open authorization prompt: an empty string presses Cancel, anything else is
    // typed into the first field and submitted. A wrong PIN is not noticed here, only by the
    // checks that follow.
    void answer(const QString &pin)
    {
        FlatPinDialogShell *p = prompt();
        ASSERT_NE(p, nullptr) << "no prompt open";
        // Recorded before the click, because the prompt may be gone afterwards.
        prompts << p->titleBar()->title() + u": "_s + p->subtitleLabel()->text();
        if (pin.isEmpty()) {
            click(p->cancelButton());
        } else {
            type(fields(p).value(0), pin);
            click(p->primaryButton());
        }
        settle();
    }
    // Null both when no prompt is open and when the open one is an authorization prompt. A test
    // that must tell these apart also checks prompt().
    NewPinDialog *newPin() const { return qobject_cast<NewPinDialog *>(prompt()); }
    // Does not empty the fields first, so a second attempt on the same dialog has to clear them
    // before calling this.
    void chooseNewPin(const QString &pin, const QString &confirm)
    {
        NewPinDialog *d = newPin();
        ASSERT_NE(d, nullptr);
        type(d->pinField(), pin);
        type(d->confirmField(), confirm);
        click(d->primaryButton());
        settle();
    }
    // Null when the page has no button of that name; the tests also use this to check that an
    // action is not offered.
    ActionButton *tile(const QString &name) const
    {
        return section->findChild<ActionButton *>(name);
    }
    QStringList auditLines() const
    {
        QStringList out;
        for (const AuditLogEntry &e : audit->getRecent())
            out.prepend(e.actorName + u" | "_s + e.details);
        return out;
    }
    void saveThreshold(const QString &text)
    {
        // Replaces the whole text, so surrounding spaces and an empty string reach the page as
        // given.
        section->thresholdField()->setText(text);
        click(section->thresholdSave());
        settle();
    }

    // Turns null when the page is destroyed, which one test does in the middle of a PIN change.
    QPointer<SecurityAuditSection> section;
    // Collects over the whole test; open() does not empty it.
    QStringList prompts;
};

} // namespace

TEST(SecurityAuditColors, TheTealIsANamedThemeColour)
{
    // The argument chooses between the darker teal (false) and the lighter one (true).
    EXPECT_EQ(NamedColors::securityAccent(false), QColor(0x0F, 0x8B, 0x8D));
    EXPECT_EQ(NamedColors::securityAccent(true), QColor(0x4F, 0xC4, 0xC6));
}

TEST_F(SecurityAuditTest, ThresholdIsCheckedPromptedSavedAndAudited)
{
    // Set before open(), since without a Manager PIN the threshold field is read-only.
    syncWait(ManagerPinService::setPin(u"2222"_s));
    open();
    // Refused before any prompt opens. 0 and 100.5 lie just outside the accepted range, and "nan"
    // can parse as a number although no ordinary range comparison with it holds.
    for (const QString &bad : {u"0"_s, u"100.5"_s, u"nan"_s, u"-3"_s, u"twenty"_s}) {
        SCOPED_TRACE(bad.toStdString());
        saveThreshold(bad);
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_EQ(toasts().count(u"Enter a percent between 0 and 100"_s), 1);
        // Removed so that the count of 1 in the next round covers that round's toast alone.
        qDeleteAll(host->findChildren<ScaledAppToast *>());
    }
    EXPECT_FALSE(settings->getSettings().discountPinThresholdPercent.has_value());

    saveThreshold(u" 12.4 "_s);
    answer(u"2222"_s);
    EXPECT_EQ(prompts, QStringList{u"Manager Authorization: Enter the current PIN to set the "
                                   u"discount approval threshold to 12%"_s});
    // The spaces are dropped and the exact 12.4 is stored, while the prompt, the audit line and
    // the toast show it rounded to 12.
    EXPECT_EQ(settings->getSettings().discountPinThresholdPercent, std::optional<double>(12.4));
    EXPECT_EQ(auditLines(), QStringList{u"Manager | Set discount approval threshold to 12%"_s});
    EXPECT_TRUE(toasts().contains(u"Discounts above 12% now need manager approval"_s));
    open();
    EXPECT_EQ(section->thresholdField()->text(), u"12"_s);

    // Refused: the saved value comes back into the field.
    saveThreshold(QString());
    answer(QString());
    EXPECT_EQ(section->thresholdField()->text(), u"12"_s);
    EXPECT_EQ(settings->getSettings().discountPinThresholdPercent, std::optional<double>(12.4));

    // 100 is accepted; the actor is the receipt cashier when there is one.
    change([](AppSettings &s) { s.assignedCashier = u"Ravi"_s; });
    saveThreshold(u"100"_s);
    answer(u"2222"_s);
    EXPECT_EQ(auditLines().last(), u"Ravi | Set discount approval threshold to 100%"_s);
}

TEST_F(SecurityAuditTest, WithoutAManagerPinTheFieldIsClosedAndSavesWithoutPrompt)
{
    // A threshold is already stored, so the untouched field has something to save: the audit line
    // below names this 20%.
    change([](AppSettings &s) { s.discountPinThresholdPercent = 20; });
    open();
    EXPECT_TRUE(section->thresholdField()->isReadOnly());
    EXPECT_EQ(section->headline()->text(), u"PROTECTION OFF"_s);
    EXPECT_EQ(section->findChild<QLabel *>(u"discountText"_s)->text(),
              u"Set a Manager PIN above first — this threshold has no effect until then."_s);
    click(section->thresholdSave());
    settle();
    EXPECT_EQ(prompts, QStringList());
    EXPECT_EQ(auditLines(), QStringList{u"Manager | Set discount approval threshold to 20%"_s});
}

TEST_F(SecurityAuditTest, NewPinDialogChecksLengthAndMatch)
{
    open();
    click(tile(u"managerPinAction"_s));
    settle();
    ASSERT_NE(newPin(), nullptr) << "the first manager PIN needs no prompt";
    EXPECT_EQ(newPin()->titleBar()->title(), u"Set Manager PIN"_s);
    // The two entries match, so only the length check can refuse them. Both kinds of error appear
    // on the confirm field.
    chooseNewPin(u"12"_s, u"12"_s);
    EXPECT_EQ(newPin()->confirmField()->errorText(), std::optional<QString>(u"PIN must be 4 digits"_s));
    newPin()->pinField()->clear();
    newPin()->confirmField()->clear();
    // Both entries have four digits, so here only the comparison can fail.
    chooseNewPin(u"1234"_s, u"1243"_s);
    EXPECT_EQ(newPin()->confirmField()->errorText(), std::optional<QString>(u"PINs do not match"_s));
    newPin()->confirmField()->clear();
    type(newPin()->confirmField(), u"1234"_s);
    // Return in the confirm field submits the dialog just as the primary button does.
    QTest::keyClick(newPin()->confirmField()->edit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(newPin(), nullptr);
    EXPECT_TRUE(syncWait(ManagerPinService::verifyPin(u"1234"_s)));
    EXPECT_EQ(section->headline()->text(), u"PROTECTION ACTIVE"_s);
    EXPECT_NE(tile(u"managerPinRemove"_s), nullptr);
    // Setting the Manager PIN is recorded under Owner, unlike the threshold and Employee PIN
    // changes, which go under Manager when no receipt cashier is assigned.
    EXPECT_EQ(auditLines(), QStringList{u"Owner | Set Manager PIN"_s});
    EXPECT_TRUE(toasts().contains(u"Manager PIN saved"_s));
}

TEST_F(SecurityAuditTest, APinSyncedInAfterOpeningIsAskedForBeforeItIsReplaced)
{
    open();
    EXPECT_EQ(tile(u"ownerPinAction"_s)->text(), u"Set PIN"_s);
    syncWait(OwnerPinService::setPin(u"1111"_s)); // arrives from another device
    click(tile(u"ownerPinAction"_s));
    settle();
    ASSERT_NE(prompt(), nullptr);
    // The page still showed "Set PIN", so the click must look at the stored state again. Going by
    // the label would let anyone replace the owner's PIN without knowing it.
    EXPECT_EQ(newPin(), nullptr);
    answer(QString());
    EXPECT_EQ(prompts, QStringList{u"Owner Authorization: Enter the current Owner PIN to change it"_s});
    EXPECT_TRUE(syncWait(OwnerPinService::verifyPin(u"1111"_s)));
    EXPECT_TRUE(auditLines().isEmpty());

    click(tile(u"ownerPinAction"_s));
    settle();
    answer(u"1111"_s);
    chooseNewPin(u"4321"_s, u"4321"_s);
    EXPECT_TRUE(syncWait(OwnerPinService::verifyPin(u"4321"_s)));
    // "Changed" and not "Set", because a PIN existed when the change was made. The cancelled
    // attempt above left no line.
    EXPECT_EQ(auditLines(), QStringList{u"Owner | Changed Owner PIN"_s});
}

TEST_F(SecurityAuditTest, APinChangeIsAuditedAlsoWhenThePageClosedMeanwhile)
{
    syncWait(ManagerPinService::setPin(u"2222"_s));
    open();
    click(tile(u"employeePinAction"_s));
    settle();
    answer(u"2222"_s);
    ASSERT_NE(newPin(), nullptr);
    // The new-PIN dialog outlives the page, so the change still has to reach the service and the
    // log without touching the deleted section.
    delete section.data();
    settle();
    chooseNewPin(u"5555"_s, u"5555"_s);
    EXPECT_TRUE(syncWait(EmployeePinService::verifyPin(u"5555"_s)));
    EXPECT_EQ(auditLines(), QStringList{u"Manager | Set Employee PIN"_s});
    // The success toast belongs to the page and is left out once the page is gone.
    EXPECT_TRUE(toasts().isEmpty());

    // Reopened: set but disabled until the switch is turned on.
    open();
    EXPECT_EQ(section->findChild<QLabel *>(u"employeePinState"_s)->text(), u"Set but disabled"_s);
    click(section->employeeSwitch());
    answer(u"2222"_s);
    EXPECT_TRUE(settings->getSettings().employeePinEnabled);
    EXPECT_EQ(section->findChild<QLabel *>(u"employeePinState"_s)->text(),
              u"Required for cancel"_s);
    EXPECT_EQ(auditLines().last(), u"Manager | Enabled employee PIN for cancel"_s);
}

TEST_F(SecurityAuditTest, AFailedPinSaveShowsTheErrorAndRecordsNothing)
{
    open();
    LosingPinStore losing;
    // Swapped in after the page has loaded, so that only the save and what follows it meet the
    // losing store.
    usePins(&losing);
    click(tile(u"managerPinAction"_s));
    settle();
    chooseNewPin(u"1234"_s, u"1234"_s);
    settle();
    EXPECT_TRUE(auditLines().isEmpty());
    EXPECT_FALSE(toasts().contains(u"Manager PIN saved"_s));
    bool errorShown = false;
    for (ScaledAppToast *t : host->findChildren<ScaledAppToast *>())
        errorShown = errorShown || t->type() == ToastType::error;
    EXPECT_TRUE(errorShown) << toasts().join(u" | "_s).toStdString();
    EXPECT_EQ(section->headline()->text(), u"PROTECTION OFF"_s);
    // Withdraws the pointer to the local store before that store goes out of scope.
    usePins(nullptr);
}

TEST_F(SecurityAuditTest, AnUnreadableCredentialStoreShowsTheErrorAndLetsNoChangeThrough)
{
    change([](AppSettings &s) { s.discountPinThresholdPercent = 15.0; });
    // The credential store fails, and so does its fallback: its key file is damaged.
    keychain.failReads = true;
    SecureStorage::resetForTesting();
    // Closed before its key file is overwritten, so that the next use has to open it again with
    // the damaged key.
    HiveService::database().closeStore(QString::fromLatin1(SecureStorage::FallbackStoreName));
    QFile keyFile(SecureStorage::keyFilePath());
    // Opening a QFile for writing does not create missing folders.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(keyFile).absolutePath()));
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    keyFile.write("not a key at all!");
    keyFile.close();

    open();
    ASSERT_TRUE(section->loadError().has_value());
    EXPECT_TRUE(section->loadError()->contains(u"could not be read"_s))
        << section->loadError()->toStdString();
    auto *shown = section->findChild<QLabel *>(u"securityLoadErrorText"_s);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text(), *section->loadError());
    for (const char *name : {"ownerPinAction", "managerPinAction", "employeePinAction"})
        EXPECT_EQ(tile(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(section->thresholdField(), nullptr);
    EXPECT_EQ(section->thresholdSave(), nullptr);
    EXPECT_EQ(section->employeeSwitch(), nullptr);

    // Every change asks its PIN's state first, and is refused while it cannot be read.
    const std::function<QCoro::Task<>()> changes[] = {
        [this] { return section->saveThreshold(); },
        [this] { return section->setOrChangeOwnerPin(); },
        [this] { return section->removeOwnerPin(); },
        [this] { return section->setOrChangePin(); },
        [this] { return section->removePin(); },
        [this] { return section->setOrChangeEmployeePin(); },
        [this] { return section->toggleEmployeePinEnabled(true); },
    };
    for (const auto &start : changes) {
        try {
            syncWait(start());
        } catch (const std::exception &) {
        }
        settle();
        EXPECT_EQ(prompt(), nullptr);
    }
    EXPECT_TRUE(auditLines().isEmpty());
    EXPECT_EQ(settings->getSettings().discountPinThresholdPercent, std::optional(15.0));
    EXPECT_FALSE(settings->getSettings().employeePinEnabled);
    keychain.failReads = false;
}
