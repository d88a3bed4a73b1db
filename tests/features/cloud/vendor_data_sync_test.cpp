#include "features/cloud/cloud_fixture.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"
#include "features/cloud/cancel_token.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/sync/sync_owners.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "models/cart_item.h"
#include "models/restaurant_order.h"
#include "support/log_capture.h"
#include "support/queued_calls.h"
#include "support/recording_sync.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <coroutine>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;
using Mode = LoopbackCloudServer::Mode;

QJsonObject table(int number, double amount = 0)
{
    return QJsonObject{{u"tableNumber"_s, number}, {u"amount"_s, amount}};
}

QJsonObject order(const QString &id, const QString &status)
{
    QJsonObject map = RestaurantOrder::create(id, OrderContext(), QDateTime::currentDateTime()).toMap();
    map.insert(u"status"_s, status);
    return map;
}

// The same with one line: a bill, where a cancelled copy without lines is a discarded draft.
QJsonObject bill(const QString &id, const QString &status)
{
    CartItem line;
    line.product = Product(u"Masala Tea"_s, 30, u"Beverages"_s, u"Food"_s, FoodType::veg);
    line.product.id = u"p-tea"_s;
    line.qty = 1;
    QJsonObject map = order(id, status);
    map.insert(u"items"_s, QJsonArray{line.toMap()});
    return map;
}

class VendorDataSyncTest : public CloudFixture
{
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        signIn();
        makeService();
    }
    void TearDown() override
    {
        service.reset();
        CloudFixture::TearDown();
    }

    // A service over the current stores, reading local records from `records`.
    void makeService()
    {
        service = std::make_unique<VendorDataSyncService>(&ApiClient::client());
        for (const QString &kind : {u"table"_s, u"floor"_s, u"product"_s, u"order"_s}) {
            service->setLookup(kind, [this, kind](const QString &id) -> std::optional<QJsonObject> {
                const auto found = records.constFind(kind + u':' + id);
                if (found == records.constEnd())
                    return std::nullopt;
                return *found;
            });
        }
    }
    void flush() { syncWait(service->flushPending()); }
    QStringList pending() const { return service->outbox().pending(); }
    QStringList paths() const
    {
        QStringList list;
        for (const Request &r : server.requests())
            list << r.path;
        return list;
    }

    QHash<QString, QJsonObject> records; // "<kind>:<id>" -> the local record's map
    std::unique_ptr<VendorDataSyncService> service;
};

} // namespace

