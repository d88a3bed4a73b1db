#include "orders_fixture.h"

#include "core/storage/local_database.h"
#include "core/storage/store_error.h"
#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/orders/left_over_lines.h"
#include "features/orders/orders_made_here.h"
#include "features/tables/kitchen_prefix.h"
#include "support/log_capture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

RestaurantOrder order(const QString &id, std::optional<QDateTime> updatedAt = std::nullopt,
                      OrderContext context = OrderContext::quickBill())
{
    RestaurantOrder o = RestaurantOrder::create(
        id, std::move(context), QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::LocalTime));
    o.updatedAt = std::move(updatedAt);
    return o;
}

class OrderRepositoryTest : public OrdersFixture
{
protected:
    void putTombstone(const QString &id, const QJsonValue &value)
    {
        box(OrderRepository::TombstonesBoxName).putValue(id, value);
    }
    // The till stops and starts again over what its data folder holds.
    void restart()
    {
        TearDown();
        SetUp();
    }
};

// A till that stops at its k-th durable write from now on: neither that write nor any after it
// lands.
class StopAtWrite
{
public:
    explicit StopAtWrite(int k)
    {
        LocalDatabase::setBeforeWriteForTesting([this, k] {
            if (++m_writes >= k)
                throw StoreError(StoreError::Kind::FileSystem, u"the till stopped"_s);
        });
    }
    ~StopAtWrite() { LocalDatabase::setBeforeWriteForTesting({}); }
    StopAtWrite(const StopAtWrite &) = delete;
    StopAtWrite &operator=(const StopAtWrite &) = delete;

private:
    int m_writes = 0;
};

} // namespace

TEST_F(OrderRepositoryTest, RemoteCopiesApplyOnlyWhenNewerThanTombstoneAndStoredCopy)
{
    struct Case
    {
        const char *name;
        std::optional<QDateTime> stored;    // updatedAt of the stored copy; none: nothing stored
        bool storedWithoutTime;             // a stored copy without updatedAt
        std::optional<QJsonValue> tombstone;
        std::optional<QDateTime> incoming;
        bool applied;
    };
    const QDateTime ten = utc(10, 0);
    const Case cases[] = {
        {"nothing stored, no time", {}, false, {}, {}, true},
        {"same time as stored copy", ten, false, {}, ten, false},
        {"a millisecond later", ten, false, {}, ten.addMSecs(1), true},
        {"earlier than stored copy", ten, false, {}, ten.addSecs(-60), false},
        // A copy without a usable stamp never replaces a stamped one, and one stamped well ahead
        // of the account's clock (here this clock: nothing learned from the account) would win
        // over every honest copy after it.
        {"incoming lacks a time", ten, false, {}, {}, false},
        {"a year ahead of this clock", ten, false, {}, utc(12, 0).addYears(1), false},
        {"a year ahead, nothing stored", {}, false, {}, utc(12, 0).addYears(1), false},
        {"a day ahead, less a minute", ten, false, {}, utc(12, 0).addDays(1).addSecs(-60), false},
        {"four minutes ahead", ten, false, {}, utc(12, 4), true},
        {"stored copy lacks a time", {}, true, {}, ten, true},
        {"no time against a tombstone", {}, false, IsoTime::format(ten), {}, false},
        {"before the tombstone", {}, false, IsoTime::format(ten), utc(9, 59), false},
        {"at the tombstone", {}, false, IsoTime::format(ten), ten, false},
        {"after the tombstone", {}, false, IsoTime::format(ten), utc(10, 1), true},
        {"unreadable tombstone text", {}, false, u"yesterday"_s, {}, true},
        {"tombstone that is no text", {}, false, QJsonValue(5), {}, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = u"ORD-%1"_s.arg(++n);
        if (c.stored || c.storedWithoutTime) {
            RestaurantOrder stored = order(id, c.stored);
            stored.comments = u"stored"_s;
            SyncGuard::runAsRemote([&] { repository->save(stored); });
        }
        if (c.tombstone)
            putTombstone(id, *c.tombstone);
        sync.clear();

        RestaurantOrder incoming = order(id, c.incoming);
        incoming.comments = u"incoming"_s;
        const bool stored = SyncGuard::runAsRemote([&] { return repository->save(incoming); });

        EXPECT_EQ(stored, c.applied);
        const auto now = repository->getById(id);
        if (c.applied) {
            ASSERT_TRUE(now.has_value());
            EXPECT_EQ(now->comments, u"incoming"_s);
            EXPECT_EQ(now->updatedAt, c.incoming); // its own stamp is kept
        } else {
            EXPECT_TRUE(!now || now->comments == u"stored"_s);
        }
        // A remote save never removes a tombstone and never goes back out.
        EXPECT_EQ(repository->hasTombstone(id), c.tombstone.has_value());
        EXPECT_TRUE(sync.pushed.isEmpty());
        EXPECT_TRUE(sync.broadcast.isEmpty());
    }
}

TEST_F(OrderRepositoryTest, LocalSaveStampsACopyRemovesTheTombstoneAndSendsIt)
{
    putTombstone(u"ORD-1"_s, IsoTime::format(utc(11, 0)));
    const RestaurantOrder given = order(u"ORD-1"_s, utc(8, 0), OrderContext::dineIn(u"4"_s));

    EXPECT_TRUE(repository->save(given));

    EXPECT_EQ(given.updatedAt, utc(8, 0)); // the caller's object is left alone
    const auto stored = repository->getById(u"ORD-1"_s);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->updatedAt, utcNow);
    EXPECT_FALSE(repository->hasTombstone(u"ORD-1"_s));
    EXPECT_EQ(sync.pushed, QStringList{u"order ORD-1"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"order ORD-1"_s});
    EXPECT_EQ(sync.pushedMaps.first().value(u"updatedAt"_s).toString(),
              u"2026-12-14T12:00:00.000Z"_s);
    EXPECT_EQ(sync.pushedMaps.first(), sync.broadcastMaps.first());

    // A second repository over the stores reads what the first wrote.
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    repository = makeRepository();
    const auto reread = repository->getById(u"ORD-1"_s);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->toMap(), stored->toMap());
}

