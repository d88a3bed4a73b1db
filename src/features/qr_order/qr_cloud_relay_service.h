#pragma once

#include "core/utils/one_shot_timer.h"
#include "features/qr_order/answered_requests.h"
#include "features/qr_order/qr_order_rations.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QWebSocket;
class QrMenuSyncService;
class QrOrderAlerts;
class QrOrderShared;
class TableService;

// Takes the orders and waiter calls that customers place on the cloud ordering page: one
// WebSocket to the cloud account's "/ws/pos" (the cloud API root with "ws" or "wss"), opened with
// the stored session token and answered frame by frame. Orders go through the same intake as
// those of the LAN server.
//
//   sent      {"type": "auth", "access_token"}            first, on every connection
//             {"type": "order_ack", "request_id", "success": true, "order_id"}
//             {"type": "order_ack", "request_id", "success": false, "error"}
//             {"type": "pong"}
//   received  {"type": "connected"}     back-off reset, menu upload
//             {"type": "order", "request_id", "table_token", "items", "sender"}
//             {"type": "waiter_call", "table_token", "sender"}
//             {"type": "ping"}
//   anything else, and text that is not a JSON object, is ignored.
//
// Without a token no socket is opened. Lost or failed connections are retried while running,
// after 4, 8, 16, 32 and then 60 seconds, each plus 0 to 2 random seconds; "connected" starts
// the count again. A connection on which no frame (the cloud's pings included) arrived for two
// ping intervals is taken as dead (a router may drop it without a word) and reconnected. An
// order whose request_id was answered already (the cloud sends it again
// after a lost ack) is answered with the first ack and placed once; the latest 1,000 answers are
// kept in the local store (`qrCloudAnswersBox`: request id -> {"seq", "ack"}), so a restart of
// the till keeps them. Messages over 64 KiB are
// refused by the socket, which then closes and reconnects.
//
// The cloud names who placed an order or call ("sender", the guest's address as the cloud saw
// it; messages without one count as one sender). The same caps as the LAN server's hold per
// table link and per sender (QrOrderRations): an order past them is refused with the reason and
// "retry_after" (seconds) and is not remembered, so the page may send it again later; a waiter
// call past them is not passed on.
class QrCloudRelayService final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxMessageBytes = 64 * 1024;
    // Two of the cloud's 30-second ping intervals.
    static constexpr std::chrono::milliseconds IdleLimit{60000};
    static constexpr int RememberedAnswers = 1000; // the latest order acks kept for repeats
    static constexpr auto AnswersBoxName = "qrCloudAnswersBox";

    enum class State
    {
        stopped,
        connecting,
        connected,
        waiting, // for the next reconnect
    };
    Q_ENUM(State)

    using JitterSource = std::function<int()>; // whole seconds added to a reconnect wait, 0 to 2

    static QrCloudRelayService &instance();
    // Null alerts: the process-wide ones. Null menu: nothing is uploaded on "connected".
    QrCloudRelayService(QrOrderShared &shared, TableService &tables, QrMenuSyncService *menu,
                        QrOrderAlerts *alerts = nullptr, OneShotTimerFactory timers = {},
                        JitterSource jitter = {}, QObject *parent = nullptr);
    ~QrCloudRelayService() override;

    // Connects unless running already.
    void start();
    // Closes the socket (one still opening too) and cancels a pending reconnect.
    void stop();
    // One text frame on the open socket; without one the message is dropped.
    void send(const QJsonObject &message);

    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] int reconnectAttempts() const { return m_reconnectAttempts; }
    // How long an open connection may stay silent (tests shorten it).
    void setIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }
    void setRationCaps(const QrOrderRations::Caps &caps) { m_rations.setCaps(caps); }

    // The relay socket's address under a cloud API root: scheme "wss" for "https", else "ws";
    // path "/ws/pos".
    [[nodiscard]] static QUrl socketAddress(const QString &apiRoot);

signals:
    void stateChanged(QrCloudRelayService::State state);
    // An order message was answered (first time or again).
    void orderAnswered(const QJsonObject &ack);

private:
    QCoro::Task<> connectNow();
    void open(const QString &token);
    void onOpened(QWebSocket *socket, const QString &token);
    void onClosed(QWebSocket *socket);
    void scheduleReconnect();
    void dropSocket();
    void setState(State state);
    void handleMessage(const QString &text);
    QCoro::Task<> handleOrder(QJsonObject message);
    QCoro::Task<QJsonObject> answerOrder(QString requestId, QJsonObject message);
    QrOrderAlerts &alerts() const;

    QrOrderShared &m_shared;
    TableService &m_tables;
    QrMenuSyncService *m_menu;
    QrOrderAlerts *m_alerts;
    JitterSource m_jitter;
    std::unique_ptr<OneShotTimer> m_reconnectTimer;
    QTimer m_idle; // restarted by every frame of the open socket
    std::chrono::milliseconds m_idleLimit = IdleLimit;
    QPointer<QWebSocket> m_socket; // opening or open
    bool m_open = false;           // m_socket is the open channel
    bool m_running = false;
    int m_reconnectAttempts = 0;
    quint64 m_generation = 0; // raised by start and stop; a connect of an older one goes away
    State m_state = State::stopped;
    AnsweredRequests m_answers{QString::fromLatin1(AnswersBoxName), RememberedAnswers};
    QHash<QString, int> m_placing; // request id -> order messages waiting for its answer
    QrOrderRations m_rations;
};
