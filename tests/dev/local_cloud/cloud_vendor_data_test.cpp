/*
 * Plays tills that send tables, products, orders, stock movements and stays to the local cloud,
 * and checks which copy the account keeps when copies disagree. The fixture runs a server over a
 * temporary SQLite file and signs in two accounts; requests go through vendorCall, which blocks
 * until the answer is in. Upserts are sent in a fixed order, because an answer depends on what the
 * account already holds, and the result is read back from the bootstrap or the history routes. The
 * last test skips HTTP and feeds CloudVendorData directly.
 */
#include "local_cloud/cloud_accounts.h"
#include "local_cloud/cloud_vendor_data.h"
#include "local_cloud/loopback_cloud_server.h"
#include "models/restaurant_order.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What came back from one request. The status is 0 when the reply carries no HTTP status, and the
// body is empty when the reply is not a JSON object.
struct VendorAnswer
{
    int status = 0;
    QJsonObject body;
};

// Sends one request and runs a local event loop until the reply finishes, so tests can read as
// straight steps. The root is joined as it stands and the path loses its first character, so
// "/auth/login" adds "auth/login"; a path passed without its slash would lose a letter.
VendorAnswer vendorCall(const QString &root, const QByteArray &method, const QString &path,
            const QJsonObject &body, const QByteArray &token, const QUrlQuery &query = {})
{
    QNetworkAccessManager network;
    QUrl url(root + path.mid(1));
    // This replaces the whole query of the URL, so parameters have to come in `query`; those
    // written into `path` would be lost.
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The token is sent as it was handed out, with no scheme word before it. signIn passes an
    // empty one, having none yet.
    request.setRawHeader("Authorization", token);
    QNetworkReply *reply = network.sendCustomRequest(
        request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Status and body are taken out by value here, because the reply belongs to `network`, which
    // is destroyed when this function returns.
    VendorAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return answer;
}

// The local cloud over a SQLite file, with two accounts signed in.
class CloudVendorDataTest : public ::testing::Test
{
protected:
    // The order matters: the server has to run before accounts can be made on it, and signing in
    // needs the accounts. Accounts are created directly on the server object, while the sign-ins
    // go over HTTP like a till's.
    void SetUp() override
    {
        start();
        for (const QString &email : {u"asha@example.in"_s, u"ravi@example.in"_s}) {
            ASSERT_EQ(server->accounts()
                          .createAccount({{u"email"_s, email},
                                          {u"password"_s, u"Secret#123"_s},
                                          {u"owner_name"_s, u"Owner"_s},
                                          {u"restaurant_name"_s, u"Kitchen"_s}})
                          .status,
                      200);
        }
        asha = signIn(u"asha@example.in"_s);
        ravi = signIn(u"ravi@example.in"_s);
    }
    // Starts a server over the same database file, also as a restart in the middle of a test. The
    // old server is destroyed first; without the reset it would live until the assignment, with
    // the new one already open on the file. Tests go on using the tokens from SetUp afterwards, so
    // a sign-in has to outlast the server that gave it.
    void start()
    {
        server.reset();
        LoopbackCloudServer::Options options;
        options.databasePath = dir.filePath(u"cloud.sqlite"_s);
        server = std::make_unique<LoopbackCloudServer>(options);
    }
    // Returns the access token, or an empty array when the answer holds none. Both accounts sign
    // in with the same device id, so what keeps them apart in these tests is the token.
    QByteArray signIn(const QString &email)
    {
        const VendorAnswer in = vendorCall(server->apiRoot(), "POST", u"/auth/login"_s,
                               {{u"email"_s, email},
                                {u"password"_s, u"Secret#123"_s},
                                {u"device_id"_s, u"dev-1"_s},
                                {u"device_label"_s, u"Windows Desktop"_s}},
                               {});
        return in.body.value(u"token"_s).toString().toLatin1();
    }
    VendorAnswer post(const QByteArray &token, const QString &path, const QJsonObject &body)
    {
        return vendorCall(server->apiRoot(), "POST", path, body, token);
    }
    // For reads that should succeed, as it expects status 200 itself; tests of a refusal call
    // vendorCall. The check is an EXPECT because a function returning a value cannot use ASSERT,
    // so the body is returned even after a failure.
    QJsonObject get(const QByteArray &token, const QString &path, const QUrlQuery &query = {})
    {
        const VendorAnswer answer = vendorCall(server->apiRoot(), "GET", path, {}, token, query);
        EXPECT_EQ(answer.status, 200) << path.toStdString();
        return answer.body;
    }
    // Lists one field of each item in the order received. Numbers become text, so table 5 is
    // compared as "5". An item lacking the field still adds an empty string, which makes a stray
    // record show up in the comparison, and a value that is no array gives an empty list.
    static QStringList idsOf(const QJsonValue &list, const QString &field)
    {
        QStringList ids;
        for (const QJsonValue &item : list.toArray()) {
            const QJsonValue id = item.toObject().value(field);
            ids << (id.isDouble() ? QString::number(id.toInt()) : id.toString());
        }
        return ids;
    }

    // Declared before the server so that it is destroyed after it: the directory is removed once
    // the server using the file in it is gone.
    QTemporaryDir dir;
    std::unique_ptr<LoopbackCloudServer> server;
    QByteArray asha;
    QByteArray ravi;
};

// An order with no items. That matters when it is cancelled: such a bill is accepted but does not
// appear in the history, so a test that wants a cancelled order listed adds a line with withLine.
// The creation time is fixed at 09:00 and only the update stamp varies, since the stamp is what
// the copies compete on.
QJsonObject vendorOrder(const QString &id, const QString &status, const QString &updatedAt)
{
    return {{u"orderId"_s, id},
            {u"status"_s, status},
            {u"context"_s, QJsonObject{{u"orderType"_s, u"quickBill"_s}}},
            {u"createdAt"_s, u"2026-12-14T09:00:00.000Z"_s},
            {u"updatedAt"_s, updatedAt}};
}

// Takes the order by value, so the caller's copy keeps its empty list.
QJsonObject withLine(QJsonObject order)
{
    order.insert(u"items"_s,
                 QJsonArray{QJsonObject{{u"product"_s, QJsonObject{{u"id"_s, u"p1"_s},
                                                                   {u"name"_s, u"Paneer Tikka"_s},
                                                                   {u"price"_s, 240}}},
                                        {u"qty"_s, 1}}});
    return order;
}

} // namespace