TEST_F(OrderRepositoryTest, DeleteLeavesATombstoneAndIsBroadcastOnlyWhenLocal)
{
    repository->save(order(u"ORD-1"_s));
    repository->save(order(u"ORD-2"_s));
    QSignalSpy deleted(repository.get(), &OrderRepository::orderDeleted);
    sync.clear();

    utcNow = utc(13, 30);
    repository->remove(u"ORD-1"_s);
    SyncGuard::runAsRemote([&] { repository->remove(u"ORD-2"_s, utcNow); });

    EXPECT_FALSE(repository->getById(u"ORD-1"_s));
    EXPECT_FALSE(repository->getById(u"ORD-2"_s));
    EXPECT_EQ(box(OrderRepository::TombstonesBoxName).value(u"ORD-1"_s).toString(),
              u"2026-12-14T13:30:00.000Z"_s);
    EXPECT_EQ(repository->tombstoneOf(u"ORD-2"_s), utcNow);
    ASSERT_EQ(deleted.count(), 2);
    EXPECT_EQ(deleted.at(1).at(0).toString(), u"ORD-2"_s);
    EXPECT_EQ(sync.broadcast, QStringList{u"order delete ORD-1"_s});
    EXPECT_TRUE(sync.pushed.isEmpty()); // no cloud request for a delete

    // Only a later copy brings it back.
    RestaurantOrder late = order(u"ORD-1"_s, utc(13, 29));
    EXPECT_FALSE(SyncGuard::runAsRemote([&] { return repository->save(late); }));
    late.updatedAt = utc(13, 31);
    EXPECT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(late); }));
}

TEST_F(OrderRepositoryTest, ListingsSkipUnreadableEntriesAndCountersQuietly)
{
    Store &orders = box(OrderRepository::BoxName);
    const OrderStatus all[] = {OrderStatus::open,      OrderStatus::billed, OrderStatus::preparing,
                               OrderStatus::ready,     OrderStatus::served, OrderStatus::completed,
                               OrderStatus::dispatched, OrderStatus::paid,  OrderStatus::cancelled};
    for (const OrderStatus status : all) {
        RestaurantOrder o = order(u"ORD-%1"_s.arg(Enums::index(status)));
        o.status = status;
        repository->save(o);
    }
    repository->saveMeta(u"order_seq_261214"_s, 4);
    orders.putValue(u"ORD-broken"_s, u"not a map"_s);
    orders.putValue(u"ORD-bad-line"_s, QJsonObject{{u"orderId"_s, u"ORD-bad-line"_s}});

    LogCapture log;
    const QList<RestaurantOrder> active = repository->getActiveOrders();
    QStringList ids;
    for (const auto &o : active)
        ids << o.orderId;
    EXPECT_EQ(ids, (QStringList{u"ORD-0"_s, u"ORD-1"_s, u"ORD-2"_s, u"ORD-3"_s, u"ORD-4"_s,
                                u"ORD-5"_s, u"ORD-6"_s, u"ORD-8"_s})); // ORD-7 is paid
    EXPECT_EQ(log.matching(u"Skipping corrupted order record key=ORD-broken: "_s).size(), 1);
    EXPECT_EQ(log.matching(u"Skipping corrupted order record key=ORD-bad-line: "_s).size(), 1);
    EXPECT_TRUE(log.matching(u"order_seq_"_s).isEmpty());
    EXPECT_FALSE(repository->getById(u"ORD-broken"_s));
    EXPECT_FALSE(repository->getById(u"order_seq_261214"_s));
    EXPECT_EQ(repository->getMeta(u"order_seq_261214"_s).toInteger(), 4);

    // The board lists every second: an unchanged bad entry is not logged again.
    const QList<RestaurantOrder> ready = repository->getByStatus({OrderStatus::ready});
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready.first().orderId, u"ORD-3"_s);
    EXPECT_EQ(log.lines().size(), 2);
}

TEST_F(OrderRepositoryTest, ReadsSeeChangesWrittenToTheStoreDirectly)
{
    repository->save(order(u"ORD-1"_s));
    ASSERT_EQ(repository->getActiveOrders().size(), 1); // decoded and cached

    RestaurantOrder changed = *repository->getById(u"ORD-1"_s);
    changed.status = OrderStatus::paid;
    box(OrderRepository::BoxName).put(u"ORD-1"_s, Store::toJsonText(changed.toMap()));

    EXPECT_TRUE(repository->getActiveOrders().isEmpty());
    EXPECT_EQ(repository->getById(u"ORD-1"_s)->status, OrderStatus::paid);
}

TEST_F(OrderRepositoryTest, TheStoredMapFormFollowsEveryChange)
{
    repository->save(order(u"ORD-1"_s));
    EXPECT_EQ(repository->storedMap(u"ORD-1"_s), repository->getById(u"ORD-1"_s)->toMap());
    EXPECT_TRUE(repository->storedMap(u"ORD-2"_s).isEmpty());

    // Written to the store by another hand (a restore, a second repository).
    RestaurantOrder changed = *repository->getById(u"ORD-1"_s);
    changed.comments = u"no onions"_s;
    box(OrderRepository::BoxName).put(u"ORD-1"_s, Store::toJsonText(changed.toMap()));
    EXPECT_EQ(repository->storedMap(u"ORD-1"_s), changed.toMap());

    box(OrderRepository::BoxName).put(u"ORD-1"_s, "[1, 2]"); // not an order
    EXPECT_TRUE(repository->storedMap(u"ORD-1"_s).isEmpty());

    repository->save(order(u"ORD-3"_s));
    EXPECT_FALSE(repository->storedMap(u"ORD-3"_s).isEmpty());
    box(OrderRepository::BoxName).clear();
    EXPECT_TRUE(repository->storedMap(u"ORD-3"_s).isEmpty());
}

