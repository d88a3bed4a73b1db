#pragma once

#include "core/enums/enums.h"
#include "models/restaurant_order.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class HomeScreen;

// Shows Billing and opens the order on its page stack through the registered bill opener, with
// the home screen's navigation as the callback. Nothing happens once the home screen is gone.
QCoro::Task<> openOnBilling(QPointer<HomeScreen> home, RestaurantOrder order, BillingSource source);
