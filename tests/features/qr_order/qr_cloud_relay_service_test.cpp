/*
 * Runs the relay that carries a cloud's QR orders and waiter calls to the till against a local
 * cloud over real sockets, and checks both ends: what the cloud received, and what the till stored
 * and announced. Messages go in through the fake cloud; acks, pongs, table lines and alerts come
 * out. Reconnect waits sit on manual timers, so a lost connection stays lost until the test fires
 * the next one. Socket traffic is asynchronous, so the tests wait on a condition, or do a ping
 * round trip, before they check that something did not happen.
 */
#include "qr_cloud_fixture.h"

#include "features/account/auth_state.h"
#include "features/account/sign_in_services.h"
#include "core/storage/store.h"
#include "features/qr_order/qr_cloud_ordering.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using State = QrCloudRelayService::State;

// Adds to the shared fixture what the relay tests repeat: stepping through reconnects, building
// order messages and reading a table's lines back from the repository.
class QrCloudRelayTest : public QrCloudFixture
{
protected:
    // Moves on to the next reconnect and waits until that attempt has ended one way or the other.
    void nextAttempt()
    {
        // Fails if no timer is armed, so each call also proves that the relay had scheduled
        // another attempt.
        ASSERT_TRUE(timers.fireNext());
        // Connected and waiting both end this wait, so a caller that needs one of them has to
        // check the state afterwards.
        ASSERT_TRUE(waitUntil([this] { return relay->state() != State::connecting; }));
    }
    // Token and items are raw JSON values so that a test can send the wrong type. An undefined
    // token leaves the key out altogether, which is a different case from a token that matches no
    // table.
    QJsonObject order(const QString &requestId, const QJsonValue &token, const QJsonValue &items)
    {
        QJsonObject message{{u"type"_s, u"order"_s}, {u"request_id"_s, requestId}, {u"items"_s, items}};
        if (!token.isUndefined())
            message.insert(u"table_token"_s, token);
        return message;
    }
    // Gives the lines of the first active order on the table. An empty list can mean no order or
    // an order without lines. Later orders for a table are expected to add lines to the same
    // active order, so the tests count lines to see how many were placed.
    QList<CartItem> linesOfTable(int number)
    {
        for (const RestaurantOrder &o : repository->getActiveOrders()) {
            if (o.context.tableNo == QString::number(number))
                return o.items;
        }
        return {};
    }
};

// The sign-in state's cloud ordering, as the application wires it: the settings' switch.
class CloudOrderingServices final : public SignInServices
{
public:
    // Keeps a reference only, so the ordering object must outlive this one.
    explicit CloudOrderingServices(QrCloudOrdering &ordering) : m_ordering(ordering) {}
    void startCloudOrdering() override { run(m_ordering.start()); }
    void stopCloudOrdering() override { run(m_ordering.stop()); }

private:
    // The interface's methods return nothing, so nobody awaits the step. Taking the task by value
    // moves it into this coroutine's frame, which keeps it alive until it finishes even though the
    // caller drops the returned task.
    static QCoro::Task<> run(QCoro::Task<> step) { co_await std::move(step); }
    QrCloudOrdering &m_ordering;
};

} // namespace