TEST_F(OrderRepositoryTest, TableAndRoomLookups)
{
    repository->save(order(u"ORD-1"_s, {}, OrderContext::dineIn(u"07"_s)));
    repository->save(order(u"ORD-2"_s, {}, OrderContext::dineIn(u"12"_s)));
    RestaurantOrder paid = order(u"ORD-0"_s, {}, OrderContext::dineIn(u"7"_s));
    paid.status = OrderStatus::paid;
    repository->save(paid);
    EXPECT_FALSE(repository->getActiveOrderForTable(7)); // "07" is not 7, a paid order is gone
    EXPECT_EQ(repository->getActiveOrderForTable(12)->orderId, u"ORD-2"_s);

    RestaurantOrder preparing = order(u"ORD-3"_s, {}, OrderContext::roomService({}, {}, u"101"_s));
    preparing.status = OrderStatus::preparing;
    repository->save(preparing);
    repository->save(order(u"ORD-4"_s, {}, OrderContext::roomService({}, {}, u"101"_s)));
    EXPECT_EQ(repository->getActiveOrderForRoom(u"101"_s)->orderId, u"ORD-3"_s);
    EXPECT_EQ(repository->getOpenOrderForRoom(u"101"_s)->orderId, u"ORD-4"_s);
    EXPECT_FALSE(repository->getOpenOrderForRoom(u"102"_s));
}

// A remote apply that waits between its steps must not mark a local save that runs meanwhile.
TEST_F(OrderRepositoryTest, LocalSaveBetweenRemoteStepsIsStampedAndSent)
{
    QTimer::singleShot(5ms, [&] {
        repository->save(order(u"ORD-local"_s, std::nullopt, OrderContext::dineIn(u"4"_s)));
    });
    auto apply = [&]() -> QCoro::Task<> {
        SyncGuard::runAsRemote([&] { repository->save(order(u"ORD-r1"_s, utc(9, 0))); });
        co_await QCoro::sleepFor(30ms);
        SyncGuard::runAsRemote([&] { repository->save(order(u"ORD-r2"_s, utc(9, 0))); });
    };
    syncWait(apply());

    EXPECT_EQ(sync.pushed, QStringList{u"order ORD-local"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"order ORD-local"_s});
    EXPECT_EQ(repository->getById(u"ORD-local"_s)->updatedAt, utcNow);
    EXPECT_EQ(repository->getById(u"ORD-r2"_s)->updatedAt, utc(9, 0));
}

// The next quick bill a settle opens is known here alone until it is given something: it is
// neither sent nor broadcast, and letting it go sends nothing. Once given a line or a detail, it
// goes out as any order.
TEST_F(OrderRepositoryTest, AnUntouchedCounterBillStaysHereUntilItIsGivenSomething)
{
    EXPECT_TRUE(repository->save(order(u"Q1"_s)));
    EXPECT_TRUE(repository->save(order(u"Q2"_s)));
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());

    EXPECT_TRUE(repository->discard(u"Q1"_s));
    EXPECT_FALSE(repository->getById(u"Q1"_s).has_value());
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());

    RestaurantOrder named = *repository->getById(u"Q2"_s);
    named.comments = u"no onion"_s;
    EXPECT_TRUE(repository->save(named));
    EXPECT_EQ(sync.pushed, QStringList{u"order Q2"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"order Q2"_s});
    // Emptied again, it is known elsewhere: its discard goes out.
    named.comments.reset();
    EXPECT_TRUE(repository->save(named.copyWith({.clearComments = true})));
    EXPECT_TRUE(repository->discard(u"Q2"_s));
    EXPECT_EQ(sync.pushedMaps.last().value(u"status"_s).toString(), u"cancelled"_s);
    EXPECT_EQ(sync.broadcast.size(), 3);
}

// The mark that keeps an untouched counter bill here alone is stored with it: after a restart,
// letting the bill go still sends nothing to the account or the other devices.
TEST_F(OrderRepositoryTest, AnUntouchedCounterBillStaysHereAloneAfterARestart)
{
    ASSERT_TRUE(repository->save(order(u"Q1"_s)));
    ASSERT_TRUE(sync.pushed.isEmpty());

    restart();

    EXPECT_TRUE(repository->isKnownHereAlone(u"Q1"_s));
    EXPECT_TRUE(repository->discard(u"Q1"_s));
    EXPECT_FALSE(repository->getById(u"Q1"_s).has_value());
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());
}

TEST_F(OrderRepositoryTest, AChangeStillOwedToTheAccountIsNotReplacedFromElsewhere)
{
    repository->save(order(u"ORD-1"_s));
    sync.owed.insert(u"order:ORD-1"_s);
    RestaurantOrder newer = order(u"ORD-1"_s, utc(12, 1));
    newer.comments = u"from elsewhere"_s;

    EXPECT_FALSE(SyncGuard::runAsRemote([&] { return repository->save(newer); }));
    EXPECT_FALSE(repository->getById(u"ORD-1"_s)->comments.has_value());

    sync.owed.clear(); // sent and answered: the newer copy is taken
    EXPECT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(newer); }));
}

TEST_F(OrderRepositoryTest, AClosedOrderIsFinalHereWhateverComesAfter)
{
    RestaurantOrder running = order(u"ORD-1"_s);
    repository->save(running);
    sync.clear();
    utcNow = utc(12, 5);

    // The closed copy is stamped after the stored one and is exactly what is pushed.
    const RestaurantOrder paid =
        repository->close(*repository->getById(u"ORD-1"_s), OrderStatus::paid);
    EXPECT_EQ(paid.status, OrderStatus::paid);
    EXPECT_EQ(paid.updatedAt, utc(12, 5));
    ASSERT_EQ(sync.pushed, QStringList{u"order ORD-1"_s});
    EXPECT_EQ(sync.pushedMaps.first(), paid.toMap());
    repository->remove(u"ORD-1"_s);
    EXPECT_EQ(repository->closedStatus(u"ORD-1"_s), OrderStatus::paid);
    sync.clear();

    // A screen still holding the running order stores and sends nothing.
    EXPECT_FALSE(repository->save(running));
    // A running copy from elsewhere, however late its stamp, does not bring it back.
    EXPECT_FALSE(SyncGuard::runAsRemote(
        [&] { return repository->save(order(u"ORD-1"_s, utc(18, 0))); }));
    EXPECT_FALSE(repository->getById(u"ORD-1"_s).has_value());
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());
}

