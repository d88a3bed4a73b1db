/*
 * Runs a loopback cloud server inside the test and talks to it over HTTP as two accounts, asha and
 * ravi. The first test edits the server's database between two server lifetimes to create a token
 * clash that it then resolves through ordinary upserts. The others share a fixture that signs both
 * accounts in, and check the refusal of malformed copies, the limits on slow answers and
 * connections, and the upload cap. In several of them one account uses up a resource while the
 * other must still be served.
 */
#include "cloud_test_client.h"

#include "local_cloud/cloud_vendor_data.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/qr_order_cloud.h"
#include "local_cloud/support_desk.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The base time for copies. Later rounds pass 10:00 and 11:00, so each copy of a table is newer
// than the one the account already holds.
const QString Stamp = u"2026-12-14T09:00:00.000Z"_s;

QJsonObject tableCopy(int number, const QString &token, const QString &stamp = Stamp)
{
    return {{u"tableNumber"_s, number}, {u"qrToken"_s, token}, {u"updatedAt"_s, stamp}};
}

// Runs one SQL statement on the cloud's file, as an older cloud would have left it.
bool runOn(const QString &file, const QByteArray &sql)
{
    sqlite3 *db = nullptr;
    // SQLite can hand back a handle even when opening fails, so the failure path closes it too.
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // An UPDATE that matches no row still returns SQLITE_OK. Requiring a changed row makes the
    // test stop there instead of going on without the clash it needs.
    const bool ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                    sqlite3_changes(db) > 0;
    sqlite3_close(db);
    return ok;
}

// Posts one file of the given size as multipart form data and returns the HTTP status. If no
// answer comes within 30 seconds the status attribute is unset and the result is 0, which matches
// no expected status.
int uploadOf(const QString &root, const QByteArray &token, qsizetype size)
{
    QNetworkAccessManager network;
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QVariant(u"form-data; name=\"file\"; filename=\"log.txt\""_s));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QVariant(u"text/plain"_s));
    part.setBody(QByteArray(size, 'x'));
    multi->append(part);
    QNetworkRequest request(QUrl(root + u"support/tickets/attachments"_s));
    request.setRawHeader("Authorization", token);
    QNetworkReply *reply = network.post(request, multi);
    // The multipart body must live as long as the request that reads from it, so the reply owns it
    // and deletes it with itself.
    multi->setParent(reply);
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 30000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

} // namespace

// A QR token that tables of two accounts hold in a file from before tokens were checked places no
// order for either, and leaves both free to change their tables; a new code takes orders again.
TEST(LocalCloudOldData, ATokenTwoAccountsShareInAnOldFilePlacesNoOrder)
{
    QTemporaryDir dir;
    LoopbackCloudServer::Options options;
    options.databasePath = dir.filePath(u"cloud.sqlite"_s);
    QHash<QString, QByteArray> tokens;
    QHash<QString, QString> accounts;
    {
        // This server is gone at the end of the block, before runOn writes to its file and the
        // second server opens it. The tokens and account ids gathered here are used again
        // afterwards, so sign-ins have to survive the restart.
        LoopbackCloudServer cloud(options);
        for (const QString &name : {u"asha"_s, u"ravi"_s}) {
            tokens[name] = signedInAccount(cloud, name);
            ASSERT_FALSE(tokens[name].isEmpty());
            // The account id is needed to aim the SQL at ravi's row alone and to check the token's
            // owner at the end.
            accounts[name] = cloud.accounts().accountOf(tokens[name]).value_or(QString());
            ASSERT_EQ(cloudCall(cloud.apiRoot(), "POST", u"/vendor-data/tables/upsert"_s,
                                tableCopy(3, name + u"-t3"_s), tokens[name])
                          .status,
                      200);
        }
    }
    // Ravi's table carries asha's token, as a file written before tokens were checked may.
    ASSERT_TRUE(runOn(options.databasePath,
                      "UPDATE vendor_records SET data = json_set(data, '$.qrToken', 'asha-t3') "
                      "WHERE kind = 'tables' AND account = '" +
                          accounts[u"ravi"_s].toUtf8() + "'"));

    LoopbackCloudServer cloud(options);
    QrOrderCloud qr(cloud);
    const QJsonArray items{QJsonObject{{u"productId"_s, u"tea"_s}, {u"qty"_s, 1}}};
    const auto order = [&](const QString &token) {
        return cloudCall(cloud.apiRoot(), "POST", u"/dev/qr-order/order"_s,
                         {{u"table_token"_s, token}, {u"items"_s, items}})
            .status;
    };
    EXPECT_EQ(order(u"asha-t3"_s), 404);
    // Either owner may still change a table that holds it.
    for (const QString &name : {u"ravi"_s, u"asha"_s}) {
        SCOPED_TRACE(name.toStdString());
        // Both owners send the shared token again with a newer stamp. The change is applied, but
        // the clash remains, so the order after this loop still gets 404.
        const CloudAnswer changed =
            cloudCall(cloud.apiRoot(), "POST", u"/vendor-data/tables/upsert"_s,
                      tableCopy(3, u"asha-t3"_s, u"2026-12-14T10:00:00.000Z"_s), tokens[name]);
        EXPECT_TRUE(changed.body.value(u"applied"_s).toBool())
            << changed.body.value(u"detail"_s).toString().toStdString();
    }
    EXPECT_EQ(order(u"asha-t3"_s), 404);
    // New codes printed: each token orders for its own account again.
    for (const QString &name : {u"ravi"_s, u"asha"_s})
        ASSERT_TRUE(cloudCall(cloud.apiRoot(), "POST", u"/vendor-data/tables/upsert"_s,
                              tableCopy(3, name + u"-new"_s, u"2026-12-14T11:00:00.000Z"_s),
                              tokens[name])
                        .body.value(u"applied"_s)
                        .toBool());
    EXPECT_EQ(cloud.vendorData().accountOfTableToken(u"ravi-new"_s), accounts[u"ravi"_s]);
    EXPECT_EQ(order(u"ravi-new"_s), 200);
    // By now no table holds the old token, so it is refused as unknown and no longer as shared.
    EXPECT_EQ(order(u"asha-t3"_s), 404);
}

