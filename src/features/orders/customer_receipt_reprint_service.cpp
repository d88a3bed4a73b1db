/*
 * Reprints the customer bill of an order by turning the order and the current settings into
 * receipt data and handing that to the shared reprint routine. The bill summary is worked out
 * afresh on each call, and its figures are laid over a receipt that the kitchen-ticket reprint
 * service has filled in first. The wording passed along makes the run a customer receipt and
 * supplies its toast and audit texts.
 */
#include "features/orders/customer_receipt_reprint_service.h"

#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/orders/kot_reprint_service.h"
#include "features/printing/print_context.h"

using namespace Qt::StringLiterals;

CustomerReceiptReprintService &CustomerReceiptReprintService::instance()
{
    static CustomerReceiptReprintService service;
    return service;
}

CustomerReceiptReprintService::CustomerReceiptReprintService(ReprintServices services)
    : m_services(std::move(services))
{
}

ReceiptData CustomerReceiptReprintService::buildReceipt(const RestaurantOrder &order,
                                                        const AppSettings &settings,
                                                        const QDateTime &now)
{
    const GstSettings gst = GstSettings::from(settings);
    const OrderSummary bill = OrderSummaryHelper::buildSummary(order, gst);
    // The GST on the undiscounted subtotal: the tax input the bill was worked out from.
    const double gstBeforeDiscount = gst.gstEnabled ? bill.subtotal * gst.gstRate / 100.0 : 0.0;

    // This must come before the assignments below, since it replaces the whole receipt and would
    // wipe out any figure set earlier.
    ReceiptData receipt = KotReprintService::buildReceipt(order, settings, now);
    receipt.roomNo = order.context.roomNo;
    receipt.originalSubtotal = bill.subtotal;
    receipt.originalGst = gstBeforeDiscount;
    receipt.originalTotal = bill.subtotal + gstBeforeDiscount;
    receipt.discountedSubtotal = bill.afterDiscount;
    receipt.discountedGst = bill.tax;
    receipt.discountPercent = bill.discountPercent;
    receipt.discountAmount = bill.discountAmount;
    receipt.discountType = bill.discountType;
    receipt.serviceChargePercent = bill.serviceChargePercent;
    receipt.serviceChargeAmount = bill.serviceChargeAmount;
    receipt.finalTotal = bill.grandTotal;
    receipt.roundOff = bill.roundOff;
    return receipt;
}

QCoro::Task<bool> CustomerReceiptReprintService::reprint(std::shared_ptr<PrintContext> context,
                                                         QString actor, RestaurantOrder order)
{
    // Settings and time are read once here, before the first wait, so a change made while the
    // reprint runs does not alter the figures.
    const ReceiptData receipt = buildReceipt(order, m_services.currentSettings(), m_services.now());
    ReprintWording wording{
        .type = ReceiptType::customer,
        .failedWithoutError = u"Reprint failed — showing preview instead"_s,
        .successToast = u"Reprinting customer bill..."_s,
        .auditPrinted = u"Reprinted customer bill"_s,
        .auditPreview = u"Reprinted customer bill — shown as preview, no printer available"_s,
    };
    auto run = runReprint(m_services, std::move(context), std::move(actor), order.orderId, receipt,
                          std::move(wording));
    // The await binds tighter than the comparison, so the outcome is compared, and anything but
    // notStarted yields true.
    co_return co_await std::move(run) != ReprintOutcome::notStarted;
}
