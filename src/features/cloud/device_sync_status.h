#pragma once

#include <QObject>
#include <QSet>
#include <QString>

// Whether the live sync channel to the cloud account is up, and whether the cloud answers the
// calls made to it, as the status footer shows them ("Online" only when both hold).
// The device-sync service registers itself with setInstance(); until then the stand-in is never
// connected (this build has no sync channel).
class DeviceSyncStatus : public QObject
{
    Q_OBJECT
public:
    explicit DeviceSyncStatus(QObject *parent = nullptr);

    [[nodiscard]] bool connected() const { return m_connected; }
    // The channel is up and the last call to the cloud was answered.
    [[nodiscard]] bool online() const { return m_connected && cloudAnswers(); }
    // A whole download of the account's data, asked for after the channel last connected, has
    // been applied: what this device holds from elsewhere is complete news, not part of it.
    // False again as soon as the channel goes down.
    [[nodiscard]] bool caughtUp() const { return m_connected && m_caughtUp; }
    // The channel's connections so far: a download remembers the one it was asked on.
    [[nodiscard]] quint64 connection() const { return m_connection; }
    // A whole download asked for on `connection` has been applied: caught up while that
    // connection is still the one up.
    void downloadApplied(quint64 connection)
    {
        if (!m_connected || m_caughtUp || connection != m_connection)
            return;
        m_caughtUp = true;
        emit caughtUpChanged(true);
    }

    // Process-wide: the cloud client reports each call's outcome here. A call without an answer
    // makes every status offline until a later call is answered.
    static void reportCloudCall(bool answered);
    [[nodiscard]] static bool cloudAnswers();
    // Process-wide: the running orders the account listed in the last whole download applied.
    // An order known only from live frames of other devices is not among them. Every status
    // signals listedOrdersGrown when the list holds an order the one before did not.
    static void noteListedOrders(QSet<QString> orderIds);
    [[nodiscard]] static bool listedByAccount(const QString &orderId);

    static DeviceSyncStatus &instance();
    // nullptr restores the stand-in. The status must outlive its registration.
    static void setInstance(DeviceSyncStatus *status);

signals:
    void connectedChanged(bool connected);
    void onlineChanged(bool online);
    void caughtUpChanged(bool caughtUp);
    // A download listed a running order the one before had not: news that changed nothing
    // stored may still be what a step waited for.
    void listedOrdersGrown();

protected:
    void setConnected(bool connected)
    {
        if (m_connected == connected)
            return;
        const bool wasOnline = online();
        const bool wasCaughtUp = caughtUp();
        m_connected = connected;
        m_caughtUp = false; // a new connection waits for its own download
        if (connected)
            ++m_connection;
        emit connectedChanged(connected);
        if (online() != wasOnline)
            emit onlineChanged(online());
        if (wasCaughtUp)
            emit caughtUpChanged(false);
    }

private:
    bool m_connected = false;
    bool m_caughtUp = false;
    quint64 m_connection = 0;
};
