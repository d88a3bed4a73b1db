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
    // Makes the order current, unbinds the cart and shows the order in the BillingScreen of the
    // billing tab's page stack: the one already there (BillingScreen::showOrder), else a new one;
    // on top, or in place of the top page with replaceCurrent. There is never more than one
    // bill on the stack, so bills never pile up (and none can come back bound to another
    // order). Never fails: errors are logged "BillFlowHelper error: ".
    static QCoro::Task<> openOrder(QStackedWidget *navigator, BillingNavigation onNavigate,
                                   RestaurantOrder order, BillingSource source,
                                   bool replaceCurrent = false);

    // Whether the order is being opened right now: the screen that showed it before, leaving
    // for the one that shows it next, must not let it go as an empty bill left behind.
    [[nodiscard]] static bool isOpening(const QString &orderId);

    // The services the opened screens use (tests); unset: the process-wide ones.
    static void setDependencies(BillingDependencies dependencies);
    [[nodiscard]] static const BillingDependencies &dependencies();
};
