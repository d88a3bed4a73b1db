#include "cloud_test_client.h"

#include "local_cloud/cloud_accounts.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/qr_order_cloud.h"

#include <QJsonArray>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One account's till on "/ws/pos": what it was sent.
struct Till
{
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    QList<QJsonObject> received;

    [[nodiscard]] QList<QJsonObject> ofType(const QString &type) const
    {
        QList<QJsonObject> matching;
        for (const QJsonObject &message : received) {
            if (message.value(u"type"_s).toString() == type)
                matching << message;
        }
        return matching;
    }
};

// Two accounts signed in on the local cloud, each with a till connected to the relay socket, a
// table 3 of its own token pushed, and a menu of its own published.
class QrOrderCloudTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud.requireSignedIn(true);
        for (const QString &name : {u"asha"_s, u"ravi"_s}) {
            const QByteArray token = signedInAccount(cloud, name);
            ASSERT_FALSE(token.isEmpty());
            tokens[name] = token;
            accounts[name] = cloud.accounts().accountOf(token).value_or(QString());
            ASSERT_EQ(cloudCall(cloud.apiRoot(), "POST", u"/vendor-data/tables/upsert"_s,
                                QJsonObject{{u"tableNumber"_s, 3},
                                            {u"qrToken"_s, QString(name + u"-t3"_s)},
                                            {u"updatedAt"_s, u"2026-12-14T09:00:00.000Z"_s}},
                                token)
                          .status,
                      200);
            ASSERT_EQ(cloudCall(cloud.apiRoot(), "POST", u"/qr-order/menu-sync"_s,
                                QJsonObject{{u"restaurant_name"_s, QString(name + u"'s"_s)},
                                            {u"categories"_s, QJsonArray()}},
                                token)
                          .status,
                      200);
            Till &till = tills[name];
            QWebSocket *socket = till.socket.get();
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [&till](const QString &text) {
                                 till.received << QJsonDocument::fromJson(text.toUtf8()).object();
                             });
            QObject::connect(socket, &QWebSocket::connected, socket, [socket, token] {
                socket->sendTextMessage(u"{\"type\":\"auth\",\"access_token\":\"%1\"}"_s.arg(
                    QString::fromLatin1(token)));
            });
            socket->open(QUrl(u"ws://127.0.0.1:%1/ws/pos"_s.arg(cloud.port())));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !till.ofType(u"connected"_s).isEmpty(); }, 5000));
        }
    }

    CloudAnswer post(const QString &path, const QJsonObject &body)
    {
        return cloudCall(cloud.apiRoot(), "POST", path, body);
    }
    // Runs the loop until the till has `count` messages of the type.
    bool heard(const QString &name, const QString &type, int count)
    {
        return QTest::qWaitFor([&] { return tills[name].ofType(type).size() >= count; }, 5000);
    }

    LoopbackCloudServer cloud;
    QrOrderCloud qr{cloud};
    QHash<QString, QByteArray> tokens;
    QHash<QString, QString> accounts;
    std::map<QString, Till> tills;
};

} // namespace

