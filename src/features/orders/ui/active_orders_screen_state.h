#pragma once

#include "features/orders/ui/board_order_actions.h"
#include "models/app_settings.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

class QWidget;

// The four figures of one order as the board shows them (no round-off).
struct OrderTotals
{
    double subtotal = 0.0;
    double gst = 0.0;
    double serviceCharge = 0.0;
    double roundOff = 0.0; // zero or negative: what the bill drops to reach whole rupees
    double total = 0.0;    // the grand total the bill collects, after the round-off
};

// The board's arithmetic and rules, apart from its widgets: which orders it shows, in which stage
// and order, their figures, the header's counts, the ledger's stat strip and each order's actions.
namespace ActiveOrdersScreenState {

inline constexpr int stageCount = 4;
inline constexpr int wideLayoutMinWidth = 1024;
inline constexpr int flashMs = 2500;

using Stages = std::array<QList<RestaurantOrder>, stageCount>;

// 0 NEW, 1 PREPARING, 2 READY, 3 COMPLETED; -1 for a status no stage shows (paid, cancelled).
[[nodiscard]] int stageOf(OrderStatus status);
[[nodiscard]] QString stageLabel(int stage);
struct EmptyText
{
    QString title;
    QString subtitle;
};
[[nodiscard]] EmptyText stageEmptyText(int stage);

// The active orders the board shows: untouched empty drafts and orders of a status no stage
// holds (a cancelled copy from another device) are left out, so the counts match the columns.
[[nodiscard]] QList<RestaurantOrder> boardOrders(const QList<RestaurantOrder> &active);

// Type filter (none: all), then the search (trimmed, case-insensitive, contained in the table
// number, customer name, phone or address), then overdue first and oldest first.
[[nodiscard]] QList<RestaurantOrder> filterAndSort(const QList<RestaurantOrder> &orders,
                                                   std::optional<OrderType> filter,
                                                   const QString &search, const QDateTime &now);
[[nodiscard]] Stages splitByStage(const QList<RestaurantOrder> &sorted);

[[nodiscard]] OrderTotals calculateOrderTotals(const RestaurantOrder &order,
                                               const AppSettings &settings);

// The header's pill, counted before search and filter.
struct StatsPill
{
    int orders = 0;
    int tables = 0; // dine-in orders with a table number (an empty one counts)
    int takeaway = 0;
    int delivery = 0;
};
[[nodiscard]] StatsPill statsPill(const QList<RestaurantOrder> &boardOrders);

// The ledger's strip, over the orders of the four stages after search and filter.
struct StatStrip
{
    int totalOrders = 0;
    int overdue = 0;
    long long avgWaitMinutes = 0;
    double revenueInFlight = 0.0;
};
[[nodiscard]] StatStrip statStrip(const Stages &stages, const QDateTime &now,
                                  const AppSettings &settings);
// The shown orders' creation times in milliseconds since the epoch, by stage (none for an
// order without one): taken once per redraw, so the clock's step compares numbers instead of
// converting local times.
using CreationTimes = std::array<QList<std::optional<qint64>>, stageCount>;
[[nodiscard]] CreationTimes creationTimes(const Stages &stages);
// Moves the strip's figures that follow the clock (overdue, average wait) to `nowMs`.
void moveStatStripClock(StatStrip &strip, const CreationTimes &created, qint64 nowMs);
// Whether each stage's orders are still in the board's order at `nowMs` (an order that turned
// overdue since they were sorted can move up past one without a creation time).
[[nodiscard]] bool isInBoardOrder(const CreationTimes &created, qint64 nowMs);
// The first moment after `nowMs` at which one of the orders turns overdue; none when each
// already is.
[[nodiscard]] std::optional<qint64> nextOverdueMark(const CreationTimes &created, qint64 nowMs);
// Who signs the board's actions (reprints, riders, cancels): the member at the till.
[[nodiscard]] QString actorName(const AppSettings &settings);

// The stage's primary label and which actions the order carries; every action runs on `runner`
// with the screen and the order, the open action calls `open`.
[[nodiscard]] OrderActions actionsFor(int stage, const RestaurantOrder &order, QWidget *screen,
                                      BoardOrderActionRunner &runner,
                                      std::function<void(const RestaurantOrder &)> open);

// "₹" and two decimals, as every screen and the receipts write an amount (Money::format).
[[nodiscard]] QString rupees(double amount);

} // namespace ActiveOrdersScreenState
