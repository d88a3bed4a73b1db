/*
 * Drives the staff list section by its rows, menus and dialogs and checks the settings it writes.
 * Renaming, removing and editing access ask for the PIN first and then open their dialog; adding
 * shows its dialog first and asks after submitting. Whatever touches a Manager takes the owner
 * PIN, and is refused without a prompt while a staff member is active. Settings may change while a
 * dialog is open, so the tests alter them in between and expect the action to go by the current
 * state. Rows are looked up again after a save instead of being kept.
 */
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/ui/staff_section.h"
#include "staff_ui_fixture.h"

#include <QComboBox>
#include <QMenu>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The staff section on a shown window over real settings, PINs and audit log. Every prompt the
// section opens is recorded ("<title>: <reason>") and answered by the test.
class StaffSectionTest : public StaffUiFixture
{
protected:
    void SetUp() override
    {
        StaffUiFixture::SetUp();
        syncWait(OwnerPinService::setPin(u"1111"_s));
        syncWait(ManagerPinService::setPin(u"2222"_s));
        // selectedCashier is not set, so the tests start in owner mode unless they change it.
        change([](AppSettings &s) {
            s.cashiers = {u"Asha"_s, u"Ravi"_s, u"Meena"_s};
            s.cashierRoles = {{u"Asha"_s, StaffRole::waiter},
                              {u"Ravi"_s, StaffRole::cashier},
                              {u"Meena"_s, StaffRole::manager}};
        });
        open();
    }
    // Builds a new section from the current settings. Tests that prepare settings first call it
    // again so that the rows match them.
    void open()
    {
        delete section.data();
        section = new StaffSection(host);
        section->resize(host->size());
        section->show();
        settle();
    }
    // Records the open prompt and answers it with the PIN (or cancels when pin is empty).
    void answer(const QString &pin)
    {
        FlatPinDialogShell *p = prompt();
        ASSERT_NE(p, nullptr) << "no prompt open";
        // Taken before the click, because the prompt may be gone afterwards.
        prompts << p->titleBar()->title() + u": "_s + p->subtitleLabel()->text();
        if (pin.isEmpty()) {
            click(p->cancelButton());
        } else {
            type(fields(p).value(0), pin);
            click(p->primaryButton());
        }
        settle();
    }
    // The visible dialog of this class, or null. Hidden ones are passed over, since a closed
    // dialog can remain a child of the host until it is deleted.
    template <typename T> T *dialog() const
    {
        for (T *d : host->findChildren<T *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    // The same search by object name, for the rename and remove dialogs, which are reached here
    // only as plain widgets.
    QWidget *dialogNamed(const QString &name) const
    {
        for (QWidget *w : host->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Triggers the entry directly, without opening the menu. A label that is not in the menu does
    // nothing, so a wrong one shows only in the checks that follow.
    static void menuAction(StaffRow *row, const QString &label)
    {
        for (QAction *a : static_cast<QToolButton *>(row->actions)->menu()->actions())
            if (a->text() == label)
                a->trigger();
        settle();
    }
    // Fetched anew on each call, so a check after an action sees what was saved.
    AppSettings now() const { return settings->getSettings(); }

    QPointer<StaffSection> section;
    QStringList prompts;
};

} // namespace

TEST(StaffSectionInitials, FirstAndLastWord)
{
    // Extra spaces make no words, and the middle word is skipped: "ravi", "kumar", "singh" gives R
    // and S. A single word gives one letter, not the same one twice.
    EXPECT_EQ(StaffSection::initialsFor(u"  ravi   kumar singh "_s), u"RS"_s);
    EXPECT_EQ(StaffSection::initialsFor(u"meena"_s), u"M"_s);
    EXPECT_EQ(StaffSection::initialsFor(u"   "_s), u"?"_s);
}

TEST_F(StaffSectionTest, ManagerMattersAreRefusedInStaffModeWithoutAPrompt)
{
    // An active member puts the section in staff mode, where the owner's PIN is not even asked
    // for.
    change([](AppSettings &s) { s.selectedCashier = u"Ravi"_s; });
    open();
    struct Case
    {
        const char *what;
        std::function<void()> start;
        QString toast;
    };
    // The lambdas look up the row when they run and not when the table is built, so a row replaced
    // in between does no harm.
    const Case cases[] = {
        {"rename", [&] { menuAction(section->row(u"Meena"_s), u"Rename"_s); },
         u"Only the account owner can rename a Manager"_s},
        {"remove", [&] { menuAction(section->row(u"Meena"_s), u"Remove"_s); },
         u"Only the account owner can remove a Manager"_s},
        {"access", [&] { click(section->row(u"Meena"_s)->access); },
         u"Only the account owner can edit a Manager's access"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        settle();
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(toasts().contains(c.toast)) << toasts().join(u" | "_s).toStdString();
    }
    // The Manager's dropdown is closed; the others offer no Manager.
    EXPECT_FALSE(section->row(u"Meena"_s)->roleDropdown->isEnabled());
    // findText() gives -1 for a missing entry. Three remain: Cashier, Waiter and Kitchen Staff.
    EXPECT_EQ(section->row(u"Asha"_s)->roleDropdown->findText(u"Manager"_s), -1);
    EXPECT_EQ(section->row(u"Asha"_s)->roleDropdown->count(), 3);
    // Read from the current settings, not the working copy: back in owner mode elsewhere, the
    // same section asks the owner PIN.
    change([](AppSettings &s) { s.selectedCashier.clear(); });
    menuAction(section->row(u"Meena"_s), u"Rename"_s);
    // Cancelled, so the prompt is on record while the list below stays as it was.
    answer(QString());
    EXPECT_EQ(prompts, QStringList{u"Owner Authorization: Rename Meena"_s});
    EXPECT_EQ(now().cashiers, (QStringList{u"Asha"_s, u"Ravi"_s, u"Meena"_s}));
}

TEST_F(StaffSectionTest, AddingChecksTheNameAfterThePinAndTheOwnerStaysActive)
{
    // "ravi" beside "Ravi": refused after the PIN.
    click(section->addButton());
    auto *add = dialog<AddStaffDialog>();
    ASSERT_NE(add, nullptr);
    QStringList offered;
    for (QAbstractButton *chip : add->roleChips())
        offered << chip->text();
    EXPECT_EQ(offered, (QStringList{u"Manager"_s, u"Cashier"_s, u"Waiter"_s, u"Kitchen Staff"_s}));
    EXPECT_EQ(add->chosen(), StaffRole::cashier);
    QTest::keyClicks(add->nameField(), u"   "_s);
    click(add->submitButton());
    settle();
    EXPECT_EQ(dialog<AddStaffDialog>(), add) << "a blank name does nothing";
    // Takes out the three blanks left from the attempt before.
    add->nameField()->clear();
    QTest::keyClicks(add->nameField(), u"ravi"_s);
    click(add->submitButton());
    settle();
    answer(u"2222"_s);
    EXPECT_EQ(prompts, QStringList{u"Manager Authorization: Add a new staff member"_s});
    EXPECT_TRUE(toasts().contains(u"A staff member with that name already exists"_s));
    // The comparison of names ignores case, so "ravi" counts as the existing "Ravi" and the list
    // keeps its three members.
    EXPECT_EQ(now().cashiers.size(), 3);

    // A Manager, in owner mode, with the owner PIN; added while the owner is active, the owner
    // stays active: switching is a step of its own.
    click(section->addButton());
    add = dialog<AddStaffDialog>();
    ASSERT_NE(add, nullptr);
    // The first chip is Manager, in the order checked above. Choosing it turns the prompt into the
    // owner's, with the name in the reason.
    click(add->roleChips().at(0));
    QTest::keyClicks(add->nameField(), u"  Kiran Rao "_s);
    QTest::keyClick(add->nameField(), Qt::Key_Return);
    settle();
    answer(u"1111"_s);
    EXPECT_EQ(prompts.last(), u"Owner Authorization: Add Kiran Rao as a Manager"_s);
    // The blanks around the typed name are dropped before it is saved and before it is shown in
    // the prompt.
    EXPECT_EQ(now().cashiers.last(), u"Kiran Rao"_s);
    EXPECT_EQ(now().cashierRoles.value(u"Kiran Rao"_s), StaffRole::manager);
    EXPECT_TRUE(now().selectedCashier.isEmpty());
    EXPECT_TRUE(audit->getRecent().isEmpty()) << "staff-list changes write no audit entry";
    ASSERT_NE(section->row(u"Kiran Rao"_s), nullptr);
    EXPECT_FALSE(section->row(u"Kiran Rao"_s)->activeChip->applies());

    // In staff mode the dialog offers no Manager, and the active member stays.
    change([](AppSettings &s) { s.selectedCashier = u"Kiran Rao"_s; });
    click(section->addButton());
    add = dialog<AddStaffDialog>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->roleChips().size(), 3);
    QTest::keyClicks(add->nameField(), u"Dev"_s);
    click(add->submitButton());
    settle();
    answer(u"2222"_s);
    EXPECT_EQ(now().cashiers.last(), u"Dev"_s);
    EXPECT_EQ(now().selectedCashier, u"Kiran Rao"_s);
}

TEST_F(StaffSectionTest, AccessOnTheRoleDefaultSavesAnExplicitListKeepingHiddenAreas)
{
    StaffRow *asha = section->row(u"Asha"_s);
    ASSERT_NE(asha, nullptr);
    // Asha has no list of her own, so the two areas come from the waiter role, and the text says
    // so.
    EXPECT_EQ(asha->access->text(), u"2 of 8 sections (default)"_s);
    EXPECT_EQ(asha->access->accessibleName(), u"2 of 8 sections (default)"_s);
    click(asha->access);
    answer(u"2222"_s);
    auto *access = dialog<StaffAccessDialog>();
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->countText(), u"2 of 8 selected"_s);
    EXPECT_EQ(access->useRoleDefault(), nullptr) << "on the role default";
    EXPECT_EQ(access->tile(10), nullptr) << "Rooms is not shown with the hotel module off";
    EXPECT_TRUE(access->tile(2)->isChecked());
    EXPECT_TRUE(access->tile(7)->isChecked());
    click(access->saveButton());
    settle();
    EXPECT_EQ(prompts, QStringList{u"Manager Authorization: Edit Asha's access"_s});
    // Saved without touching a tile. Areas 2 and 7 were ticked; 10 has no tile but belongs to the
    // list and must survive the save. The count below leaves it out and still reads 2 of 8.
    EXPECT_EQ(now().staffPermissions.value(u"Asha"_s), (QList<int>{2, 7, 10}));
    EXPECT_EQ(section->row(u"Asha"_s)->access->text(), u"2 of 8 sections"_s);

    // Clear and save: an empty explicit list; "Use role default" drops it again.
    click(section->row(u"Asha"_s)->access);
    answer(u"2222"_s);
    access = dialog<StaffAccessDialog>();
    ASSERT_NE(access, nullptr);
    // Offered only now that Asha has an explicit list to drop.
    ASSERT_NE(access->useRoleDefault(), nullptr);
    click(access->clear());
    EXPECT_EQ(access->countText(), u"0 of 8 selected"_s);
    EXPECT_FALSE(access->clear()->isEnabled());
    click(access->saveButton());
    settle();
    // The key has to be checked by itself, because value() gives an empty list for a missing key
    // too. Present and empty means no areas at all; missing means the role default.
    EXPECT_TRUE(now().staffPermissions.contains(u"Asha"_s));
    // Clearing drops the hidden area 10 as well: the list is empty and not {10}.
    EXPECT_TRUE(now().staffPermissions.value(u"Asha"_s).isEmpty());
    EXPECT_EQ(section->row(u"Asha"_s)->access->text(), u"0 of 8 sections"_s);
    click(section->row(u"Asha"_s)->access);
    answer(u"2222"_s);
    click(dialog<StaffAccessDialog>()->useRoleDefault());
    settle();
    EXPECT_FALSE(now().staffPermissions.contains(u"Asha"_s));
}

TEST_F(StaffSectionTest, ActionsReReadTheMemberAfterTheirDialog)
{
    // Removed on another device while the rename dialog is open.
    menuAction(section->row(u"Ravi"_s), u"Rename"_s);
    answer(u"2222"_s);
    QWidget *rename = dialogNamed(u"renameStaffDialog"_s);
    ASSERT_NE(rename, nullptr);
    change([](AppSettings &s) { s.cashiers.removeAll(u"Ravi"_s); });
    auto *name = rename->findChild<QLineEdit *>(u"staffName"_s);
    name->selectAll();
    QTest::keyClicks(name, u"Ravi K"_s);
    click(rename->findChild<QAbstractButton *>(u"renameSave"_s));
    settle();
    EXPECT_TRUE(toasts().contains(u"Ravi is no longer on the staff list"_s));
    // Nothing is saved under either name. Writing the new one would bring back a member who was
    // just removed.
    EXPECT_EQ(now().cashiers, (QStringList{u"Asha"_s, u"Meena"_s}));

    // Made a Manager elsewhere while the dialog is open: the owner PIN is asked before saving.
    prompts.clear();
    menuAction(section->row(u"Asha"_s), u"Rename"_s);
    answer(u"2222"_s);
    rename = dialogNamed(u"renameStaffDialog"_s);
    ASSERT_NE(rename, nullptr);
    // Asha was a waiter when the manager PIN opened the dialog. That approval no longer covers
    // her, so saving needs a second prompt.
    change([](AppSettings &s) { s.cashierRoles.insert(u"Asha"_s, StaffRole::manager); });
    name = rename->findChild<QLineEdit *>(u"staffName"_s);
    name->selectAll();
    QTest::keyClicks(name, u"Asha B"_s);
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    answer(u"1111"_s);
    EXPECT_EQ(prompts, (QStringList{u"Manager Authorization: Rename Asha"_s,
                                    u"Owner Authorization: Rename Asha"_s}));
    EXPECT_EQ(now().cashiers, (QStringList{u"Asha B"_s, u"Meena"_s}));
    // The role entry moves along to the new name; left under the old one, it would no longer
    // belong to her.
    EXPECT_EQ(now().cashierRoles.value(u"Asha B"_s), StaffRole::manager);

    // A case-only rename is a duplicate; the identical name changes nothing and says nothing.
    menuAction(section->row(u"Meena"_s), u"Rename"_s);
    // Meena is a Manager, so already the first prompt is the owner's.
    answer(u"1111"_s);
    rename = dialogNamed(u"renameStaffDialog"_s);
    name = rename->findChild<QLineEdit *>(u"staffName"_s);
    name->selectAll();
    // Differs from her own entry only in case, and her own entry is not exempt from the duplicate
    // check.
    QTest::keyClicks(name, u"MEENA"_s);
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_TRUE(toasts().contains(u"A staff member with that name already exists"_s));
    EXPECT_EQ(now().cashiers, (QStringList{u"Asha B"_s, u"Meena"_s}));
}

TEST_F(StaffSectionTest, RemovingTheActiveMemberAndTheReceiptCashier)
{
    change([](AppSettings &s) {
        // Asha holds both posts, so removing her has to settle each of them.
        s.selectedCashier = u"Asha"_s;
        s.assignedCashier = u"Asha"_s;
    });
    open();
    menuAction(section->row(u"Asha"_s), u"Remove"_s);
    answer(u"2222"_s);
    QWidget *confirm = dialogNamed(u"removeStaffDialog"_s);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel *>(u"removeQuestion"_s)->text(),
              u"Remove \"Asha\" from your staff list?"_s);
    click(confirm->findChild<QAbstractButton *>(u"removeConfirm"_s));
    settle();
    EXPECT_EQ(now().cashiers, (QStringList{u"Ravi"_s, u"Meena"_s}));
    // The section stays in staff mode. An empty selectedCashier would mean owner mode, and only
    // the manager's PIN was given here.
    EXPECT_EQ(now().selectedCashier, u"Ravi"_s) << "the first remaining member";
    // The receipt cashier is just cleared; unlike the active member, nobody takes the place.
    EXPECT_TRUE(now().assignedCashier.isEmpty());
    EXPECT_FALSE(now().cashierRoles.contains(u"Asha"_s));
}

TEST_F(StaffSectionTest, SwitchingFromTheChipsAndBackToOwnerIsAudited)
{
    // The owner card stands while nobody is selected, and the active staff card appears after the
    // switch.
    ASSERT_NE(section->findChild<QWidget *>(u"ownerActiveCard"_s), nullptr);
    click(section->row(u"Ravi"_s)->activeChip);
    answer(u"2222"_s);
    EXPECT_EQ(now().selectedCashier, u"Ravi"_s);
    EXPECT_EQ(section->activeName(), std::optional<QString>(u"Ravi"_s));
    ASSERT_NE(section->findChild<QWidget *>(u"activeStaffCard"_s), nullptr);

    // Sets assignedCashier only. The active member remains Ravi, as the last audit line shows.
    click(section->row(u"Asha"_s)->cashierChip);
    answer(u"2222"_s);
    EXPECT_EQ(now().assignedCashier, u"Asha"_s);
    auto *cashierLine = section->findChild<QLabel *>(u"receiptCashierName"_s);
    ASSERT_NE(cashierLine, nullptr);
    EXPECT_EQ(cashierLine->text(), u"Asha"_s);

    ASSERT_NE(section->switchBackToOwner(), nullptr);
    click(section->switchBackToOwner());
    answer(u"1111"_s);
    EXPECT_TRUE(now().selectedCashier.isEmpty());
    EXPECT_EQ(prompts, (QStringList{u"Manager Authorization: Switch the active staff member"_s,
                                    u"Manager Authorization: Set the cashier for receipts"_s,
                                    u"Owner Authorization: Switch back to Owner"_s}));
    QStringList lines;
    for (const AuditLogEntry &e : audit->getRecent())
        lines.prepend(e.actorName + u" | "_s + e.details);
    // Three changes but two lines: choosing the receipt cashier is prompted for, yet not written
    // to the log.
    EXPECT_EQ(lines, (QStringList{u"Owner | Switched active staff to Ravi"_s,
                                  u"Ravi | Switched active staff to Owner"_s}));
}

TEST_F(StaffSectionTest, ChangingARoleKeepsAnExplicitList)
{
    // An explicit list, so that the new role's default has something it must not overwrite.
    change([](AppSettings &s) { s.staffPermissions.insert(u"Ravi"_s, {2, 4}); });
    open();
    QComboBox *role = section->row(u"Ravi"_s)->roleDropdown;
    const int waiter = role->findText(u"Waiter"_s);
    role->setCurrentIndex(waiter);
    // QComboBox sends activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test sends it itself.
    emit role->activated(waiter);
    settle();
    answer(u"2222"_s);
    EXPECT_EQ(prompts, QStringList{u"Manager Authorization: Change Ravi's role"_s});
    EXPECT_EQ(now().cashierRoles.value(u"Ravi"_s), StaffRole::waiter);
    EXPECT_EQ(now().staffPermissions.value(u"Ravi"_s), (QList<int>{2, 4}));

    // Refused: the dropdown goes back to the role that stands.
    role = section->row(u"Ravi"_s)->roleDropdown;
    const int manager = role->findText(u"Manager"_s);
    role->setCurrentIndex(manager);
    emit role->activated(manager);
    settle();
    answer(QString());
    // Making someone a Manager takes the owner's PIN, although the member is a waiter at this
    // point.
    EXPECT_EQ(prompts.last(), u"Owner Authorization: Change Ravi's role"_s);
    EXPECT_EQ(now().cashierRoles.value(u"Ravi"_s), StaffRole::waiter);
    // setCurrentIndex() had already moved the box to Manager, so the section has to set it back
    // when the prompt is cancelled.
    EXPECT_EQ(section->row(u"Ravi"_s)->roleDropdown->currentText(), u"Waiter"_s);
}

TEST_F(StaffSectionTest, EmptyListShowsOnlyTheEmptyState)
{
    change([](AppSettings &s) {
        s.cashiers.clear();
        // Emptied along with the names, so that no role entry is left without a member.
        s.cashierRoles.clear();
    });
    open();
    EXPECT_NE(section->findChild<QWidget *>(u"staffEmptyState"_s), nullptr);
    // The ledger is not built at all for an empty list, while the add button stays so that a first
    // member can be entered.
    EXPECT_EQ(section->findChild<QWidget *>(u"staffLedger"_s), nullptr);
    EXPECT_EQ(section->addButton()->text(), u"Add Staff"_s);
}