TEST_F(VendorDataSyncTest, OutboxKeepsEachKeyOnceWithItsFirstTime)
{
    Outbox &outbox = service->outbox();
    QDateTime now(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    outbox.setClock([&now] { return now; });

    outbox.enqueue(u"table:7"_s);
    now = now.addSecs(60);
    outbox.enqueue(u"table:7"_s);
    outbox.enqueue(u"table:7:delete"_s);
    EXPECT_EQ(outbox.pending(), (QStringList{u"table:7"_s, u"table:7:delete"_s}));
    EXPECT_EQ(outbox.queuedAt().value(u"table:7"_s).toString(), u"2026-12-14T09:00:00.000Z"_s);
    EXPECT_TRUE(outbox.contains(u"table"_s, u"7"_s));

    outbox.dequeue(u"table:7"_s);
    EXPECT_FALSE(outbox.contains(u"table"_s, u"7"_s)); // the delete key does not count
    EXPECT_FALSE(outbox.queuedAt().contains(u"table:7"_s));

    Store &box = HiveService::requireBox(QString::fromLatin1(Outbox::BoxName));
    QSignalSpy writes(&box, &Store::changed);
    outbox.dequeue(u"floor:never-queued"_s);
    EXPECT_EQ(writes.count(), 0);

    // Batched dequeues are written together; a key queued again meanwhile stays owed.
    outbox.enqueue(u"product:a"_s);
    outbox.enqueue(u"product:b"_s);
    outbox.beginBatch();
    outbox.dequeue(u"product:a"_s);
    outbox.dequeue(u"product:b"_s);
    outbox.enqueue(u"product:b"_s); // changed again while its older copy was being sent
    EXPECT_EQ(outbox.pending(),
              (QStringList{u"table:7:delete"_s, u"product:a"_s, u"product:b"_s}));
    outbox.endBatch();
    EXPECT_EQ(outbox.pending(), (QStringList{u"table:7:delete"_s, u"product:b"_s}));
    EXPECT_FALSE(outbox.queuedAt().contains(u"product:a"_s));
}

TEST_F(VendorDataSyncTest, ARecordLeavesTheQueueOnlyWhenApplied)
{
    struct Case
    {
        const char *name;
        std::function<Reply(const Request &)> answer;
        bool queued;
        QString logLine;
    };
    const Case cases[] = {
        {"applied", [](const Request &) { return Reply::json(QJsonObject{{u"applied"_s, true}}); },
         false, {}},
        {"not an object counts as applied",
         [](const Request &) { return Reply::json(QJsonArray{u"ok"_s}); }, false, {}},
        // The account holds a newer copy, which the next download brings: kept queued, the key
        // would be refused at every flush for ever.
        {"refused", [](const Request &) { return Reply::json(QJsonObject{{u"applied"_s, false}}); },
         false,
         u"Table 7 push rejected by write-ordering guard — the account's newer copy stands"_s},
        {"server error", [](const Request &) { return Reply::error(500, u"Database is down"_s); },
         true, u"Table sync failed, queued for retry: Database is down"_s},
        {"unreachable", [](const Request &) { return Reply::dropped(); }, true,
         u"Table sync failed, queued for retry: Failed to sync table"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", u"/vendor-data/tables/upsert"_s, c.answer);
        LogCapture log;
        syncWait(service->sendRecord(u"table"_s, u"7"_s, table(7)));
        EXPECT_EQ(pending(), c.queued ? QStringList{u"table:7"_s} : QStringList{});
        if (!c.logLine.isEmpty()) {
            EXPECT_EQ(log.matching(c.logLine).size(), 1);
        }
        service->outbox().dequeue(u"table:7"_s);
    }
    EXPECT_EQ(server.requestsTo(u"/vendor-data/tables/upsert"_s).first().json(), table(7));
}

TEST_F(VendorDataSyncTest, ARefusedOrderLeavesTheQueueWithTheAccountsCopyStanding)
{
    // What the owner of the running orders is handed, to decide on as on any copy.
    QStringList handed;
    service->setClosedOrders([](const QString &) { return std::optional<QString>(); });
    service->setRefusedCopy(
        [&](const QString &, const QString &id, const std::optional<QJsonObject> &current) {
            handed << id + u' ' + (current ? current->value(u"status"_s).toString() : u"-"_s);
        });
    server.refuseUpserts(u"/vendor-data/orders/upsert"_s,
                         QJsonObject{{u"currentStatus"_s, u"paid"_s},
                                     {u"currentUpdatedAt"_s, u"2026-12-14T09:00:00Z"_s}});
    LogCapture log;

    syncWait(service->sendOrder(u"ORD-PAID"_s, order(u"ORD-PAID"_s, u"paid"_s)));
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_FALSE(service->getOrderSnapshot(u"ORD-PAID"_s));
    EXPECT_EQ(log.matching(u"Order ORD-PAID push rejected but Postgres already has the intended "
                           u"status (paid) — treating as applied"_s).size(), 1);

    // A running copy of a bill the account holds paid: the account's closed copy is handed to
    // the owner, and the key leaves (it was refused at every flush for ever).
    server.refuseUpserts(u"/vendor-data/orders/upsert"_s,
                         QJsonObject{{u"currentStatus"_s, u"paid"_s},
                                     {u"currentUpdatedAt"_s, u"2026-12-14T09:00:00Z"_s},
                                     {u"current"_s, order(u"ORD-OPEN"_s, u"paid"_s)}});
    const QJsonObject open = order(u"ORD-OPEN"_s, u"open"_s);
    records.insert(u"order:ORD-OPEN"_s, open);
    syncWait(service->sendOrder(u"ORD-OPEN"_s, open));
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_FALSE(service->getOrderSnapshot(u"ORD-OPEN"_s));
    EXPECT_EQ(handed, QStringList{u"ORD-OPEN paid"_s});
    EXPECT_EQ(log.matching(u"Order ORD-OPEN push rejected — Postgres has status=paid, this device "
                           u"sent status=open. The account's copy stands."_s).size(), 1);

    // A running copy older than the account's running one, with no copy in the answer: the
    // account's comes with a download.
    server.refuseUpserts(u"/vendor-data/orders/upsert"_s,
                         QJsonObject{{u"currentStatus"_s, u"open"_s},
                                     {u"currentUpdatedAt"_s, u"2026-12-14T09:00:00Z"_s}});
    const QJsonObject served = order(u"ORD-SERVED"_s, u"served"_s);
    syncWait(service->sendOrder(u"ORD-SERVED"_s, served));
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(handed, (QStringList{u"ORD-OPEN paid"_s, u"ORD-SERVED -"_s}));
}

// A refusal saying "cancelled" (or "paid") hands the owner the account's own copy of the pushed
// order, readable and closed: anything less is handed as no copy, and the account's data is
// downloaded instead.
TEST_F(VendorDataSyncTest, ARefusalClosesAnOrderOnlyWithItsOwnReadableClosedCopy)
{
    QStringList refused;
    service->setClosedOrders([](const QString &) { return std::optional<QString>(); });
    service->setRefusedCopy(
        [&](const QString &kind, const QString &id, const std::optional<QJsonObject> &current) {
            refused << kind + u' ' + id + (current ? u" with a copy"_s : u" without a copy"_s);
        });
    QJsonObject unreadable = bill(u"ORD-1"_s, u"cancelled"_s);
    unreadable.remove(u"context"_s);
    struct Case
    {
        const char *name;
        std::optional<QJsonObject> current;
        bool closed;
    };
    const Case cases[] = {
        {"no copy", std::nullopt, false},
        {"another order's copy", bill(u"ORD-2"_s, u"cancelled"_s), false},
        {"a copy that cannot be read", unreadable, false},
        {"a running copy", bill(u"ORD-1"_s, u"open"_s), false},
        {"its own cancelled copy", bill(u"ORD-1"_s, u"cancelled"_s), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        refused.clear();
        QJsonObject answer{{u"currentStatus"_s, u"cancelled"_s},
                           {u"currentUpdatedAt"_s, u"2026-12-14T09:00:00Z"_s}};
        if (c.current)
            answer.insert(u"current"_s, *c.current);
        server.refuseUpserts(u"/vendor-data/orders/upsert"_s, answer);
        const QJsonObject open = bill(u"ORD-1"_s, u"open"_s);
        records.insert(u"order:ORD-1"_s, open);

        syncWait(service->sendOrder(u"ORD-1"_s, open));

        EXPECT_TRUE(pending().isEmpty());
        EXPECT_EQ(refused, QStringList{c.closed ? u"order ORD-1 with a copy"_s
                                                : u"order ORD-1 without a copy"_s});
    }
}

// Flushes asked for while one runs wait for its end; the service going meanwhile (a sign-out)
// ends those waits too, and a bounded one says nothing of a time-out.
TEST_F(VendorDataSyncTest, FlushesWaitingForTheRunningOneEndWhenTheServiceGoes)
{
    auto stuck = std::make_unique<VendorDataSyncService>(
        &ApiClient::client(), Outbox::StoreSource{}, []() -> QCoro::Task<bool> {
            co_await std::suspend_always{}; // the running flush never gets past its first step
            co_return true;
        });
    QCoro::Task<> running = stuck->flushPending();
    QCoro::Task<> waiting = stuck->flushPending();
    QCoro::Task<> bounded = stuck->flushPendingNow(1h);
    ASSERT_TRUE(runQueuedCalls());
    ASSERT_FALSE(waiting.isReady());
    ASSERT_FALSE(bounded.isReady());
    LogCapture log;

    stuck.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting.isReady() && bounded.isReady(); }, 5000));
    EXPECT_TRUE(log.matching(u"flushPendingNow: did not finish in time"_s).isEmpty());
}

// A till stopped between closing a bill the account holds closed (the answer to its running
// copy) and taking that copy off the queue: the running copy is never sent, and with nothing
// else owed for the bill the key leaves rather than stay owed for good. A closed copy made here
// and still owed is sent.
TEST_F(VendorDataSyncTest, ARunningCopyOwedForABillClosedHereLeavesTheQueueUnsent)
{
    service->setClosedOrders([](const QString &) { return std::optional<QString>(u"paid"_s); });
    server.acceptUpserts(u"/vendor-data/orders/upsert"_s);
    for (const QString status : {u"open"_s, u"paid"_s}) {
        SCOPED_TRACE(status.toStdString());
        const QString id = u"ORD-"_s + status;
        service->outbox().enqueue(u"order:"_s + id);
        service->saveOrderSnapshot(order(id, status));
        const qsizetype before = server.requestsTo(u"/vendor-data/orders/upsert"_s).size();

        flush();

        EXPECT_TRUE(pending().isEmpty());
        EXPECT_FALSE(service->getOrderSnapshot(id));
        const QList<Request> sent = server.requestsTo(u"/vendor-data/orders/upsert"_s);
        ASSERT_EQ(sent.size() - before, status == u"paid"_s ? 1 : 0);
        if (status == u"paid"_s)
            EXPECT_EQ(sent.last().json().value(u"orderId"_s).toString(), id);
    }
}

