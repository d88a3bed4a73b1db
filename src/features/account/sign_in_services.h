#pragma once

#include <qcoro/qcorotask.h>

// What the sign-in state starts and stops in subsystems that are built later: device sync, the
// periodic vendor-data refresh, cloud ordering (the relay and the menu publisher), the first
// download of the account's data, and the Drive sign-in of the backup. Each registers itself with setInstance(); until then the stand-in does nothing.
class SignInServices
{
public:
    virtual ~SignInServices() = default;

    virtual void startDeviceSync() {} // nothing when it already runs
    virtual void stopDeviceSync() {}
    virtual void restartPeriodicRefresh() {}
    virtual void stopPeriodicRefresh() {}
    // The cloud ordering relay and the menu publisher, for the account signed in now; started
    // only when the settings switch cloud ordering on.
    virtual void startCloudOrdering() {}
    virtual void stopCloudOrdering() {}
    // Downloads the account's data once when the local tables and products are empty.
    virtual QCoro::Task<> bootstrapIfNeeded() { co_return; }
    // Drive sign-out and the backup schedule switched off.
    virtual QCoro::Task<> disconnectDrive() { co_return; }
    // What the signed-out account leaves behind in other subsystems (the support tickets behind
    // the notification bell), forgotten at sign-out so the next account never sees it.
    virtual void forgetSignedOutAccount() {}

    static SignInServices &instance();
    // nullptr restores the stand-in. The services must outlive their registration.
    static void setInstance(SignInServices *services);
};
