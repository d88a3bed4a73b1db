/*
 * Keeps one process-wide set of service overrides and picks the service at the moment of each
 * call: the override when there is one, otherwise the singleton.
 */
#include "features/checkout/ui/checkout_ui_dependencies.h"

#include "features/checkout/checkout_helper.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/tables/order_repository.h"

namespace {

CheckoutUiDependencies &stored()
{
    static CheckoutUiDependencies d;
    return d;
}

} // namespace

AppSettings CheckoutUiDependencies::currentSettings() const
{
    return settings ? settings() : SettingsService::instance().getSettings();
}

OrderRepository &CheckoutUiDependencies::orderRepository() const
{
    return orders ? *orders : OrderRepository::instance();
}

CheckoutHelper &CheckoutUiDependencies::checkoutHelper() const
{
    return checkout ? *checkout : CheckoutHelper::instance();
}

AuditLogService &CheckoutUiDependencies::auditLog() const
{
    return audit ? *audit : AuditLogService::instance();
}

const CheckoutUiDependencies &CheckoutUiDependencies::current()
{
    return stored();
}

void CheckoutUiDependencies::set(CheckoutUiDependencies dependencies)
{
    // Replaces the whole set, so a field left unset goes back to the process-wide service. The
    // pointers are not owned: the services must outlive their use here.
    stored() = std::move(dependencies);
}