namespace {

// Gives each test a fresh server and a signed-in token for both accounts. A failed sign-in is a
// fatal failure in SetUp, so the test body does not run with an empty token.
class CloudAccountHygieneTest : public ::testing::Test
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

    LoopbackCloudServer cloud;
    QHash<QString, QByteArray> tokens;
};

} // namespace

// A copy whose fields are of the wrong kind is refused at the account and not kept: a table
// number sent as text would be kept under a name no till reads back.
TEST_F(CloudAccountHygieneTest, ACopyWithFieldsOfTheWrongKindIsRefused)
{
    struct Case
    {
        const char *name;
        QString kind;
        QJsonObject body;
        int status;
    };
    // 3.5 is a valid JSON number, so checking the type alone would let it through. A null QR token
    // counts as having none and is accepted, while the number 7 is refused.
    const Case cases[] = {
        {"a table number as text",
         u"tables"_s,
         {{u"tableNumber"_s, u"3"_s}, {u"updatedAt"_s, Stamp}},
         400},
        {"a table number with a fraction",
         u"tables"_s,
         {{u"tableNumber"_s, 3.5}, {u"updatedAt"_s, Stamp}},
         400},
        {"a QR token as a number",
         u"tables"_s,
         {{u"tableNumber"_s, 4}, {u"qrToken"_s, 7}, {u"updatedAt"_s, Stamp}},
         400},
        {"a stamp as a number",
         u"tables"_s,
         {{u"tableNumber"_s, 5}, {u"updatedAt"_s, 1765702800}},
         400},
        {"an order's items as text",
         u"orders"_s,
         {{u"orderId"_s, u"o-1"_s}, {u"items"_s, u"tea"_s}, {u"updatedAt"_s, Stamp}},
         400},
        {"an order's table as text",
         u"orders"_s,
         {{u"orderId"_s, u"o-2"_s},
          {u"tableNumber"_s, u"3"_s},
          {u"items"_s, QJsonArray()},
          {u"updatedAt"_s, Stamp}},
         400},
        {"a product id as a number",
         u"products"_s,
         {{u"id"_s, 9}, {u"name"_s, u"Tea"_s}, {u"updatedAt"_s, Stamp}},
         400},
        {"a table",
         u"tables"_s,
         {{u"tableNumber"_s, 6}, {u"qrToken"_s, u"t6"_s}, {u"updatedAt"_s, Stamp}},
         200},
        {"a table without a QR token",
         u"tables"_s,
         {{u"tableNumber"_s, 7}, {u"qrToken"_s, QJsonValue::Null}, {u"updatedAt"_s, Stamp}},
         200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CloudAnswer answer =
            cloudCall(cloud.apiRoot(), "POST", u"/vendor-data/"_s + c.kind + u"/upsert"_s, c.body,
                      tokens[u"asha"_s]);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 400)
            EXPECT_FALSE(answer.body.value(u"detail"_s).toString().isEmpty());
    }
    // Only tables 6 and 7 were accepted. The refused rows use other table numbers, so any of them
    // that was kept would raise this count above 2.
    const QJsonObject kept =
        cloudCall(cloud.apiRoot(), "GET", u"/vendor-data/bootstrap"_s, {}, tokens[u"asha"_s]).body;
    ASSERT_EQ(kept.value(u"tables"_s).toArray().size(), 2);
}

