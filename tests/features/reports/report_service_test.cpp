#include "features/reports/report_service.h"

#include "core/utils/json_view.h"
#include "features/history/history_fixture.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

QJsonObject line(const QString &name, double quantity, double lineTotal,
                 const QJsonValue &addons = QJsonValue(QJsonValue::Null))
{
    QJsonObject map{{u"productId"_s, QString(u"p-"_s + name)},
                    {u"productName"_s, name},
                    {u"quantity"_s, quantity},
                    {u"lineTotal"_s, lineTotal}};
    if (!addons.isNull())
        map.insert(u"addons"_s, addons);
    return map;
}

QJsonObject addOn(const QString &name, double quantity, double total)
{
    return {{u"name"_s, name}, {u"quantity"_s, quantity}, {u"total"_s, total}};
}

QJsonObject payment(const QString &method, double amount)
{
    return {{u"method"_s, method}, {u"amount"_s, amount}};
}

// One kind of bill of the fixture, filed `count` times.
struct Kind
{
    const char *name;
    int count;
    int hour;
    QJsonObject context;
    bool gstEnabled;
    double gstPercent;
    double originalSubtotal, discountAmount, discountedSubtotal;
    double serviceChargePercent, serviceChargeAmount, finalTotal;
    QJsonArray payments;
    QJsonArray items;
    QJsonArray refunds;
};

QJsonObject recordOf(const Kind &k, const QString &id)
{
    return QJsonObject{
        {u"orderId"_s, id},
        {u"context"_s, k.context},
        {u"items"_s, k.items},
        {u"financialSummary"_s,
         QJsonObject{{u"originalSubtotal"_s, k.originalSubtotal},
                     {u"discountAmount"_s, k.discountAmount},
                     {u"discountedSubtotal"_s, k.discountedSubtotal},
                     {u"serviceChargePercent"_s, k.serviceChargePercent},
                     {u"serviceChargeAmount"_s, k.serviceChargeAmount},
                     {u"finalTotal"_s, k.finalTotal},
                     {u"paymentEntries"_s, k.payments}}},
        {u"gstEnabled"_s, k.gstEnabled},
        {u"gstPercent"_s, k.gstPercent},
        {u"refunds"_s, k.refunds},
    };
}

QJsonArray refundOf(double amount)
{
    return {QJsonObject{{u"amount"_s, amount},
                        {u"reason"_s, u"cold food"_s},
                        {u"refundedBy"_s, u"Asha"_s},
                        {u"method"_s, u"cash"_s},
                        {u"refundedAt"_s, u"2026-03-20T15:00:00"_s}}};
}

const QJsonArray tikkaAndNaan{line(u"Paneer Tikka"_s, 2, 600), line(u"Naan"_s, 4, 400)};

// Thirty bills between 14 and 25 March 2026. The figures each kind adds are written beside it;
// the expected totals in the tests below are their sums.
const QList<Kind> &kinds()
{
    static const QList<Kind> list{
        // 18 % GST on 1000: tax 180, net 1000, collected 1180.
        {"dine-in, Ravi", 10, 13,
         {{u"type"_s, u"dineIn"_s}, {u"tableNo"_s, u"4"_s}, {u"attendantName"_s, u"Ravi"_s}},
         true, 18, 1000, 0, 1000, 0, 0, 1180, {payment(u"cash"_s, 1180)}, tikkaAndNaan, {}},
        // 10 % off 1000, 10 % service on 900 = 90, 5 % GST on 990 = 49.5, billed 1039 (rounded
        // down): net 989.5. Two add-ons per bill: 0.5 rounds to 1, so 2 add-ons worth 30.
        {"quick bill with discount and service, Ravi", 8, 9,
         {{u"type"_s, u"quickBill"_s}, {u"attendantName"_s, u" Ravi "_s}},
         true, 5, 1000, 100, 900, 10, 90, 1039, {payment(u"upi"_s, 1039)},
         {line(u"Masala Dosa"_s, 3, 850,
               QJsonArray{addOn(u"Cheese"_s, 0.5, 20), addOn(u"Butter"_s, 1, 10)}),
          line(u"Filter Coffee"_s, 2, 150)},
         {}},
        // GST off: all 500 is net. Service percent without an amount. Its add-on has no
        // attendant to count for.
        {"delivery, no attendant, split tender", 6, 20, {{u"type"_s, u"delivery"_s}},
         false, 18, 500, 0, 500, 5, 0, 500,
         {payment(u"card"_s, 300), payment(u"cash"_s, 200)},
         {line(u"Biryani"_s, 1, 500, QJsonArray{addOn(u"Raita"_s, 1, 40)})}, {}},
        // GST on at 0 %: all 250 is net.
        {"room service at 0 %, Meena", 3, 23,
         {{u"type"_s, u"roomService"_s}, {u"roomNo"_s, u"204"_s},
          {u"attendantName"_s, u"Meena"_s}},
         true, 0, 250, 0, 250, 0, 0, 250, {payment(u"upi"_s, 250)},
         {line(u"Coffee"_s, 0.5, 50, QJsonArray{}), line(u"Coffee"_s, 1, 100),
          line(u"Tea"_s, 1, 100)},
         {}},
        // As the first kind without a stored type (a table makes it dine-in), blank attendant,
        // refunded 100 (no line named), of which GST 100 x 180 / 1180 = 15.25: net 915.25,
        // collected 1080, GST 164.75.
        {"refunded, typeless with a table", 2, 13,
         {{u"tableNo"_s, u"7"_s}, {u"attendantName"_s, u"   "_s}},
         true, 18, 1000, 0, 1000, 0, 0, 1180, {payment(u"cash"_s, 1180)}, tikkaAndNaan,
         refundOf(100)},
        // Refunded more than billed (an old record), of which GST 1300 x 180 / 1180 = 198.31:
        // net -101.69, collected -120, GST -18.31; wholly refunded, none of its lines sold.
        {"over-refunded, typeless without a table", 1, 0, {},
         true, 18, 1000, 0, 1000, 0, 0, 1180, {payment(u"cash"_s, 1180)}, tikkaAndNaan,
         refundOf(1300)},
    };
    return list;
}

