/*
 * Checks which PIN is asked before a staff member may enter an area or before the active member is
 * switched, and what is saved and audited afterwards. A test starts the gate or switch call, holds
 * its task while the prompt is open, answers through the widgets and takes the result from
 * finish(). The active member, the roles and the permission lists live in the shared settings, so
 * each step starts from what the one before it left there.
 */
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/ui/nav_access_gate.h"
#include "features/staff/ui/staff_switch_service.h"
#include "staff_ui_fixture.h"

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

class StaffAccessTest : public StaffUiFixture
{
protected:
    void SetUp() override
    {
        StaffUiFixture::SetUp();
        // The two PINs differ, so a PIN given to the prompt of the wrong tier does not pass.
        syncWait(OwnerPinService::setPin(u"1111"_s));
        syncWait(ManagerPinService::setPin(u"2222"_s));
        change([](AppSettings &s) {
            s.cashiers = {u"Asha"_s, u"Ravi"_s, u"Meena"_s};
            s.cashierRoles = {{u"Asha"_s, StaffRole::waiter},
                              {u"Ravi"_s, StaffRole::cashier},
                              {u"Meena"_s, StaffRole::manager}};
            // An explicit list without area 9, so that even a manager is stopped there. Asha and
            // Ravi get no list of their own.
            s.staffPermissions = {{u"Meena"_s, {2, 7, 3, 4, 5, 6, 8}}};
        });
    }
    // An empty name makes the owner active.
    void activate(const QString &name)
    {
        change([name](AppSettings &s) { s.selectedCashier = name; });
    }
    // The title of the prompt open now, "" when none.
    QString promptTitle() const { return prompt() ? prompt()->titleBar()->title() : QString(); }
    // Types the PIN into the open prompt and submits it.
    void enter(const QString &pin)
    {
        FlatPinDialogShell *p = prompt();
        ASSERT_NE(p, nullptr);
        type(fields(p).value(0), pin);
        click(p->primaryButton());
        settle();
    }
    bool finish(QCoro::Task<bool> &task)
    {
        settle();
        EXPECT_TRUE(task.isReady());
        // Waits only on a task that is already done. One still held up by an open prompt would
        // block the test for good, so it counts as false after the failed check above.
        return task.isReady() && QCoro::waitFor(task);
    }
    QStringList auditLines() const
    {
        QStringList out;
        const QList<AuditLogEntry> entries = audit->getRecent();
        // Walked backwards, so the oldest entry comes first and last() is the newest.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            out << u"%1 | %2"_s.arg(it->actorName, it->details);
        return out;
    }
};

} // namespace

TEST(NavAccessGateTiers, ManagersAndForeignAreasNeedTheOwner)
{
    struct Case
    {
        StaffRole role;
        int area;
        EscalationTier tier;
    };
    // A manager goes to the owner for 9 and 2 alike. The other roles go to the manager for 9, 6
    // and 5, but to the owner for 1 and for the unknown 42.
    const Case cases[] = {
        {StaffRole::manager, 9, EscalationTier::owner},
        {StaffRole::manager, 2, EscalationTier::owner},
        {StaffRole::cashier, 9, EscalationTier::manager},
        {StaffRole::waiter, 6, EscalationTier::manager},
        {StaffRole::kitchenStaff, 5, EscalationTier::manager},
        {StaffRole::cashier, 1, EscalationTier::owner}, // not a manager area
        {StaffRole::waiter, 42, EscalationTier::owner},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NavAccessGate::escalationTierFor(c.role, c.area), c.tier)
            << static_cast<int>(c.role) << " " << c.area;
}

