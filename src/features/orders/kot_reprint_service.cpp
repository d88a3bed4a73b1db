/*
 * Turns a running order into a kitchen ticket and hands it to runReprint together with the wording
 * for toasts and audit. Both ticket methods take the same path: build a receipt from the order and
 * the present settings, set its kitchen items to the sent or the unsent ones, and stop with a
 * toast when there are none. They differ in that choice, in the reprint mark and in the audit
 * entry. Each call works on its own copy of the order, and nothing here stores that copy or marks
 * its lines.
 */
#include "features/orders/kot_reprint_service.h"

#include "features/printing/print_context.h"
#include "features/printing/receipt_builder.h"

using namespace Qt::StringLiterals;

KotReprintService &KotReprintService::instance()
{
    static KotReprintService service;
    return service;
}

// The services are kept for the object's life, but settings and time are asked of them again for
// each ticket.
KotReprintService::KotReprintService(ReprintServices services) : m_services(std::move(services))
{
}

QList<ReceiptItem> KotReprintService::buildReceiptItems(const QList<CartItem> &lines,
                                                        bool gstEnabled)
{
    QList<ReceiptItem> items;
    items.reserve(lines.size());
    for (const CartItem &line : lines) {
        ReceiptItem item;
        item.name = line.product.name;
        item.qty = line.qty;
        // A variant's price replaces the product's price; the two are not added up.
        item.price = line.variant ? line.variant->price : line.product.price;
        item.gstPercent = line.product.gstPercent;
        item.gstAmount = line.gstAmount(gstEnabled);
        if (line.variant)
            item.variant = line.variant->name;
        // Each add-on takes over the line's quantity and the product's GST rate: a line of 3 units
        // with 2 add-ons gives two entries of quantity 3. Without add-ons the field keeps its
        // default.
        if (!line.addOns.isEmpty()) {
            QList<SelectedAddOn> addOns;
            for (const ProductAddOn &addOn : line.addOns)
                addOns.append(SelectedAddOn(addOn.id, addOn.name, addOn.price, line.qty, true,
                                            line.product.gstPercent));
            item.addons = addOns;
        }
        item.specialNotes = line.specialNotes;
        items.append(std::move(item));
    }
    return items;
}

// Fills in all order lines but leaves `kotItems` and `reprint` alone: the caller sets them for the
// kind of ticket it prints. The time comes from the caller, so the result depends on the arguments
// only.
ReceiptData KotReprintService::buildReceipt(const RestaurantOrder &order,
                                            const AppSettings &settings, const QDateTime &now)
{
    const OrderContext &context = order.context;
    // Designated initializers must follow the order in which ReceiptData declares its fields; a
    // new one put elsewhere does not compile.
    ReceiptData receipt{
        .orderId = order.orderId,
        .time = now,
        .restaurantName = settings.businessName,
        .restaurantTagline = settings.restaurantTagline,
        .restaurantAddress = settings.address,
        .restaurantPhone = settings.phone,
        .restaurantHelpLine = settings.helplineNumber,
        .gstEnabled = settings.gstEnabled,
        .upiVpaId = QString(),
        .gstPercent = settings.gstRate.value_or(0.0),
        .isDining = context.type == OrderType::dineIn,
        .tableNo = context.tableNo,
        .customerName = context.customerName,
        .customerPhone = context.customerPhone,
        .customerAddress = context.customerAddress,
        .attendantName = context.attendantName,
        .orderComments = order.comments,
        .orderType = context.type,
        .riderName = context.riderName,
        .riderPhone = context.riderPhone,
        .items = buildReceiptItems(order.items, settings.gstEnabled),
    };
    receipt.dayNumber = order.dayNumber;
    receipt.dayPrefix = order.dayPrefix;
    return receipt;
}