TEST_F(VendorDataSyncTest, ABillSettledHereIsSentAgainStampedAfterTheAccountsRunningCopy)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    service->setClock([now] { return now; });
    // The account holds the order running, stamped after this device's clock (another till
    // whose clock runs ahead edited it).
    const QString accountStamp = u"2026-12-14T09:05:00.000Z"_s;
    int answered = 0;
    server.route("POST", u"/vendor-data/orders/upsert"_s, [&](const Request &request) {
        const QString stamp = request.json().value(u"updatedAt"_s).toString();
        ++answered;
        if (stamp > accountStamp)
            return Reply::json(QJsonObject{{u"applied"_s, true}});
        return Reply::json(QJsonObject{{u"applied"_s, false},
                                       {u"currentStatus"_s, u"open"_s},
                                       {u"currentUpdatedAt"_s, accountStamp}});
    });
    LogCapture log;

    QJsonObject paid = order(u"ORD-1"_s, u"paid"_s);
    paid.insert(u"updatedAt"_s, u"2026-12-14T08:59:00.000Z"_s);
    syncWait(service->sendOrder(u"ORD-1"_s, paid));

    EXPECT_EQ(answered, 2);
    const QList<Request> sent = server.requestsTo(u"/vendor-data/orders/upsert"_s);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(1).json().value(u"updatedAt"_s).toString(), u"2026-12-14T09:05:00.001Z"_s);
    EXPECT_EQ(sent.at(1).json().value(u"status"_s).toString(), u"paid"_s);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(log.matching(u"Order ORD-1 push rejected — Postgres has status=open, this device "
                           u"sent status=paid. Sent again with a fresh stamp."_s).size(), 1);

    // Refused even so (a cloud that keeps refusing): owed, with the fresh copy as its snapshot.
    server.route("POST", u"/vendor-data/orders/upsert"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"applied"_s, false},
                                       {u"currentStatus"_s, u"open"_s},
                                       {u"currentUpdatedAt"_s, u"2027-01-01T00:00:00.000Z"_s}});
    });
    syncWait(service->sendOrder(u"ORD-2"_s, bill(u"ORD-2"_s, u"cancelled"_s)));
    EXPECT_EQ(pending(), QStringList{u"order:ORD-2"_s});
    EXPECT_EQ(service->getOrderSnapshot(u"ORD-2"_s)->value(u"updatedAt"_s).toString(),
              u"2027-01-01T00:00:00.001Z"_s);
}

// A draft let go here while the account holds the order running (with lines added elsewhere
// after the draft was seen): the discard is not sent again over it, and nothing stays owed.
TEST_F(VendorDataSyncTest, ADiscardedDraftRefusedForTheAccountsRunningCopyLetsItStand)
{
    server.route("POST", u"/vendor-data/orders/upsert"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"applied"_s, false},
                                       {u"currentStatus"_s, u"open"_s},
                                       {u"currentUpdatedAt"_s, u"2026-12-14T09:05:00.000Z"_s}});
    });
    QJsonObject discarded = order(u"ORD-3"_s, u"cancelled"_s);
    discarded.insert(u"updatedAt"_s, u"2026-12-14T09:00:00.001Z"_s);

    syncWait(service->sendOrder(u"ORD-3"_s, discarded));

    EXPECT_EQ(server.countOf(u"/vendor-data/orders/upsert"_s), 1);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_FALSE(service->getOrderSnapshot(u"ORD-3"_s));
}

TEST_F(VendorDataSyncTest, ARunningCopyOfAnOrderClosedHereIsNeverSent)
{
    service->setClosedOrders([](const QString &id) {
        return id == u"ORD-1"_s ? std::optional<QString>(u"paid"_s) : std::nullopt;
    });
    server.acceptUpserts(u"/vendor-data/orders/upsert"_s);
    // Still stored here (a step's push that ran late, or a copy left behind).
    const QJsonObject open = order(u"ORD-1"_s, u"open"_s);
    records.insert(u"order:ORD-1"_s, open);

    syncWait(service->sendOrder(u"ORD-1"_s, open));
    EXPECT_TRUE(server.requestsTo(u"/vendor-data/orders/upsert"_s).isEmpty());

    // The flush sends the closed copy it owes, never the running one.
    const QJsonObject paid = order(u"ORD-1"_s, u"paid"_s);
    service->saveOrderSnapshot(paid);
    service->outbox().enqueue(u"order:ORD-1"_s);
    flush();
    ASSERT_EQ(server.requestsTo(u"/vendor-data/orders/upsert"_s).size(), 1);
    EXPECT_EQ(server.requestsTo(u"/vendor-data/orders/upsert"_s).first().json(), paid);
    EXPECT_TRUE(pending().isEmpty());
}

// The running copy was still on its way when the bill was settled here; its failure comes back
// after the closed copy went out. It must not take the closed copy's place in the queue: a
// running copy of a closed order is never sent, so the bill would be owed for good.
TEST_F(VendorDataSyncTest, AFailureOfACopyOvertakenByTheSettleLeavesTheClosedCopyOwed)
{
    bool settled = false;
    service->setClosedOrders([&](const QString &id) {
        return settled && id == u"ORD-1"_s ? std::optional<QString>(u"paid"_s) : std::nullopt;
    });
    struct Case
    {
        const char *name;
        bool paidAccepted; // the closed copy reached the account on its first send
    };
    for (const Case c : {Case{"closed copy applied", true}, Case{"closed copy failed too", false}}) {
        SCOPED_TRACE(c.name);
        settled = false;
        service->outbox().dequeue(u"order:ORD-1"_s);
        service->clearOrderSnapshot(u"ORD-1"_s);
        // Every answer comes late; the running copy is refused, the closed one as the case says.
        server.setMode(Mode::slow);
        server.setDelay(std::chrono::milliseconds(200));
        server.route("POST", u"/vendor-data/orders/upsert"_s, [&](const Request &request) {
            if (request.json().value(u"status"_s).toString() == u"paid"_s && c.paidAccepted)
                return Reply::json(QJsonObject{{u"applied"_s, true}});
            return Reply::error(500, u"down"_s);
        });
        const QJsonObject open = order(u"ORD-1"_s, u"open"_s);
        const QJsonObject paid = order(u"ORD-1"_s, u"paid"_s);
        const int asked = server.countOf(u"/vendor-data/orders/upsert"_s);
        QCoro::Task<> running = service->sendOrder(u"ORD-1"_s, open);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.countOf(u"/vendor-data/orders/upsert"_s) > asked; }, 10000))
            << "on its way";
        settled = true;
        service->saveOrderSnapshot(paid); // as the settle keeps it
        QCoro::Task<> closed = service->sendOrder(u"ORD-1"_s, paid);
        ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady() && closed.isReady(); }, 5000));

        if (c.paidAccepted) {
            EXPECT_TRUE(pending().isEmpty());
        } else {
            EXPECT_EQ(pending(), QStringList{u"order:ORD-1"_s});
            EXPECT_EQ(service->getOrderSnapshot(u"ORD-1"_s), paid);
        }
        // Once the account answers, what is owed goes out as the closed copy, and nothing stays.
        server.setMode(Mode::normal);
        server.acceptUpserts(u"/vendor-data/orders/upsert"_s);
        server.route("POST", u"/vendor-data/orders/upsert"_s, [](const Request &) {
            return Reply::json(QJsonObject{{u"applied"_s, true}});
        });
        const qsizetype before = server.requestsTo(u"/vendor-data/orders/upsert"_s).size();
        flush();
        EXPECT_TRUE(pending().isEmpty());
        const QList<Request> sent = server.requestsTo(u"/vendor-data/orders/upsert"_s);
        for (qsizetype i = before; i < sent.size(); ++i)
            EXPECT_EQ(sent.at(i).json().value(u"status"_s).toString(), u"paid"_s);
        EXPECT_EQ(sent.size() - before, c.paidAccepted ? 0 : 1);
    }
}