TEST_F(OrderRepositoryTest, AClosedStampIsLaterThanAStoredCopyFromAClockAhead)
{
    // The stored copy came from a device whose clock runs ahead of this one.
    SyncGuard::runAsRemote([&] { repository->save(order(u"ORD-1"_s, utc(12, 3))); });
    ASSERT_TRUE(repository->getById(u"ORD-1"_s));
    const RestaurantOrder cancelled =
        repository->close(*repository->getById(u"ORD-1"_s), OrderStatus::cancelled);
    EXPECT_EQ(cancelled.updatedAt, utc(12, 3).addMSecs(1));
}

// A closed copy from another device goes through the same admit step as any copy: it closes a
// running bill only when newer, not stamped well ahead, not while this device owes a change of
// the order, and, paid, only with payments that add up to its bill.
TEST_F(OrderRepositoryTest, AClosedCopyFromElsewhereIsACopyLikeAnyOther)
{
    struct Case
    {
        const char *name;
        OrderStatus status;
        QDateTime stamp;
        bool withPayments;
        bool owed;
        bool closes;
    };
    const Case cases[] = {
        {"a newer paid copy with its payments", OrderStatus::paid, utc(12, 3), true, false, true},
        {"a newer cancelled copy", OrderStatus::cancelled, utc(12, 3), false, false, true},
        {"a cancelled copy 23 hours ahead", OrderStatus::cancelled, utc(12, 0).addSecs(23 * 3600),
         false, false, false},
        {"a paid copy an hour old", OrderStatus::paid, utc(11, 0), true, false, false},
        {"a paid copy without payments", OrderStatus::paid, utc(12, 3), false, false, false},
        {"a newer paid copy while a change is owed", OrderStatus::paid, utc(12, 3), true, true,
         false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = u"ORD-%1"_s.arg(++n);
        RestaurantOrder running = order(id);
        CartItem tea;
        tea.product.id = u"p-tea"_s;
        tea.product.name = u"Tea"_s;
        tea.product.price = 50.0;
        tea.qty = 2;
        running.items = {tea};
        repository->save(running);
        if (c.owed)
            sync.owed.insert(u"order:"_s + id);
        RestaurantOrder closed = order(id, c.stamp);
        closed.items = running.items;
        closed.status = c.status;
        closed.finalTotal = 100.0;
        if (c.withPayments)
            closed.paymentEntries = {PaymentEntry{PaymentMethod::upi, 100.0}};
        QSignalSpy closedElsewhere(repository.get(), &OrderRepository::closedElsewhere);
        LogCapture log;

        EXPECT_EQ(SyncGuard::runAsRemote([&] { return repository->save(closed); }), c.closes);

        EXPECT_EQ(repository->getById(id).has_value(), !c.closes);
        EXPECT_EQ(repository->closedStatus(id).has_value(), c.closes);
        EXPECT_EQ(closedElsewhere.count(), c.closes ? 1 : 0);
        const bool unpaid = c.status == OrderStatus::paid && !c.withPayments;
        EXPECT_EQ(log.matching(u"Refused order %1 from elsewhere: a paid copy whose payments do "
                               "not add up to its bill"_s.arg(id))
                      .size(),
                  unpaid ? 1 : 0);
        sync.owed.clear();
    }
    sync.clear();
    // Closed here, the order stays closed: no running copy brings it back.
    EXPECT_FALSE(
        SyncGuard::runAsRemote([&] { return repository->save(order(u"ORD-1"_s, utc(13, 0))); }));
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());
}

// A paid copy closes a running bill only when its payments cover what its lines come to, read
// from the lines themselves (and what this till holds that the copy counted), never from the
// total the copy carries; by every way a close arrives.
TEST_F(OrderRepositoryTest, APaidCopyClosesABillOnlyWhenItsPaymentsCoverItsLines)
{
    repository->setDeviceId([] { return u"till-A"_s; });
    // The account's answer to a push of the order goes as its news does.
    enum class Path
    {
        deviceCopy,
        accountNews
    };
    struct Case
    {
        const char *name;
        std::optional<double> finalTotal;
        QList<PaymentEntry> payments;
        bool withLines; // the paid copy lists the bill's lines
        bool closes;
    };
    const Case cases[] = {
        {"no payments and no total", std::nullopt, {}, true, false},
        {"no payments and a total of nothing", 0.0, {}, true, false},
        {"payments short of the lines", 100.0, {PaymentEntry{PaymentMethod::cash, 40.0}}, true,
         false},
        {"no lines listed, none paid, counting the lines here", std::nullopt, {}, false, false},
        {"payments that cover the lines", std::nullopt, {PaymentEntry{PaymentMethod::upi, 100.0}},
         true, true},
    };
    int n = 0;
    for (const Path path : {Path::deviceCopy, Path::accountNews}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(u"%1, path %2"_s.arg(QLatin1String(c.name)).arg(int(path)).toStdString());
            const QString id = u"ORD-P%1"_s.arg(++n);
            RestaurantOrder running = order(id, std::nullopt, OrderContext::dineIn(u"4"_s));
            CartItem tea = dish(u"Tea"_s, 2); // 2 x 50
            running.items = {tea};
            ASSERT_TRUE(repository->save(running));
            const RestaurantOrder stored = *repository->getById(id);
            RestaurantOrder paid = stored.copyWith({.status = OrderStatus::paid});
            paid.updatedAt = utc(12, 5);
            paid.finalTotal = c.finalTotal;
            paid.paymentEntries = c.payments;
            if (!c.withLines)
                paid.items = {};
            LogCapture log;
            if (path == Path::deviceCopy)
                SyncGuard::runAsRemote([&] { return repository->save(paid); });
            else
                SyncGuard::runAsRemote([&] { return repository->applyAccountClose(paid); });
            EXPECT_EQ(repository->closedStatus(id).has_value(), c.closes);
            EXPECT_EQ(repository->getById(id).has_value(), !c.closes);
            EXPECT_EQ(log.matching(u"Refused order %1 from elsewhere: a paid copy whose payments "
                                   "do not add up to its bill"_s.arg(id))
                          .size(),
                      c.closes ? 0 : 1);
        }
    }
}

