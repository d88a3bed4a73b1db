/*
 * Turns the active orders into what the board draws. The list is cut to the orders a stage can
 * show, filtered and sorted once, then dealt into four stage lists that keep that order. Totals,
 * counts and the strip's figures are computed from those lists, and each order gets its labels and
 * actions from its stage. The functions keep no data between calls: the clock, the settings and
 * the creation times come in as arguments. The clock functions work on creation times alone, so
 * they rely on those having been taken from the same stages as the strip they move.
 */
#include "features/orders/ui/active_orders_screen_state.h"

#include "core/utils/money.h"
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/orders/active_order_service.h"
#include "features/orders/ui/order_status_theme.h"
#include "models/discount_info.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ActiveOrdersScreenState {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new status; the last return catches values outside the enum. Callers use the result as an array
// index only after checking for -1.
int stageOf(OrderStatus status)
{
    switch (status) {
    case OrderStatus::open: return 0;
    case OrderStatus::preparing: return 1;
    case OrderStatus::ready: return 2;
    case OrderStatus::billed:
    case OrderStatus::served:
    case OrderStatus::completed:
    case OrderStatus::dispatched: return 3;
    case OrderStatus::paid:
    case OrderStatus::cancelled: return -1;
    }
    return -1;
}

// A stage outside 0 to 3 gives a null string instead of reading past the table, so -1 from stageOf
// may be passed in.
QString stageLabel(int stage)
{
    static const QString labels[] = {u"NEW"_s, u"PREPARING"_s, u"READY"_s, u"COMPLETED"_s};
    return stage >= 0 && stage < stageCount ? labels[stage] : QString();
}

EmptyText stageEmptyText(int stage)
{
    switch (stage) {
    case 0: return {u"NO NEW ORDERS"_s, u"New orders will appear here"_s};
    case 1: return {u"KITCHEN IS CLEAR"_s, u"Orders sent to the kitchen show up here"_s};
    case 2: return {u"NOTHING READY YET"_s, u"Orders marked ready show up here"_s};
    // Takes stage 3 and also any number outside the range, so unlike stageLabel this never comes
    // back blank.
    default:
        return {u"NOTHING AWAITING PAYMENT"_s,
                u"Billed, served, collected, and dispatched orders show up here"_s};
    }
}

QList<RestaurantOrder> boardOrders(const QList<RestaurantOrder> &active)
{
    QList<RestaurantOrder> kept;
    kept.reserve(active.size());
    for (const RestaurantOrder &order : active)
        if (stageOf(order.status) >= 0 && !ActiveOrderService::isEmptyUntouchedDraft(order))
            kept.append(order);
    return kept;
}

namespace {

// Lowers only the field: the needle must already be lower case. A field without a value counts as
// empty text, which no non-empty needle matches.
bool matches(const std::optional<QString> &field, const QString &needle)
{
    return field.value_or(QString()).toLower().contains(needle);
}


} // namespace

QList<RestaurantOrder> filterAndSort(const QList<RestaurantOrder> &orders,
                                     std::optional<OrderType> filter, const QString &search,
                                     const QDateTime &now)
{
    const QString needle = search.trimmed().toLower();
    // The overdue flag is worked out once per order, so the comparisons share one answer. The
    // pointer refers into `orders`, which stays untouched until the sorted copies are made.
    struct Entry
    {
        bool overdue;
        const RestaurantOrder *order;
    };
    QList<Entry> entries;
    entries.reserve(orders.size());
    for (const RestaurantOrder &order : orders) {
        if (filter && order.context.type != *filter)
            continue;
        if (!needle.isEmpty()) {
            const OrderContext &c = order.context;
            if (!matches(c.tableNo, needle) && !matches(c.customerName, needle)
                && !matches(c.customerPhone, needle) && !matches(c.customerAddress, needle))
                continue;
        }
        entries.append({OrderStatusTheme::isOverdue(order, now), &order});
    }
    // Overdue orders lead, and inside each group the earlier time goes first. Being stable, the
    // sort leaves orders with equal times in their incoming order, so they don't swap places
    // between redraws. isInBoardOrder repeats this rule on plain numbers; change both together.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.overdue != b.overdue)
            return a.overdue;
        return OrderStatusTheme::timedFrom(*a.order) < OrderStatusTheme::timedFrom(*b.order);
    });
    QList<RestaurantOrder> sorted;
    sorted.reserve(entries.size());
    for (const Entry &e : entries)
        sorted.append(*e.order);
    return sorted;
}

