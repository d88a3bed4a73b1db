#include "cloud_test_client.h"

#include "local_cloud/device_sync_relay.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/qr_order_cloud.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A client socket on one of the cloud's socket paths, and what it hears.
struct ClientSocket
{
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    QStringList heard;
    bool closed = false;

    bool open(const LoopbackCloudServer &cloud, const QString &path)
    {
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(),
                         [this](const QString &text) { heard << text; });
        QObject::connect(socket.get(), &QWebSocket::disconnected, socket.get(),
                         [this] { closed = true; });
        socket->open(QUrl(u"ws://127.0.0.1:%1%2"_s.arg(cloud.port()).arg(path)));
        return QTest::qWaitFor(
            [&] { return socket->state() == QAbstractSocket::ConnectedState || closed; }, 5000) &&
               !closed;
    }
    bool heardOf(const QString &type)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &text : std::as_const(heard)) {
                    if (text.contains(u"\"type\":\""_s + type + u'"'))
                        return true;
                }
                return false;
            },
            5000);
    }
    bool closedByCloud() { return QTest::qWaitFor([&] { return closed; }, 10000); }
};

QString authFrame(const QByteArray &token, qsizetype padding = 0)
{
    return u"{\"type\":\"auth\",\"access_token\":\"%1\",\"device_id\":\"d1\",\"pad\":\"%2\"}"_s.arg(
        QString::fromLatin1(token), QString(padding, u'x'));
}

class CloudSocketAdmissionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud.requireSignedIn(true);
        token = signedInAccount(cloud, u"asha"_s);
        ASSERT_FALSE(token.isEmpty());
    }

    LoopbackCloudServer cloud;
    QrOrderCloud qr{cloud};
    QByteArray token;
};

} // namespace

// Before it signs in a socket takes small frames only: even a well-formed sign-in padded past the
// limit closes it, on either path.
TEST_F(CloudSocketAdmissionTest, ASocketTakesOnlySmallFramesBeforeItSignsIn)
{
    for (const QString &path : {u"/ws/sync"_s, u"/ws/pos"_s}) {
        SCOPED_TRACE(path.toStdString());
        ClientSocket padded;
        ASSERT_TRUE(padded.open(cloud, path));
        padded.socket->sendTextMessage(authFrame(token, 64 * 1024));
        EXPECT_TRUE(padded.closedByCloud());
        EXPECT_FALSE(padded.heard.join(u'\n').contains(u"connected"_s));

        ClientSocket plain;
        ASSERT_TRUE(plain.open(cloud, path));
        plain.socket->sendTextMessage(authFrame(token));
        EXPECT_TRUE(plain.heardOf(u"connected"_s));
    }
}

// A signed-in socket takes frames up to a bound: a large snapshot is relayed, one past the bound
// closes the socket.
TEST_F(CloudSocketAdmissionTest, ASignedInSocketTakesFramesUpToABound)
{
    ClientSocket device;
    ASSERT_TRUE(device.open(cloud, u"/ws/sync"_s));
    device.socket->sendTextMessage(authFrame(token));
    ASSERT_TRUE(device.heardOf(u"connected"_s));
    // Alone on its account, a snapshot request is answered at once.
    device.socket->sendTextMessage(u"{\"type\":\"snapshot_request\",\"request_id\":\"1\","
                                   "\"pad\":\"%1\"}"_s.arg(QString(1024 * 1024, u'x')));
    EXPECT_TRUE(device.heardOf(u"snapshot_response"_s));
    EXPECT_FALSE(device.closed);

    device.socket->sendBinaryMessage(
        QByteArray(int(LoopbackCloudServer::MaxFrameSignedIn + 1024), 'x'));
    EXPECT_TRUE(device.closedByCloud());
}

