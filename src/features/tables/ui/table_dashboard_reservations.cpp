// The table dashboard's reservations: reserve, edit a group, cancel, the load pass and the
// reservation history page.

#include "core/storage/hive_service.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/forms/scaled_customer_details_dialog.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/ui/pin_dialogs.h"
#include "features/tables/floor_service.h"
#include "features/tables/reservation_service.h"
#include "features/tables/table_service.h"
#include "features/tables/ui/reservation_dialogs.h"
#include "features/tables/ui/reserve_table_dialog.h"
#include "features/tables/ui/table_dashboard_screen.h"
#include "features/tables/ui/table_dashboard_screen_state.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

// Drops the 11 characters of a leading "Exception: ", so the same short text serves the log and
// the message on screen.
QString errorText(const std::exception &e)
{
    QString text = QString::fromUtf8(e.what());
    if (text.startsWith(u"Exception: "_s))
        text = text.mid(11);
    return text;
}

// Turns blank text into none but leaves other text as typed, blanks at its ends included.
std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// Used for the checks made just before saving. An available status is not enough: a table with an
// active order must not be reserved.
bool isFree(const TableModel &table)
{
    return table.status == TableStatus::available && !table.hasActiveOrder();
}

} // namespace

// Read from the settings at each call, so an audit entry names the member at the till when the
// action happens, not when the dashboard was opened.
QString TableDashboardScreenState::actorName() const
{
    return m_deps.settingsService().getSettings().memberAtTill();
}

// Reserves one table in two dialogs, the table first and the customer's details second. Nothing is
// stored until both are answered and the table has been checked again, so leaving either dialog
// changes nothing.
QCoro::Task<> TableDashboardScreenState::openReserveTableDialog()
{
    // Turns null if the state object is destroyed during a wait; after each wait it is tested
    // before any member is used.
    QPointer self(this);
    if (!m_screen)
        co_return;
    try {
        TablesByFloor byFloor;
        for (const Floor &floor : m_deps.floorService().getAll()) {
            QList<TableModel> free;
            for (const TableModel &t : m_deps.tableService().getTablesForFloor(floor.id))
                if (t.status == TableStatus::available)
                    free << t;
            // Floors without an available table are left out, which is why an empty list further
            // down means that there is nothing to reserve anywhere.
            if (free.isEmpty())
                continue;
            auto same = std::find_if(byFloor.begin(), byFloor.end(),
                                     [&floor](const auto &entry) { return entry.first == floor.name; });
            if (same != byFloor.end())
                same->second = free;
            else
                byFloor.append({floor.name, free});
        }
        if (byFloor.isEmpty()) {
            showMessage(u"No available tables"_s);
            co_return;
        }
        QCoro::Task<std::optional<int>> picking = showReserveTableDialog(m_screen, byFloor);
        const std::optional<int> number = co_await std::move(picking);
        if (!number || !self || !self->m_screen)
            co_return;
        CustomerDetailsResult initial;
        initial.isDining = true;
        QCoro::Task<std::optional<CustomerDetailsResult>> asking =
            showScaledCustomerDetailsDialog(self->m_screen, initial, self->m_deps.now);
        const std::optional<CustomerDetailsResult> details = co_await std::move(asking);
        if (!details || !self || !self->m_screen)
            co_return;
        if (details->name.trimmed().isEmpty()) {
            self->showMessage(u"Customer name required"_s);
            co_return;
        }
        // The table may have been given an order or reserved while the dialogs were open.
        TableService &tables = self->m_deps.tableService();
        // No wait lies between this check and the start of the save, so the table cannot change
        // unnoticed between the two.
        std::optional<TableModel> table = tables.getTable(*number);
        if (!table || !isFree(*table)) {
            self->showMessage(u"Table %1 is no longer available"_s.arg(*number));
            emit self->changed();
            co_return;
        }
        // The details are kept twice, in this reservation record and on the table itself through
        // markReserved. The record is saved first, so if that fails the table is not marked
        // reserved.
        TableReservation reservation;
        reservation.tableNumber = *number;
        reservation.reservationTime = details->reservationTime;
        reservation.reservationDate = details->reservationDate;
        reservation.guests = details->guests;
        reservation.notes = details->notes;
        reservation.customer.name = details->name;
        reservation.customer.phone = details->phone;
        reservation.customer.notes = details->notes;
        reservation.customer.tableNo = QString::number(*number);
        reservation.customer.isDining = true;
        QCoro::Task<> saving = ReservationService::saveReservation(reservation);
        co_await std::move(saving);
        if (!self)
            co_return;
        // Read again because the save may have waited: marking the older copy would overwrite
        // changes made meanwhile, and saving it would bring back a table that has been removed.
        table = self->m_deps.tableService().getTable(*number);
        if (!table)
            co_return;
        // The second argument is the group id; none is given, as this path reserves a single
        // table.
        table->markReserved(details->reservationDate, std::nullopt, details->guests, details->name,
                            details->phone, details->reservationTime, details->notes);
        self->m_deps.tableService().save(*table);
        self->showMessage(u"Table %1 reserved"_s.arg(*number));
        emit self->changed();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Reserving a table failed: "_s + errorText(e);
        if (self)
            self->showMessage(errorText(e));
    }
}