TEST_F(VendorDataSyncTest, AFailedDeleteQueuesItsDeleteKeyAndAGoneRecordIsDropped)
{
    // product p1 is changed while offline, then deleted while the cloud still fails
    server.setMode(Mode::serverError);
    records.insert(u"product:p1"_s, QJsonObject{{u"id"_s, u"p1"_s}});
    syncWait(service->sendRecord(u"product"_s, u"p1"_s, records.value(u"product:p1"_s)));
    records.remove(u"product:p1"_s);
    LogCapture log;
    syncWait(service->sendDelete(u"product"_s, u"p1"_s));
    EXPECT_EQ(pending(), (QStringList{u"product:p1"_s, u"product:p1:delete"_s}));
    EXPECT_EQ(log.matching(u"Product delete sync failed, queued for retry: Internal error"_s).size(), 1);

    server.setMode(Mode::normal);
    server.clearRequests();
    flush();
    EXPECT_EQ(paths(), QStringList{u"/vendor-data/products/delete"_s}); // no upsert of a gone product
    EXPECT_EQ(server.requests().first().json(), (QJsonObject{{u"id"_s, u"p1"_s}}));
    EXPECT_TRUE(pending().isEmpty());

    // delete bodies by kind
    syncWait(service->sendDelete(u"table"_s, u"12"_s));
    syncWait(service->sendDelete(u"room"_s, u"101"_s));
    EXPECT_EQ(server.requestsTo(u"/vendor-data/tables/delete"_s).first().json(),
              (QJsonObject{{u"tableNumber"_s, 12}}));
    EXPECT_EQ(server.requestsTo(u"/vendor-data/rooms/delete"_s).first().json(),
              (QJsonObject{{u"roomNumber"_s, u"101"_s}}));
}

// What is owed for a record, asked at every copy that arrives: its upsert or its delete, from
// keys held in memory that follow this outbox's own writes and any other write of the list.
TEST_F(VendorDataSyncTest, TheOutboxOwesARecordWhileItsUpsertOrDeleteIsQueued)
{
    Outbox &outbox = service->outbox();
    EXPECT_FALSE(outbox.owes(u"table"_s, u"7"_s));
    outbox.enqueue(u"table:7"_s);
    outbox.enqueue(u"product:p1:delete"_s);
    EXPECT_TRUE(outbox.owes(u"table"_s, u"7"_s));
    EXPECT_TRUE(outbox.owes(u"product"_s, u"p1"_s)); // a delete is owed too
    EXPECT_FALSE(outbox.owes(u"table"_s, u"8"_s));

    // Another outbox over the same store (a sign-in claiming it, say) writes the list.
    Outbox().dequeue(u"table:7"_s);
    Outbox().enqueue(u"room:101"_s);
    EXPECT_FALSE(outbox.owes(u"table"_s, u"7"_s));
    EXPECT_TRUE(outbox.owes(u"room"_s, u"101"_s));

    // A write inside a step that is given up leaves the list as it was.
    {
        AtomicStep step;
        outbox.enqueue(u"floor:f1"_s);
        EXPECT_TRUE(outbox.owes(u"floor"_s, u"f1"_s));
    }
    EXPECT_FALSE(outbox.owes(u"floor"_s, u"f1"_s));

    // Sent and accepted inside an open batch: no longer owed, though not yet written off.
    outbox.beginBatch();
    outbox.dequeue(u"product:p1:delete"_s);
    EXPECT_FALSE(outbox.owes(u"product"_s, u"p1"_s));
    outbox.endBatch();
    EXPECT_EQ(outbox.pending(), QStringList{u"room:101"_s});
}

// A restore writes what it leaves owed apart from the queue, in its own step: a key queued while
// the restore was built stays queued, the restored keys read as owed, and the next write of the
// queue takes them in.
TEST_F(VendorDataSyncTest, WhatARestoreLeavesOwedJoinsTheQueueWithoutLosingWhatWasQueued)
{
    Outbox &outbox = service->outbox();
    Store &box = HiveService::requireBox(QString::fromLatin1(Outbox::BoxName));
    outbox.enqueue(u"table:7"_s);
    const std::optional<StoreChange> first = outbox.restoredChange({u"product:p1"_s});
    ASSERT_TRUE(first.has_value());
    outbox.enqueue(u"room:101"_s); // while the restore is built
    HiveService::database().applyAtomically({*first}, nullptr);
    EXPECT_EQ(outbox.pending(), (QStringList{u"table:7"_s, u"room:101"_s, u"product:p1"_s}));
    EXPECT_TRUE(outbox.owes(u"product"_s, u"p1"_s));

    // A second restore before any write keeps the first one's keys.
    const std::optional<StoreChange> second =
        outbox.restoredChange({u"product:p2"_s, u"product:p1"_s});
    ASSERT_TRUE(second.has_value());
    HiveService::database().applyAtomically({*second}, nullptr);
    EXPECT_TRUE(outbox.owes(u"product"_s, u"p2"_s));

    outbox.dequeue(u"table:7"_s);
    EXPECT_FALSE(box.containsKey(QString::fromLatin1(Outbox::RestoredKey)));
    EXPECT_EQ(box.value(QString::fromLatin1(Outbox::PendingKey)).toArray(),
              (QJsonArray{u"room:101"_s, u"product:p1"_s, u"product:p2"_s}));
    EXPECT_EQ(outbox.pending(), (QStringList{u"room:101"_s, u"product:p1"_s, u"product:p2"_s}));
}

