/*
 * Drives the manager, owner and employee PIN dialogs as a user would and checks the yes or no that
 * each show() answers. A test starts show(), which returns a task, finds the open dialog with
 * prompt(), types and clicks, and calls settle() before it reads an error; finish() then takes the
 * answer. PINs are set beforehand through the real services over the fake keychain. RecordingOtp
 * replaces the cloud account, so the owner's recovery by e-mailed code runs without a network and
 * its calls can be compared.
 */
#include "core/exceptions/app_exception.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "features/staff/employee_pin_service.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/otp_endpoint.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/ui/pin_dialogs.h"
#include "staff_ui_fixture.h"

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

// The cloud account's one-time codes: records each call; answers as told.
class RecordingOtp final : public OtpEndpoint
{
public:
    QStringList calls;
    // The one code verifyOtp accepts, whatever the e-mail address or purpose.
    QString code = u"246810"_s;
    // When set, sendOtp throws this text, after the call has been recorded.
    std::optional<QString> sendFailure;

    QCoro::Task<> sendOtp(QString email, QString purpose) override
    {
        calls << u"send %1 %2"_s.arg(email, purpose);
        if (sendFailure)
            throw AppException(*sendFailure);
        co_return;
    }
    QCoro::Task<> verifyOtp(QString email, QString otp, QString purpose) override
    {
        calls << u"verify %1 %2 %3"_s.arg(email, otp, purpose);
        // The dialog is expected to show this text without its leading "Exception: ", so the
        // prefix has to stay for that to be tested.
        if (otp != code)
            throw AppException(u"Exception: Invalid or expired OTP"_s);
        co_return;
    }
};

class PinDialogsTest : public StaffUiFixture
{
protected:
    void SetUp() override
    {
        StaffUiFixture::SetUp();
        OtpEndpoint::setInstance(&otp);
    }
    void TearDown() override
    {
        // The endpoint is a member of this fixture, so it is unplugged before it is destroyed and
        // no later dialog can call it.
        OtpEndpoint::setInstance(nullptr);
        StaffUiFixture::TearDown();
    }
    // The EXPECT does not stop the function: if the task is not ready, the failure is recorded and
    // waitFor goes on running the event loop until the task ends.
    bool finish(QCoro::Task<bool> &task)
    {
        settle();
        EXPECT_TRUE(task.isReady());
        return QCoro::waitFor(task);
    }
    // A hidden label counts as no error, even if it still holds an old text. Visibility is asked
    // relative to the field, so it does not depend on the window being shown.
    QString errorShown(FlatPinField *field) const
    {
        return field->errorLabel()->isVisibleTo(field) ? field->errorLabel()->text() : QString();
    }

    RecordingOtp otp;
};

// Only a label that is visible within the dialog counts, so one with the same text that is hidden
// is passed over. Null when none matches.
QLabel *link(FlatPinDialogShell *p, const QString &text)
{
    for (QLabel *l : p->findChildren<QLabel *>())
        if (l->text() == text && l->isVisibleTo(p))
            return l;
    return nullptr;
}

} // namespace

TEST_F(PinDialogsTest, UnsetPinsAnswerYesWithoutAPrompt)
{
    syncWait(EmployeePinService::setPin(u"1111"_s)); // set but switched off
    // All three tasks are started before any is finished, so a prompt left open by one of them
    // would show in the loop below.
    QCoro::Task<bool> tasks[] = {ManagerPinDialog::show(host, u"Void this order?"_s),
                                 OwnerPinDialog::show(host, u"Open Settings"_s),
                                 EmployeePinDialog::show(host, u"Cancel order?"_s)};
    for (QCoro::Task<bool> &t : tasks) {
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(finish(t));
    }
    syncWait(EmployeePinService::setEnabled(true));
    // Taken straight out of the keychain, which leaves the switch as it was set on the line
    // before.
    keychain.entries.remove(u"employee_pin_hash"_s); // switched on but not set
    QCoro::Task<bool> employee = EmployeePinDialog::show(host, u"Cancel order?"_s);
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_TRUE(finish(employee));
}