// Changes which tables belong to a reservation, while the customer, time, guests and notes stay as
// they are. It works in two passes: first every removed and added table is checked, then the
// writes begin. A refusal in the first pass therefore leaves all tables untouched.
QCoro::Task<> TableDashboardScreenState::editReservationGroup(QString groupId,
                                                              QList<TableModel> groupTables)
{
    QPointer self(this);
    if (!m_screen || groupTables.isEmpty())
        co_return;
    try {
        QSet<int> inGroup;
        for (const TableModel &t : std::as_const(groupTables))
            inGroup.insert(t.tableNumber);
        QList<TableModel> available;
        // Tables of the group are left out by number, so a table cannot be offered for adding
        // while it is already a member.
        for (const Floor &floor : m_deps.floorService().getAll())
            for (const TableModel &t : m_deps.tableService().getTablesForFloor(floor.id))
                if (t.status == TableStatus::available && !inGroup.contains(t.tableNumber))
                    available << t;
        QCoro::Task<std::optional<EditReservationResult>> editing =
            showEditReservationGroupDialog(m_screen, available, groupTables);
        const std::optional<EditReservationResult> result = co_await std::move(editing);
        if (!result || !self || !self->m_screen)
            co_return;

        // The first table's details stand for the whole group and are copied to each added table.
        // The reference stays valid across the waits below because groupTables is a by-value
        // parameter, kept in the coroutine's frame.
        const TableModel &first = groupTables.first();
        if (!first.reservedName || first.reservedName->trimmed().isEmpty()) {
            self->showMessage(u"Customer name is required"_s);
            co_return;
        }
        const QString name = *first.reservedName;
        const std::optional<QString> phone = nonBlank(first.reservedPhone);
        const std::optional<int> guests = first.reservedGuests;
        const std::optional<QString> notes = nonBlank(first.reservedNotes);
        if (!first.reservedAt || !first.reservationDate) {
            self->showMessage(u"Reservation date & time required"_s);
            co_return;
        }
        // A time equal to now still passes: at 19:00 a reservation for 18:59 is refused and one
        // for 19:00 is accepted.
        if (*first.reservedAt < self->m_deps.currentTime()) {
            self->showMessage(u"Reservation must be in future"_s);
            co_return;
        }

        // Everything is checked against the stores as they are now: a removed table must still
        // be reserved in this group, an added one still free.
        TableService &tables = self->m_deps.tableService();
        QList<TableModel> toRemove;
        QList<TableModel> toAdd;
        // Sorted copies give a fixed order: tables are handled by ascending number, and if 3 and 8
        // have both changed, the message names 3.
        QList<int> removed(result->removed.cbegin(), result->removed.cend());
        QList<int> added(result->added.cbegin(), result->added.cend());
        std::sort(removed.begin(), removed.end());
        std::sort(added.begin(), added.end());
        for (int n : std::as_const(removed)) {
            const std::optional<TableModel> t = tables.getTable(n);
            // The group key is compared as well as the status, since the table may have been freed
            // and reserved again for someone else while the dialog was open.
            if (!t || t->status != TableStatus::reserved || reservationGroupKey(*t) != groupId) {
                self->showMessage(u"Table %1 changed — nothing was saved"_s.arg(n));
                emit self->changed();
                co_return;
            }
            toRemove << *t;
        }
        for (int n : std::as_const(added)) {
            const std::optional<TableModel> t = tables.getTable(n);
            if (!t || !isFree(*t)) {
                self->showMessage(u"Table %1 changed — nothing was saved"_s.arg(n));
                emit self->changed();
                co_return;
            }
            toAdd << *t;
        }

        // Removals are carried out before additions. Each table is taken by value because it is
        // changed here while the checked list stays constant.
        for (TableModel t : std::as_const(toRemove)) {
            QCoro::Task<> removing = ReservationService::removeReservation(t.tableNumber);
            co_await std::move(removing);
            if (!self)
                co_return;
            // The status and the reservation fields are reset together; otherwise a free table
            // would still carry the former guest's details.
            t.status = TableStatus::available;
            t.clearReservation();
            self->m_deps.tableService().save(t);
        }
        for (TableModel t : std::as_const(toAdd)) {
            TableReservation reservation;
            reservation.tableNumber = t.tableNumber;
            reservation.reservationTime = first.reservedAt;
            reservation.reservationDate = first.reservationDate;
            reservation.guests = guests;
            reservation.notes = notes;
            reservation.customer.name = name;
            reservation.customer.phone = phone;
            reservation.customer.tableNo = QString::number(t.tableNumber);
            reservation.customer.isDining = true;
            reservation.customer.guests = guests;
            reservation.customer.notes = notes;
            // The group id goes into the record here and onto the table below, so both agree that
            // the added table belongs to this reservation.
            reservation.groupId = groupId;
            QCoro::Task<> saving = ReservationService::saveReservation(reservation);
            co_await std::move(saving);
            if (!self)
                co_return;
            t.markReserved(first.reservationDate, groupId, guests, name, phone, first.reservedAt,
                           notes);
            self->m_deps.tableService().save(t);
        }
        self->showMessage(u"Reservation updated"_s);
        emit self->changed();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Editing a reservation failed: "_s + errorText(e);
        if (self)
            self->showMessage(errorText(e));
    }
}