// A bill that holds lines leaves a till only by a close that is filed: a delete of it from
// elsewhere (another device's frame, or the account's list of deletes) is refused and logged,
// and the bill goes out again. An empty bill is deleted as before.
TEST_F(OrderRepositoryTest, ADeleteFromElsewhereNeverTakesABillThatHoldsLines)
{
    RestaurantOrder withLines = order(u"ORD-1"_s, std::nullopt, OrderContext::dineIn(u"2"_s));
    withLines.items = {dish(u"Dal"_s)};
    ASSERT_TRUE(repository->save(withLines));
    ASSERT_TRUE(repository->save(order(u"ORD-2"_s)));
    sync.clear();
    QSignalSpy deleted(repository.get(), &OrderRepository::deletedElsewhere);
    LogCapture log;

    // Stamped a second ahead of the copies here, as a delete that would otherwise stand.
    const QDateTime ahead = utcNow.addSecs(1);
    EXPECT_FALSE(SyncGuard::runAsRemote([&] { return repository->remove(u"ORD-1"_s, ahead); }));
    EXPECT_TRUE(SyncGuard::runAsRemote([&] { return repository->remove(u"ORD-2"_s, ahead); }));

    ASSERT_TRUE(repository->getById(u"ORD-1"_s).has_value());
    EXPECT_EQ(linesOf(*repository->getById(u"ORD-1"_s)), u"Dal 1"_s);
    EXPECT_FALSE(repository->hasTombstone(u"ORD-1"_s));
    EXPECT_FALSE(repository->getById(u"ORD-2"_s).has_value());
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_EQ(log.matching(u"Refused the delete of order ORD-1 from elsewhere: it holds lines"_s)
                  .size(),
              1);
    QElapsedTimer waited; // sent once the apply is over
    waited.start();
    while (sync.pushed.isEmpty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sync.pushed, QStringList{u"order ORD-1"_s}); // the bill goes out again
}

// A bill's stored total follows its lines at every save that changes them: a plain save of a
// new dish left the total the last print had set, and the account and the other tills read it.
TEST_F(OrderRepositoryTest, EverySaveThatChangesTheLinesCarriesTheBillsTotal)
{
    repository->setGstSource([] { return GstSettings{true, 5.0}; });
    RestaurantOrder bill = order(u"ORD-1"_s);
    bill.items = {dish(u"Tea"_s, 2)};
    ASSERT_TRUE(repository->save(bill));
    bill = *repository->getById(u"ORD-1"_s);
    bill.finalTotal = 1.0; // as a print left it
    ASSERT_TRUE(repository->save(bill));
    EXPECT_EQ(repository->getById(u"ORD-1"_s)->finalTotal, 1.0); // the lines did not change

    bill = *repository->getById(u"ORD-1"_s);
    bill.items << dish(u"Coffee"_s, 1);
    ASSERT_TRUE(repository->save(bill));
    const RestaurantOrder stored = *repository->getById(u"ORD-1"_s);
    EXPECT_EQ(stored.finalTotal,
              OrderSummaryHelper::buildSummary(stored, GstSettings{true, 5.0}).grandTotal);
    EXPECT_GT(stored.finalTotal.value_or(0), 1.0);
}

// Two tills that could not hear of each other both changed the lines of one bill: whichever
// copy stands, the stored one or the one arriving, the lines of both stay, and the joined copy
// goes out as this till's change once the apply is over.
TEST_F(OrderRepositoryTest, LinesChangedOnTwoTillsApartAreJoined)
{
    repository->setDeviceId([] { return u"till-A"_s; });
    repository->setGstSource([] { return GstSettings{true, 5.0}; });
    struct Case
    {
        const char *name;
        QList<CartItem> here;  // this till's lines after the common copy
        QList<CartItem> there; // the other till's
        bool thereIsNewer;
        bool owedHere;
        QString joined;
    };
    // The common copy: Tea 1, sent to the kitchen.
    const Case cases[] = {
        {"each added a dish, theirs newer", {dish(u"Tea"_s, 1, 1), dish(u"Samosa"_s)},
         {dish(u"Tea"_s, 1, 1), dish(u"Coffee"_s)}, true, false,
         u"Tea 1 (1 sent), Coffee 1, Samosa 1"_s},
        {"each added a dish, ours newer", {dish(u"Tea"_s, 1, 1), dish(u"Samosa"_s)},
         {dish(u"Tea"_s, 1, 1), dish(u"Coffee"_s)}, false, false,
         u"Tea 1 (1 sent), Samosa 1, Coffee 1"_s},
        {"each added a dish, ours still owed", {dish(u"Tea"_s, 1, 1), dish(u"Samosa"_s)},
         {dish(u"Tea"_s, 1, 1), dish(u"Coffee"_s)}, true, true,
         u"Tea 1 (1 sent), Samosa 1, Coffee 1"_s},
        {"both raised the same dish", {dish(u"Tea"_s, 2, 1)}, {dish(u"Tea"_s, 3, 1)}, true,
         false, u"Tea 4 (1 sent)"_s},
        {"one took the dish off, the other added", {}, {dish(u"Tea"_s, 1, 1), dish(u"Coffee"_s)},
         true, false, u"Coffee 1"_s},
        {"the other sent its dish to the kitchen", {dish(u"Tea"_s, 1, 1), dish(u"Samosa"_s)},
         {dish(u"Tea"_s, 1, 1), dish(u"Coffee"_s, 1, 1)}, false, false,
         u"Tea 1 (1 sent), Samosa 1, Coffee 1 (1 sent)"_s},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = u"ORD-%1"_s.arg(++n);
        RestaurantOrder common = order(id);
        common.items = {dish(u"Tea"_s, 1, 1)};
        ASSERT_TRUE(repository->save(common));
        common = *repository->getById(id); // as both tills held it

        RestaurantOrder there = common.copyWith(
            {.items = c.there, .lineUnits = common.lineUnits.noted(c.there, u"till-B"_s)});
        there.updatedAt = c.thereIsNewer ? utcNow.addSecs(30) : common.updatedAt->addMSecs(1);
        if (!c.thereIsNewer) // ours, saved after theirs, stands by its stamp
            utcNow = utcNow.addSecs(60);
        ASSERT_TRUE(repository->save(common.copyWith({.items = c.here})));
        if (c.owedHere)
            sync.owed.insert(u"order:"_s + id);
        sync.clear();

        EXPECT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(there); }));
        EXPECT_EQ(linesOf(*repository->getById(id)), c.joined);
        // Owed to the account in the apply's own step (a till stopped right after it still
        // sends the join); the other devices hear of it once the apply is over.
        EXPECT_EQ(sync.pushed, QStringList{u"order "_s + id});
        EXPECT_TRUE(sync.broadcast.isEmpty());
        QCoreApplication::processEvents();
        EXPECT_EQ(sync.pushed, QStringList{u"order "_s + id});
        EXPECT_EQ(sync.broadcast, QStringList{u"order "_s + id});
        const RestaurantOrder sent = RestaurantOrder::fromMap(
            JsonDocument::fromObject(sync.pushedMaps.last()).root());
        EXPECT_EQ(linesOf(sent), c.joined);
        EXPECT_GT(*sent.updatedAt, *there.updatedAt); // stands over both copies
        // Its figures are the joined lines', not one side's.
        EXPECT_EQ(sent.finalTotal,
                  OrderSummaryHelper::buildSummary(sent, GstSettings{true, 5.0}).grandTotal);

        // Once each till holds the other's counts, their copies no longer change each other.
        sync.clear();
        sync.owed.clear(); // sent and answered
        EXPECT_FALSE(SyncGuard::runAsRemote([&] { return repository->save(there); }));
        RestaurantOrder echo = sent;
        echo.updatedAt = sent.updatedAt->addMSecs(5);
        echo.comments = u"later"_s;
        EXPECT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(echo); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(sync.pushed.isEmpty());
        EXPECT_EQ(linesOf(*repository->getById(id)), c.joined);
        utcNow = utc(12, 0);
    }
}