TEST_F(VendorDataSyncTest, TheOutboxSurvivesARestartAndDrainsInOrder)
{
    server.setMode(Mode::serverError);
    const QStringList keys{u"table:1"_s, u"product:p:1"_s, u"floor:f1"_s, u"table:2"_s};
    records.insert(u"table:1"_s, table(1, 10));
    records.insert(u"product:p:1"_s, QJsonObject{{u"id"_s, u"p:1"_s}}); // ids may hold colons
    records.insert(u"floor:f1"_s, QJsonObject{{u"id"_s, u"f1"_s}});
    records.insert(u"table:2"_s, table(2, 20));
    syncWait(service->sendRecord(u"table"_s, u"1"_s, records.value(u"table:1"_s)));
    syncWait(service->sendRecord(u"product"_s, u"p:1"_s, records.value(u"product:p:1"_s)));
    syncWait(service->sendRecord(u"floor"_s, u"f1"_s, records.value(u"floor:f1"_s)));
    syncWait(service->sendRecord(u"table"_s, u"2"_s, records.value(u"table:2"_s)));
    EXPECT_EQ(pending(), keys);

    // a new process over the same data folder
    service.reset();
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    syncWait(HiveService::init());
    makeService();
    EXPECT_EQ(pending(), keys);

    server.setMode(Mode::normal);
    server.clearRequests();
    flush();
    EXPECT_EQ(paths(), (QStringList{u"/vendor-data/tables/upsert"_s, u"/vendor-data/products/upsert"_s,
                                    u"/vendor-data/floors/upsert"_s, u"/vendor-data/tables/upsert"_s}));
    EXPECT_EQ(server.requests().at(0).json(), table(1, 10));
    EXPECT_EQ(server.requests().at(3).json(), table(2, 20));
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(VendorDataSyncTest, AReplayRemovesOnlyTheEventsItSent)
{
    server.route("POST", u"/vendor-data/stock-movements/upsert"_s,
                 [](const Request &) { return Reply::error(500, u"down"_s); });
    LogCapture log;
    const QJsonObject movement{{u"id"_s, u"mv-1"_s}, {u"delta"_s, -2}};
    syncWait(service->sendEvent(u"stock_movement"_s, movement));
    EXPECT_EQ(log.matching(u"Stock movement sync failed, queued for retry: down"_s).size(), 1);
    ASSERT_EQ(service->pendingEvents().size(), 1);
    EXPECT_EQ(service->pendingEvents().first().value(u"kind"_s).toString(), u"stock_movement"_s);
    EXPECT_EQ(service->pendingEvents().first().value(u"payload"_s).toObject(), movement);
    service->queueEvent(u"loyalty_points"_s, QJsonObject{{u"id"_s, u"x"_s}}); // unknown kind

    // The movement goes through slowly; an audit entry fails meanwhile and is queued.
    server.route("POST", u"/vendor-data/stock-movements/upsert"_s, [](const Request &) {
        Reply reply = Reply::json(QJsonObject{{u"ok"_s, true}});
        reply.delay = 300ms;
        return reply;
    });
    server.route("POST", u"/vendor-data/activity-log/upsert"_s,
                 [](const Request &) { return Reply::error(500, u"down"_s); });
    server.clearRequests();
    QCoro::Task<> flushing = service->flushPending();
    ASSERT_TRUE(server.waitForRequests(1));
    const QJsonObject entry{{u"id"_s, u"audit-1"_s}};
    syncWait(service->sendEvent(u"activity_log"_s, entry));
    syncWait(std::move(flushing));

    EXPECT_EQ(server.countOf(u"/vendor-data/stock-movements/upsert"_s), 1);
    const QList<QJsonObject> left = service->pendingEvents();
    ASSERT_EQ(left.size(), 1); // the sent movement and the unknown kind are gone
    EXPECT_EQ(left.first().value(u"kind"_s).toString(), u"activity_log"_s);
    EXPECT_EQ(left.first().value(u"payload"_s).toObject(), entry);
}

TEST_F(VendorDataSyncTest, FlushesAreSingleFlight)
{
    auth.set(AuthStatus::loggedOut); // changes made while signed out wait in the outbox
    LogCapture log;
    for (int n = 1; n <= 3; ++n) {
        records.insert(u"table:%1"_s.arg(n), table(n));
        syncWait(service->sendRecord(u"table"_s, QString::number(n), table(n)));
    }
    syncWait(service->sendEvent(u"stock_movement"_s, QJsonObject{{u"id"_s, u"m"_s}}));
    flush();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(pending().size(), 3);

    auth.set(AuthStatus::loggedIn);
    auto twice = [this]() -> QCoro::Task<> {
        QCoro::Task<> first = service->flushPending();
        QCoro::Task<> second = service->flushPending();
        co_await std::move(first);
        co_await std::move(second);
    };
    syncWait(twice());
    EXPECT_EQ(server.countOf(u"/vendor-data/tables/upsert"_s), 3);
    EXPECT_EQ(server.countOf(u"/vendor-data/stock-movements/upsert"_s), 1);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_TRUE(service->pendingEvents().isEmpty());
}

TEST_F(VendorDataSyncTest, FlushPendingNowReturnsWhileTheFlushRunsOn)
{
    records.insert(u"table:1"_s, table(1));
    service->outbox().enqueue(u"table:1"_s);
    server.setMode(Mode::slow);
    server.setDelay(400ms);
    LogCapture log;
    syncWait(service->flushPendingNow(50ms));
    EXPECT_TRUE(service->isFlushing());
    EXPECT_EQ(log.matching(u"flushPendingNow: did not finish in time: "_s).size(), 1);
    QSignalSpy finished(service.get(), &VendorDataSyncService::flushFinished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(VendorDataSyncTest, NothingIsPushedInsideARemoteApply)
{
    RecordingSync devices;
    Store &tablesBox = HiveService::requireBox(QString::fromLatin1(TableService::BoxName));
    Store &floorsBox = HiveService::requireBox(QString::fromLatin1(FloorService::BoxName));
    OrderRepository orders(HiveService::requireBox(QString::fromLatin1(OrderRepository::BoxName)),
                           HiveService::requireBox(QString::fromLatin1(OrderRepository::TombstonesBoxName)),
                           service.get(), &devices);
    TableService tables(tablesBox, floorsBox, orders, nullptr, service.get(), &devices);

    TableModel remote;
    remote.tableNumber = 4;
    SyncGuard::runAsRemote([&] { tables.save(remote); });
    TableModel local;
    local.tableNumber = 5;
    tables.save(local); // pushes without waiting
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(QTest::qWaitFor([this] { return pending().isEmpty(); }, 5000)); // answered

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().json().value(u"tableNumber"_s).toInt(), 5);
    EXPECT_FALSE(service->outbox().contains(u"table"_s, u"4"_s));
    EXPECT_EQ(devices.broadcast, QStringList{u"table 5"_s});
}

TEST_F(VendorDataSyncTest, HistoryReadsTakeTheFirstPage)
{
    QJsonArray orders;
    for (int n = 0; n < 250; ++n)
        orders.append(QJsonObject{{u"orderId"_s, u"ORD-%1"_s.arg(n)}});
    server.setHistory(u"/vendor-data/orders/history"_s, u"orders"_s, orders);
    const QDateTime from(QDate(2026, 12, 1), QTime(0, 0));
    const QDateTime to(QDate(2026, 12, 14), QTime(23, 59, 59));

    const QList<QJsonObject> page = syncWait(service->fetchOrderHistory(from, to));
    ASSERT_EQ(page.size(), 200);
    EXPECT_EQ(page.first().value(u"orderId"_s).toString(), u"ORD-0"_s);
    EXPECT_EQ(page.last().value(u"orderId"_s).toString(), u"ORD-199"_s);
    const QUrlQuery query = server.requests().last().query;
    EXPECT_EQ(query.queryItemValue(u"from"_s), u"2026-12-01T00:00:00.000"_s);
    EXPECT_EQ(query.queryItemValue(u"to"_s), u"2026-12-14T23:59:59.000"_s);
    EXPECT_EQ(query.queryItemValue(u"page"_s), u"0"_s);
    EXPECT_EQ(query.queryItemValue(u"pageSize"_s), u"200"_s);

    // a list key missing, and the stays read without a query
    EXPECT_TRUE(syncWait(service->fetchActivityLogHistory(from, to)).isEmpty());
    server.setHistory(u"/vendor-data/room-bookings/history"_s, u"bookings"_s,
                      QJsonArray{QJsonObject{{u"bookingId"_s, u"B1"_s}}});
    EXPECT_EQ(syncWait(service->fetchRoomBookingHistory()).size(), 1);
    EXPECT_TRUE(server.requests().last().query.isEmpty());
    server.setHistory(u"/vendor-data/cash-reconciliation/history"_s, u"records"_s, orders);
    EXPECT_EQ(syncWait(service->fetchCashReconciliationHistory()).size(), 200);
    EXPECT_EQ(server.requests().last().query.queryItemValue(u"limit"_s), u"200"_s);
}

TEST_F(VendorDataSyncTest, HistoryReadsFailWithReadableMessages)
{
    const QDateTime from(QDate(2026, 12, 1), QTime(0, 0));
    const QDateTime to = from.addDays(1);
    const auto messageOf = [](auto task) {
        try {
            syncWait(std::move(task));
        } catch (const AppException &e) {
            return e.message();
        }
        return u"no error"_s;
    };

    server.setHistory(u"/vendor-data/orders/history"_s, u"orders"_s, QJsonArray{QJsonObject{}, 5});
    EXPECT_TRUE(messageOf(service->fetchOrderHistory(from, to))
                    .startsWith(u"Expected a map in \"orders\", got "_s));

    server.setMode(Mode::serverError);
    EXPECT_EQ(messageOf(service->fetchOrderHistory(from, to)), u"Internal error"_s);
    server.setMode(Mode::drop);
    EXPECT_EQ(messageOf(service->fetchRoomBookingHistory()), u"Failed to load room history"_s);

    server.setMode(Mode::normal);
    server.route("GET", u"/vendor-data/room-bookings/*/folio"_s,
                 [](const Request &) { return Reply::json(QJsonArray{}); });
    EXPECT_EQ(messageOf(service->fetchRoomBookingFolio(u"B 1/2"_s)), u"Failed to load folio"_s);
    // the id stayed one path segment: the folio route answered, not "Not found"

    auto cancel = std::make_shared<CancelToken>();
    cancel->cancel(u"section closed"_s);
    EXPECT_EQ(messageOf(service->fetchStockMovementHistory(from, to, cancel)),
              u"Failed to load stock movement history"_s);
}

TEST_F(VendorDataSyncTest, AnEventIsQueuedBeforeItIsSentAndLeavesWhenAccepted)
{
    using Push = void (VendorDataSyncService::*)(const QJsonObject &);
    struct Case
    {
        const char *name;
        Push push;
        QString kind;
        QString path;
    };
    const Case cases[] = {
        {"drawer count", &VendorDataSyncService::pushCashReconciliation, u"cash_reconciliation"_s,
         u"/vendor-data/cash-reconciliation/upsert"_s},
        {"stock movement", &VendorDataSyncService::pushStockMovement, u"stock_movement"_s,
         u"/vendor-data/stock-movements/upsert"_s},
        {"audit entry", &VendorDataSyncService::pushActivityLogEntry, u"activity_log"_s,
         u"/vendor-data/activity-log/upsert"_s},
        {"void/refund state", &VendorDataSyncService::pushVoidRefundState, u"void_refund"_s,
         u"/vendor-data/orders/void-refund-state"_s},
    };
    QList<QJsonObject> accepted;
    service->setVoidRefundAccepted([&accepted](const QJsonObject &state) { accepted << state; });
    int n = 0;
    for (const Case &c : cases) {
        for (const bool inStep : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (inStep ? " in a step" : " alone"));
            server.route("POST", c.path, [](const Request &) {
                Reply reply = Reply::json(QJsonObject{{u"ok"_s, true}});
                reply.delay = 200ms;
                return reply;
            });
            server.clearRequests();
            accepted.clear();
            const QJsonObject payload{{u"id"_s, u"e%1"_s.arg(++n)}, {u"orderId"_s, u"O1"_s}};
            if (inStep) {
                AtomicStep step;
                (service.get()->*c.push)(payload);
                step.commit();
            } else {
                (service.get()->*c.push)(payload);
            }
            // While the request travels, the event is already owed in the store.
            ASSERT_TRUE(server.waitForRequests(1));
            const QList<QJsonObject> owed = service->pendingEvents();
            ASSERT_EQ(owed.size(), 1);
            EXPECT_EQ(owed.first().value(u"kind"_s).toString(), c.kind);
            EXPECT_EQ(owed.first().value(u"payload"_s).toObject(), payload);
            EXPECT_TRUE(accepted.isEmpty());

            ASSERT_TRUE(QTest::qWaitFor([this] { return service->pendingEvents().isEmpty(); }, 5000));
            EXPECT_EQ(server.requestsTo(c.path).first().json(), payload);
            EXPECT_EQ(accepted, c.kind == u"void_refund"_s ? QList<QJsonObject>{payload}
                                                            : QList<QJsonObject>{});
        }
    }
}

TEST_F(VendorDataSyncTest, AVoidOrRefundIsReportedAcceptedOnlyWhenTheCloudTookIt)
{
    QList<QJsonObject> accepted;
    service->setVoidRefundAccepted([&accepted](const QJsonObject &state) { accepted << state; });
    const QJsonObject state{{u"orderId"_s, u"O7"_s}, {u"voided"_s, true}, {u"refunds"_s, QJsonArray{}}};
    server.route("POST", u"/vendor-data/orders/void-refund-state"_s,
                 [](const Request &) { return Reply::error(500, u"down"_s); });
    syncWait(service->sendEvent(u"void_refund"_s, state));
    EXPECT_TRUE(accepted.isEmpty());
    ASSERT_EQ(service->pendingEvents().size(), 1);

    // The replay after the cloud is back.
    server.route("POST", u"/vendor-data/orders/void-refund-state"_s,
                 [](const Request &) { return Reply::json(QJsonObject{}); });
    flush();
    EXPECT_EQ(accepted, QList<QJsonObject>{state});
    EXPECT_TRUE(service->pendingEvents().isEmpty());
}

TEST_F(VendorDataSyncTest, AFlushTakesOffOnlyTheCopyItSent)
{
    struct Case
    {
        const char *name;
        QString kind;
        QString path;
        QJsonObject older;
        QJsonObject newer;
        std::function<void(VendorDataSyncService &, const QJsonObject &)> change;
    };
    const Case cases[] = {
        {"table", u"table"_s, u"/vendor-data/tables/upsert"_s, table(7, 100), table(7, 250),
         [](VendorDataSyncService &s, const QJsonObject &map) { s.pushTable(7, map); }},
        {"running order", u"order"_s, u"/vendor-data/orders/upsert"_s, order(u"O1"_s, u"open"_s),
         [] {
             QJsonObject map = order(u"O1"_s, u"open"_s);
             map.insert(u"notes"_s, u"one more naan"_s);
             return map;
         }(),
         [](VendorDataSyncService &s, const QJsonObject &map) { s.pushOrder(u"O1"_s, map); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = c.kind == u"table"_s ? u"7"_s : u"O1"_s;
        const QString key = Outbox::upsertKey(c.kind, id);
        records.insert(key, c.older);
        service->outbox().enqueue(key);
        server.route("POST", c.path, [](const Request &) {
            Reply reply = Reply::json(QJsonObject{{u"applied"_s, true}});
            reply.delay = 200ms;
            return reply;
        });
        server.clearRequests();
        QCoro::Task<> flushing = service->flushPending();
        ASSERT_TRUE(server.waitForRequests(1));

        // Changed here while the older copy travels, and not sent yet (signed out meanwhile).
        auth.set(AuthStatus::loggedOut);
        records.insert(key, c.newer);
        {
            AtomicStep step;
            c.change(*service, c.newer);
            step.commit();
        }
        syncWait(std::move(flushing));
        EXPECT_EQ(pending(), QStringList{key});
        if (c.kind == u"order"_s) {
            EXPECT_EQ(service->getOrderSnapshot(id), c.newer);
        }

        // The next flush sends the newer copy.
        auth.set(AuthStatus::loggedIn);
        server.clearRequests();
        flush();
        ASSERT_EQ(server.countOf(c.path), 1);
        EXPECT_EQ(server.requestsTo(c.path).first().json(), c.newer);
        EXPECT_TRUE(pending().isEmpty());
        EXPECT_FALSE(service->getOrderSnapshot(id));
    }
}

// A product batch (a menu import's commit) is queued with one write of the outbox and sent a
// window at a time, leaving the queue in writes of BatchSize; each product queued alone used to
// read and write the whole list again, so a batch of 1,500 cost 1,500 growing writes.
TEST_F(VendorDataSyncTest, AProductBatchIsQueuedInOneWriteAndLeavesTheQueueInBatches)
{
    const QString upsertPath = u"/vendor-data/products/upsert"_s;
    Store &box = HiveService::requireBox(QString::fromLatin1(Outbox::BoxName));
    const QString pendingKey = QString::fromLatin1(Outbox::PendingKey);
    int listWrites = 0;
    QObject::connect(&box, &Store::changed, &box, [&](const QString &key) {
        if (key == pendingKey)
            ++listWrites;
    });
    service->outbox().enqueue(u"table:3"_s); // owed from before: stays first, untouched

    constexpr int Batch = 240;
    QList<std::pair<QString, QJsonObject>> products;
    QStringList keys{u"table:3"_s};
    for (int n = 0; n < Batch; ++n) {
        const QString id = u"p%1"_s.arg(n, 3, 10, QChar(u'0'));
        products.append({id, QJsonObject{{u"id"_s, id}, {u"name"_s, u"Dish %1"_s.arg(n)}}});
        keys.append(u"product:"_s + id);
    }
    products.append(products.first()); // listed twice: queued once, sent as listed

    int answered = 0;
    server.route("POST", upsertPath, [&answered](const Request &) {
        Reply reply = Reply::json(QJsonObject{{u"applied"_s, true}});
        if (answered++ == 0)
            reply.delay = 100ms; // the queue is read while the first product travels
        return reply;
    });
    listWrites = 0;
    {
        AtomicStep step;
        service->pushProducts(products);
        EXPECT_EQ(listWrites, 1);
        step.commit();
    }
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(pending(), keys); // in their order, each once
    for (const QString &key : keys)
        EXPECT_FALSE(service->outbox().queuedAt().value(key).toString().isEmpty()) << qPrintable(key);

    listWrites = 0;
    ASSERT_TRUE(QTest::qWaitFor([this] { return pending() == QStringList{u"table:3"_s}; }, 20000));
    EXPECT_LE(listWrites, Batch / VendorDataSyncService::BatchSize + 2);
    // Each as listed (the first twice), a window's requests in any order.
    QList<QJsonObject> sent;
    for (const Request &request : server.requestsTo(upsertPath))
        sent.append(request.json());
    QList<QJsonObject> listed;
    for (const auto &product : std::as_const(products))
        listed.append(product.second);
    const auto byId = [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(u"id"_s).toString() < b.value(u"id"_s).toString();
    };
    std::sort(sent.begin(), sent.end(), byId);
    std::sort(listed.begin(), listed.end(), byId);
    EXPECT_EQ(sent, listed);
}

// A window in which a product cannot be sent ends the batch's sending: the rest stay owed for
// the next flush instead of failing one by one.
TEST_F(VendorDataSyncTest, AProductBatchStopsAfterAWindowWithAFailureAndStaysOwed)
{
    const QString upsertPath = u"/vendor-data/products/upsert"_s;
    server.route("POST", upsertPath,
                 [](const Request &) { return Reply::error(500, u"Database is down"_s); });
    QList<std::pair<QString, QJsonObject>> products;
    QStringList keys;
    for (const QString &id : {u"a"_s, u"b"_s, u"c"_s}) {
        products.append({id, QJsonObject{{u"id"_s, id}}});
        keys.append(u"product:"_s + id);
        records.insert(u"product:"_s + id, products.last().second);
    }
    for (int n = 0; n < 3 * VendorDataSyncService::SendWindow; ++n) {
        const QString id = u"q%1"_s.arg(n, 2, 10, QChar(u'0'));
        products.append({id, QJsonObject{{u"id"_s, id}}});
        keys.append(u"product:"_s + id);
        records.insert(u"product:"_s + id, products.last().second);
    }
    LogCapture log;
    service->pushProducts(products);
    ASSERT_TRUE(server.waitForRequests(VendorDataSyncService::SendWindow));
    // Every send of the first window has had its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return log.matching(u"Product sync failed, queued for retry"_s).size() ==
               VendorDataSyncService::SendWindow;
    }, 10000));
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_EQ(server.countOf(upsertPath), VendorDataSyncService::SendWindow); // the first window
    EXPECT_EQ(pending(), keys);
    EXPECT_EQ(log.matching(u"Product sync failed, queued for retry"_s).size(),
              VendorDataSyncService::SendWindow);

    server.route("POST", upsertPath, [](const Request &) {
        return Reply::json(QJsonObject{{u"applied"_s, true}});
    });
    flush();
    EXPECT_TRUE(pending().isEmpty());
}

