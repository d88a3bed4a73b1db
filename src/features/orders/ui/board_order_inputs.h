#pragma once

#include "features/orders/ui/active_orders_screen_state.h"
#include "features/orders/ui/board_order_actions.h"
#include "models/restaurant_order.h"

#include <QDateTime>

#include <functional>
#include <optional>

// What the board hands one docket tile or ledger row: the order, its figures and its actions.
struct BoardOrderInputs
{
    RestaurantOrder order;
    int position = 0; // 1-based place in its stage column (docket tiles only)
    OrderTotals totals;
    bool gstEnabled = false;
    double gstRate = 0.0;
    OrderActions actions;
    std::function<void()> cancelAction;
};

// Presentation rules the tiles, rows and kitchen cards share.
namespace OrderTileLook {

// Whole hours, minutes and seconds of now - createdAt, never negative.
struct Elapsed
{
    long long hours = 0;
    int minutes = 0;
    int seconds = 0;
};
[[nodiscard]] Elapsed elapsedBetween(const QDateTime &from, const QDateTime &now);
// The same for a span in milliseconds.
[[nodiscard]] Elapsed elapsedOf(qint64 spanMs);
// A tile's clock: its order's creation time read once as a number, so each tick takes one
// subtraction instead of converting two local times.
struct ElapsedClock
{
    std::optional<qint64> createdMs; // none: the order has no creation time (no time passes)
    void start(const QDateTime &createdAt);
    [[nodiscard]] qint64 spanTo(const QDateTime &now) const;
};
// "+1 item more", "+3 items more".
[[nodiscard]] QString moreItemsText(int hidden);
// The name of a tile's order when no table applies: the trimmed customer name, else "Guest".
[[nodiscard]] QString guestName(const RestaurantOrder &order);
// Where an order goes, to tell it from the others in a sentence: "Table 2", "Dine-in",
// "Room 204", "Room Service", "Takeaway, Ravi", "Delivery" (a name follows when there is one).
[[nodiscard]] QString whereFor(const RestaurantOrder &order);
// The first lines of an order, briefly: "2× Masala Tea, 1× Naan +2 items more"; "No items".
[[nodiscard]] QString itemsBrief(const RestaurantOrder &order, int shown = 3);
// The name a screen reader gives one order's button: "Cancel ORD-260309-7E3D9F-007, Table 2".
[[nodiscard]] QString actionName(const QString &action, const RestaurantOrder &order);

} // namespace OrderTileLook