// Sends one account newer, older and unstamped copies, restarts the server and checks what was
// kept, then looks from the other account and through the history routes.
TEST_F(CloudVendorDataTest, EachAccountKeepsItsNewestCopiesAcrossARestart)
{
    const QString t1 = u"2026-12-14T09:00:00.000Z"_s;
    const QString t2 = u"2026-12-14T09:05:00.000Z"_s;
    struct Upsert
    {
        const char *name;
        QString path;
        QJsonObject map;
        // The whole expected body once `current` is taken out; it is compared as an object, so an
        // unexpected extra field fails too.
        QJsonObject answer;
    };
    // The rows build on one another and must stay in this order. Table 5 is stored with amount 250
    // at 09:05, so the copy with 100 from 09:00 is refused. In the same way O1 stays open at 09:05
    // against a paid copy from 09:00, and that refusal also names the status and stamp that stand.
    const Upsert upserts[] = {
        {"table", u"/vendor-data/tables/upsert"_s,
         {{u"tableNumber"_s, 5}, {u"amount"_s, 250}, {u"updatedAt"_s, t2}},
         {{u"applied"_s, true}}},
        {"older table copy", u"/vendor-data/tables/upsert"_s,
         {{u"tableNumber"_s, 5}, {u"amount"_s, 100}, {u"updatedAt"_s, t1}},
         {{u"applied"_s, false}}},
        {"running order", u"/vendor-data/orders/upsert"_s, vendorOrder(u"O1"_s, u"open"_s, t2),
         {{u"applied"_s, true}}},
        {"older order copy", u"/vendor-data/orders/upsert"_s, vendorOrder(u"O1"_s, u"paid"_s, t1),
         {{u"applied"_s, false}, {u"currentStatus"_s, u"open"_s}, {u"currentUpdatedAt"_s, t2}}},
        {"paid order", u"/vendor-data/orders/upsert"_s, vendorOrder(u"O2"_s, u"paid"_s, t1),
         {{u"applied"_s, true}}},
        {"cancelled order", u"/vendor-data/orders/upsert"_s,
         withLine(vendorOrder(u"O3"_s, u"cancelled"_s, t1)), {{u"applied"_s, true}}},
        {"empty bill let go", u"/vendor-data/orders/upsert"_s,
         vendorOrder(u"O4"_s, u"cancelled"_s, t1), {{u"applied"_s, true}}},
        {"copy without a time", u"/vendor-data/products/upsert"_s,
         {{u"id"_s, u"p1"_s}, {u"name"_s, u"Paneer Tikka"_s}}, {{u"applied"_s, true}}},
        {"product to delete", u"/vendor-data/products/upsert"_s,
         {{u"id"_s, u"p2"_s}, {u"name"_s, u"Naan"_s}}, {{u"applied"_s, true}}},
        {"stay", u"/vendor-data/room-bookings/upsert"_s,
         {{u"bookingId"_s, u"b1"_s}, {u"roomNumber"_s, u"101"_s}}, {{u"applied"_s, true}}},
    };
    for (const Upsert &u : upserts) {
        SCOPED_TRACE(u.name);
        const VendorAnswer answer = post(asha, u.path, u.map);
        EXPECT_EQ(answer.status, 200);
        QJsonObject body = answer.body;
        body.remove(u"current"_s); // the account's copy that stands (below)
        EXPECT_EQ(body, u.answer);
    }
    // A refusal carries the account's copy, which the till takes at once.
    EXPECT_EQ(post(asha, u"/vendor-data/tables/upsert"_s,
                   {{u"tableNumber"_s, 5}, {u"amount"_s, 100}, {u"updatedAt"_s, t1}})
                  .body.value(u"current"_s),
              QJsonObject({{u"tableNumber"_s, 5}, {u"amount"_s, 250}, {u"updatedAt"_s, t2}}));
    // Deleted before the restart, so p2 must be missing from the bootstrap below; if it came back,
    // the delete was not kept in the file.
    EXPECT_EQ(post(asha, u"/vendor-data/products/delete"_s, {{u"id"_s, u"p2"_s}}).status, 200);
    // Recorded on the paid O2, and read back after the restart as `voided` on that order in the
    // history.
    EXPECT_EQ(post(asha, u"/vendor-data/orders/void-refund-state"_s,
                   {{u"orderId"_s, u"O2"_s}, {u"voided"_s, true}, {u"voidReason"_s, u"wrong"_s},
                    {u"refunds"_s, QJsonArray{}}})
                  .status,
              200);
    EXPECT_EQ(post(asha, u"/vendor-data/stock-movements/upsert"_s,
                   {{u"id"_s, u"m1"_s}, {u"timestamp"_s, u"2026-12-14T10:00:00.000Z"_s}})
                  .status,
              200);

    start(); // a second server over the same file
    const QJsonObject kept = get(asha, u"/vendor-data/bootstrap"_s);
    EXPECT_EQ(idsOf(kept.value(u"tables"_s), u"tableNumber"_s), QStringList{u"5"_s});
    EXPECT_EQ(kept.value(u"tables"_s).toArray().first().toObject().value(u"amount"_s).toInt(), 250);
    // O1 alone still runs: O2 was paid, O3 and O4 were cancelled, and closed orders belong to the
    // history.
    EXPECT_EQ(idsOf(kept.value(u"activeOrders"_s), u"orderId"_s), QStringList{u"O1"_s});
    EXPECT_EQ(idsOf(kept.value(u"products"_s), u"id"_s), QStringList{u"p1"_s});
    EXPECT_EQ(idsOf(kept.value(u"roomBookings"_s), u"bookingId"_s), QStringList{u"b1"_s});
    // No floor was ever sent, yet the key must hold an array, even if an empty one, so a reader
    // need not treat a missing list as a case of its own.
    EXPECT_TRUE(kept.value(u"floors"_s).isArray());
    EXPECT_FALSE(kept.contains(u"settings"_s)); // the devices keep their own

    // The other account sees none of it.
    const QJsonObject other = get(ravi, u"/vendor-data/bootstrap"_s);
    for (const QString &key : {u"tables"_s, u"activeOrders"_s, u"products"_s, u"roomBookings"_s})
        EXPECT_TRUE(other.value(key).toArray().isEmpty()) << key.toStdString();

    // History: the closed orders in range, with their void; events by their own time. An empty
    // bill let go was never a bill.
    QUrlQuery range;
    // The range covers the whole of the 14th, and pages are counted from 0.
    range.addQueryItem(u"from"_s, u"2026-12-14T00:00:00.000Z"_s);
    range.addQueryItem(u"to"_s, u"2026-12-14T23:59:59.000Z"_s);
    range.addQueryItem(u"page"_s, u"0"_s);
    range.addQueryItem(u"pageSize"_s, u"200"_s);
    const QJsonArray closed = get(asha, u"/vendor-data/orders/history"_s, range)
                                  .value(u"orders"_s).toArray();
    // O2 was paid and O3 was cancelled with a line on it, so both are listed; O4 was cancelled
    // empty and is left out. The extra parentheses keep the preprocessor from splitting the macro
    // argument at the comma inside the braces.
    EXPECT_EQ(idsOf(closed, u"orderId"_s), (QStringList{u"O2"_s, u"O3"_s}));
    EXPECT_TRUE(closed.first().toObject().value(u"voided"_s).toBool());
    EXPECT_EQ(idsOf(get(asha, u"/vendor-data/stock-movements/history"_s, range)
                        .value(u"movements"_s),
                    u"id"_s),
              QStringList{u"m1"_s});
    // The same account asked about the day before must get nothing, which shows that the range
    // really filters.
    QUrlQuery before;
    before.addQueryItem(u"from"_s, u"2026-12-13T00:00:00.000Z"_s);
    before.addQueryItem(u"to"_s, u"2026-12-13T23:59:59.000Z"_s);
    EXPECT_TRUE(get(asha, u"/vendor-data/orders/history"_s, before)
                    .value(u"orders"_s).toArray().isEmpty());
    // Stays are asked for without a range here, and b1, which was sent without dates, is still
    // listed.
    EXPECT_EQ(idsOf(get(asha, u"/vendor-data/room-bookings/history"_s).value(u"bookings"_s),
                    u"bookingId"_s),
              QStringList{u"b1"_s});
}