TEST_F(QrCloudRelayTest, WithoutATokenNoSocketOpensAndAttemptsBackOff)
{
    // The fixture's setup has stored a valid token, so it has to go before the relay starts.
    syncWait(SecureStorage::clearToken());
    // Adds one second to each wait, which makes the jitter visible in the expected list.
    jitter = 1;
    relay->start();
    ASSERT_TRUE(waitUntil([this] { return relay->state() == State::waiting; }));
    for (int i = 0; i < 5; ++i)
        nextAttempt();
    // The first attempt and five more give six waits. Without the jitter they are 4, 8, 16, 32, 60
    // and 60 seconds: doubling, with 64 cut to 60. The jitter is added after the cut, hence 61 and
    // not 60.
    EXPECT_EQ(timers.started, (QList<std::chrono::milliseconds>{5s, 9s, 17s, 33s, 61s, 61s}));
    EXPECT_EQ(posCloud.connectionsAccepted(), 0);
    EXPECT_EQ(relay->state(), State::waiting);

    // The token is read again at each attempt: once signed in, the next one connects.
    syncWait(SecureStorage::saveToken(u"access-1"_s));
    ASSERT_TRUE(timers.fireNext());
    ASSERT_TRUE(waitUntil([this] { return posCloud.tillsConnected() == 1; }));
    // The cloud may count the till before the relay has handled the "connected" message. The pong
    // comes after that handling, so the attempt count can be read without a race.
    roundTrip();
    EXPECT_EQ(relay->reconnectAttempts(), 0); // "connected" starts the count again
    // No earlier attempt opened a socket, so the first message the cloud ever received must be
    // this connection's auth. Comparing the whole object also rules out extra fields.
    const QJsonObject auth = posCloud.received().first();
    EXPECT_EQ(auth, (QJsonObject{{u"type"_s, u"auth"_s}, {u"access_token"_s, u"access-1"_s}}));

    // A lost connection waits the shortest time again.
    timers.started.clear();
    // The list of waits was cleared just before, so the one entry expected below belongs to this
    // loss: 4 s plus the 1 s jitter.
    posCloud.dropTills();
    ASSERT_TRUE(waitUntil([this] { return relay->state() == State::waiting; }));
    EXPECT_EQ(timers.started, (QList<std::chrono::milliseconds>{5s}));
    nextAttempt();
    EXPECT_EQ(relay->state(), State::connected);
}

TEST_F(QrCloudRelayTest, ARefusedTokenOrAnUnreachableCloudIsRetried)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        // How many "connect failed" lines the case should log. A cloud that accepts the socket and
        // then closes it is not a failure to connect, so that case expects none.
        int connectFailuresLogged;
    };
    const Case cases[] = {
        {"the cloud closes on the token", [this] { cloud.requireAccessToken(u"other"_s); }, 0},
        {"nothing listens", [this] { cloud.stop(); }, 1},
    };
    // The order of the cases matters: the second stops the cloud for good, so no case that needs a
    // listening cloud can follow it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        LogCapture log;
        timers.started.clear();
        relay->start();
        ASSERT_TRUE(waitUntil([this] { return relay->state() == State::waiting; }));
        // Jitter is 0 here, so this is the bare shortest wait. The second case expects it too,
        // which shows that stopping and starting again does not carry the earlier back-off over.
        EXPECT_EQ(timers.started, (QList<std::chrono::milliseconds>{4s}));
        EXPECT_EQ(log.matching(u"QR cloud relay connect failed: "_s).size(), c.connectFailuresLogged);
        relay->stop();
        EXPECT_FALSE(timers.anyArmed());
    }
}

TEST_F(QrCloudRelayTest, ConnectedUploadsTheMenuWhetherOrNotThePublisherRuns)
{
    addDish(u"p1"_s, 120);
    ASSERT_FALSE(menu->isRunning());
    connectRelay();
    ASSERT_TRUE(waitUntil([this] { return uploads.size() == 1; }));
    EXPECT_EQ(uploads.first()[u"categories"_s][0][u"products"_s][0][u"id"_s].toString(), u"p1"_s);

    // A second "connected" on the same socket brings a second upload, so the upload hangs on the
    // message and not on the socket opening.
    posCloud.send(QJsonObject{{u"type"_s, u"connected"_s}});
    ASSERT_TRUE(waitUntil([this] { return uploads.size() == 2; }));
}

TEST_F(QrCloudRelayTest, ConnectingPublishesTheMenuToTheCloudAccount)
{
    addDish(u"p1"_s, 120);
    // With an empty upload function the publisher posts to the cloud itself instead of recording.
    // It is declared before the relay that points to it, so it is destroyed after it.
    QrMenuSyncService publisher(*products, *shared, {}, timers.factory());
    QrCloudRelayService cloudRelay(*shared, *tables, &publisher, &alerts, timers.factory());
    cloudRelay.start();
    // Waiting for the upload to end as well keeps the publisher from being destroyed while its
    // request is still on the way.
    ASSERT_TRUE(waitUntil([&] { return posCloud.menuOf().has_value() && !publisher.isUploading(); }));
    EXPECT_EQ(posCloud.menuOf()->value(u"restaurant_name"_s).toString(), u"Spice Route"_s);
    EXPECT_EQ(cloud.requestsTo(u"/qr-order/menu-sync"_s).first().header("Authorization"), "access-1");
}

