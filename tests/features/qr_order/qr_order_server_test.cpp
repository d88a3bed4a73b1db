#include "qr_order_fixture.h"

#include "features/qr_order/qr_order_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

struct Answer
{
    int status = 0; // 0: no answer came
    QByteArray contentType;
    QByteArray body;
    QByteArray raw;
    bool closed = false; // the server closed the connection

    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    [[nodiscard]] QString error() const { return json().value(u"error"_s).toString(); }
};

// Sends the bytes on a new connection and reads until the server closes it (or 10 s pass,
// a safety net only).
Answer exchange(quint16 port, const QByteArray &bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    Answer answer;
    if (!socket.waitForConnected(5000))
        return answer;
    socket.write(bytes);
    QDeadlineTimer deadline(10000);
    while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        answer.raw += socket.readAll();
    }
    answer.raw += socket.readAll();
    answer.closed = socket.state() == QAbstractSocket::UnconnectedState;
    const qsizetype headerEnd = answer.raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return answer;
    const QList<QByteArray> lines = answer.raw.left(headerEnd).split('\n');
    answer.status = lines.value(0).split(' ').value(1).toInt();
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("content-type:"))
            answer.contentType = line.mid(13).trimmed();
    }
    answer.body = answer.raw.mid(headerEnd + 4);
    return answer;
}

QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &body = {})
{
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.isNull())
        out += "Content-Type: application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class QrOrderServerTest : public QrOrderFixture
{
protected:
    void SetUp() override
    {
        QrOrderFixture::SetUp();
        server = std::make_unique<QrOrderServer>(*shared, *tables, *repository, &alerts);
        server->start(0, QHostAddress::LocalHost);
        addTable(7);
        addTable(8);
        token7 = tables->getOrCreateQrToken(7);
        token8 = tables->getOrCreateQrToken(8);
        addDish(u"tea"_s, 20);
        addDish(u"bun"_s, 35);
    }
    void TearDown() override
    {
        server.reset();
        QrOrderFixture::TearDown();
    }

    Answer get(const QByteArray &target) { return exchange(server->port(), request("GET", target)); }
    Answer post(const QByteArray &target, const QByteArray &body)
    {
        return exchange(server->port(), request("POST", target, body));
    }
    Answer postOrder(const QJsonValue &table, const QString &token, const QJsonArray &items)
    {
        return post("/api/orders",
                    json({{u"table"_s, table}, {u"token"_s, token}, {u"items"_s, items}}));
    }
    Answer status(const QString &orderId, const QString &token)
    {
        return get("/api/orders/" + QUrl::toPercentEncoding(orderId) + "/status?t=" +
                   QUrl::toPercentEncoding(token));
    }
    int linesOnTable(int number)
    {
        const std::optional<TableModel> table = tables->getTable(number);
        if (!table || !table->activeOrderId)
            return 0;
        return int(repository->getById(*table->activeOrderId)->items.size());
    }

    std::unique_ptr<QrOrderServer> server;
    QString token7;
    QString token8;
};

} // namespace

TEST_F(QrOrderServerTest, TheMenuIsThePublicMenu)
{
    const Answer answer = get("/api/menu");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "application/json");
    EXPECT_EQ(answer.json(), shared->publicMenuJson());
    EXPECT_EQ(answer.json()[u"categories"_s][0][u"products"_s].toArray().size(), 2);
}

TEST_F(QrOrderServerTest, AnOrderFromTheTablesLinkLandsOnItsRunningOrder)
{
    const Answer first = postOrder(7, token7, {item(u"tea"_s, 2)});
    ASSERT_EQ(first.status, 200) << first.raw.constData();
    EXPECT_EQ(first.contentType, "application/json");
    const QString orderId = first.json()[u"orderId"_s].toString();
    EXPECT_EQ(first.json()[u"status"_s].toString(), u"success"_s);
    EXPECT_EQ(tables->getTable(7)->activeOrderId, orderId);

    // The table as text addresses the same table; the second order joins the first.
    const Answer second = postOrder(u" 7 "_s, token7, {item(u"bun"_s)});
    ASSERT_EQ(second.status, 200) << second.raw.constData();
    EXPECT_EQ(second.json()[u"orderId"_s].toString(), orderId);
    EXPECT_EQ(linesOnTable(7), 2);
    EXPECT_EQ(alerts.calls, (QStringList{u"order %1 table 7 units 2"_s.arg(orderId),
                                         u"order %1 table 7 units 1"_s.arg(orderId)}));

    const Answer open = status(orderId, token7);
    EXPECT_EQ(open.status, 200);
    EXPECT_EQ(open.json(), (QJsonObject{{u"orderId"_s, orderId}, {u"status"_s, u"open"_s}}));

    RestaurantOrder served = *repository->getById(orderId);
    served.status = OrderStatus::served;
    repository->save(served);
    EXPECT_EQ(status(orderId, token7).json()[u"status"_s].toString(), u"served"_s);

    // Only the phone of the order's own table is told.
    for (const QString &token : {token8, QString(), token7.left(10)}) {
        const Answer refused = status(orderId, token);
        EXPECT_EQ(refused.status, 404);
        EXPECT_EQ(refused.error(), u"Order not found"_s);
    }
    EXPECT_EQ(status(u"ORD-none"_s, token7).status, 404);
    repository->remove(orderId);
    EXPECT_EQ(status(orderId, token7).status, 404);
}

