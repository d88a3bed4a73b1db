/*
 * Runs floor and table administration through the dashboard's screen: adding, renaming and
 * deleting floors, adding, renumbering and deleting tables, and the Manage Floor dialog. An action
 * opens a dialog, type() or confirm() answers it, and the result is read back from the stores, the
 * toasts and the audit log. Several steps change a table between the question and its answer,
 * because an action has to look at the stores again before it writes. The tests start from two
 * floors, Ground Floor and First Floor, with ten tables each.
 */
#include "tables_owner_fixture.h"

#include "core/storage/secure_storage.h"
#include "design/buttons/action_icon_button.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/flat_pin_dialog_shell.h"
#include "features/tables/ui/billing_floor_section.h"
#include "features/tables/ui/billing_tab_view.h"
#include "features/tables/ui/confirm_dialogs.h"
#include "features/tables/ui/edit_floor_dialog.h"
#include "features/tables/ui/floor_actions_menu.h"
#include "features/tables/ui/table_dashboard_widgets.h"

#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

using FloorAdminTest = TablesOwnerFixture;

} // namespace

TEST_F(FloorAdminTest, FloorsAreAddedRenamedAndDeletedInDisplayOrder)
{
    // A name taken in another letter case and with spaces is refused.
    click(screen->barButton(u"Add Floor"_s));
    type(u" ground floor "_s);
    // The message quotes the input trimmed but in the letters typed, not the stored "Ground
    // Floor".
    EXPECT_TRUE(toasts().contains(u"A floor named 'ground floor' already exists"_s));
    EXPECT_EQ(floors->getAll().size(), 2);

    click(screen->barButton(u"Add Floor"_s));
    type(u"  Terrace "_s);
    QList<Floor> all = floors->getAll();
    ASSERT_EQ(all.size(), 3);
    // The id is made when the floor is added, so the floor is looked up by name and only the
    // prefix of its id is checked.
    const Floor terrace =
        *std::find_if(all.cbegin(), all.cend(), [](const Floor &f) { return f.name == u"Terrace"_s; });
    EXPECT_TRUE(terrace.id.startsWith(u"floor_"_s));
    EXPECT_EQ(terrace.name, u"Terrace"_s);
    // The display order is kept in a box of its own, apart from the floors; a new floor's id goes
    // to the end of it.
    EXPECT_EQ(FloorDisplayOrder(box(FloorDisplayOrder::BoxName)).ids(),
              QStringList({u"floor_1"_s, u"floor_2"_s, terrace.id}));
    EXPECT_EQ(floorTitles(), QStringList({u"Ground Floor"_s, u"First Floor"_s, u"Terrace"_s}));

    // Its own name in other letters is fine; another floor's is not.
    state().renameFloor(terrace);
    type(u"TERRACE garden "_s);
    EXPECT_EQ(floor(terrace.id).name, u"TERRACE garden"_s);
    // Read from the store again, since the local copy still carries the name from before the first
    // rename.
    state().renameFloor(floor(terrace.id));
    type(u"first FLOOR"_s);
    EXPECT_TRUE(toasts().contains(u"A floor named 'first FLOOR' already exists"_s));
    EXPECT_EQ(floor(terrace.id).name, u"TERRACE garden"_s);

    // Deleting the middle floor keeps the others in their order.
    change([](AppSettings &s) { s.selectedCashier = u"Ravi"_s; });
    state().deleteFloor(floor(u"floor_2"_s));
    confirm();
    EXPECT_FALSE(floors->getById(u"floor_2"_s));
    // The floor's tables go with it, so no table is left pointing at a deleted floor.
    EXPECT_TRUE(tables->getTablesForFloor(u"floor_2"_s).isEmpty());
    EXPECT_EQ(FloorDisplayOrder(box(FloorDisplayOrder::BoxName)).ids(),
              QStringList({u"floor_1"_s, terrace.id}));
    EXPECT_EQ(floorTitles(), QStringList({u"Ground Floor"_s, u"TERRACE garden"_s}));
    // The actor is the cashier selected when the action runs. The first two entries were written
    // before Ravi was selected and say Owner; the two refused names left no entry.
    EXPECT_EQ(auditTexts(), QStringList({u"Owner: Added floor 'Terrace'"_s,
                                         u"Owner: Renamed floor 'Terrace' to 'TERRACE garden'"_s,
                                         u"Ravi: Deleted floor 'First Floor'"_s}));
}