// Cancels the reservation of this one table; other tables of the same group are not touched. The
// reason is asked for first and the employee's PIN second, and leaving either dialog keeps the
// reservation.
QCoro::Task<> TableDashboardScreenState::handleDeleteReservation(TableModel table)
{
    QPointer self(this);
    if (!m_screen)
        co_return;
    const int number = table.tableNumber;
    try {
        QCoro::Task<std::optional<QString>> asking = showCancelReservationDialog(m_screen, number);
        const std::optional<QString> reason = co_await std::move(asking);
        if (!reason || !self || !self->m_screen)
            co_return;
        QCoro::Task<bool> pin =
            EmployeePinDialog::show(self->m_screen, u"Cancel this reservation?"_s);
        if (!co_await std::move(pin) || !self || !self->m_screen)
            co_return;
        // Two dialogs have been open since the tap, so the reservation may have been cancelled
        // elsewhere or the guests seated; only a table that is still reserved goes on.
        std::optional<TableModel> fresh = self->m_deps.tableService().getTable(number);
        if (!fresh || fresh->status != TableStatus::reserved) {
            self->showMessage(u"Table %1 changed — nothing was cancelled"_s.arg(number));
            emit self->changed();
            co_return;
        }
        QCoro::Task<> removing = ReservationService::removeReservation(number);
        co_await std::move(removing);
        if (!self)
            co_return;
        // Recorded after the removal has finished, so a failed one leaves no entry. The reason is
        // filled in last because it is free text, and a "%1" typed in it would otherwise be
        // replaced by the table number.
        self->m_deps.auditLog().record(AuditActionType::reservationCancelled, self->actorName(),
                                       u"Table %1 — %2"_s.arg(number).arg(*reason));
        // Taken from the store again after the wait, so the save below does not write back an
        // outdated copy. If the table is gone, the cancellation still counts and only the table
        // update is skipped.
        fresh = self->m_deps.tableService().getTable(number);
        if (fresh) {
            fresh->status = TableStatus::available;
            fresh->clearReservation();
            self->m_deps.tableService().save(*fresh);
        }
        self->showMessage(u"Reservation removed"_s);
        // Another table may have been selected during the dialogs; that selection is kept.
        if (self->m_selected == number)
            self->clearSelection();
        emit self->changed();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Cancelling a reservation failed: "_s + errorText(e);
        if (self)
            self->showMessage(errorText(e));
    }
}

// Runs from start to end without a wait, so the tables are up to date when the call returns.
// Failures are logged but not shown, as nobody at the screen asked for this pass.
QCoro::Task<> TableDashboardScreenState::loadReservations()
{
    try {
        // The leading :: picks the free function, which this member of the same name hides.
        const ReservationLoadResult result = ::loadReservations(
            HiveService::requireBox(QString::fromLatin1(ReservationService::BoxName)),
            HiveService::requireBox(QString::fromLatin1(ReservationService::HistoryBoxName)),
            m_deps.tableService(), m_deps.currentTime());
        // The dashboard is told only when a reservation expired or was put back on its table; a
        // pass that altered nothing causes no refresh.
        if (!result.expired.isEmpty() || !result.reapplied.isEmpty())
            emit changed();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Loading reservations failed: "_s + errorText(e);
    }
    // Makes the function a coroutine; with no co_await in it, it could not otherwise return a task
    // this way.
    co_return;
}

QCoro::Task<> TableDashboardScreenState::openHistory()
{
    if (!m_screen)
        co_return;
    // No QPointer is needed here, because no member is used after the wait.
    QCoro::Task<> showing = m_screen->showReservationHistory();
    co_await std::move(showing);
}
