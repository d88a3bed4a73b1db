/*
 * Decides whether opening an area needs a PIN and, if so, awaits the prompt of the right tier.
 * authorizeActive gathers role, permission and active name from the settings, and authorize turns
 * them into an immediate yes or a prompt.
 */
#include "features/staff/ui/nav_access_gate.h"

#include "features/settings/settings_service.h"
#include "features/staff/nav_permission_options.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/pin_dialogs.h"

EscalationTier NavAccessGate::escalationTierFor(StaffRole role, int areaId)
{
    // What counts is the default set of the manager role, not the areas a particular manager has
    // been given.
    if (role == StaffRole::manager ||
        !NavPermissions::defaultTabsFor(StaffRole::manager).contains(areaId))
        return EscalationTier::owner;
    return EscalationTier::manager;
}

QCoro::Task<bool> NavAccessGate::authorize(QWidget *context, StaffRole role, bool allowed,
                                           bool staffActive, QString reason, int areaId)
{
    if (!staffActive || allowed)
        co_return true;
    if (escalationTierFor(role, areaId) == EscalationTier::owner)
        co_return co_await OwnerPinDialog::show(context, reason);
    co_return co_await ManagerPinDialog::show(context, reason);
}

QCoro::Task<bool> NavAccessGate::authorizeActive(QWidget *context, QString reason, int areaId)
{
    const AppSettings settings = StaffDependencies::settings().getSettings();
    const QString &name = settings.selectedCashier;
    const bool allowed = NavPermissions::allowedTabsFor(settings, name).contains(areaId);
    // Removed elsewhere: whatever role entry is left over, only the owner lets them in.
    const StaffRole role = settings.cashiers.contains(name) ? settings.selectedCashierRole()
                                                            : StaffRole::manager;
    // An empty name means no staff member is active, so authorize passes at once, whatever role
    // was worked out above.
    co_return co_await authorize(context, role, allowed, !name.isEmpty(), reason, areaId);
}
