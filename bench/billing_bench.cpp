// Bill calculation runs on every repaint of the cart, the tables and the board.
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/bill_arithmetic/order_summary_helper.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// A busy table: 50 lines, half with a variant, each with up to three add-ons.
RestaurantOrder bigOrder()
{
    // The order is built in code from the loop index rather than loaded, so successive runs sum
    // the same lines; just the timestamp differs.
    RestaurantOrder order = RestaurantOrder::create(
        u"ORD-261214-ABCDEF-042"_s, OrderContext::dineIn(u"7"_s), QDateTime::currentDateTime());
    for (int i = 0; i < 50; ++i) {
        CartItem line;
        line.product =
            Product(u"Dish %1"_s.arg(i), 80 + i * 7.25, u"Mains"_s, u"Food"_s, FoodType::veg);
        line.product.gstPercent = 5;
        if (i % 2 == 0)
            line.variant = ProductVariant(u"Full"_s, 120 + i * 3.5);
        for (int a = 0; a < i % 4; ++a)
            line.addOns.append(ProductAddOn(u"Extra %1"_s.arg(a), 15 + a * 5));
        line.qty = 1 + i % 5;
        order.items.append(line);
    }
    order.discountType = DiscountType::percentage;
    order.discountPercent = 10;
    order.serviceChargePercent = 5;
    return order;
}

void BM_BuildSummary50Lines(benchmark::State &state)
{
    // Built once before the loop, so the measured time covers summing the order and not creating
    // its strings and lists.
    const RestaurantOrder order = bigOrder();
    const GstSettings gst{true, 5};
    for (auto _ : state) {
        OrderSummary summary = OrderSummaryHelper::buildSummary(order, gst);
        // Without this the result would be unused and the compiler could drop the work being
        // measured.
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_BuildSummary50Lines);

void BM_CalculateWithDiscount(benchmark::State &state)
{
    const DiscountInfo discount{10, DiscountType::percentage};
    for (auto _ : state) {
        BillingResult result =
            BillingCalculator::calculateWithDiscount(discount, true, 50, 1000, 5);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CalculateWithDiscount);

} // namespace

BENCHMARK_MAIN();
