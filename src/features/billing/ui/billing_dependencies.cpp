/*
 * Gives the billing screens their services, settings values, clock and timer. Each accessor
 * prefers the substitute held in the struct and otherwise turns to the process-wide source. The
 * choice is made anew at every call and nothing is cached, so a changed setting shows at the next
 * call.
 */
#include "features/billing/ui/billing_dependencies.h"

#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/table_order_reconciler.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QTimer>

// Only the chosen branch is evaluated: with a substitute set, this call never touches the
// process-wide instance. The other service accessors work the same way.
ProductService &BillingDependencies::productService() const
{
    return products ? *products : ProductService::instance();
}

CartService &BillingDependencies::cartService() const
{
    return cart ? *cart : CartService::instance();
}

OrderRepository &BillingDependencies::orderRepository() const
{
    return orders ? *orders : OrderRepository::instance();
}

TableService &BillingDependencies::tableService() const
{
    return tables ? *tables : TableService::instance();
}

ActiveOrderService &BillingDependencies::activeOrderService() const
{
    return activeOrders ? *activeOrders : ActiveOrderService::instance();
}

TableOrderReconciler &BillingDependencies::tableOrderReconciler() const
{
    return reconciler ? *reconciler : TableOrderReconciler::instance();
}

bool BillingDependencies::isGstEnabled() const
{
    return gstEnabled ? gstEnabled() : SettingsService::instance().getSettings().gstEnabled;
}

QString BillingDependencies::currentGstin() const
{
    return gstin ? gstin() : SettingsService::instance().getSettings().gstin;
}

QList<QPair<QString, double>> BillingDependencies::topSellingProducts() const
{
    return topSellers ? topSellers() : SettingsService::instance().getTop10Products();
}

QDateTime BillingDependencies::currentTime() const
{
    return now ? now() : QDateTime::currentDateTime();
}

// The owner is the timer's context object: if it is destroyed before the delay ends, the callback
// is dropped, so it may use the owner without a check of its own.
void BillingDependencies::runLater(QObject *owner, std::chrono::milliseconds delay,
                                   std::function<void()> run) const
{
    if (schedule)
        schedule(owner, delay, std::move(run));
    else
        QTimer::singleShot(delay, owner, std::move(run));
}
