#include "features/cloud/device_sync_status.h"

namespace {

DeviceSyncStatus *registered = nullptr;

} // namespace

DeviceSyncStatus &DeviceSyncStatus::instance()
{
    static DeviceSyncStatus *standIn = new DeviceSyncStatus; // lives for the process
    return registered ? *registered : *standIn;
}

void DeviceSyncStatus::setInstance(DeviceSyncStatus *status)
{
    registered = status;
}
