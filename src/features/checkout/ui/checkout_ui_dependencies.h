#pragma once

#include "models/app_settings.h"

#include <functional>

class AuditLogService;
class CheckoutHelper;
class OrderRepository;

// The services the checkout dialogs and quick settle work with. A null service, or an unset
// source, means the process-wide one; tests hand in services over their own stores.
struct CheckoutUiDependencies
{
    std::function<AppSettings()> settings{}; // the current settings
    OrderRepository *orders = nullptr;
    CheckoutHelper *checkout = nullptr;
    AuditLogService *audit = nullptr;

    [[nodiscard]] AppSettings currentSettings() const;
    [[nodiscard]] OrderRepository &orderRepository() const;
    [[nodiscard]] CheckoutHelper &checkoutHelper() const;
    [[nodiscard]] AuditLogService &auditLog() const;

    [[nodiscard]] static const CheckoutUiDependencies &current();
    static void set(CheckoutUiDependencies dependencies);
};
