/*
 * Runs the table and floor services over the fixture's stores and checks what they keep, what they
 * send and how tables follow their orders. A plain save acts as a change made on this device: it
 * is stamped with the fixture's fixed time and recorded in `sync` as pushed and broadcast. A save
 * inside SyncGuard::runAsRemote acts as a copy from another device: its own stamp decides whether
 * it is taken, and nothing is sent. Tests therefore clear `sync` just before the step whose sends
 * they count, and write straight to a box when they need a state that a save would alter.
 */
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/orders/orders_fixture.h"

#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Adds to the orders fixture a table with a running order and a short way to read a table back.
class TableServiceTest : public OrdersFixture
{
protected:
    // A table running on a stored order created `minutesAgo` before localNow.
    QString runningTable(int number, int minutesAgo, bool withLine = false)
    {
        addTable(number);
        RestaurantOrder order = RestaurantOrder::create(
            u"ORD-T%1"_s.arg(number), OrderContext::dineIn(QString::number(number)),
            localNow.addSecs(-60 * minutesAgo));
        // One line at 20 with the quantity left at its default. Cleanup treats an order with a
        // line differently from an empty one, and the amount tests need something to total.
        if (withLine) {
            CartItem item;
            item.product.id = u"tea"_s;
            item.product.price = 20;
            order.items = {item};
        }
        // The order is stored before the table is linked to it, so the table does not name an
        // order the store lacks.
        repository->save(order);
        tables->linkOrderToTable(order, number);
        return order.orderId;
    }
    // The table must exist, as the result is dereferenced at once; tests that expect none call
    // getTable themselves. What comes back is a copy, so a change to it counts only after a save.
    TableModel table(int number) const { return *tables->getTable(number); }
};

} // namespace

