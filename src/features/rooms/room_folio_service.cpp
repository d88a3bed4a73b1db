/*
 * Turns room orders as the cloud lists them into paid bills, and files a stay's room charge as a
 * bill of its own. An order is first resolved to the copy held here or, failing that, read from
 * the folio's map, then priced under the current settings. The same record goes to the history and
 * to the closed order, inside an AtomicStep that has to be committed, so a failure part way leaves
 * no half-filed bill. The free functions at the end decide whether an order is open and prepare
 * its status, time and text for display.
 */
#include "features/rooms/room_folio_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/iso_time.h"
#include "core/utils/json_view.h"
#include "core/utils/money.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/restore_gate.h"
#include "features/history/order_storage_service.h"
#include "features/rooms/room_billing.h"
#include "features/rooms/room_folio_figures.h"
#include "features/rooms/room_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Builds one bill line. A variant's price replaces the product's price, and add-ons are charged
// per unit: a 100 item with a 20 add-on at quantity 2 gives an add-on total of 40 and a lineTotal
// of 240.
QJsonObject lineMap(const CartItem &line)
{
    const double unitPrice = line.variant ? line.variant->price : line.product.price;
    double addonsTotal = 0.0;
    QJsonArray addons;
    for (const ProductAddOn &addOn : line.addOns) {
        const double total = addOn.price * line.qty;
        addonsTotal += total;
        addons.append(QJsonObject{{u"name"_s, addOn.name},
                                  {u"unitPrice"_s, addOn.price},
                                  {u"quantity"_s, line.qty},
                                  {u"total"_s, total}});
    }
    return QJsonObject{
        {u"productId"_s, line.product.id},
        {u"productName"_s, line.product.name},
        {u"basePrice"_s, line.product.price},
        {u"variantName"_s, line.variant ? QJsonValue(line.variant->name) : QJsonValue()},
        {u"variantPrice"_s, unitPrice},
        {u"quantity"_s, line.qty},
        {u"lineTotal"_s, unitPrice * line.qty + addonsTotal},
        {u"addons"_s, addons},
        {u"specialNotes"_s, orNull(line.specialNotes)},
    };
}

QString statusOf(const QJsonObject &order)
{
    // A missing or non-text status reads as empty, which isRoomOrderOpen takes as open and
    // resolveRoomOrderStatus shows as PENDING.
    const QJsonValue status = order.value(u"status"_s);
    return status.isString() ? status.toString() : QString();
}

} // namespace

RoomFolioService &RoomFolioService::instance()
{
    static RoomFolioService service(OrderRepository::instance(), OrderStorageService::instance(),
                                    TableService::instance(), RoomService::instance());
    return service;
}

RoomFolioService::RoomFolioService(OrderRepository &orders, OrderStorageService &history,
                                   TableService &tables, RoomService &rooms,
                                   ProductService *products, VendorDataPush *cloud)
    : m_orders(&orders), m_history(&history), m_tables(&tables), m_rooms(&rooms),
      m_products(products), m_cloud(cloud), m_clock([] { return QDateTime::currentDateTime(); }),
      m_settings([] { return SettingsService::instance().getSettings(); })
{
}

ProductService &RoomFolioService::products() const
{
    // The fallback is looked up at each use, not in the constructor, so building this service does
    // not by itself create the product service. The cloud accessor works the same way.
    return m_products ? *m_products : ProductService::instance();
}

VendorDataPush &RoomFolioService::cloud() const
{
    return m_cloud ? *m_cloud : VendorDataPush::instance();
}

QString RoomFolioService::orderIdOf(const QJsonObject &folioOrder)
{
    const QJsonValue id = folioOrder.value(u"orderId"_s);
    // An empty string passes this test; only an id that is missing or not text throws.
    // isHeldInHistory is the lenient counterpart and answers false for all of these.
    if (!id.isString())
        throw AppException(u"Room order without an order id"_s);
    return id.toString();
}

bool RoomFolioService::isHeldInHistory(const QJsonObject &folioOrder) const
{
    const QJsonValue id = folioOrder.value(u"orderId"_s);
    if (!id.isString() || id.toString().isEmpty())
        return false;
    return m_history->holds(id.toString());
}

