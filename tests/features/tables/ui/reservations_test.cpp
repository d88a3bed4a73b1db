/*
 * Follows table reservations from the reserve dialogs through group editing, cancelling, expiry
 * and the guest's arrival to the history page. A reservation lives in two places, a JSON record in
 * the reservations box and the reserved fields of the table, and the tests check that both move
 * together. Expiry and arrival file the record in the history box, while a cancel leaves only an
 * audit entry. Many steps put an order on a table while a dialog is open, since each flow must
 * read the table again before it writes. Most tests start from reserve(), which writes both halves
 * directly.
 */
#include "tables_owner_fixture.h"

#include "core/storage/store.h"
#include "core/utils/iso_time.h"
#include "design/forms/reservation_customer_form.h"
#include "design/forms/scaled_customer_details_dialog.h"
#include "features/staff/employee_pin_service.h"
#include "features/staff/ui/flat_pin_dialog_shell.h"
#include "features/tables/reservation_service.h"
#include "features/tables/ui/reservation_dialogs.h"
#include "features/tables/ui/reservation_views.h"
#include "features/tables/ui/reserve_table_dialog.h"
#include "features/tables/ui/table_dashboard_widgets.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// Adds the two boxes, a way to plant reservations and helpers that walk through the dialogs of the
// reservation flows.
class ReservationsTest : public TablesOwnerFixture
{
protected:
    // Opened under the service's own box name, so the tests read the same records the service
    // writes.
    Store &reservations() const { return box(ReservationService::BoxName); }
    Store &history() const { return box(ReservationService::HistoryBoxName); }
    // Builds times relative to localNow's date, so they stay in the past or the future as meant;
    // at(-1, 20, 0) is yesterday at 20:00.
    QDateTime at(int daysAhead, int hour, int minute) const
    {
        return QDateTime(localNow.date().addDays(daysAhead), QTime(hour, minute));
    }

    // Table n reserved as the reserve flow leaves it, record included.
    void reserve(int number, const QString &name, const QDateTime &time,
                 std::optional<QString> group = std::nullopt)
    {
        TableReservation r;
        r.tableNumber = number;
        r.reservationTime = time;
        // The date is the midnight that starts the reservation's day: 20:30 tomorrow gives
        // tomorrow at 00:00.
        r.reservationDate = QDateTime(time.date(), QTime(0, 0));
        r.guests = 4;
        r.customer.name = name;
        r.customer.tableNo = QString::number(number);
        r.customer.isDining = true;
        r.groupId = group;
        syncWait(ReservationService::saveReservation(r));
        // The table has to exist, as the optional is dereferenced without a check.
        TableModel t = *tables->getTable(number);
        t.markReserved(r.reservationDate, group, 4, name, std::nullopt, time, std::nullopt);
        tables->save(t);
    }
    // Records are addressed by their place in the box's key list. An index past the end gives an
    // empty key instead of an assertion, because QList::value() falls back to a default.
    QJsonObject historyRecord(int index) const
    {
        const QStringList keys = history().keys();
        return history().value(keys.value(index)).toObject();
    }
    // Fills the customer dialog and presses CONTINUE.
    void enterCustomer(const QString &name, const QDateTime &time)
    {
        settle();
        auto *dialog = openDialog<ScaledCustomerDetailsDialog>();
        // A fatal gtest assertion returns only from this helper, which is why the helper is void;
        // the calling test goes on.
        ASSERT_NE(dialog, nullptr);
        dialog->form()->nameField()->setText(name);
        dialog->form()->guestsField()->setText(u"4"_s);
        dialog->form()->notesField()->setText(u"Window seat"_s);
        // The signals are emitted directly, which stands for a choice in the date and time pickers
        // without opening them.
        emit dialog->form()->datePicked(time.date());
        emit dialog->form()->timePicked(time);
        click(dialog->continueButton());
        settle();
    }
    void pickTable(int number, const QString &floorName)
    {
        settle();
        auto *picker = openDialog<ReserveTableDialog>();
        ASSERT_NE(picker, nullptr);
        picker->select(number, floorName);
        click(picker->confirmButton());
        settle();
    }
    // Closed prompts can linger as children of the window, so the last visible one is taken. The
    // PIN goes into the first field shown in it.
    void typePin(const QString &pin)
    {
        settle();
        FlatPinDialogShell *prompt = nullptr;
        for (FlatPinDialogShell *p : host->window()->findChildren<FlatPinDialogShell *>())
            if (p->isVisible())
                prompt = p;
        ASSERT_NE(prompt, nullptr);
        for (FlatPinField *f : prompt->findChildren<FlatPinField *>())
            if (f->isVisibleTo(prompt)) {
                f->edit()->setFocus();
                QTest::keyClicks(f->edit(), pin);
                break;
            }
        click(prompt->primaryButton());
        settle();
    }
    // The key is the reservation's group key; for a table without a group it is "single_" and the
    // number, such as single_5.
    ReservationCard *card(const QString &key) const
    {
        return screen->reservationsView()->card(key);
    }
    void showReservations()
    {
        click(screen->viewTab(TableDashboardScreenState::reservations));
        settle();
    }
};

