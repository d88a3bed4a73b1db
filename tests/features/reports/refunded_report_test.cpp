#include "features/bill_arithmetic/line_refund.h"
#include "features/history/history_fixture.h"
#include "features/history/history_range_reader.h"
#include "features/reports/pdf_report_builder.h"
#include "features/reports/report_formats.h"
#include "features/reports/report_service.h"
#include "pdf_inspect.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

QJsonObject line(const QString &id, const QString &name, double quantity, double taxable)
{
    return {{u"productId"_s, id},
            {u"productName"_s, name},
            {u"quantity"_s, quantity},
            {u"taxableAmount"_s, taxable},
            {u"lineTotal"_s, taxable * 1.05}};
}

QJsonObject bill(const QString &id, const QJsonObject &context, const QJsonArray &items,
                 double originalSubtotal, double discountAmount, double finalTotal,
                 const QJsonArray &payments)
{
    const double taxable = originalSubtotal - discountAmount;
    return {{u"id"_s, id},
            {u"orderId"_s, id},
            {u"context"_s, context},
            {u"items"_s, items},
            {u"financialSummary"_s,
             QJsonObject{{u"originalSubtotal"_s, originalSubtotal},
                         {u"discountAmount"_s, discountAmount},
                         {u"discountPercent"_s, discountAmount / originalSubtotal * 100},
                         {u"discountedSubtotal"_s, taxable},
                         {u"discountedGst"_s, taxable * 0.05},
                         {u"serviceChargeAmount"_s, 0.0},
                         {u"roundOff"_s, finalTotal - taxable * 1.05},
                         {u"finalTotal"_s, finalTotal},
                         {u"paymentEntries"_s, payments}}},
            {u"gstEnabled"_s, true},
            {u"gstPercent"_s, 5.0}};
}

QJsonObject payment(const QString &method, double amount)
{
    return {{u"method"_s, method}, {u"amount"_s, amount}};
}

// The amount at the end of the report's line that holds `label` ("-₹76.00" reads -76); NaN
// when no line holds it.
double amountOn(const QString &text, const QString &label)
{
    static const QRegularExpression amount(u"(-?)₹(\\d+\\.\\d\\d)\\s*$"_s);
    for (const QString &row : text.split(u'\n')) {
        if (!row.contains(label))
            continue;
        const QRegularExpressionMatch m = amount.match(row);
        if (m.hasMatch())
            return (m.captured(1).isEmpty() ? 1 : -1) * m.captured(2).toDouble();
    }
    return std::nan("");
}

// Two bills of one day, GST 5 %:
// A, dine-in (Ravi), paid cash: Butter Chicken 340, Jeera Rice 150, 2 Naan 80 = 570 + 28.50 GST
//   = 598.50, billed 598 (round-off -0.50). Butter Chicken (357 with its GST) refunded by line,
//   cash: its GST part is the line's own, 357 - 340 = 17.00 (not a share of the rounded bill,
//   357 x 28.50 / 598 = 17.01, which left the PDF a paisa off the bills).
// B, quick bill (Meena), split UPI 400 + cash 318: 2 Paneer Tikka 600, 2 Lassi 160 = 760, less
//   10 % = 684 + 34.20 GST = 718.20, billed 718 (round-off -0.20). The Lassi (168) refunded by
//   UPI, as an older till records it (by its words only); its GST part is its share of the bill
//   before round-off, 168 x 34.20 / 718.20 = 8.00.
class RefundedReportTest : public HistoryFixture
{
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        history->savePaidOrder(
            u"ORD-A"_s, at(3, 10, 13),
            bill(
                u"ORD-A"_s,
                {{u"type"_s, u"dineIn"_s}, {u"tableNo"_s, u"4"_s}, {u"attendantName"_s, u"Ravi"_s}},
                {line(u"p-bc"_s, u"Butter Chicken"_s, 1, 340),
                 line(u"p-jr"_s, u"Jeera Rice"_s, 1, 150), line(u"p-na"_s, u"Naan"_s, 2, 80)},
                570, 0, 598, {payment(u"cash"_s, 598)}));
        history->savePaidOrder(
            u"ORD-B"_s, at(3, 10, 14),
            bill(u"ORD-B"_s, {{u"type"_s, u"quickBill"_s}, {u"attendantName"_s, u"Meena"_s}},
                 {line(u"p-pt"_s, u"Paneer Tikka"_s, 2, 600), line(u"p-la"_s, u"Lassi"_s, 2, 160)},
                 760, 76, 718, {payment(u"upi"_s, 400), payment(u"cash"_s, 318)}));
        history->refundOrder(u"ORD-A"_s, u"1.0x Butter Chicken"_s, u"cash"_s, u"cold"_s, u"Asha"_s,
                             357, {}, {}, QList<int>{0});
        history->refundOrder(u"ORD-B"_s, u"2.0x Lassi"_s, u"upi"_s, u"spilt"_s, u"Asha"_s, 168);
        orders =
            ReportService::getOrders(at(3, 10, 0), 0, 200, at(3, 10, 23, 59, 59), false, *history);
    }

    QList<OrderRecord> orders;
};

} // namespace