class ReportServiceTest : public HistoryFixture
{
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        int n = 0;
        for (const Kind &k : kinds()) {
            for (int i = 0; i < k.count; ++i, ++n) {
                const QDateTime time = at(3, 14 + n % 12, k.hour, n);
                history->savePaidOrder(u"ORD-%1"_s.arg(n, 3, 10, QChar(u'0')), time,
                                       recordOf(k, u"ORD-%1"_s.arg(n, 3, 10, QChar(u'0'))));
            }
        }
        // Outside the figures: a bill before the period, a voided and a cancelled one inside.
        const Kind &first = kinds().first();
        history->savePaidOrder(u"EARLY"_s, at(3, 13, 23, 59, 59),
                               recordOf(first, u"EARLY"_s));
        history->savePaidOrder(u"VOIDED"_s, at(3, 15, 12), recordOf(first, u"VOIDED"_s));
        history->voidOrder(u"VOIDED"_s, u"wrong table"_s, u"Asha"_s);
        history->saveCancelledOrder(u"Asha"_s, u"CANCELLED"_s, at(3, 16, 12), u"left"_s,
                                    recordOf(first, u"CANCELLED"_s));
        orders = ReportService::getOrders(at(3, 14, 0), 0, 5000, at(3, 31, 23, 59, 59), false,
                                          *history);
    }

    QList<OrderRecord> orders;
};

} // namespace

TEST_F(ReportServiceTest, TotalsOfStoredBills)
{
    ASSERT_EQ(orders.size(), 30);
    EXPECT_NEAR(ReportService::getRevenue(orders), 23394.81, 1e-9);
    EXPECT_DOUBLE_EQ(ReportService::getCollection(orders), 25902.0);
    EXPECT_NEAR(ReportService::getGst(orders), 2507.19, 1e-9);
    EXPECT_DOUBLE_EQ(ReportService::getAverageOrderValue(orders), 863.4);
    // 2507.19 over the taxable base (discounted subtotals plus service charges) that the bills
    // charging GST kept: 19750.51, the refunded bills counting 1080 / 1180 and nothing of
    // theirs; the delivery without GST and the room service at 0 % carry no rate.
    EXPECT_NEAR(ReportService::getEffectiveGstPercent(orders), 12.6943061, 1e-6);
    EXPECT_DOUBLE_EQ(ReportService::getDiscountTotal(orders), 800.0);
    EXPECT_EQ(ReportService::getDiscountedOrdersCount(orders), 8);
    EXPECT_DOUBLE_EQ(ReportService::getServiceChargeTotal(orders), 720.0);
    EXPECT_EQ(ReportService::getServiceChargeOrdersCount(orders), 8);
    // Eight bills at 10 % and six at 5 % (those six have no service amount): 110 / 14.
    EXPECT_DOUBLE_EQ(ReportService::getAverageServiceChargePercent(orders), 110.0 / 14.0);
    EXPECT_DOUBLE_EQ(ReportService::getGrossSubtotal(orders), 24750.0);
}