TEST_F(TableServiceTest, RemoteTablesApplyOnlyWhenNewer)
{
    struct Case
    {
        const char *name;
        std::optional<QDateTime> stored;
        std::optional<QDateTime> incoming;
        bool applied;
        bool owed = false; // this device's change of the table is not yet sent
    };
    // A later stamp wins and an earlier one loses, but three things override that: a copy without
    // a time is refused against a stamped one, a stamp far ahead of this clock is refused, and so
    // is a later copy while this device has its own change still to send.
    const Case cases[] = {
        // Equal stamps: the copy CopyTie ranks first stands, on every device and at the account
        // (here the incoming one, its amount 99 against 0).
        {"equal time", utc(10, 0), utc(10, 0), true},
        {"earlier", utc(10, 0), utc(9, 0), false},
        {"later", utc(10, 0), utc(10, 0, 1), true},
        // Such a copy freed a running table, and the next QR order opened a second order on it.
        {"incoming without time", utc(10, 0), std::nullopt, false},
        {"stored without time", std::nullopt, utc(9, 0), true},
        {"a year ahead of this clock", utc(10, 0), utcNow.addYears(1), false},
        {"later, while this device owes its change", utc(10, 0), utc(10, 0, 1), false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableModel stored;
        // Each case has a table number of its own, so no earlier case's copy takes part in the
        // comparison.
        stored.tableNumber = ++n;
        stored.updatedAt = c.stored;
        // Stored as if from a peer, because a local save would replace the case's stamp with the
        // current time.
        SyncGuard::runAsRemote([&] { tables->save(stored); });
        sync.clear();
        // Owed keys are cleared apart from the recorded sends; one left over would make the
        // service refuse a later copy for the wrong reason.
        sync.owed.clear();
        if (c.owed)
            sync.owed.insert(u"table:%1"_s.arg(n));

        TableModel incoming = stored;
        // The stored amount is 0, so 99 tells which copy stands afterwards.
        incoming.amount = 99;
        incoming.updatedAt = c.incoming;
        EXPECT_EQ(SyncGuard::runAsRemote([&] { return tables->save(incoming); }), c.applied);
        EXPECT_EQ(table(n).amount, c.applied ? 99 : 0);
        EXPECT_EQ(table(n).updatedAt, c.applied ? c.incoming : c.stored);
        // Applied or refused, a peer's copy is not sent on, otherwise two devices could hand the
        // same table back and forth.
        EXPECT_TRUE(sync.pushed.isEmpty());
        EXPECT_TRUE(sync.broadcast.isEmpty());
    }
}

TEST_F(TableServiceTest, LocalChangesAreStampedAndSentDeletesLeaveNoTombstone)
{
    TableModel t;
    t.tableNumber = 7;
    // An old stamp set by the caller does not survive a local save: it becomes the current time,
    // 12:00 UTC.
    t.updatedAt = utc(1, 0);
    tables->save(t);
    EXPECT_EQ(t.updatedAt, utcNow); // the very object passed in
    EXPECT_EQ(sync.pushed, QStringList{u"table 7"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"table 7"_s});
    EXPECT_EQ(sync.broadcastMaps.first().value(u"updatedAt"_s).toString(),
              u"2026-12-14T12:00:00.000Z"_s);

    sync.clear();
    tables->remove(7);
    // A delete that came from a peer is not sent on, so the lists below hold the delete of table 7
    // alone.
    SyncGuard::runAsRemote([&] { tables->remove(8); });
    EXPECT_EQ(sync.pushed, QStringList{u"table delete 7"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"table delete 7"_s});

    // A copy of the deleted table that comes back from a peer is stored again, whatever its age.
    TableModel late = t;
    late.updatedAt = utc(0, 1);
    EXPECT_TRUE(SyncGuard::runAsRemote([&] { return tables->save(late); }));
    EXPECT_TRUE(tables->getTable(7));
}

TEST_F(TableServiceTest, ListingsAreByNumberAndFloor)
{
    // Added out of order and with two-digit numbers, because sorting the keys as text would put 10
    // and 11 ahead of 2.
    for (int n : {10, 2, 1, 11})
        addTable(n, n > 10 ? u"floor_2"_s : u"floor_1"_s);
    addTable(30, u"floor_3"_s);
    QList<int> numbers;
    for (const TableModel &t : tables->getTables())
        numbers << t.tableNumber;
    EXPECT_EQ(numbers, (QList<int>{1, 2, 10, 11, 30}));

    syncWait(floors->save(Floor(u"floor_1"_s, u"Ground Floor"_s, {1, 2, 10})));
    syncWait(floors->save(Floor(u"floor_2"_s, u"First Floor"_s, {11})));
    syncWait(floors->save(Floor(u"floor_3"_s, u"Terrace"_s, {30})));
    // Table 11 is the one table of its floor, so reserving it leaves that floor with nothing free.
    // Printing table 2 takes it from the ground floor's free list, leaving 1 and 10.
    TableModel busy = table(11);
    busy.status = TableStatus::reserved;
    tables->save(busy);
    TableModel printed = table(2);
    printed.status = TableStatus::print;
    tables->save(printed);

    const auto byFloor = tables->getAvailableTablesByFloor();
    ASSERT_EQ(byFloor.size(), 2); // the first floor has nothing free
    EXPECT_EQ(byFloor.at(0).first, u"Ground Floor"_s);
    EXPECT_EQ(byFloor.at(0).second.size(), 2);
    EXPECT_EQ(byFloor.at(0).second.at(1).tableNumber, 10);
    EXPECT_EQ(byFloor.at(1).first, u"Terrace"_s);
    // Unlike the free list, this takes tables of any status, so printed table 2 is counted with 1
    // and 10.
    EXPECT_EQ(tables->getTablesForFloor(u"floor_1"_s).size(), 3);
}

TEST_F(TableServiceTest, QrTokens)
{
    addTable(1);
    const QString token = tables->getOrCreateQrToken(1);
    EXPECT_EQ(QUuid::fromString(token).version(), QUuid::Random);
    // Asking again must give the same token, since a code already printed for the table carries
    // it.
    EXPECT_EQ(tables->getOrCreateQrToken(1), token);
    EXPECT_EQ(tables->getTableByQrToken(token)->tableNumber, 1);
    EXPECT_FALSE(tables->getTableByQrToken(u"nope"_s));

    // An empty token counts as none and is replaced; two tables with empty tokens could not be
    // told apart.
    TableModel empty = table(1).copyWith({.qrToken = u""_s});
    tables->save(empty);
    EXPECT_NE(tables->getOrCreateQrToken(1), u""_s);

    // A missing table is an error with a message, not an empty token; returning normally fails the
    // test.
    try {
        tables->getOrCreateQrToken(9);
        ADD_FAILURE() << "no error for a missing table";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Table 9 not found"_s);
    }
}

// Nothing used to give a table its token, so the ordering server refused every table's orders.
TEST_F(TableServiceTest, EveryTableHasItsQrTokenFromBirthThroughRenumberingAndSync)
{
    addTable(4);
    const std::optional<QString> born = table(4).qrToken;
    ASSERT_TRUE(born);
    EXPECT_EQ(QUuid::fromString(*born).version(), QUuid::Random);
    EXPECT_EQ(sync.broadcastMaps.last().value(u"qrToken"_s).toString(), *born); // sent with it
    addTable(5);
    // Tokens must differ between tables, because a table is looked up by its token alone.
    EXPECT_NE(table(5).qrToken, born);

    // Renumbering saves a copy under the new number: the printed code keeps working.
    TableModel renumbered = table(4);
    renumbered.tableNumber = 21;
    // The copy under 21 is saved before 4 is removed, so the token is held by some table
    // throughout. Once 4 is gone, the lookup has just one table to find.
    tables->save(renumbered);
    tables->remove(4);
    EXPECT_EQ(table(21).qrToken, born);
    EXPECT_EQ(tables->getTableByQrToken(*born)->tableNumber, 21);

    // A newer copy from a peer carries its token; one without a token keeps ours.
    TableModel peers = table(21);
    peers.qrToken = u"b7c1f0a2-2d4e-4f6a-9c3b-0e1d2f3a4b5c"_s;
    // Must be later than the stamp the local save gave table 21, or the copy would be refused and
    // its token with it. The tokenless copy below is later again, at 120 seconds.
    peers.updatedAt = utcNow.addSecs(60);
    SyncGuard::runAsRemote([&] { tables->save(peers); });
    EXPECT_EQ(table(21).qrToken, peers.qrToken);
    TableModel tokenless = table(21);
    // The newer copy still wins on its other fields: its amount of 40 is taken while the stored
    // token stays.
    tokenless.qrToken.reset();
    tokenless.amount = 40;
    tokenless.updatedAt = utcNow.addSecs(120);
    SyncGuard::runAsRemote([&] { tables->save(tokenless); });
    EXPECT_EQ(table(21).amount, 40);
    EXPECT_EQ(table(21).qrToken, peers.qrToken);
}

// Reads must follow the box itself, not just saves made through this service, so anything kept
// from an earlier read has to give way when the box is written, loses a key or is cleared.
TEST_F(TableServiceTest, ATablesReadAndMapFormFollowEveryChange)
{
    addTable(4);
    EXPECT_EQ(tables->storedMap(4), table(4).toMap());
    // A table that is not stored gives an empty map, not an error.
    EXPECT_TRUE(tables->storedMap(5).isEmpty());

    // Written to the store by another hand (a restore, a second service).
    TableModel changed = table(4);
    changed.reservedName = u"Mehta"_s;
    // Written past the service, so no save tells it that table 4 has changed.
    box(TableService::BoxName).put(u"4"_s, Store::toJsonText(changed.toMap()));
    EXPECT_EQ(table(4).reservedName, u"Mehta"_s);
    EXPECT_EQ(tables->storedMap(4), changed.toMap());

    box(TableService::BoxName).remove(u"4"_s);
    EXPECT_FALSE(tables->getTable(4));
    EXPECT_TRUE(tables->storedMap(4).isEmpty());

    addTable(6);
    EXPECT_FALSE(tables->storedMap(6).isEmpty());
    box(TableService::BoxName).clear();
    EXPECT_TRUE(tables->getTables().isEmpty());
    EXPECT_TRUE(tables->storedMap(6).isEmpty());
}

TEST_F(TableServiceTest, TablesStoredWithoutATokenGetOneAtTheFirstLoad)
{
    addTable(2);
    const QString kept = *table(2).qrToken;
    // The two forms in which a stored table can lack a token: null and an empty text.
    for (const auto &[number, token] : {std::pair{3, QJsonValue()}, std::pair{6, QJsonValue(u""_s)}}) {
        TableModel old;
        old.tableNumber = number;
        QJsonObject map = old.toMap();
        map[u"qrToken"_s] = token;
        // Put straight into the box, because a save through the service would give the table a
        // token at once.
        box(TableService::BoxName).put(QString::number(number), Store::toJsonText(map));
    }
    EXPECT_FALSE(table(3).qrToken);
    sync.clear();

    // Returns how many tables were given a token. Table 2 already has one and must keep it, or its
    // printed code would stop working.
    EXPECT_EQ(tables->ensureQrTokens(), 2);
    EXPECT_EQ(table(2).qrToken, kept);
    for (int number : {3, 6}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(table(number).qrToken);
        EXPECT_EQ(QUuid::fromString(*table(number).qrToken).version(), QUuid::Random);
    }
    EXPECT_NE(table(3).qrToken, table(6).qrToken);
    // New tokens are sent like any other local change, so other devices learn them; table 2 is not
    // sent.
    EXPECT_EQ(sync.pushed, (QStringList{u"table 3"_s, u"table 6"_s}));
    // A second run finds nothing to do, so it can be repeated without new tokens or sends.
    EXPECT_EQ(tables->ensureQrTokens(), 0);
}

TEST_F(TableServiceTest, ReleaseFreesEveryTableOfTheOrderAndItsReservations)
{
    const QString id = runningTable(1, 5);
    addTable(2);
    TableModel second = table(2);
    // Puts the first table's order on table 2 as well, so that the release has two tables to find
    // by order id.
    second.markRunning(id, localNow);
    second.groupOrderId = u"G-1"_s;
    tables->save(second);
    const QString other = runningTable(3, 5);
    Store &reservations = box(TableService::ReservationsBoxName);
    // Reservations are kept in their own box under the table number as text, so freeing a table
    // has to remove its entry there too.
    for (const char *key : {"1", "2", "3"})
        reservations.putValue(QString::fromLatin1(key), QJsonObject{{u"name"_s, u"Asha"_s}});

    tables->releaseTablesForOrder(id);

    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        const TableModel t = table(n);
        EXPECT_EQ(t.status, TableStatus::available);
        EXPECT_FALSE(t.activeOrderId);
        EXPECT_FALSE(t.groupOrderId);
        EXPECT_FALSE(t.startedAt);
        EXPECT_FALSE(reservations.containsKey(QString::number(n)));
    }
    // Table 3 runs on another order and must keep both that order and its reservation.
    EXPECT_EQ(table(3).activeOrderId, other);
    EXPECT_TRUE(reservations.containsKey(u"3"_s));
}