TEST_F(QrOrderServerTest, ARefusedOrderAnswersWhyAndChangesNothing)
{
    const QJsonArray tea{item(u"tea"_s)};
    struct Case
    {
        const char *name;
        QByteArray body;
        int status;
        QString error;
    };
    const auto body = [&](const QJsonValue &table, const QJsonValue &token, const QJsonValue &items) {
        QJsonObject object;
        if (!table.isUndefined())
            object[u"table"_s] = table;
        if (!token.isUndefined())
            object[u"token"_s] = token;
        if (!items.isUndefined())
            object[u"items"_s] = items;
        return json(object);
    };
    const Case cases[] = {
        {"a fractional table", "{\"table\":7.5,\"items\":[]}", 400, u"Missing or invalid table number"_s},
        {"a table in words", body(u"seven"_s, token7, tea), 400, u"Missing or invalid table number"_s},
        {"no table", body(QJsonValue::Undefined, token7, tea), 400, u"Missing or invalid table number"_s},
        {"a null table", body(QJsonValue::Null, token7, tea), 400, u"Missing or invalid table number"_s},
        {"a table beyond any integer", "{\"table\":99999999999,\"items\":[]}", 400,
         u"Missing or invalid table number"_s},
        {"no items", body(7, token7, QJsonValue::Undefined), 400, u"No items in order"_s},
        {"items not a list", body(7, token7, u"tea"_s), 400, u"No items in order"_s},
        {"an empty list", body(7, token7, QJsonArray{}), 400, u"No items in order"_s},
        {"an unknown table", body(99, token7, tea), 404, u"Table 99 not found"_s},
        {"another table's token", body(7, token8, tea), 403, u"Invalid table link"_s},
        {"no token", body(7, QJsonValue::Undefined, tea), 403, u"Invalid table link"_s},
        {"an unknown product", body(7, token7, QJsonArray{item(u"tea"_s), item(u"gone"_s)}), 400,
         u"An item in your order is no longer available"_s},
        {"a huge quantity", body(7, token7, QJsonArray{item(u"tea"_s, 1e308)}), 400,
         u"You can order at most 99 of an item"_s},
        {"a quantity past the double range", "{\"table\":7,\"token\":\"" + token7.toUtf8() +
         "\",\"items\":[{\"productId\":\"tea\",\"qty\":1e400}]}", 0, {}},
        {"not JSON", "table=7", 500, u"Something went wrong"_s},
        {"a list body", "[7]", 500, u"Something went wrong"_s},
        {"an item of the wrong kind", body(7, token7, QJsonArray{u"tea"_s}), 500,
         u"Something went wrong"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = post("/api/orders", c.body);
        if (c.status == 0) { // refused either as not JSON or as too large: never taken
            EXPECT_TRUE(answer.status == 400 || answer.status == 500) << answer.status;
        } else {
            EXPECT_EQ(answer.status, c.status) << answer.raw.constData();
            EXPECT_EQ(answer.error(), c.error);
        }
        EXPECT_EQ(answer.contentType, "application/json");
    }
    EXPECT_EQ(linesOnTable(7), 0);
    EXPECT_TRUE(repository->getActiveOrders().isEmpty());
    EXPECT_TRUE(alerts.calls.isEmpty());
}

TEST_F(QrOrderServerTest, AWaiterIsCalledOnlyFromTheTablesLink)
{
    const Answer called = post("/api/waiter-call", json({{u"table"_s, u"8"_s}, {u"token"_s, token8}}));
    EXPECT_EQ(called.status, 200);
    EXPECT_EQ(called.json(), (QJsonObject{{u"status"_s, u"ok"_s}}));
    EXPECT_EQ(alerts.calls, QStringList{u"waiter table 8"_s});

    struct Case
    {
        const char *name;
        QJsonObject body;
        int status;
        QString error;
    };
    const Case cases[] = {
        {"an unknown table", {{u"table"_s, 99}, {u"token"_s, token8}}, 400,
         u"Missing or invalid table number"_s},
        {"no table", {{u"token"_s, token8}}, 400, u"Missing or invalid table number"_s},
        {"another table's token", {{u"table"_s, 7}, {u"token"_s, token8}}, 403,
         u"Invalid table link"_s},
        {"no token", {{u"table"_s, 7}}, 403, u"Invalid table link"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = post("/api/waiter-call", json(c.body));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_EQ(post("/api/waiter-call", "not json").status, 500);
    EXPECT_EQ(alerts.calls.size(), 1);
}

TEST_F(QrOrderServerTest, UnknownRoutesAnswerPlainText)
{
    for (const auto &[method, target] : {std::pair<QByteArray, QByteArray>{"GET", "/api/orders"},
                                         {"GET", "/admin"},
                                         {"POST", "/api/menu"},
                                         {"DELETE", "/api/orders/x/status"}}) {
        SCOPED_TRACE(target.constData());
        const Answer answer = exchange(server->port(), request(method, target));
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
        EXPECT_EQ(answer.body, "Route not found");
    }
}

TEST_F(QrOrderServerTest, OversizedOrMalformedRequestsAreRefusedBeforeTheyAreRead)
{
    // A body announced above the cap is refused on its headers alone, and the line is closed.
    const QByteArray tooLarge = "POST /api/orders HTTP/1.1\r\nContent-Length: " +
                                QByteArray::number(QrOrderServer::MaxBodyBytes + 1) + "\r\n\r\n";
    Answer answer = exchange(server->port(), tooLarge);
    EXPECT_EQ(answer.status, 413);
    EXPECT_TRUE(answer.closed);

    // A body of exactly the cap is read.
    QByteArray padded = json({{u"table"_s, 8}, {u"token"_s, token8}});
    padded.insert(1, QByteArray(QrOrderServer::MaxBodyBytes - padded.size(), ' '));
    ASSERT_EQ(padded.size(), QrOrderServer::MaxBodyBytes);
    EXPECT_EQ(post("/api/waiter-call", padded).status, 200);

    const QByteArray longHeaders = "GET /api/menu HTTP/1.1\r\nX-Pad: " +
                                   QByteArray(QrOrderServer::MaxHeaderBytes + 1, 'a');
    EXPECT_EQ(exchange(server->port(), longHeaders).status, 431);

    const QByteArray malformed[] = {
        "POST /api/waiter-call HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        "POST /api/waiter-call HTTP/1.1\r\nContent-Length: -4\r\n\r\n",
        "POST /api/waiter-call HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n",
        "NONSENSE\r\n\r\n",
    };
    for (const QByteArray &bytes : malformed) {
        SCOPED_TRACE(bytes.constData());
        answer = exchange(server->port(), bytes);
        EXPECT_EQ(answer.status, 400);
        EXPECT_TRUE(answer.closed);
    }
    EXPECT_EQ(alerts.calls.size(), 1); // only the padded call got through
}

TEST_F(QrOrderServerTest, RequestsOnOneConnectionAreAnsweredInTurn)
{
    const QByteArray order =
        json({{u"table"_s, 7}, {u"token"_s, token7}, {u"items"_s, QJsonArray{item(u"tea"_s)}}});
    QByteArray pipelined = "POST /api/orders HTTP/1.1\r\nContent-Length: " +
                           QByteArray::number(order.size()) + "\r\n\r\n" + order;
    pipelined += "GET /api/menu HTTP/1.1\r\n\r\n";
    pipelined += request("GET", "/nothing");
    const Answer answer = exchange(server->port(), pipelined);
    EXPECT_EQ(answer.raw.count("HTTP/1.1 200 OK"), 2);
    EXPECT_EQ(answer.raw.count("HTTP/1.1 404 Not Found"), 1);
    EXPECT_LT(answer.raw.indexOf("\"success\""), answer.raw.indexOf("\"restaurantName\""));
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(linesOnTable(7), 1);
}

TEST_F(QrOrderServerTest, StartingAndStopping)
{
    const quint16 first = server->port();
    ASSERT_NE(first, 0);
    server->start(first + 1, QHostAddress::LocalHost); // already running: the port stays
    EXPECT_EQ(server->port(), first);

    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    QrOrderServer second(*shared, *tables, *repository, &alerts);
    EXPECT_THROW(second.start(squatter.serverPort(), QHostAddress::LocalHost), AppException);
    EXPECT_FALSE(second.isRunning());

    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(exchange(first, request("GET", "/api/menu")).status, 0);
    server->stop(); // stopping a stopped server does nothing

    server->start(0, QHostAddress::LocalHost);
    EXPECT_EQ(get("/api/menu").status, 200);
}
