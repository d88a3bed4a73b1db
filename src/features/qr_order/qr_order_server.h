#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class OrderRepository;
class QTcpServer;
class QTcpSocket;
class QrOrderAlerts;
class QrOrderShared;
class TableService;

// The ordering server customers reach from the restaurant's WiFi: a small HTTP/1.1 server on the
// UI thread.
//
//   GET  /order?table=<n>&t=<token>     200 the customer ordering page (one fixed document)
//   GET  /api/menu                      200 the public menu
//   POST /api/orders                    {table, token, items} -> 200 {orderId, status: "success"}
//   GET  /api/orders/<orderId>/status?t=<token>   200 {orderId, status}; 404 "Order not found"
//   POST /api/waiter-call               {table, token} -> 200 {status: "ok"}
//   anything else                       404 plain text "Route not found"
//
// Only the phone holding a table's QR link may order or call for that table: "token" must be the
// table's QR token (403 otherwise), and the status of an order answers only to the token of the
// order's table. Headers are capped at 16 KiB and bodies at 64 KiB (413, then the connection is
// closed); a failing handler answers 500 "Something went wrong". Errors are {"error": message}.
class QrOrderServer final : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxHeaderBytes = 16 * 1024;
    static constexpr qsizetype MaxBodyBytes = 64 * 1024;

    static QrOrderServer &instance();
    // Null alerts: the process-wide ones, looked up at each call.
    QrOrderServer(QrOrderShared &shared, TableService &tables, OrderRepository &orders,
                  QrOrderAlerts *alerts = nullptr, QObject *parent = nullptr);
    ~QrOrderServer() override;

    // Listens on `address`:`port` (0: any free port) unless already running, whatever the port.
    // Throws AppException with the reason when the port cannot be bound; the server stays stopped.
    void start(int port, const QHostAddress &address = QHostAddress::AnyIPv4);
    // Stops listening and drops every open connection.
    void stop();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] quint16 port() const;

private:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray body;
        bool closeAfter = false;
    };
    struct Reply
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        bool close = false;
    };
    struct Connection
    {
        QByteArray buffer;
        bool busy = false; // a request is being answered; the next waits in the buffer
    };

    void onNewConnection();
    void readFrom(QTcpSocket *socket);
    QCoro::Task<> serve(QPointer<QTcpSocket> socket, Request request);
    QCoro::Task<Reply> route(const Request &request);
    QCoro::Task<Reply> placeOrder(const QByteArray &body);
    Reply orderStatus(const QString &orderId, const QString &token);
    Reply callWaiter(const QByteArray &body);
    void write(QTcpSocket *socket, const Reply &reply);
    QrOrderAlerts &alerts() const;
    // The customer ordering page, the same bytes for every table: the page reads its table and
    // token from its own address.
    static const QByteArray &orderPage();

    QrOrderShared &m_shared;
    TableService &m_tables;
    OrderRepository &m_orders;
    QrOrderAlerts *m_alerts;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Connection> m_connections;
};
