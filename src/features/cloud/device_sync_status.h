#pragma once

#include <QObject>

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

    // Process-wide: the cloud client reports each call's outcome here. A call without an answer
    // makes every status offline until a later call is answered.
    static void reportCloudCall(bool answered);
    [[nodiscard]] static bool cloudAnswers();

    static DeviceSyncStatus &instance();
    // nullptr restores the stand-in. The status must outlive its registration.
    static void setInstance(DeviceSyncStatus *status);

signals:
    void connectedChanged(bool connected);
    void onlineChanged(bool online);

protected:
    void setConnected(bool connected)
    {
        if (m_connected == connected)
            return;
        const bool wasOnline = online();
        m_connected = connected;
        emit connectedChanged(connected);
        if (online() != wasOnline)
            emit onlineChanged(online());
    }

private:
    bool m_connected = false;
};