// Only the number is set. That is enough for the dialog tests that hand tables over directly and
// use no store.
TableModel tableNumbered(int n)
{
    TableModel t;
    t.tableNumber = n;
    return t;
}

QList<TableModel> tablesNumbered(std::initializer_list<int> numbers)
{
    QList<TableModel> out;
    for (int n : numbers)
        out << tableNumbered(n);
    return out;
}

} // namespace

TEST_F(ReservationsTest, ReserveStoresTheRecordAndTheTable)
{
    addDish();
    click(screen->barButton(u"Reserve"_s));
    pickTable(5, u"Ground Floor"_s);
    const QDateTime time = at(1, 20, 30);
    enterCustomer(u"Ravi"_s, time);
    EXPECT_TRUE(toasts().contains(u"Table 5 reserved"_s));

    // The record's keys in their order, the customer map as the reserve flow fills it.
    const QByteArray stored = *reservations().get(u"5"_s);
    const QJsonObject record = QJsonDocument::fromJson(stored).object();
    // The raw bytes are compared, because a parsed QJsonObject sorts its keys and the written
    // order would be lost.
    EXPECT_TRUE(stored.startsWith(R"({"tableNumber":5,"reservationTime":)")) << stored.toStdString();
    EXPECT_LT(stored.indexOf("\"customer\""), stored.indexOf("\"groupId\""));
    EXPECT_EQ(record[u"guests"_s].toInt(), 4);
    EXPECT_EQ(record[u"customer"_s][u"name"_s].toString(), u"Ravi"_s);
    EXPECT_EQ(record[u"customer"_s][u"tableNo"_s].toString(), u"5"_s);
    // The guest count is stored at the top level of the record; this flow leaves the one inside
    // the customer map null.
    EXPECT_TRUE(record[u"customer"_s][u"guests"_s].isNull());
    EXPECT_TRUE(record[u"groupId"_s].isNull());
    const TableModel t = *tables->getTable(5);
    EXPECT_EQ(t.status, TableStatus::reserved);
    EXPECT_EQ(t.reservedName, u"Ravi"_s);
    EXPECT_EQ(t.reservedGuests, 4);
    EXPECT_EQ(t.reservedNotes, u"Window seat"_s);
    EXPECT_EQ(t.reservedAt, time);

    showReservations();
    ASSERT_NE(card(u"single_5"_s), nullptr);
    EXPECT_EQ(card(u"single_5"_s)->title(), u"Ravi"_s);
    EXPECT_EQ(card(u"single_5"_s)->timeText(), u"20:30"_s);
    EXPECT_EQ(card(u"single_5"_s)->dateText(), time.toString(u"dd/MM/yyyy"_s));

    // A table given an order while the customer dialog was open stays running.
    click(screen->barButton(u"Reserve"_s));
    pickTable(6, u"Ground Floor"_s);
    // The order arrives after the table was picked but before the customer is confirmed, so the
    // picker's check alone is not enough.
    runningOrder(6, 0);
    enterCustomer(u"Asha"_s, time);
    EXPECT_TRUE(toasts().contains(u"Table 6 is no longer available"_s));
    EXPECT_EQ(tables->getTable(6)->status, TableStatus::running);
    // The refusal must come before the first write: neither half of the reservation may be there.
    EXPECT_FALSE(reservations().containsKey(u"6"_s));

    // Nothing free: nothing to pick.
    for (TableModel table : tables->getTables())
        if (table.status == TableStatus::available) {
            // The loop variable is a copy, so the change only counts once it is saved.
            table.status = TableStatus::reserved;
            tables->save(table);
        }
    click(screen->barButton(u"Reserve"_s));
    settle();
    EXPECT_TRUE(toasts().contains(u"No available tables"_s));
    EXPECT_EQ(openDialog<ReserveTableDialog>(), nullptr);
}

