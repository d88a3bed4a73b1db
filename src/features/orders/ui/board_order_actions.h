#pragma once

#include "models/restaurant_order.h"

#include <QString>

#include <functional>

class QWidget;

// What one order on the active-orders board can do in its stage. Built afresh for every order on
// every redraw; an absent action is an empty function. The tiles and rows only call them.
struct OrderActions
{
    using Action = std::function<void()>;

    QString primaryLabel;
    Action primaryAction;
    Action openAction;
    Action kotReprintAction;  // absent in NEW and COMPLETED
    Action assignRiderAction; // delivery orders in READY and COMPLETED only
    Action billReprintAction; // absent while the order is open
};

// The work behind the board's actions: printing, stage steps, settling, rider and cancel. The
// board hands each the screen (for dialogs and toasts) and the order as drawn. The default does
// nothing; the application plugs in the real one.
class BoardOrderActionRunner
{
public:
    virtual ~BoardOrderActionRunner() = default;

    virtual void kotAndPrint(QWidget *screen, const RestaurantOrder &order);
    virtual void markReady(QWidget *screen, const RestaurantOrder &order);
    virtual void serveOrComplete(QWidget *screen, const RestaurantOrder &order);
    virtual void quickSettle(QWidget *screen, const RestaurantOrder &order);
    virtual void roomServiceSettle(QWidget *screen, const RestaurantOrder &order);
    virtual void reprintKot(QWidget *screen, const RestaurantOrder &order);
    virtual void reprintBill(QWidget *screen, const RestaurantOrder &order);
    virtual void assignRider(QWidget *screen, const RestaurantOrder &order);
    virtual void cancel(QWidget *screen, const RestaurantOrder &order);

    // The one the application installed; a do-nothing runner until then.
    static BoardOrderActionRunner &current();
    static void install(BoardOrderActionRunner *runner); // null: the do-nothing one again
};
