/*
 * Carries one checkout from stored order to receipt, in three stages that must keep their order:
 * check, compute, store. checkout() reads the settings and the clock once and turns the cart lines
 * into amounts, and for a settlement it makes its checks before the first write. The amounts then
 * travel in two forms: receipt items for the printed bill, and JSON line maps for the filed
 * record, which sameLines() later reads back to recognise a repeated settlement. Saving the order,
 * filing the record, closing the order and deducting stock share one AtomicStep, and the
 * customer's message is held back until it commits.
 */
#include "features/checkout/checkout_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/utils/iso_time.h"
#include "core/utils/money.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/billing/payment_reconciliation.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/restore_gate.h"
#include "features/history/order_storage_service.h"
#include "features/printing/receipt_builder.h"
#include "features/settings/settings_service.h"
#include "features/support/text_message_sender.h"
#include "features/tables/order_repository.h"

#include <QJsonObject>
#include <QUuid>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Started and not awaited: the settlement does not wait for the message, whose failure is only
// logged.
QCoro::Task<> sendInBackground(TextMessageSender *sender, QString body, AppSettings settings,
                               QString phone)
{
    // No caller awaits this task, so an exception leaving it would be seen by nobody; each way of
    // failing therefore ends in the log here. The text, settings and phone are taken by value
    // because the coroutine can outlive the call that started it, while the sender is a bare
    // pointer and must outlive the send.
    try {
        const TextMessageResult result =
            co_await sender->sendMessage(std::move(body), std::move(settings), std::move(phone));
        if (!result.success)
            qDebug().noquote() << u"Thank-you message not sent: "_s + result.error;
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Thank-you message failed: "_s + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << u"Thank-you message failed: unknown error"_s;
    }
}

// A missing text becomes an explicit JSON null, so the key is still present in the stored line.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

CheckoutService &CheckoutService::instance()
{
    static CheckoutService service(OrderRepository::instance(), OrderStorageService::instance(),
                                   ProductService::instance());
    return service;
}

CheckoutService::CheckoutService(OrderRepository &orders, OrderStorageService &history,
                                 ProductService &products, TextMessageSender *messages)
    : m_orders(&orders), m_history(&history), m_products(&products), m_messages(messages)
{
}

// The clock and the settings can each be replaced by a function; with none set, the system time
// and the process-wide settings are used.
QDateTime CheckoutService::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

AppSettings CheckoutService::settings() const
{
    return m_settings ? m_settings() : SettingsService::instance().getSettings();
}

TextMessageSender &CheckoutService::messages() const
{
    return m_messages ? *m_messages : TextMessageSender::instance();
}