TEST_F(ReservationsTest, EditDialogCountsTheGroupItWillHave)
{
    // The outcome gives the size after the edit and, in brackets, the net change: three tables
    // less one plus two make 4 (+1). Without a change the brackets are left out.
    struct Case
    {
        QList<int> group;
        QList<int> remove;
        QList<int> add;
        QString outcome;
    } cases[] = {
        {{1, 2, 3}, {2}, {7, 8}, u"Group will have 4 tables (+1)"_s},
        {{1, 2}, {2}, {}, u"Group will have 1 table (-1)"_s},
        {{1, 2, 3}, {1, 2, 3}, {}, u"Group will have 0 tables (-3)"_s},
        {{1}, {}, {}, u"Group will have 1 table"_s},
    };
    for (const Case &c : cases) {
        QList<TableModel> group;
        for (int n : c.group)
            group << tableNumbered(n);
        // The dialog gets its free tables and its group as plain lists, so it can be built and
        // clicked without a host or a store.
        EditReservationGroupDialog dialog(tablesNumbered({7, 8, 17}), group);
        for (int n : c.remove)
            click(dialog.manifestRow(n)->action());
        for (int n : c.add)
            click(dialog.chip(n));
        EXPECT_EQ(dialog.outcomeText(), c.outcome);
    }
    // A picked chip hidden by the search still counts; with nothing free the pane says so.
    EditReservationGroupDialog dialog(tablesNumbered({7, 17}), tablesNumbered({1}));
    click(dialog.chip(7));
    dialog.searchField()->setText(u"9"_s);
    // Neither 7 nor 17 contains a 9, so the search hides both chips and the text names the search.
    // With no free tables at all the text is a different one.
    EXPECT_EQ(dialog.emptyText(), u"No tables match \"9\""_s);
    EXPECT_EQ(dialog.addCaption(), u"+1"_s);
    // Table 1 and the hidden but picked 7 make two.
    EXPECT_EQ(dialog.outcomeText(), u"Group will have 2 tables (+1)"_s);
    EXPECT_EQ(dialog.chip(17)->accessibleName(), u"Add table 17"_s);
    // The temporary dialog lives until the end of the full expression, long enough for its text to
    // be read.
    EXPECT_EQ(EditReservationGroupDialog({}, tablesNumbered({1})).emptyText(),
              u"No other tables available"_s);
}