// Tells how the history closed an order, or nothing when the history does not hold it. The void
// flag is tested before the status, so a voided bill is reported as voided whatever status it
// still carries.
std::optional<RoomFolioService::FiledState>
RoomFolioService::filedState(const QString &orderId) const
{
    if (orderId.isEmpty() || !m_history->holds(orderId))
        return std::nullopt;
    const std::optional<OrderRecord> record = m_history->getOrderById(orderId);
    if (record && record->voided)
        return FiledState::voided;
    if (record && record->status == u"cancelled")
        return FiledState::cancelled;
    // Also the answer when the history holds the id but returns no record for it: the order still
    // counts as closed and is not collected again.
    return FiledState::settled;
}

// The copy held here wins over the folio's, which may lag behind it. The folio's map is parsed
// only when the repository has no such order, and an entry without a text id throws before either
// is tried.
RestaurantOrder RoomFolioService::resolveOrder(const QJsonObject &folioOrder) const
{
    const QString orderId = orderIdOf(folioOrder);
    if (std::optional<RestaurantOrder> held = m_orders->getById(orderId))
        return *held;
    const JsonDocument doc = JsonDocument::fromObject(folioOrder);
    return RestaurantOrder::fromMap(doc.root());
}

// An open order is priced afresh, with the discount, service charge and tax of the current
// settings; a closed one shows the figures it already carries, so a later change of settings does
// not alter it.
double RoomFolioService::amountOf(const QJsonObject &folioOrder) const
{
    if (isRoomOrderOpen(folioOrder)) {
        try {
            return OrderSummaryHelper::buildSummary(resolveOrder(folioOrder),
                                                    GstSettings::from(m_settings()))
                .grandTotal;
        } catch (const std::exception &) {
            // An entry without an id: the lines' own figures below.
        }
    }
    return RoomFolioFigures::displayTotalFor(folioOrder);
}

// Builds the history's form of a paid bill from figures already worked out. The "original" amounts
// are before discount: a subtotal of 200 at 5% gives originalGst 10 and originalTotal 210. The
// "discounted" amounts and finalTotal come straight from the summary, and the single payment entry
// equals finalTotal, so the payments add up to the bill.
QJsonObject RoomFolioService::buildPaidRecord(const RestaurantOrder &order,
                                              const OrderSummary &summary,
                                              const AppSettings &settings, PaymentMethod method,
                                              const QDateTime &now)
{
    // With GST switched on but no rate set, the rate is 0 and the record still says gstEnabled.
    const double rate = settings.gstEnabled ? settings.gstRate.value_or(0.0) : 0.0;
    const double originalSubtotal = summary.subtotal;
    const double originalGst = settings.gstEnabled ? originalSubtotal * rate / 100.0 : 0.0;

    QJsonArray items;
    for (const CartItem &line : order.items)
        items.append(lineMap(line));

    const QJsonObject financialSummary{
        {u"originalSubtotal"_s, originalSubtotal},
        {u"originalGst"_s, originalGst},
        {u"originalTotal"_s, originalSubtotal + originalGst},
        {u"discountedSubtotal"_s, summary.afterDiscount},
        {u"discountedGst"_s, summary.tax},
        {u"finalTotal"_s, summary.grandTotal},
        {u"roundOff"_s, summary.roundOff},
        {u"discountPercent"_s, summary.discountPercent},
        {u"discountAmount"_s, summary.discountAmount},
        {u"discountType"_s, Enums::name(summary.discountType)},
        {u"serviceChargePercent"_s, summary.serviceChargePercent},
        {u"serviceChargeAmount"_s, summary.serviceChargeAmount},
        {u"paymentEntries"_s, QJsonArray{QJsonObject{{u"method"_s, Enums::name(method)},
                                                     {u"amount"_s, summary.grandTotal}}}},
        {u"orderComments"_s, orNull(order.comments)},
        // The bill keeps the GST switch and GSTIN it was billed under, as a checkout's does.
        {u"gstEnabled"_s, settings.gstEnabled},
        {u"gstin"_s,
         settings.gstin.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(settings.gstin)},
    };
    // "time" is the moment of payment and "createdAt" the moment the order was opened; they can
    // fall on different days of a stay.
    return QJsonObject{
        {u"id"_s, order.orderId},
        {u"orderId"_s, order.orderId},
        {u"time"_s, IsoTime::format(now.toLocalTime())},
        {u"createdAt"_s, IsoTime::format(order.createdAt)},
        {u"context"_s, order.context.toMap()},
        {u"items"_s, items},
        {u"financialSummary"_s, financialSummary},
        {u"gstEnabled"_s, settings.gstEnabled},
        {u"gstPercent"_s, rate},
        {u"status"_s, u"paid"_s},
    };
}

