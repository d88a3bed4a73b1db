/*
 * Turns lists of order records into the sums, counts and rankings of a sales report. For the net
 * and tax figures a bill is split by splitOf, its refunds are split by refundSplitOf against that
 * same split, and the second comes off the first. A bill flagged refundsOnly adds nothing as a
 * sale but still takes its refunds off the money figures, so bill counts and sales-only sums
 * filter it out while revenue, GST and collection keep it in the loop. The functions hold no state
 * between calls and walk the list they are given afresh, apart from getOrders, which fetches a
 * page from the order storage.
 */
#include "features/reports/report_service.h"

#include "features/bill_arithmetic/billing_calculator.h"
#include "features/bill_arithmetic/line_refund.h"
#include "features/history/order_storage_service.h"
#include "features/history/past_order_service.h"

#include <algorithm>
#include <cmath>
#include <ranges>

using namespace Qt::StringLiterals;

namespace {

RevenueSplit splitOf(const OrderRecord &order)
{
    // A bill with GST switched off gets rate 0 even if a percent is still stored on it, so the
    // flag decides and not the percent.
    const double rate = order.gstEnabled ? order.gstPercent : 0.0;
    return BillingCalculator::splitRevenue(order.gstEnabled && rate > 0,
                                           order.discountedSubtotal, order.finalTotal, rate,
                                           order.serviceChargeAmount);
}

// The GST a refund takes back: that of the lines it names, as the bill charged it (after its
// discount, on its share of the service charge); the rest of
// the bill's GST for the refund that completes it exactly; otherwise its share of the bill before
// round-off (a round-off is no sale and carries no tax).
double refundTaxOf(const OrderRecord &order, const RevenueSplit &bill, const RefundEntry &refund,
                   double refundedBefore, double taxBefore)
{
    // The bill's GST not yet given back by the refunds before this one, held at 0 or above so that
    // their rounding can't turn it negative.
    const double left = std::max(0.0, bill.tax - taxBefore);
    if (!(bill.tax > 0) || !(refund.amount > 0))
        return 0.0;
    // The refund that brings the sum to the bill total takes the remainder, so the parts add up to
    // the bill's GST. With a total of 210, GST of 10 and three refunds of 70, the first two take
    // 3.33 each and the last 3.34. The margin of 0.01 absorbs double error.
    if (std::abs(refundedBefore + refund.amount - order.finalTotal) < 0.01)
        return BillingCalculator::round(left);
    if (refund.lines && !refund.lines->isEmpty()) {
        // The GST of the named lines is capped by the refund itself, so the net part can't go
        // negative, and by what is left of the bill's GST. A line tax of 0 falls through to the
        // proportional share below.
        const double lineTax = LineRefund::of(order, *refund.lines).tax;
        if (lineTax > 0)
            return BillingCalculator::round(std::min({lineTax, refund.amount, left}));
    }
    // Example: a final total of 211 with a round-off of 1 gives a base of 210; with GST of 10, a
    // refund of 21 carries 21 x 10 / 210 = 1.00.
    const double beforeRoundOff = order.finalTotal - order.roundOff;
    if (!(beforeRoundOff > 0))
        return 0.0;
    return BillingCalculator::round(refund.amount * bill.tax / beforeRoundOff);
}

// The refunds of one bill split into their GST and the rest, so that a refund comes off each
// figure in that figure's terms.
RefundSplit refundSplitOf(const OrderRecord &order, const RevenueSplit &bill)
{
    RefundSplit out;
    double refunded = 0.0;
    // The stored order matters: each step needs the money and the GST taken back before it, and
    // out.tax doubles as that running GST.
    for (const RefundEntry &refund : order.refunds) {
        const double tax = refundTaxOf(order, bill, refund, refunded, out.tax);
        refunded += refund.amount;
        out.tax += tax;
        out.net += refund.amount - tax;
    }
    return out;
}

// What the bill kept in the period: its total (when sold in it) less the period's refunds.
double keptOf(const OrderRecord &order)
{
    // For an earlier period's bill this is negative: a refund of 50 gives -50.
    return (order.refundsOnly ? 0.0 : order.finalTotal) - order.totalRefunded();
}

// The bill's sale belongs to the period read (not one of an earlier period's refunded bills).
bool soldIn(const OrderRecord &order)
{
    return !order.refundsOnly;
}

// The sold bills of a list, visited where they stand: copying whole bills costs more than the sums.
auto sales(const QList<OrderRecord> &orders)
{
    // The view refers to the list and doesn't own it, so it must not outlive it. The callers here
    // loop over their own parameter.
    return orders | std::views::filter(soldIn);
}

int roundedCount(double value)
{
    return int(std::round(value)); // halves away from zero
}

} // namespace

