#include "features/cloud/sync_fixture.h"

#include "core/storage/atomic_step.h"
#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"
#include "features/inventory/cash_out_service.h"
#include "features/inventory/cash_reconciliation_service.h"
#include "features/tables/reservation_service.h"
#include "support/log_capture.h"
#include "support/queued_calls.h"

#include <QJsonArray>

#include <qcoro/qcorotimer.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The device under test on the local cloud: its waits recorded and shortened, its catch-up
// steps recorded, and what the cloud hears from it.
class DeviceSyncTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        server.socketRoute(u"/ws/sync"_s, [this](QWebSocket *socket) {
            cloudSide << socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString &text) {
                heard << QJsonDocument::fromJson(text.toUtf8()).object();
            });
            server.deviceSync().accept(socket);
        });
    }
    void TearDown() override
    {
        device.reset();
        SyncFixture::TearDown();
    }

    DeviceSyncService::Options options()
    {
        DeviceSyncService::Options o;
        o.token = [this]() -> QCoro::Task<QString> { co_return QString(storedToken); };
        o.deviceId = []() -> QCoro::Task<QString> { co_return u"device-a"_s; };
        o.address = QUrl(u"ws://127.0.0.1:%1/ws/sync"_s.arg(server.port()));
        o.wait = [this](DeviceSyncService::Wait wait) {
            waits << int(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
            return 1ms;
        };
        o.jitterSeconds = [this] { return jitter.isEmpty() ? 0 : jitter.takeFirst(); };
        o.snapshotTimeout = snapshotTimeout;
        o.idleLimit = idleLimit;
        o.maxFrameBytes = maxFrameBytes;
        o.flush = [this]() -> QCoro::Task<> {
            steps << u"flush"_s;
            while (holdFlush)
                co_await QCoro::sleepFor(5ms);
        };
        o.refresh = [this]() -> QCoro::Task<> {
            steps << u"refresh"_s;
            const int number = refreshes++;
            while (number >= refreshesLetThrough)
                co_await QCoro::sleepFor(5ms);
            ++refreshesDone;
        };
        return o;
    }
    void startDevice()
    {
        device = std::make_unique<DeviceSyncService>(options(), owners);
        DeviceSyncBroadcaster::setInstance(device.get());
        device->start();
    }
    bool waitConnected()
    {
        return QTest::qWaitFor([this] { return device->connected(); }, 5000);
    }
    [[nodiscard]] QList<QJsonObject> heardOfType(const QString &type) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &frame : heard) {
            if (frame.value(u"type"_s).toString() == type)
                found << frame;
        }
        return found;
    }
    // A delete carries its stamp as "updatedAt" (`deletedAt`, when given).
    void stateChange(PeerDevice &peer, const QString &entity, const QString &op, const QString &id,
                     const QJsonValue &data, const std::optional<QDateTime> &deletedAt = {})
    {
        QSignalSpy handled(device.get(), &DeviceSyncService::stateChangeHandled);
        QJsonObject message{{u"type"_s, u"state_change"_s},
                            {u"entity"_s, entity},
                            {u"op"_s, op},
                            {u"id"_s, id},
                            {u"data"_s, data},
                            {u"client_ts"_s, u"2026-12-14T12:00:00.000"_s}};
        if (deletedAt)
            message.insert(u"updatedAt"_s, IsoTime::format(*deletedAt));
        peer.send(message);
        EXPECT_TRUE(handled.wait(5000));
    }

    QString storedToken;
    QList<int> waits; // seconds
    QList<int> jitter;
    QStringList steps;
    bool holdFlush = false;
    int refreshes = 0;
    int refreshesDone = 0;
    int refreshesLetThrough = std::numeric_limits<int>::max();
    std::chrono::milliseconds snapshotTimeout = 8s;
    std::chrono::milliseconds idleLimit = 60s;
    qint64 maxFrameBytes = 16LL * 1024 * 1024;
    QList<QPointer<QWebSocket>> cloudSide;
    QList<QJsonObject> heard;
    std::unique_ptr<DeviceSyncService> device;
};

} // namespace

