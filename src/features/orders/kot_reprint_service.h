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

// Prints the kitchen order ticket of a running order again, with all its lines and their full
// quantities; nothing is marked as sent. Falls back to the preview and writes the audit entry
// "Reprinted KOT (<n> item(s))".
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