// Covers the cases where the later stamp must not win: a closed order is not reopened, and a table
// copy with a missing stamp or one far in the future is refused.
TEST_F(CloudVendorDataTest, AClosedOrderNeverRunsAgainAndACopyWithoutAUsableStampLoses)
{
    const QString t1 = u"2026-12-14T09:00:00.000Z"_s;
    const QString t2 = u"2026-12-14T09:05:00.000Z"_s;
    const QString t3 = u"2026-12-14T09:10:00.000Z"_s;
    // Reckoned from the machine's clock, so it lies a year ahead whenever the test runs; a fixed
    // date would one day be in the past.
    const QString nextYear =
        QDateTime::currentDateTimeUtc().addYears(1).toString(Qt::ISODateWithMs);
    // Shared by the refusals of O1. The stamp is that of the settle, t2, although the refused
    // copies carry t3: a refused copy must not move it.
    const QJsonObject refusedPaid{
        {u"applied"_s, false}, {u"currentStatus"_s, u"paid"_s}, {u"currentUpdatedAt"_s, t2}};
    const QJsonObject applied{{u"applied"_s, true}};
    struct Upsert
    {
        const char *name;
        QString path;
        QJsonObject map;
        QJsonObject answer;
    };
    const QString orders = u"/vendor-data/orders/upsert"_s;
    const QString tables = u"/vendor-data/tables/upsert"_s;
    // The rows run in order against one account. O1 is paid at 09:05, so open and cancelled copies
    // from 09:10 are refused. O4 is cancelled at 09:05: a served copy from 09:10 loses, but a paid
    // one with the same stamp is taken. Table 7 is refused although the account holds no such
    // table, so a stamp a year ahead is turned down even without a rival copy.
    const Upsert upserts[] = {
        {"running", orders, vendorOrder(u"O1"_s, u"open"_s, t1), applied},
        {"paid", orders, vendorOrder(u"O1"_s, u"paid"_s, t2), applied},
        // An edit another till made just before it saw the settle.
        {"running copy stamped later", orders, vendorOrder(u"O1"_s, u"open"_s, t3), refusedPaid},
        {"cancelled copy stamped later", orders, vendorOrder(u"O1"_s, u"cancelled"_s, t3),
         refusedPaid},
        {"cancelled", orders, withLine(vendorOrder(u"O4"_s, u"cancelled"_s, t2)), applied},
        {"running copy of a cancelled one",
         orders,
         vendorOrder(u"O4"_s, u"served"_s, t3),
         {{u"applied"_s, false},
          {u"currentStatus"_s, u"cancelled"_s},
          {u"currentUpdatedAt"_s, t2}}},
        {"paid over cancelled, stamped later", orders, vendorOrder(u"O4"_s, u"paid"_s, t3),
         applied},
        {"table",
         tables,
         {{u"tableNumber"_s, 6}, {u"status"_s, u"running"_s}, {u"updatedAt"_s, t2}},
         applied},
        {"table without a stamp",
         tables,
         {{u"tableNumber"_s, 6}, {u"status"_s, u"available"_s}},
         {{u"applied"_s, false}}},
        {"table stamped next year",
         tables,
         {{u"tableNumber"_s, 6}, {u"status"_s, u"available"_s}, {u"updatedAt"_s, nextYear}},
         {{u"applied"_s, false}}},
        {"new table stamped next year",
         tables,
         {{u"tableNumber"_s, 7}, {u"updatedAt"_s, nextYear}},
         {{u"applied"_s, false}}},
    };
    for (const Upsert &u : upserts) {
        SCOPED_TRACE(u.name);
        const VendorAnswer answer = post(asha, u.path, u.map);
        EXPECT_EQ(answer.status, 200);
        QJsonObject body = answer.body;
        body.remove(u"current"_s); // the account's copy that stands (below)
        EXPECT_EQ(body, u.answer);
    }

    // A void recorded on the paid order stays when the paid copy is sent again: the bill stands
    // as it closed.
    post(asha, u"/vendor-data/orders/void-refund-state"_s,
         {{u"orderId"_s, u"O1"_s}, {u"voided"_s, true}, {u"voidReason"_s, u"wrong"_s}});
    // Stamped later than the settle and without the void, so taking this copy would wipe the void
    // out.
    QJsonObject again = post(asha, orders, vendorOrder(u"O1"_s, u"paid"_s, t3)).body;
    // take() also removes `current` from the answer, which is why this check comes before the
    // comparison of what is left.
    EXPECT_TRUE(again.take(u"current"_s).toObject().value(u"voided"_s).toBool());
    EXPECT_EQ(again, refusedPaid);

    const QJsonObject kept = get(asha, u"/vendor-data/bootstrap"_s);
    EXPECT_TRUE(kept.value(u"activeOrders"_s).toArray().isEmpty());
    // Table 7 is missing because its one copy was refused, and table 6 still has the status of its
    // only usable copy.
    EXPECT_EQ(idsOf(kept.value(u"tables"_s), u"tableNumber"_s), QStringList{u"6"_s});
    EXPECT_EQ(kept.value(u"tables"_s).toArray().first().toObject().value(u"status"_s).toString(),
              u"running"_s);
    QUrlQuery range;
    range.addQueryItem(u"from"_s, u"2026-12-14T00:00:00.000Z"_s);
    range.addQueryItem(u"to"_s, u"2026-12-14T23:59:59.000Z"_s);
    const QJsonArray closed =
        get(asha, u"/vendor-data/orders/history"_s, range).value(u"orders"_s).toArray();
    // An ASSERT, because the lines below index both entries. O4 must read paid here: the settle
    // replaced the cancel.
    ASSERT_EQ(idsOf(closed, u"orderId"_s), (QStringList{u"O1"_s, u"O4"_s}));
    EXPECT_EQ(closed.at(0).toObject().value(u"status"_s).toString(), u"paid"_s);
    EXPECT_TRUE(closed.at(0).toObject().value(u"voided"_s).toBool());
    EXPECT_EQ(closed.at(1).toObject().value(u"status"_s).toString(), u"paid"_s);
}

