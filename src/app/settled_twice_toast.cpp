/*
 * Connects three "paid twice or short" signals to warning toasts on a window. Each function takes
 * the given source or falls back to the shared instance, and uses the window as the connection's
 * context object, so Qt drops the connection when the window is destroyed. Calling one twice for
 * the same window would connect twice and show two toasts per event.
 */
#include "app/settled_twice_toast.h"

#include "core/utils/iso_time.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/history/settled_twice_notice.h"
#include "features/orders/table_order_reconciler.h"
#include "features/tables/order_repository.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace SettledTwiceToast {

void follow(QWidget *window, VendorDataSyncService *cloud)
{
    VendorDataSyncService &service = cloud ? *cloud : VendorDataSyncService::instance();
    QObject::connect(
        &service, &VendorDataSyncService::settledTwice, window,
        [window](const QString &orderId, const QJsonObject &own, const QJsonObject &account) {
            const std::optional<QDateTime> other =
                IsoTime::parse(account.value(u"billedAt"_s).toString());
            // The message names the time of the other settle, so an account record whose time is
            // missing or unreadable gives no toast.
            if (!other)
                return;
            // Missing levels of the JSON read as empty objects, and a table number that is not a
            // string counts as none; the notice then has only the order id to go by.
            const QJsonValue table = own.value(u"context"_s).toObject().value(u"tableNo"_s);
            const std::optional<QString> tableNo =
                table.isString() ? std::optional(table.toString()) : std::nullopt;
            ScaledAppToast::show(window, SettledTwiceNotice::text(tableNo, orderId, *other),
                                 ToastType::warning);
        });
}

void followMovedLines(QWidget *window, TableOrderReconciler *check)
{
    TableOrderReconciler &reconciler = check ? *check : TableOrderReconciler::instance();
    QObject::connect(
        &reconciler, &TableOrderReconciler::movedLinesSettledTwice, window,
        [window](const QString &paidOrderId, const QString &settledOrderId, double amount) {
            ScaledAppToast::show(
                window, SettledTwiceNotice::movedLinesText(paidOrderId, settledOrderId, amount),
                ToastType::warning);
        });
}

void followShortPayment(QWidget *window, OrderRepository *orders)
{
    OrderRepository &repository = orders ? *orders : OrderRepository::instance();
    QObject::connect(&repository, &OrderRepository::shortPaymentRefused, window,
                     [window](const RestaurantOrder &paid) {
                         ScaledAppToast::show(window,
                                              SettledTwiceNotice::shortPaymentText(
                                                  paid.context.tableNo, paid.orderId),
                                              ToastType::warning);
                     });
}

} // namespace SettledTwiceToast