TEST_F(FloorAdminTest, AFloorWithABusyTableIsNotDeleted)
{
    // A reservation blocks the deletion just as a running order does, though the message speaks of
    // an active order for both.
    setStatus(12, TableStatus::reserved);
    runningOrder(17, 5);
    const QString busy = u"Can't delete 'First Floor' — table(s) 12, 17 still have an active order. "
                         "Settle or cancel them first."_s;
    state().deleteFloor(floor(u"floor_2"_s));
    settle();
    EXPECT_TRUE(toasts().contains(busy));
    // Busy tables are found before the question is asked, so there is no dialog to answer.
    EXPECT_EQ(openDialog<ConfirmDialog>(), nullptr);

    // All free when asked, but a table gets an order while the question is open.
    setStatus(12, TableStatus::available);
    // Table 17 is freed by its order id, which the fixture builds from the table number.
    tables->releaseTablesForOrder(u"ORD-T17"_s);
    state().deleteFloor(floor(u"floor_2"_s));
    settle();
    ASSERT_NE(openDialog<ConfirmDialog>(), nullptr);
    EXPECT_EQ(openDialog<ConfirmDialog>()->message(),
              u"Delete floor 'First Floor' and ALL its tables? This action cannot be undone."_s);
    runningOrder(15, 0);
    confirm();
    EXPECT_TRUE(toasts().contains(u"Can't delete 'First Floor' — table(s) 15 still have an active "
                                  "order. Settle or cancel them first."_s));
    // The second refusal must leave nothing half done: the floor, its ten tables, the new order on
    // table 15 and the empty audit log are all checked.
    EXPECT_TRUE(floors->getById(u"floor_2"_s));
    EXPECT_EQ(tables->getTablesForFloor(u"floor_2"_s).size(), 10);
    EXPECT_EQ(tables->getTable(15)->activeOrderId, u"ORD-T15"_s);
    EXPECT_TRUE(auditTexts().isEmpty());
}

