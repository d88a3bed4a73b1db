/*
 * Decides whether the payments on a paid copy of an order cover what the order comes to, and reads
 * such a copy from JSON. The amount owed is the larger of two sums, one over the paid copy's lines
 * and one over the matching part of the running copy. Reading is lenient: a full parse is tried
 * first, then the parts are picked out one by one.
 */
#include "features/bill_arithmetic/paid_copy_cover.h"

#include "core/utils/json_view.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "models/line_units.h"

#include <algorithm>

namespace {

double leastOwed(const RestaurantOrder &order)
{
    // Default settings have GST off, which makes this the lowest claim. The grand total is also
    // rounded down, so lines of 457.60 ask for 457.
    return OrderSummaryHelper::buildSummary(order, GstSettings{}).grandTotal;
}

} // namespace

bool PaidCopyCover::covers(const RestaurantOrder &paid,
                           const std::optional<RestaurantOrder> &runningHere)
{
    double owed = leastOwed(paid);
    if (runningHere && !runningHere->items.isEmpty()) {
        QList<CartItem> counted = runningHere->items;
        if (!runningHere->lineUnits.isEmpty() && !paid.lineUnits.isEmpty())
            counted =
                LineUnits::withoutLastUnits(counted, runningHere->lineUnits.notOn(paid.lineUnits));
        else if (!paid.lineUnits.isEmpty())
            counted = {}; // a copy here older than the counts: the paid copy's own lines tell
        // The running lines are priced with the paid copy's discount and service charge. Taking
        // the larger sum means the running copy can raise what is owed but not lower it.
        owed = std::max(owed, leastOwed(paid.copyWith({.items = counted})));
    }
    double tendered = 0.0;
    for (const PaymentEntry &entry : paid.paymentEntries)
        tendered += entry.amount;
    // Half a paisa of slack absorbs binary error in the sum: payments adding up to 456.9999999
    // cover 457.
    return tendered >= owed - 0.005;
}

RestaurantOrder PaidCopyCover::read(const QJsonObject &map)
{
    const JsonDocument doc = JsonDocument::fromObject(map);
    const JsonView root = doc.root();
    try {
        return RestaurantOrder::fromMap(root);
    } catch (...) {
        // A copy without the parts a running order needs (its context, its start) still tells
        // its lines and tenders.
    }
    RestaurantOrder order;
    for (const JsonView line : root["items"].elements()) {
        // Each line has its own try, so one that cannot be read does not take the others with it.
        try {
            order.items.append(CartItem::fromMap(line));
        } catch (...) {
        }
    }
    for (const JsonView entry : root["paymentEntries"].elements()) {
        try {
            order.paymentEntries.append(PaymentEntry::fromMap(entry));
        } catch (...) {
        }
    }
    order.lineUnits = LineUnits::fromMap(root["lineUnits"]);
    order.discountPercent = root["discountPercent"].asNumber();
    order.discountAmount = root["discountAmount"].asNumber();
    if (!root["discountType"].isNullOrMissing())
        order.discountType = Enums::fromJson(root["discountType"], DiscountType::percentage);
    order.serviceChargePercent = root["serviceChargePercent"].asNumber();
    return order;
}