// Stock travels as movements: a tracked product's stock at the account is the sum of the
// movements it accepted, each once, whatever figure the devices' product copies carry and in
// whatever order the movement and its product arrive.
TEST_F(CloudVendorDataTest, TheAccountsStockIsTheSumOfItsMovementsEachCountedOnce)
{
    // A product as a device would send it, where `stock` is the figure on that device's copy and
    // not what the account should end up with. It is tracked unless a test says otherwise.
    const auto product = [](const QString &id, int stock, const QString &updatedAt,
                            bool tracked = true) {
        return QJsonObject{{u"id"_s, id},           {u"name"_s, QString(u"Tea "_s + id)},
                           {u"stockQuantity"_s, stock}, {u"trackInventory"_s, tracked},
                           {u"updatedAt"_s, updatedAt}};
    };
    // A change in stock, negative for a sale. The id is what makes a repeated movement
    // recognisable, so sending the same one twice means reusing the id.
    const auto movement = [](const QString &id, const QString &productId, int delta) {
        return QJsonObject{{u"id"_s, id},
                           {u"timestamp"_s, u"2026-12-14T10:00:00.000"_s},
                           {u"productId"_s, productId},
                           {u"delta"_s, delta},
                           {u"reason"_s, u"sale"_s}};
    };
    // Reads the figure afresh from the bootstrap. A product that is not there gives nullopt
    // instead of 0, so it cannot pass for one that is out of stock.
    const auto stockOf = [&](const QString &id) -> std::optional<int> {
        for (const QJsonValue &p : get(asha, u"/vendor-data/bootstrap"_s).value(u"products"_s).toArray()) {
            if (p.toObject().value(u"id"_s).toString() == id)
                return p.toObject().value(u"stockQuantity"_s).toInt();
        }
        return std::nullopt;
    };
    const auto upsertProduct = [&](const QJsonObject &map) {
        return post(asha, u"/vendor-data/products/upsert"_s, map).body;
    };
    // Checks the status alone: a movement sent a second time must be answered with 200 as well,
    // though it adds nothing.
    const auto upsertMovement = [&](const QJsonObject &map) {
        EXPECT_EQ(post(asha, u"/vendor-data/stock-movements/upsert"_s, map).status, 200);
    };
    const QString t1 = u"2026-12-14T09:00:00.000Z"_s;
    const QString t2 = u"2026-12-14T09:05:00.000Z"_s;
    const QString t3 = u"2026-12-14T09:10:00.000Z"_s;

    // A new product with its opening stock of 10, the movement before or after the product.
    upsertProduct(product(u"a"_s, 10, t1));
    upsertMovement(movement(u"a-open"_s, u"a"_s, 10));
    // For b the movement comes before the account knows the product, and has to be held until it
    // does.
    upsertMovement(movement(u"b-open"_s, u"b"_s, 10));
    upsertProduct(product(u"b"_s, 10, t1));
    // Both come to 10 and not 20: the figure in the product copy is not added to the opening
    // movement.
    EXPECT_EQ(stockOf(u"a"_s), 10);
    EXPECT_EQ(stockOf(u"b"_s), 10);

    // One till sells 2 on its copy (8), another receives 5 on a stale one (15); a movement sent
    // again counts once.
    upsertMovement(movement(u"a-sale"_s, u"a"_s, -2));
    EXPECT_EQ(upsertProduct(product(u"a"_s, 8, t2)).value(u"applied"_s), true);
    upsertMovement(movement(u"a-delivery"_s, u"a"_s, 5));
    // This copy says 15 because its till added 5 to the old 10 without knowing of the sale. It is
    // the newest copy, yet its figure must not become the stock.
    upsertProduct(product(u"a"_s, 15, t3));
    upsertMovement(movement(u"a-sale"_s, u"a"_s, -2));
    // That is 13. Taking the last product copy would give 15, and counting the repeated sale twice
    // would give 11.
    EXPECT_EQ(stockOf(u"a"_s), 10 - 2 + 5);
    // An older copy is still refused.
    EXPECT_EQ(upsertProduct(product(u"a"_s, 99, t1)).value(u"applied"_s), false);

    // An untracked product's figure is the only one it has: taken as it comes.
    upsertProduct(product(u"c"_s, 7, t1, false));
    upsertProduct(product(u"c"_s, 4, t2, false));
    // No movement was ever sent for c, so a sum would give 0; the 4 comes from the later copy.
    EXPECT_EQ(stockOf(u"c"_s), 4);

    start(); // kept across a restart
    // Still 13, so the sum survives the restart and the refused copy with 99 left no trace.
    EXPECT_EQ(stockOf(u"a"_s), 13);
}