TEST_F(DeviceSyncTest, WithoutATokenNoSocketOpensAndTheWaitsGrowTo60Seconds)
{
    jitter = {0, 1, 2, 0, 1, 2, 0};
    startDevice();
    ASSERT_TRUE(QTest::qWaitFor([this] { return waits.size() >= 7; }, 5000));
    device->stop();
    EXPECT_EQ(waits.mid(0, 7), (QList<int>{4, 9, 18, 32, 61, 62, 60}));
    EXPECT_TRUE(cloudSide.isEmpty());
    EXPECT_FALSE(device->connected());
}

TEST_F(DeviceSyncTest, SignsInGoesOnlineAndALostConnectionIsTriedAgainIn4To6Seconds)
{
    storedToken = token;
    startDevice();
    ASSERT_TRUE(waitConnected());
    ASSERT_EQ(heardOfType(u"auth"_s).size(), 1);
    const QJsonObject auth = heardOfType(u"auth"_s).first();
    EXPECT_EQ(auth.value(u"access_token"_s).toString(), token);
    EXPECT_EQ(auth.value(u"device_id"_s).toString(), u"device-a"_s);
    EXPECT_EQ(auth.value(u"device_label"_s).toString(), u"Windows Desktop"_s);
    EXPECT_TRUE(waits.isEmpty());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        waits.clear();
        cloudSide.last()->abort();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !waits.isEmpty(); }, 5000));
        EXPECT_GE(waits.first(), 4);
        EXPECT_LE(waits.first(), 6);
        ASSERT_TRUE(QTest::qWaitFor([this] { return device->connected() && cloudSide.last(); }, 5000));
    }
}

// A connection that goes silent (no frame, not even the cloud's ping) is taken as dead and
// connected again.
TEST_F(DeviceSyncTest, ASilentConnectionIsReconnected)
{
    storedToken = token;
    idleLimit = 300ms; // the cloud's pings stay 30 s apart
    LogCapture log;
    startDevice();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(QTest::qWaitFor([this] { return cloudSide.size() == 2; }, 5000));
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(heardOfType(u"auth"_s).size(), 2);
    EXPECT_GE(log.matching(u"Device sync: nothing heard for 0.3 s, reconnecting"_s).size(), 1);
    EXPECT_FALSE(waits.isEmpty());
}

// A sign-out while the "auth" frame waits for the device id: the socket is gone when the id
// arrives, and nothing is sent on it nor read from what it left behind.
TEST_F(DeviceSyncTest, StoppingWhileTheAuthWaitsForTheDeviceIdSendsNothing)
{
    storedToken = token;
    bool asked = false;
    bool release = false;
    DeviceSyncService::Options o = options();
    bool answered = false;
    o.deviceId = [&]() -> QCoro::Task<QString> {
        asked = true;
        while (!release)
            co_await QCoro::sleepFor(5ms);
        answered = true;
        co_return u"device-a"_s;
    };
    device = std::make_unique<DeviceSyncService>(o, owners);
    device->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
    device->stop();
    ASSERT_TRUE(runQueuedCalls());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the socket goes
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000)); // the id has arrived
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_TRUE(heardOfType(u"auth"_s).isEmpty());
    EXPECT_FALSE(device->connected());

    // Started again, it signs in as usual.
    device->start();
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(heardOfType(u"auth"_s).size(), 1);
}