TEST_F(ReportServiceTest, BreakdownsOfStoredBills)
{
    const auto methods = ReportService::getRevenueByPaymentMethod(orders);
    EXPECT_EQ(methods.size(), 3);
    // Cash 16540 taken, 2 x 100 and 1300 given back.
    EXPECT_EQ(methods.value(PaymentMethod::cash), 15040.0);
    EXPECT_EQ(methods.value(PaymentMethod::upi), 9062.0);
    EXPECT_EQ(methods.value(PaymentMethod::card), 1800.0);
    EXPECT_FALSE(methods.contains(PaymentMethod::wallet));

    const auto types = ReportService::getOrderTypeBreakdown(orders);
    EXPECT_EQ(types.size(), 4);
    // Less the refunds: 2 x 100 of dine-in, 1300 of the typeless quick bill.
    EXPECT_EQ(types.value(OrderType::dineIn), (OrderTypeStat{12, 13960.0}));
    EXPECT_EQ(types.value(OrderType::quickBill), (OrderTypeStat{9, 8192.0}));
    EXPECT_EQ(types.value(OrderType::delivery), (OrderTypeStat{6, 3000.0}));
    EXPECT_EQ(types.value(OrderType::roomService), (OrderTypeStat{3, 750.0}));

    std::array<int, 24> hours{};
    hours[0] = 1;
    hours[9] = 8;
    hours[13] = 12;
    hours[20] = 6;
    hours[23] = 3;
    EXPECT_EQ(ReportService::getHourlyOrderCounts(orders), hours);

    // Coffee: 4.5 units (0.5 and 1 on each of three bills) round to 5. The wholly refunded
    // bill's Paneer Tikka and Naan are not sold; the lines of the bills refunded 100 are.
    const QList<ItemSalesStat> items{
        {u"Paneer Tikka"_s, 7200, 24}, {u"Masala Dosa"_s, 6800, 24}, {u"Naan"_s, 4800, 48},
        {u"Biryani"_s, 3000, 6},       {u"Filter Coffee"_s, 1200, 16}, {u"Coffee"_s, 450, 5},
        {u"Tea"_s, 300, 3},
    };
    EXPECT_EQ(ReportService::getTopItems(orders), items);

    // " Ravi " and "Ravi" are one person; blank and missing attendants are left out.
    const QList<StaffSalesStat> staff{{u"Ravi"_s, 18, 20112.0}, {u"Meena"_s, 3, 750.0}};
    EXPECT_EQ(ReportService::getStaffPerformance(orders), staff);
    // Meena's bills carry no add-on, and the delivery add-ons have no attendant.
    const QList<UpsellStat> upsell{{u"Ravi"_s, 16, 240.0}};
    EXPECT_EQ(ReportService::getUpsellPerformance(orders), upsell);
}

TEST(ReportServiceFigures, OneBillAtATime)
{
    struct Case
    {
        const char *name;
        bool gstEnabled;
        double gstPercent, discountedSubtotal, serviceCharge, finalTotal, refunded;
        double revenue, collection, gst;
    };
    const Case cases[] = {
        {"18 % on 1000", true, 18, 1000, 0, 1180, 0, 1000, 1180, 180},
        // 100 x 180 / 1180 = 15.25 of the refund is GST, 84.75 the rest.
        {"refund of 100 in the bill's proportion", true, 18, 1000, 0, 1180, 100, 915.25, 1080,
         164.75},
        // 1500 x 180 / 1180 = 228.81 GST, 1271.19 the rest.
        {"refund above the total is not clamped", true, 18, 1000, 0, 1180, 1500, -271.19, -320,
         -48.81},
        {"GST off", false, 18, 1000, 0, 1180, 0, 1180, 1180, 0},
        {"GST on at 0 %", true, 0, 1000, 0, 1180, 50, 1130, 1130, 0},
        // (333.33 + 16.67) × 5 % = 17.5; net 367.5 − 17.5 = 350.
        {"service charge is taxed", true, 5, 333.33, 16.67, 367.5, 0, 350, 367.5, 17.5},
        // 101.01 × 18 % = 18.1818 -> 18.18; net 119.19 − 18.18 = 101.01.
        {"tax rounded to the paisa", true, 18, 101.01, 0, 119.19, 0, 101.01, 119.19, 18.18},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrderRecord o;
        o.gstEnabled = c.gstEnabled;
        o.gstPercent = c.gstPercent;
        o.discountedSubtotal = c.discountedSubtotal;
        o.serviceChargeAmount = c.serviceCharge;
        o.finalTotal = c.finalTotal;
        if (c.refunded > 0)
            o.refunds.append(RefundEntry{c.refunded, {}, {}, PaymentMethod::cash, {}, {}, {}, {}});
        const QList<OrderRecord> one{o};
        EXPECT_NEAR(ReportService::getRevenue(one), c.revenue, 1e-9);
        EXPECT_NEAR(ReportService::getCollection(one), c.collection, 1e-9);
        EXPECT_NEAR(ReportService::getGst(one), c.gst, 1e-9);
    }
}

