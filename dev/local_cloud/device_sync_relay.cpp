/*
 * Relays text frames between the sockets signed in to one account. An accepted socket waits in a
 * shared device list with an empty account, and that emptiness is what makes its next frame count
 * as a sign-in attempt. Once the account is set, the same handler forwards the known frame types
 * to the other entries with an equal account. A timer walks the same list to send pings.
 */
#include "local_cloud/device_sync_relay.h"

#include "local_cloud/loopback_cloud_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

using namespace Qt::StringLiterals;

DeviceSyncRelay::DeviceSyncRelay(AccountOf accountOf, QObject *parent)
    : QObject(parent), m_accountOf(std::move(accountOf))
{
    connect(&m_ping, &QTimer::timeout, this, &DeviceSyncRelay::ping);
    m_ping.start(std::chrono::seconds(30));
}

void DeviceSyncRelay::setPingInterval(std::chrono::milliseconds interval)
{
    // Starting a running timer restarts it, so the next ping comes one full new interval from now.
    m_ping.start(interval);
}

int DeviceSyncRelay::devicesOf(const QString &account) const
{
    // Counts sockets, not device ids: one device signed in over two sockets counts as 2.
    int count = 0;
    for (const Device &device : m_devices)
        count += device.socket && device.account == account ? 1 : 0;
    return count;
}

DeviceSyncRelay::Device *DeviceSyncRelay::deviceOf(QWebSocket *socket)
{
    for (Device &device : m_devices) {
        if (device.socket == socket)
            return &device;
    }
    return nullptr;
}

void DeviceSyncRelay::accept(QWebSocket *socket)
{
    m_devices.removeIf([](const Device &d) { return d.socket.isNull(); });
    m_devices.append(Device{socket, {}, {}});
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { handle(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        m_devices.removeIf([socket](const Device &d) { return d.socket == socket || !d.socket; });
    });
}

void DeviceSyncRelay::handle(QWebSocket *socket, const QString &text)
{
    Device *device = deviceOf(socket);
    if (!device)
        return;
    // Text that is not a JSON object yields an empty type, which closes a socket not yet signed in
    // and is ignored from one that is.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(u"type"_s).toString();
    if (device->account.isEmpty()) {
        const QString account =
            type == u"auth"_s ? m_accountOf(message.value(u"access_token"_s).toString().toUtf8())
                              : QString();
        if (account.isEmpty()) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, u"Invalid token"_s);
            return;
        }
        // On false the account stays empty, so the socket receives no relayed frames or pings.
        if (!LoopbackCloudServer::socketSignedIn(socket, account))
            return;
        // Set before the signal, so a directly connected slot calling devicesOf already finds this
        // socket counted.
        device->account = account;
        device->deviceId = message.value(u"device_id"_s).toString();
        socket->sendTextMessage(u"{\"type\":\"connected\"}"_s);
        emit deviceSignedIn(account, device->deviceId);
        return;
    }
    if (type != u"state_change"_s && type != u"snapshot_request"_s &&
        type != u"snapshot_response"_s)
        return;
    const QString account = device->account;
    bool passed = false;
    for (const Device &other : std::as_const(m_devices)) {
        if (!other.socket || other.socket == socket || other.account != account)
            continue;
        other.socket->sendTextMessage(text);
        passed = true;
    }
    // With no peer to reply, the relay answers itself, echoing request_id so the asker can match
    // it. A lone state_change gets no reply.
    if (!passed && type == u"snapshot_request"_s) {
        const QJsonObject alone{{u"type"_s, u"snapshot_response"_s},
                                {u"request_id"_s, message.value(u"request_id"_s)},
                                {u"tables"_s, QJsonArray{}},
                                {u"orders"_s, QJsonArray{}},
                                {u"no_peers"_s, true}};
        socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(alone).toJson(QJsonDocument::Compact)));
    }
    // Recorded once per frame, not per receiver: a frame sent to three devices adds one entry and
    // one signal.
    if (passed) {
        m_relayed.append(text.toUtf8());
        emit frameRelayed();
    }
}

void DeviceSyncRelay::ping()
{
    for (const Device &device : std::as_const(m_devices)) {
        if (device.socket && !device.account.isEmpty())
            device.socket->sendTextMessage(u"{\"type\":\"ping\"}"_s);
    }
}