CheckoutOutcome CheckoutService::checkout(const CheckoutRequest &request)
{
    // One copy of the settings serves the whole run, so the tax rate on the lines, the receipt and
    // the filed record cannot differ if the settings change meanwhile.
    const AppSettings current = settings();
    const std::optional<RestaurantOrder> loaded = m_orders->getById(request.orderId);
    if (!loaded)
        throw AppException(u"Order not found: "_s + request.orderId);
    RestaurantOrder order = *loaded;

    OrderSummary summary = request.summary;
    // This first check compares the tenders with the total the caller sent, for prints as well as
    // settlements. A request without tenders passes here; a settlement without them is judged
    // further down against the rebuilt bill.
    if (!summary.payments.isEmpty()) {
        const ReconciliationResult check =
            PaymentReconciliation::reconcile(summary.payments, summary.grandTotal);
        if (!check.balanced)
            throw AppException(u"Payment total (%1) does not match the bill (%2)"_s.arg(
                Money::format(check.paid), Money::format(summary.grandTotal)));
    }

    // The same moment goes into the record, the receipt and the paid order's billed time, and it
    // also picks the month in which the paid check looks first.
    const QDateTime moment = now();
    // A request may name only part of the lines, as a kitchen ticket does. The receipt, the line
    // maps and the stock deduction follow these lines, whereas the order's saved total is always
    // worked out from the whole order.
    const QList<CartItem> lines = request.items.value_or(order.items);
    const double gstRate = current.gstRate.value_or(0.0);
    const CalcResult calc = processItems(lines, current.gstEnabled, gstRate);

    bool alreadyPaid = false;
    bool paidElsewhere = false;
    if (request.isFinal) {
        const std::optional<OrderRecord> paid = paidRecord(order.orderId, moment);
        alreadyPaid = paid.has_value();
        paidElsewhere = paid && paid->fromAccount;
        // Paid for 2 units and asked again with 2, the run goes on and stores nothing; asked again
        // with 3, the line keys differ and it throws.
        if (alreadyPaid) {
            // The same bill asked again (a second F9, a second window) is answered as paid;
            // lines added since the payment were never paid for, so no money is taken for them
            // without a record.
            if (!sameLines(paid->items, calc.lineMaps))
                throw AppException(u"Order changed — please review the bill"_s);
        } else {
            // A bill with no line is no sale. Settled on one till while another fills it, its
            // paid copy would count no dish, and no till could tell what it covered.
            if (order.items.isEmpty())
                throw AppException(u"Please add at least one item to the cart."_s);
            RestoreGate::ensureMayClose();
            // The bill as the stored order gives it now: lines may have changed in another
            // window since the payment screen computed what to collect.
            OrderSummary fresh = OrderSummaryHelper::buildSummary(order, GstSettings::from(current));
            // A settlement without tenders is accepted only when there is nothing to collect, for
            // example a bill discounted to 0.00. The 0.01 margin absorbs floating-point residue in
            // the total.
            if (summary.payments.isEmpty()) {
                if (fresh.grandTotal > 0.01)
                    throw AppException(u"No payment recorded for this bill"_s);
            } else if (!PaymentReconciliation::reconcile(summary.payments, fresh.grandTotal)
                            .balanced) {
                // Example: the payment screen collected 500 for a bill of 500, then another window
                // added a dish for 100. The first check passed with 500 against 500, but the
                // rebuilt bill is 600, so the settlement stops here before anything is stored.
                throw AppException(u"Order changed — please review the bill"_s);
            }
            // From here on the figures come from the stored order; only the tenders are kept from
            // the request.
            summary = fresh.copyWith(summary.payments);
        }
    }

    // A settlement commits everything it stores together (joining the caller's step when there
    // is one); a print stores only the order's figures.
    AtomicStep step;
    // An order already paid skips both saves, so a repeated settlement does not write the running
    // order again.
    if (!alreadyPaid) {
        // The order's total is what the whole bill asks to be paid, by the rule every save of
        // the order uses (a kitchen ticket prints part of the lines).
        order = order.copyWith({.discountAmount = summary.discountAmount,
                                .serviceChargeAmount = summary.serviceChargeAmount});
        // This needs a second copy because buildSummary() reads the discount and service charge
        // from the order itself; they must be in place before the total is worked out.
        order = order.copyWith(
            {.finalTotal =
                 OrderSummaryHelper::buildSummary(order, GstSettings::from(current)).grandTotal});
        m_orders->save(order);
        // The returned order carries the new customer details, and the record and receipt below
        // are built from it. Without the assignment they would show the old ones.
        order = applyCustomerContext(order, request.customer, request.customerCount);
    }

    // This record only feeds the receipt and is not stored; what gets filed is the JSON built in
    // handleOrderPersistence().
    const OrderRecord record = buildOrderRecord(order, summary, calc, moment, current);
    ReceiptData receipt = buildReceipt(record, current, calc.receiptItems, order.comments);
    receipt.dayNumber = order.dayNumber;
    receipt.dayPrefix = order.dayPrefix;
    // The order is read again because the copy held here predates the save and may lack the day
    // number. The copy's own values stay when the stored order is gone or has no number.
    if (const std::optional<RestaurantOrder> stored = m_orders->getById(order.orderId);
        stored && stored->dayNumber) {
        receipt.dayNumber = stored->dayNumber; // taken by the save above
        receipt.dayPrefix = stored->dayPrefix;
    }

    if (request.isFinal && !alreadyPaid) {
        // No wait between the check above and the filing here: a second settlement of this
        // order, however it interleaves, finds it paid.
        handleOrderPersistence(order, receipt, calc.lineMaps, moment, current);
        deductStock(lines, order.orderId);
        // The callback holds its own copies of the receipt and settings, because when a caller's
        // step is open the commit can come after this function has returned. Sending earlier could
        // thank a customer for a settlement that was then undone.
        AtomicStep::afterCommit(
            [this, receipt, current] { sendReceiptNotification(receipt, current); });
    }
    // Each exception thrown above skips this line, so the step is left without a commit.
    step.commit();
    return CheckoutOutcome{receipt, alreadyPaid, paidElsewhere};
}