TEST_F(TableServiceTest, PrintedSettledResetAndAmount)
{
    tables->setGstSource([] { return GstSettings{true, 5.0}; });
    const QString id = runningTable(4, 5, true);
    // Moved to preparing first, so that the return to open on printing can be seen.
    repository->save(repository->getById(id)->copyWith({.status = OrderStatus::preparing}));

    tables->syncTableAmount(id);
    EXPECT_DOUBLE_EQ(table(4).amount, 21.0); // 20 + 5%, down to the rupee

    tables->markOrderPrinted(id);
    EXPECT_EQ(repository->getById(id)->status, OrderStatus::open);
    EXPECT_EQ(table(4).status, TableStatus::print);

    // Reset leaves a table alone while it names an order; freeing it here would leave that order
    // without a table.
    tables->resetTable(4); // holds an order
    EXPECT_EQ(table(4).status, TableStatus::print);

    // Settling removes the order, leaves a tombstone for it and frees the table with its amount
    // back at 0.
    tables->settleOrder(id);
    EXPECT_FALSE(repository->getById(id));
    EXPECT_TRUE(repository->hasTombstone(id));
    EXPECT_EQ(table(4).status, TableStatus::available);
    EXPECT_DOUBLE_EQ(table(4).amount, 0.0);

    TableModel reserved = table(4);
    // A reservation also survives a reset, although no order stands on the table.
    reserved.markReserved(localNow, {}, 2, u"Ravi"_s, {}, localNow);
    tables->save(reserved);
    tables->resetTable(4);
    EXPECT_EQ(table(4).status, TableStatus::reserved);

    addTable(5);
    TableModel stale = table(5);
    // Printed with an amount but without an order: this leftover state is what reset does clear.
    stale.status = TableStatus::print;
    stale.amount = 300;
    tables->save(stale);
    tables->resetTable(5);
    EXPECT_EQ(table(5).status, TableStatus::available);
    EXPECT_DOUBLE_EQ(table(5).amount, 0.0);

    // An order another device closed: its tables come from there.
    const QString closed = runningTable(6, 5, true);
    SyncGuard::runAsRemote([&] {
        RestaurantOrder paid = *repository->getById(closed);
        paid.status = OrderStatus::paid;
        // One second later than the stored stamp, so that the paid copy counts as the newer one.
        paid.updatedAt = paid.updatedAt->addSecs(1);
        paid.paymentEntries = {PaymentEntry{
            PaymentMethod::cash, OrderSummaryHelper::buildSummary(paid, GstSettings{}).grandTotal}};
        repository->save(paid);
    });
    ASSERT_TRUE(repository->closedStatus(closed).has_value());

    sync.clear(); // nothing at all happens for an unknown order or table, or a closed order
    tables->settleOrder(u"ORD-none"_s);
    tables->markOrderPrinted(u"ORD-none"_s);
    tables->syncTableAmount(u"ORD-none"_s);
    tables->syncTableAmount(closed);
    tables->resetTable(99);
    tables->linkOrderToTable(RestaurantOrder::create(u"ORD-none"_s, {}, localNow), 99);
    EXPECT_TRUE(sync.pushed.isEmpty());
}