// A frame above the cap is refused by the socket before it is held; the channel connects again.
TEST_F(DeviceSyncTest, AFrameAboveTheCapIsRefusedAndTheChannelReconnects)
{
    storedToken = token;
    maxFrameBytes = 4096;
    startDevice();
    ASSERT_TRUE(waitConnected());
    const QJsonObject table{{u"tableNumber"_s, 41}, {u"pad"_s, QString(20000, u'x')}};
    cloudSide.last()->sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"type"_s, u"state_change"_s}, {u"entity"_s, u"table"_s},
                                  {u"op"_s, u"upsert"_s}, {u"id"_s, u"41"_s}, {u"data"_s, table}})
            .toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return cloudSide.size() == 2; }, 5000));
    ASSERT_TRUE(waitConnected());
    EXPECT_FALSE(owners.tableService().getTable(41).has_value());
}

TEST_F(DeviceSyncTest, AnInvalidTokenIsRefusedAndKeptTrying)
{
    storedToken = u"not-a-token"_s;
    startDevice();
    ASSERT_TRUE(QTest::qWaitFor([this] { return waits.size() >= 2; }, 5000));
    EXPECT_FALSE(device->connected());
    EXPECT_EQ(server.deviceSync().devicesOf(u"asha@example.com"_s), 0);
}

TEST_F(DeviceSyncTest, APingIsAnsweredWithExactlyPong)
{
    storedToken = token;
    startDevice();
    ASSERT_TRUE(waitConnected());
    server.deviceSync().setPingInterval(20ms);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !heardOfType(u"pong"_s).isEmpty(); }, 5000));
    EXPECT_EQ(heardOfType(u"pong"_s).first(), (QJsonObject{{u"type"_s, u"pong"_s}}));
}

TEST_F(DeviceSyncTest, ConnectedFlushesThenAsksThePeersThenDownloads)
{
    storedToken = token;
    holdFlush = true;
    startDevice();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !steps.isEmpty(); }, 5000));
    ASSERT_TRUE(runQueuedCalls()); // the refresh would follow at once, did it not wait
    EXPECT_EQ(steps, QStringList{u"flush"_s});
    EXPECT_TRUE(heardOfType(u"snapshot_request"_s).isEmpty());

    holdFlush = false;
    ASSERT_TRUE(QTest::qWaitFor([this] { return steps.size() == 2; }, 5000));
    EXPECT_EQ(steps, (QStringList{u"flush"_s, u"refresh"_s}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !heardOfType(u"snapshot_request"_s).isEmpty(); }, 5000));
}

// What came from elsewhere is whole news only once the download asked for on this connection has
// been applied; a drop makes it partial again until the next connection's download.
TEST_F(DeviceSyncTest, CaughtUpOnceTheDownloadOfThisConnectionIsApplied)
{
    storedToken = token;
    refreshesLetThrough = 0;
    startDevice();
    QSignalSpy changes(device.get(), &DeviceSyncStatus::caughtUpChanged);
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(QTest::qWaitFor([this] { return refreshes == 1; }, 5000));
    EXPECT_FALSE(device->caughtUp());

    refreshesLetThrough = 1;
    ASSERT_TRUE(QTest::qWaitFor([this] { return device->caughtUp(); }, 5000));
    device->stop();
    EXPECT_FALSE(device->caughtUp());
    EXPECT_EQ(changes.size(), 2);

    // Dropped while its download ran: that download does not count for the next connection.
    device->start();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(QTest::qWaitFor([this] { return refreshes == 2; }, 5000));
    for (const QPointer<QWebSocket> &socket : std::as_const(cloudSide)) {
        if (socket)
            socket->close();
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return device->connected() && refreshes == 3; }, 10000));
    refreshesLetThrough = 2;
    ASSERT_TRUE(QTest::qWaitFor([this] { return refreshesDone == 2; }, 5000));
    EXPECT_FALSE(device->caughtUp());
    refreshesLetThrough = 3;
    ASSERT_TRUE(QTest::qWaitFor([this] { return device->caughtUp(); }, 5000));
}