// A record found by its id counts only if it is marked paid; a stored but unpaid one is answered
// as none, and checkout() then treats the order as still to be settled.
std::optional<OrderRecord> CheckoutService::paidRecord(const QString &orderId,
                                                       const QDateTime &moment) const
{
    // Usually this month; an earlier one for a settlement that straddled midnight at the
    // month's end.
    if (!m_history->isAlreadyPaid(orderId, moment))
        if (const std::optional<OrderRecord> stored = m_history->getOrderById(orderId);
            !stored || !stored->isPaid())
            return std::nullopt;
    return m_history->getOrderById(orderId);
}

bool CheckoutService::sameLines(const std::optional<QList<OrderRecordItem>> &paid,
                                const QJsonArray &lines)
{
    // Product, variant and units of each line, in any order.
    QStringList a;
    // The separator character keeps the parts of a key apart: product 12 with variant 3 cannot
    // read the same as product 1 with variant 23. Prices, add-ons and notes are not compared.
    for (const OrderRecordItem &item : paid.value_or(QList<OrderRecordItem>{}))
        a << item.productId.value_or(QString()) + u'\x1f' + item.variantName.value_or(QString()) + u'\x1f' +
                 QString::number(item.quantity);
    QStringList b;
    for (const QJsonValue &v : lines) {
        const QJsonObject line = v.toObject();
        // A JSON null variant reads as an empty string here, matching the empty string used for a
        // missing variant on the paid side.
        b << line.value(u"productId"_s).toString() + u'\x1f' +
                 line.value(u"variantName"_s).toString() + u'\x1f' +
                 QString::number(line.value(u"quantity"_s).toInt());
    }
    // Sorting makes the order of the lines irrelevant but keeps duplicates: two lines of 1 unit do
    // not equal one line of 2.
    a.sort();
    b.sort();
    return a == b;
}

// Works out each line before any bill discount or service charge, without rounding. Example: 2
// units at 100 with an add-on of 10 and a rate of 5 give a base of 200, add-ons of 20, a taxable
// 220, tax of 11 and a line total of 231.
CheckoutService::CalcResult CheckoutService::processItems(const QList<CartItem> &lines,
                                                          bool gstEnabled, double gstRate)
{
    CalcResult result;
    result.receiptItems.reserve(lines.size());
    for (const CartItem &line : lines) {
        // The variant's price replaces the product's price; it is not added to it.
        const double unitPrice = line.variant ? line.variant->price : line.product.price;
        double addonsAmount = 0.0;
        QJsonArray addonMaps;
        QList<SelectedAddOn> selected;
        for (const ProductAddOn &addOn : line.addOns) {
            // An add-on is charged for every unit of the line, so its quantity is the line's
            // quantity.
            addonsAmount += addOn.price * line.qty;
            addonMaps.append(QJsonObject{{u"id"_s, addOn.id},
                                         {u"name"_s, addOn.name},
                                         {u"unitPrice"_s, addOn.price},
                                         {u"quantity"_s, line.qty},
                                         {u"total"_s, addOn.price * line.qty}});
            selected.append(SelectedAddOn(addOn.id, addOn.name, addOn.price, line.qty, true,
                                          gstRate));
        }
        const double baseAmount = unitPrice * line.qty;
        const double taxable = baseAmount + addonsAmount;
        // With tax off the amount is 0, though the rate itself is still written to the line map
        // and the receipt item.
        const double gst = gstEnabled ? taxable * gstRate / 100.0 : 0.0;
        const double lineTotal = taxable + gst;

        // sameLines() reads productId, variantName and quantity back under these names, so
        // renaming one here would make repeated settlements look changed. The price charged is in
        // variantPrice even for a line without a variant, while basePrice keeps the product's own
        // price.
        result.lineMaps.append(QJsonObject{
            {u"productId"_s, line.product.id},
            {u"productName"_s, line.product.name},
            {u"basePrice"_s, line.product.price},
            {u"variantName"_s,
             line.variant ? QJsonValue(line.variant->name) : QJsonValue(QJsonValue::Null)},
            {u"variantPrice"_s, unitPrice},
            {u"quantity"_s, line.qty},
            {u"baseAmount"_s, baseAmount},
            {u"addonsAmount"_s, addonsAmount},
            {u"taxableAmount"_s, taxable},
            {u"gstPercent"_s, gstRate},
            {u"gstAmount"_s, gst},
            {u"lineTotal"_s, lineTotal},
            {u"addons"_s, addonMaps},
            {u"specialNotes"_s, textOrNull(line.specialNotes)},
        });

        ReceiptItem item;
        item.name = line.product.name;
        item.qty = line.qty;
        item.price = unitPrice;
        item.gstPercent = gstRate;
        item.gstAmount = gst;
        if (line.variant)
            item.variant = line.variant->name;
        // Lines without add-ons leave the field unset instead of holding an empty list.
        if (!selected.isEmpty())
            item.addons = selected;
        item.specialNotes = line.specialNotes;
        result.receiptItems.append(std::move(item));

        result.taxableTotal += taxable;
        result.gstTotal += gst;
    }
    result.total = result.taxableTotal + result.gstTotal;
    return result;
}

