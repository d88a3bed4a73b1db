#include "qr_order_fixture.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "features/qr_order/qr_order_server.h"
#include "features/settings/settings_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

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

Answer parse(QByteArray raw, bool closed)
{
    Answer answer;
    answer.raw = std::move(raw);
    answer.closed = closed;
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

// A request and the address it comes from.
struct FromAddress
{
    QByteArray bytes;
    QHostAddress from = QHostAddress(QHostAddress::LocalHost);
};

// Sends each request on its own connection, all before any answer is read, and reads until the
// server closes them (or 10 s pass, a safety net only).
QList<Answer> exchangeTogether(quint16 port, const QList<FromAddress> &requests)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (const FromAddress &request : requests) {
        const QByteArray &bytes = request.bytes;
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(request.from);
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (socket->waitForConnected(5000))
            socket->write(bytes);
        sockets.push_back(std::move(socket));
    }
    QList<QByteArray> raw(qsizetype(sockets.size()));
    QDeadlineTimer deadline(10000);
    const auto open = [&] {
        return std::any_of(sockets.begin(), sockets.end(), [](const auto &socket) {
            return socket->state() != QAbstractSocket::UnconnectedState;
        });
    };
    while (open() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        for (size_t i = 0; i < sockets.size(); ++i)
            raw[qsizetype(i)] += sockets[i]->readAll();
    }
    QList<Answer> answers;
    for (size_t i = 0; i < sockets.size(); ++i) {
        raw[qsizetype(i)] += sockets[i]->readAll();
        answers << parse(raw[qsizetype(i)],
                         sockets[i]->state() == QAbstractSocket::UnconnectedState);
    }
    return answers;
}

QList<Answer> exchangeTogether(quint16 port, const QList<QByteArray> &requests)
{
    QList<FromAddress> sent;
    for (const QByteArray &bytes : requests)
        sent.append(FromAddress{bytes});
    return exchangeTogether(port, sent);
}

Answer exchange(quint16 port, const QByteArray &bytes)
{
    return exchangeTogether(port, QList<QByteArray>{bytes}).value(0);
}

