/*
 * Gives the staff code its PIN store, settings and audit log, choosing between test object and
 * process-wide instance on each call, so a replacement takes effect at the next call.
 */
#include "features/staff/staff_dependencies.h"

#include "features/settings/pin_hash_store.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"

namespace {
// Not owned here: a test keeps its objects alive until it resets these.
PinHashStore *testPins = nullptr;
SettingsService *testSettings = nullptr;
AuditLogService *testAudit = nullptr;
} // namespace

PinHashStore &StaffDependencies::pins()
{
    return testPins ? *testPins : PinHashStore::instance();
}

SettingsService &StaffDependencies::settings()
{
    return testSettings ? *testSettings : SettingsService::instance();
}

AuditLogService &StaffDependencies::audit()
{
    return testAudit ? *testAudit : AuditLogService::instance();
}

void StaffDependencies::setForTesting(PinHashStore *pins, SettingsService *settings,
                                      AuditLogService *audit)
{
    testPins = pins;
    testSettings = settings;
    testAudit = audit;
}