// Stock movements saved together (a menu import's opening stock) are queued as events with one
// write and leave the queue in writes of BatchSize, not one read and write of the whole list each.
TEST_F(VendorDataSyncTest, StockMovementsSavedTogetherAreQueuedInOneWriteAndLeaveInBatches)
{
    const QString path = u"/vendor-data/stock-movements/upsert"_s;
    server.route("POST", path,
                 [](const Request &) { return Reply::json(QJsonObject{{u"ok"_s, true}}); });
    Store &box = HiveService::requireBox(QString::fromLatin1(Outbox::BoxName));
    const QString eventsKey = QString::fromLatin1(VendorDataSyncService::PendingEventsKey);
    int eventWrites = 0;
    QObject::connect(&box, &Store::changed, &box, [&](const QString &key) {
        if (key == eventsKey)
            ++eventWrites;
    });
    constexpr int Movements = 105;
    QList<QJsonObject> movements;
    for (int n = 0; n < Movements; ++n)
        movements.append(QJsonObject{{u"id"_s, u"m%1"_s.arg(n)}, {u"delta"_s, n}});
    {
        AtomicStep step;
        service->pushStockMovements(movements);
        EXPECT_EQ(eventWrites, 1);
        EXPECT_EQ(service->pendingEvents().size(), Movements);
        step.commit();
    }
    eventWrites = 0;
    ASSERT_TRUE(QTest::qWaitFor([this] { return service->pendingEvents().isEmpty(); }, 20000));
    EXPECT_LE(eventWrites, Movements / VendorDataSyncService::BatchSize + 1);
    QList<QJsonObject> sent;
    for (const Request &request : server.requestsTo(path))
        sent.append(request.json());
    EXPECT_EQ(sent, movements); // one after another, in order
}