// The developer's slow path takes a bounded delay, and answers kept waiting by it hold no place a
// till needs: at the cap, the one waiting longest for its answer makes room.
TEST_F(CloudAccountHygieneTest, SlowAnswersAreBoundedAndMakeRoomAtTheCap)
{
    const QByteArray ravi = tokens[u"ravi"_s];
    // The values are one past the limit, a negative one, and 2 to the power 40, whose low 32 bits
    // are all zero: cut down to 32 bits it would pass as a delay of 0.
    for (const qint64 ms :
         {qint64(LoopbackCloudServer::MaxSlowMs) + 1, qint64(-5), qint64(1) << 40}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(cloudCall(cloud.apiRoot(), "POST", u"/dev/slow"_s,
                            {{u"path"_s, u"/vendor-data/bootstrap"_s}, {u"ms"_s, ms}}, ravi)
                      .status,
                  422);
    }
    // The limit itself is allowed. This call also sets up the rest of the test, since every
    // bootstrap request below is now held for that long.
    ASSERT_EQ(cloudCall(cloud.apiRoot(), "POST", u"/dev/slow"_s,
                        {{u"path"_s, u"/vendor-data/bootstrap"_s},
                         {u"ms"_s, LoopbackCloudServer::MaxSlowMs}},
                        ravi)
                  .status,
              200);
    LoopbackCloudServer::ConnectionLimits limits;
    // All the sockets come from the loopback address, so 15 of them pass the cap of 10 per address
    // while staying under the total of 20.
    limits.maxPerAddress = 10;
    limits.maxConnections = 20;
    cloud.setConnectionLimits(limits);
    // Holds the sockets open until the test ends; destroying one would close its connection and
    // free a place by itself.
    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    for (int i = 0; i < 15; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, cloud.port());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return socket->state() == QAbstractSocket::ConnectedState; }, 5000));
        // The blank line completes the request, so the server has a whole request to answer and
        // the socket is left waiting for the delayed reply.
        socket->write("GET /vendor-data/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                      ravi + "\r\n\r\n");
        // Runs the event loop between sockets so that the requests go out in the order they were
        // opened, which makes the front one the longest waiting.
        QTest::qWait(5);
        waiting.push_back(std::move(socket));
    }
    // Leaves time for the last requests to arrive and for closed connections to be noticed on the
    // client side.
    QTest::qWait(200);
    EXPECT_EQ(cloudCall(cloud.apiRoot(), "POST", u"/auth/login"_s,
                        {{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Secret#123"_s}})
                  .status,
              200);
    // The oldest waiting socket was disconnected to make room, well within the behaviour the login
    // above depends on.
    EXPECT_EQ(waiting.front()->state(), QAbstractSocket::UnconnectedState);
}

// Support uploads are capped per account: one account filling its share leaves the others theirs.
TEST_F(CloudAccountHygieneTest, SupportUploadsAreCappedPerAccount)
{
    // The cap is 1048576 bytes and each file 409600. Two make 819200 and fit; a third would make
    // 1228800 and gets 413. Ravi's upload would pass the same total if the cap were shared, so its
    // 201 shows that accounts are counted apart.
    cloud.supportDesk().setAttachmentCap(1024 * 1024);
    const qsizetype size = 400 * 1024;
    EXPECT_EQ(uploadOf(cloud.apiRoot(), tokens[u"asha"_s], size), 201);
    EXPECT_EQ(uploadOf(cloud.apiRoot(), tokens[u"asha"_s], size), 201);
    EXPECT_EQ(uploadOf(cloud.apiRoot(), tokens[u"asha"_s], size), 413);
    EXPECT_EQ(uploadOf(cloud.apiRoot(), tokens[u"ravi"_s], size), 201);
}