// One request on a connection of its own, waited for without turning this thread's event loop:
// only what the server answers on a thread of its own comes back (else nothing, after 5 s).
Answer exchangeWhileBusy(quint16 port, const QByteArray &bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    QByteArray raw;
    while (socket.waitForReadyRead(5000))
        raw += socket.readAll();
    return parse(raw, socket.state() == QAbstractSocket::UnconnectedState);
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

// Sends `bytes` (the page's request, or the rest of one) on an open connection: whether the
// ordering page came back whole.
bool pageAnswered(QTcpSocket &socket,
                  const QByteArray &bytes = "GET /order HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
{
    socket.write(bytes);
    QByteArray raw;
    while (!raw.contains("</html>") && socket.waitForReadyRead(5000))
        raw += socket.readAll();
    return raw.startsWith("HTTP/1.1 200 OK");
}

// A connection to the server on 127.0.0.1 from `address` (one of the loopback network).
std::unique_ptr<QTcpSocket> connectedFrom(const QString &address, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    EXPECT_TRUE(socket->bind(QHostAddress(address)));
    socket->connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket->waitForConnected(5000));
    return socket;
}

class QrOrderServerTest : public QrOrderFixture
{
protected:
    void SetUp() override
    {
        QrOrderFixture::SetUp();
        server = std::make_unique<QrOrderServer>(*shared, *tables, *repository, &alerts);
        server->followMenuSources(*products, nullptr);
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
    int unitsOnTable(int number)
    {
        const std::optional<TableModel> table = tables->getTable(number);
        if (!table || !table->activeOrderId)
            return 0;
        int units = 0;
        for (const CartItem &line : repository->getById(*table->activeOrderId)->items)
            units += line.qty;
        return units;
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

// The menu's bytes are made once per change of the catalogue or the settings and then served as
// they are, and every change shows in the next answer.
TEST_F(QrOrderServerTest, TheMenuIsEncodedOncePerChangeOfTheCatalogueOrTheSettings)
{
    SettingsService settings(nullptr, &sync, nullptr);
    syncWait(settings.loadSettings());
    int builds = 0;
    QrOrderShared named(*products, *tables, *service, &alerts, [&] {
        ++builds;
        return settings.getSettings().businessName;
    });
    QrOrderShared reference(*products, *tables, *service, &alerts,
                            [&] { return settings.getSettings().businessName; });
    QrOrderServer lan(named, *tables, *repository, &alerts);
    lan.followMenuSources(*products, &settings);
    lan.start(0, QHostAddress::LocalHost);

    struct Step
    {
        const char *name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"as stored", [] {}},
        {"a new price",
         [&] {
             Product tea = *products->getById(u"tea"_s);
             tea.price = 25;
             products->save(tea);
         }},
        {"a new dish", [&] { addDish(u"samosa"_s, 15, u"Snacks"_s); }},
        {"a dish sold out",
         [&] {
             Product bun = *products->getById(u"bun"_s);
             bun.trackInventory = true;
             bun.stockQuantity = 0;
             products->save(bun);
         }},
        {"the restaurant's name",
         [&] {
             settings.updateSettings([](AppSettings current) {
                 current.businessName = u"Chai Point"_s;
                 return current;
             });
         }},
        {"a dish removed", [&] { products->remove(u"samosa"_s); }},
    };
    int expectedBuilds = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const Answer first = exchange(lan.port(), request("GET", "/api/menu"));
        const Answer second = exchange(lan.port(), request("GET", "/api/menu"));
        EXPECT_EQ(builds, ++expectedBuilds); // two reads of one version: built once
        ASSERT_EQ(first.status, 200);
        EXPECT_EQ(first.contentType, "application/json");
        EXPECT_EQ(first.json(), reference.publicMenuJson());
        EXPECT_EQ(second.body, first.body);
    }
    EXPECT_EQ(exchange(lan.port(), request("GET", "/api/menu")).json()[u"restaurantName"_s],
              u"Chai Point"_s);
}

// Phones reading the menu are answered while the window is busy: once published, the menu and
// the page need nothing of the UI thread, which here is blocked waiting for the answers.
TEST_F(QrOrderServerTest, TheMenuAndThePageAreAnsweredWhileTheUiThreadIsBusy)
{
    const Answer published = get("/api/menu");
    ASSERT_EQ(published.status, 200);
    const Answer menu = exchangeWhileBusy(server->port(), request("GET", "/api/menu"));
    EXPECT_EQ(menu.status, 200);
    EXPECT_EQ(menu.body, published.body);
    const Answer page = exchangeWhileBusy(server->port(), request("GET", "/order?table=7"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(page.body.startsWith("<!DOCTYPE html>"));
}

// The page is one fixed document: nothing from the link or the menu is written into it, it
// loads nothing from elsewhere, and its script never writes markup.
TEST_F(QrOrderServerTest, TheOrderingPageIsOneFixedDocument)
{
    restaurantName = u"Spice Route"_s;
    const QByteArray links[] = {
        "/order?table=7&t=" + QUrl::toPercentEncoding(token7),
        "/order",
        "/order?table=%3Cscript%3Ealert(1)%3C%2Fscript%3E&t=%22%3E%3Cimg",
    };
    QByteArray page;
    for (const QByteArray &link : links) {
        SCOPED_TRACE(link.constData());
        const Answer answer = get(link);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.contentType, "text/html; charset=utf-8");
        if (page.isNull())
            page = answer.body;
        EXPECT_EQ(answer.body, page); // the same bytes whatever the link says
    }
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(page.contains("<title>Order</title>"));
    EXPECT_FALSE(page.contains("Spice Route"));
    for (const char *outside : {"http://", "https://", "src=", "href=", "@import"})
        EXPECT_FALSE(page.contains(outside)) << outside;
    for (const char *markup : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write"})
        EXPECT_FALSE(page.contains(markup)) << markup;
    for (const char *route : {"'/api/menu'", "'/api/orders'", "'/api/waiter-call'", "/status?t="})
        EXPECT_TRUE(page.contains(route)) << route;

    EXPECT_EQ(post("/order", "{}").status, 404);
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
    EXPECT_FALSE(alerts.calledOffTheUiThread);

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

// Phones of one table ordering at the same moment, before the table has an order: the first
// makes the order, the others join it, and every line lands.
TEST_F(QrOrderServerTest, OrdersArrivingTogetherShareTheTablesNewOrder)
{
    service->setDeviceIdSource([this]() -> QCoro::Task<QString> {
        co_await QCoro::sleepFor(20ms); // making an order id waits, as on a real machine
        co_return QString(deviceId); // a copy: co_return would move the member out
    });
    QList<QByteArray> orders;
    // Three phones, three different orders.
    for (const auto &[product, qty] : {std::pair{"tea", 1}, std::pair{"bun", 1}, std::pair{"tea", 2}}) {
        const QJsonObject body{{u"table"_s, 7},
                               {u"token"_s, token7},
                               {u"items"_s, QJsonArray{item(QString::fromLatin1(product), qty)}}};
        orders << request("POST", "/api/orders", json(body));
    }
    const QList<Answer> answers = exchangeTogether(server->port(), orders);
    ASSERT_EQ(answers.size(), 3);
    const QString orderId = tables->getTable(7)->activeOrderId.value_or(QString());
    ASSERT_FALSE(orderId.isEmpty());
    for (const Answer &answer : answers) {
        EXPECT_EQ(answer.status, 200) << answer.raw.constData();
        EXPECT_EQ(answer.json()[u"orderId"_s].toString(), orderId);
    }
    EXPECT_EQ(linesOnTable(7), 3);
    EXPECT_EQ(repository->getActiveOrders().size(), 1);
    EXPECT_EQ(alerts.calls.size(), 3);
}

TEST_F(QrOrderServerTest, ARefusedOrderAnswersWhyAndChangesNothing)
{
    const QJsonArray tea{item(u"tea"_s)};
    Product thali = dish(u"thali"_s, 150);
    thali.hasVariants = true;
    const ProductVariant full(u"Full"_s, 220);
    thali.variants = {ProductVariant(u"Half"_s, 150), full};
    products->save(thali);
    const auto choice = [](const QString &product, const QString &key, const QJsonValue &value) {
        QJsonObject line = item(product);
        line[key] = value;
        return QJsonArray{item(u"tea"_s), line};
    };
    const QString whole = u"A quantity in your order must be a whole number from 1 to 99"_s;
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
        {"a fractional table", "{\"table\":7.5,\"items\":[]}", 400,
         u"Missing or invalid table number"_s},
        {"a table in words", body(u"seven"_s, token7, tea), 400,
         u"Missing or invalid table number"_s},
        {"no table", body(QJsonValue::Undefined, token7, tea), 400,
         u"Missing or invalid table number"_s},
        {"a null table", body(QJsonValue::Null, token7, tea), 400,
         u"Missing or invalid table number"_s},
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
        {"a quantity of 0", body(7, token7, QJsonArray{item(u"tea"_s, 0)}), 400, whole},
        {"a quantity of -3", body(7, token7, QJsonArray{item(u"tea"_s, -3)}), 400, whole},
        {"a quantity of 2.7", body(7, token7, QJsonArray{item(u"tea"_s, 2.7)}), 400, whole},
        {"a quantity in a text", body(7, token7, QJsonArray{item(u"tea"_s, u"5"_s)}), 400,
         u"A quantity in your order is not a valid number"_s},
        {"a portioned dish without its portion", body(7, token7, QJsonArray{item(u"thali"_s)}), 400,
         u"Choose one option for each item that has options"_s},
        {"an unknown portion", body(7, token7, choice(u"thali"_s, u"variantId"_s, u"x"_s)), 400,
         u"A choice in your order is no longer available"_s},
        {"an unknown add-on", body(7, token7, choice(u"tea"_s, u"addOnIds"_s, QJsonArray{u"x"_s})),
         400, u"An add-on in your order is no longer available"_s},
        {"a quantity past the double range",
         "{\"table\":7,\"token\":\"" + token7.toUtf8() +
             "\",\"items\":[{\"productId\":\"tea\",\"qty\":1e400}]}",
         0,
         {}},
        {"not JSON", "table=7", 500, u"Something went wrong"_s},
        {"a list body", "[7]", 500, u"Something went wrong"_s},
        {"an item that is not an object", body(7, token7, QJsonArray{u"tea"_s}), 400,
         u"An item in your order could not be read"_s},
        {"a product id that is a number",
         body(7, token7, QJsonArray{QJsonObject{{u"productId"_s, 5}}}), 400,
         u"An item in your order could not be read"_s},
        {"add-ons that are not a list", body(7, token7, choice(u"tea"_s, u"addOnIds"_s, u"x"_s)),
         400, u"The add-ons of an item in your order could not be read"_s},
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
    EXPECT_FALSE(alerts.calledOffTheUiThread);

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

// A client that pipelines menu reads and reads none of the answers: once its unsent answers pass
// the cap the server takes nothing more from it, so what it sends piles up in its own system
// rather than in the till; a guest is served meanwhile, and the connection is closed when its
// answers still wait.
TEST_F(QrOrderServerTest, AConnectionThatReadsNoAnswersIsNotReadFurtherAndIsClosed)
{
    server->stop();
    QrOrderServer::Limits limits;
    limits.unreadAnswersTimeout = 3s;
    server->setLimits(limits);
    server->start(0, QHostAddress::LocalHost);
    ASSERT_EQ(get("/api/menu").status, 200); // published: answered on the server's own thread

    QTcpSocket reader;
    reader.setReadBufferSize(1); // takes in no answers
    reader.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(reader.waitForConnected(5000));
    reader.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    const QByteArray reads =
        QByteArray("GET /api/menu HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(1000);
    constexpr int Chunks = 300; // 300,000 reads, 13 MB
    int queued = 0;
    // Hands the reads over a chunk at a time as the system takes them, until all are taken or
    // the system has taken nothing for a second (the server no longer reads).
    QDeadlineTimer stuck(1000);
    QObject::connect(&reader, &QTcpSocket::bytesWritten, &reader,
                     [&] { stuck.setRemainingTime(1000); });
    while (reader.state() == QAbstractSocket::ConnectedState && !stuck.hasExpired() &&
           !(queued == Chunks && reader.bytesToWrite() == 0)) {
        if (reader.bytesToWrite() == 0 && queued < Chunks) {
            reader.write(reads);
            ++queued;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    EXPECT_FALSE(queued == Chunks && reader.bytesToWrite() == 0) << "the server read all of it";

    EXPECT_EQ(get("/api/menu").status, 200); // another guest

    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.state() == QAbstractSocket::UnconnectedState; },
                                15000));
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

// A phone that opens connections and never lets go must not use up the till.
TEST_F(QrOrderServerTest, AtMost64ConnectionsAreOpenFurtherOnesAreClosedAtOnce)
{
    // Every connection here comes from one address: only the global cap is looked at.
    server->stop();
    server->setLimits({.maxConnections = 64, .maxPerAddress = 64, .crowdedIdleTimeout = 1h});
    server->start(0, QHostAddress::LocalHost);
    const QByteArray page = "GET /order HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Answered on the server's own thread: whether the page came back on this open connection.
    const auto answered = [&](QTcpSocket &socket) {
        socket.write(page);
        QByteArray raw;
        while (!raw.contains("</html>") && socket.waitForReadyRead(5000))
            raw += socket.readAll();
        return raw.startsWith("HTTP/1.1 200 OK");
    };
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 64; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(socket->waitForConnected(5000));
        ASSERT_TRUE(answered(*socket)) << "connection " << i;
        held.push_back(std::move(socket));
    }

    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(extra.waitForConnected(5000));
    extra.write(page);
    EXPECT_TRUE(extra.state() == QAbstractSocket::UnconnectedState || extra.waitForDisconnected(5000));
    EXPECT_TRUE(extra.readAll().isEmpty());

    // Once a connection goes, a new one is served again.
    held.back()->disconnectFromHost();
    held.pop_back();
    bool served = false;
    for (QDeadlineTimer deadline(5000); !served && !deadline.hasExpired();) {
        QTcpSocket again;
        again.connectToHost(QHostAddress::LocalHost, server->port());
        served = again.waitForConnected(5000) && answered(again);
    }
    EXPECT_TRUE(served);
}

// Bytes that came in behind a request the UI thread was answering were kept without any cap.
TEST_F(QrOrderServerTest, TheCapsHoldForWhatWaitsBehindARequestBeingAnswered)
{
    const QByteArray call = json({{u"table"_s, 7}, {u"token"_s, token7}});
    const QByteArray first = "POST /api/waiter-call HTTP/1.1\r\nContent-Length: " +
                             QByteArray::number(call.size()) + "\r\n\r\n" + call;
    struct Case
    {
        const char *name;
        QByteArray behind;
        int status;
    };
    const Case cases[] = {
        {"headers that never end", "GET /api/menu HTTP/1.1\r\nX-Pad: " +
                                       QByteArray(QrOrderServer::MaxHeaderBytes + 1, 'a'),
         431},
        {"more than one whole request",
         "POST /api/waiter-call HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}" +
             QByteArray(QrOrderServer::MaxBodyBytes + 1, ' '),
         413},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This thread does not turn its event loop: the waiter call stays unanswered meanwhile.
        const Answer answer = exchangeWhileBusy(server->port(), first + c.behind);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.closed);
        EXPECT_FALSE(answer.raw.contains("\"ok\""));
        QCoreApplication::processEvents(); // the call's answer finds the connection gone
    }
}

TEST_F(QrOrderServerTest, SlowAndIdleConnectionsAreClosed)
{
    const auto serverWith = [&](std::chrono::milliseconds header, std::chrono::milliseconds idle) {
        auto made = std::make_unique<QrOrderServer>(*shared, *tables, *repository, &alerts);
        made->setLimits({.maxConnections = 64, .headerTimeout = header, .idleTimeout = idle,
                         .crowdedIdleTimeout = idle});
        made->start(0, QHostAddress::LocalHost);
        return made;
    };
    const auto connected = [](quint16 port) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    };
    const auto closedWithin = [](QTcpSocket &socket, int ms) {
        return socket.state() == QAbstractSocket::UnconnectedState ||
               socket.waitForDisconnected(ms);
    };
    {
        SCOPED_TRACE("headers are due within their time from the connection's opening");
        auto slow = serverWith(200ms, 1h);
        auto silent = connected(slow->port());
        EXPECT_TRUE(closedWithin(*silent, 10000));

        // A byte now and then does not buy more time for the headers.
        auto trickle = connected(slow->port());
        const QByteArray headers = "GET /order HTTP/1.1\r\nX-Pad: " + QByteArray(300, 'a') + "\r\n\r\n";
        qsizetype sent = 0;
        while (sent < headers.size() && trickle->state() == QAbstractSocket::ConnectedState) {
            trickle->write(headers.mid(sent++, 1));
            trickle->waitForBytesWritten(1000);
            trickle->waitForDisconnected(20);
        }
        EXPECT_LT(sent, headers.size());
        EXPECT_FALSE(trickle->readAll().contains("200 OK"));
    }
    {
        SCOPED_TRACE("a connection with nothing to do is closed after its idle time");
        auto idle = serverWith(1h, 200ms);
        auto kept = connected(idle->port());
        kept->write("GET /order HTTP/1.1\r\n\r\n");
        QByteArray raw;
        while (!raw.contains("</html>") && kept->waitForReadyRead(5000))
            raw += kept->readAll();
        EXPECT_TRUE(raw.startsWith("HTTP/1.1 200 OK"));
        EXPECT_TRUE(closedWithin(*kept, 10000));

        // A body that never comes.
        auto stalled = connected(idle->port());
        stalled->write("POST /api/waiter-call HTTP/1.1\r\nContent-Length: 40\r\n\r\n{");
        EXPECT_TRUE(closedWithin(*stalled, 10000));
    }
}

// Behind one address (two browsers behind a router) the connections share the address's cap: a
// new one closes the address's oldest idle keep-alive to make room; one beyond the cap, while
// every connection of the address has a request under way, is closed at once without being
// read. A phone at another address is served all along.
TEST_F(QrOrderServerTest, AnAddressAtItsCapMakesRoomFromItsOldestIdleKeepAlive)
{
    server->stop();
    server->setLimits({.maxConnections = 24, .maxPerAddress = 8, .crowdedIdleTimeout = 1h,
                       .idleBeforeMakingRoom = 0ms});
    server->start(0, QHostAddress::LocalHost);
    const QByteArray page = "GET /order HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto served = [](QTcpSocket &socket) { return pageAnswered(socket); };
    const auto from = [&](const char *address) {
        return connectedFrom(QString::fromLatin1(address), server->port());
    };
    const auto closedSoon = [](QTcpSocket &socket) {
        return socket.state() == QAbstractSocket::UnconnectedState ||
               socket.waitForDisconnected(5000);
    };
    // An open connection answers the rest of its request.
    const auto answersTheRest = [](QTcpSocket &socket, const QByteArray &rest) {
        return pageAnswered(socket, rest);
    };

    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(from("127.0.0.2"));
        ASSERT_TRUE(served(*held.back())) << "connection " << i;
    }
    // The ninth is served; the first, idle the longest, made room.
    auto ninth = from("127.0.0.2");
    EXPECT_TRUE(served(*ninth));
    EXPECT_TRUE(closedSoon(*held.front()));
    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_TRUE(served(*held[i])) << "connection " << i;
    held.front() = std::move(ninth);

    // Every connection of the address has a request under way: the next one is closed unread.
    for (auto &socket : held) {
        socket->write("GET /order HTTP/1.1\r\nX-Half: ");
        socket->waitForBytesWritten(1000);
    }
    auto other = from("127.0.0.3");
    EXPECT_TRUE(served(*other)); // the requests above are in by now
    auto beyond = from("127.0.0.2");
    beyond->write(page);
    EXPECT_TRUE(closedSoon(*beyond));
    EXPECT_TRUE(beyond->readAll().isEmpty());
    for (auto &socket : held)
        EXPECT_TRUE(answersTheRest(*socket, "1\r\n\r\n"));
    EXPECT_TRUE(served(*other));
}

// Near the cap, a kept-alive connection that sits idle is closed after the shorter idle time.
TEST_F(QrOrderServerTest, NearTheCapIdleKeepAlivesAreClosedSooner)
{
    server->stop();
    server->setLimits({.maxConnections = 4, .idleTimeout = 1h, .maxPerAddress = 4,
                       .crowdedIdleTimeout = 200ms});
    server->start(0, QHostAddress::LocalHost);
    const QByteArray page = "GET /order HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i) { // three of four: near the cap
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(socket->waitForConnected(5000));
        socket->write(page);
        QByteArray raw;
        while (!raw.contains("</html>") && socket->waitForReadyRead(5000))
            raw += socket->readAll();
        ASSERT_TRUE(raw.startsWith("HTTP/1.1 200 OK"));
        held.push_back(std::move(socket));
    }
    EXPECT_TRUE(held.front()->state() == QAbstractSocket::UnconnectedState ||
                held.front()->waitForDisconnected(10000));
}

// Each tap of the page's order button is a request id of its own: two guests at a table ordering
// the same dish from two phones at once, and a guest ordering it again a moment later, are all
// placed; the same request id sent again (a lost answer, a retry) is answered as the first time
// and placed once, also after a restart of the till. Ids belong to their table.
TEST_F(QrOrderServerTest, EachRequestIdIsPlacedOnceAndEveryNewOneIsPlaced)
{
    // The repeats below come over connections of their own, 20 from each address.
    server->stop();
    server->setLimits({.maxConnections = 128, .maxPerAddress = 128, .crowdedIdleTimeout = 1h});
    server->start(0, QHostAddress::LocalHost);
    const QHostAddress phoneA(u"127.0.0.2"_s);
    const QHostAddress phoneB(u"127.0.0.3"_s);
    const auto order = [&](int table, const QString &token, const QString &requestId,
                           const QJsonArray &items) {
        QJsonObject body{{u"table"_s, table}, {u"token"_s, token}, {u"items"_s, items}};
        if (!requestId.isNull())
            body.insert(u"requestId"_s, requestId);
        return request("POST", "/api/orders", json(body));
    };
    const QJsonArray dosa{item(u"tea"_s)};
    const auto unitsOnTable = [&](int number) {
        const std::optional<TableModel> table = tables->getTable(number);
        if (!table || !table->activeOrderId)
            return 0;
        int units = 0;
        for (const CartItem &line : repository->getById(*table->activeOrderId)->items)
            units += line.qty;
        return units;
    };

    // Two phones, the same dish, at the same moment.
    const QList<Answer> together = exchangeTogether(
        server->port(), {{order(7, token7, u"tap-a1"_s, dosa), phoneA},
                         {order(7, token7, u"tap-b1"_s, dosa), phoneB}});
    ASSERT_EQ(together.size(), 2);
    const QString orderId = tables->getTable(7)->activeOrderId.value_or(QString());
    for (const Answer &answer : together) {
        EXPECT_EQ(answer.status, 200) << answer.raw.constData();
        EXPECT_EQ(answer.json()[u"orderId"_s].toString(), orderId);
    }
    EXPECT_EQ(unitsOnTable(7), 2);

    // The first guest orders the dish again: a new tap, placed.
    const Answer again = exchangeTogether(server->port(), {{order(7, token7, u"tap-a2"_s, dosa), phoneA}}).value(0);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json()[u"status"_s].toString(), u"success"_s);
    EXPECT_EQ(unitsOnTable(7), 3);

    // One request sent many times at once, and once more later: its first answer, placed once.
    const QByteArray replayed = order(7, token7, u"tap-a3"_s, {item(u"bun"_s, 2)});
    QList<FromAddress> replays;
    for (int i = 0; i < 40; ++i)
        replays.append({replayed, i % 2 ? phoneA : phoneB});
    const QList<Answer> answers = exchangeTogether(server->port(), replays);
    ASSERT_EQ(answers.size(), 40);
    for (const Answer &answer : answers) {
        EXPECT_EQ(answer.status, 200) << answer.raw.constData();
        EXPECT_EQ(answer.json(), (QJsonObject{{u"orderId"_s, orderId}, {u"status"_s, u"success"_s}}));
    }
    EXPECT_EQ(unitsOnTable(7), 5);
    EXPECT_EQ(exchange(server->port(), replayed).json()[u"orderId"_s].toString(), orderId);
    EXPECT_EQ(unitsOnTable(7), 5);
    EXPECT_EQ(alerts.calls.size(), 4);

    // A refusal is the request's answer too; the same id at another table is another request.
    const QByteArray unavailable = order(7, token7, u"tap-a4"_s, {item(u"no-such-dish"_s)});
    const Answer refused = exchange(server->port(), unavailable);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(exchange(server->port(), unavailable).raw, refused.raw);
    EXPECT_EQ(postOrder(8, token8, dosa).status, 200); // no id: placed
    EXPECT_EQ(exchange(server->port(), order(8, token8, u"tap-a1"_s, dosa)).status, 200);
    EXPECT_EQ(unitsOnTable(8), 2);

    // The till restarts: the answers it gave still hold.
    server.reset();
    server = std::make_unique<QrOrderServer>(*shared, *tables, *repository, &alerts);
    server->start(0, QHostAddress::LocalHost);
    EXPECT_EQ(exchange(server->port(), replayed).json()[u"orderId"_s].toString(), orderId);
    EXPECT_EQ(unitsOnTable(7), 5);

    // An id that is not a short text is refused.
    for (const QJsonValue &id : {QJsonValue(7), QJsonValue(QString(200, u'x'))}) {
        const Answer answer = post("/api/orders", json({{u"table"_s, 7}, {u"token"_s, token7},
                                                        {u"requestId"_s, id}, {u"items"_s, dosa}}));
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.error(), u"Invalid request id"_s);
    }
    EXPECT_EQ(unitsOnTable(7), 5);
}