// Without customer details the order comes back untouched and is not saved, and a head count
// passed alone is then not applied.
RestaurantOrder
CheckoutService::applyCustomerContext(const RestaurantOrder &order,
                                      const std::optional<CustomerDetailsResult> &customer,
                                      const std::optional<int> &customerCount)
{
    if (!customer)
        return order;
    // An explicit order type wins; otherwise the dining flag chooses between dine-in and quick
    // bill.
    const OrderType type =
        customer->orderType.value_or(customer->isDining ? OrderType::dineIn : OrderType::quickBill);
    OrderContext::Changes changes{
        .type = type,
        .customerName = customer->name,
        .customerPhone = customer->phone,
        .attendantName = customer->attendant,
        .customerAddress = customer->address,
    };
    // A settlement that passes no head count (quick settle) keeps the one the order has.
    if (customerCount)
        changes.customerCount = *customerCount;
    // Only the context changes, so the discount, service charge and total saved just before are
    // written again as they were.
    RestaurantOrder changed = order.copyWith({.context = order.context.copyWith(changes)});
    m_orders->save(changed);
    return changed;
}

// The original amounts come from the processed lines and the discounted ones from the bill's
// summary. On a kitchen ticket the first cover only the printed lines, while the second cover the
// bill.
OrderRecord CheckoutService::buildOrderRecord(const RestaurantOrder &order,
                                              const OrderSummary &summary,
                                              const CalcResult &calc, const QDateTime &moment,
                                              const AppSettings &settings)
{
    const OrderContext &context = order.context;
    OrderRecord record;
    record.id = order.orderId;
    record.time = moment;
    // Set on every run, prints included. It does not make the order paid: that happens only
    // through handleOrderPersistence().
    record.status = u"paid"_s;
    record.customerCount = context.customerCount;
    record.customerName = context.customerName;
    record.customerPhone = context.customerPhone;
    record.customerAddress = context.customerAddress;
    record.isDineIn = context.type == OrderType::dineIn;
    record.tableNo = context.tableNo;
    record.roomNo = context.roomNo;
    record.attendantName = context.attendantName;
    record.orderType = context.type;
    record.riderName = context.riderName;
    record.riderPhone = context.riderPhone;
    record.discountPercent = summary.discountPercent;
    record.discountAmount = summary.discountAmount;
    record.discountType = summary.discountType;
    record.paymentEntries = summary.payments;
    record.originalSubtotal = calc.taxableTotal;
    record.originalGst = calc.gstTotal;
    record.originalTotal = calc.total;
    record.discountedSubtotal = summary.afterDiscount;
    record.discountedGst = summary.tax;
    record.serviceChargePercent = summary.serviceChargePercent;
    record.serviceChargeAmount = summary.serviceChargeAmount;
    record.gstPercent = settings.gstRate.value_or(0.0);
    record.gstEnabled = settings.gstEnabled;
    return record;
}

