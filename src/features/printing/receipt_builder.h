#pragma once

#include "models/app_settings.h"
#include "models/cart_item.h"
#include "models/order_record.h"
#include "models/receipt_data.h"

// Turns a completed order, as the history reads it back, into a printable receipt: the business
// identity of the current settings and the bill figures worked out again with the bill
// arithmetic from the record's own figures. Lines and payments are left empty for the caller.
class ReceiptBuilder final
{
public:
    ReceiptBuilder() = delete;

    // Subtotal = originalSubtotal, tax input = originalGst, the stored discount and (with
    // includeServiceCharge) the stored service-charge percent, then the round-off. The tax, and
    // whether the GST rows print, follow the record's own GST switch and rate, so a bill printed
    // again after the settings changed shows the tax it was charged with.
    [[nodiscard]] static ReceiptData build(bool includeServiceCharge, const OrderRecord &record,
                                           const AppSettings &settings);
    // With the current settings of SettingsService.
    [[nodiscard]] static ReceiptData build(bool includeServiceCharge, const OrderRecord &record);

    // The KOT lines of order lines as the kitchen has still to get them: for each line with
    // units not yet sent, those units (qty less printedQty), its variant, its add-ons for those
    // units and its note. Lines already sent whole are left out. No money figures: a KOT shows
    // none.
    [[nodiscard]] static QList<ReceiptItem> unsentKitchenItems(const QList<CartItem> &lines);
    // The KOT lines the kitchen already has: for each line, its units sent (printedQty). What a
    // reprint of the kitchen's ticket lists; units not yet sent wait for their own KOT.
    [[nodiscard]] static QList<ReceiptItem> sentKitchenItems(const QList<CartItem> &lines);
};