TEST_F(ReservationsTest, EditingAGroupChecksTheTablesAgain)
{
    reserve(5, u"Ravi"_s, at(1, 20, 0));
    showReservations();
    click(card(u"single_5"_s)->editButton());
    settle();
    auto *dialog = openDialog<EditReservationGroupDialog>();
    ASSERT_NE(dialog, nullptr);
    click(dialog->chip(7));
    click(dialog->saveButton());
    settle();
    EXPECT_TRUE(toasts().contains(u"Reservation updated"_s));
    // The new table takes the lone table's card key as its group id. Table 5 itself stays without
    // an id, and its own key, single_5, still brings both onto one card.
    EXPECT_EQ(tables->getTable(7)->reservationGroupId, u"single_5"_s);
    EXPECT_EQ(tables->getTable(7)->reservedName, u"Ravi"_s);
    EXPECT_TRUE(tables->getTable(5)->reservationGroupId == std::nullopt);
    // Each table of a group has its own record under its number, tied to the others only by the
    // group id.
    const QJsonObject record = reservations().value(u"7"_s).toObject();
    EXPECT_EQ(record[u"groupId"_s].toString(), u"single_5"_s);
    // Unlike the record of the reserve flow, this one carries the guest count inside the customer
    // map as well.
    EXPECT_EQ(record[u"customer"_s][u"guests"_s].toInt(), 4);
    settle();
    ASSERT_NE(card(u"single_5"_s), nullptr);
    EXPECT_EQ(card(u"single_5"_s)->tableNumbers(), QList<int>({5, 7}));

    // A table added meanwhile elsewhere: nothing is saved.
    click(card(u"single_5"_s)->editButton());
    dialog = openDialog<EditReservationGroupDialog>();
    ASSERT_NE(dialog, nullptr);
    // One save both drops table 7 and adds table 9. Since 9 turns busy meanwhile, the drop must
    // not happen either, which is why 7 is checked as still reserved.
    click(dialog->manifestRow(7)->action());
    click(dialog->chip(9));
    runningOrder(9, 0);
    click(dialog->saveButton());
    settle();
    EXPECT_TRUE(toasts().contains(u"Table 9 changed — nothing was saved"_s));
    EXPECT_EQ(tables->getTable(7)->status, TableStatus::reserved);
    EXPECT_EQ(tables->getTable(9)->status, TableStatus::running);

    // A past group cannot be changed at all.
    reserve(12, u"Old"_s, at(0, 0, 0).addSecs(-60));
    settle();
    // Table 12 was reserved for one minute before today's midnight, that is 23:59 yesterday. The
    // editor is opened through the state with the key and the table, not through a card.
    screen->state()->editReservationGroup(u"single_12"_s, {*tables->getTable(12)});
    dialog = openDialog<EditReservationGroupDialog>();
    ASSERT_NE(dialog, nullptr);
    // Even taking out the only table of a past group is refused, though that would just free it.
    click(dialog->manifestRow(12)->action());
    click(dialog->saveButton());
    settle();
    EXPECT_TRUE(toasts().contains(u"Reservation must be in future"_s));
    EXPECT_EQ(tables->getTable(12)->status, TableStatus::reserved);
}

TEST_F(ReservationsTest, CancellingAsksAReasonAndThePin)
{
    syncWait(EmployeePinService::setPin(u"2468"_s));
    // Having a PIN and asking for it are separate settings, so both are needed before the cancel
    // flow prompts.
    syncWait(EmployeePinService::setEnabled(true));
    change([](AppSettings &s) { s.selectedCashier = u"Meena"_s; });
    reserve(5, u"Ravi"_s, at(1, 20, 0));
    showReservations();
    click(card(u"single_5"_s)->deleteButton());
    settle();
    auto *dialog = openDialog<CancelReservationDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->message(),
              u"Table 5 will be freed and this reservation kept in history for audit."_s);
    // Spaces alone don't count as a reason, so the button stays off.
    dialog->reasonField()->setText(u"   "_s);
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    dialog->reasonField()->setText(u" no show "_s);
    click(dialog->confirmButton());
    // The reason is given first and the PIN last; nothing is removed before the PIN is accepted.
    typePin(u"2468"_s);
    EXPECT_TRUE(toasts().contains(u"Reservation removed"_s));
    EXPECT_FALSE(reservations().containsKey(u"5"_s));
    const TableModel t = *tables->getTable(5);
    EXPECT_EQ(t.status, TableStatus::available);
    EXPECT_FALSE(t.reservedName);
    EXPECT_EQ(history().length(), 0); // the audit entry is its trace
    const QList<AuditLogEntry> entries = audit->getRecent();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].actionType, AuditActionType::reservationCancelled);
    EXPECT_EQ(entries[0].actorName, u"Meena"_s);
    // The reason " no show " is logged trimmed, and the actor is the selected cashier.
    EXPECT_EQ(entries[0].details, u"Table 5 — no show"_s);

    // Seated meanwhile: nothing is cancelled.
    reserve(8, u"Asha"_s, at(1, 21, 0));
    screen->state()->handleDeleteReservation(*tables->getTable(8));
    settle();
    openDialog<CancelReservationDialog>()->reasonField()->setText(u"double booked"_s);
    click(openDialog<CancelReservationDialog>()->confirmButton());
    settle();
    // The table changes after the reason was confirmed and while the PIN prompt waits, so the
    // deciding check has to come after the PIN.
    TableModel seated = *tables->getTable(8);
    seated.status = TableStatus::running;
    tables->save(seated);
    typePin(u"2468"_s);
    EXPECT_TRUE(toasts().contains(u"Table 8 changed — nothing was cancelled"_s));
    EXPECT_TRUE(reservations().containsKey(u"8"_s));
    // The one entry is from the first cancellation; the stopped one adds nothing.
    EXPECT_EQ(audit->getRecent().size(), 1);
}