// The folio and the stay history the hotel screens read: a stay's orders by booking (or, without
// one, by room while the guest stayed), what the open ones come to, the room charge, and beside
// each stay of the history what its orders came to.
TEST_F(CloudVendorDataTest, AStaysFolioAndHistoryListItsOrders)
{
    // Check-in on the 12th and check-out on the 14th make two nights, though only 45 hours lie
    // between them. At 2500 a night the room charge comes to 5000.
    const QJsonObject stay{{u"bookingId"_s, u"b-101"_s},
                           {u"roomNumber"_s, u"101"_s},
                           {u"guestName"_s, u"Meena"_s},
                           {u"checkIn"_s, u"2026-12-12T08:30:00.000Z"_s},
                           {u"checkOut"_s, u"2026-12-14T05:30:00.000Z"_s},
                           {u"ratePerNightSnapshot"_s, 2500},
                           {u"status"_s, u"checkedIn"_s},
                           {u"updatedAt"_s, u"2026-12-12T08:30:00.000Z"_s}};
    ASSERT_EQ(post(asha, u"/vendor-data/room-bookings/upsert"_s, stay).status, 200);
    // The creation time also serves as the update stamp. For orders that name no booking, it
    // decides whether they fall within the stay.
    const auto order = [](const QString &id, const QString &status, double total,
                          const QJsonObject &context, const QString &createdAt) {
        return QJsonObject{{u"orderId"_s, id},          {u"status"_s, status},
                           {u"finalTotal"_s, total},    {u"context"_s, context},
                           {u"createdAt"_s, createdAt}, {u"updatedAt"_s, createdAt}};
    };
    // Three ways an order can point at room 101: with this stay's booking, with the room alone,
    // and with the booking of an earlier guest.
    const QJsonObject ofStay{
        {u"type"_s, u"roomService"_s}, {u"roomNo"_s, u"101"_s}, {u"bookingId"_s, u"b-101"_s}};
    const QJsonObject roomOnly{{u"type"_s, u"roomService"_s}, {u"roomNo"_s, u"101"_s}};
    const QJsonObject otherStay{
        {u"type"_s, u"roomService"_s}, {u"roomNo"_s, u"101"_s}, {u"bookingId"_s, u"b-old"_s}};
    // R1 to R3 name the booking. R4 names just the room and was made on the 13th, during the stay,
    // so it belongs to it; R5 was made on the 11th, before check-in, and does not. R6 falls within
    // the stay and has the right room, but its booking is another one, and the booking decides.
    for (const QJsonObject &o :
         {order(u"R1"_s, u"preparing"_s, 460, ofStay, u"2026-12-12T14:00:00.000Z"_s),
          order(u"R2"_s, u"paid"_s, 300, ofStay, u"2026-12-12T15:00:00.000Z"_s),
          order(u"R3"_s, u"cancelled"_s, 120, ofStay, u"2026-12-12T16:00:00.000Z"_s),
          order(u"R4"_s, u"served"_s, 80, roomOnly, u"2026-12-13T04:00:00.000Z"_s),
          order(u"R5"_s, u"served"_s, 999, roomOnly, u"2026-12-11T07:00:00.000Z"_s),
          order(u"R6"_s, u"served"_s, 50, otherStay, u"2026-12-12T17:00:00.000Z"_s)})
        ASSERT_EQ(post(asha, u"/vendor-data/orders/upsert"_s, o).status, 200);

    // The folio lists paid and cancelled orders too, so the guest's whole stay can be seen; they
    // are merely left out of what is due.
    const QJsonObject folio = get(asha, u"/vendor-data/room-bookings/b-101/folio"_s);
    EXPECT_EQ(idsOf(folio.value(u"orders"_s), u"orderId"_s),
              (QStringList{u"R1"_s, u"R2"_s, u"R3"_s, u"R4"_s}));
    // 460 for R1 plus 80 for R4. R2 is already paid and R3 was cancelled.
    EXPECT_DOUBLE_EQ(folio.value(u"ordersDue"_s).toDouble(), 540.0);   // R1 and R4
    EXPECT_DOUBLE_EQ(folio.value(u"roomCharge"_s).toDouble(), 5000.0); // 2 nights booked

    // Another account, or a stay the account does not hold: not found.
    EXPECT_EQ(
        vendorCall(server->apiRoot(), "GET", u"/vendor-data/room-bookings/b-101/folio"_s, {}, ravi)
            .status,
        404);

    // The same stay after the guest left a day early. The later stamp lets it replace the stored
    // copy, and the final charge of 2500 must then be used instead of the 5000 reckoned from the
    // booked nights.
    QJsonObject out = stay;
    out.insert(u"status"_s, u"checkedOut"_s);
    out.insert(u"finalRoomCharge"_s, 2500);
    out.insert(u"actualCheckOut"_s, u"2026-12-13T05:30:00.000Z"_s);
    out.insert(u"updatedAt"_s, u"2026-12-13T05:30:00.000Z"_s);
    ASSERT_EQ(post(asha, u"/vendor-data/room-bookings/upsert"_s, out).status, 200);
    EXPECT_DOUBLE_EQ(
        get(asha, u"/vendor-data/room-bookings/b-101/folio"_s).value(u"roomCharge"_s).toDouble(),
        2500.0);
    const QJsonArray bookings =
        get(asha, u"/vendor-data/room-bookings/history"_s).value(u"bookings"_s).toArray();
    // One entry, since the check-out updated the booking with the same id and did not add a second
    // stay.
    ASSERT_EQ(bookings.size(), 1);
    // R1, R2 and R4: the cancelled order does not count.
    EXPECT_EQ(bookings.first().toObject().value(u"ordersCount"_s).toInt(), 3);
    // 460 for R1, 300 for R2 and 80 for R4. Unlike the amount due, this total includes what was
    // already paid.
    EXPECT_DOUBLE_EQ(bookings.first().toObject().value(u"ordersTotal"_s).toDouble(), 840.0);
}

