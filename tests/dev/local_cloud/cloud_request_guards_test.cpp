#include "cloud_test_client.h"

#include "local_cloud/cloud_accounts.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/support_desk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTcpSocket>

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

    const QJsonObject slow{{u"path"_s, u"/vendor-data/bootstrap"_s}, {u"ms"_s, 600000}};
    EXPECT_EQ(cloudCall(root(), "POST", u"/dev/slow"_s, slow).status, 401);
    EXPECT_EQ(cloudCall(root(), "POST", u"/dev/slow"_s, slow, tokens[u"ravi"_s]).status, 200);
    // Asha's answers come as before (a delay of ravi's would hold this one for ten minutes).
    EXPECT_EQ(cloudCall(root(), "GET", u"/vendor-data/bootstrap"_s, {}, tokens[u"asha"_s]).status,
              200);
    EXPECT_EQ(cloudCall(root(), "POST", u"/dev/slow"_s,
                        {{u"path"_s, u"/vendor-data/bootstrap"_s}, {u"ms"_s, 0}}, tokens[u"ravi"_s])
                  .status,
              200);
}
