#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QWebSocket;

// The cloud's side of "/ws/sync": the devices of each account in step. A socket's first frame
// must be {"type": "auth", "access_token": ...} naming an account (accountOf); any other first
// frame closes the socket. Then the socket hears {"type": "connected"} and a "ping" at every
// ping interval, and what it sends is passed on to the account's other devices only:
// "state_change", "snapshot_request" and "snapshot_response" as they came. A "snapshot_request"
// from a device alone on its account is answered {"type": "snapshot_response", "request_id",
// "tables": [], "orders": [], "no_peers": true}. Anything else is ignored.
class DeviceSyncRelay final : public QObject
{
    Q_OBJECT
public:
    // The account an access token names, or "" when none.
    using AccountOf = std::function<QString(const QByteArray &token)>;

    explicit DeviceSyncRelay(AccountOf accountOf, QObject *parent = nullptr);

    void accept(QWebSocket *socket);
    void setPingInterval(std::chrono::milliseconds interval);

    // Signed-in sockets of the account.
    [[nodiscard]] int devicesOf(const QString &account) const;
    // Every frame passed on so far, as sent (tests read them).
    [[nodiscard]] const QList<QByteArray> &relayed() const { return m_relayed; }

signals:
    void deviceSignedIn(const QString &account, const QString &deviceId);
    void frameRelayed();

private:
    struct Device
    {
        QPointer<QWebSocket> socket;
        QString account; // "" until signed in
        QString deviceId;
    };
    void handle(QWebSocket *socket, const QString &text);
    Device *deviceOf(QWebSocket *socket);
    void ping();

    AccountOf m_accountOf;
    QList<Device> m_devices;
    QList<QByteArray> m_relayed;
    QTimer m_ping;
};
