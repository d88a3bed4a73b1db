/*
 * Checks the bill figures that ReceiptBuilder::build works out from a stored order and the shop's
 * settings. The tests start from paidRecord and `shop`, change the few fields they are about, and
 * compare the resulting ReceiptData. Between them they settle which source wins: the shop's
 * details come from the settings, the tax from the record.
 */
#include "features/printing/receipt_builder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A paid dine-in record as the history reads it back: subtotal 1000 with 5 % GST (50), 10 %
// off, 5 % service charge.
OrderRecord paidRecord()
{
    OrderRecord record;
    record.id = u"ORD-260310-3F2A9C-004"_s;
    record.time = QDateTime(QDate(2026, 3, 10), QTime(13, 30));
    record.isDineIn = true;
    record.tableNo = u"4"_s;
    record.customerName = u"Asha"_s;
    record.attendantName = u"Ravi"_s;
    record.orderType = OrderType::dineIn;
    record.discountPercent = 10;
    // Amount and percentage agree here, 10 % of 1000 being 100; a case further down sets them at
    // odds.
    record.discountAmount = 100;
    record.discountType = DiscountType::percentage;
    record.originalSubtotal = 1000;
    record.originalGst = 50;
    record.originalTotal = 1050;
    record.serviceChargePercent = 5;
    record.gstPercent = 5;
    record.gstEnabled = true;
    return record;
}

const AppSettings shop{.businessName = u"Spice Route"_s,
                       .restaurantTagline = u"Modern Indian Kitchen"_s,
                       .address = u"12 MG Road"_s,
                       .phone = u"9876543210"_s,
                       .gstin = u"29ABCDE1234F1Z5"_s,
                       .gstEnabled = true,
                       .gstRate = 5.0,
                       .fssaiNumber = u"11223344556677"_s,
                       .helplineNumber = u"1800123"_s,
                       .upiVpaId = u"spice@upi"_s};

} // namespace

TEST(ReceiptBuilder, WorksTheBillOutAgainFromTheRecordsFigures)
{
    // Worked through: 1000 - 100 = 900, service charge 5 % of 900 = 45, GST 5 % of 945 = 47.25.
    // That makes 992.25, which is rounded to 992 with -0.25 as the round-off.
    const ReceiptData r = ReceiptBuilder::build(true, paidRecord(), shop);
    EXPECT_EQ(r.orderId, u"ORD-260310-3F2A9C-004"_s);
    EXPECT_EQ(r.restaurantName, u"Spice Route"_s);
    EXPECT_EQ(r.restaurantHelpLine, u"1800123"_s);
    EXPECT_EQ(r.gstin, u"29ABCDE1234F1Z5"_s);
    EXPECT_EQ(r.upiVpaId, u"spice@upi"_s);
    EXPECT_EQ(r.tableNo, u"4"_s);
    EXPECT_TRUE(r.isDining);
    EXPECT_DOUBLE_EQ(r.originalTotal, 1050);
    EXPECT_DOUBLE_EQ(r.discountAmount, 100);
    EXPECT_DOUBLE_EQ(r.discountedSubtotal, 900);
    EXPECT_DOUBLE_EQ(r.serviceChargeAmount, 45);
    EXPECT_DOUBLE_EQ(r.discountedGst, 47.25);
    EXPECT_DOUBLE_EQ(r.finalTotal, 992);
    EXPECT_DOUBLE_EQ(r.roundOff, -0.25);
    EXPECT_TRUE(r.items.isEmpty());
    EXPECT_TRUE(r.paymentEntries.isEmpty());
}

TEST(ReceiptBuilder, CasesOfTheStoredFigures)
{
    struct Case
    {
        const char *name;
        bool includeServiceCharge;
        std::optional<DiscountType> storedType;
        double storedAmount, storedPercent;
        bool recordGst;
        double serviceCharge, tax, total;
        DiscountType type;
    };
    // Without service charge, GST is 5 % of 900 = 45, total 945. For the fixed discount the amount
    // 50 counts and the 12 % is ignored: 950 + 47.50 = 997.50, GST 49.875 shown as 49.88, total
    // 1047. Without GST, 900 + 45 = 945.
    const Case cases[] = {
        {"service charge left out", false, DiscountType::percentage, 100, 10, true, 0, 45, 945,
         DiscountType::percentage},
        {"no type but an amount is a fixed discount", true, std::nullopt, 50, 12, true, 47.5,
         49.88, 1047, DiscountType::fixed},
        // The bill was charged without GST; the settings have it on today.
        {"billed without GST", true, DiscountType::percentage, 100, 10, false, 45, 0, 945,
         DiscountType::percentage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record each round, so no case inherits the fields of the one before.
        OrderRecord record = paidRecord();
        record.discountType = c.storedType;
        record.discountAmount = c.storedAmount;
        record.discountPercent = c.storedPercent;
        record.gstEnabled = c.recordGst;
        const ReceiptData r = ReceiptBuilder::build(c.includeServiceCharge, record, shop);
        EXPECT_DOUBLE_EQ(r.serviceChargeAmount, c.serviceCharge);
        // Leaving the charge out clears its percentage as well as its amount.
        EXPECT_DOUBLE_EQ(r.serviceChargePercent, c.includeServiceCharge ? 5 : 0);
        EXPECT_DOUBLE_EQ(r.discountedGst, c.tax);
        EXPECT_DOUBLE_EQ(r.finalTotal, c.total);
        EXPECT_EQ(r.discountType, c.type);
    }
}

// A bill printed again follows the tax it was charged with, whatever the settings say today:
// a bill charged without GST prints no GST rows, and one charged with GST keeps them after GST
// was switched off.
TEST(ReceiptBuilder, GstRowsFollowTheRecordNotTodaysSettings)
{
    OrderRecord untaxed = paidRecord();
    untaxed.gstEnabled = false;
    untaxed.gstPercent = 0;
    // The settings passed in still have GST on at 5 %, so these zeros can come from the record
    // alone.
    const ReceiptData a = ReceiptBuilder::build(true, untaxed, shop);
    EXPECT_FALSE(a.gstEnabled);
    EXPECT_DOUBLE_EQ(a.gstPercent, 0);

    AppSettings gstOff = shop;
    gstOff.gstEnabled = false;
    // A rate far from the record's 5 shows which one is used: 18 % of 945 would be 170.10, not
    // 47.25.
    gstOff.gstRate = 18.0;
    const ReceiptData b = ReceiptBuilder::build(true, paidRecord(), gstOff);
    EXPECT_TRUE(b.gstEnabled);
    EXPECT_DOUBLE_EQ(b.gstPercent, 5);
    EXPECT_DOUBLE_EQ(b.discountedGst, 47.25);
}