TEST_F(QrOrderServerTest, ANumberJsonCannotHoldIsAClientError)
{
    for (const QByteArray &qty : {QByteArray("1e999"), QByteArray("-1e999"), QByteArray("NaN")}) {
        SCOPED_TRACE(qty.constData());
        const QByteArray body = "{\"table\":7,\"token\":\"" + token7.toUtf8() +
                                "\",\"items\":[{\"productId\":\"tea\",\"qty\":" + qty + "}]}";
        const Answer answer = post("/api/orders", body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.error(), u"A quantity in your order is not a valid number"_s);
    }
    EXPECT_EQ(linesOnTable(7), 0);
}

// A guest's retry after a lost answer is answered from the first answer whatever else came in
// meanwhile: orders for tables that do not exist or without the table's token are answered but
// never remembered (nor written to the store), and a flood of real requests from another address
// and table pushes out only its own answers.
TEST_F(QrOrderServerTest, JunkAndFloodsNeverPushOutAGuestsAnswer)
{
    const QHostAddress guest(u"127.0.0.2"_s);
    const QHostAddress flooder(u"127.0.0.3"_s);
    const auto order = [](int table, const QJsonValue &token, const QString &requestId,
                          const QJsonArray &items, bool close) -> QByteArray {
        QJsonObject body{{u"table"_s, table}, {u"requestId"_s, requestId}, {u"items"_s, items}};
        if (!token.isUndefined())
            body.insert(u"token"_s, token);
        const QByteArray bytes = json(body);
        return "POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
               QByteArray::number(bytes.size()) + (close ? "\r\nConnection: close" : "") +
               "\r\n\r\n" + bytes;
    };
    // `count` requests, a hundred pipelined on each connection; the statuses answered.
    const auto flood = [&](const QHostAddress &from, int count,
                           const std::function<QByteArray(int, bool)> &make) {
        QMap<int, int> statuses;
        for (int first = 0; first < count; first += 100) {
            QByteArray bytes;
            const int last = std::min(count, first + 100) - 1;
            for (int i = first; i <= last; ++i)
                bytes += make(i, i == last);
            const QByteArray raw = exchangeTogether(server->port(), {{bytes, from}}).value(0).raw;
            for (qsizetype at = raw.indexOf("HTTP/1.1 "); at >= 0; at = raw.indexOf("HTTP/1.1 ", at + 1))
                ++statuses[raw.mid(at + 9, 3).toInt()];
        }
        return statuses;
    };
    const auto unitsOnTable = [&](int number) {
        const std::optional<TableModel> table = tables->getTable(number);
        int units = 0;
        if (table && table->activeOrderId)
            for (const CartItem &line : repository->getById(*table->activeOrderId)->items)
                units += line.qty;
        return units;
    };
    Store &kept = HiveService::requireBox(QString::fromLatin1(QrOrderServer::AnswersBoxName));

    const QByteArray tap = order(7, token7, u"tap-1"_s, {item(u"tea"_s, 2)}, true);
    const Answer first = exchangeTogether(server->port(), {{tap, guest}}).value(0);
    ASSERT_EQ(first.status, 200) << first.raw.constData();
    ASSERT_EQ(unitsOnTable(7), 2);
    const int keptAfterTheGuest = kept.length();

    struct Junk
    {
        const char *name;
        int status;
        std::function<QByteArray(int, bool)> make;
    };
    const Junk junk[] = {
        {"a table that does not exist, no token", 404,
         [&](int i, bool close) {
             return order(99, QJsonValue::Undefined, u"junk-%1"_s.arg(i), {item(u"tea"_s)}, close);
         }},
        {"a table's number with another table's token", 403,
         [&](int i, bool close) {
             return order(7, token8, u"forged-%1"_s.arg(i), {item(u"tea"_s)}, close);
         }},
    };
    for (const Junk &j : junk) {
        SCOPED_TRACE(j.name);
        EXPECT_EQ(flood(flooder, QrOrderServer::RememberedAnswers + 10, j.make),
                  (QMap<int, int>{{j.status, QrOrderServer::RememberedAnswers + 10}}));
        EXPECT_EQ(kept.length(), keptAfterTheGuest) << "junk is never written";
    }

    // Requests that pass table 8's token, each refused (a dish that is gone), each remembered.
    EXPECT_EQ(flood(flooder, QrOrderServer::RememberedAnswers + 10,
                    [&](int i, bool close) {
                        return order(8, token8, u"gone-%1"_s.arg(i), {item(u"gone"_s)}, close);
                    }),
              (QMap<int, int>{{400, QrOrderServer::RememberedAnswers + 10}}));

    // The guest's page retries: its first answer, placed once.
    const Answer retry = exchangeTogether(server->port(), {{tap, guest}}).value(0);
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(retry.body, first.body);
    EXPECT_EQ(unitsOnTable(7), 2);
    EXPECT_EQ(unitsOnTable(8), 0);
}