TEST_F(RefundedReportTest, EachFigureTakesTheRefundsOffInItsOwnTerms)
{
    ASSERT_EQ(orders.size(), 2);
    // GST 28.50 - 17.00 + 34.20 - 8.00; revenue 569.50 - 340.00 + 683.80 - 160.00.
    EXPECT_NEAR(ReportService::getGst(orders), 37.70, 1e-9);
    EXPECT_NEAR(ReportService::getRevenue(orders), 753.30, 1e-9);
    EXPECT_NEAR(ReportService::getCollection(orders), 791.0, 1e-9);
    EXPECT_NEAR(ReportService::getRevenue(orders) + ReportService::getGst(orders),
                ReportService::getCollection(orders), 1e-9);
    EXPECT_NEAR(ReportService::getAverageOrderValue(orders), 395.5, 1e-9);
    EXPECT_NEAR(ReportService::getEffectiveGstPercent(orders), 5.0, 0.01);

    // What each tender kept adds up to the collection.
    const auto methods = ReportService::getRevenueByPaymentMethod(orders);
    EXPECT_NEAR(methods.value(PaymentMethod::cash).value_or(0), 598 - 357 + 318, 1e-9);
    EXPECT_NEAR(methods.value(PaymentMethod::upi).value_or(0), 400 - 168, 1e-9);
    EXPECT_FALSE(methods.contains(PaymentMethod::card));

    // The refunded lines are not sold.
    const QList<ItemSalesStat> items{
        {u"Paneer Tikka"_s, 630, 2}, {u"Jeera Rice"_s, 157.5, 1}, {u"Naan"_s, 84, 2}};
    EXPECT_EQ(ReportService::getTopItems(orders), items);

    const auto types = ReportService::getOrderTypeBreakdown(orders);
    EXPECT_EQ(types.value(OrderType::dineIn), (OrderTypeStat{1, 241.0}));
    EXPECT_EQ(types.value(OrderType::quickBill), (OrderTypeStat{1, 550.0}));
    const QList<StaffSalesStat> staff{{u"Meena"_s, 1, 550.0}, {u"Ravi"_s, 1, 241.0}};
    EXPECT_EQ(ReportService::getStaffPerformance(orders), staff);

    // The sales trend's day is what the day kept.
    const auto days = ReportFormats::dailyRevenue(orders);
    ASSERT_EQ(days.size(), 1);
    EXPECT_NEAR(days.first().second, 791.0, 1e-9);
}