TEST(ReportServiceFigures, EmptyListGivesZerosAndEmptyBreakdowns)
{
    const QList<OrderRecord> none;
    EXPECT_EQ(ReportService::getRevenue(none), 0.0);
    EXPECT_EQ(ReportService::getAverageOrderValue(none), 0.0);
    EXPECT_EQ(ReportService::getEffectiveGstPercent(none), 0.0);
    EXPECT_EQ(ReportService::getAverageServiceChargePercent(none), 0.0);
    EXPECT_TRUE(ReportService::getRevenueByPaymentMethod(none).isEmpty());
    EXPECT_TRUE(ReportService::getOrderTypeBreakdown(none).isEmpty());
    EXPECT_EQ(ReportService::getHourlyOrderCounts(none), (std::array<int, 24>{}));
    EXPECT_TRUE(ReportService::getTopItems(none).isEmpty());
    EXPECT_TRUE(ReportService::getStaffPerformance(none).isEmpty());
    EXPECT_TRUE(ReportService::getUpsellPerformance(none).isEmpty());
}

TEST(ReportServiceFigures, TopItemsKeepTheEightBestSellers)
{
    OrderRecord o;
    o.items.emplace();
    for (int i = 1; i <= 9; ++i) {
        OrderRecordItem item;
        item.productName = u"Dish %1"_s.arg(i);
        item.quantity = 1;
        item.lineTotal = i == 5 ? 1.0 : 100.0 * i; // Dish 5 sells least
        o.items->append(item);
    }
    const QList<ItemSalesStat> top = ReportService::getTopItems({o});
    ASSERT_EQ(top.size(), 8);
    EXPECT_EQ(top.first().name, u"Dish 9"_s);
    for (const ItemSalesStat &s : top)
        EXPECT_NE(s.name, u"Dish 5"_s);
}

TEST(ReportServiceFigures, BreakdownsListKeysInTheOrderFirstMet)
{
    OrderRecord upi;
    upi.paymentEntries = {{PaymentMethod::upi, 10}};
    upi.orderType = OrderType::delivery;
    OrderRecord mixed;
    mixed.paymentEntries = {{PaymentMethod::cash, 5}, {PaymentMethod::upi, 1}};
    mixed.orderType = OrderType::dineIn;
    const QList<OrderRecord> orders{upi, mixed};

    const auto methods = ReportService::getRevenueByPaymentMethod(orders);
    ASSERT_EQ(methods.size(), 2);
    EXPECT_EQ(methods.entries()[0], std::pair(PaymentMethod::upi, 11.0));
    EXPECT_EQ(methods.entries()[1], std::pair(PaymentMethod::cash, 5.0));
    const auto types = ReportService::getOrderTypeBreakdown(orders);
    ASSERT_EQ(types.size(), 2);
    EXPECT_EQ(types.entries()[0].first, OrderType::delivery);
    EXPECT_EQ(types.entries()[1].first, OrderType::dineIn);
}