// Each table stands for one way an order can be lost or forgotten, with pairs at 29 and 31 minutes
// around the half-hour limit.
TEST_F(TableServiceTest, CleanupFreesForgottenTables)
{
    // Orders gone from the store.
    const QString deletedElsewhere = runningTable(1, 5);
    SyncGuard::runAsRemote([&] { repository->remove(deletedElsewhere, utcNow); });
    const QString missingOld = runningTable(2, 5);
    const QString missingFresh = runningTable(3, 5);
    const QString missingNoTime = runningTable(4, 5);
    for (const QString &id : {missingOld, missingFresh, missingNoTime})
        box(OrderRepository::BoxName).remove(id); // vanished without a tombstone
    // Writes the stamp into the box directly, since a save would set it to the current time and
    // hide the table's age.
    auto stampTable = [&](int n, std::optional<QDateTime> at) {
        TableModel t = table(n);
        t.updatedAt = std::move(at);
        box(TableService::BoxName).putValue(QString::number(n), t.toMap());
    };
    // With the order missing, the age is read from the table's own stamp: 31 minutes frees it, 29
    // does not, and without a stamp there is no age to judge, so table 4 stays.
    stampTable(2, utcNow.addSecs(-31 * 60));
    stampTable(3, utcNow.addSecs(-29 * 60));
    stampTable(4, std::nullopt);

    // Orders still stored.
    const QString emptyFresh = runningTable(5, 29);
    const QString emptyOld = runningTable(6, 31);
    const QString withLine = runningTable(7, 120, true);
    const QString totalled = runningTable(8, 120);
    // This order has no lines, but a total of 50 is enough to keep it, even after two hours.
    repository->save(repository->getById(totalled)->copyWith({.finalTotal = 50.0}));
    const QString printedOld = runningTable(9, 120);
    // Also empty and two hours old; the printed state is what protects it.
    tables->markOrderPrinted(printedOld);

    tables->cleanupEmptyRunningTables();

    auto freed = [&](int n) { return table(n).status == TableStatus::available; };
    EXPECT_TRUE(freed(1)) << "tombstone";
    EXPECT_TRUE(freed(2)) << "missing for 31 minutes";
    EXPECT_FALSE(freed(3)) << "missing for 29 minutes";
    EXPECT_FALSE(freed(4)) << "missing, table without a time";
    EXPECT_FALSE(freed(5)) << "empty, 29 minutes";
    EXPECT_TRUE(freed(6)) << "empty, 31 minutes";
    EXPECT_FALSE(freed(7)) << "has a line";
    EXPECT_FALSE(freed(8)) << "has a total";
    EXPECT_FALSE(freed(9)) << "bill printed";
    // The forgotten empty order is removed along with freeing its table and leaves a tombstone,
    // while the 29-minute one is still stored.
    EXPECT_FALSE(repository->getById(emptyOld));
    EXPECT_TRUE(repository->hasTombstone(emptyOld));
    EXPECT_TRUE(repository->getById(emptyFresh));
}