TEST_F(QrCloudRelayTest, OrdersAreAnsweredAsTheIntakeDecides)
{
    const QString token = tableWithToken(3);
    addDish(u"p1"_s, 120);
    Product off = dish(u"p2"_s, 80);
    off.isActive = false;
    products->save(off);
    connectRelay();

    struct Case
    {
        const char *name;
        QJsonValue token;
        QJsonValue items;
        QString error; // empty: placed
    };
    const QJsonArray good{item(u"p1"_s, 2)};
    // The placed case must stay first: each refused case then checks that table 3 still has
    // exactly the one line it left.
    const Case cases[] = {
        {"placed", token, good, {}},
        {"unknown token", u"not-a-table"_s, good, u"Table not found"_s},
        {"no token", QJsonValue::Undefined, good, u"Missing table token"_s},
        {"items not a list", token, u"p1"_s, u"No items in order"_s},
        {"empty list", token, QJsonArray(), u"No items in order"_s},
        {"inactive product", token, QJsonArray{item(u"p2"_s)},
         u"An item in your order is no longer available"_s},
        {"an item not an object", token, QJsonArray{42},
         u"An item in your order could not be read"_s},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Each case needs an id of its own, since a repeated id would be answered with the earlier
        // ack and the new content never looked at.
        const QString id = u"req-%1"_s.arg(++n);
        posCloud.send(order(id, c.token, c.items));
        const QList<QJsonObject> acks = acksFor(id);
        ASSERT_EQ(acks.size(), 1);
        const QJsonObject ack = acks.first();
        if (c.error.isEmpty()) {
            const QList<CartItem> lines = linesOfTable(3);
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines.first().fromQrOrder);
            EXPECT_EQ(lines.first().qty, 2);
            // The whole ack is compared, so a success carries an order id and no error, and a
            // refusal below carries an error and no order id.
            EXPECT_EQ(ack, (QJsonObject{{u"type"_s, u"order_ack"_s}, {u"request_id"_s, id},
                                        {u"success"_s, true},
                                        {u"order_id"_s, repository->getActiveOrders().first().orderId}}));
            EXPECT_EQ(alerts.calls.last(),
                      u"order %1 table 3 units 2"_s.arg(ack[u"order_id"_s].toString()));
        } else {
            EXPECT_EQ(ack, (QJsonObject{{u"type"_s, u"order_ack"_s}, {u"request_id"_s, id},
                                        {u"success"_s, false}, {u"error"_s, c.error}}));
            EXPECT_EQ(linesOfTable(3).size(), 1); // nothing more appended
        }
        EXPECT_EQ(log.matching(u"QR cloud order failed: "_s).size(),
                  c.error == u"Could not process this order"_s ? 1 : 0);
    }

    // Without a request id there is no one to answer: nothing is placed or sent.
    const qsizetype before = posCloud.received().size();
    posCloud.send(QJsonObject{{u"type"_s, u"order"_s}, {u"table_token"_s, token}, {u"items"_s, good}});
    roundTrip();
    EXPECT_EQ(posCloud.received().size(), before + 1); // the pong only
    EXPECT_EQ(posCloud.received().last(), (QJsonObject{{u"type"_s, u"pong"_s}}));
    EXPECT_EQ(linesOfTable(3).size(), 1);
}

TEST_F(QrCloudRelayTest, ARepeatedRequestIsAnsweredWithTheFirstAckAndPlacedOnce)
{
    const QString token = tableWithToken(5);
    addDish(u"p1"_s, 120);
    connectRelay();

    // Twice at once (the second arrives while the first is being placed), then once more later,
    // and again on a new connection after the ack was lost.
    posCloud.send(order(u"req-7"_s, token, QJsonArray{item(u"p1"_s)}));
    posCloud.send(order(u"req-7"_s, token, QJsonArray{item(u"p1"_s)}));
    QList<QJsonObject> acks = acksFor(u"req-7"_s, 2);
    // The quantity is 3 this time, yet the same ack is expected and no line is added: the request
    // id alone decides what counts as a repeat.
    posCloud.send(order(u"req-7"_s, token, QJsonArray{item(u"p1"_s, 3)}));
    acks = acksFor(u"req-7"_s, 3);
    posCloud.dropTills();
    ASSERT_TRUE(waitUntil([this] { return relay->state() == State::waiting; }));
    nextAttempt();
    ASSERT_EQ(relay->state(), State::connected);
    posCloud.send(order(u"req-7"_s, token, QJsonArray{item(u"p1"_s)}));
    // The fake cloud's record runs on across connections, so the ack sent after the reconnect is
    // the fourth and not the first.
    acks = acksFor(u"req-7"_s, 4);

    ASSERT_EQ(acks.size(), 4);
    EXPECT_TRUE(acks.first()[u"success"_s].toBool());
    for (const QJsonObject &ack : acks)
        EXPECT_EQ(ack, acks.first());
    EXPECT_EQ(linesOfTable(5).size(), 1);
    EXPECT_EQ(alerts.calls.size(), 1);

    // Another request of the same content is another order.
    posCloud.send(order(u"req-8"_s, token, QJsonArray{item(u"p1"_s)}));
    ASSERT_EQ(acksFor(u"req-8"_s).size(), 1);
    // The same product ordered again becomes a second line; it is not merged into the first by
    // raising its quantity.
    EXPECT_EQ(linesOfTable(5).size(), 2);
}