// Lines added on two tills apart and joined here: the joined copy is owed to the account in the
// join's own step, so a till stopped right after it, before its event loop ran again, sends it
// once it starts again.
TEST_F(OrderRepositoryTest, AJoinIsOwedToTheAccountInItsOwnStep)
{
    // The account's outbox, signed out: what is owed stays owed.
    auto cloud = std::make_unique<VendorDataSyncService>(
        nullptr, Outbox::StoreSource{}, []() -> QCoro::Task<bool> { co_return false; });
    auto here = std::make_unique<OrderRepository>(
        box(OrderRepository::BoxName), box(OrderRepository::TombstonesBoxName), cloud.get(), &sync);
    here->setClock([this] { return utcNow; });
    here->setDeviceId([] { return u"till-A"_s; });
    here->setGstSource([] { return GstSettings{}; });
    const QString id = u"ORD-1"_s;
    const QString key = Outbox::upsertKey(u"order"_s, id);
    RestaurantOrder common = order(id);
    common.items = {dish(u"Tea"_s, 1, 1)};
    ASSERT_TRUE(here->save(common));
    common = *here->getById(id); // as both tills held it
    ASSERT_TRUE(here->save(
        common.copyWith({.items = QList<CartItem>{dish(u"Tea"_s, 1, 1), dish(u"Samosa"_s)}})));
    cloud->outbox().dequeue(key); // sent and answered
    cloud->clearOrderSnapshot(id);
    const QList<CartItem> thereLines{dish(u"Tea"_s, 1, 1), dish(u"Coffee"_s)};
    RestaurantOrder there = common.copyWith(
        {.items = thereLines, .lineUnits = common.lineUnits.noted(thereLines, u"till-B"_s)});
    there.updatedAt = utcNow.addSecs(30);

    ASSERT_TRUE(SyncGuard::runAsRemote([&] { return here->save(there); }));
    const QString joined = u"Tea 1 (1 sent), Coffee 1, Samosa 1"_s;
    ASSERT_EQ(linesOf(*here->getById(id)), joined);
    EXPECT_TRUE(cloud->owes(u"order"_s, id)); // before any event is handled

    // Stopped before its event loop ran again.
    here.reset();
    cloud.reset();
    restart();
    VendorDataSyncService started(nullptr, Outbox::StoreSource{},
                                  []() -> QCoro::Task<bool> { co_return false; });
    EXPECT_TRUE(started.outbox().pending().contains(key));
    const std::optional<QJsonObject> owed = started.getOrderSnapshot(id);
    ASSERT_TRUE(owed.has_value());
    EXPECT_EQ(linesOf(RestaurantOrder::fromMap(JsonDocument::fromObject(*owed).root())), joined);
}

// A bill closed on another till (a paid copy covering what that till heard of) while a kulfi was
// added here. Wherever the till stops in that close, it starts again holding the close whole (the
// closed mark, no running copy, the kulfi kept for the sitting) or none of it (the bill running
// with both lines, nothing kept): never the closed mark over a running bill, whose later saves
// are refused, nor the kulfi kept while the bill that holds it still runs, billed twice.
TEST_F(OrderRepositoryTest, ACloseFromElsewhereLandsWholeOrNotAtAllWhereverTheTillStops)
{
    const QList<CartItem> both{dish(u"Tea"_s, 1, 1), dish(u"Kulfi"_s, 1, 1)};
    int stops = 0;
    for (int k = 1;; ++k) {
        SCOPED_TRACE(u"stopped at write %1"_s.arg(k).toStdString());
        ASSERT_LE(k, 20) << "the close never ends";
        repository->setDeviceId([] { return u"till-A"_s; });
        repository->setGstSource([] { return GstSettings{}; });
        auto lines = std::make_unique<LeftOverLines>(*repository, service.get());
        const QString id = u"ORD-K%1"_s.arg(k);
        RestaurantOrder bill = order(id, std::nullopt, OrderContext::dineIn(u"4"_s));
        bill.items = {dish(u"Tea"_s, 1, 1)};
        ASSERT_TRUE(repository->save(bill));
        const RestaurantOrder seen = *repository->getById(id);
        ASSERT_TRUE(repository->save(seen.copyWith({.items = both})));
        RestaurantOrder paid = seen.copyWith({.status = OrderStatus::paid});
        paid.updatedAt = seen.updatedAt->addSecs(30);
        paid.paymentEntries = {PaymentEntry{
            PaymentMethod::cash, OrderSummaryHelper::buildSummary(paid, GstSettings{}).grandTotal}};

        bool stopped = false;
        {
            StopAtWrite stop(k);
            try {
                SyncGuard::runAsRemote([&] { return repository->save(paid); });
            } catch (const StoreError &) {
                stopped = true;
            }
        }
        lines.reset();
        restart();

        const bool closed = repository->closedStatus(id) == OrderStatus::paid;
        const std::optional<RestaurantOrder> running = repository->getById(id);
        bool kept = false;
        for (const RestaurantOrder &aside : OrdersMadeHere::leftOverToPlace())
            kept = kept || (aside.orderId == id && linesOf(aside) == u"Kulfi 1 (1 sent)"_s);
        const std::string state = u"closed %1, running %2, kulfi kept %3"_s.arg(closed)
                                      .arg(running.has_value())
                                      .arg(kept)
                                      .toStdString();
        if (!stopped) {
            EXPECT_TRUE(closed && !running && kept) << state;
            break;
        }
        ++stops;
        const bool whole = closed && !running && kept;
        const bool none = !closed && running && !kept;
        EXPECT_TRUE(whole || none) << state;
        if (running) {
            EXPECT_EQ(linesOf(*running), u"Tea 1 (1 sent), Kulfi 1 (1 sent)"_s);
        }
    }
    EXPECT_GE(stops, 1);
}