// Connections that hold their place without ever finishing a request's headers (a byte now and
// then, or nothing) fill the server from several addresses: a guest arriving from another address
// is answered all the same, the connection whose headers have been due the longest giving way.
TEST_F(QrOrderServerTest, ConnectionsStillSendingHeadersGiveWayToANewGuest)
{
    server->stop();
    server->setLimits({.maxConnections = 6, .headerTimeout = 1h, .idleTimeout = 1h,
                       .maxPerAddress = 2, .crowdedIdleTimeout = 1h});
    server->start(0, QHostAddress::LocalHost);
    const auto served = [](QTcpSocket &socket) { return pageAnswered(socket); };
    const auto from = [&](const QString &address) {
        return connectedFrom(address, server->port());
    };
    // Six connections from three addresses, each served once (so the server holds it) and then
    // sending the headers of its next request without ever ending them.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 6; ++i) {
        slow.push_back(from(u"127.0.0.%1"_s.arg(11 + i / 2)));
        ASSERT_TRUE(served(*slow.back())) << "connection " << i;
        slow.back()->write("GET /order HTTP/1.1\r\nX-Slow: ");
        ASSERT_TRUE(slow.back()->waitForBytesWritten(1000));
    }

    std::vector<std::unique_ptr<QTcpSocket>> guests; // kept open: idle keep-alives after
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        guests.push_back(from(u"127.0.0.3"_s));
        EXPECT_TRUE(served(*guests.back()));
        // The oldest of the slow ones made room.
        EXPECT_TRUE(slow[size_t(round)]->state() == QAbstractSocket::UnconnectedState ||
                    slow[size_t(round)]->waitForDisconnected(5000));
    }
    EXPECT_TRUE(pageAnswered(*slow.back(), "1\r\n\r\n")); // a younger one is still held and read
}

