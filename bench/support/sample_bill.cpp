/*
 * Fills one receipt with fixed header details and 30 generated lines, so that each call gives the
 * same bill. The subtotal is summed from the lines, and discount, service charge and GST follow
 * from it; the final total, round-off and payment are constants.
 */
#include "support/sample_bill.h"

using namespace Qt::StringLiterals;

ReceiptData thirtyLineBill()
{
    ReceiptData data{
        .orderId = u"ORD-261214-ABCDEF-042"_s,
        .time = QDateTime(QDate(2026, 12, 14), QTime(20, 15)),
        .restaurantName = u"Spice Route"_s,
        .restaurantTagline = u"Modern Indian Kitchen"_s,
        .restaurantAddress = u"12 MG Road, Bengaluru"_s,
        .restaurantPhone = u"9876543210"_s,
        .gstEnabled = true,
        .gstin = u"29ABCDE1234F1Z5"_s,
        .fssaiNumber = u"11223344556677"_s,
        .upiVpaId = u"spiceroute@upi"_s,
        .gstPercent = 5,
        .isDining = true,
        .tableNo = u"7"_s,
        .customerName = u"Asha Menon"_s,
        .attendantName = u"Ravi"_s,
        .orderType = OrderType::dineIn,
    };
    for (int i = 0; i < 30; ++i) {
        ReceiptItem line;
        // Every third name is long, so the bill mixes long and short names.
        line.name =
            i % 3 == 0 ? u"Hyderabadi Dum Biryani Family Pack %1"_s.arg(i) : u"Dish %1"_s.arg(i);
        line.qty = 1 + i % 4;
        line.price = 80 + i * 7.25;
        if (i % 2 == 0)
            line.variant = u"Full"_s;
        if (i % 5 == 0)
            line.addons = QList<SelectedAddOn>{
                SelectedAddOn(u"a"_s, u"Extra Cheese"_s, 30, line.qty, true, 5)};
        // Added up only once quantity, price and add-ons of the line are set.
        data.originalSubtotal += line.taxableAmount();
        data.items.append(line);
    }
    data.discountPercent = 10;
    data.discountAmount = data.originalSubtotal * 0.1;
    data.serviceChargePercent = 5;
    // Service charge and GST are both 5% of the discounted subtotal: 1000 less 100 gives 45 each.
    data.serviceChargeAmount = (data.originalSubtotal - data.discountAmount) * 0.05;
    data.discountedGst = (data.originalSubtotal - data.discountAmount) * 0.05;
    data.finalTotal = 4321;
    data.roundOff = -0.42;
    data.paymentEntries = {PaymentEntry{PaymentMethod::upi, 4321}};
    return data;
}