Stages splitByStage(const QList<RestaurantOrder> &sorted)
{
    Stages stages;
    for (const RestaurantOrder &order : sorted) {
        const int stage = stageOf(order.status);
        // A status without a stage gives -1, which must not index the array.
        if (stage >= 0)
            stages[stage].append(order);
    }
    return stages;
}

// Only the subtotal and the GST on it are worked out here; discount, service charge and final tax
// come from BillingCalculator. With lines of 2 x 50 and 1 x 100, the subtotal is 200, and a rate
// of 5 gives 5 / 100 * 200 = 10 as the GST handed in, before any discount.
OrderTotals calculateOrderTotals(const RestaurantOrder &order, const AppSettings &settings)
{
    double sum = 0.0;
    for (const CartItem &item : order.items)
        sum += item.totalUnitPrice() * item.qty;
    const double subtotal = Money::round(sum);
    const double rate = settings.gstRate.value_or(0.0);
    const double gstIn = settings.gstEnabled ? Money::round(rate / 100.0 * subtotal) : 0.0;
    const DiscountInfo discount = DiscountInfo::fromStored(
        order.discountType, order.discountAmount.value_or(0.0), order.discountPercent.value_or(0.0));
    const BillingResult result = BillingCalculator::calculateWithDiscount(
        discount, settings.gstEnabled, gstIn, subtotal, order.serviceChargePercent.value_or(0.0));
    // The board names the figure the bill will collect: the total after its round-off.
    const RoundOffResult rounded = BillingCalculator::applyRoundOff(result.total);
    // The values follow the field order of OrderTotals; all are doubles, so a swap would still
    // compile. The total is held at zero or above.
    return {subtotal, result.tax, result.serviceCharge, rounded.roundOff,
            std::max(0.0, rounded.rounded)};
}

// The type counts need not add up to `orders`: room service and dine-in without a table number
// raise only the total. Two orders on one table count as two.
StatsPill statsPill(const QList<RestaurantOrder> &orders)
{
    StatsPill pill;
    for (const RestaurantOrder &order : orders) {
        ++pill.orders;
        switch (order.context.type) {
        case OrderType::dineIn:
            if (order.context.tableNo.has_value())
                ++pill.tables;
            break;
        case OrderType::quickBill: ++pill.takeaway; break;
        case OrderType::delivery: ++pill.delivery; break;
        case OrderType::roomService: break;
        }
    }
    return pill;
}

StatStrip statStrip(const Stages &stages, const QDateTime &now, const AppSettings &settings)
{
    StatStrip strip;
    for (const QList<RestaurantOrder> &stage : stages)
        for (const RestaurantOrder &order : stage) {
            ++strip.totalOrders;
            strip.revenueInFlight += calculateOrderTotals(order, settings).total;
        }
    // Must come after the loop, since the average divides by totalOrders. Revenue does not depend
    // on the clock, so it is summed only here.
    moveStatStripClock(strip, creationTimes(stages), now.toMSecsSinceEpoch());
    return strip;
}

CreationTimes creationTimes(const Stages &stages)
{
    CreationTimes times;
    for (int s = 0; s < stageCount; ++s) {
        times[s].reserve(stages[s].size());
        for (const RestaurantOrder &order : stages[s]) {
            const QDateTime from = OrderStatusTheme::timedFrom(order);
            // An order without a valid time still takes a slot, so positions match the stage
            // lists.
            times[s].append(from.isValid() ? std::optional<qint64>(from.toMSecsSinceEpoch())
                                           : std::nullopt);
        }
    }
    return times;
}

namespace {

// The span OrderStatusTheme::isOverdue measures: none without a creation time.
qint64 ageOf(const std::optional<qint64> &created, qint64 nowMs)
{
    // Negative when the creation time lies ahead of `nowMs`.
    return created ? nowMs - *created : 0;
}

bool overdueAt(const std::optional<qint64> &created, qint64 nowMs)
{
    // Reaching the limit exactly counts as overdue, which nextOverdueMark depends on.
    return ageOf(created, nowMs) >= OrderStatusTheme::overdueAfterMs;
}

} // namespace

// Overdue is counted afresh, so repeated calls don't add up. Each wait is cut to whole minutes
// before averaging: 90 s and 150 s give 1 and 2, and 1.5 rounds to 2. Future times count as 0, and
// orders without a time add no minutes but still share in the divisor.
void moveStatStripClock(StatStrip &strip, const CreationTimes &created, qint64 nowMs)
{
    strip.overdue = 0;
    long long minutes = 0;
    for (const QList<std::optional<qint64>> &stage : created)
        for (const std::optional<qint64> &time : stage) {
            if (overdueAt(time, nowMs))
                ++strip.overdue;
            minutes += std::max<long long>(0, ageOf(time, nowMs) / 60000);
        }
    strip.avgWaitMinutes =
        strip.totalOrders > 0 ? std::llround(double(minutes) / strip.totalOrders) : 0;
}