// A refusal by the caps: 429, the reason with when to try again, and the same in Retry-After.
static void expectToldWhenToComeBack(const Answer &answer, const QrOrderServer::Limits &limits)
{
    EXPECT_EQ(answer.status, 429) << answer.raw.constData();
    EXPECT_TRUE(answer.error().contains(u"Please try again in "_s)) << answer.error().toStdString();
    const qsizetype at = answer.raw.indexOf("\r\nRetry-After: ");
    ASSERT_GE(at, 0) << answer.raw.constData();
    const int seconds = answer.raw.mid(at + 15, answer.raw.indexOf('\r', at + 2) - at - 15).toInt();
    EXPECT_GE(seconds, 1);
    EXPECT_LE(seconds, std::chrono::ceil<std::chrono::seconds>(limits.rations.window).count());
    EXPECT_TRUE(answer.error().contains(QString::number(seconds))) << answer.error().toStdString();
}

// What one table's link, or one address, places in a minute is capped by its units; past that a
// new order is answered 429 with when to try again and nothing is placed, while other tables
// and addresses order on.
TEST_F(QrOrderServerTest, WhatATableAndAnAddressPlaceIsCappedPerMinute)
{
    server->stop();
    QrOrderServer::Limits limits;
    limits.rations.unitsPerTable = 6;
    limits.rations.unitsPerSender = 10;
    server->setLimits(limits);
    server->start(0, QHostAddress::LocalHost);
    const auto orderFrom = [&](const QString &address, int table, const QString &token, int qty) {
        const QByteArray body = json({{u"table"_s, table},
                                      {u"token"_s, token},
                                      {u"items"_s, QJsonArray{item(u"tea"_s, qty)}}});
        return exchangeTogether(server->port(),
                                {{request("POST", "/api/orders", body), QHostAddress(address)}})
            .value(0);
    };
    ASSERT_EQ(orderFrom(u"127.0.0.2"_s, 7, token7, 4).status, 200);
    ASSERT_EQ(orderFrom(u"127.0.0.2"_s, 7, token7, 2).status, 200);
    expectToldWhenToComeBack(orderFrom(u"127.0.0.3"_s, 7, token7, 1), limits);
    EXPECT_EQ(unitsOnTable(7), 6);

    // Table 8 orders on, until its guest's address reaches its own cap.
    ASSERT_EQ(orderFrom(u"127.0.0.2"_s, 8, token8, 4).status, 200);
    expectToldWhenToComeBack(orderFrom(u"127.0.0.2"_s, 8, token8, 1), limits);
    EXPECT_EQ(orderFrom(u"127.0.0.4"_s, 8, token8, 1).status, 200);
    EXPECT_EQ(unitsOnTable(8), 5);

    // An order larger than a table may place at all is no matter of waiting.
    addTable(9);
    const Answer overTheCap = orderFrom(u"127.0.0.5"_s, 9, tables->getOrCreateQrToken(9), 7);
    EXPECT_EQ(overTheCap.status, 400);
    EXPECT_EQ(overTheCap.error(),
              u"An order can hold at most 6 items. Please ask a waiter for more."_s);
    EXPECT_FALSE(overTheCap.raw.contains("Retry-After"));
    EXPECT_EQ(linesOnTable(9), 0);
}