// A bill settled on two tills that could not hear of each other: the first settle the account
// hears of stands, whatever the stamps; the other is answered as already paid and noted on the
// account's copy once. The same settle sent again is no second settle.
TEST_F(CloudVendorDataTest, ASecondSettleOfAPaidBillIsRefusedAsPaidAndNotedOnce)
{
    const QString t1 = u"2026-12-14T09:00:00.000Z"_s;
    const QString t2 = u"2026-12-14T09:05:00.000Z"_s;
    const QString t3 = u"2026-12-14T09:06:00.000Z"_s;
    // Builds one settle of bill O5. `billedAt` says when the bill was settled and tells one settle
    // from another, while `updatedAt` is merely the stamp of the copy; the rows below vary them
    // separately.
    const auto settled = [](const QString &updatedAt, const QString &billedAt, double cash) {
        QJsonObject order = vendorOrder(u"O5"_s, u"paid"_s, updatedAt);
        order.insert(u"billedAt"_s, billedAt);
        order.insert(u"paymentEntries"_s,
                     QJsonArray{QJsonObject{{u"method"_s, u"cash"_s}, {u"amount"_s, cash}}});
        order.insert(u"finalTotal"_s, cash);
        return order;
    };
    const QString orders = u"/vendor-data/orders/upsert"_s;
    const QJsonObject applied{{u"applied"_s, true}};
    const QJsonObject refusedPaid{
        {u"applied"_s, false}, {u"currentStatus"_s, u"paid"_s}, {u"currentUpdatedAt"_s, t2}};
    struct Upsert
    {
        const char *name;
        QJsonObject map;
        QJsonObject answer;
    };
    // A settles at 14:35:00.000 and B at 14:35:00.400, for the same amount. The last two rows
    // repeat each settle with the stamp t3. Neither may replace the stored one nor be noted again,
    // so the billing time has to tell them apart and not the stamp or the amount.
    const Upsert upserts[] = {
        {"running", vendorOrder(u"O5"_s, u"open"_s, t1), applied},
        {"settled on A", settled(t2, u"2026-12-14T14:35:00.000"_s, 520), applied},
        {"settled on B, stamped later", settled(t3, u"2026-12-14T14:35:00.400"_s, 520),
         refusedPaid},
        {"B's settle sent again", settled(t3, u"2026-12-14T14:35:00.400"_s, 520), refusedPaid},
        {"A's settle sent again, stamped later", settled(t3, u"2026-12-14T14:35:00.000"_s, 520),
         refusedPaid},
    };
    for (const Upsert &u : upserts) {
        SCOPED_TRACE(u.name);
        QJsonObject body = post(asha, orders, u.map).body;
        body.remove(u"current"_s); // the account's copy that stands (below)
        EXPECT_EQ(body, u.answer);
    }

    QUrlQuery range;
    range.addQueryItem(u"from"_s, u"2026-12-14T00:00:00.000Z"_s);
    range.addQueryItem(u"to"_s, u"2026-12-14T23:59:59.000Z"_s);
    const QJsonArray closed =
        get(asha, u"/vendor-data/orders/history"_s, range).value(u"orders"_s).toArray();
    ASSERT_EQ(closed.size(), 1);
    const QJsonObject kept = closed.first().toObject();
    // A's billing time stands, though B's copy was stamped later.
    EXPECT_EQ(kept.value(u"billedAt"_s).toString(), u"2026-12-14T14:35:00.000"_s);
    const QJsonArray others = kept.value(u"alsoSettled"_s).toArray();
    // Three copies were refused but one is noted: B's repeat is already there, and A's repeat is
    // the settle that stands.
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(others.first().toObject().value(u"billedAt"_s).toString(),
              u"2026-12-14T14:35:00.400"_s);
    // The noted settle keeps its payment, so the money taken on the second till stays on record.
    EXPECT_EQ(others.first().toObject().value(u"paymentEntries"_s).toArray().size(), 1);
}

// Void or refund state for an order the account does not hold (a room charge filed on one till
// only) is refused, and nothing but a whole order is ever listed as running: one unreadable
// record would stop every device's download.
TEST_F(CloudVendorDataTest, StateOfAnOrderNotHeldIsRefusedAndOnlyWholeOrdersRun)
{
    const QString t1 = u"2026-12-14T09:00:00.000Z"_s;
    // Nothing has been sent under this id, so there is no order to put the void on. Storing it
    // anyway would create a record made of nothing but a void.
    const VendorAnswer refused = post(asha, u"/vendor-data/orders/void-refund-state"_s,
                                      {{u"orderId"_s, u"ROOM-b1"_s},
                                       {u"voided"_s, true},
                                       {u"voidReason"_s, u"wrong"_s},
                                       {u"refunds"_s, QJsonArray{}}});
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body.value(u"detail"_s).toString(), u"Order not found"_s);
    // A record that is no whole order, however it came to be stored.
    EXPECT_EQ(post(asha, u"/vendor-data/orders/upsert"_s,
                   {{u"orderId"_s, u"O9"_s}, {u"voided"_s, true}, {u"updatedAt"_s, t1}})
                  .status,
              200);
    EXPECT_EQ(
        post(asha, u"/vendor-data/orders/upsert"_s, vendorOrder(u"O1"_s, u"open"_s, t1)).status,
        200);

    const QJsonObject kept = get(asha, u"/vendor-data/bootstrap"_s);
    // O9 was answered with 200 but has neither status nor context, so it must not be listed; O1,
    // sent after it, must still come through.
    EXPECT_EQ(idsOf(kept.value(u"activeOrders"_s), u"orderId"_s), QStringList{u"O1"_s});
}

// A history read with paging it cannot serve (a page before the first, a page size below one,
// words for numbers) is refused with 422 and the cloud goes on serving every account; the
// paging of the lists a test sets works the same way.
TEST_F(CloudVendorDataTest, BadPagingIsRefusedAndTheCloudKeepsServing)
{
    // Three closed orders give the paging at the end something to divide, and they make an empty
    // list distinguishable from a served page.
    for (const QString &id : {u"H1"_s, u"H2"_s, u"H3"_s})
        ASSERT_EQ(post(asha, u"/vendor-data/orders/upsert"_s,
                       vendorOrder(id, u"paid"_s, u"2026-12-14T10:00:00.000Z"_s))
                      .status,
                  200);
    // Gives a second route a list of its own, so the same bad queries can be tried on a list set
    // by the test as well as on the stored orders.
    server->setHistory(
        u"/vendor-data/activity-log/history"_s, u"entries"_s,
        QJsonArray{QJsonObject{{u"id"_s, u"a1"_s}}, QJsonObject{{u"id"_s, u"a2"_s}}});
    // Values are passed as text so that a row can hold a word where a number belongs.
    const auto paging = [](std::initializer_list<std::pair<QString, QString>> items) {
        QUrlQuery query;
        for (const auto &[key, value] : items)
            query.addQueryItem(key, value);
        return query;
    };
    struct Case
    {
        const char *name;
        QUrlQuery query;
    };
    // The last row has a limit and no page, so the limit has to be checked by itself.
    const Case cases[] = {
        {"a page before the first", paging({{u"page"_s, u"-1"_s}, {u"pageSize"_s, u"5"_s}})},
        {"a negative page size", paging({{u"page"_s, u"0"_s}, {u"pageSize"_s, u"-5"_s}})},
        {"a page size of zero", paging({{u"page"_s, u"0"_s}, {u"pageSize"_s, u"0"_s}})},
        {"a word for the page", paging({{u"page"_s, u"first"_s}, {u"pageSize"_s, u"5"_s}})},
        {"a negative limit", paging({{u"limit"_s, u"-2"_s}})},
    };
    for (const QString &path :
         {u"/vendor-data/orders/history"_s, u"/vendor-data/activity-log/history"_s}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(path.toStdString() + ": " + c.name);
            // vendorCall is used here because get() would report the expected 422 as a failure.
            const VendorAnswer answer =
                vendorCall(server->apiRoot(), "GET", path, {}, asha, c.query);
            EXPECT_EQ(answer.status, 422);
            // The wording is left open; the refusal just has to give some reason.
            EXPECT_FALSE(answer.body.value(u"detail"_s).toString().isEmpty());
        }
    }
    // Still serving, and a far page is empty.
    const QJsonObject far =
        get(ravi, u"/vendor-data/orders/history"_s,
            paging({{u"page"_s, u"2147483647"_s}, {u"pageSize"_s, u"2147483647"_s}}));
    // The start of such a page is the product of two numbers near the 32-bit limit, which no
    // 32-bit integer can hold. get() has checked that the answer was 200, and ravi asking shows
    // that the bad requests from asha did not stop the other account.
    EXPECT_TRUE(far.value(u"orders"_s).toArray().isEmpty());
    const QJsonObject second = get(asha, u"/vendor-data/orders/history"_s,
                                   paging({{u"page"_s, u"1"_s}, {u"pageSize"_s, u"2"_s}}));
    // With pages counted from 0 and two orders to a page, page 1 starts at the third of three
    // orders, so one is left.
    EXPECT_EQ(idsOf(second.value(u"orders"_s), u"orderId"_s).size(), 1);
    // The total counts the orders in the whole history, not those on the page.
    EXPECT_EQ(second.value(u"total"_s).toInt(), 3);
}