// A change made inside a step reaches the other devices once the step has landed; a step given
// up sends nothing.
TEST_F(DeviceSyncTest, AChangeMadeInAStepIsSentOnceTheStepLands)
{
    storedToken = token;
    PeerDevice peer(server, token);
    ASSERT_TRUE(peer.connected);
    startDevice();
    ASSERT_TRUE(waitConnected());
    {
        AtomicStep givenUp;
        addTable(7);
    }
    {
        AtomicStep step;
        addTable(8);
        step.commit();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.ofType("state_change").isEmpty(); }, 5000));
    QStringList ids;
    for (const QJsonObject &change : peer.ofType("state_change"))
        ids << change.value(u"id"_s).toString();
    EXPECT_EQ(ids, QStringList{u"8"_s});
}

TEST_F(DeviceSyncTest, LocalChangesReachThePeerOnlyWhileConnected)
{
    storedToken = token;
    PeerDevice peer(server, token);
    ASSERT_TRUE(peer.connected);
    startDevice();
    addTable(3); // before "connected": never sent
    ASSERT_TRUE(waitConnected());
    addTable(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.ofType("state_change").isEmpty(); }, 5000));
    // Table 3 would have come before 4, on the same channel.
    const QList<QJsonObject> changes = peer.ofType("state_change");
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].value(u"entity"_s).toString(), u"table"_s);
    EXPECT_EQ(changes[0].value(u"op"_s).toString(), u"upsert"_s);
    EXPECT_EQ(changes[0].value(u"id"_s).toString(), u"4"_s);
    EXPECT_EQ(changes[0].value(u"data"_s).toObject().value(u"tableNumber"_s).toInt(), 4);
    EXPECT_FALSE(changes[0].value(u"client_ts"_s).toString().isEmpty());

    // Offline again: a change is neither sent nor kept for later.
    device->stop();
    addTable(5);
    device->start();
    ASSERT_TRUE(waitConnected());
    addTable(6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.ofType("state_change").size() >= 2; }, 5000));
    // Table 5 would have come before 6, on the same channel.
    QStringList ids;
    for (const QJsonObject &change : peer.ofType("state_change"))
        ids << change.value(u"id"_s).toString();
    EXPECT_EQ(ids, (QStringList{u"4"_s, u"6"_s}));
}

TEST_F(DeviceSyncTest, RemoteChangesApplyWithoutEchoAndBadOnesAreLogged)
{
    storedToken = token;
    addTable(12);
    startDevice();
    ASSERT_TRUE(waitConnected());
    PeerDevice peer(server, token);
    ASSERT_TRUE(peer.connected);
    sync.clear();

    // Unstamped, a delete removes no stamped table; stamped at or after it, it does.
    stateChange(peer, u"table"_s, u"delete"_s, u"12"_s, QJsonValue::Null);
    EXPECT_TRUE(tables->getTable(12).has_value());
    stateChange(peer, u"table"_s, u"delete"_s, u"12"_s, QJsonValue::Null,
                tables->getTable(12)->updatedAt->addMSecs(1));
    EXPECT_FALSE(tables->getTable(12).has_value());

    LogCapture log;
    addTable(13);
    stateChange(peer, u"table"_s, u"delete"_s, u"12a"_s, QJsonValue::Null);
    EXPECT_EQ(log.matching(u"Device sync apply failed: "_s).size(), 1);

    // A settings change applies its data whatever the operation says.
    stateChange(peer, u"settings"_s, u"delete"_s, u"settings"_s,
                QJsonObject{{u"upiVpaId"_s, u"dosapoint@upi"_s}});
    EXPECT_EQ(settings->getSettings().upiVpaId, u"dosapoint@upi"_s);

    TableModel incoming;
    incoming.tableNumber = 9;
    stateChange(peer, u"table"_s, u"upsert"_s, u"9"_s, incoming.toMap());
    EXPECT_TRUE(tables->getTable(9).has_value());

    // Nothing went back: only tables 13 and 14, saved here, were sent. Table 14, saved last,
    // comes after any echo on the same channel.
    addTable(14);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<QJsonObject> changes = peer.ofType("state_change");
        return !changes.isEmpty() && changes.last().value(u"id"_s).toString() == u"14"_s;
    }, 10000));
    QStringList echoed;
    for (const QJsonObject &change : peer.ofType("state_change"))
        echoed << change.value(u"id"_s).toString();
    EXPECT_EQ(echoed, (QStringList{u"13"_s, u"14"_s}));
    EXPECT_EQ(sync.pushed, (QStringList{u"table 13"_s, u"table 14"_s}));
}

