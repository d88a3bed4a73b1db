#pragma once

#include "features/cloud/device_sync_status.h"

// A sync status the test moves: connected and caught up with the account from the start, or
// not, as the test says.
class CaughtUpStatus final : public DeviceSyncStatus
{
public:
    explicit CaughtUpStatus(bool caughtUp = true)
    {
        noteListedOrders({}); // no download applied yet in this test
        if (caughtUp)
            catchUp();
    }
    // A new connection whose download has been applied.
    void catchUp()
    {
        setConnected(true);
        downloadApplied(connection());
    }
    // Connected, its download still on the way.
    void reconnect()
    {
        setConnected(false);
        setConnected(true);
    }
};
