#pragma once

#include "models/receipt_item.h"

#include <QList>

// Money of printed receipt lines, for the PDF invoice. Nothing is rounded here.
class ReceiptsPriceCalculation final
{
public:
    ReceiptsPriceCalculation() = delete;

    [[nodiscard]] static double calculateItemBaseTotal(const ReceiptItem &line);
    // Base total plus each add-on's price times its quantity.
    [[nodiscard]] static double calculateItemTotalWithAddons(const ReceiptItem &line);
    [[nodiscard]] static double calculateOrderSubtotal(const QList<ReceiptItem> &lines);
};
