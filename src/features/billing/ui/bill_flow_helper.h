#pragma once

#include "core/enums/enums.h"
#include "features/billing/ui/billing_dependencies.h"
#include "models/restaurant_order.h"

#include <qcoro/qcorotask.h>

class QStackedWidget;

// The one way a screen opens a running order for billing.
class BillFlowHelper final
{
public:
    // Makes the order current, unbinds the cart and shows a new BillingScreen for it on the
    // billing tab's page stack: pushed, or in place of the top page with replaceCurrent. Billing
    // screens already on the stack are closed, so bills never pile up under the new one (and
    // none can come back bound to another order). Never fails: errors are logged
    // "BillFlowHelper error: ".
    static QCoro::Task<> openOrder(QStackedWidget *navigator, BillingNavigation onNavigate,
                                   RestaurantOrder order, BillingSource source,
                                   bool replaceCurrent = false);

    // The services the opened screens use (tests); unset: the process-wide ones.
    static void setDependencies(BillingDependencies dependencies);
    [[nodiscard]] static const BillingDependencies &dependencies();
};
