#include "features/checkout/checkout_helper.h"

#include "core/app/screen_context.h"
#include "core/storage/atomic_step.h"
#include "features/checkout/checkout_service.h"
#include "features/checkout/product_sales_recorder.h"
#include "features/orders/active_order_service.h"
#include "features/orders/room_order_link.h"
#include "features/printing/printer_manager.h"
#include "features/printing/receipt_builder.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QDebug>
#include <QHash>

using namespace Qt::StringLiterals;

CheckoutHelper &CheckoutHelper::instance()
{
    static CheckoutHelper helper(CheckoutService::instance(), OrderRepository::instance(),
                                 ActiveOrderService::instance(), TableService::instance());
    return helper;
}

CheckoutHelper::CheckoutHelper(CheckoutService &checkout, OrderRepository &orders,
                               ActiveOrderService &active, TableService &tables,
                               RoomOrderLink *rooms, ProductSalesRecorder *sales)
    : m_checkout(&checkout), m_orders(&orders), m_active(&active), m_tables(&tables),
      m_rooms(rooms), m_sales(sales)
{
}

RoomOrderLink &CheckoutHelper::rooms() const
{
    return m_rooms ? *m_rooms : RoomOrderLink::instance();
}

ProductSalesRecorder &CheckoutHelper::sales() const
{
    return m_sales ? *m_sales : ProductSalesRecorder::instance();
}

std::optional<CheckoutResult>
CheckoutHelper::processCheckout(ScreenContext *context,
                                const std::optional<CustomerDetailsResult> &customer,
                                bool gstEnabled, bool isFinal, const QString &orderId,
                                ReceiptType receiptType, const OrderSummary &summary,
                                std::optional<int> customerCount)
{
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    if (!order) {
        qDebug().noquote() << u"Checkout failed: Order not found → "_s + orderId;
        if (context)
            context->showToast(ToastType::error, u"Order not found. Please reopen table"_s);
        return std::nullopt;
    }

    const std::optional<QList<qsizetype>> positions =
        resolveItemsToPrint(order->items, receiptType);
    if (!positions) {
        if (context)
            context->showToast(ToastType::info, u"No new items to print"_s);
        return std::nullopt;
    }
    QList<CartItem> printed;
    printed.reserve(positions->size());
    for (const qsizetype i : *positions)
        printed.append(order->items.at(i));

    OrderSummary figures = summary;
    if (!gstEnabled)
        figures.tax = 0.0;
    CheckoutRequest request{
        .orderId = orderId,
        .items = isFinal ? std::nullopt : std::optional<QList<CartItem>>(printed),
        .customerCount = customerCount,
        .customer = customer,
        .summary = figures,
        .isFinal = isFinal,
    };
    // Every kitchen ticket carries only the units the kitchen has not had yet (a raised line
    // its new units alone); the bill lists every line.
    const auto withKitchenItems = [&](CheckoutOutcome outcome) {
        if (PrinterManager::resolveComposite(receiptType).contains(ReceiptType::kot))
            outcome.receipt.kotItems = ReceiptBuilder::unsentKitchenItems(order->items);
        return outcome;
    };
    if (!isFinal) {
        const CheckoutOutcome outcome = withKitchenItems(m_checkout->checkout(request));
        return CheckoutResult{outcome.receipt, printed, *positions, outcome.alreadyPaid};
    }

    // The settlement: the paid record, its day summary, stock, analytics, the running order's
    // removal and its tables' and rooms' release land together or not at all. A bill already
    // paid here with these lines (a retry after an interruption) finishes its release; one paid
    // on another device is closed by the account's copy.
    AtomicStep step;
    const CheckoutOutcome outcome = withKitchenItems(m_checkout->checkout(request));
    if (!outcome.alreadyPaid)
        handleAnalytics(*order, isFinal);
    if (!outcome.paidElsewhere)
        releaseSettledOrder(orderId);
    step.commit();
    return CheckoutResult{outcome.receipt, printed, *positions, outcome.alreadyPaid};
}

