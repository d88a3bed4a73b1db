#pragma once

class AuditLogService;
class PinHashStore;
class SettingsService;

// The services the staff subsystem's static operations reach: the process-wide ones, or the
// ones a test put in their place.
class StaffDependencies final
{
public:
    StaffDependencies() = delete;

    static PinHashStore &pins();
    static SettingsService &settings();
    static AuditLogService &audit();

    // Each nullptr restores the process-wide service.
    static void setForTesting(PinHashStore *pins, SettingsService *settings,
                              AuditLogService *audit);
};