// A paid copy refused because the account holds the bill paid: by this device's own settle,
// sent before (the queue simply lets go), or by another device's settle (another billed time),
// which is told once; an account that cannot be read now keeps the copy owed.
TEST_F(VendorDataSyncTest, APaidCopyRefusedForAnotherSettleIsToldAsABillSettledTwice)
{
    const auto paid = [](const QString &billedAt, const QString &updatedAt) {
        QJsonObject map = order(u"ORD-T5"_s, u"paid"_s);
        map.insert(u"billedAt"_s, billedAt);
        map.insert(u"updatedAt"_s, updatedAt);
        return map;
    };
    const QString ours = u"2026-12-14T14:35:00.400"_s;
    const QJsonObject sent = paid(ours, u"2026-12-14T09:05:00.400Z"_s);
    server.refuseUpserts(u"/vendor-data/orders/upsert"_s,
                         QJsonObject{{u"currentStatus"_s, u"paid"_s},
                                     {u"currentUpdatedAt"_s, u"2026-12-14T09:05:00.000Z"_s}});
    QSignalSpy told(service.get(), &VendorDataSyncService::settledTwice);
    struct Case
    {
        const char *name;
        std::optional<QString> accountBilledAt; // none: the history cannot be read
        bool queued;
        int told;
    };
    const Case cases[] = {
        {"the account cannot be read now", std::nullopt, true, 0},
        {"this settle, sent before with another stamp", ours, false, 0},
        {"another device's settle", u"2026-12-14T14:35:00.000"_s, false, 1},
    };
    std::optional<QString> accountBilledAt;
    server.route("GET", u"/vendor-data/orders/history"_s, [&](const Request &) {
        if (!accountBilledAt)
            return Reply::error(503, u"Service unavailable"_s);
        return Reply::json(QJsonObject{
            {u"orders"_s, QJsonArray{order(u"ORD-OTHER"_s, u"paid"_s),
                                     paid(*accountBilledAt, u"2026-12-14T09:05:00.000Z"_s)}}});
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        accountBilledAt = c.accountBilledAt;
        syncWait(service->sendOrder(u"ORD-T5"_s, sent));
        EXPECT_EQ(pending(), c.queued ? QStringList{u"order:ORD-T5"_s} : QStringList{});
        ASSERT_EQ(told.size(), c.told);
        service->outbox().dequeue(u"order:ORD-T5"_s);
    }
    const QList<QVariant> args = told.first();
    EXPECT_EQ(args.at(0).toString(), u"ORD-T5"_s);
    EXPECT_EQ(args.at(1).toJsonObject(), sent);
    EXPECT_EQ(args.at(2).toJsonObject().value(u"billedAt"_s).toString(),
              u"2026-12-14T14:35:00.000"_s);
}

// Two tills settled one bill at the same millisecond: the account refuses the second paid copy
// for the first, stamped alike but billed by another settle. The second cashier is told the bill
// was settled twice, whatever the stamps.
TEST_F(VendorDataSyncTest, ASettleStampedAsTheOtherSettleIsToldAsABillSettledTwice)
{
    const QString stamp = u"2026-12-14T09:05:00.400Z"_s;
    QJsonObject sent = order(u"ORD-T6"_s, u"paid"_s);
    sent.insert(u"billedAt"_s, u"2026-12-14T14:35:00.400"_s);
    sent.insert(u"updatedAt"_s, stamp);
    QJsonObject standing = sent;
    standing.insert(u"billedAt"_s, u"2026-12-14T14:35:00.000"_s);
    server.refuseUpserts(u"/vendor-data/orders/upsert"_s,
                         QJsonObject{{u"currentStatus"_s, u"paid"_s},
                                     {u"currentUpdatedAt"_s, stamp},
                                     {u"current"_s, standing}});
    QSignalSpy told(service.get(), &VendorDataSyncService::settledTwice);

    syncWait(service->sendOrder(u"ORD-T6"_s, sent));

    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().at(1).toJsonObject(), sent);
    EXPECT_EQ(told.first().at(2).toJsonObject().value(u"billedAt"_s).toString(),
              u"2026-12-14T14:35:00.000"_s);
    EXPECT_TRUE(pending().isEmpty());
}