TEST_F(StaffAccessTest, GateAsksThePinOfTheTierAbove)
{
    struct Case
    {
        const char *who;
        QString active;
        int area;
        QString prompt; // "" when it passes at once
        QString pin;
    };
    // Area 9 appears three times with three outcomes: the owner passes at once, the cashier needs
    // the manager's PIN and the manager needs the owner's.
    const Case cases[] = {
        {"owner", u""_s, 9, u""_s, u""_s},
        {"waiter in Tables", u"Asha"_s, 7, u""_s, u""_s},
        {"waiter in Settings", u"Asha"_s, 6, u"Manager Authorization"_s, u"2222"_s},
        {"cashier in Operations", u"Ravi"_s, 9, u"Manager Authorization"_s, u"2222"_s},
        {"manager without Operations", u"Meena"_s, 9, u"Owner Authorization"_s, u"1111"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.who);
        activate(c.active);
        QCoro::Task<bool> answer = NavAccessGate::authorizeActive(host, u"Open Operations"_s, c.area);
        // No settle() in between: the call runs up to its prompt before it returns the task, so
        // the prompt can be checked at once.
        EXPECT_EQ(promptTitle(), c.prompt);
        if (!c.prompt.isEmpty()) {
            EXPECT_EQ(prompt()->subtitleLabel()->text(), u"Open Operations"_s);
            enter(c.pin);
        }
        EXPECT_TRUE(finish(answer));
    }

    // Dismissed: the area stays closed.
    activate(u"Asha"_s);
    QCoro::Task<bool> dismissed = NavAccessGate::authorizeActive(host, u"Open Settings"_s, 6);
    click(prompt()->cancelButton());
    EXPECT_FALSE(finish(dismissed));

    // Removed from the staff list on another device, its role entry left behind.
    change([](AppSettings &s) { s.cashiers.removeAll(u"Ravi"_s); });
    activate(u"Ravi"_s);
    QCoro::Task<bool> removed = NavAccessGate::authorizeActive(host, u"Open History"_s, 4);
    // The leftover cashier role does not count. A name missing from the staff list is sent to the
    // owner.
    EXPECT_EQ(promptTitle(), u"Owner Authorization"_s);
    click(prompt()->cancelButton());
    EXPECT_FALSE(finish(removed));

    // Without the PIN of the tier, the gate lets them through with nothing shown.
    syncWait(ManagerPinService::clearPin());
    activate(u"Asha"_s);
    QCoro::Task<bool> noPin = NavAccessGate::authorizeActive(host, u"Open Settings"_s, 6);
    EXPECT_EQ(promptTitle(), QString());
    EXPECT_TRUE(finish(noPin));
}

TEST_F(StaffAccessTest, SwitchingAsksThePinSavesAndAudits)
{
    struct Step
    {
        // No value means back to the owner, which is saved as an empty selectedCashier.
        std::optional<QString> to;
        QString prompt;
        QString pin;
        QString audit;
    };
    // The audit line names whoever was active before the switch. The last step goes from owner to
    // owner, and it too asks for the PIN and is recorded.
    const Step steps[] = {
        {u"Asha"_s, u"Manager Authorization"_s, u"2222"_s,
         u"Owner | Switched active staff to Asha"_s},
        {u"Ravi"_s, u"Manager Authorization"_s, u"2222"_s,
         u"Asha | Switched active staff to Ravi"_s},
        {std::nullopt, u"Owner Authorization"_s, u"1111"_s,
         u"Ravi | Switched active staff to Owner"_s},
        {std::nullopt, u"Owner Authorization"_s, u"1111"_s,
         u"Owner | Switched active staff to Owner"_s},
    };
    QStringList expected;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.audit.toStdString());
        QCoro::Task<bool> answer = StaffSwitchService::switchTo(host, s.to);
        EXPECT_EQ(promptTitle(), s.prompt);
        EXPECT_EQ(prompt()->subtitleLabel()->text(), s.to ? u"Switch the active staff member"_s
                                                          : u"Switch back to Owner"_s);
        enter(s.pin);
        EXPECT_TRUE(finish(answer));
        EXPECT_EQ(settings->getSettings().selectedCashier, s.to.value_or(QString()));
        expected << s.audit;
        // Compares the whole log, so a switch recorded twice would show as well as a missing one.
        EXPECT_EQ(auditLines(), expected);
    }
    for (const AuditLogEntry &e : audit->getRecent())
        EXPECT_EQ(e.actionType, AuditActionType::staffSwitched);

    // Cancelled: nothing saved, nothing recorded.
    QCoro::Task<bool> cancelled = StaffSwitchService::switchTo(host, u"Meena"_s);
    click(prompt()->cancelButton());
    EXPECT_FALSE(finish(cancelled));
    EXPECT_EQ(settings->getSettings().selectedCashier, QString());
    EXPECT_EQ(auditLines(), expected);

    // Without PINs: no prompt, still recorded.
    syncWait(ManagerPinService::clearPin());
    QCoro::Task<bool> free = StaffSwitchService::switchTo(host, u"Meena"_s);
    EXPECT_EQ(promptTitle(), QString());
    EXPECT_TRUE(finish(free));
    EXPECT_EQ(auditLines().last(), u"Owner | Switched active staff to Meena"_s);
}