// A bill the other till made and never put a line on counts no units. Its later copy (saved
// again there, not having heard of the dish added here) does not take the dish away.
TEST_F(OrderRepositoryTest, ALaterCopyOfABillThatNeverHeldALineKeepsTheLinesAddedHere)
{
    repository->setDeviceId([] { return u"till-A"_s; });
    RestaurantOrder made = order(u"ORD-1"_s, utc(11, 59), OrderContext::dineIn(u"2"_s));
    ASSERT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(made); }));
    ASSERT_TRUE(repository->save(made.copyWith({.items = QList<CartItem>{dish(u"Dal"_s)}})));
    sync.clear();

    RestaurantOrder later = made.copyWith({.comments = u"window seat"_s});
    later.updatedAt = utc(12, 1);
    ASSERT_TRUE(later.lineUnits.isEmpty());
    EXPECT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(later); }));

    const RestaurantOrder stored = *repository->getById(u"ORD-1"_s);
    EXPECT_EQ(linesOf(stored), u"Dal 1"_s);
    EXPECT_EQ(stored.comments, u"window seat"_s); // the rest of the later copy stands
    QCoreApplication::processEvents();
    EXPECT_EQ(sync.pushed, QStringList{u"order ORD-1"_s}); // the other till gets the dish
}

// A bill takes its number of the day with the save that gives it its first line, and keeps it
// whichever copy stands: a later copy from a till that never heard of the line, or a screen's
// copy from before it.
TEST_F(OrderRepositoryTest, ABillKeepsItsNumberOfTheDayWhicheverCopyStands)
{
    repository->setDeviceId([] { return u"till-A"_s; });
    repository->setMadeHere([](const QString &id) { return id == u"ORD-1"_s; });
    repository->setDayPrefixSource([] { return u"A"_s; });
    RestaurantOrder made = order(u"ORD-1"_s, std::nullopt, OrderContext::dineIn(u"2"_s));
    ASSERT_TRUE(repository->save(made));
    ASSERT_TRUE(repository->save(made.copyWith({.comments = u"by the door"_s})));
    EXPECT_FALSE(repository->getById(u"ORD-1"_s)->dayNumber); // no line yet: no number
    ASSERT_TRUE(repository->save(made.copyWith({.items = QList<CartItem>{dish(u"Dal"_s)}})));
    EXPECT_EQ(repository->getById(u"ORD-1"_s)->kitchenNumber(), u"A-1"_s);
    EXPECT_EQ(repository->storedMap(u"ORD-1"_s).value(u"dayNumber"_s), QJsonValue(1));
    EXPECT_EQ(repository->storedMap(u"ORD-1"_s).value(u"dayPrefix"_s), QJsonValue(u"A"_s));
    EXPECT_EQ(repository->getMeta(u"order_seq_day_261214"_s).toInteger(), 1);
    EXPECT_EQ(repository->getActiveOrders().size(), 1); // the counter is no order

    RestaurantOrder later = made.copyWith({.comments = u"window seat"_s});
    later.updatedAt = utcNow.addSecs(60);
    EXPECT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(later); }));
    EXPECT_EQ(repository->getById(u"ORD-1"_s)->comments, u"window seat"_s);
    EXPECT_EQ(repository->getById(u"ORD-1"_s)->dayNumber, 1);
    ASSERT_TRUE(repository->save(made.copyWith({.items = QList<CartItem>{dish(u"Dal"_s, 2)}})));
    EXPECT_EQ(repository->getById(u"ORD-1"_s)->kitchenNumber(), u"A-1"_s);
}