// The answered requests outlive the till: the cloud re-sends an order whose ack was lost to a
// restart, and the restarted relay over the same store answers it with the first ack.
TEST_F(QrCloudRelayTest, ARequestResentAfterARestartIsPlacedOnce)
{
    const QString token = tableWithToken(5);
    addDish(u"p1"_s, 120);
    connectRelay();
    posCloud.send(order(u"req-1"_s, token, QJsonArray{item(u"p1"_s)}));
    // Taking the value at 0 gives an empty object when no ack came, so the next assertion fails
    // cleanly instead of reading past the end of the list.
    const QJsonObject first = acksFor(u"req-1"_s).value(0);
    ASSERT_TRUE(first[u"success"_s].toBool());

    relay.reset(); // the till closes
    // Until the cloud has noticed the close it still counts the old till, and the check for
    // exactly one till in connectRelay could be misled.
    ASSERT_TRUE(waitUntil([this] { return posCloud.tillsConnected() == 0; }));
    // The new relay starts with nothing in memory and shares only the stores with the old one, so
    // the first ack can reach it only through them.
    relay = std::make_unique<QrCloudRelayService>(*shared, *tables, menu.get(), &alerts,
                                                  timers.factory(), [this] { return jitter; });
    connectRelay();
    posCloud.send(order(u"req-1"_s, token, QJsonArray{item(u"p1"_s)}));
    const QList<QJsonObject> acks = acksFor(u"req-1"_s, 2);
    ASSERT_EQ(acks.size(), 2);
    EXPECT_EQ(acks.last(), first);
    EXPECT_EQ(linesOfTable(5).size(), 1);
    EXPECT_EQ(alerts.calls.size(), 1);
}

// Only the latest answers are kept, in the store as in memory.
TEST_F(QrCloudRelayTest, OnlyTheLatestAnswersAreKept)
{
    Store *kept = &box(QrCloudRelayService::AnswersBoxName);
    // A previous run's answers, the oldest first.
    for (int i = 0; i < QrCloudRelayService::RememberedAnswers; ++i) {
        kept->putValue(u"old-%1"_s.arg(i),
                       QJsonObject{{u"seq"_s, i},
                                   {u"ack"_s, QJsonObject{{u"type"_s, u"order_ack"_s},
                                                          {u"request_id"_s, u"old-%1"_s.arg(i)},
                                                          {u"success"_s, false},
                                                          {u"error"_s, u"kept"_s}}}});
    }
    connectRelay();
    // This order is refused, yet its answer is remembered like any other. With the store full,
    // adding it pushes out the record with the lowest "seq", old-0.
    posCloud.send(order(u"new-1"_s, u"no-such-token"_s, QJsonArray{}));
    ASSERT_EQ(acksFor(u"new-1"_s).size(), 1);
    EXPECT_EQ(kept->length(), QrCloudRelayService::RememberedAnswers);
    EXPECT_FALSE(kept->containsKey(u"old-0"_s)); // the oldest made room
    EXPECT_TRUE(kept->containsKey(u"new-1"_s));

    // An unknown token would normally give "Table not found". Getting the stored text "kept" shows
    // that the remembered answer is looked up before the order is judged.
    posCloud.send(order(u"old-1"_s, u"no-such-token"_s, QJsonArray{}));
    EXPECT_EQ(acksFor(u"old-1"_s).value(0)[u"error"_s].toString(), u"kept"_s);
}