// A socket that never signs in does not keep its connection.
TEST_F(CloudSocketAdmissionTest, ASocketThatNeverSignsInIsClosed)
{
    LoopbackCloudServer::ConnectionLimits limits;
    limits.socketSignInTimeout = std::chrono::milliseconds(300);
    cloud.setConnectionLimits(limits);
    ClientSocket silent;
    ASSERT_TRUE(silent.open(cloud, u"/ws/sync"_s));
    EXPECT_TRUE(silent.closedByCloud());

    // A signed-in socket stays past that time: it hears pings well after it.
    cloud.deviceSync().setPingInterval(std::chrono::milliseconds(200));
    ClientSocket device;
    ASSERT_TRUE(device.open(cloud, u"/ws/sync"_s));
    device.socket->sendTextMessage(authFrame(token));
    ASSERT_TRUE(device.heardOf(u"connected"_s));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return device.heard.filter(u"\"ping\""_s).size() >= 4 || device.closed; }, 10000));
    EXPECT_FALSE(device.closed);
}

// Signed-in sockets are capped per account and in all: each may hold a large frame on its way.
TEST_F(CloudSocketAdmissionTest, SignedInSocketsAreCappedPerAccountAndInAll)
{
    std::vector<QByteArray> accounts{token};
    for (int i = 1;
         i <= LoopbackCloudServer::MaxSignedInSockets / LoopbackCloudServer::MaxSocketsPerAccount;
         ++i) {
        accounts.push_back(signedInAccount(cloud, u"owner%1"_s.arg(i)));
        ASSERT_FALSE(accounts.back().isEmpty());
    }
    std::vector<std::unique_ptr<ClientSocket>> sockets;
    // Signs a new socket in for the account: whether it was taken.
    const auto signIn = [&](const QByteArray &account) {
        sockets.push_back(std::make_unique<ClientSocket>());
        ClientSocket &client = *sockets.back();
        if (!client.open(cloud, u"/ws/sync"_s))
            return false;
        client.socket->sendTextMessage(authFrame(account));
        (void)QTest::qWaitFor([&] { return client.closed || !client.heard.isEmpty(); }, 5000);
        return !client.closed && client.heardOf(u"connected"_s);
    };
    int taken = 0;
    for (int i = 0; i < LoopbackCloudServer::MaxSocketsPerAccount + 2; ++i)
        taken += signIn(accounts[0]) ? 1 : 0;
    EXPECT_EQ(taken, LoopbackCloudServer::MaxSocketsPerAccount);
    EXPECT_TRUE(sockets.back()->closedByCloud());

    // The other accounts fill the cloud's cap; the last is refused though it has no socket yet.
    taken = 0;
    int asked = 0;
    for (std::size_t a = 1; a < accounts.size(); ++a) {
        for (int i = 0; i < LoopbackCloudServer::MaxSocketsPerAccount; ++i, ++asked)
            taken += signIn(accounts[a]) ? 1 : 0;
    }
    EXPECT_EQ(taken,
              LoopbackCloudServer::MaxSignedInSockets - LoopbackCloudServer::MaxSocketsPerAccount);
    EXPECT_LT(taken, asked);
}

// Sockets count in the connection caps from their handshake on: one address cannot hold more
// than its share of the cloud's descriptors with sockets that never sign in.
TEST_F(CloudSocketAdmissionTest, SocketsCountInTheConnectionCaps)
{
    LoopbackCloudServer::ConnectionLimits limits;
    limits.maxPerAddress = 10;
    limits.maxConnections = 20;
    limits.socketSignInTimeout = std::chrono::minutes(5); // only the cap makes room here
    cloud.setConnectionLimits(limits);
    std::vector<std::unique_ptr<ClientSocket>> sockets;
    for (int i = 0; i < 25; ++i) {
        sockets.push_back(std::make_unique<ClientSocket>());
        sockets.back()->open(cloud, u"/ws/sync"_s);
    }
    const auto open = [&] {
        int count = 0;
        for (const auto &client : sockets)
            count += client->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return open() <= limits.maxPerAddress; }, 5000))
        << open() << " sockets still open";
    EXPECT_EQ(cloudCall(cloud.apiRoot(), "POST", u"/auth/login"_s,
                        {{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Secret#123"_s}})
                  .status,
              200);
}
