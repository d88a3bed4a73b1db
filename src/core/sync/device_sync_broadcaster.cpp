#include "core/sync/device_sync_broadcaster.h"

namespace {

class DisconnectedBroadcaster final : public DeviceSyncBroadcaster
{
public:
    void broadcastSettingsUpdate(const QJsonObject &) override {}
};

DeviceSyncBroadcaster *registered = nullptr;

} // namespace

DeviceSyncBroadcaster &DeviceSyncBroadcaster::instance()
{
    static DisconnectedBroadcaster standIn;
    return registered ? *registered : standIn;
}

void DeviceSyncBroadcaster::setInstance(DeviceSyncBroadcaster *broadcaster)
{
    registered = broadcaster;
}
