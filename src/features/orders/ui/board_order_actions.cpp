/*
 * Keeps one process-wide pointer to the runner in use: install() writes it and current() reads it
 * on each call, falling back to a static base object whose methods are empty.
 */
#include "features/orders/ui/board_order_actions.h"

void BoardOrderActionRunner::kotAndPrint(QWidget *, const RestaurantOrder &) {}
void BoardOrderActionRunner::markReady(QWidget *, const RestaurantOrder &) {}
void BoardOrderActionRunner::serveOrComplete(QWidget *, const RestaurantOrder &) {}
void BoardOrderActionRunner::quickSettle(QWidget *, const RestaurantOrder &) {}
void BoardOrderActionRunner::roomServiceSettle(QWidget *, const RestaurantOrder &) {}
void BoardOrderActionRunner::reprintKot(QWidget *, const RestaurantOrder &) {}
void BoardOrderActionRunner::reprintBill(QWidget *, const RestaurantOrder &) {}
void BoardOrderActionRunner::assignRider(QWidget *, const RestaurantOrder &) {}
void BoardOrderActionRunner::cancel(QWidget *, const RestaurantOrder &) {}

namespace {
BoardOrderActionRunner *&installed()
{
    static BoardOrderActionRunner *runner = nullptr;
    return runner;
}
} // namespace

BoardOrderActionRunner &BoardOrderActionRunner::current()
{
    static BoardOrderActionRunner none;
    return installed() ? *installed() : none;
}

void BoardOrderActionRunner::install(BoardOrderActionRunner *runner)
{
    // Only the pointer is kept and nothing here deletes it, so the runner must outlive its time as
    // the installed one.
    installed() = runner;
}