// Settles one room order in full with a single payment method. It files whatever the history
// already says of the order, so callers ask isHeldInHistory first, as RoomCheckoutFlow::checkOut
// does, to keep a voided or cancelled record from being replaced.
void RoomFolioService::markFolioOrderPaid(const QJsonObject &folioOrder, PaymentMethod method)
{
    // Comes before anything is read or written, so an exception here leaves the order as it was.
    RestoreGate::ensureMayClose();
    const RestaurantOrder order = resolveOrder(folioOrder);
    const QString &orderId = order.orderId;
    const AppSettings settings = m_settings();
    const OrderSummary summary = OrderSummaryHelper::buildSummary(order, GstSettings::from(settings));
    const QList<PaymentEntry> entries{PaymentEntry{method, summary.grandTotal}};
    const QDateTime now = m_clock().toLocalTime(); // the history files local times

    // The paid record, stock, the order's removal and its tables' and rooms' release in one
    // transaction; the cloud send follows the commit.
    AtomicStep step;
    // The paid copy carries what the history record holds, so every device reads the same bill.
    // A retry of a payment made here sends none again: the account would take it for a second
    // settle of the bill.
    const QJsonObject record = buildPaidRecord(order, summary, settings, method, now);
    if (m_orders->closedStatus(orderId) != OrderStatus::paid)
        m_orders->close(order.copyWith({.discountPercent = summary.discountPercent,
                                        .discountAmount = summary.discountAmount,
                                        .finalTotal = summary.grandTotal,
                                        .discountType = summary.discountType,
                                        .serviceChargePercent = summary.serviceChargePercent,
                                        .serviceChargeAmount = summary.serviceChargeAmount,
                                        .paymentEntries = entries,
                                        .billedAt = now}),
                        OrderStatus::paid, record);

    // Stock leaves with the first filing as paid only: a second payment of the same order (a
    // retry) must not take it out again, while a later void gives it back once.
    bool alreadyPaid = m_history->isAlreadyPaid(orderId, now);
    // The first check is given the payment time, while this one goes by the id alone and can find
    // a paid record the first did not report. Both must run before savePaidOrder: after it the
    // order would look paid already and its stock would never be taken out.
    if (!alreadyPaid) {
        const std::optional<OrderRecord> filed = m_history->getOrderById(orderId);
        alreadyPaid = filed && filed->isPaid();
    }
    // Runs on a retry too; only the close above and the stock below are skipped then.
    m_history->savePaidOrder(orderId, now, record);
    if (!alreadyPaid) {
        for (const CartItem &line : order.items) {
            // A line without a product id has no stock to adjust. The quantity must be positive
            // because it is negated: 3 sold becomes -3, while a negative quantity would add stock.
            if (!line.product.id.isEmpty() && line.qty > 0)
                products().adjustStock(line.product.id, -line.qty, StockChangeReason::sale,
                                       std::nullopt, orderId);
        }
    }

    // The tables and rooms are let go before the commit, so they are not freed unless the bill is
    // filed as well.
    m_tables->settleOrder(orderId);
    m_tables->releaseTablesForOrder(orderId);
    m_rooms->releaseRoomsForOrder(orderId);
    step.commit();
}