TEST_F(FloorAdminTest, TablesAreAddedRenumberedAndDeleted)
{
    const Floor ground = floor(u"floor_1"_s);
    // A letter, zero, a negative number, a value beyond the 32-bit int limit of 2147483647 and a
    // fraction are all refused with the same toast.
    for (const QString &bad : {u"7a"_s, u"0"_s, u"-3"_s, u"99999999999"_s, u"4.5"_s}) {
        state().addTableToFloor(ground);
        type(bad);
        // Exactly one toast is expected per round, which only works because the loop deletes the
        // toasts of the round before.
        EXPECT_EQ(toasts().count(u"Invalid table number"_s), 1) << bad.toStdString();
        // findChildren() returns a list of its own, so deleting the widgets doesn't disturb the
        // loop.
        for (ScaledAppToast *t : host->window()->findChildren<ScaledAppToast *>())
            delete t;
    }
    state().addTableToFloor(ground);
    type(u"15"_s); // stands on the first floor
    // Table numbers are unique over all floors, not within one floor.
    EXPECT_TRUE(toasts().contains(u"Table 15 already exists"_s));
    state().addTableToFloor(ground);
    type(u"21"_s);
    EXPECT_TRUE(toasts().contains(u"Table 21 added successfully"_s));
    EXPECT_EQ(tables->getTable(21)->floorId, u"floor_1"_s);
    EXPECT_EQ(tables->getTable(21)->status, TableStatus::available);
    // Membership is held twice, as floorId on the table and as a number on the floor, and adding a
    // table must write both.
    EXPECT_TRUE(floor(u"floor_1"_s).tableNumbers.contains(21));

    // Renumbering: to itself nothing, to a taken number refused, else the QR token goes along.
    const QString token = tables->getOrCreateQrToken(4);
    // Typing the table's own number ends the dialog without a change; the audit list at the end
    // has no entry for it.
    state().editTableNumber(*tables->getTable(4), ground);
    type(u"4"_s);
    state().editTableNumber(*tables->getTable(4), ground);
    type(u"5"_s);
    EXPECT_TRUE(toasts().contains(u"Table number 5 already exists"_s));
    state().editTableNumber(*tables->getTable(4), ground);
    type(u"22"_s);
    // The new number replaces the old one, so table 4 must be gone while its token and floor are
    // found under 22.
    EXPECT_FALSE(tables->getTable(4));
    ASSERT_TRUE(tables->getTable(22));
    EXPECT_EQ(tables->getTable(22)->qrToken, token);
    EXPECT_EQ(tables->getTable(22)->floorId, u"floor_1"_s);
    EXPECT_EQ(floor(u"floor_1"_s).tableNumbers,
              QList<int>({1, 2, 3, 5, 6, 7, 8, 9, 10, 21, 22}));

    // Only free tables, checked again once the question is answered.
    runningOrder(6, 3);
    state().editTableNumber(*tables->getTable(6), ground);
    settle();
    EXPECT_TRUE(toasts().contains(u"Only available tables can be edited"_s));
    state().deleteTableFromFloor(*tables->getTable(7), ground);
    settle();
    EXPECT_EQ(openDialog<ConfirmDialog>()->message(), u"Delete Table 7 from Ground Floor?"_s);
    // The delete was started with a copy of table 7 that still says available. Only a fresh read
    // after the answer can notice this order.
    runningOrder(7, 0);
    confirm();
    EXPECT_TRUE(toasts().contains(u"Only available tables can be deleted"_s));
    EXPECT_EQ(tables->getTable(7)->activeOrderId, u"ORD-T7"_s);
    state().editTableNumber(*tables->getTable(8), ground);
    settle();
    // The same race for renumbering: table 8 gets an order while its dialog waits, so 8 stays and
    // 30 is never made.
    runningOrder(8, 0);
    type(u"30"_s);
    EXPECT_TRUE(tables->getTable(8));
    EXPECT_FALSE(tables->getTable(30));

    state().deleteTableFromFloor(*tables->getTable(22), ground);
    confirm();
    EXPECT_FALSE(tables->getTable(22));
    EXPECT_EQ(floor(u"floor_1"_s).tableNumbers, QList<int>({1, 2, 3, 5, 6, 7, 8, 9, 10, 21}));
    // Only completed changes are logged; the refusals above leave no entry.
    EXPECT_EQ(auditTexts(), QStringList({u"Owner: Added table 21 to Ground Floor"_s,
                                         u"Owner: Renamed table 4 to 22 on Ground Floor"_s,
                                         u"Owner: Deleted table 22 from Ground Floor"_s}));
}