TEST_F(PinDialogsTest, ManagerAndEmployeePromptsCheckThePin)
{
    syncWait(ManagerPinService::setPin(u"2580"_s));
    syncWait(EmployeePinService::setPin(u"1470"_s));
    syncWait(EmployeePinService::setEnabled(true));
    struct Case
    {
        const char *title;
        std::function<QCoro::Task<bool>()> open;
        QString pin;
    };
    const Case cases[] = {
        {"Manager Authorization", [this] { return ManagerPinDialog::show(host, u"Void?"_s); },
         u"2580"_s},
        {"Employee Authorization", [this] { return EmployeePinDialog::show(host, u"Void?"_s); },
         u"1470"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        QCoro::Task<bool> answer = c.open();
        FlatPinDialogShell *p = prompt();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->titleBar()->title(), QString::fromLatin1(c.title));
        EXPECT_EQ(p->subtitleLabel()->text(), u"Void?"_s);
        FlatPinField *field = fields(p).value(0);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(p->primaryButton()->text(), u"Verify"_s);

        // 12ab34567 leaves 1234: the letters are dropped and nothing is taken after the fourth
        // digit. That is a complete but wrong PIN, so it is checked, refused and cleared from the
        // field.
        type(field, u"12ab34567"_s); // digits only, at most four
        EXPECT_EQ(field->text(), u"1234"_s);
        click(p->primaryButton());
        settle();
        EXPECT_EQ(errorShown(field), u"Incorrect PIN"_s);
        EXPECT_EQ(field->text(), QString());

        // Too few digits gets its own message, and the Return key submits just as the button does.
        // The task stays open after either error, so the user can try again.
        type(field, u"12"_s);
        QTest::keyClick(field->edit(), Qt::Key_Return);
        settle();
        EXPECT_EQ(errorShown(field), u"Enter the 4-digit PIN"_s);
        EXPECT_EQ(field->text(), QString());
        EXPECT_FALSE(answer.isReady());

        type(field, c.pin);
        QTest::keyClick(field->edit(), Qt::Key_Return);
        EXPECT_TRUE(finish(answer));
        EXPECT_EQ(prompt(), nullptr);
    }
}

TEST_F(PinDialogsTest, EveryWayOutWithoutThePinAnswersNo)
{
    syncWait(ManagerPinService::setPin(u"2580"_s));
    syncWait(OwnerPinService::setPin(u"1357"_s));
    // The third way clicks in the corner of the shell, at 3, 3, which has to close the prompt as
    // Cancel and Escape do.
    const std::function<void(FlatPinDialogShell *)> ways[] = {
        [](FlatPinDialogShell *p) { click(p->cancelButton()); },
        [](FlatPinDialogShell *p) { QTest::keyClick(p, Qt::Key_Escape); },
        [](FlatPinDialogShell *p) { QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(3, 3)); },
    };
    for (bool owner : {false, true}) {
        for (const auto &leave : ways) {
            QCoro::Task<bool> answer = owner ? OwnerPinDialog::show(host, u"Why"_s)
                                             : ManagerPinDialog::show(host, u"Why"_s);
            FlatPinDialogShell *p = prompt();
            ASSERT_NE(p, nullptr);
            leave(p);
            EXPECT_FALSE(finish(answer));
            EXPECT_EQ(prompt(), nullptr);
        }
    }
    // A screen that has gone gets no prompt.
    auto *gone = new QWidget(host);
    // The manager PIN is still set here, so the no comes from the hidden host; with an unset PIN
    // the answer could be yes for another reason.
    gone->hide();
    QCoro::Task<bool> answer = ManagerPinDialog::show(gone, u"Why"_s);
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_FALSE(finish(answer));
}

TEST_F(PinDialogsTest, UnreadablePinRefusesAndSaysWhy)
{
    BrokenPinHashStore broken;
    usePins(&broken);
    // A failed read must not pass for an unset PIN, which would answer yes without a prompt. As no
    // prompt opens, the reason appears in a toast.
    QCoro::Task<bool> answer = ManagerPinDialog::show(host, u"Void?"_s);
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_FALSE(finish(answer));
    EXPECT_EQ(toasts(), QStringList{u"The Manager PIN could not be read from this device's "
                                    "secure storage. Try again."_s});
}

