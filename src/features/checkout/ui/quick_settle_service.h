#pragma once

#include "models/restaurant_order.h"

#include <qcoro/qcorotask.h>

class QWidget;

// Settles a running order without opening it in billing: the payment dialog for its bill, a
// final checkout, then its table and rooms are freed. The table dashboard and the active-orders
// board call it and show their own confirmation; the receipt is not printed here.
class QuickSettleService final
{
public:
    QuickSettleService() = delete;

    // True when the order was settled and stored as paid. False, with nothing changed, when the
    // order is no longer stored, the dialog is cancelled or closed, or the calling screen went
    // away meanwhile; false after the toast "Checkout failed. Please try again." when the checkout
    // answers nothing. The bill is built from the order as stored now (the caller's copy may be
    // older). An error of the checkout (AppException, e.g. "Order changed — please review the
    // bill" when lines were added while the dialog was open) is not caught: it reaches the caller.
    static QCoro::Task<bool> settle(QWidget *context, RestaurantOrder order);
};
