/*
 * Checks receipt price sums from one table: each row pins a line's total without and with add-ons,
 * then the same rows form one order whose subtotal must match.
 */
#include "features/printing/receipts_price_calculation.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A missing add-on list (nullopt) stays distinct from an empty one, so both can be tested.
ReceiptItem receiptLine(int qty, double price, std::optional<QList<SelectedAddOn>> addons)
{
    ReceiptItem line;
    line.name = u"Momo"_s;
    line.qty = qty;
    line.price = price;
    line.addons = std::move(addons);
    return line;
}

SelectedAddOn addOn(double price, int quantity)
{
    return SelectedAddOn(u"a1"_s, u"Mayo"_s, price, quantity, true, 5);
}

} // namespace

TEST(ReceiptsPriceCalculation, LineAndOrderSums)
{
    struct Case
    {
        const char *name;
        ReceiptItem line;
        double base, withAddons;
    };
    // An add-on's quantity covers the whole line and is not multiplied by the line's qty: 3 × 50 +
    // 10 × 3 = 180, not 240.
    const Case cases[] = {
        {"one add-on per unit", receiptLine(3, 50, QList<SelectedAddOn>{addOn(10, 3)}), 150, 180},
        {"no add-ons", receiptLine(2, 99.5, std::nullopt), 199, 199},
        {"empty add-on list", receiptLine(2, 10, QList<SelectedAddOn>{}), 20, 20},
        {"two add-ons", receiptLine(1, 100, QList<SelectedAddOn>{addOn(10, 1), addOn(2.5, 2)}), 100,
         115},
    };
    QList<ReceiptItem> lines;
    double expectedSubtotal = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ReceiptsPriceCalculation::calculateItemBaseTotal(c.line), c.base);
        EXPECT_DOUBLE_EQ(ReceiptsPriceCalculation::calculateItemTotalWithAddons(c.line),
                         c.withAddons);
        lines.append(c.line);
        // The subtotal includes add-ons: 180 + 199 + 20 + 115 = 514.
        expectedSubtotal += c.withAddons;
    }
    EXPECT_DOUBLE_EQ(ReceiptsPriceCalculation::calculateOrderSubtotal(lines), expectedSubtotal);
    // An order without lines sums to exactly zero.
    EXPECT_EQ(ReceiptsPriceCalculation::calculateOrderSubtotal({}), 0);
}