TEST_F(DeviceSyncTest, ASnapshotAnswersAndIsApplied)
{
    storedToken = token;
    addTable(2);
    startDevice();
    ASSERT_TRUE(waitConnected());
    PeerDevice peer(server, token);
    ASSERT_TRUE(peer.connected);

    // The peer asks: this device answers with its tables.
    peer.send({{u"type"_s, u"snapshot_request"_s}, {u"request_id"_s, u"r1"_s}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.ofType("snapshot_response").isEmpty(); }, 5000));
    const QJsonObject answer = peer.ofType("snapshot_response").first();
    EXPECT_EQ(answer.value(u"request_id"_s).toString(), u"r1"_s);
    ASSERT_EQ(answer.value(u"tables"_s).toArray().size(), 1);
    EXPECT_EQ(answer.value(u"tables"_s).toArray()[0].toObject().value(u"tableNumber"_s).toInt(), 2);

    // This device asks: the peer's answer is applied, except a table whose delete is owed.
    Outbox().enqueue(Outbox::deleteKey(u"table"_s, u"7"_s));
    QSignalSpy finished(device.get(), &DeviceSyncService::snapshotCatchupFinished);
    device->requestSnapshotCatchup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.ofType("snapshot_request").isEmpty(); }, 5000));
    const QString id = peer.ofType("snapshot_request").last().value(u"request_id"_s).toString();
    TableModel five;
    five.tableNumber = 5;
    TableModel seven;
    seven.tableNumber = 7;
    peer.send({{u"type"_s, u"snapshot_response"_s}, {u"request_id"_s, id},
               {u"tables"_s, QJsonArray{five.toMap(), seven.toMap()}}, {u"orders"_s, QJsonArray{}}});
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(tables->getTable(5).has_value());
    EXPECT_FALSE(tables->getTable(7).has_value());
}

TEST_F(DeviceSyncTest, ASnapshotWithoutAnswerOrStoppedAppliesNothing)
{
    storedToken = token;
    snapshotTimeout = 200ms;
    startDevice();
    ASSERT_TRUE(waitConnected());
    PeerDevice peer(server, token);
    ASSERT_TRUE(peer.connected);
    TableModel five;
    five.tableNumber = 5;

    // No answer in time; the late answer is ignored.
    {
        QSignalSpy finished(device.get(), &DeviceSyncService::snapshotCatchupFinished);
        device->requestSnapshotCatchup();
        ASSERT_TRUE(finished.wait(5000));
        ASSERT_FALSE(peer.ofType("snapshot_request").isEmpty());
        peer.send({{u"type"_s, u"snapshot_response"_s},
                   {u"request_id"_s, peer.ofType("snapshot_request").last().value(u"request_id"_s)},
                   {u"tables"_s, QJsonArray{five.toMap()}}});
        // A change sent after it arrives after it.
        TableModel eight;
        eight.tableNumber = 8;
        stateChange(peer, u"table"_s, u"upsert"_s, u"8"_s, eight.toMap());
        EXPECT_TRUE(tables->getTable(8).has_value());
        EXPECT_FALSE(tables->getTable(5).has_value());
    }
    // Stopped while waiting: ends at once with nothing applied.
    {
        device->requestSnapshotCatchup();
        QSignalSpy finished(device.get(), &DeviceSyncService::snapshotCatchupFinished);
        device->stop();
        ASSERT_TRUE(runQueuedCalls());
        EXPECT_EQ(finished.count(), 1) << "ends at once, not at the time limit";
        EXPECT_FALSE(tables->getTable(5).has_value());
    }
}