QCoro::Task<bool> KotReprintService::reprint(std::shared_ptr<PrintContext> context, QString actor,
                                             RestaurantOrder order)
{
    auto run = print(std::move(context), std::move(actor), std::move(order));
    // co_await binds tighter than !=, so it is the awaited outcome that is compared. Every outcome
    // other than notStarted counts as true.
    co_return co_await std::move(run) != ReprintOutcome::notStarted;
}

QCoro::Task<ReprintOutcome> KotReprintService::print(std::shared_ptr<PrintContext> context,
                                                     QString actor, RestaurantOrder order,
                                                     ReprintListener onOutcome)
{
    ReceiptData receipt = buildReceipt(order, m_services.currentSettings(), m_services.now());
    // Set just before it is dereferenced below; an empty list, not an absent one, is what means
    // there is nothing to copy.
    receipt.kotItems = ReceiptBuilder::sentKitchenItems(order.items);
    receipt.reprint = true;
    if (receipt.kotItems->isEmpty()) {
        // Dishes the kitchen had that were all taken off since: something was sent, none of it
        // is left to copy.
        qint64 takenOff = 0;
        // Summed over all kinds, as one unit is enough to change the message: 2 units taken off
        // one kind and 0 off another give 2, so the toast says that nothing sent remains.
        for (const QString &kind : order.lineUnits.kinds())
            takenOff += order.lineUnits.sentTakenOff(kind);
        if (context->isShown())
            context->showToast(ToastType::info,
                               takenOff > 0 ? u"Nothing sent to the kitchen remains on this bill"_s
                                            : u"Nothing has been sent to the kitchen yet"_s);
        // Ends before runReprint, so `onOutcome` is not called and the caller learns of it from
        // the return value alone.
        co_return ReprintOutcome::notStarted;
    }
    // Counts the entries of the kitchen list, not their quantities added up.
    const QString count = QString::number(receipt.kotItems->size());
    ReprintWording wording{
        .type = ReceiptType::kot,
        .failedWithoutError = u"Print failed — showing preview instead"_s,
        .successToast = u"Printing KOT"_s,
        .auditPrinted = u"Reprinted KOT ("_s + count + u" item(s))"_s,
        .auditPreview =
            u"Reprinted KOT ("_s + count + u" item(s)) — shown as preview, no printer available"_s,
    };
    // `order` and `receipt` are not moved: they stay in this coroutine's frame until the awaited
    // run has ended, so a reference to either remains valid meanwhile.
    auto run = runReprint(m_services, std::move(context), std::move(actor), order.orderId, receipt,
                          std::move(wording), std::move(onOutcome));
    co_return co_await std::move(run);
}

QCoro::Task<ReprintOutcome> KotReprintService::printFirstTicket(
    std::shared_ptr<PrintContext> context, QString actor, RestaurantOrder order,
    ReprintListener onOutcome)
{
    ReceiptData receipt = buildReceipt(order, m_services.currentSettings(), m_services.now());
    // The opposite choice to print(). `reprint` is left untouched here, so this ticket is not
    // marked as a copy.
    receipt.kotItems = ReceiptBuilder::unsentKitchenItems(order.items);
    if (receipt.kotItems->isEmpty()) {
        if (context->isShown())
            context->showToast(ToastType::info, u"No new items to print"_s);
        co_return ReprintOutcome::notStarted;
    }
    const QString count = QString::number(receipt.kotItems->size());
    // Unlike the wording in print(), this one names its audit type, so the entry is filed as a
    // printed KOT instead of under the default type.
    ReprintWording wording{
        .type = ReceiptType::kot,
        .failedWithoutError = u"Print failed — showing preview instead"_s,
        .successToast = u"Printing KOT"_s,
        .auditPrinted = u"KOT ("_s + count + u" item(s))"_s,
        .auditPreview = u"KOT ("_s + count + u" item(s)) — shown as preview, no printer available"_s,
        .auditType = AuditActionType::kotPrinted,
    };
    auto run = runReprint(m_services, std::move(context), std::move(actor), order.orderId, receipt,
                          std::move(wording), std::move(onOutcome));
    co_return co_await std::move(run);
}