// A router that drops the connection silently leaves it looking open: with nothing heard for two
// ping intervals the relay takes it as dead and connects again.
TEST_F(QrCloudRelayTest, ASilentConnectionIsReconnected)
{
    // Set before connecting, so the limit holds from the start of the connection. The log line
    // below gives it in seconds, 0.2.
    relay->setIdleLimit(200ms);
    LogCapture log;
    connectRelay();
    ASSERT_TRUE(waitUntil([this] { return relay->state() == State::waiting; }));
    EXPECT_EQ(log.matching(u"QR cloud relay: nothing heard for 0.2 s, reconnecting"_s).size(), 1);
    nextAttempt();
    EXPECT_EQ(relay->state(), State::connected);
    // The first connection and the one that replaced it.
    EXPECT_EQ(posCloud.connectionsAccepted(), 2);
}

// The cloud's pings keep a quiet connection: no order for a while is no reason to reconnect.
TEST_F(QrCloudRelayTest, TheCloudsPingsKeepAQuietConnectionOpen)
{
    // A ping every 50 ms against a limit ten times that: four limits' worth of pings answered.
    relay->setIdleLimit(500ms);
    posCloud.setPingInterval(50ms);
    LogCapture log;
    connectRelay();
    (void)QTest::qWaitFor([this] {
        // Ends early when the connection drops, so a failure shows without the full timeout. The
        // result is ignored because the checks below tell which condition ended the wait.
        return posCloud.receivedOfType(u"pong"_s).size() >= 40 || relay->state() != State::connected ||
               posCloud.connectionsAccepted() > 1;
    }, 30000);
    EXPECT_GE(posCloud.receivedOfType(u"pong"_s).size(), 40);
    EXPECT_EQ(relay->state(), State::connected);
    EXPECT_EQ(posCloud.connectionsAccepted(), 1);
    EXPECT_TRUE(log.matching(u"QR cloud relay: nothing heard for 0.5 s, reconnecting"_s).isEmpty());
}

TEST_F(QrCloudRelayTest, AMessageOver64KiBIsRefusedAndTheRelayReconnects)
{
    const QString token = tableWithToken(2);
    addDish(u"p1"_s, 120);
    connectRelay();

    // An order padded to exactly `size` bytes of JSON text.
    const auto padded = [&](const QString &id, qsizetype size) {
        // The empty note goes in first so that its key and quotes are part of the measured size;
        // each added x is then exactly one byte. If the bare message took 150 bytes, 65536 - 150 =
        // 65386 of them would fill it up.
        QJsonObject message = order(id, token, QJsonArray{item(u"p1"_s)});
        message.insert(u"note"_s, QString());
        const qsizetype bare = QJsonDocument(message).toJson(QJsonDocument::Compact).size();
        message.insert(u"note"_s, QString(size - bare, u'x'));
        EXPECT_EQ(QJsonDocument(message).toJson(QJsonDocument::Compact).size(), size);
        return message;
    };

    posCloud.send(padded(u"fits"_s, 64 * 1024));
    EXPECT_EQ(acksFor(u"fits"_s).size(), 1);
    EXPECT_EQ(linesOfTable(2).size(), 1);

    // One byte over the limit. The relay does not answer it with an error ack; the connection ends
    // and the usual reconnect wait follows.
    posCloud.send(padded(u"too-big"_s, 64 * 1024 + 1));
    ASSERT_TRUE(waitUntil([this] { return relay->state() == State::waiting; }));
    EXPECT_EQ(linesOfTable(2).size(), 1);
    nextAttempt();
    ASSERT_EQ(relay->state(), State::connected);
    roundTrip();
    // A count of 0 makes the helper return at once with what has come so far. The round trip
    // before it has already given a late ack time to show up.
    EXPECT_TRUE(acksFor(u"too-big"_s, 0).isEmpty());
}