TEST_F(ReservationsTest, TheLoadPassExpiresPastDaysAndReappliesTheRest)
{
    // Yesterday's, today's at 23:59, an earlier version's, and one on a table with an order.
    reserve(1, u"Past"_s, at(-1, 20, 0));
    // Expiry goes by the day. 23:59 belongs to today whatever the hour of localNow, so this record
    // has to stay.
    reserve(2, u"Late"_s, at(0, 23, 59));
    // A flat record: the customer's name, phone and notes stand at the top level, and the time and
    // date have shorter keys. Table 3 itself was never marked, so all it shows later must come
    // from here.
    QJsonObject old{{u"tableNumber"_s, 3},
                    {u"time"_s, IsoTime::format(at(2, 19, 0))},
                    {u"date"_s, IsoTime::format(at(2, 0, 0))},
                    {u"customerName"_s, u"Kiran"_s},
                    {u"phone"_s, u"+919812345678"_s},
                    {u"notes"_s, u"Birthday"_s}};
    reservations().putValue(u"3"_s, old);
    reserve(4, u"Seated"_s, at(1, 20, 0));
    runningOrder(4, 5);
    TableModel late = *tables->getTable(2);
    late.clearReservation(); // lost on this device: re-applied from the record
    tables->save(late);

    // Table 1 expires, and 2 and 3 get their fields back from the records. Table 4 is in neither
    // list, because it runs an order and must not be turned back to reserved.
    const ReservationLoadResult result =
        loadReservations(reservations(), history(), *tables, localNow);
    EXPECT_EQ(result.expired, QList<int>({1}));
    EXPECT_EQ(result.reapplied, QList<int>({2, 3}));

    EXPECT_FALSE(reservations().containsKey(u"1"_s));
    ASSERT_EQ(history().length(), 1);
    const QJsonObject expired = historyRecord(0);
    EXPECT_EQ(expired[u"status"_s].toString(), u"expired"_s);
    // Both stamps of an expired record hold the same moment.
    EXPECT_EQ(expired[u"expiredAt"_s], expired[u"movedAt"_s]);
    // The key joins the table number and localNow in milliseconds, so records of one table filed
    // at different times don't overwrite each other.
    EXPECT_EQ(history().keys().first(), u"1_%1"_s.arg(localNow.toMSecsSinceEpoch()));
    // Its table holds no order: freed as a cancel frees it, to be billed or reserved again.
    EXPECT_EQ(tables->getTable(1)->status, TableStatus::available);
    EXPECT_FALSE(tables->getTable(1)->reservedAt.has_value());
    EXPECT_FALSE(tables->getTable(1)->reservedName.has_value());

    EXPECT_EQ(tables->getTable(2)->reservedName, u"Late"_s);
    const TableModel kiran = *tables->getTable(3);
    // Every field checked here was read from the flat keys, which shows that the load pass
    // understands both shapes.
    EXPECT_EQ(kiran.status, TableStatus::reserved);
    EXPECT_EQ(kiran.reservedName, u"Kiran"_s);
    EXPECT_EQ(kiran.reservedPhone, u"+919812345678"_s);
    EXPECT_EQ(kiran.reservedNotes, u"Birthday"_s);
    EXPECT_EQ(kiran.reservedAt, at(2, 19, 0));
    EXPECT_TRUE(reservations().containsKey(u"4"_s));
    EXPECT_EQ(tables->getTable(4)->status, TableStatus::running);

    // Releasing the seated table drops its record without a history entry.
    tables->releaseTablesForOrder(u"ORD-T4"_s);
    // Freeing the table by its order id also clears the record, or the next load would reserve the
    // table again for guests already served.
    EXPECT_FALSE(reservations().containsKey(u"4"_s));
    EXPECT_EQ(history().length(), 1);
}