TEST_F(DeviceSyncTest, AReservationKeptHereGoesWhenItsTableArrivesFreeFromAnotherDevice)
{
    storedToken = token;
    TableModel reserved;
    reserved.tableNumber = 5;
    reserved.markReserved(std::nullopt, std::nullopt, 2, u"Ravi"_s, u"9876543210"_s,
                          QDateTime::currentDateTime().addSecs(3600), std::nullopt);
    tables->save(reserved);
    TableReservation record;
    record.tableNumber = 5;
    record.reservationTime = QDateTime::currentDateTime().addSecs(3600);
    syncWait(ReservationService::saveReservation(record));
    ASSERT_TRUE(ReservationService::storedRecord(5).has_value());

    startDevice();
    ASSERT_TRUE(waitConnected());
    PeerDevice peer(server, token);
    ASSERT_TRUE(peer.connected);

    // An older copy does not win and leaves the reservation.
    TableModel freed = *tables->getTable(5);
    freed.status = TableStatus::available;
    freed.clearReservation();
    freed.updatedAt = tables->getTable(5)->updatedAt->addSecs(-60);
    stateChange(peer, u"table"_s, u"upsert"_s, u"5"_s, freed.toMap());
    EXPECT_TRUE(ReservationService::storedRecord(5).has_value());

    freed.updatedAt = tables->getTable(5)->updatedAt->addSecs(60);
    stateChange(peer, u"table"_s, u"upsert"_s, u"5"_s, freed.toMap());
    EXPECT_FALSE(ReservationService::storedRecord(5).has_value());
    Store &history = box(ReservationService::HistoryBoxName);
    ASSERT_EQ(history.keys().size(), 1);
    EXPECT_EQ(history.value(history.keys().first()).toObject().value(u"status"_s).toString(),
              u"cancelled"_s);

    // The load pass finds nothing to reserve again.
    const ReservationLoadResult load = loadReservations(
        box(ReservationService::BoxName), history, *tables, QDateTime::currentDateTime());
    EXPECT_TRUE(load.reapplied.isEmpty());
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::available);
}

// Another device's product is taken whole but for its stock figure, which does not hold this
// device's movements (stock comes from the account). What this device still owes the account
// for a product is sent first: another device's change does not replace it meanwhile.
TEST_F(DeviceSyncTest, AnotherDevicesProductKeepsTheStockHereAndWaitsForWhatIsOwed)
{
    device = std::make_unique<DeviceSyncService>(options(), owners);
    const auto dish = [](const QString &id, double price, int stock) {
        Product p(u"Dish "_s + id, price, u"Mains"_s, u"Food"_s, FoodType::veg);
        p.id = id;
        p.trackInventory = true;
        p.stockQuantity = stock;
        return p;
    };
    SyncGuard::runAsRemote([&] {
        products->saveAll({dish(u"p1"_s, 100, 8), dish(u"p2"_s, 50, 4), dish(u"p3"_s, 60, 4)}, {});
    });
    // What the owner's push says is owed (the outbox, in the application).
    sync.owed.insert(u"product:p2"_s);
    sync.owed.insert(u"product:p3"_s);
    sync.owed.insert(u"product:p4"_s); // deleted here, not yet told

    const auto change = [this](const QString &op, const QString &id, const QJsonValue &data) {
        syncWait(device->applyRemoteStateChange({{u"type"_s, u"state_change"_s},
                                                 {u"entity"_s, u"product"_s},
                                                 {u"op"_s, op},
                                                 {u"id"_s, id},
                                                 {u"data"_s, data}}));
    };
    change(u"upsert"_s, u"p1"_s, dish(u"p1"_s, 150, 20).toMap());
    change(u"upsert"_s, u"p2"_s, dish(u"p2"_s, 70, 4).toMap());
    change(u"delete"_s, u"p3"_s, QJsonValue::Null);
    change(u"upsert"_s, u"p4"_s, dish(u"p4"_s, 90, 4).toMap());
    change(u"upsert"_s, u"p5"_s, dish(u"p5"_s, 80, 6).toMap());

    EXPECT_EQ(products->getById(u"p1"_s)->price, 150);
    EXPECT_EQ(products->getById(u"p1"_s)->stockQuantity, 8);
    EXPECT_EQ(products->getById(u"p2"_s)->price, 50);
    EXPECT_TRUE(products->getById(u"p3"_s).has_value());
    EXPECT_FALSE(products->getById(u"p4"_s).has_value());
    EXPECT_EQ(products->getById(u"p5"_s)->stockQuantity, 6); // new here: as it came
    EXPECT_TRUE(sync.pushed.filter(u"product"_s).isEmpty());
}

