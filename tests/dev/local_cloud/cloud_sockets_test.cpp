/*
 * Opens real client sockets against a local cloud on the loopback address and checks three things:
 * a socket on a registered path reaches its handler, one on another path is closed, and stopping
 * the server drops those still open. The fixture registers one echo route whose handler records
 * the server's end of the connection in `accepted`. Tests open clients through openSocket, then
 * wait on signals or states with a 5 second limit, because the events arrive only while the event
 * loop runs.
 */
#include "local_cloud/loopback_cloud_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QUrl socketUrl(const LoopbackCloudServer &cloud, const QString &path)
{
    return QUrl(u"ws://127.0.0.1:%1%2"_s.arg(cloud.port()).arg(path));
}

// Opens a client socket on `path` and runs the loop until it is connected or gone.
std::unique_ptr<QWebSocket> openSocket(const LoopbackCloudServer &cloud, const QString &path)
{
    auto socket = std::make_unique<QWebSocket>();
    // Both spies exist before open(), since a spy counts only what is emitted after it is made.
    // Watching disconnected as well ends the wait at once when the socket is turned away.
    QSignalSpy connected(socket.get(), &QWebSocket::connected);
    QSignalSpy disconnected(socket.get(), &QWebSocket::disconnected);
    socket->open(socketUrl(cloud, path));
    (void)QTest::qWaitFor([&] { return !connected.isEmpty() || !disconnected.isEmpty(); }, 5000);
    // The result of the wait is dropped, so after a timeout the socket comes back in whatever
    // state it reached; the caller checks state().
    return socket;
}

// The local cloud answering on one path by echoing every text frame back with a prefix.
class CloudSocketsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cloud.isListening());
        cloud.socketRoute(u"/ws/echo"_s, [this](QWebSocket *socket) {
            accepted.append(socket);
            // The socket is also the context of its own connection, so the handler goes away with
            // it and the captured pointer is not used after that.
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [socket](const QString &text) { socket->sendTextMessage(u"echo:"_s + text); });
        });
    }

    LoopbackCloudServer cloud;
    // A QPointer turns null when its socket is deleted, but its entry stays. The size therefore
    // counts sockets ever handed to the handler, and a null entry tells that the server's end was
    // freed.
    QList<QPointer<QWebSocket>> accepted;
};

TEST_F(CloudSocketsTest, ASocketOnARoutedPathReachesItsHandlerBesideTheHttpRoutes)
{
    const auto socket = openSocket(cloud, u"/ws/echo"_s);
    ASSERT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(accepted[0]->requestUrl().path(), u"/ws/echo"_s);

    QSignalSpy received(socket.get(), &QWebSocket::textMessageReceived);
    socket->sendTextMessage(u"{\"type\":\"ping\"}"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received[0][0].toString(), u"echo:{\"type\":\"ping\"}"_s);

    // The same port still answers plain requests.
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(cloud.apiRoot() + u"nowhere"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    reply->deleteLater();
}

TEST_F(CloudSocketsTest, ASocketOnAnotherPathIsClosed)
{
    // openSocket may already return on connected, before the server has closed the socket, so the
    // state is waited for again below.
    const auto socket = openSocket(cloud, u"/ws/elsewhere"_s);
    (void)QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::UnconnectedState; }, 5000);
    EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(accepted.isEmpty());
}

TEST_F(CloudSocketsTest, StopDropsOpenSocketsAndClientGoneFreesTheServerSide)
{
    const auto first = openSocket(cloud, u"/ws/echo"_s);
    const auto second = openSocket(cloud, u"/ws/echo"_s);
    ASSERT_EQ(accepted.size(), 2);

    // A client that leaves takes its server side with it.
    first->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted[0].isNull(); }, 5000));

    QSignalSpy gone(second.get(), &QWebSocket::disconnected);
    cloud.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gone.isEmpty(); }, 5000));
    // The two entries from before stay in `accepted`, the first now null; a third would mean that
    // the stopped server still took a socket.
    const auto late = openSocket(cloud, u"/ws/echo"_s);
    EXPECT_NE(late->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(accepted.size(), 2);
}

} // namespace