QList<OrderRecord> ReportService::getOrders(const std::optional<QDateTime> &start, int page,
                                            int pageSize, const std::optional<QDateTime> &end,
                                            bool includeCancelled, OrderStorageService &history)
{
    return history.fetchOrders(start, page, pageSize, end, includeCancelled);
}

QList<OrderRecord> ReportService::getOrders(const std::optional<QDateTime> &start, int page,
                                            int pageSize, const std::optional<QDateTime> &end,
                                            bool includeCancelled)
{
    // Uses the shared storage instance; the overload above takes the storage from its caller.
    return getOrders(start, page, pageSize, end, includeCancelled,
                     OrderStorageService::instance());
}

RefundSplit ReportService::refundSplit(const OrderRecord &order)
{
    return refundSplitOf(order, splitOf(order));
}

double ReportService::getRevenue(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    for (const OrderRecord &o : orders) {
        const RevenueSplit bill = splitOf(o);
        // A sold bill of net 200 with a refund whose net part is 100 adds 100; if the same bill is
        // refundsOnly it adds -100. The split is computed once and used for both the sale and its
        // refunds.
        sum += (soldIn(o) ? bill.net : 0.0) - refundSplitOf(o, bill).net;
    }
    return sum;
}

double ReportService::getCollection(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    for (const OrderRecord &o : orders)
        sum += keptOf(o);
    return sum;
}

double ReportService::getGst(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    for (const OrderRecord &o : orders) {
        const RevenueSplit bill = splitOf(o);
        sum += (soldIn(o) ? bill.tax : 0.0) - refundSplitOf(o, bill).tax;
    }
    return sum;
}

double ReportService::getRefundTotal(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    for (const OrderRecord &o : orders)
        sum += o.totalRefunded();
    return sum;
}

double ReportService::getRefundGst(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    for (const OrderRecord &o : orders)
        sum += refundSplit(o).tax;
    return sum;
}

// Rebuilds each sold bill from its parts and sums what the final total holds beyond them. Subtotal
// 200 less discount 20, plus service charge 10 and GST 9.50, is 199.50; a final total of 200
// leaves 0.50. Refunds don't enter.
double ReportService::getRoundOff(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    for (const OrderRecord &o : orders)
        if (soldIn(o))
            sum += o.finalTotal -
                   (o.originalSubtotal - o.discountAmount + o.serviceChargeAmount + splitOf(o).tax);
    return sum;
}

double ReportService::getAverageOrderValue(const QList<OrderRecord> &orders)
{
    // The divisor counts sold bills only, while the collection also carries refunds of earlier
    // bills. With nothing sold the result is 0 rather than a division by zero.
    const int sold = getOrderCount(orders);
    return sold == 0 ? 0.0 : getCollection(orders) / double(sold);
}

double ReportService::getEffectiveGstPercent(const QList<OrderRecord> &orders)
{
    double base = 0.0;
    double tax = 0.0;
    for (const OrderRecord &o : orders) {
        if (!soldIn(o) || !o.gstEnabled || o.gstPercent <= 0)
            continue; // an untaxed bill has no rate to weigh in, nor an earlier period's
        // A refund takes its share of the taxed amount back with its share of the tax.
        const double kept = o.finalTotal > 0 ? std::max(0.0, keptOf(o) / o.finalTotal) : 1.0;
        // The base shrinks by the fraction of the bill that was kept. A total of 210 with 105
        // refunded keeps 0.5, so a base of 200 counts as 100; with GST down from 10 to 5 the rate
        // still comes out at 5%.
        base += (o.discountedSubtotal + o.serviceChargeAmount) * kept;
        const RevenueSplit bill = splitOf(o);
        tax += bill.tax - refundSplitOf(o, bill).tax;
    }
    return base > 0 ? tax / base * 100.0 : 0.0;
}

