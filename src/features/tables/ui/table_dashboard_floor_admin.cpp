// The table dashboard's floor and table administration: floors added, renamed and deleted,
// tables added, renumbered and removed, each recorded in the audit log.

#include "design/dialogs/scaled_app_toast.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/ui/pin_dialogs.h"
#include "features/tables/floor_service.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/table_service.h"
#include "features/tables/ui/confirm_dialogs.h"
#include "features/tables/ui/edit_floor_dialog.h"
#include "features/tables/ui/table_dashboard_screen.h"
#include "features/tables/ui/table_dashboard_screen_state.h"
#include "features/tables/ui/table_status_look.h"

#include <QDebug>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A whole number of 1 or more; anything else (letters, signs below 1, beyond int) is none.
std::optional<int> parseTableNumber(const QString &text)
{
    // Surrounding blanks are dropped first: " 12 " gives 12, while "0", "-3" and "5a" give none.
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

// Only a table with nothing on it can be removed or renumbered, or its floor deleted.
bool isFree(const TableModel &table)
{
    // Both conditions must hold: a table whose status reads available but which still carries an
    // active order counts as busy.
    return table.status == TableStatus::available && !table.hasActiveOrder();
}

QString numberList(QList<int> numbers)
{
    // Sorts its own copy, so the caller's list keeps its order: {7, 2, 5} becomes "2, 5, 7".
    std::sort(numbers.begin(), numbers.end());
    QStringList parts;
    for (int n : std::as_const(numbers))
        parts << QString::number(n);
    return parts.join(u", "_s);
}

// Empty when every table is free, which deleteFloor takes as leave to go on; otherwise the numbers
// go into its refusal message.
QList<int> busyTables(const QList<TableModel> &tables)
{
    QList<int> busy;
    for (const TableModel &t : tables)
        if (!isFree(t))
            busy << t.tableNumber;
    return busy;
}

// Takes the old number out before putting the new one in, and adds no duplicate. With {1, 2, 5}, 3
// added and 2 removed, the result is {1, 3, 5}; adding 5 to {1, 2, 5} changes nothing.
QList<int> sortedWith(QList<int> numbers, int added, std::optional<int> removed = std::nullopt)
{
    if (removed)
        numbers.removeAll(*removed);
    if (!numbers.contains(added))
        numbers << added;
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// A task that is already finished, for callers that must hand back something to wait on when there
// is no work to do.
QCoro::Task<> nothing()
{
    co_return;
}

// The table as stored now when it is free, else none.
std::optional<TableModel> freeTable(TableService &tables, int number)
{
    // Asks the store instead of relying on a copy the caller holds, since a dialog may have been
    // open since that copy was made. A removed table and a busy one give the same answer: none.
    std::optional<TableModel> table = tables.getTable(number);
    if (!table || !isFree(*table))
        return std::nullopt;
    return table;
}

// Saves the floor with its new list of table numbers; nothing when the floor is gone or its list
// is unchanged. The store write happens before the first wait.
QCoro::Task<> saveTableNumbers(FloorService &floors, std::optional<Floor> floor, QList<int> numbers)
{
    // Sorting comes before the comparison because list equality depends on order. A floor stored
    // as {3, 1} therefore counts as changed against {1, 3} and is rewritten in ascending order.
    std::sort(numbers.begin(), numbers.end());
    if (!floor || floor->tableNumbers == numbers)
        co_return;
    QCoro::Task<> saving = floors.save(floor->copyWith(std::nullopt, numbers));
    co_await std::move(saving);
}

} // namespace

// Names are compared without surrounding blanks and without regard to case, so " Roof " clashes
// with "roof". Renaming passes the floor's own id as exceptId; without it a floor could not change
// just the case of its name, because it would clash with itself.
bool TableDashboardScreenState::isFloorNameUsed(const QString &name,
                                                const std::optional<QString> &exceptId) const
{
    const QString wanted = name.trimmed().toLower();
    for (const Floor &floor : m_deps.floorService().getAll()) {
        if (exceptId && floor.id == *exceptId)
            continue;
        if (floor.name.trimmed().toLower() == wanted)
            return true;
    }
    return false;
}

// Holds no wait, so the entry is recorded during the call itself and the returned task is already
// complete. If recording throws, the exception comes out where the caller awaits the task, which
// is inside the callers' try blocks.
QCoro::Task<> TableDashboardScreenState::logFloorAction(QString details)
{
    const QString actor = m_deps.settingsService().getSettings().memberAtTill();
    m_deps.auditLog().record(AuditActionType::floorManagement, actor, details);
    co_return;
}

QString TableDashboardScreenState::newFloorId() const
{
    // Milliseconds of now; a floor already holding that id moves the new one on by one.
    qint64 ms = m_deps.currentTime().toMSecsSinceEpoch();
    // With floor_1000 and floor_1001 both stored and a clock reading of 1000, the new id is
    // floor_1002. Without this check, two floors added within the same millisecond would share an
    // id and the second would be saved under the first one's.
    while (m_deps.floorService().getById(u"floor_"_s + QString::number(ms)))
        ++ms;
    return u"floor_"_s + QString::number(ms);
}

void TableDashboardScreenState::showError(const std::exception &e)
{
    QString text = QString::fromUtf8(e.what());
    // "Exception: " is 11 characters long; the prefix is cut so that the person reads only the
    // message itself.
    if (text.startsWith(u"Exception: "_s))
        text = text.mid(11);
    qWarning().noquote() << u"Floor administration failed: "_s + text;
    // The log line above is written in any case, but the toast needs a screen to appear on, and
    // that may have gone during the wait that failed.
    if (m_screen)
        ScaledAppToast::show(m_screen, text, ToastType::error);
}

QCoro::Task<> TableDashboardScreenState::addFloor()
{
    // The state object can be destroyed while a dialog or a save is being waited for. The QPointer
    // lives in the coroutine's frame and turns null then, so after a wait members are reached only
    // through self, once it has been tested. Reading m_screen directly is fine up to the first
    // wait.
    QPointer self(this);
    if (!m_screen)
        co_return;
    try {
        QCoro::Task<bool> asking = OwnerPinDialog::show(m_screen, u"Add a new floor"_s);
        if (!co_await std::move(asking) || !self || !self->m_screen)
            co_return;
        QCoro::Task<std::optional<QString>> input =
            showInputDialog(self->m_screen, u"Add Floor"_s, u"Floor name"_s);
        const std::optional<QString> typed = co_await std::move(input);
        if (!typed || !self || !self->m_screen)
            co_return;
        const QString name = typed->trimmed();
        // A blank name ends the operation without a message, just as a cancelled dialog does.
        if (name.isEmpty())
            co_return;
        // Checked after the last dialog closes and with no wait before the save, so the answer
        // still holds when the floor is stored.
        if (self->isFloorNameUsed(name)) {
            self->showMessage(u"A floor named '%1' already exists"_s.arg(name));
            co_return;
        }
        const Floor floor(self->newFloorId(), name, {});
        // The floor is stored before the save first waits (on the cloud), so the display order
        // is brought up to date at once.
        QCoro::Task<> saving = self->m_deps.floorService().save(floor);
        FloorDisplayOrder order(self->m_deps.floorOrderStore());
        QStringList ids = order.ids();
        // The new floor goes to the end of the display order; the ids already there keep their
        // places.
        ids << floor.id;
        order.setIds(ids);
        QCoro::Task<> logging = self->logFloorAction(u"Added floor '%1'"_s.arg(name));
        co_await std::move(logging);
        co_await std::move(saving);
        if (self)
            emit self->changed();
    } catch (const std::exception &e) {
        if (self)
            self->showError(e);
    }
}

// Asks for the owner's PIN once, then hands the edit dialog its operations. Those operations ask
// for no PIN of their own, so another way of reaching them would have to do the asking itself.
QCoro::Task<> TableDashboardScreenState::showEditFloorDialog(Floor floor)
{
    QPointer self(this);
    if (!m_screen)
        co_return;
    QCoro::Task<bool> asking =
        OwnerPinDialog::show(m_screen, u"Manage floor '%1'"_s.arg(floor.name));
    if (!co_await std::move(asking) || !self || !self->m_screen)
        co_return;
    EditFloorActions actions;
    // The dialog may outlive the dashboard: then its controls do nothing.
    const auto guarded = [self](auto operation) {
        // The generic parameter pack lets one wrapper serve operations taking a floor and those
        // taking a table and a floor. The lambda is deliberately a plain function that returns a
        // task: a lambda that was itself a coroutine would need its captures to outlive each wait.
        // Here the arguments move into the operation's own by-value parameters, which live in its
        // frame.
        return [self, operation](auto... args) -> QCoro::Task<> {
            // A finished task is returned so that a dialog waiting on the operation carries on at
            // once.
            if (!self)
                return nothing();
            return ((*self).*operation)(std::move(args)...);
        };
    };
    actions.rename = guarded(&TableDashboardScreenState::renameFloor);
    actions.addTable = guarded(&TableDashboardScreenState::addTableToFloor);
    actions.deleteTable = guarded(&TableDashboardScreenState::deleteTableFromFloor);
    actions.editNumber = guarded(&TableDashboardScreenState::editTableNumber);
    TableStatusWords words{&TableStatusLook::adminColor, &TableStatusLook::adminLabel};
    // The leading :: is needed because this member has the same name as the free function and
    // hides it. The floor is moved away here, so it must not be read after this call.
    QCoro::Task<> dialog = ::showEditFloorDialog(
        self->m_screen, std::move(floor), self->m_deps.floorService(),
        self->m_deps.tableService(), std::move(words), std::move(actions));
    co_await std::move(dialog);
    // Runs however the dialog was closed, so the dashboard is told even if no operation inside
    // reported a change.
    if (self)
        emit self->changed();
}

// Deletes a floor together with its tables: PIN, first busy check, confirmation, second busy
// check, then the tables, the floor, its place in the display order and the audit entry. A single
// busy table refuses the whole deletion, and nothing has been removed by then.
QCoro::Task<> TableDashboardScreenState::deleteFloor(Floor floor)
{
    QPointer self(this);
    if (!m_screen)
        co_return;
    try {
        const QString name = floor.name;
        // The two-argument arg call used with this text fills %1 and %2 in one pass, so a floor
        // name that itself contains "%2" is not filled in by mistake.
        const QString busyText =
            u"Can't delete '%1' — table(s) %2 still have an active order. Settle or cancel them first."_s;
        QCoro::Task<bool> asking = OwnerPinDialog::show(m_screen, u"Delete floor '%1'"_s.arg(name));
        if (!co_await std::move(asking) || !self || !self->m_screen)
            co_return;
        TableService &tables = self->m_deps.tableService();
        // This first check only spares the person a question that would be refused anyway; the one
        // after the confirmation decides.
        if (const QList<int> busy = busyTables(tables.getTablesForFloor(floor.id)); !busy.isEmpty()) {
            self->showMessage(busyText.arg(name, numberList(busy)));
            co_return;
        }
        QCoro::Task<bool> confirming = showConfirmDialog(
            self->m_screen, u"Delete Floor"_s,
            u"Delete floor '%1' and ALL its tables? This action cannot be undone."_s.arg(name),
            u"Delete"_s);
        if (!co_await std::move(confirming) || !self || !self->m_screen)
            co_return;

        // A table may have been given an order while the question was open.
        const QList<TableModel> standing = tables.getTablesForFloor(floor.id);
        if (const QList<int> busy = busyTables(standing); !busy.isEmpty()) {
            self->showMessage(busyText.arg(name, numberList(busy)));
            emit self->changed();
            co_return;
        }
        bool selectedHere = false;
        for (const TableModel &table : standing) {
            // Noted while the list is at hand, because the selection is cleared only after the
            // floor is gone and its tables can no longer be looked up by then.
            selectedHere = selectedHere || self->m_selected == table.tableNumber;
            tables.remove(table.tableNumber);
        }
        QCoro::Task<> removing = self->m_deps.floorService().remove(floor.id);
        // Calling remove already starts the removal, so the display order is updated before
        // waiting for it to finish, and no id of a deleted floor lingers there in the meantime.
        if (self) {
            FloorDisplayOrder order(self->m_deps.floorOrderStore());
            QStringList ids = order.ids();
            ids.removeAll(floor.id);
            order.setIds(ids);
        }
        co_await std::move(removing);
        if (!self)
            co_return;
        // Logged only once the removal has finished: if it throws, control goes to the catch block
        // and no deletion is recorded.
        QCoro::Task<> logging = self->logFloorAction(u"Deleted floor '%1'"_s.arg(name));
        co_await std::move(logging);
        if (!self)
            co_return;
        if (selectedHere)
            self->clearSelection();
        emit self->changed();
    } catch (const std::exception &e) {
        if (self)
            self->showError(e);
    }
}

// Works from the floor's id. The copy passed in comes from the edit dialog and may be older than
// the stored floor, so the floor is read once to fill the input and again before saving.
QCoro::Task<> TableDashboardScreenState::renameFloor(Floor floor)
{
    QPointer self(this);
    if (!m_screen)
        co_return;
    try {
        // After an earlier rename in the same dialog the copy may still carry the old name; the
        // stored name is offered, with the copy as a fallback.
        const std::optional<Floor> shown = m_deps.floorService().getById(floor.id);
        QCoro::Task<std::optional<QString>> input =
            showInputDialog(m_screen, u"Rename Floor"_s, u"New name"_s, (shown ? *shown : floor).name);
        const std::optional<QString> typed = co_await std::move(input);
        if (!typed || !self || !self->m_screen)
            co_return;
        const QString name = typed->trimmed();
        if (name.isEmpty())
            co_return;
        if (self->isFloorNameUsed(name, floor.id)) {
            self->showMessage(u"A floor named '%1' already exists"_s.arg(name));
            co_return;
        }
        // Saving a changed copy of this fresh record keeps tables that were added or removed while
        // the input was open. A floor deleted meanwhile is not brought back: the rename just ends.
        const std::optional<Floor> fresh = self->m_deps.floorService().getById(floor.id);
        if (!fresh)
            co_return;
        const QString oldName = fresh->name;
        QCoro::Task<> saving = self->m_deps.floorService().save(fresh->copyWith(name));
        QCoro::Task<> logging =
            self->logFloorAction(u"Renamed floor '%1' to '%2'"_s.arg(oldName, name));
        co_await std::move(logging);
        co_await std::move(saving);
        if (self)
            emit self->changed();
    } catch (const std::exception &e) {
        if (self)
            self->showError(e);
    }
}

// Stores the table itself first and then the floor's list of numbers, so if saving the table
// throws, the floor does not list a table that was never stored.
QCoro::Task<> TableDashboardScreenState::addTableToFloor(Floor floor)
{
    QPointer self(this);
    if (!m_screen)
        co_return;
    try {
        QCoro::Task<std::optional<QString>> input =
            showInputDialog(m_screen, u"Add Table to %1"_s.arg(floor.name), u"Table number"_s,
                            QString(), InputKeyboard::number);
        const std::optional<QString> typed = co_await std::move(input);
        if (!typed || !self || !self->m_screen)
            co_return;
        const std::optional<int> number = parseTableNumber(*typed);
        if (!number) {
            self->showMessage(u"Invalid table number"_s);
            co_return;
        }
        TableService &tables = self->m_deps.tableService();
        // The lookup is by number alone, so a number can be used once across all floors: with
        // table 5 on one floor, 5 is refused on every other.
        if (tables.getTable(*number)) {
            self->showMessage(u"Table %1 already exists"_s.arg(*number));
            co_return;
        }
        const std::optional<Floor> fresh = self->m_deps.floorService().getById(floor.id);
        if (!fresh)
            co_return; // deleted meanwhile: nothing to add the table to
        TableModel table;
        table.tableNumber = *number;
        table.amount = 0;
        table.status = TableStatus::available;
        table.floorId = fresh->id;
        tables.save(table);
        QCoro::Task<> saving = saveTableNumbers(self->m_deps.floorService(), fresh,
                                                sortedWith(fresh->tableNumbers, *number));
        // The number is filled in before the name. In a chain of arg calls an earlier text is
        // searched again by the later ones, so the floor's name, which may hold a percent sign and
        // a digit, has to come last.
        QCoro::Task<> logging =
            self->logFloorAction(u"Added table %1 to %2"_s.arg(*number).arg(fresh->name));
        co_await std::move(logging);
        co_await std::move(saving);
        if (!self)
            co_return;
        emit self->changed();
        self->showMessage(u"Table %1 added successfully"_s.arg(*number));
    } catch (const std::exception &e) {
        if (self)
            self->showError(e);
    }
}

// Only the number is taken from the table passed in; whether it may be deleted is read from the
// store, once before the question and once after it.
QCoro::Task<> TableDashboardScreenState::deleteTableFromFloor(TableModel table, Floor floor)
{
    QPointer self(this);
    if (!m_screen)
        co_return;
    try {
        const int number = table.tableNumber;
        const QString refused = u"Only available tables can be deleted"_s;
        if (!freeTable(m_deps.tableService(), number)) {
            showMessage(refused);
            co_return;
        }
        QCoro::Task<bool> confirming = showConfirmDialog(
            m_screen, u"Delete Table"_s, u"Delete Table %1 from %2?"_s.arg(number).arg(floor.name),
            u"Delete"_s);
        if (!co_await std::move(confirming) || !self || !self->m_screen)
            co_return;
        TableService &tables = self->m_deps.tableService();
        // The table may have been given an order or a reservation while the question was open, so
        // the earlier answer no longer counts.
        if (!freeTable(tables, number)) {
            self->showMessage(refused);
            emit self->changed();
            co_return;
        }
        tables.remove(number);
        const std::optional<Floor> fresh = self->m_deps.floorService().getById(floor.id);
        const QString floorName = fresh ? fresh->name : floor.name;
        // With the floor gone the list stays empty, which does no harm because saveTableNumbers
        // stops when it is given no floor. The table is still removed and logged, under the name
        // from the dialog's copy.
        QList<int> remaining = fresh ? fresh->tableNumbers : QList<int>();
        remaining.removeAll(number);
        QCoro::Task<> saving = saveTableNumbers(self->m_deps.floorService(), fresh, remaining);
        QCoro::Task<> logging =
            self->logFloorAction(u"Deleted table %1 from %2"_s.arg(number).arg(floorName));
        co_await std::move(logging);
        co_await std::move(saving);
        if (self)
            emit self->changed();
    } catch (const std::exception &e) {
        if (self)
            self->showError(e);
    }
}

// A table is stored under its number, so renumbering means saving a copy under the new number and
// removing the old record. Changing 4 to 9 on a floor with {3, 4, 5} leaves {3, 5, 9}.
QCoro::Task<> TableDashboardScreenState::editTableNumber(TableModel table, Floor floor)
{
    QPointer self(this);
    if (!m_screen)
        co_return;
    try {
        const int oldNumber = table.tableNumber;
        const QString refused = u"Only available tables can be edited"_s;
        if (!freeTable(m_deps.tableService(), oldNumber)) {
            showMessage(refused);
            co_return;
        }
        QCoro::Task<std::optional<QString>> input =
            showInputDialog(m_screen, u"Edit Table Number"_s, u"New table number"_s,
                            QString::number(oldNumber), InputKeyboard::number);
        const std::optional<QString> typed = co_await std::move(input);
        if (!typed || !self || !self->m_screen)
            co_return;
        const std::optional<int> number = parseTableNumber(*typed);
        if (!number) {
            self->showMessage(u"Invalid table number"_s);
            co_return;
        }
        // Must come before the check for an existing number, which would otherwise find this very
        // table and report its own number as taken.
        if (*number == oldNumber)
            co_return;
        TableService &tables = self->m_deps.tableService();
        // The renumbered record is built from this fresh copy, so whatever else changed on the
        // table while the input was open is carried over.
        const std::optional<TableModel> after = freeTable(tables, oldNumber);
        if (!after) {
            self->showMessage(refused);
            emit self->changed();
            co_return;
        }
        if (tables.getTable(*number)) {
            self->showMessage(u"Table number %1 already exists"_s.arg(*number));
            co_return;
        }
        // The new key first: a failure before the old key goes leaves the table twice, never
        // lost (nor its QR token).
        TableModel renumbered = *after;
        renumbered.tableNumber = *number;
        tables.save(renumbered);
        tables.remove(oldNumber);
        const std::optional<Floor> fresh = self->m_deps.floorService().getById(floor.id);
        const QString floorName = fresh ? fresh->name : floor.name;
        // The old number leaves the floor's list and the new one enters it in a single save, so
        // the stored list never shows both or neither.
        QCoro::Task<> saving =
            saveTableNumbers(self->m_deps.floorService(), fresh,
                             fresh ? sortedWith(fresh->tableNumbers, *number, oldNumber) : QList<int>());
        QCoro::Task<> logging = self->logFloorAction(
            u"Renamed table %1 to %2 on %3"_s.arg(oldNumber).arg(*number).arg(floorName));
        co_await std::move(logging);
        co_await std::move(saving);
        if (self)
            emit self->changed();
    } catch (const std::exception &e) {
        if (self)
            self->showError(e);
    }
}