// Two tills put dishes on one bill while they could not hear of each other: the account keeps
// every unit either counted, also when the later copy lacks the other's (it answers with the
// joined copy), and a bill holding lines is never deleted.
TEST_F(CloudVendorDataTest, ARunningBillKeepsEveryUnitTheAccountWasSentAndIsNeverDeleted)
{
    const auto line = [](const QString &id, double price) {
        CartItem item;
        item.product.id = id;
        item.product.name = id;
        item.product.price = price;
        item.qty = 1;
        return item;
    };
    // Both tills start from this same empty bill, so neither copy below knows of the other's dish.
    RestaurantOrder base = RestaurantOrder::create(
        u"O9"_s, OrderContext::dineIn(u"4"_s),
        QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC));
    RestaurantOrder a = base.copyWith({.items = QList<CartItem>{line(u"p-tea"_s, 30)}});
    // Notes the units under the till that counted them. This record lets the account tell a dish
    // the other till never saw from one that was taken off.
    a.lineUnits = LineUnits{}.noted(a.items, u"till-A"_s);
    a.updatedAt = QDateTime(QDate(2026, 12, 14), QTime(9, 1), Qt::UTC);
    RestaurantOrder b = base.copyWith({.items = QList<CartItem>{line(u"p-naan"_s, 45)}});
    b.lineUnits = LineUnits{}.noted(b.items, u"till-B"_s);
    // One minute later than A's copy. If the newest copy simply won, the tea would be lost.
    b.updatedAt = QDateTime(QDate(2026, 12, 14), QTime(9, 2), Qt::UTC);

    const QString upsert = u"/vendor-data/orders/upsert"_s;
    ASSERT_EQ(post(asha, upsert, a.toMap()).body.value(u"applied"_s), true);
    const VendorAnswer joined = post(asha, upsert, b.toMap());
    ASSERT_EQ(joined.status, 200);
    // B's copy is the later one and its naan is kept, yet the answer is false: what the account
    // now holds is not what B sent, so B has to take `current`.
    EXPECT_EQ(joined.body.value(u"applied"_s), false); // the till takes the joined copy
    // Sorted, so the comparison does not depend on the order in which the lines were joined.
    const auto linesOf = [](const QJsonObject &order) {
        QStringList lines;
        for (const QJsonValue &item : order.value(u"items"_s).toArray())
            lines << item.toObject().value(u"product"_s).toObject().value(u"id"_s).toString();
        lines.sort();
        return lines.join(u' ');
    };
    EXPECT_EQ(linesOf(joined.body.value(u"current"_s).toObject()), u"p-naan p-tea"_s);
    const QJsonObject held = get(asha, u"/vendor-data/bootstrap"_s);
    QJsonObject stored;
    for (const QJsonValue &order : held.value(u"activeOrders"_s).toArray())
        if (order.toObject().value(u"orderId"_s) == u"O9"_s)
            stored = order.toObject();
    EXPECT_EQ(linesOf(stored), u"p-naan p-tea"_s);
    // The joined copy carries the later of the two stamps, here B's. Comparing with toMap() keeps
    // both sides in the same text form.
    EXPECT_EQ(stored.value(u"updatedAt"_s), b.toMap().value(u"updatedAt"_s));

    // A delete of it is refused: it ends by a close or a cancel, which is filed.
    const VendorAnswer deleted =
        post(asha, u"/vendor-data/orders/delete"_s, {{u"orderId"_s, u"O9"_s}});
    EXPECT_EQ(deleted.status, 409);
    // The refused delete must leave the bill whole, with the dishes of both tills.
    EXPECT_EQ(linesOf(get(asha, u"/vendor-data/bootstrap"_s)
                          .value(u"activeOrders"_s)
                          .toArray()
                          .first()
                          .toObject()),
              u"p-naan p-tea"_s);
}