// Another till's cash-outs and drawer counts reach this till as its bills do, over the device
// channel, and are stored without going back; a cash-out taken here goes to the other tills
// with the till it left.
TEST_F(DeviceSyncTest, DrawerCountsAndCashOutsTravelAsBillsDo)
{
    CashOutService cashOuts(box(CashOutService::BoxName), settings.get(), nullptr);
    cashOuts.setCloud(&sync);
    cashOuts.setDeviceId([] { return std::optional<QString>(u"device-a"_s); });
    CashReconciliationService counts(box(CashReconciliationService::BoxName), cashOuts, nullptr,
                                     settings.get(), &sync, nullptr);
    owners.cashOuts = &cashOuts;
    owners.drawerCounts = &counts;
    storedToken = token;
    startDevice();
    ASSERT_TRUE(waitConnected());
    PeerDevice peer(server, token);
    ASSERT_TRUE(peer.connected);
    sync.clear();

    CashOutEntry theirs;
    theirs.id = u"co-b"_s;
    theirs.businessDayKey = u"2026-12-14"_s;
    theirs.amount = 50;
    theirs.reason = u"Ice"_s;
    theirs.takenBy = u"Ravi"_s;
    theirs.takenAt = QDateTime(QDate(2026, 12, 14), QTime(16, 0));
    theirs.updatedAt = theirs.takenAt.toUTC();
    theirs.tillId = u"device-b"_s;
    stateChange(peer, u"cash_out"_s, u"upsert"_s, theirs.id, theirs.toMap());
    EXPECT_EQ(cashOuts.getById(u"co-b"_s), theirs);

    CashReconciliationRecord count;
    count.businessDayKey = u"2026-12-14"_s;
    count.openingFloat = 1000;
    count.expectedCash = 1720;
    count.actualCash = 1720;
    count.countedBy = u"Ravi"_s;
    count.countedAt = QDateTime(QDate(2026, 12, 14), QTime(21, 0));
    count.countedOn = u"counter-pc"_s;
    stateChange(peer, u"cash_count"_s, u"upsert"_s, count.countId(), count.toMap());
    EXPECT_EQ(counts.restaurantCash(u"2026-12-14"_s).tills, QList<CashReconciliationRecord>{count});
    EXPECT_TRUE(sync.pushed.isEmpty()) << sync.pushed.join(u", "_s).toStdString();

    const CashOutEntry mine = cashOuts.record(40, u"Milk"_s, u"Asha"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QJsonObject> changes = peer.ofType("state_change");
            return !changes.isEmpty() && changes.last().value(u"id"_s).toString() == mine.id;
        },
        5000));
    const QList<QJsonObject> changes = peer.ofType("state_change");
    ASSERT_EQ(changes.size(), 1) << "nothing received went back";
    EXPECT_EQ(changes[0].value(u"entity"_s).toString(), u"cash_out"_s);
    EXPECT_EQ(changes[0].value(u"data"_s).toObject().value(u"tillId"_s).toString(), u"device-a"_s);
}