int ReportService::getOrderCount(const QList<OrderRecord> &orders)
{
    return int(std::count_if(orders.begin(), orders.end(), soldIn));
}

QList<OrderRecord> ReportService::salesOf(const QList<OrderRecord> &orders)
{
    QList<OrderRecord> sold;
    std::copy_if(orders.begin(), orders.end(), std::back_inserter(sold), soldIn);
    return sold;
}

double ReportService::getDiscountTotal(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    for (const OrderRecord &o : sales(orders))
        sum += o.discountAmount;
    return sum;
}

int ReportService::getDiscountedOrdersCount(const QList<OrderRecord> &orders)
{
    return int(std::count_if(orders.begin(), orders.end(), [](const OrderRecord &o) {
        return soldIn(o) && o.discountAmount > 0;
    }));
}

double ReportService::getServiceChargeTotal(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    for (const OrderRecord &o : sales(orders))
        sum += o.serviceChargeAmount;
    return sum;
}

int ReportService::getServiceChargeOrdersCount(const QList<OrderRecord> &orders)
{
    return int(std::count_if(orders.begin(), orders.end(), [](const OrderRecord &o) {
        return soldIn(o) && o.serviceChargeAmount > 0;
    }));
}

double ReportService::getAverageServiceChargePercent(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    int count = 0;
    for (const OrderRecord &o : sales(orders)) {
        if (o.serviceChargePercent > 0) {
            sum += o.serviceChargePercent;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

double ReportService::getGrossSubtotal(const QList<OrderRecord> &orders)
{
    double sum = 0.0;
    for (const OrderRecord &o : sales(orders))
        sum += o.originalSubtotal;
    return sum;
}

FirstSeenMap<PaymentMethod, double>
ReportService::getRevenueByPaymentMethod(const QList<OrderRecord> &orders)
{
    FirstSeenMap<PaymentMethod, double> byMethod;
    for (const OrderRecord &o : orders) {
        if (soldIn(o))
            for (const PaymentEntry &p : o.paymentEntries)
                byMethod[p.method] += p.amount;
        // Runs for refundsOnly bills too, so a method can enter the map through a refund alone and
        // end below zero.
        for (const auto &[method, amount] : getRefundsByMethod(o.refunds))
            byMethod[method] -= amount;
    }
    return byMethod;
}

FirstSeenMap<PaymentMethod, double>
ReportService::getRefundsByMethod(const QList<RefundEntry> &refunds)
{
    // The money left by the way it was paid back, whatever the bill was paid by: a cash refund
    // of a UPI bill is cash gone from the drawer and from the report alike.
    FirstSeenMap<PaymentMethod, double> byMethod;
    for (const RefundEntry &r : refunds)
        byMethod[r.method] += r.amount;
    return byMethod;
}

OrderType ReportService::effectiveType(const OrderRecord &order)
{
    return order.effectiveType();
}

FirstSeenMap<OrderType, OrderTypeStat>
ReportService::getOrderTypeBreakdown(const QList<OrderRecord> &orders)
{
    FirstSeenMap<OrderType, OrderTypeStat> byType;
    for (const OrderRecord &o : orders) {
        // The entry is made before the bill is known to be a sale, so a type met only through
        // earlier refunds appears with count 0 and a negative total.
        OrderTypeStat &stat = byType[effectiveType(o)];
        stat.count += soldIn(o) ? 1 : 0;
        stat.total += keptOf(o);
    }
    return byType;
}

std::array<int, 24> ReportService::getHourlyOrderCounts(const QList<OrderRecord> &orders)
{
    std::array<int, 24> hours{};
    for (const OrderRecord &o : sales(orders)) {
        const int hour = o.time.time().hour();
        // An invalid QTime reports hour -1, which must not become an array index; such an order is
        // left out.
        if (hour >= 0 && hour < 24)
            ++hours[std::size_t(hour)];
    }
    return hours;
}

QList<ItemSalesStat> ReportService::getTopItems(const QList<OrderRecord> &orders)
{
    struct Sum
    {
        double revenue = 0.0;
        double quantity = 0.0;
    };
    FirstSeenMap<QString, Sum> byName;
    for (const OrderRecord &o : orders) {
        if (!o.items || !soldIn(o))
            continue;
        // Refunded lines are known by their position in items, so the loop below must use the
        // stored, unfiltered order.
        const QSet<int> refunded = PastOrderFormat::refundedLines(o);
        for (qsizetype i = 0; i < o.items->size(); ++i) {
            if (refunded.contains(int(i)))
                continue; // taken back: not sold
            const OrderRecordItem &line = o.items->at(i);
            // A stored line always has a product name once read ("Item" when it had none).
            Sum &sum = byName[line.productName];
            sum.revenue += line.lineTotal;
            // Quantities stay fractional until the stats are built: two lines of 0.5 make 1, where
            // rounding each line first would make 2.
            sum.quantity += line.quantity;
        }
    }
    QList<ItemSalesStat> stats;
    stats.reserve(byName.size());
    for (const auto &[name, sum] : byName)
        stats.append({name, sum.revenue, roundedCount(sum.quantity)});
    // A stable sort keeps items of equal revenue in the order they were first met, so the cut
    // below gives the same list for the same input.
    std::stable_sort(stats.begin(), stats.end(), [](const ItemSalesStat &a, const ItemSalesStat &b) {
        return a.revenue > b.revenue;
    });
    if (stats.size() > 8)
        stats.resize(8);
    return stats;
}

QList<StaffSalesStat> ReportService::getStaffPerformance(const QList<OrderRecord> &orders)
{
    FirstSeenMap<QString, StaffSalesStat> byName;
    for (const OrderRecord &o : orders) {
        // Trimmed before it becomes the key, so names differing only in outer spaces share one
        // row.
        const QString name = o.attendantName.value_or(QString()).trimmed();
        if (name.isEmpty())
            continue;
        StaffSalesStat &stat = byName[name];
        stat.name = name;
        stat.orders += soldIn(o) ? 1 : 0;
        // An attendant known only from refundsOnly bills still gets a row, with 0 orders and sales
        // below zero.
        stat.sales += keptOf(o);
    }
    QList<StaffSalesStat> stats;
    for (const auto &entry : byName)
        stats.append(entry.second);
    std::stable_sort(stats.begin(), stats.end(),
                     [](const StaffSalesStat &a, const StaffSalesStat &b) { return a.sales > b.sales; });
    return stats;
}

QList<UpsellStat> ReportService::getUpsellPerformance(const QList<OrderRecord> &orders)
{
    FirstSeenMap<QString, UpsellStat> byName;
    for (const OrderRecord &o : orders) {
        const QString name = o.attendantName.value_or(QString()).trimmed();
        // Unlike the staff totals, refundsOnly bills are skipped entirely here: add-ons count
        // where they were sold.
        if (name.isEmpty() || !o.items || !soldIn(o))
            continue;
        const QSet<int> refunded = PastOrderFormat::refundedLines(o);
        for (qsizetype i = 0; i < o.items->size(); ++i) {
            const OrderRecordItem &line = o.items->at(i);
            if (!line.addons || refunded.contains(int(i)))
                continue;
            for (const OrderRecordAddOn &addOn : *line.addons) {
                // The row is made inside the add-on loop, so an attendant who sold no add-ons gets
                // none.
                UpsellStat &stat = byName[name];
                stat.name = name;
                stat.addOnQuantity += roundedCount(addOn.quantity);
                stat.addOnTotal += addOn.total;
            }
        }
    }
    QList<UpsellStat> stats;
    for (const auto &entry : byName)
        stats.append(entry.second);
    std::stable_sort(stats.begin(), stats.end(), [](const UpsellStat &a, const UpsellStat &b) {
        return a.addOnQuantity > b.addOnQuantity;
    });
    return stats;
}