QString RoomFolioService::roomChargeId(const QString &bookingId)
{
    // The id depends on the booking alone: booking "B7" always gives "ROOM-B7". That lets
    // fileRoomCharge recognise a charge it has already closed when it is called again for the same
    // stay.
    return u"ROOM-"_s + bookingId;
}

bool RoomFolioService::isRoomChargeId(const QString &orderId)
{
    // Tests the prefix only, with case; it does not check that such a booking exists.
    return orderId.startsWith(u"ROOM-"_s);
}

// Files the stay's charge as a paid bill with one line. The charge is expected to have gone
// through collectedRoomCharge already, as RoomCheckoutFlow::checkOut does, because it is compared
// exactly with the rounded nights at the rate further down.
void RoomFolioService::fileRoomCharge(const RoomBookingModel &booking, double charge, int nights,
                                      PaymentMethod method, const QDateTime &now)
{
    // A stay that costs nothing leaves no bill, and check-out goes on without one.
    if (charge <= 0.0)
        return;
    const double collected = collectedRoomCharge(charge);
    const QDateTime at = now.toLocalTime(); // the history files local times
    const QString id = roomChargeId(booking.bookingId);
    OrderContext context =
        OrderContext::roomService(booking.bookingId, booking.guestName, booking.roomNumber);
    context.customerPhone = booking.guestPhone;
    const double rate = booking.ratePerNightSnapshot;
    // The line is the nights at the rate, as printed beside it; the whole rupees collected differ
    // from it only by the bill's round-off, its own row.
    const double nightsAtRate = Money::round(rate * nights, 2);
    // Three nights at 999.99 come to 2999.97; if 3000 is collected, the line stays 2999.97 and
    // roundOff becomes 0.03. When the nights at the rate do not lead to the charge, or there are
    // no nights, the line takes the charge itself so that the bill still adds up.
    const double lineAmount =
        nights > 0 && collectedRoomCharge(nightsAtRate) == charge ? nightsAtRate : charge;
    const QJsonObject line{
        {u"productId"_s, QJsonValue()},
        {u"productName"_s, u"Room %1 · %2 night%3"_s.arg(booking.roomNumber)
                               .arg(nights)
                               .arg(nights == 1 ? QString() : u"s"_s)},
        {u"basePrice"_s, rate},
        {u"variantName"_s, QJsonValue()},
        {u"variantPrice"_s, rate},
        {u"quantity"_s, nights},
        {u"lineTotal"_s, lineAmount},
        {u"addons"_s, QJsonArray()},
        {u"specialNotes"_s, QJsonValue()},
    };
    const QJsonArray entries{
        QJsonObject{{u"method"_s, Enums::name(method)}, {u"amount"_s, collected}}};
    // No tax, discount or service charge is applied here, so the original and discounted figures
    // are equal and roundOff alone bridges the line amount and finalTotal.
    const QJsonObject financialSummary{
        {u"originalSubtotal"_s, lineAmount},
        {u"originalGst"_s, 0.0},
        {u"originalTotal"_s, lineAmount},
        {u"discountedSubtotal"_s, lineAmount},
        {u"discountedGst"_s, 0.0},
        {u"finalTotal"_s, collected},
        {u"roundOff"_s, Money::round(collected - lineAmount, 2)},
        {u"discountPercent"_s, 0.0},
        {u"discountAmount"_s, 0.0},
        {u"discountType"_s, QJsonValue()},
        {u"serviceChargePercent"_s, 0.0},
        {u"serviceChargeAmount"_s, 0.0},
        {u"paymentEntries"_s, entries},
        {u"orderComments"_s, QJsonValue()},
    };
    // The bill comes into being at check-out, so "time" and "createdAt" are the same moment.
    const QJsonObject record{
        {u"id"_s, id},
        {u"orderId"_s, id},
        {u"time"_s, IsoTime::format(at)},
        {u"createdAt"_s, IsoTime::format(at)},
        {u"context"_s, context.toMap()},
        {u"items"_s, QJsonArray{line}},
        {u"financialSummary"_s, financialSummary},
        {u"gstEnabled"_s, false},
        {u"gstPercent"_s, 0.0},
        {u"status"_s, u"paid"_s},
    };
    // Filed and sent as any paid bill is: the closed copy carries the record's figures, so the
    // account and every other till hold the stay's takings (and a later void or refund of it).
    RestaurantOrder closed = RestaurantOrder::create(id, context, at);
    // No items are set on this copy; the line for the nights travels in the record handed to
    // close.
    closed.finalTotal = collected;
    closed.paymentEntries = {PaymentEntry{method, collected}};
    closed.billedAt = at;
    // RoomCheckoutFlow::checkOut holds its own AtomicStep around this call, so there the filing
    // stands only if the stay's end is saved too.
    AtomicStep step;
    m_history->savePaidOrder(id, at, record);
    // A second filing under the same id refreshes the history record but does not close the order
    // again.
    if (m_orders->closedStatus(id) != OrderStatus::paid)
        m_orders->close(closed, OrderStatus::paid, record);
    step.commit();
}