// A till pushes its bill holding a tea it added while the account heard of the bill only as its
// empty copy, which another till then let go: the account answers with its let-go. Letting an
// empty bill go closed no dish: the bill runs on here, is not closed, and is sent again, stamped
// after the let-go, so that the account takes it back.
TEST_F(VendorDataSyncTest, ALetGoAnsweredToThePushOfABillWithItsOwnLineLeavesItRunningAndSent)
{
    RecordingSync devices;
    OrderRepository orders(
        HiveService::requireBox(QString::fromLatin1(OrderRepository::BoxName)),
        HiveService::requireBox(QString::fromLatin1(OrderRepository::TombstonesBoxName)),
        service.get(), &devices);
    QDateTime now(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    orders.setClock([&] { return now; });
    orders.setDeviceId([] { return u"till-A"_s; });
    orders.setGstSource([] { return GstSettings{}; });
    // As the application wires the running orders' owner to the account's answers.
    service->setClosedOrders([&](const QString &id) -> std::optional<QString> {
        const std::optional<OrderStatus> status = orders.closedStatus(id);
        return status ? std::optional<QString>(statusWord(*status)) : std::nullopt;
    });
    service->setRefusedCopy(
        [&](const QString &kind, const QString &id, const std::optional<QJsonObject> &current) {
            RemoteApply::refusedCopy(SyncOwners{.orders = &orders}, kind, id, current);
        });

    const QString id = u"ORD-LG"_s;
    const RestaurantOrder empty =
        RestaurantOrder::create(id, OrderContext::dineIn(u"4"_s), now.toLocalTime());
    const QDateTime letGoAt = now.addSecs(5);
    const QJsonObject letGo =
        empty.copyWith({.status = OrderStatus::cancelled, .updatedAt = letGoAt}).toMap();
    QList<QJsonObject> pushed;
    server.route("POST", u"/vendor-data/orders/upsert"_s, [&](const Request &request) {
        pushed << request.json();
        if (pushed.size() > 1)
            return Reply::json(QJsonObject{{u"applied"_s, true}});
        return Reply::json(QJsonObject{{u"applied"_s, false},
                                       {u"currentStatus"_s, u"cancelled"_s},
                                       {u"currentUpdatedAt"_s, IsoTime::format(letGoAt)},
                                       {u"current"_s, letGo}});
    });

    CartItem tea;
    tea.product = Product(u"Masala Tea"_s, 30, u"Beverages"_s, u"Food"_s, FoodType::veg);
    tea.product.id = u"p-tea"_s;
    ASSERT_TRUE(orders.save(empty.copyWith({.items = QList<CartItem>{tea}})));
    now = now.addSecs(10); // the answer comes after the let-go

    EXPECT_TRUE(QTest::qWaitFor([&] { return pushed.size() >= 2 && pending().isEmpty(); }, 5000));
    EXPECT_FALSE(orders.closedStatus(id).has_value());
    const std::optional<RestaurantOrder> running = orders.getById(id);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->items.size(), 1);
    ASSERT_EQ(pushed.size(), 2);
    const QJsonObject again = pushed.last();
    EXPECT_EQ(again.value(u"status"_s).toString(), u"open"_s);
    EXPECT_EQ(again.value(u"items"_s).toArray().size(), 1);
    const std::optional<QDateTime> sentAt = IsoTime::parse(again.value(u"updatedAt"_s).toString());
    ASSERT_TRUE(sentAt.has_value());
    EXPECT_GT(*sentAt, letGoAt);
}
