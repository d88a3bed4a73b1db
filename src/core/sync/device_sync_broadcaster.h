#pragma once

#include <QJsonObject>

// The device-sync channel's settings broadcast, as the settings service uses it.
//
// broadcastSettingsUpdate(data) returns at once and never throws: it sends one message to the
// account's other devices ({"type": "state_change", "entity": "settings", "op": "upsert",
// "id": "settings", "data": data, "client_ts": local ISO-8601 time}), and sends nothing while a
// remote change is being applied (SyncGuard) or while the link is not connected. A failed send is
// logged on `device_sync` as "Device sync broadcast failed: <error>".
//
// The device-sync service registers itself with setInstance(); until then the stand-in is a link
// that is never connected, so nothing is sent.
class DeviceSyncBroadcaster
{
public:
    virtual ~DeviceSyncBroadcaster() = default;

    virtual void broadcastSettingsUpdate(const QJsonObject &data) = 0;

    static DeviceSyncBroadcaster &instance();
    // nullptr restores the stand-in. The broadcaster must outlive its registration.
    static void setInstance(DeviceSyncBroadcaster *broadcaster);
};