TEST_F(QrCloudRelayTest, WaiterCallsAndPings)
{
    const QString token = tableWithToken(4);
    connectRelay();
    // An unknown token, a missing token and an unknown message type are each passed over without a
    // reply or a lost connection, so only the one valid call reaches the alerts.
    posCloud.send(QJsonObject{{u"type"_s, u"waiter_call"_s}, {u"table_token"_s, u"unknown"_s}});
    posCloud.send(QJsonObject{{u"type"_s, u"waiter_call"_s}});
    posCloud.send(QJsonObject{{u"type"_s, u"waiter_call"_s}, {u"table_token"_s, token}});
    posCloud.send(QJsonObject{{u"type"_s, u"something new"_s}});
    roundTrip();
    EXPECT_EQ(alerts.calls, (QStringList{u"waiter table 4"_s}));
    EXPECT_EQ(posCloud.received().last(), (QJsonObject{{u"type"_s, u"pong"_s}}));
    EXPECT_EQ(posCloud.receivedOfType(u"pong"_s).size(), 1);
}

TEST_F(QrCloudRelayTest, StopAndStartBeforeTheSocketOpensLeavesOneConnection)
{
    relay->start();
    // The first start's token read may still finish after this stop. It must not open a socket
    // then, or the second start would leave two connections and two auth messages.
    relay->stop(); // while the token is being read
    relay->start();
    ASSERT_TRUE(waitUntil([this] { return posCloud.tillsConnected() == 1; }));
    roundTrip();
    EXPECT_EQ(posCloud.connectionsAccepted(), 1);
    EXPECT_EQ(posCloud.receivedOfType(u"auth"_s).size(), 1);

    relay->stop();
    ASSERT_TRUE(waitUntil([this] { return posCloud.tillsConnected() == 0; }));
    EXPECT_EQ(relay->state(), State::stopped);
    EXPECT_FALSE(timers.anyArmed());
}

TEST_F(QrCloudRelayTest, TheSettingsSwitchStartsAndStopsTheRelayAndThePublisherTogether)
{
    // Works on the fixture's own relay and publisher, so their states can be checked directly
    // after each switch.
    QrCloudOrdering switchable(relay.get(), menu.get());
    syncWait(switchable.start());
    EXPECT_TRUE(menu->isRunning());
    ASSERT_TRUE(waitUntil([this] { return posCloud.tillsConnected() == 1; }));

    syncWait(switchable.stop());
    EXPECT_FALSE(menu->isRunning());
    EXPECT_EQ(relay->state(), State::stopped);
    ASSERT_TRUE(waitUntil([this] { return posCloud.tillsConnected() == 0; }));
}

// A signed-out till takes no cloud orders: signing out closes the relay and stops the menu
// publisher, so the cloud has no till to hand a customer's order to and tells the customer no.
TEST_F(QrCloudRelayTest, SignOutTakesCloudOrderingDownWithTheSession)
{
    const QString token = tableWithToken(3);
    addDish(u"p1"_s, 120);
    QrCloudOrdering switchable(relay.get(), menu.get());
    // Session, services and switch each point to the one declared before, so they are destroyed in
    // the opposite order. The relay and publisher beneath them belong to the fixture and last
    // longer.
    CloudOrderingServices services(switchable);
    AuthState session;
    session.setServices(&services);
    session.setLogoutBound(300ms);
    syncWait(switchable.start());
    ASSERT_TRUE(waitUntil([this] {
        return posCloud.tillsConnected() == 1 && relay->state() == State::connected;
    }));

    // Nothing here stops the relay directly: logging out has to reach it through the services'
    // stopCloudOrdering.
    syncWait(session.logout());
    EXPECT_EQ(session.status(), AuthStatus::loggedOut);
    EXPECT_EQ(relay->state(), State::stopped);
    EXPECT_FALSE(menu->isRunning());
    ASSERT_TRUE(waitUntil([this] { return posCloud.tillsConnected() == 0; }));

    // The send returns how many tills the message went to.
    EXPECT_EQ(posCloud.send(order(u"req-1"_s, token, QJsonArray{item(u"p1"_s)})), 0); // no till
    EXPECT_TRUE(linesOfTable(3).isEmpty());
    EXPECT_TRUE(alerts.calls.isEmpty());
    EXPECT_FALSE(timers.anyArmed()); // no reconnect either
}