TEST_F(PinDialogsTest, OwnerPinAndRecoveryByEmailedCode)
{
    // The steps of this test build on each other: 1357 holds until the recovery replaces it with
    // 8642, and the recorded calls are compared before later steps add to them.
    syncWait(OwnerPinService::setPin(u"1357"_s));

    // The right PIN.
    QCoro::Task<bool> right = OwnerPinDialog::show(host, u"Switch back to Owner"_s);
    ASSERT_NE(prompt(), nullptr);
    type(fields(prompt()).value(0), u"1357"_s);
    click(prompt()->primaryButton());
    EXPECT_TRUE(finish(right));

    // No e-mail on file: stays on the PIN step and says so.
    QCoro::Task<bool> noEmail = OwnerPinDialog::show(host, u"Open Settings"_s);
    FlatPinDialogShell *p = prompt();
    ASSERT_NE(p, nullptr);
    click(link(p, u"Forgot PIN? Verify by email instead"_s));
    settle();
    EXPECT_EQ(errorShown(fields(p).value(0)),
              u"No account email on file — sign in again to refresh it"_s);
    EXPECT_TRUE(otp.calls.isEmpty());
    click(p->cancelButton());
    EXPECT_FALSE(finish(noEmail));

    // The spaces around the address have to be trimmed; the subtitle and the recorded calls below
    // show it without them.
    change([](AppSettings &s) { s.email = u"  owner@example.in "_s; });

    // Recovery with a new PIN: a wrong code, mismatching PINs, then a new PIN.
    QCoro::Task<bool> recover = OwnerPinDialog::show(host, u"Open Settings"_s);
    p = prompt();
    click(link(p, u"Forgot PIN? Verify by email instead"_s));
    settle();
    EXPECT_EQ(p->subtitleLabel()->text(), u"Enter the 6-digit code sent to owner@example.in"_s);
    FlatPinField *code = fields(p).value(0);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->edit()->echoMode(), QLineEdit::Normal) << "the code is shown in clear";
    type(code, u"123"_s);
    click(p->primaryButton());
    settle();
    EXPECT_EQ(errorShown(code), u"Enter the 6-digit code"_s);
    // The field kept 123 after the length error, so typing 456 completes it to 123456, a
    // well-formed code that the endpoint refuses.
    type(code, u"456"_s);
    click(p->primaryButton());
    settle();
    EXPECT_EQ(errorShown(code), u"Invalid or expired OTP"_s);
    EXPECT_EQ(code->text(), u"123456"_s) << "the code stays after an error";
    // Unlike a wrong PIN, a refused code is not cleared by the dialog, so it has to go before the
    // next one is typed.
    code->clear();
    type(code, u"246810"_s);
    click(p->primaryButton());
    settle();
    EXPECT_EQ(p->subtitleLabel()->text(), u"Your identity is verified. Choose a new Owner PIN."_s);
    // The dialog has moved to its last step, so the fields are looked up again: the new PIN and
    // its repetition.
    QList<FlatPinField *> newPin = fields(p);
    ASSERT_EQ(newPin.size(), 2);
    type(newPin[0], u"8642"_s);
    type(newPin[1], u"8641"_s);
    click(p->primaryButton());
    settle();
    EXPECT_EQ(errorShown(newPin[1]), u"PINs do not match"_s);
    // Only the repetition is typed again; the first field must still hold 8642 after the mismatch.
    newPin[1]->clear();
    type(newPin[1], u"8642"_s);
    QTest::keyClick(newPin[1]->edit(), Qt::Key_Return);
    EXPECT_TRUE(finish(recover));
    EXPECT_TRUE(syncWait(OwnerPinService::verifyPin(u"8642"_s)));
    // The short code 123 is missing from the calls because it was refused before the endpoint was
    // asked.
    EXPECT_EQ(otp.calls, (QStringList{u"send owner@example.in FORGOT_PASSWORD"_s,
                                      u"verify owner@example.in 123456 FORGOT_PASSWORD"_s,
                                      u"verify owner@example.in 246810 FORGOT_PASSWORD"_s}));

    // Without the offer, an accepted code answers yes and the PIN stays.
    QCoro::Task<bool> codeOnly = OwnerPinDialog::show(host, u"Remove the Owner PIN"_s, false);
    p = prompt();
    click(link(p, u"Forgot PIN? Verify by email instead"_s));
    settle();
    type(fields(p).value(0), u"246810"_s);
    click(p->primaryButton());
    EXPECT_TRUE(finish(codeOnly));
    EXPECT_TRUE(syncWait(OwnerPinService::verifyPin(u"8642"_s)));

    // Cancel on the new-PIN step keeps the old PIN; a failed send shows the account's message.
    QCoro::Task<bool> cancelled = OwnerPinDialog::show(host, u"Open Settings"_s);
    p = prompt();
    click(link(p, u"Forgot PIN? Verify by email instead"_s));
    settle();
    type(fields(p).value(0), u"246810"_s);
    click(p->primaryButton());
    settle();
    // The code has already been accepted at this point, yet leaving without choosing a new PIN
    // still answers no.
    click(p->cancelButton());
    EXPECT_FALSE(finish(cancelled));
    EXPECT_TRUE(syncWait(OwnerPinService::verifyPin(u"8642"_s)));

    otp.sendFailure = u"Exception: Too many requests"_s;
    QCoro::Task<bool> failedSend = OwnerPinDialog::show(host, u"Open Settings"_s);
    p = prompt();
    click(link(p, u"Forgot PIN? Verify by email instead"_s));
    settle();
    // The failed send leaves the dialog on the PIN step, so the message appears at the PIN field,
    // again without its prefix.
    EXPECT_EQ(errorShown(fields(p).value(0)), u"Too many requests"_s);
    click(p->cancelButton());
    EXPECT_FALSE(finish(failedSend));
}