// Till B's first bill took KOT #12 while till A's next bill took #12 too, and a bill opened on A
// that got its first line on B took no number and was shown by its id's counter. Each till
// counts its own numbers under its prefix, whichever till opened the bill, so no two bills of
// the day share a number even while the tills cannot hear each other.
TEST_F(OrderRepositoryTest, TwoTillsApartNeverGiveTwoBillsOneNumber)
{
    repository->setDayPrefixSource([] { return u"A"_s; });
    OrderRepository tillB(HiveService::openReadThroughBox(u"tillBOrdersBox"_s),
                          HiveService::openReadThroughBox(u"tillBTombstonesBox"_s), &sync, &sync);
    tillB.setClock([this] { return utcNow; });
    tillB.setDayPrefixSource([] { return u"B"_s; });
    const QList<CartItem> tea{dish(u"Tea"_s)};

    // Opened on A, heard of empty on B, first line given on B.
    const RestaurantOrder opened = order(u"ORD-261214-AAAAAA-001"_s);
    ASSERT_TRUE(repository->save(opened));
    ASSERT_TRUE(
        SyncGuard::runAsRemote([&] { return tillB.save(*repository->getById(opened.orderId)); }));
    ASSERT_TRUE(tillB.save(tillB.getById(opened.orderId)->copyWith({.items = tea})));
    EXPECT_EQ(tillB.getById(opened.orderId)->kitchenNumber(), u"B-1"_s);

    // Meanwhile each till takes bills of its own, apart.
    QStringList numbers{*tillB.getById(opened.orderId)->kitchenNumber()};
    for (int i = 2; i <= 4; ++i) {
        const QString onA = u"ORD-261214-AAAAAA-00%1"_s.arg(i);
        const QString onB = u"ORD-261214-BBBBBB-00%1"_s.arg(i);
        repository->setMadeHere([onA](const QString &id) { return id == onA; });
        ASSERT_TRUE(repository->save(order(onA).copyWith({.items = tea})));
        ASSERT_TRUE(tillB.save(order(onB)));
        ASSERT_TRUE(tillB.save(order(onB).copyWith({.items = tea})));
        numbers << *repository->getById(onA)->kitchenNumber()
                << *tillB.getById(onB)->kitchenNumber();
    }
    EXPECT_EQ(numbers,
              (QStringList{u"B-1"_s, u"A-1"_s, u"B-2"_s, u"A-2"_s, u"B-3"_s, u"A-3"_s, u"B-4"_s}));

    // Once they hear each other, the bill both had keeps the number it took.
    ASSERT_TRUE(
        SyncGuard::runAsRemote([&] { return repository->save(*tillB.getById(opened.orderId)); }));
    EXPECT_EQ(repository->getById(opened.orderId)->kitchenNumber(), u"B-1"_s);
}

// A till with no prefix set chooses one no bill it holds carries, and keeps it.
TEST_F(OrderRepositoryTest, ATillWithoutAPrefixTakesOneNoOtherTillUses)
{
    RestaurantOrder elsewhere =
        order(u"ORD-9"_s, utc(11, 59)).copyWith({.items = QList<CartItem>{dish(u"Tea"_s)}});
    elsewhere.dayNumber = 4;
    elsewhere.dayPrefix = u"A"_s;
    ASSERT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(elsewhere); }));
    ASSERT_FALSE(KitchenPrefix::read());
    ASSERT_TRUE(repository->save(order(u"ORD-1"_s)));
    ASSERT_TRUE(
        repository->save(order(u"ORD-1"_s).copyWith({.items = QList<CartItem>{dish(u"Dal"_s)}})));
    EXPECT_EQ(repository->getById(u"ORD-1"_s)->kitchenNumber(), u"B-1"_s);
    EXPECT_EQ(KitchenPrefix::read(), u"B"_s);
}

// A till whose open bill another till closed told its cashier "on another till": which till it
// was never came with the closed copy. The copy names the till that closed it by its kitchen
// prefix, and the till that hears of it keeps the name with the close, by every way a close
// arrives; a copy from a till that names itself not names none.
TEST_F(OrderRepositoryTest, AClosedCopyNamesTheTillThatClosedIt)
{
    OrderRepository tillB(HiveService::openReadThroughBox(u"tillBOrdersBox"_s),
                          HiveService::openReadThroughBox(u"tillBTombstonesBox"_s), &sync, &sync);
    tillB.setClock([this] { return utcNow; });
    const struct
    {
        const char *name;
        QString prefix; // till B's; "" none
        OrderStatus status;
        bool fromAccount; // heard as the account's news, not from the till itself
        std::optional<QString> named;
    } cases[] = {
        {"cancelled", u"B"_s, OrderStatus::cancelled, false, u"Till B"_s},
        {"paid", u"C2"_s, OrderStatus::paid, false, u"Till C2"_s},
        {"cancelled, from the account", u"B"_s, OrderStatus::cancelled, true, u"Till B"_s},
        {"cancelled on a till whose prefix reads empty", QString(), OrderStatus::cancelled, false,
         std::nullopt},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tillB.setDayPrefixSource([prefix = c.prefix] { return prefix; });
        const QString id = u"ORD-261214-AAAAAA-00%1"_s.arg(++n);
        RestaurantOrder running = order(id).copyWith({.items = QList<CartItem>{dish(u"Tea"_s)}});
        running.finalTotal = 50.0;
        if (c.status == OrderStatus::paid)
            running.paymentEntries = {PaymentEntry{PaymentMethod::cash, 1000.0}};
        ASSERT_TRUE(repository->save(running));
        ASSERT_TRUE(SyncGuard::runAsRemote([&] { return tillB.save(*repository->getById(id)); }));
        sync.clear();

        const RestaurantOrder closed = tillB.close(*tillB.getById(id), c.status);
        EXPECT_EQ(closed.closedOn, c.named);
        EXPECT_EQ(tillB.closedOn(id), c.named);
        ASSERT_FALSE(sync.broadcastMaps.isEmpty());
        const QJsonObject sent = sync.broadcastMaps.last();
        EXPECT_EQ(sent.value(u"closedOn"_s).toString(), c.named.value_or(QString()));

        const RestaurantOrder heard =
            RestaurantOrder::fromMap(JsonDocument::fromObject(sent).root());
        if (c.fromAccount)
            SyncGuard::runAsRemote([&] { repository->applyAccountClose(heard); });
        else
            SyncGuard::runAsRemote([&] { repository->save(heard); });
        ASSERT_EQ(repository->closedStatus(id), c.status);
        EXPECT_EQ(repository->closedOn(id), c.named);
    }
}

// A till that has given no number yet (it only cancels a bill another till opened) takes its
// prefix with that close, one no bill it holds carries, and is named by it.
TEST_F(OrderRepositoryTest, ATillWithoutAPrefixTakesOneToNameItsClose)
{
    RestaurantOrder elsewhere =
        order(u"ORD-9"_s, utc(11, 59)).copyWith({.items = QList<CartItem>{dish(u"Tea"_s)}});
    elsewhere.dayNumber = 4;
    elsewhere.dayPrefix = u"A"_s;
    ASSERT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(elsewhere); }));
    ASSERT_FALSE(KitchenPrefix::read());

    const RestaurantOrder closed =
        repository->close(*repository->getById(u"ORD-9"_s), OrderStatus::cancelled);
    EXPECT_EQ(closed.closedOn, u"Till B"_s);
    EXPECT_EQ(KitchenPrefix::read(), u"B"_s);
}
