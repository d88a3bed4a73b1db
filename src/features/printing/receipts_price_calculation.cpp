/*
 * Sums receipt lines in plain doubles, each line with its add-ons.
 */
#include "features/printing/receipts_price_calculation.h"

double ReceiptsPriceCalculation::calculateItemBaseTotal(const ReceiptItem &line)
{
    return line.qty * line.price;
}

double ReceiptsPriceCalculation::calculateItemTotalWithAddons(const ReceiptItem &line)
{
    double total = calculateItemBaseTotal(line);
    if (line.addons) {
        // Add-on quantities are not multiplied by the line's quantity: 2 at 100 with 3 add-ons at
        // 10 gives 200 + 30 = 230.
        for (const SelectedAddOn &addOn : *line.addons)
            total += addOn.price * addOn.quantity;
    }
    return total;
}

double ReceiptsPriceCalculation::calculateOrderSubtotal(const QList<ReceiptItem> &lines)
{
    double subtotal = 0.0;
    for (const ReceiptItem &line : lines)
        subtotal += calculateItemTotalWithAddons(line);
    return subtotal;
}
