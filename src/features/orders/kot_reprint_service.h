#pragma once

#include "features/orders/reprint_support.h"
#include "models/cart_item.h"
#include "models/receipt_item.h"
#include "models/restaurant_order.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class PrintContext;

// Prints the kitchen order ticket of a running order again: a copy of what the kitchen has (the
// units already sent, never the ones still to send), headed "REPRINT" so that it is not cooked
// twice; nothing is marked as sent. Falls back to the preview and writes the audit entry
// "Reprinted KOT (<n> item(s))". The board's first ticket of an order is a KOT of its own
// (printFirstTicket), logged as one.
class KotReprintService final
{
public:
    static KotReprintService &instance();
    explicit KotReprintService(ReprintServices services = {});

    // True when the ticket was printed or previewed; false when the screen was closed first.
    QCoro::Task<bool> reprint(std::shared_ptr<PrintContext> context, QString actor,
                              RestaurantOrder order);
    // The same, answering how it ended: a caller that marks lines as sent to the kitchen does
    // so only when the ticket reached the printer (or the preview stood in for a missing one),
    // best from `onOutcome`, which hears it before any preview opens.
    QCoro::Task<ReprintOutcome> print(std::shared_ptr<PrintContext> context, QString actor,
                                      RestaurantOrder order, ReprintListener onOutcome = {});
    // The order's kitchen ticket of the units not yet sent, as a KOT (not a reprint): printed
    // or previewed like a reprint, audited "KOT (<n> item(s))". "No new items to print" and
    // notStarted when the kitchen has every unit.
    QCoro::Task<ReprintOutcome> printFirstTicket(std::shared_ptr<PrintContext> context,
                                                 QString actor, RestaurantOrder order,
                                                 ReprintListener onOutcome = {});

    // The receipt lines of order lines: all units, the product's GST rate, add-ons charged once
    // per unit. `gstEnabled` false leaves every line's GST at 0.
    [[nodiscard]] static QList<ReceiptItem> buildReceiptItems(const QList<CartItem> &lines,
                                                              bool gstEnabled);

    // The ticket as it prints: the order's context and lines, no money figures.
    [[nodiscard]] static ReceiptData buildReceipt(const RestaurantOrder &order,
                                                  const AppSettings &settings,
                                                  const QDateTime &now);

private:
    ReprintServices m_services;
};