TEST_F(ReservationsTest, AnArrivalFilesTheRecordAndStartsTheOrder)
{
    reserve(5, u"Ravi"_s, at(0, 20, 0));
    // The menu is empty: the record is filed, the table stays reserved, a second arrival files
    // nothing more.
    screen->state()->handleTap(*tables->getTable(5));
    settle();
    auto *arrived = openDialog<CustomerArrivedDialog>();
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(arrived->question(), u"Start order for Ravi?"_s);
    EXPECT_TRUE(arrived->detailRows().contains(u"Guests: 4"_s));
    EXPECT_TRUE(arrived->detailRows().contains(u"Time: 20:00"_s));
    // Starting files the record first and only then meets the empty menu, so the record is in the
    // history although no order was made.
    click(arrived->startButton());
    settle();
    ASSERT_NE(openDialog<ConfirmDialog>(), nullptr); // the empty-menu prompt
    click(openDialog<ConfirmDialog>()->cancelButton());
    settle();
    EXPECT_EQ(history().length(), 1);
    EXPECT_EQ(historyRecord(0)[u"status"_s].toString(), u"converted_to_order"_s);
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::reserved);
    // The table is still reserved, so a tap asks the arrival question again. It is read from the
    // store anew, as the tap handler is given the table's current state.
    screen->state()->handleTap(*tables->getTable(5));
    click(openDialog<CustomerArrivedDialog>()->startButton());
    settle();
    click(openDialog<ConfirmDialog>()->cancelButton());
    settle();
    EXPECT_EQ(history().length(), 1);

    // With a menu the order starts on the table and opens.
    addDish();
    screen->state()->handleTap(*tables->getTable(5));
    click(openDialog<CustomerArrivedDialog>()->startButton());
    settle();
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::running);
    EXPECT_FALSE(tables->getTable(5)->reservedName);
    // Only the third attempt opened an order; the two stopped at the empty-menu prompt opened
    // none.
    EXPECT_EQ(opened.size(), 1);
}