TEST_F(RefundedReportTest, PdfShowsTheScreenFiguresAndItsSummaryAddsUp)
{
    const Pdf pdf = inspect(PdfReportBuilder::build(
        orders, u"Today"_s, {}, [] { return AppSettings{}; },
        [] { return QDateTime(QDate(2026, 3, 10), QTime(18, 0)); }));
    const QString &text = pdf.text;

    // The summary gives the figures of the screen.
    const double gross = amountOn(text, u"Gross Subtotal"_s);
    const double discount = amountOn(text, u"Discount ("_s);
    const double gst = amountOn(text, u"GST (5.0%)"_s);
    const double refunds = amountOn(text, u"Refunds (₹525.00 less ₹25.00 GST)"_s);
    const double roundOff = amountOn(text, u"Round-off"_s);
    const double collection = amountOn(text, u"TOTAL COLLECTION"_s);
    const double revenue = amountOn(text, u"Net Revenue (excl. GST)"_s);
    EXPECT_DOUBLE_EQ(gross, 1330.0);
    EXPECT_DOUBLE_EQ(discount, -76.0);
    EXPECT_NEAR(gst, ReportService::getGst(orders), 0.005);
    EXPECT_DOUBLE_EQ(refunds, -500.00);
    EXPECT_DOUBLE_EQ(gst, 37.70) << "the GST of the lines kept, as the bills print it";
    EXPECT_DOUBLE_EQ(roundOff, -0.70);
    EXPECT_NEAR(collection, ReportService::getCollection(orders), 0.005);
    EXPECT_NEAR(revenue, ReportService::getRevenue(orders), 0.005);
    EXPECT_NEAR(amountOn(text, u"Average Order Value"_s),
                ReportService::getAverageOrderValue(orders), 0.005);
    // ... and its lines add up to the collection printed under them.
    EXPECT_NEAR(gross + discount + gst + refunds + roundOff, collection, 0.005);
    EXPECT_NEAR(revenue + gst, collection, 0.005);

    // The tenders' shares of what they kept make 100 %.
    const QRegularExpression cash(u"Cash\\s+₹559\\.00\\s+(\\d+\\.\\d)%"_s);
    const QRegularExpression upi(u"UPI\\s+₹232\\.00\\s+(\\d+\\.\\d)%"_s);
    const QRegularExpressionMatch cashShare = cash.match(text);
    const QRegularExpressionMatch upiShare = upi.match(text);
    ASSERT_TRUE(cashShare.hasMatch() && upiShare.hasMatch()) << text.toStdString();
    EXPECT_EQ(cashShare.captured(1), u"70.7"_s);
    EXPECT_NEAR(cashShare.captured(1).toDouble() + upiShare.captured(1).toDouble(), 100.0, 0.05);

    // Refunded lines are not among the sellers; the others are, as on the screen.
    EXPECT_FALSE(text.contains(u"Butter Chicken"_s));
    EXPECT_FALSE(text.contains(u"Lassi"_s));
    EXPECT_TRUE(text.contains(QRegularExpression(u"Jeera Rice\\s+1\\s+₹157\\.50"_s)));
    EXPECT_TRUE(text.contains(QRegularExpression(u"DINE-IN\\s+1\\s+50\\.0%\\s+₹241\\.00"_s)));
    EXPECT_TRUE(text.contains(QRegularExpression(u"Meena\\s+1\\s+₹550\\.00"_s)));

    // Each order shows what it kept, its refund noted under it (wrapped in the narrow column).
    EXPECT_TRUE(
        text.contains(QRegularExpression(u"ORD-A\\s.*₹241\\.00\\s+\\(₹357\\.00\\s+refunded\\)"_s)));
    EXPECT_TRUE(text.contains(
        QRegularExpression(u"ORD-B\\s.*₹550\\.00\\s+₹76\\.00\\s+\\(₹168\\.00\\s+refunded\\)"_s)));
    EXPECT_FALSE(text.contains(u"₹598.00"_s));
}

// A refund belongs to the period it was made in, as a credit note does: a March refund of a
// February bill leaves February's figures (GST included, perhaps filed) as they were, and comes
// off March's, by the method it went back by, with no bill counted in March.
class RefundPeriodTest : public HistoryFixture
{
};