TEST_F(FloorAdminTest, ManageFloorFollowsTheStoresAndAsksThePinOnce)
{
    // With an owner PIN set, opening Manage Floor from the section's menu first brings up the PIN
    // prompt.
    syncWait(OwnerPinService::setPin(u"1357"_s));
    runningOrder(5, 3);
    tables->markOrderPrinted(u"ORD-T5"_s);
    runningOrder(6, 3);
    setStatus(7, TableStatus::reserved);
    BillingFloorSection *section = screen->billingView()->section(u"floor_1"_s);
    section->actionsMenu()->choose(FloorAction::edit);
    settle();
    auto *pin = host->window()->findChild<FlatPinDialogShell *>();
    ASSERT_NE(pin, nullptr);
    // The prompt can hold fields that are not shown at this step. isVisibleTo() picks the one in
    // use, and the loop stops at the first.
    for (FlatPinField *f : pin->findChildren<FlatPinField *>())
        if (f->isVisibleTo(pin)) {
            f->edit()->setFocus();
            QTest::keyClicks(f->edit(), u"1357"_s);
            break;
        }
    click(pin->primaryButton());
    settle();
    auto *dialog = openDialog<EditFloorDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleBar()->title(), u"Manage Floor"_s);
    EXPECT_EQ(dialog->floorName(), u"Ground Floor"_s);
    EXPECT_EQ(dialog->countText(), u"TABLES (10)"_s);
    EXPECT_EQ(dialog->rowTexts(4), QStringList({u"T4"_s, u"available"_s}));
    EXPECT_EQ(dialog->rowTexts(5), QStringList({u"T5"_s, u"Printed"_s}));
    EXPECT_EQ(dialog->rowTexts(6), QStringList({u"T6"_s, u"Active"_s}));
    // Table 7 is reserved, yet its row reads the same as the free table 4.
    EXPECT_EQ(dialog->rowTexts(7), QStringList({u"T7"_s, u"available"_s}));

    // The keyboard reaches each row's buttons in order, by their names.
    QWidget *edit4 = dialog->editButton(4);
    ASSERT_NE(edit4, nullptr);
    EXPECT_EQ(edit4->accessibleName(), u"Edit table 4"_s);
    edit4->setFocus();
    QTest::keyClick(edit4, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), u"Delete table 4"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), u"Edit table 5"_s);

    // A table saved elsewhere shows; the dialog's own controls ask no second PIN.
    addTable(40);
    // The table and the floor's number list are saved separately, so 40 is entered here as well,
    // and the open dialog has to follow.
    syncWait(floors->save(floor(u"floor_1"_s).copyWith(std::nullopt, QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 40})));
    settle();
    EXPECT_EQ(dialog->countText(), u"TABLES (11)"_s);
    click(dialog->addTableButton());
    type(u"41"_s);
    // Ten tables at the start, 40 from outside and 41 from the dialog make twelve.
    EXPECT_EQ(dialog->countText(), u"TABLES (12)"_s);
    EXPECT_EQ(dialog->listedNumbers().last(), 41);
    // The dialog was opened with a floor that didn't know 40 yet; writing that copy back with 41
    // added would have dropped it.
    EXPECT_TRUE(floor(u"floor_1"_s).tableNumbers.contains(40)); // the fresh floor was changed
    click(dialog->renameButton());
    type(u"Garden"_s);
    EXPECT_EQ(dialog->floorName(), u"Garden"_s);
    click(dialog->cancelButton());
    settle();
    EXPECT_EQ(openDialog<EditFloorDialog>(), nullptr);
    EXPECT_TRUE(floorTitles().contains(u"Garden"_s));

    // A declined PIN opens nothing; an empty floor says so.
    syncWait(floors->save(Floor(u"floor_9"_s, u"Roof"_s, {})));
    state().showEditFloorDialog(floor(u"floor_9"_s));
    settle();
    // The prompt answered earlier may still be among the window's children, so this time only a
    // visible one counts.
    pin = nullptr;
    for (FlatPinDialogShell *p : host->window()->findChildren<FlatPinDialogShell *>())
        if (p->isVisible())
            pin = p;
    ASSERT_NE(pin, nullptr);
    click(pin->cancelButton());
    settle();
    EXPECT_EQ(openDialog<EditFloorDialog>(), nullptr);
    // Called as the free function, without the screen's state, so no PIN is asked and the dialog
    // gets empty callbacks.
    showEditFloorDialog(host, floor(u"floor_9"_s), *floors, *tables, {}, {});
    settle();
    dialog = openDialog<EditFloorDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->countText(), u"TABLES (0)"_s);
    EXPECT_TRUE(dialog->showsEmptyText());
    EXPECT_EQ(dialog->findChild<QLabel *>(u"noTables"_s)->text(), u"No tables in this floor"_s);
    click(dialog->cancelButton());
    settle();
}