// The guest is at the desk: Enter as the question opens seats them (the first focus was on
// CANCEL, so Enter sent them back).
TEST_F(ReservationsTest, EnterOnTheArrivalQuestionStartsTheOrder)
{
    // With a dish on the menu, Enter leads straight to the order instead of to the empty-menu
    // prompt.
    addDish();
    reserve(5, u"Ravi"_s, at(0, 20, 0));
    screen->state()->handleTap(*tables->getTable(5));
    settle();
    auto *arrived = openDialog<CustomerArrivedDialog>();
    ASSERT_NE(arrived, nullptr);
    (void)QTest::qWaitForWindowActive(arrived, 200); // where the platform activates windows
    settle();
    // Asks the dialog for its own focus child, which Qt remembers even while the window isn't
    // active, so the check also holds where windows are not activated.
    EXPECT_EQ(arrived->focusWidget(), arrived->startButton());

    QTest::keyClick(arrived->focusWidget() ? arrived->focusWidget() : arrived, Qt::Key_Return);
    // The order starts asynchronously after the key press. qWaitFor() keeps processing events
    // until the table runs, for at most ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tables->getTable(5)->status == TableStatus::running; },
                                10000));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(ReservationsTest, CardsGroupByGroupKeyAndHistoryListsRecords)
{
    reserve(5, u"Ravi"_s, at(1, 20, 0));
    // Table 7 names the key that the ungrouped table 5 has by itself, so both land on one card.
    reserve(7, u"Ravi"_s, at(1, 20, 0), u"single_5"_s);
    // A group id of spaces counts as none, so table 9 gets the key single_9.
    reserve(9, u"Blank"_s, at(1, 20, 0), u"   "_s);
    reserve(11, u"Gone"_s, at(1, 20, 0));
    TableModel orphan = *tables->getTable(11);
    // The floor doesn't exist, so table 11 gets no card although it is reserved. Four reservations
    // thus end in two cards.
    orphan.floorId = u"floor_deleted"_s;
    tables->save(orphan);
    showReservations();
    QStringList keys;
    for (ReservationCard *c : screen->reservationsView()->cards())
        keys << c->groupKey();
    EXPECT_EQ(keys, QStringList({u"single_5"_s, u"single_9"_s}));
    EXPECT_EQ(card(u"single_5"_s)->tableNumbers(), QList<int>({5, 7}));
    EXPECT_EQ(card(u"single_5"_s)->editButton()->accessibleName(),
              u"Edit reservation, Tables 5, 7"_s);

    // The history page: empty, then a record from an earlier version.
    click(screen->barButton(u"History"_s));
    settle();
    ReservationHistoryScreen *page = screen->historyPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->countText(), u"0 RECORDS"_s);
    EXPECT_TRUE(page->showsEmptyState());
    // The flat shape again, here with the guest count stored as a string.
    history().putValue(u"3_1700000000000"_s,
                       QJsonObject{{u"tableNumber"_s, 3},
                                   {u"time"_s, u"2026-12-14T19:00:00.000"_s},
                                   {u"customerName"_s, u"Kiran"_s},
                                   {u"guests"_s, u"4"_s},
                                   {u"status"_s, u"expired"_s}});
    // The nested shape. The days in reservationTime and reservationDate differ, so the cells below
    // reveal which key each one reads.
    history().putValue(u"3_1800000000000"_s,
                       QJsonObject{{u"tableNumber"_s, 3},
                                   {u"reservationTime"_s, u"2026-12-14T19:05:00.000"_s},
                                   {u"reservationDate"_s, u"2026-03-05T00:00:00.000"_s},
                                   {u"customer"_s, QJsonObject{{u"name"_s, u"Asha"_s}, {u"guests"_s, 2.5}}}});
    settle();
    EXPECT_EQ(page->countText(), u"2 RECORDS"_s);
    EXPECT_FALSE(page->showsEmptyState());
    ReservationHistoryGrid *grid = page->grid();
    // The record with the higher time stamp in its key comes first, the reverse of the order in
    // which the two were written.
    EXPECT_EQ(grid->keys(), QStringList({u"3_1800000000000"_s, u"3_1700000000000"_s}));
    const HistoryCellValues newer = grid->values(u"3_1800000000000"_s);
    EXPECT_EQ(newer.name, u"Asha"_s);
    // 2.5 is not a whole number of guests, so the cell shows a dash.
    EXPECT_EQ(newer.guests, u"—"_s);
    EXPECT_EQ(newer.time, u"19:05"_s);
    // The day comes from reservationDate, 5 March, while the time cell shows the 19:05 of
    // reservationTime. Day and month have no leading zeros here, unlike on the reservation cards.
    EXPECT_EQ(newer.date, u"5/3/2026"_s);
    EXPECT_EQ(newer.phone, u"—"_s);
    const HistoryCellValues older = grid->values(u"3_1700000000000"_s);
    EXPECT_EQ(older.name, u"Kiran"_s);
    EXPECT_EQ(older.guests, u"4"_s);
    // The flat record has its time only under the short key, which this grid doesn't show,
    // although the load pass reads it.
    EXPECT_EQ(older.time, u"—"_s);
    EXPECT_EQ(older.table, u"3"_s);
    // Pairs of a width and its column count; from 1700 to 2000 the count stays at five.
    const std::initializer_list<std::pair<int, int>> widths = {{305, 1}, {700, 2}, {1700, 5}, {2000, 5}};
    for (const auto &[width, columns] : widths)
        EXPECT_EQ(ReservationHistoryGrid::columnsFor(width), columns) << width;
    click(page->backButton());
    settle();
    EXPECT_EQ(screen->historyPage(), nullptr);
}
