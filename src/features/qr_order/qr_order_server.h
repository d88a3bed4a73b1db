#pragma once

#include "features/qr_order/answered_requests.h"
#include "features/qr_order/qr_order_rations.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class OrderRepository;
class ProductService;
class QThread;
class QrOrderAlerts;
class QrOrderShared;
class SettingsService;
class TableService;

// The ordering server customers reach from the restaurant's WiFi: a small HTTP/1.1 server.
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
// closed), also for what comes in behind a request still being answered; a failing handler
// answers 500 "Something went wrong". Errors are {"error": message}.
//
// A guest network costs the till little: at most 64 connections are open, at most 8 of them from
// one address. A new one from an address at its cap first closes (in order, after what it was
// sent) that address's keep-alive idle the longest, if one has had nothing to do for 250 ms;
// otherwise it is refused. At the 64, the connection waiting for its request's headers the
// longest (slow, or silent) is closed to make room; with none waiting, the new one is refused. A
// refused connection is held 250 ms and closed unread (at most 64 are held; past that the oldest
// is closed at once), so a crowd reconnecting as fast as it is refused asks a few times a second.
// Accepting never rests while connections wait: a turn takes up to 128 connections and refuses
// up to 256 beside them, and the next turn follows once the loop has served what else waits, so
// a flood of connections opened and closed costs a close each, the system's queue never fills,
// and a guest of another address is never turned away by it (a dropped connection is tried again
// only a second later). A request's
// headers must be in within 10 s of its first byte (or of the connection's opening), and a
// connection with nothing to do for 30 s is closed - for 5 s once three quarters of the connections
// are taken. An order carries the page's "requestId" (one per tap of its order button, kept across
// its retries): a request id of the table already answered is answered again with its first answer
// and placed once, as the cloud relay does with its request ids (up to 1,000 answers, kept in
// `qrLanAnswersBox`); an order with a new id, or none, is placed. Only an order that names a
// table and carries its token is remembered, and past 1,000 the answers of whichever table and
// address asked most go first, so neither junk nor one phone's flood pushes out a guest's
// answer. A number the JSON reader
// cannot hold (a quantity of 1e999) is a 400, and so is an item of the wrong shape. What a table's
// link, and an address, place in a minute is capped by units and by orders, and their waiter calls
// by count (QrOrderRations); past a cap the order or call is answered 429 with the reason, when
// to try again in words and Retry-After, and nothing is placed (a repeat of an answered request id
// is still answered).
//
// A connection whose answers are not being read is not read further: while more than
// `unsentAnswersCap` of its answers wait to be sent no request of it is taken, and it is closed
// when they still wait `unreadAnswersTimeout` later. What one connection holds stays bounded: its
// unsent answers, and at most one request of the largest kind received and not yet taken.
//
// Threads: connections are accepted, read and answered on a thread of the server's own, so a
// crowd of phones reading the menu never holds up the window. That thread never touches a store.
// It answers the page and the menu from bytes the UI thread published (the menu is encoded once
// per change of the catalogue or the settings, then swapped in whole), and hands every other
// request to the UI thread, where orders, waiter calls and status reads run as they always have.
class QrOrderServer final : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxHeaderBytes = 16 * 1024;
    static constexpr qsizetype MaxBodyBytes = 64 * 1024;

    struct Limits
    {
        int maxConnections = 64;
        std::chrono::milliseconds headerTimeout{10'000};
        std::chrono::milliseconds idleTimeout{30'000};
        int maxPerAddress = 8;
        // The idle time once the server is near its cap (three quarters of it taken).
        std::chrono::milliseconds crowdedIdleTimeout{5'000};
        // How long a keep-alive must have had nothing to do before a new connection from its
        // address may close it to make room: a busy client sends its next request at once.
        std::chrono::milliseconds idleBeforeMakingRoom{250};
        // A refused connection is held this long before it is closed, unread.
        std::chrono::milliseconds refusedHold{250};
        // Accepting rests this long after it had to refuse a connection.
        std::chrono::milliseconds restAfterRefusing{25};
        // A connection whose answers are not being read: no further request of it is taken
        // while more than this waits to be sent, and it is closed when its unsent answers are
        // still past the cap this long after it stopped being read.
        qint64 unsentAnswersCap = 64 * 1024;
        std::chrono::milliseconds unreadAnswersTimeout{10'000};
        // What a table's link, and an address, may place and call in a minute; past that, 429
        // with the reason and when to try again.
        QrOrderRations::Caps rations;
    };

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
    // Takes effect at the next start.
    void setLimits(const Limits &limits);
    static constexpr int RememberedAnswers = 1000; // the latest order answers kept for repeats
    static constexpr auto AnswersBoxName = "qrLanAnswersBox";
    static constexpr qsizetype MaxRequestIdLength = 64;
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] quint16 port() const;

    // The published menu no longer matches the stores: the next read encodes it again. Called
    // on every change of the catalogue and the settings, which followMenuSources() wires.
    void menuChanged();
    void followMenuSources(ProductService &products, SettingsService *settings);

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray body;
        bool closeAfter = false;
        QString peer; // the address it came from
    };
    struct Reply
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        bool close = false;
        int retryAfter = 0; // seconds, sent as Retry-After when set
    };
    // The menu as it is served: its JSON and the whole keep-alive answer around it.
    struct MenuBytes
    {
        QByteArray body;
        QByteArray keepAliveAnswer;
    };

    // The whole HTTP answer, status line to body.
    [[nodiscard]] static QByteArray encodeReply(const Reply &reply);

private:
    class Listener;

    // On the UI thread: a request the server thread handed over, answered back to it.
    QCoro::Task<> serve(quint64 generation, quint64 connection, Request request);
    QCoro::Task<Reply> route(const Request &request);
    QCoro::Task<Reply> placeOrder(const QByteArray &body, const QString &peer);
    Reply orderStatus(const QString &orderId, const QString &token);
    Reply callWaiter(const QByteArray &body, const QString &peer);
    static Reply refusedByRations(const QrOrderRations::Refusal &refusal);
    // The published menu, encoded now from the stores when a change dropped it.
    std::shared_ptr<const MenuBytes> currentMenu();
    QrOrderAlerts &alerts() const;

    QrOrderShared &m_shared;
    TableService &m_tables;
    OrderRepository &m_orders;
    QrOrderAlerts *m_alerts;
    QThread *m_thread = nullptr;
    Listener *m_listener = nullptr; // lives on m_thread while running
    quint64 m_generation = 0;       // of the running listener; answers for an older one are dropped
    quint16 m_port = 0;
    Limits m_limits;
    // Written by the UI thread only, read by the server's thread.
    std::atomic<std::shared_ptr<const MenuBytes>> m_menu;
    QList<QMetaObject::Connection> m_sourceConnections;

    // Orders by table and request id: those answered, and those being placed now.
    AnsweredRequests m_answers{QString::fromLatin1(AnswersBoxName), RememberedAnswers};
    QSet<QString> m_placing;
    // What each table and address placed and called lately.
    QrOrderRations m_rations;

signals:
    // The order being placed under this table and request id was answered (or failed).
    void requestSettled(const QString &key);
};