// A guest's order or waiter call reaches only the tills of the account whose table it is: the
// table's token decides, with the account beside it as the cloud ordering page sends it; the
// account and a table number alone (both public) name no table.
TEST_F(QrOrderCloudTest, AnOrderOrACallReachesOnlyItsAccountsTills)
{
    const QJsonArray items{QJsonObject{{u"productId"_s, u"tea"_s}, {u"qty"_s, 2}}};
    struct Case
    {
        const char *name;
        QString path;
        QJsonObject body;
        QString type;
        QString account; // whose till hears it
    };
    const Case cases[] = {
        {"an order by ravi's table token",
         u"/dev/qr-order/order"_s,
         {{u"table_token"_s, u"ravi-t3"_s}, {u"items"_s, items}},
         u"order"_s,
         u"ravi"_s},
        {"an order from asha's ordering page",
         u"/dev/qr-order/order"_s,
         {{u"vendor_id"_s, accounts[u"asha"_s]},
          {u"table_token"_s, u"asha-t3"_s},
          {u"items"_s, items}},
         u"order"_s,
         u"asha"_s},
        {"a call by asha's table token",
         u"/dev/qr-order/waiter-call"_s,
         {{u"table_token"_s, u"asha-t3"_s}},
         u"waiter_call"_s,
         u"asha"_s},
        {"a call from ravi's ordering page",
         u"/dev/qr-order/waiter-call"_s,
         {{u"vendor_id"_s, accounts[u"ravi"_s]}, {u"table_token"_s, u"ravi-t3"_s}},
         u"waiter_call"_s,
         u"ravi"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QHash<QString, qsizetype> before;
        for (const auto &[name, till] : tills)
            before[name] = till.ofType(c.type).size();
        ASSERT_EQ(post(c.path, c.body).status, 200);
        ASSERT_TRUE(heard(c.account, c.type, int(before[c.account]) + 1));
        const QJsonObject message = tills[c.account].ofType(c.type).last();
        EXPECT_EQ(message.value(u"table_token"_s).toString(), c.account + u"-t3"_s);
        EXPECT_EQ(message.value(u"sender"_s).toString(), u"127.0.0.1"_s); // the till's caps
        // The other till heard nothing: a message to it would have come first.
        const QString other = c.account == u"asha"_s ? u"ravi"_s : u"asha"_s;
        const int calls = int(tills[other].ofType(u"waiter_call"_s).size());
        EXPECT_EQ(post(u"/dev/qr-order/waiter-call"_s,
                       QJsonObject{{u"table_token"_s, QString(other + u"-t3"_s)}})
                      .status,
                  200);
        ASSERT_TRUE(heard(other, u"waiter_call"_s, calls + 1));
        EXPECT_EQ(tills[other].ofType(c.type).size() - (c.type == u"waiter_call"_s ? 1 : 0),
                  before[other]);
    }

    // A token of no account's table, a token with another account, or an account and a table
    // number without the token reach no till.
    const qsizetype ashaHeard = tills[u"asha"_s].received.size();
    const struct
    {
        const char *name;
        QString path;
        QJsonObject body;
        int status;
    } refused[] = {
        {"an unknown token",
         u"/dev/qr-order/order"_s,
         {{u"table_token"_s, u"nobody"_s}, {u"items"_s, items}},
         404},
        {"a table number alone",
         u"/dev/qr-order/order"_s,
         {{u"table"_s, 3}, {u"items"_s, items}},
         422},
        {"an order by account and number",
         u"/dev/qr-order/order"_s,
         {{u"vendor_id"_s, accounts[u"asha"_s]}, {u"table"_s, 3}, {u"items"_s, items}},
         422},
        {"a call by account and number",
         u"/dev/qr-order/waiter-call"_s,
         {{u"vendor_id"_s, accounts[u"asha"_s]}, {u"table"_s, 3}},
         422},
        {"asha's token with ravi's account",
         u"/dev/qr-order/order"_s,
         {{u"vendor_id"_s, accounts[u"ravi"_s]},
          {u"table_token"_s, u"asha-t3"_s},
          {u"items"_s, items}},
         404},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post(c.path, c.body).status, c.status);
    }
    // A call by the token comes behind anything the refused ones would have sent.
    ASSERT_EQ(post(u"/dev/qr-order/waiter-call"_s, {{u"table_token"_s, u"asha-t3"_s}}).status, 200);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tills[u"asha"_s].received.size() > ashaHeard; }, 5000));
    EXPECT_EQ(tills[u"asha"_s].received.size(), ashaHeard + 1);

    // Each account's menu is its own.
    for (const QString &name : {u"asha"_s, u"ravi"_s}) {
        QUrlQuery query;
        query.addQueryItem(u"vendor_id"_s, accounts[name]);
        const CloudAnswer menu =
            cloudCall(cloud.apiRoot(), "GET", u"/dev/qr-order/menu"_s, {}, {}, query);
        EXPECT_EQ(menu.status, 200);
        EXPECT_EQ(menu.body.value(u"restaurant_name"_s).toString(), name + u"'s"_s);
    }
}