std::optional<QList<qsizetype>> CheckoutHelper::resolveItemsToPrint(const QList<CartItem> &lines,
                                                                    ReceiptType receiptType)
{
    QList<qsizetype> positions;
    positions.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (receiptType != ReceiptType::kot || lines.at(i).printedQty < lines.at(i).qty)
            positions.append(i);
    }
    if (receiptType == ReceiptType::kot && positions.isEmpty())
        return std::nullopt;
    return positions;
}

std::optional<CheckoutResult> CheckoutHelper::kitchenTicketNow(const QString &orderId,
                                                               const ReceiptData &receipt) const
{
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    if (!order)
        return std::nullopt;
    const std::optional<QList<qsizetype>> positions =
        resolveItemsToPrint(order->items, ReceiptType::kot);
    if (!positions)
        return std::nullopt;
    CheckoutResult ticket{receipt, {}, *positions, false};
    ticket.receipt.time = now(); // the ticket reads when it prints, not when the last try failed
    for (const qsizetype i : *positions)
        ticket.printedItems.append(order->items.at(i));
    ticket.receipt.kotItems = ReceiptBuilder::unsentKitchenItems(order->items);
    return ticket;
}

void CheckoutHelper::markTicketSent(const QString &orderId, const CheckoutResult &ticket)
{
    // Read again: the print took a while, and nothing stored meanwhile is undone.
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    if (!order)
        return;
    const QList<CartItem> &printed = ticket.printedItems;
    const QList<qsizetype> &positions = ticket.printedPositions;
    QHash<qsizetype, const CartItem *> onTicket; // position -> the line as the ticket had it
    for (qsizetype n = 0; n < qMin(positions.size(), printed.size()); ++n)
        onTicket.insert(positions.at(n), &printed.at(n));
    const QDateTime sentAt = now();
    QList<CartItem> items;
    items.reserve(order->items.size() + onTicket.size());
    bool changed = false;
    for (qsizetype i = 0; i < order->items.size(); ++i) {
        const CartItem &line = order->items.at(i);
        const CartItem *ticketLine = onTicket.value(i);
        // The units that were on the ticket count as sent, never more (and a line is never
        // marked back); a line changed or gone since is left as it is.
        const int sent = ticketLine && line.lineKey() == ticketLine->lineKey()
                             ? qMin(ticketLine->qty, line.qty)
                             : line.printedQty;
        if (sent <= line.printedQty) {
            items.append(line);
            continue;
        }
        changed = true;
        // The units of this ticket reach the kitchen now: a line part of which the kitchen had
        // already gets them as a line of their own, so the display tells the rounds apart.
        if (line.printedQty > 0) {
            items.append(line.copyWith({.qty = line.printedQty}));
            items.append(line.copyWith({.qty = line.qty - line.printedQty,
                                        .printedQty = sent - line.printedQty,
                                        .addedAt = sentAt}));
        } else {
            items.append(line.copyWith({.printedQty = sent, .addedAt = sentAt}));
        }
    }
    if (changed)
        m_active->replaceOrderItems(orderId, items);
}

QDateTime CheckoutHelper::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void CheckoutHelper::handleAnalytics(const RestaurantOrder &order, bool isFinal)
{
    if (!isFinal)
        return;
    try {
        sales().updateAllTimeTopProducts({order});
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Analytics failed: "_s + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << u"Analytics failed: unknown error"_s;
    }
}

void CheckoutHelper::releaseSettledOrder(const QString &orderId)
{
    AtomicStep step;
    m_tables->settleOrder(orderId);
    // An order already gone (settled elsewhere) may still hold a table marked for it.
    m_tables->releaseTablesForOrder(orderId);
    rooms().releaseRoomsForOrder(orderId);
    step.commit();
}

QCoro::Task<RestaurantOrder> CheckoutHelper::openNextQuickBill()
{
    co_return co_await m_active->startQuickBillOrder();
}
