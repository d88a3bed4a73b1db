#pragma once

#include <qcoro/qcorotask.h>

// What the signed-in start-up and the return to the foreground use of later subsystems: the
// preload of the recent months of closed orders (order history), the scheduled-backup check
// (backup: a backup when it is switched on, Drive is signed in and the last one is absent or at
// least 4 hours old) and the support-ticket check. Each subsystem registers itself here; until
// then the stand-in does nothing.
class SessionServices
{
public:
    virtual ~SessionServices() = default;

    virtual QCoro::Task<> preloadRecentMonths() = 0;
    virtual QCoro::Task<> checkAndBackupIfNeeded() = 0;
    virtual QCoro::Task<> checkSupportTickets() = 0;

    static SessionServices &instance();
    // nullptr restores the stand-in. The services must outlive their registration.
    static void setInstance(SessionServices *services);
};