// Needs no fixture, as the address is worked out from the root alone. The scheme follows the
// root's, https to wss and http to ws, and a port is kept. The root's own path is replaced, so
// "/v1/" does not appear in the socket address.
TEST(QrCloudRelayAddress, FollowsTheCloudRoot)
{
    struct Case
    {
        const char *root;
        const char *socket;
    };
    const Case cases[] = {
        {"https://api.example.com/", "wss://api.example.com/ws/pos"},
        {"https://api.example.com/v1/", "wss://api.example.com/ws/pos"},
        {"http://127.0.0.1:8123/", "ws://127.0.0.1:8123/ws/pos"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(QrCloudRelayService::socketAddress(QString::fromLatin1(c.root)).toString(),
                  QString::fromLatin1(c.socket));
    }
}

// The cloud's orders and waiter calls are held to the LAN server's caps, per table link and per
// sender: a flood of the largest orders is refused from the second with when to try again, other
// tables of other guests order on, and a table's calls ring the counter only so often.
TEST_F(QrCloudRelayTest, CloudOrdersAndCallsAreRationedPerTableAndSender)
{
    addDish(u"tea"_s, 20);
    const QrOrderRations::Caps caps; // as the till runs
    QHash<int, QString> tokens;
    for (int table = 1; table <= 6; ++table)
        tokens[table] = tableWithToken(table);
    connectRelay();
    // Sends one order and waits for its ack. Each call needs a fresh id, or it would get a
    // remembered answer. No ack gives an empty object, which reads as not successful.
    const auto orderFrom = [&](const QString &id, int table, const QString &sender, int qty) {
        QJsonObject message = order(id, tokens[table], QJsonArray{item(u"tea"_s, qty)});
        message.insert(u"sender"_s, sender);
        posCloud.send(message);
        const QList<QJsonObject> acks = acksFor(id);
        return acks.isEmpty() ? QJsonObject() : acks.last();
    };
    // The defaults are chosen so that missing fields fail: no "success" reads as true, and no
    // "retry_after" reads as 0, below the minimum of 1. The upper bound is the caps' window
    // rounded up to whole seconds.
    const auto expectToldWhenToComeBack = [&](const QJsonObject &ack) {
        EXPECT_FALSE(ack.value(u"success"_s).toBool(true));
        EXPECT_TRUE(ack.value(u"error"_s).toString().contains(u"Please try again in "_s))
            << ack.value(u"error"_s).toString().toStdString();
        const qint64 wait = ack.value(u"retry_after"_s).toInteger();
        EXPECT_GE(wait, 1);
        EXPECT_LE(wait, std::chrono::ceil<std::chrono::seconds>(caps.window).count());
    };
    const auto unitsOf = [&](int table) {
        int units = 0;
        for (const CartItem &line : linesOfTable(table))
            units += line.qty;
        return units;
    };

    // One table's link.
    EXPECT_TRUE(orderFrom(u"a-1"_s, 1, u"203.0.113.7"_s, 99).value(u"success"_s).toBool());
    // Comes from another sender than the first order, so it is the table's own ration that is used
    // up.
    expectToldWhenToComeBack(orderFrom(u"a-2"_s, 1, u"198.51.100.9"_s, 99));
    EXPECT_EQ(unitsOf(1), 99);

    // One sender across tables.
    int placed = 0;
    for (int table = 2; table <= 6; ++table) {
        const QJsonObject ack = orderFrom(u"b-%1"_s.arg(table), table, u"192.0.2.1"_s, 99);
        if (ack.value(u"success"_s).toBool())
            ++placed;
        else
            expectToldWhenToComeBack(ack);
    }
    // Whole orders of 99 that fit the sender's cap, by integer division: a cap of 300 would allow
    // 3, since a fourth makes 396. Five tables are tried, so the check holds only for caps below
    // 594.
    EXPECT_EQ(placed, caps.unitsPerSender / 99);
    // Another sender can still order at table 6, so one guest's flood does not close a table to
    // others.
    EXPECT_TRUE(orderFrom(u"c-6"_s, 6, u"192.0.2.2"_s, 2).value(u"success"_s).toBool());

    // Waiter calls.
    alerts.calls.clear();
    // Each call has a different sender, so no sender's share runs out and the table's cap is what
    // limits them. The alerts were cleared first because placed orders are recorded there too.
    for (int i = 0; i < 100; ++i)
        posCloud.send(QJsonObject{{u"type"_s, u"waiter_call"_s},
                                  {u"table_token"_s, tokens[2]},
                                  {u"sender"_s, u"192.0.2.%1"_s.arg(i)}});
    roundTrip();
    EXPECT_EQ(alerts.calls.size(), caps.callsPerTable);
}
