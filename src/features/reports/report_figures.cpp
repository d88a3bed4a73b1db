#include "features/reports/report_figures.h"

#include "core/utils/run_in_background.h"

using namespace Qt::StringLiterals;

namespace {

// Kept out of the coroutine: GCC 12 cannot put string literals in a coroutine frame.
QString reportFiguresThreadName()
{
    return u"report-figures"_s;
}

} // namespace

ReportFigures ReportFigures::of(const QList<OrderRecord> &orders, const QList<OrderRecord> &voided)
{
    ReportFigures f;
    f.revenue = ReportService::getRevenue(orders);
    f.grossSubtotal = ReportService::getGrossSubtotal(orders);
    f.discountTotal = ReportService::getDiscountTotal(orders);
    f.discountShare = f.grossSubtotal > 0 ? f.discountTotal / f.grossSubtotal * 100.0 : 0.0;
    f.orderCount = ReportService::getOrderCount(orders);
    f.gst = ReportService::getGst(orders);
    f.collection = ReportService::getCollection(orders);
    f.averageOrderValue = ReportService::getAverageOrderValue(orders);
    f.dailyRevenue = ReportFormats::dailyRevenue(orders);
    f.orderTypes = ReportService::getOrderTypeBreakdown(orders);
    f.topItems = ReportService::getTopItems(orders);
    f.paymentMethods = ReportService::getRevenueByPaymentMethod(orders);
    f.hourlyOrders = ReportService::getHourlyOrderCounts(orders);
    f.staff = ReportService::getStaffPerformance(orders);
    f.upsells = ReportService::getUpsellPerformance(orders);
    f.discountedOrders = ReportService::getDiscountedOrdersCount(orders);
    f.serviceChargeTotal = ReportService::getServiceChargeTotal(orders);
    f.serviceChargeOrders = ReportService::getServiceChargeOrdersCount(orders);
    f.averageServiceChargePercent = ReportService::getAverageServiceChargePercent(orders);
    f.voidedCount = int(voided.size());
    f.voidedTotal = ReportFormats::finalTotalOf(voided);
    f.voidReasons = ReportFormats::voidReasons(voided);
    return f;
}

QCoro::Task<ReportFigures> ReportFigures::ofInBackground(QList<OrderRecord> orders,
                                                         QList<OrderRecord> voided)
{
    // The worker holds its own copies of the lists: the UI thread may drop or replace its own.
    auto work = [orders = std::move(orders), voided = std::move(voided)] {
        return ReportFigures::of(orders, voided);
    };
    // Named, not a temporary of the co_await expression (GCC 12 destroys those twice).
    QCoro::Task<ReportFigures> working =
        runInBackground(std::move(work), reportFiguresThreadName());
    ReportFigures figures = co_await std::move(working);
    co_return figures;
}