// Twelve guests at one table behind one router address, each ordering a round from their own
// phone, are all served; a flood of the largest orders from that address is refused on the
// second and told when to come back.
TEST_F(QrOrderServerTest, APartyOfTwelveBehindOneAddressIsServedAndAFloodIsNot)
{
    const QrOrderServer::Limits limits; // as the till runs
    const QString router = u"127.0.0.2"_s;
    for (int guest = 1; guest <= 12; ++guest) {
        SCOPED_TRACE(guest);
        const QByteArray body =
            json({{u"table"_s, 7},
                  {u"token"_s, token7},
                  {u"requestId"_s, u"phone-%1"_s.arg(guest)},
                  {u"items"_s, QJsonArray{item(u"tea"_s, 3), item(u"bun"_s, 2)}}});
        const Answer answer =
            exchangeTogether(server->port(),
                             {{request("POST", "/api/orders", body), QHostAddress(router)}})
                .value(0);
        EXPECT_EQ(answer.status, 200) << answer.raw.constData();
    }
    EXPECT_EQ(unitsOnTable(7), 12 * 5);

    QList<Answer> flood;
    for (int i = 0; i < 4; ++i) {
        const QByteArray body = json(
            {{u"table"_s, 8}, {u"token"_s, token8}, {u"items"_s, QJsonArray{item(u"tea"_s, 99)}}});
        flood << exchangeTogether(server->port(),
                                  {{request("POST", "/api/orders", body), QHostAddress(router)}})
                     .value(0);
    }
    EXPECT_EQ(flood[0].status, 200);
    for (int i = 1; i < flood.size(); ++i)
        expectToldWhenToComeBack(flood[i], limits);
    EXPECT_EQ(unitsOnTable(8), 99);
}

// Waiter calls of a table's link are capped as its orders are: a phone pressing on and on does
// not ring the counter on and on.
TEST_F(QrOrderServerTest, WaiterCallsAreCappedPerTable)
{
    const QrOrderServer::Limits limits;
    QList<Answer> answers;
    for (int i = 0; i < limits.rations.callsPerTable + 3; ++i)
        answers << post("/api/waiter-call", json({{u"table"_s, 8}, {u"token"_s, token8}}));
    for (int i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        if (i < limits.rations.callsPerTable)
            EXPECT_EQ(answers[i].status, 200);
        else
            expectToldWhenToComeBack(answers[i], limits);
    }
    EXPECT_EQ(alerts.calls.size(), limits.rations.callsPerTable);
    EXPECT_EQ(post("/api/waiter-call", json({{u"table"_s, 7}, {u"token"_s, token7}})).status, 200);
}