TEST_F(TableServiceTest, SeedingKeepsExistingTables)
{
    // Tables without any stored floor: seeding looks for floors, so it still runs, and it must
    // work around these five.
    for (int n = 1; n <= 5; ++n)
        addTable(n, u"floor_9"_s);
    sync.clear();

    syncWait(floors->seedDefaultFloorsIfEmpty());

    const QList<Floor> all = floors->getAll();
    ASSERT_EQ(all.size(), 2);
    // The floor lists 1 to 10 although tables 1 to 5 keep their own floor id, as an existing table
    // is not rewritten.
    EXPECT_EQ(all.at(0), Floor(u"floor_1"_s, u"Ground Floor"_s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                               TableService::defaultLayoutTime()));
    EXPECT_EQ(all.at(1).name, u"First Floor"_s);
    EXPECT_EQ(all.at(1).tableNumbers.first(), 11);
    EXPECT_EQ(tables->getTables().size(), 20);
    EXPECT_EQ(table(3).floorId, u"floor_9"_s);
    EXPECT_EQ(table(6).floorId, u"floor_1"_s);
    EXPECT_EQ(table(11).floorId, u"floor_2"_s);
    EXPECT_EQ(table(20).status, TableStatus::available);
    // Tables 6 to 20 are new, which makes 15 sends; the two floors follow them.
    EXPECT_EQ(sync.pushed.mid(15), (QStringList{u"floor floor_1"_s, u"floor floor_2"_s}));

    sync.clear();
    // Floors exist by now, so a second call changes and sends nothing.
    syncWait(floors->seedDefaultFloorsIfEmpty());
    EXPECT_TRUE(sync.pushed.isEmpty());
}