ReceiptData CheckoutService::buildReceipt(const OrderRecord &record, const AppSettings &settings,
                                          const QList<ReceiptItem> &items,
                                          const std::optional<QString> &comments)
{
    // The builder must run first, since the assignments below overwrite fields of its result with
    // the settings, the processed lines and the tenders.
    ReceiptData receipt = ReceiptBuilder::build(true, record, settings);
    receipt.gstEnabled = settings.gstEnabled;
    receipt.gstin = settings.gstin;
    receipt.restaurantName = settings.businessName;
    receipt.restaurantTagline = settings.restaurantTagline;
    receipt.restaurantAddress = settings.address;
    receipt.restaurantPhone = settings.phone;
    receipt.restaurantHelpLine = settings.helplineNumber;
    receipt.upiVpaId = settings.upiVpaId;
    receipt.items = items;
    receipt.orderComments = comments;
    receipt.paymentEntries = record.paymentEntries;
    return receipt;
}

void CheckoutService::handleOrderPersistence(const RestaurantOrder &order,
                                             const ReceiptData &receipt,
                                             const QJsonArray &lineMaps, const QDateTime &moment,
                                             const AppSettings &settings)
{
    // The same object goes to the history and to the closing of the order, so both hold identical
    // lines and figures. Its tax rate is 0 when tax is off.
    const QJsonObject record{
        {u"id"_s, order.orderId},
        {u"orderId"_s, order.orderId},
        {u"time"_s, IsoTime::format(moment)},
        {u"createdAt"_s, IsoTime::format(order.createdAt)},
        {u"context"_s, order.context.toMap()},
        {u"items"_s, lineMaps},
        {u"financialSummary"_s, receipt.toMap()},
        {u"gstEnabled"_s, settings.gstEnabled},
        {u"gstPercent"_s, settings.gstEnabled ? settings.gstRate.value_or(0.0) : 0.0},
        {u"status"_s, u"paid"_s},
    };
    m_history->savePaidOrder(order.orderId, moment, record);

    // The paid copy goes to the account stamped after every copy stored here (the figures just
    // saved included), with what the history record holds: the tenders, the bill's figures and
    // the billed time, so every device reads the same payments. The order is final from here on.
    const RestaurantOrder paid = order.copyWith({
        .discountPercent = receipt.discountPercent,
        .discountAmount = receipt.discountAmount,
        .finalTotal = receipt.finalTotal,
        .discountType = receipt.discountType,
        .serviceChargePercent = receipt.serviceChargePercent,
        .serviceChargeAmount = receipt.serviceChargeAmount,
        .paymentEntries = receipt.paymentEntries,
        .billedAt = moment,
    });
    m_orders->close(paid, OrderStatus::paid, record);
}

// Each line is deducted separately, so a product on two lines of 2 and 1 units is adjusted by -2
// and then by -1, both under the order's id.
void CheckoutService::deductStock(const QList<CartItem> &lines, const QString &orderId)
{
    for (const CartItem &line : lines)
        m_products->adjustStock(line.product.id, -line.qty, StockChangeReason::sale, std::nullopt,
                                orderId);
}

std::optional<QString> CheckoutService::thankYouMessage(const ReceiptData &receipt,
                                                        const AppSettings &settings)
{
    if (!settings.notifyCustomerEnabled)
        return std::nullopt;
    // Trimming makes a phone of only spaces count as no phone, so no message is written for it.
    const QString phone = receipt.customerPhone.value_or(QString()).trimmed();
    if (phone.isEmpty())
        return std::nullopt;
    const QString name = receipt.customerName.value_or(QString()).trimmed();
    const QString greeting = name.isEmpty() ? u"Thanks"_s : u"Hi %1, thanks"_s.arg(name);
    // The three values are filled in by a single arg() call, so a percent sign with a digit in the
    // business name is not taken for a placeholder. The greeting is joined on outside that call,
    // which protects the customer's name in the same way.
    return greeting +
           u" for dining at %1! Your bill total was %2 (Order #%3). We hope to see you again soon."_s
               .arg(settings.businessName, Money::format(receipt.finalTotal), receipt.orderId);
}

void CheckoutService::sendReceiptNotification(const ReceiptData &receipt,
                                              const AppSettings &settings)
{
    const std::optional<QString> body = thankYouMessage(receipt, settings);
    if (!body)
        return;
    // The phone cannot be empty here, because thankYouMessage() has already answered none for an
    // empty one after the same trimming.
    const QString phone = receipt.customerPhone.value_or(QString()).trimmed();
    // The returned task is dropped on purpose: the coroutine starts at once and goes on by itself.
    sendInBackground(&messages(), *body, settings, phone);
}
