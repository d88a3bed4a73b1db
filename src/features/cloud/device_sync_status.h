#pragma once

#include <QObject>

// Whether the live sync channel to the cloud account is up, as the status footer shows it.
// The device-sync service registers itself with setInstance(); until then the stand-in is never
// connected (this build has no sync channel).
class DeviceSyncStatus : public QObject
{
    Q_OBJECT
public:
    explicit DeviceSyncStatus(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] bool connected() const { return m_connected; }

    static DeviceSyncStatus &instance();
    // nullptr restores the stand-in. The status must outlive its registration.
    static void setInstance(DeviceSyncStatus *status);

signals:
    void connectedChanged(bool connected);

protected:
    void setConnected(bool connected)
    {
        if (m_connected == connected)
            return;
        m_connected = connected;
        emit connectedChanged(connected);
    }

private:
    bool m_connected = false;
};