// Comparing neighbours is enough, because the order is transitive. An empty optional sorts below
// any time, so [none, t] holds until t turns overdue; then t belongs first and the result is
// false.
bool isInBoardOrder(const CreationTimes &created, qint64 nowMs)
{
    for (const QList<std::optional<qint64>> &stage : created)
        for (qsizetype i = 1; i < stage.size(); ++i) {
            const std::optional<qint64> &a = stage.at(i - 1);
            const std::optional<qint64> &b = stage.at(i);
            const bool aOverdue = overdueAt(a, nowMs);
            const bool bOverdue = overdueAt(b, nowMs);
            if (aOverdue != bOverdue ? bOverdue : b < a) // b now goes before a
                return false;
        }
    return true;
}

std::optional<qint64> nextOverdueMark(const CreationTimes &created, qint64 nowMs)
{
    std::optional<qint64> next;
    for (const QList<std::optional<qint64>> &stage : created)
        for (const std::optional<qint64> &time : stage) {
            if (!time || overdueAt(time, nowMs))
                continue;
            // Not yet overdue means the age is below the limit, so this mark lies after `nowMs`.
            // Orders without a time never get one, so the result is also empty when only those
            // remain.
            const qint64 mark = *time + OrderStatusTheme::overdueAfterMs;
            if (!next || mark < *next)
                next = mark;
        }
    return next;
}

QString actorName(const AppSettings &settings)
{
    return settings.memberAtTill();
}

// The label and main action follow `stage`, while the bill reprint follows the order's own status.
// Each action holds a copy of the order as it was at this call, so a changed order needs new
// actions. `runner` and `screen` are kept as plain pointers and must outlive the returned actions.
OrderActions actionsFor(int stage, const RestaurantOrder &order, QWidget *screen,
                        BoardOrderActionRunner &runner,
                        std::function<void(const RestaurantOrder &)> open)
{
    using Step = void (BoardOrderActionRunner::*)(QWidget *, const RestaurantOrder &);
    const auto bind = [&](Step step) -> OrderActions::Action {
        return [runner = &runner, screen, order, step] { (runner->*step)(screen, order); };
    };
    const OrderType type = order.context.type;
    OrderActions a;
    // Set even when `open` is empty; running it then does nothing.
    a.openAction = [open = std::move(open), order] {
        if (open)
            open(order);
    };
    switch (stage) {
    case 0:
        a.primaryLabel = u"KOT & Print"_s;
        a.primaryAction = bind(&BoardOrderActionRunner::kotAndPrint);
        break;
    case 1:
        a.primaryLabel = u"Mark Ready"_s;
        a.primaryAction = bind(&BoardOrderActionRunner::markReady);
        a.kotReprintAction = bind(&BoardOrderActionRunner::reprintKot);
        break;
    case 2:
        // Only the wording depends on the type: all three labels run serveOrComplete. Dine-in and
        // room service share the last one.
        a.primaryLabel = type == OrderType::quickBill  ? u"Complete Order"_s
                         : type == OrderType::delivery ? u"Dispatch Order"_s
                                                       : u"Serve Order"_s;
        a.primaryAction = bind(&BoardOrderActionRunner::serveOrComplete);
        a.kotReprintAction = bind(&BoardOrderActionRunner::reprintKot);
        if (type == OrderType::delivery)
            a.assignRiderAction = bind(&BoardOrderActionRunner::assignRider);
        break;
    // Any stage other than 0 to 2 lands here, not just 3.
    default:
        a.primaryLabel = u"Settle"_s;
        a.primaryAction = bind(type == OrderType::roomService
                                   ? &BoardOrderActionRunner::roomServiceSettle
                                   : &BoardOrderActionRunner::quickSettle);
        if (type == OrderType::delivery)
            a.assignRiderAction = bind(&BoardOrderActionRunner::assignRider);
        break;
    }
    if (order.status != OrderStatus::open)
        a.billReprintAction = bind(&BoardOrderActionRunner::reprintBill);
    return a;
}

QString rupees(double amount)
{
    return Money::format(amount);
}

} // namespace ActiveOrdersScreenState
