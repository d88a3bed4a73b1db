/*
 * Works an order's bill out again from its stored figures and lays it out as receipt data, and
 * picks the units of order lines that go on a kitchen ticket. The bill path runs one way: stored
 * discount, calculation, round-off, then one filled-in structure. The kitchen path is a single
 * filter that both public functions feed with their own count of units. No state is kept between
 * calls.
 */
#include "features/printing/receipt_builder.h"

#include "features/bill_arithmetic/billing_calculator.h"
#include "features/settings/settings_service.h"
#include "models/discount_info.h"

ReceiptData ReceiptBuilder::build(bool includeServiceCharge, const OrderRecord &record,
                                  const AppSettings &settings)
{
    const DiscountInfo discount = DiscountInfo::fromStored(
        record.discountType, record.discountAmount, record.discountPercent);
    // The same value goes into the calculation and onto the receipt, so the rate shown is the one
    // the figures were worked with, 0 when the charge is left out.
    const double servicePercent = includeServiceCharge ? record.serviceChargePercent : 0.0;
    const BillingResult bill = BillingCalculator::calculateWithDiscount(
        discount, record.gstEnabled, record.originalGst, record.originalSubtotal, servicePercent);
    const RoundOffResult rounded = BillingCalculator::applyRoundOff(bill.total);

    // Designated initializers must follow the order in which ReceiptData declares its members, so
    // a new field goes in at its declared place.
    return ReceiptData{
        .orderId = record.id,
        .time = record.time,
        .restaurantName = settings.businessName,
        .restaurantTagline = settings.restaurantTagline,
        .restaurantAddress = settings.address,
        .restaurantPhone = settings.phone,
        .restaurantHelpLine = settings.helplineNumber,
        .gstEnabled = record.gstEnabled,
        .gstin = settings.gstin,
        .fssaiNumber = settings.fssaiNumber,
        .logoPath = settings.logoPath,
        .upiVpaId = settings.upiVpaId,
        .gstPercent = record.gstPercent,
        .isDining = record.isDineIn,
        .tableNo = record.tableNo,
        .roomNo = record.roomNo,
        .customerName = record.customerName,
        .customerPhone = record.customerPhone,
        .customerAddress = record.customerAddress,
        .attendantName = record.attendantName,
        .orderComments = std::nullopt,
        .orderType = record.orderType,
        .riderName = record.riderName,
        .riderPhone = record.riderPhone,
        .items = {},
        .originalSubtotal = record.originalSubtotal,
        .originalGst = record.originalGst,
        .originalTotal = record.originalTotal,
        .discountedSubtotal = bill.afterDiscount,
        .discountedGst = bill.tax,
        .finalTotal = rounded.rounded,
        .discountPercent = record.discountPercent,
        .discountAmount = bill.discount,
        .discountType = discount.discountType,
        .serviceChargePercent = servicePercent,
        .serviceChargeAmount = bill.serviceCharge,
        .paymentEntries = {},
        .roundOff = rounded.roundOff,
    };
}

ReceiptData ReceiptBuilder::build(bool includeServiceCharge, const OrderRecord &record)
{
    return build(includeServiceCharge, record, SettingsService::instance().getSettings());
}

namespace {

// The KOT lines of the given number of units of each line; lines with none are left out.
QList<ReceiptItem> kitchenItems(const QList<CartItem> &lines,
                                const std::function<int(const CartItem &)> &unitsOf)
{
    QList<ReceiptItem> items;
    for (const CartItem &line : lines) {
        const int units = unitsOf(line);
        // Also catches a line cut below what was sent: qty 2 with printedQty 3 gives -1 unsent
        // units, and nothing is listed.
        if (units <= 0)
            continue;
        items.append(ReceiptItem::ofLine(line, units));
    }
    return items;
}

} // namespace

QList<ReceiptItem> ReceiptBuilder::unsentKitchenItems(const QList<CartItem> &lines)
{
    return kitchenItems(lines, [](const CartItem &line) { return line.qty - line.printedQty; });
}

QList<ReceiptItem> ReceiptBuilder::sentKitchenItems(const QList<CartItem> &lines)
{
    // The smaller count wins, so a line sent as 3 and then cut to 2 is listed as 2.
    return kitchenItems(lines, [](const CartItem &line) { return qMin(line.printedQty, line.qty); });
}