// A table token belongs to the account that holds it: another account's upsert naming it is
// refused, and the token's orders keep going to its own account, whichever till connects first.
TEST_F(QrOrderCloudTest, ATableTokenBelongsToOneAccount)
{
    const CloudAnswer copied = cloudCall(cloud.apiRoot(), "POST", u"/vendor-data/tables/upsert"_s,
                                         QJsonObject{{u"tableNumber"_s, 7},
                                                     {u"qrToken"_s, u"asha-t3"_s},
                                                     {u"updatedAt"_s, u"2026-12-14T10:00:00.000Z"_s}},
                                         tokens[u"ravi"_s]);
    EXPECT_EQ(copied.status, 200);
    EXPECT_FALSE(copied.body.value(u"applied"_s).toBool(true));
    EXPECT_FALSE(copied.body.value(u"detail"_s).toString().isEmpty());
    const QJsonArray raviTables =
        cloudCall(cloud.apiRoot(), "GET", u"/vendor-data/bootstrap"_s, {}, tokens[u"ravi"_s])
            .body.value(u"tables"_s)
            .toArray();
    ASSERT_EQ(raviTables.size(), 1);
    EXPECT_EQ(raviTables[0][u"qrToken"_s].toString(), u"ravi-t3"_s);
    // Asha's own table keeps its token through a later change.
    EXPECT_TRUE(cloudCall(cloud.apiRoot(), "POST", u"/vendor-data/tables/upsert"_s,
                          QJsonObject{{u"tableNumber"_s, 3},
                                      {u"qrToken"_s, u"asha-t3"_s},
                                      {u"updatedAt"_s, u"2026-12-14T11:00:00.000Z"_s}},
                          tokens[u"asha"_s])
                    .body.value(u"applied"_s)
                    .toBool());

    // Both tills reconnect, ravi's first.
    qr.dropTills();
    ASSERT_TRUE(QTest::qWaitFor([&] { return qr.tillsConnected() == 0; }, 5000));
    for (const QString &name : {u"ravi"_s, u"asha"_s}) {
        const int connectedBefore = int(tills[name].ofType(u"connected"_s).size());
        tills[name].socket->open(QUrl(u"ws://127.0.0.1:%1/ws/pos"_s.arg(cloud.port())));
        ASSERT_TRUE(heard(name, u"connected"_s, connectedBefore + 1));
    }
    const int raviOrders = int(tills[u"ravi"_s].ofType(u"order"_s).size());
    const int ashaOrders = int(tills[u"asha"_s].ofType(u"order"_s).size());
    const CloudAnswer sent = post(
        u"/dev/qr-order/order"_s,
        {{u"table_token"_s, u"asha-t3"_s},
         {u"items"_s, QJsonArray{QJsonObject{{u"productId"_s, u"tea"_s}, {u"qty"_s, 1}}}}});
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(sent.body.value(u"sent"_s).toInt(), 1);
    ASSERT_TRUE(heard(u"asha"_s, u"order"_s, ashaOrders + 1));
    EXPECT_EQ(tills[u"ravi"_s].ofType(u"order"_s).size(), raviOrders);
}

// A token is found from the account's tables alone, whether or not a till of it listens now; a
// token no table holds is answered at once.
TEST_F(QrOrderCloudTest, ATokenIsFoundFromTheTablesAlone)
{
    qr.dropTills();
    ASSERT_TRUE(QTest::qWaitFor([&] { return qr.tillsConnected() == 0; }, 5000));
    const QJsonArray items{QJsonObject{{u"productId"_s, u"tea"_s}, {u"qty"_s, 1}}};
    const CloudAnswer known =
        post(u"/dev/qr-order/order"_s, {{u"table_token"_s, u"asha-t3"_s}, {u"items"_s, items}});
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(known.body.value(u"sent"_s).toInt(-1), 0);
    EXPECT_EQ(post(u"/dev/qr-order/waiter-call"_s, {{u"table_token"_s, u"ravi-t3"_s}}).status, 200);
    EXPECT_EQ(
        post(u"/dev/qr-order/order"_s, {{u"table_token"_s, u"unknown"_s}, {u"items"_s, items}})
            .status,
        404);
}
