#pragma once

#include "features/orders/reprint_support.h"
#include "models/restaurant_order.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class PrintContext;

// Prints the customer bill of a running order (a bill before payment) again, from the
// active-orders board. Falls back to the preview and writes the audit entry "Reprinted customer
// bill".
class CustomerReceiptReprintService final
{
public:
    static CustomerReceiptReprintService &instance();
    explicit CustomerReceiptReprintService(ReprintServices services = {});

    // True when the bill was printed or previewed; false when the screen was closed first.
    QCoro::Task<bool> reprint(std::shared_ptr<PrintContext> context, QString actor,
                              RestaurantOrder order);

    // The bill as it prints. Every figure comes from the order's bill as the counter computes it
    // now (its lines, stored discount and service charge, the GST settings), never from a
    // stored total that may predate the last change; no GSTIN, FSSAI lines, logo or payment QR.
    [[nodiscard]] static ReceiptData buildReceipt(const RestaurantOrder &order,
                                                  const AppSettings &settings,
                                                  const QDateTime &now);

private:
    ReprintServices m_services;
};