TEST_F(RefundPeriodTest, ARefundCountsInThePeriodItWasMadeIn)
{
    history->savePaidOrder(u"ORD-FEB"_s, at(2, 27, 20),
                           bill(u"ORD-FEB"_s, {{u"type"_s, u"quickBill"_s}},
                                {line(u"p-pt"_s, u"Paneer Tikka"_s, 1, 1000)}, 1000, 0, 1050,
                                {payment(u"upi"_s, 1050)}));
    now = at(3, 2, 13);
    history->refundOrder(u"ORD-FEB"_s, std::nullopt, u"cash"_s, u"cold"_s, u"Asha"_s, 210);

    const auto read = [this](const QDateTime &start, const QDateTime &end) {
        return HistoryRangeReader::read(*history, start, end, 100, 1000).orders;
    };
    const QList<OrderRecord> february = read(at(2, 1, 0), at(2, 28, 23, 59, 59));
    EXPECT_EQ(ReportService::getOrderCount(february), 1);
    EXPECT_NEAR(ReportService::getGst(february), 50.0, 1e-9);
    EXPECT_NEAR(ReportService::getCollection(february), 1050.0, 1e-9);
    EXPECT_NEAR(
        ReportService::getRevenueByPaymentMethod(february).value(PaymentMethod::upi).value_or(0),
        1050.0, 1e-9);

    const QList<OrderRecord> march = read(at(3, 1, 0), at(3, 31, 23, 59, 59));
    EXPECT_EQ(ReportService::getOrderCount(march), 0);
    EXPECT_NEAR(ReportService::getGst(march), -10.0, 1e-9); // 210 x 50 / 1050
    EXPECT_NEAR(ReportService::getRevenue(march), -200.0, 1e-9);
    EXPECT_NEAR(ReportService::getCollection(march), -210.0, 1e-9);
    EXPECT_NEAR(ReportService::getRefundTotal(march), 210.0, 1e-9);
    const auto methods = ReportService::getRevenueByPaymentMethod(march);
    EXPECT_NEAR(methods.value(PaymentMethod::cash).value_or(0), -210.0, 1e-9);
    EXPECT_FALSE(methods.contains(PaymentMethod::upi));
    EXPECT_EQ(ReportService::getAverageOrderValue(march), 0.0);
    EXPECT_TRUE(ReportService::getTopItems(march).isEmpty());
}

// A quick bill with 10 % off, GST 5 %: Butter Chicken 340, 2 Garlic Naan 140, Mango Shake 140 =
// 620, less 62 = 558 + 27.90 GST = 585.90, billed 585. Butter Chicken refunded by line gave back
// what the guest paid for it, 306 + 15.30 GST = 321.30; the reports take exactly that line's
// revenue and GST off, not its figures before the discount (340 and 17).
TEST_F(RefundPeriodTest, ALineRefundOfADiscountedBillTakesOffWhatTheLineWasBilled)
{
    history->savePaidOrder(
        u"ORD-Q"_s, at(3, 10, 13),
        bill(u"ORD-Q"_s, {{u"type"_s, u"quickBill"_s}},
             {line(u"p-bc"_s, u"Butter Chicken"_s, 1, 340),
              line(u"p-gn"_s, u"Garlic Naan"_s, 2, 140), line(u"p-ms"_s, u"Mango Shake"_s, 1, 140)},
             620, 62, 585, {payment(u"card"_s, 585)}));
    const OrderRecord sold = *history->getOrderById(u"ORD-Q"_s);
    ASSERT_DOUBLE_EQ(LineRefund::amountOf(sold, {0}), 321.30);
    history->refundOrder(u"ORD-Q"_s, u"1.0x Butter Chicken"_s, u"card"_s, u"cold"_s, u"Asha"_s,
                         321.30, {}, {}, QList<int>{0});

    const QList<OrderRecord> orders =
        ReportService::getOrders(at(3, 10, 0), 0, 200, at(3, 10, 23, 59, 59), false, *history);
    ASSERT_EQ(orders.size(), 1);
    EXPECT_NEAR(ReportService::getGst(orders), 12.60, 1e-9);      // 27.90 - 15.30
    EXPECT_NEAR(ReportService::getRevenue(orders), 251.10, 1e-9); // 557.10 - 306
    EXPECT_NEAR(ReportService::getCollection(orders), 263.70, 1e-9);

    const Pdf pdf = inspect(PdfReportBuilder::build(
        orders, u"Today"_s, {}, [] { return AppSettings{}; },
        [] { return QDateTime(QDate(2026, 3, 10), QTime(18, 0)); }));
    EXPECT_DOUBLE_EQ(amountOn(pdf.text, u"Refunds (₹321.30 less ₹15.30 GST)"_s), -306.00)
        << pdf.text.toStdString();
    EXPECT_DOUBLE_EQ(amountOn(pdf.text, u"GST (5.0%)"_s), 12.60);
    EXPECT_DOUBLE_EQ(amountOn(pdf.text, u"Net Revenue (excl. GST)"_s), 251.10);
    EXPECT_DOUBLE_EQ(amountOn(pdf.text, u"TOTAL COLLECTION"_s), 263.70);
}
