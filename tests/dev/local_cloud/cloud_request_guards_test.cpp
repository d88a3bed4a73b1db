#include "cloud_test_client.h"

#include "local_cloud/cloud_accounts.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/support_desk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The local cloud as kavrel-cloud-dev runs it (a signed-in account required, the developer's
// routes installed), with two accounts signed in.
class CloudRequestGuardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud.requireSignedIn(true);
        cloud.installDeveloperRoutes();
        for (const QString &name : {u"asha"_s, u"ravi"_s}) {
            tokens[name] = signedInAccount(cloud, name);
            ASSERT_FALSE(tokens[name].isEmpty());
        }
    }
    [[nodiscard]] QString root() const { return cloud.apiRoot(); }

    // Sends only the head of a request and reads what comes back before any body is sent, until
    // the cloud closes the connection (or 10 s pass).
    QByteArray answerToHead(const QByteArray &head)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, cloud.port());
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(head);
        QByteArray raw;
        QDeadlineTimer deadline(10000);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            socket.waitForReadyRead(20);
            raw += socket.readAll();
        }
        return raw + socket.readAll();
    }

    LoopbackCloudServer cloud;
    QHash<QString, QByteArray> tokens;
};

} // namespace

// A body is never read before its size and its token are checked: one announced above the cap,
// or one without a valid token, is answered on its head alone and the connection closed.
TEST_F(CloudRequestGuardsTest, ALargeBodyIsRefusedOnItsHeadAlone)
{
    const QByteArray huge = QByteArray::number(400LL * 1024 * 1024);
    struct Case
    {
        const char *name;
        QByteArray head;
        QByteArray status;
    };
    const Case cases[] = {
        {"no token",
         "POST /vendor-data/orders/upsert HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
             huge + "\r\n\r\n",
         "401"},
        {"a forged token",
         "POST /vendor-data/orders/upsert HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Authorization: a.b.c\r\nContent-Length: " +
             huge + "\r\n\r\n",
         "401"},
        {"an account's token, above the cap",
         "POST /vendor-data/orders/upsert HTTP/1.1\r\n"
         "Host: 127.0.0.1\r\nAuthorization: " +
             tokens[u"asha"_s] + "\r\nContent-Length: " + huge + "\r\n\r\n",
         "413"},
        {"a sign-in, above the cap",
         "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Length: " +
             huge + "\r\n\r\n",
         "413"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray raw = answerToHead(c.head);
        EXPECT_TRUE(raw.startsWith(QByteArray("HTTP/1.1 " + c.status))) << raw.constData();
    }
    // The cloud serves on.
    EXPECT_EQ(cloudCall(root(), "GET", u"/vendor-data/bootstrap"_s, {}, tokens[u"asha"_s]).status,
              200);
}

// An upsert that names no record is refused; one that does is kept.
TEST_F(CloudRequestGuardsTest, AnUpsertNamingNoRecordIsRefused)
{
    struct Case
    {
        const char *name;
        QString kind;
        QJsonObject body;
        int status;
    };
    const Case cases[] = {
        {"an empty table", u"tables"_s, {}, 400},
        {"an order without its id", u"orders"_s, {{u"status"_s, u"paid"_s}}, 400},
        {"a product with a blank id",
         u"products"_s,
         {{u"id"_s, u""_s}, {u"name"_s, u"Tea"_s}},
         400},
        {"a table",
         u"tables"_s,
         {{u"tableNumber"_s, 4}, {u"updatedAt"_s, u"2026-12-14T09:00:00.000Z"_s}},
         200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CloudAnswer answer = cloudCall(
            root(), "POST", u"/vendor-data/"_s + c.kind + u"/upsert"_s, c.body, tokens[u"asha"_s]);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body.contains(u"applied"_s), c.status == 200);
    }
    const QJsonArray tables =
        cloudCall(root(), "GET", u"/vendor-data/bootstrap"_s, {}, tokens[u"asha"_s])
            .body.value(u"tables"_s)
            .toArray();
    EXPECT_EQ(tables.size(), 1);
}

// The developer's routes act for the account whose token they carry, and only within it: the
// support desk answers that account's tickets, and a slow path slows that account's answers.
TEST_F(CloudRequestGuardsTest, DeveloperRoutesActWithinTheAccountOfTheirToken)
{
    const CloudAnswer ticket = cloudCall(
        root(), "POST", u"/support/tickets"_s,
        {{u"category"_s, u"Printing"_s}, {u"message"_s, u"Blank bills"_s}}, tokens[u"asha"_s]);
    ASSERT_EQ(ticket.status, 201);
    const QString answerPath =
        u"/dev/support/tickets/%1/answer"_s.arg(ticket.body.value(u"id"_s).toInteger());
    const QJsonObject reply{{u"message"_s, u"We are on it"_s}, {u"resolve"_s, false}};
    EXPECT_EQ(cloudCall(root(), "POST", answerPath, reply).status, 401);
    EXPECT_EQ(cloudCall(root(), "POST", answerPath, reply, tokens[u"ravi"_s]).status, 404);
    EXPECT_EQ(cloudCall(root(), "POST", answerPath, reply, tokens[u"asha"_s]).status, 200);

    const QJsonObject slow{{u"path"_s, u"/vendor-data/bootstrap"_s},
                           {u"ms"_s, LoopbackCloudServer::MaxSlowMs}};
    EXPECT_EQ(cloudCall(root(), "POST", u"/dev/slow"_s, slow).status, 401);
    EXPECT_EQ(cloudCall(root(), "POST", u"/dev/slow"_s, slow, tokens[u"ravi"_s]).status, 200);
    // Asha's answers come as before (a delay of ravi's would hold this one for a minute).
    EXPECT_EQ(cloudCall(root(), "GET", u"/vendor-data/bootstrap"_s, {}, tokens[u"asha"_s]).status,
              200);
    EXPECT_EQ(cloudCall(root(), "POST", u"/dev/slow"_s,
                        {{u"path"_s, u"/vendor-data/bootstrap"_s}, {u"ms"_s, 0}}, tokens[u"ravi"_s])
                  .status,
              200);
}

namespace {

// A raw connection to the cloud: what it reads until the cloud closes it, or `within` passes.
struct RawConnection
{
    QTcpSocket socket;
    QByteArray read;

    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // The cloud answers on this thread: the loop turns while connecting.
        return QTest::qWaitFor(
            [&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    bool closedByCloud(int within = 10000)
    {
        QDeadlineTimer deadline(within);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            socket.waitForReadyRead(20);
            read += socket.readAll();
        }
        read += socket.readAll();
        return socket.state() != QAbstractSocket::ConnectedState;
    }
};

} // namespace

// A connection that never sends its request's head, sends only part of it, or idles after its
// answer is closed; none of them holds a descriptor for long.
TEST_F(CloudRequestGuardsTest, SilentSlowAndIdleConnectionsAreClosed)
{
    LoopbackCloudServer::ConnectionLimits limits;
    limits.headTimeout = std::chrono::milliseconds(300);
    limits.idleTimeout = std::chrono::milliseconds(300);
    cloud.setConnectionLimits(limits);
    const QByteArray request = "GET /vendor-data/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Authorization: " +
                               tokens[u"asha"_s] + "\r\n\r\n";
    struct Case
    {
        const char *name;
        QByteArray sent;
        bool answered;
    };
    const Case cases[] = {
        {"silent", {}, false},
        {"half a head", request.left(30), false},
        {"idle after its answer", request, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection;
        ASSERT_TRUE(connection.open(cloud.port()));
        connection.socket.write(c.sent);
        EXPECT_TRUE(connection.closedByCloud());
        EXPECT_EQ(connection.read.startsWith("HTTP/1.1 200"), c.answered);
    }
}

// One address cannot hold every connection: at its cap the connection waiting for its head the
// longest makes room, so a till still signs in and reads.
TEST_F(CloudRequestGuardsTest, SilentConnectionsMakeRoomAtTheCap)
{
    LoopbackCloudServer::ConnectionLimits limits;
    limits.headTimeout = std::chrono::minutes(5); // only the cap makes room here
    limits.maxPerAddress = 20;
    limits.maxConnections = 30;
    cloud.setConnectionLimits(limits);
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 60; ++i) {
        silent.push_back(std::make_unique<RawConnection>());
        ASSERT_TRUE(silent.back()->open(cloud.port()));
    }
    const auto open = [&] {
        int count = 0;
        for (const auto &connection : silent)
            count += connection->socket.state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return open() <= limits.maxPerAddress; }, 10000))
        << open() << " silent connections still open";
    EXPECT_EQ(cloudCall(root(), "POST", u"/auth/login"_s,
                        {{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Secret#123"_s}})
                  .status,
              200);
    EXPECT_EQ(cloudCall(root(), "GET", u"/vendor-data/bootstrap"_s, {}, tokens[u"asha"_s]).status,
              200);
    // The newest of the silent ones were kept: the oldest made room.
    EXPECT_EQ(silent.front()->socket.state(), QAbstractSocket::UnconnectedState);
}

// Requests sent one behind the other on one connection are answered in the order they came,
// however long each answer takes.
TEST_F(CloudRequestGuardsTest, PipelinedRequestsAreAnsweredInOrder)
{
    cloud.setPathDelay(u"/vendor-data/bootstrap"_s, std::chrono::milliseconds(300));
    RawConnection connection;
    ASSERT_TRUE(connection.open(cloud.port()));
    const QByteArray token = tokens[u"asha"_s];
    connection.socket.write("GET /vendor-data/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Authorization: " +
                            token +
                            "\r\n\r\n"
                            "GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                            token + "\r\n\r\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            connection.socket.waitForReadyRead(20);
            connection.read += connection.socket.readAll();
            return connection.read.count("HTTP/1.1 ") == 2;
        },
        10000));
    EXPECT_TRUE(connection.read.startsWith("HTTP/1.1 200")) << connection.read.constData();
    const qsizetype second = connection.read.indexOf("HTTP/1.1 ", 1);
    EXPECT_TRUE(connection.read.mid(second).startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(connection.read.left(second).contains("\"tables\""));
}

// A delete that names no record is refused as such an upsert is; one that does is done.
TEST_F(CloudRequestGuardsTest, ADeleteNamingNoRecordIsRefused)
{
    struct Case
    {
        const char *name;
        QString kind;
        QJsonObject body;
        int status;
    };
    const Case cases[] = {
        {"an empty body", u"tables"_s, {}, 400},
        {"an order without its id", u"orders"_s, {{u"updatedAt"_s, u"2026-12-14T09:00:00Z"_s}},
         400},
        {"a blank product id", u"products"_s, {{u"id"_s, u""_s}}, 400},
        {"a table", u"tables"_s, {{u"tableNumber"_s, 4}}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CloudAnswer answer = cloudCall(
            root(), "POST", u"/vendor-data/"_s + c.kind + u"/delete"_s, c.body, tokens[u"asha"_s]);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body.contains(u"ok"_s), c.status == 200);
    }
}

// Without a valid token a large body is refused on every path before it is read, open routes
// included; and only the exact open routes are open.
TEST_F(CloudRequestGuardsTest, OpenRoutesTakeNoLargeBodyWithoutAToken)
{
    const QByteArray large = QByteArray::number(200 * 1024);
    for (const QByteArray &path : {QByteArray("/auth/login"), QByteArray("/auth/send-otp"),
                                  QByteArray("/dev/slow"), QByteArray("/dev/qr-order/order"),
                                  QByteArray("/updates/windows/check"),
                                  QByteArray("/support/auth/x")}) {
        SCOPED_TRACE(path.constData());
        const QByteArray raw = answerToHead("POST " + path +
                                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                            large + "\r\n\r\n");
        EXPECT_TRUE(raw.startsWith("HTTP/1.1 401")) << raw.constData();
    }
    // A path that only contains an open word is no open route.
    EXPECT_EQ(cloudCall(root(), "GET", u"/support/tickets/auth/messages"_s).status, 401);
    // With an account's token the same large body is read.
    const QByteArray body(200 * 1024, ' ');
    const QByteArray raw = answerToHead(
        "POST /auth/user-details HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Authorization: " +
        tokens[u"asha"_s] + "\r\nContent-Length: " + large + "\r\n\r\n" + body);
    EXPECT_TRUE(raw.startsWith("HTTP/1.1 200")) << raw.left(200).constData();
}

// A multipart body of many small parts is read in one pass and refused past the part cap; one of
// a few parts is read as before.
TEST_F(CloudRequestGuardsTest, AMultipartBodyOfManyPartsIsRefusedQuickly)
{
    const QByteArray boundary = "b0undary";
    const QByteArray emptyPart = "--" + boundary + "\r\n\r\n\r\n";
    const QByteArray bareDelimiter = "--" + boundary + "\r\n"; // no head: not a part
    const auto upload = [&](int count, const QByteArray &part) {
        QByteArray body;
        for (int i = 0; i < count; ++i)
            body += part;
        body += "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
                "Content-Type: text/plain\r\n\r\nhello\r\n--" +
                boundary + "--\r\n";
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(root() + u"support/tickets/attachments"_s));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("multipart/form-data; boundary=" + boundary));
        request.setRawHeader("Authorization", tokens[u"asha"_s]);
        QNetworkReply *reply = network.post(request, body);
        (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 60000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    };
    EXPECT_EQ(upload(2, emptyPart), 201);
    EXPECT_EQ(upload(LoopbackCloudServer::Request::MaxFormParts + 5, emptyPart), 413);
    EXPECT_EQ(upload(65536, emptyPart), 413);
    // Reading stops at the first delimiter without a part behind it: the file is never reached.
    EXPECT_EQ(upload(20000, bareDelimiter), 422);
}