// A device that signs in to an account already in use lays out its default floors before the
// account's tables reach it, and sends them on. The defaults are older than any real change: the
// account's running table replaces the default one here, and this default one, arriving on a
// device where that table runs, is refused there (as by the account), so it never frees it.
TEST_F(TableServiceTest, TheDefaultLayoutGivesWayToTheAccountsTables)
{
    syncWait(floors->seedDefaultFloorsIfEmpty());
    const TableModel seeded = table(7);
    // Defaults carry a fixed early stamp instead of the current time, which is what lets a real
    // change from an hour ago win over them.
    EXPECT_EQ(seeded.updatedAt, TableService::defaultLayoutTime());
    EXPECT_EQ(floors->getById(u"floor_1"_s)->updatedAt, TableService::defaultLayoutTime());
    EXPECT_TRUE(sync.pushed.contains(u"table 7"_s)) << "a first device's layout reaches the account";

    TableModel running = seeded;
    running.markRunning(u"ORD-A"_s, utcNow.addSecs(-3600));
    running.updatedAt = utcNow.addSecs(-3600); // before this device was set up
    bool taken = false;
    SyncGuard::runAsRemote([&] { taken = tables->save(running); });
    EXPECT_TRUE(taken);
    EXPECT_EQ(table(7).status, TableStatus::running);
    EXPECT_EQ(table(7).activeOrderId, u"ORD-A"_s);

    // The same default as another device would send it; its early stamp loses to the running
    // table.
    TableModel theirDefault = seeded;
    SyncGuard::runAsRemote([&] { taken = tables->save(theirDefault); });
    EXPECT_FALSE(taken);
    EXPECT_EQ(table(7).activeOrderId, u"ORD-A"_s);
}

