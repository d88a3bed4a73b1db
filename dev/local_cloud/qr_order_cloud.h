#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class LoopbackCloudServer;
class QWebSocket;

// QR ordering on the local cloud: the published menus and the tills' relay socket.
//
//   POST /qr-order/menu-sync   {"restaurant_name", "categories": [...]} -> {"ok": true}; kept per
//                              account (the latest one), 422 for another shape
//   /ws/pos                    a till's relay socket on the cloud's port: its first message must be
//                              {"type": "auth", "access_token"} with the token the cloud accepts
//                              (the one it requires, else an account's), answered
//                              {"type": "connected"}; any other first message, or a token it
//                              refuses, closes the socket. What a till sends afterwards is kept
//                              (received()); send() reaches every till that is connected. Every
//                              till that is connected gets {"type": "ping"} every 30 seconds, so
//                              it can tell a live connection from a dropped one.
//   POST /dev/qr-order/order   {"table_token", "items"}, optionally "vendor_id" ->
//                              {"request_id", "sent"}: an order from the cloud ordering page,
//                              sent to the connected tills of the table's account only, with
//                              the address it came from as "sender". The token decides the
//                              account (the one whose pushed tables hold it); a "vendor_id"
//                              beside it must be that account. 404 for a token no account holds
//                              (or of another account), 422 without a token: the account and a
//                              table number alone name no table
//   POST /dev/qr-order/waiter-call   {"table_token"}, optionally "vendor_id" -> {"sent": n},
//                              likewise
//   GET  /dev/qr-order/menu?vendor_id=<account>   the menu the account published last
class QrOrderCloud final : public QObject
{
    Q_OBJECT
public:
    explicit QrOrderCloud(LoopbackCloudServer &cloud, QObject *parent = nullptr);
    ~QrOrderCloud() override;

    // A till's connection to "/ws/pos" (the cloud server keeps owning it).
    void accept(QWebSocket *socket);

    // The last menu each account published ("" for a request without an account).
    [[nodiscard]] std::optional<QJsonObject> menuOf(const QString &account = {}) const;
    [[nodiscard]] int menuUploads() const { return m_menuUploads; }

    // Sends to every till connected (authenticated); answers how many it reached.
    int send(const QJsonObject &message);
    // Sends to the connected tills of that account ("" for tills of a token of no account).
    int sendTo(const std::optional<QString> &account, const QJsonObject &message);
    // An "order" as the cloud ordering page forwards it, to the tills of the account whose
    // tables hold the token ("" when none does); answers its request_id.
    QString sendOrder(const QString &tableToken, const QJsonArray &items,
                      std::optional<QString> requestId = std::nullopt);
    // Closes every till's socket (a lost connection, seen from the till).
    void dropTills();

    [[nodiscard]] int tillsConnected() const;
    [[nodiscard]] int connectionsAccepted() const { return m_accepted; }
    // Every message the tills sent, "auth" included, in arrival order.
    [[nodiscard]] const QList<QJsonObject> &received() const { return m_received; }
    [[nodiscard]] QList<QJsonObject> receivedOfType(const QString &type) const;
    // Runs the event loop until `done` holds or the deadline passed; answers `done()`.
    bool waitUntil(const std::function<bool()> &done,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // Off: what the tills send is not kept (a cloud that runs for days).
    void setRecording(bool recording) { m_recording = recording; }
    void setPingInterval(std::chrono::milliseconds interval) { m_ping.start(interval); }
    // Called with each ack a till sends (kavrel-cloud-dev prints them).
    void setOnAck(std::function<void(const QJsonObject &)> onAck) { m_onAck = std::move(onAck); }
    // Called with the account of each till that connects (kavrel-cloud-dev prints it).
    void setOnTillConnected(std::function<void(const QString &account)> onConnected)
    {
        m_onTillConnected = std::move(onConnected);
    }

private:
    struct Till
    {
        QPointer<QWebSocket> socket;
        bool authenticated = false;
        QString owner; // the account of its token ("" for a token of no account)
    };
    void onMessage(QWebSocket *socket, const QString &text);
    [[nodiscard]] bool accepts(const QString &token) const;
    [[nodiscard]] QString ownerOf(const QByteArray &accessToken) const;
    // The account whose pushed tables hold the token (the tables alone are read).
    [[nodiscard]] std::optional<QString> accountOfToken(const QString &tableToken) const;
    // The table a request of the ordering page names, with its account; else why not (a status
    // other than 200 and its detail).
    struct TableOfAccount
    {
        int status = 200;
        QString detail;
        QString account;
        QString token;
    };
    [[nodiscard]] TableOfAccount tableOf(const QJsonObject &request) const;

    LoopbackCloudServer &m_cloud;
    QList<Till> m_tills;
    QHash<QString, QJsonObject> m_menus;
    int m_menuUploads = 0;
    int m_accepted = 0;
    int m_nextRequest = 1;
    bool m_recording = true;
    QList<QJsonObject> m_received;
    std::function<void(const QJsonObject &)> m_onAck;
    std::function<void(const QString &)> m_onTillConnected;
    QTimer m_ping;
};