// Changes the attendant on a copy of the order and sends it where the order lives: an order held
// here is saved through the repository, while one known only from the folio is pushed to the cloud
// and not added to the local orders.
void RoomFolioService::setRoomOrderAttendant(const QJsonObject &folioOrder,
                                             const QString &attendant)
{
    const QString orderId = orderIdOf(folioOrder);
    const bool held = m_orders->getById(orderId).has_value();
    const RestaurantOrder order = resolveOrder(folioOrder);
    OrderContext context = order.context;
    context.attendantName = attendant;
    // The change is stamped in UTC, unlike the payment times above, which are local.
    const RestaurantOrder changed =
        order.copyWith({.context = context, .updatedAt = m_clock().toUTC()});
    if (held)
        m_orders->save(changed);
    else
        cloud().pushOrder(orderId, changed.toMap());
}

// Anything not voided, paid or cancelled is open, including an order with no status, so an unknown
// state is collected rather than dropped. The void flag comes first because a voided bill may
// still say "paid".
bool isRoomOrderOpen(const QJsonObject &order)
{
    if (order.value(u"voided"_s).toBool(false))
        return false;
    const QString status = statusOf(order).toLower();
    return status != u"paid" && status != u"cancelled";
}

// Uses the same precedence as isRoomOrderOpen: a voided order shows VOIDED even if its status is
// "paid". A status not known here is shown in capitals with the warning colour, so "ready" gives
// READY.
RoomOrderStatusInfo resolveRoomOrderStatus(const QJsonObject &order,
                                           const AppSemanticColors &colors)
{
    if (order.value(u"voided"_s).toBool(false))
        return {u"VOIDED"_s, colors.error};
    const QString status = statusOf(order);
    const QString lower = status.toLower();
    if (lower == u"paid")
        return {u"PAID"_s, colors.success};
    if (lower == u"cancelled")
        return {u"CANCELLED"_s, colors.error};
    if (!status.isEmpty())
        return {status.toUpper(), colors.warning};
    return {u"PENDING"_s, colors.warning};
}

QString formatRoomOrderTimestamp(const std::optional<QString> &text)
{
    if (!text)
        return u"—"_s;
    const std::optional<QDateTime> time = IsoTime::parse(*text);
    // Text that cannot be parsed is shown as received, so the user still sees something; only an
    // absent time gives the dash.
    if (!time)
        return *text;
    return IsoTime::toLocal(*time).toString(u"dd/MM/yyyy HH:mm"_s);
}

// Makes a stored key readable: "extra_bed" becomes "Extra Bed". Only first letters change, so
// "AC_room" gives "AC Room". Trimming serves the blank test alone; outer spaces of other text are
// kept.
QString humanizeRoomOrderField(const std::optional<QString> &text, const QString &fallback)
{
    if (!text || text->trimmed().isEmpty())
        return fallback;
    QString spaced = *text;
    spaced.replace(u'_', u' ');
    QStringList pieces = spaced.split(u' ');
    for (QString &piece : pieces) {
        // Doubled or outer separators leave empty pieces, which have no first letter to raise;
        // joining them again keeps the spacing.
        if (!piece.isEmpty())
            piece[0] = piece[0].toUpper();
    }
    return pieces.join(u' ');
}