TEST_F(TableServiceTest, FloorsFromPeersFollowTheLaterStamp)
{
    Floor floor(u"floor_5"_s, u"Roof"_s, {40});
    // A local save stamps the floor with the current time, which the peer copies below are
    // compared with.
    syncWait(floors->save(floor));
    EXPECT_EQ(sync.pushed, QStringList{u"floor floor_5"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"floor floor_5"_s});
    EXPECT_EQ(floors->getById(u"floor_5"_s)->updatedAt, utcNow);

    sync.clear();
    Floor older(u"floor_5"_s, u"Old roof"_s, {40}, utc(1, 0));
    SyncGuard::runAsRemote([&] { syncWait(floors->save(older)); });
    EXPECT_EQ(floors->getById(u"floor_5"_s)->name, u"Roof"_s); // an older copy replaces nothing
    Floor newer(u"floor_5"_s, u"New roof"_s, {40}, utcNow.addSecs(1));
    SyncGuard::runAsRemote([&] { syncWait(floors->save(newer)); });
    EXPECT_EQ(floors->getById(u"floor_5"_s), newer);
    EXPECT_TRUE(sync.pushed.isEmpty());

    syncWait(floors->remove(u"floor_5"_s));
    EXPECT_FALSE(floors->getById(u"floor_5"_s));
    EXPECT_EQ(sync.pushed, QStringList{u"floor delete floor_5"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"floor delete floor_5"_s});
    // The copy refused above for its age is taken now: a deleted floor leaves nothing behind to
    // compare it with.
    SyncGuard::runAsRemote([&] { syncWait(floors->save(older)); }); // back again
    EXPECT_TRUE(floors->getById(u"floor_5"_s));
}

// Table 3 printed GRAND TOTAL 1186.00; a sent Jeera Rice was then taken off, and the floor, the
// rail and the banner still said BILL PRINTED while the till asked 1029. A change of what the
// bill asks takes the printed state off and says the bill must be printed again; a change that
// asks the same leaves the printed bill standing.
TEST_F(TableServiceTest, ABillThatChangedAfterItWasPrintedMustBePrintedAgain)
{
    struct Case
    {
        const char *name;
        std::function<RestaurantOrder(RestaurantOrder)> change;
        bool printAgain;
    };
    // The first three changes alter what the bill asks; the comment does not. Whether to print
    // again follows that sum, not the mere fact that the order was saved.
    const Case cases[] = {
        {"a sent dish taken off",
         [](RestaurantOrder o) {
             o.items.removeLast();
             return o;
         },
         true},
        {"a dish added",
         [](RestaurantOrder o) {
             o.items << dish(u"Papad"_s);
             return o;
         },
         true},
        {"a discount given",
         [](RestaurantOrder o) {
             return o.copyWith({.discountPercent = 10.0, .discountType = DiscountType::percentage});
         },
         true},
        {"a comment added",
         [](RestaurantOrder o) { return o.copyWith({.comments = u"window seat"_s}); }, false},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new table and order for each case, so no case starts from a bill that another has
        // already changed.
        const QString id = runningTable(++number, 30);
        RestaurantOrder bill = *repository->getById(id);
        bill.items = {dish(u"Dal"_s, 2, 2), dish(u"Jeera Rice"_s, 1, 1)};
        ASSERT_TRUE(repository->save(bill));
        // The amount is brought up to date before printing, so the printed state starts from the
        // sum the bill asks.
        tables->syncTableAmount(id);
        tables->markOrderPrinted(id);
        ASSERT_EQ(table(number).status, TableStatus::print);

        QList<std::pair<int, QString>> told;
        // Connected after the first print, so what is heard comes from the change alone.
        const QMetaObject::Connection heard =
            QObject::connect(tables.get(), &TableService::billChangedAfterPrint,
                             [&](int tableNumber, const QString &orderId) {
                                 told.append({tableNumber, orderId});
                             });
        ASSERT_TRUE(repository->save(c.change(*repository->getById(id))));
        // Saving the changed order comes first, because this call works from the stored order: it
        // sets the new amount, and if the sum differs it puts the table back to running and sends
        // the signal.
        tables->syncTableAmount(id);
        // The handler holds a reference to `told`, which ends with this pass of the loop, so it
        // must be disconnected before the next.
        QObject::disconnect(heard);

        EXPECT_EQ(table(number).status, c.printAgain ? TableStatus::running : TableStatus::print);
        using Told = QList<std::pair<int, QString>>;
        // One signal, naming the table and its order, or none at all when the sum is unchanged.
        const Told expected = c.printAgain ? Told{{number, id}} : Told{};
        EXPECT_EQ(told, expected);
        // Checked in every case: the table shows the current total whether or not the bill has to
        // be printed again.
        EXPECT_DOUBLE_EQ(
            table(number).amount,
            OrderSummaryHelper::buildSummary(*repository->getById(id), GstSettings{}).grandTotal);
    }
}