// Every copy of an order the account gets meets the account's copy by the tills' own rule: a
// let-go never ends a line it never saw, a closed bill stays as it closed (a settle over a
// cancel stands: the money was taken), every close the account stores is news, and a refused
// copy's units are joined into the copy it answers with.
TEST(CloudVendorDataOrders, EveryCopyOfAnOrderMeetsTheAccountsCopyByTheTillsRule)
{
    // Minutes after 09:00 on one day, so in the copies below a larger number means a later stamp.
    const auto at = [](int minute) {
        return QDateTime(QDate(2026, 12, 14), QTime(9, minute), Qt::UTC);
    };
    const auto line = [](const QString &id, double price, int qty) {
        CartItem item;
        item.product.id = id;
        item.product.name = id;
        item.product.price = price;
        item.qty = qty;
        return item;
    };
    const CartItem tea = line(u"p-tea"_s, 30, 1);
    const CartItem dal = line(u"p-dal"_s, 240, 1);
    const CartItem naan = line(u"p-naan"_s, 45, 1);
    const RestaurantOrder base =
        RestaurantOrder::create(u"O1"_s, OrderContext::dineIn(u"4"_s), at(0));
    // `before` once `till` made its lines these, at that minute.
    const auto made = [&](const RestaurantOrder &before, const QList<CartItem> &lines,
                          const QString &till, int minute) {
        // The units are noted on top of those the earlier copy already had, so a copy carries what
        // its till knew. A copy made from `base` knows nothing of changes made by other tills.
        return before.copyWith({.items = lines,
                                .updatedAt = at(minute),
                                .lineUnits = before.lineUnits.noted(lines, till)});
    };
    // Closes a copy with the lines and units it already has, so a till that never saw a dish
    // closes the bill without it. A paid copy also gets a billing time and a payment, as a settle
    // would.
    const auto closed = [&](const RestaurantOrder &order, OrderStatus status, int minute) {
        RestaurantOrder copy = order.copyWith({.status = status, .updatedAt = at(minute)});
        if (status == OrderStatus::paid) {
            copy.billedAt = at(minute);
            copy.paymentEntries = {PaymentEntry{PaymentMethod::cash, 500}};
        }
        return copy;
    };
    const RestaurantOrder dalByB = made(base, {dal}, u"till-B"_s, 1);
    const RestaurantOrder letGoByA = closed(base, OrderStatus::cancelled, 2); // never saw the dal
    const RestaurantOrder teaByA = made(base, {tea}, u"till-A"_s, 1);
    const RestaurantOrder dalByC = made(teaByA, {tea, dal}, u"till-C"_s, 2);
    const RestaurantOrder twoTeas = made(base, {line(u"p-tea"_s, 30, 2)}, u"till-A"_s, 1);
    // This copy and the next both start from the two teas and do not know of each other: B adds a
    // naan at minute 3, while A takes one tea off at minute 2.
    const RestaurantOrder naanByB = made(twoTeas, {line(u"p-tea"_s, 30, 2), naan}, u"till-B"_s, 3);
    const RestaurantOrder teaTakenOffByA = made(twoTeas, {tea}, u"till-A"_s, 2);

    // How the account meets the last copy of a case. The first value means `applied` is true; the
    // other two mean it is false and the answer carries the account's copy.
    enum Answer
    {
        taken,
        refused,
        joined, // refused with the account's copy joined with it, which the till that sent it
                // takes: stamped no earlier than the copy it answers
    };
    // One run of copies of order O1 and the state it must end in. The answer and the news concern
    // the last copy alone, while status and units describe what the account then holds.
    struct Case
    {
        const char *name;
        QList<RestaurantOrder> copies; // in the order the account gets them
        Answer answer;                 // to the last one
        QString status;                // the account's copy then
        QString units;
        bool news; // the last copy made news of the order
    };
    // In the first row a cancel made without sight of the dal leaves the bill open. In the second
    // the bill was cancelled with its dal, so a later empty cancel and a later tea change nothing.
    // Rows three and four let a settle replace a cancel. In the last, A's older copy removes one
    // of the two teas while B's naan stays.
    const Case cases[] = {
        {"a later let-go over a line it never saw",
         {dalByB, letGoByA},
         joined,
         u"open"_s,
         u"p-dal"_s,
         false},
        {"a cancelled bill, then a later let-go and a later copy with lines",
         {dalByB, closed(dalByB, OrderStatus::cancelled, 2),
          closed(base, OrderStatus::cancelled, 3), made(base, {tea}, u"till-A"_s, 4)},
         refused,
         u"cancelled"_s,
         u"p-dal"_s,
         false},
        {"a settle over a cancel that never saw the dal",
         {teaByA, dalByC, closed(teaByA, OrderStatus::cancelled, 3),
          closed(dalByC, OrderStatus::paid, 4)},
         taken,
         u"paid"_s,
         u"p-dal p-tea"_s,
         true},
        {"a settle over a let-go",
         {letGoByA, closed(dalByB, OrderStatus::paid, 3)},
         taken,
         u"paid"_s,
         u"p-dal"_s,
         true},
        {"an older copy carrying a take-off",
         {twoTeas, naanByB, teaTakenOffByA},
         joined,
         u"open"_s,
         u"p-naan p-tea"_s,
         false},
    };
    // Repeats the product id for each unit, so two teas read "p-tea p-tea" and a lost or doubled
    // unit shows up, which a list of lines would hide.
    const auto unitsOf = [](const QJsonObject &order) {
        QStringList units;
        for (const QJsonValue &item : order.value(u"items"_s).toArray())
            for (int i = 0; i < item.toObject().value(u"qty"_s).toInt(); ++i)
                units << item.toObject().value(u"product"_s).toObject().value(u"id"_s).toString();
        units.sort();
        return units.join(u' ');
    };
    const QString account = u"asha"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, because they all use the same account and the same order id.
        CloudVendorData data;
        CloudVendorData::Answer answer;
        qint64 cursor = 0;
        for (const RestaurantOrder &copy : c.copies) {
            // Read before each copy is sent, so after the loop it marks the point just before the
            // last one. Read after the upsert, it would already lie past the news being looked
            // for.
            cursor = data.bootstrap(account).value(u"newsCursor"_s).toString().toLongLong();
            answer = data.upsert(account, u"orders"_s, copy.toMap());
            // A refused copy is answered with 200 too; whether it was taken is told by `applied`
            // in the body.
            ASSERT_EQ(answer.status, 200);
        }
        const std::optional<QJsonObject> held = data.record(account, u"orders"_s, u"O1"_s);
        ASSERT_TRUE(held);
        EXPECT_EQ(answer.body.value(u"applied"_s).toBool(), c.answer == taken);
        if (c.answer != taken) { // the till takes the account's copy at once
            // The answer must equal the stored record in full, since a till that takes it has to
            // end up with exactly what the account holds.
            EXPECT_EQ(answer.body.value(u"current"_s).toObject(), *held);
        }
        if (c.answer == joined) {
            // In the last row the copy sent is from minute 2 and the held one from minute 3, so
            // the two stamps need not be equal. An earlier stamp would let the sender's own copy
            // look newer than the joined one.
            EXPECT_GE(
                QDateTime::fromString(held->value(u"updatedAt"_s).toString(), Qt::ISODateWithMs),
                *c.copies.last().updatedAt);
        }
        EXPECT_EQ(held->value(u"status"_s).toString(), c.status);
        EXPECT_EQ(unitsOf(*held), c.units);
        QStringList news;
        for (const QJsonValue &order :
             data.bootstrap(account, cursor).value(u"closedOrders"_s).toArray())
            news << order.toObject().value(u"orderId"_s).toString();
        // In the second row O1 is closed and still no news: it was cancelled before the cursor was
        // read, and the refused copy after it must not announce the close again.
        EXPECT_EQ(news.contains(u"O1"_s), c.news);
    }
}
