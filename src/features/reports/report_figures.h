#pragma once

#include "features/reports/report_formats.h"
#include "features/reports/report_service.h"
#include "models/order_record.h"

#include <QDate>
#include <QList>

#include <array>
#include <utility>

#include <qcoro/qcorotask.h>

// Every figure the report body shows for one period, worked out from its bills in one pass of
// the ReportService rules. Plain values: made on a worker thread, the cards are then built
// from it on the UI thread without touching a bill.
struct ReportFigures
{
    double revenue = 0.0;
    double grossSubtotal = 0.0;
    double discountTotal = 0.0;
    double discountShare = 0.0; // per cent of the gross subtotal
    int orderCount = 0;
    double gst = 0.0;
    double collection = 0.0;
    double averageOrderValue = 0.0;
    QList<std::pair<QDate, double>> dailyRevenue;
    FirstSeenMap<OrderType, OrderTypeStat> orderTypes;
    QList<ItemSalesStat> topItems;
    FirstSeenMap<PaymentMethod, double> paymentMethods;
    std::array<int, 24> hourlyOrders{};
    QList<StaffSalesStat> staff;
    QList<UpsellStat> upsells;
    int discountedOrders = 0;
    double serviceChargeTotal = 0.0;
    int serviceChargeOrders = 0;
    double averageServiceChargePercent = 0.0;

    // The voided bills of the period: how many, their final totals, their reasons.
    int voidedCount = 0;
    double voidedTotal = 0.0;
    QList<ReportFormats::ReasonCount> voidReasons;

    [[nodiscard]] static ReportFigures of(const QList<OrderRecord> &orders,
                                          const QList<OrderRecord> &voided);
    // The same on a thread of its own; answered on the caller's thread.
    [[nodiscard]] static QCoro::Task<ReportFigures> ofInBackground(QList<OrderRecord> orders,
                                                                   QList<OrderRecord> voided);
};