TEST(ReportServiceFigures, ARefundComesOffTheTenderItWentBackBy)
{
    using Methods = QList<std::pair<PaymentMethod, double>>;
    struct Case
    {
        const char *name;
        QList<PaymentEntry> payments;
        QList<std::pair<PaymentMethod, double>> refunds;
        Methods expected;
    };
    const Case cases[] = {
        {"by the method paid",
         {{PaymentMethod::cash, 500}},
         {{PaymentMethod::cash, 100}},
         {{PaymentMethod::cash, 400}}},
        {"of a split bill, by one of its methods",
         {{PaymentMethod::upi, 300}, {PaymentMethod::cash, 200}},
         {{PaymentMethod::cash, 50}},
         {{PaymentMethod::upi, 300}, {PaymentMethod::cash, 150}}},
        // The drawer takes a cash refund of a UPI bill off cash: so does every other figure.
        {"by a method the bill was not paid by",
         {{PaymentMethod::cash, 200}, {PaymentMethod::upi, 300}},
         {{PaymentMethod::card, 50}},
         {{PaymentMethod::cash, 200}, {PaymentMethod::upi, 300}, {PaymentMethod::card, -50}}},
        {"in cash, of a bill paid by UPI",
         {{PaymentMethod::upi, 500}},
         {{PaymentMethod::cash, 100}},
         {{PaymentMethod::upi, 500}, {PaymentMethod::cash, -100}}},
        {"of a bill without tenders",
         {},
         {{PaymentMethod::cash, 100}},
         {{PaymentMethod::cash, -100}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrderRecord o;
        o.finalTotal = 500;
        o.paymentEntries = c.payments;
        for (const auto &[method, amount] : c.refunds)
            o.refunds.append(RefundEntry{amount, {}, {}, method, {}, {}, {}, {}});
        const auto methods = ReportService::getRevenueByPaymentMethod({o});
        EXPECT_EQ(Methods(methods.entries()), c.expected);
    }
}

// A refunded line takes its add-ons with it, and the effective rate of a bill keeps its rate
// however much of it was refunded.
TEST(ReportServiceFigures, RefundedLinesAndTheEffectiveRate)
{
    QJsonObject map =
        recordOf(Kind{"",
                      1,
                      12,
                      {{u"type"_s, u"quickBill"_s}, {u"attendantName"_s, u"Ravi"_s}},
                      true,
                      5,
                      1000,
                      0,
                      1000,
                      0,
                      0,
                      1050,
                      {payment(u"cash"_s, 1050)},
                      {line(u"Masala Dosa"_s, 2, 600, QJsonArray{addOn(u"Cheese"_s, 2, 40)}),
                       line(u"Filter Coffee"_s, 2, 400, QJsonArray{addOn(u"Sugar"_s, 1, 0)})},
                      {}},
                 u"O"_s);
    map.insert(u"refunds"_s,
               QJsonArray{QJsonObject{{u"amount"_s, 600.0},
                                      {u"method"_s, u"cash"_s},
                                      {u"itemsDescription"_s, u"2.0x Masala Dosa"_s}}});
    const QList<OrderRecord> orders{OrderRecord::fromMap(JsonDocument::fromObject(map).root())};
    EXPECT_EQ(ReportService::getTopItems(orders),
              (QList<ItemSalesStat>{{u"Filter Coffee"_s, 400, 2}}));
    EXPECT_EQ(ReportService::getUpsellPerformance(orders),
              (QList<UpsellStat>{{u"Ravi"_s, 1, 0.0}}));
    EXPECT_EQ(ReportService::getStaffPerformance(orders),
              (QList<StaffSalesStat>{{u"Ravi"_s, 1, 450.0}}));
    // 600 x 50 / 1050 = 28.57 of GST back: 21.43 on the 1000 x 450 / 1050 kept.
    EXPECT_NEAR(ReportService::getGst(orders), 21.43, 1e-9);
    EXPECT_NEAR(ReportService::getEffectiveGstPercent(orders), 5.0, 0.001);
}

// An untaxed bill (a room charge filed with GST off) carries no rate: the effective rate is taken
// over the bills that charged GST.
TEST(ReportServiceFigures, EffectiveGstRateIsOverTheBillsThatCarryGst)
{
    struct Bill
    {
        bool gstEnabled;
        double gstPercent, discountedSubtotal, serviceCharge, finalTotal;
    };
    struct Case
    {
        const char *name;
        QList<Bill> bills;
        double expected;
    };
    const Case cases[] = {
        {"a dinner at 5 % and a room charge without GST",
         {{true, 5, 1000, 0, 1050}, {false, 0, 5000, 0, 5000}},
         5.0},
        {"GST switched on at no rate counts as untaxed",
         {{true, 18, 1000, 0, 1180}, {true, 0, 2000, 0, 2000}},
         18.0},
        {"no bill charged GST", {{false, 0, 5000, 0, 5000}}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<OrderRecord> orders;
        for (const Bill &b : c.bills) {
            OrderRecord o;
            o.gstEnabled = b.gstEnabled;
            o.gstPercent = b.gstPercent;
            o.discountedSubtotal = b.discountedSubtotal;
            o.serviceChargeAmount = b.serviceCharge;
            o.finalTotal = b.finalTotal;
            orders.append(o);
        }
        EXPECT_NEAR(ReportService::getEffectiveGstPercent(orders), c.expected, 1e-9);
    }
}
