/*
 * Builds a stay's folio from what this device holds. ordersOf is the core: it gathers the running
 * orders of the stay and the filed records of its room between arrival and departure, and turns
 * both into the same JSON form. folioFor adds up what is still open and the room charge, while
 * withFigures counts and totals the same list for history() and withLocalFigures(). The room's own
 * bill is kept out of the orders and read separately by withRoomBill. Nothing is written back to
 * the stores.
 */
#include "features/rooms/room_local_folio.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/history/order_storage_service.h"
#include "features/rooms/room_billing.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_folio_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Keeps the key in the map with an explicit JSON null, so an absent text stays distinct from an
// empty one.
QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// A closed order of the history in the folio's order form.
QJsonObject entryOf(const OrderRecord &record)
{
    QJsonArray items;
    for (const OrderRecordItem &line : record.items.value_or(QList<OrderRecordItem>{})) {
        QJsonArray addOns;
        for (const OrderRecordAddOn &addOn : line.addons.value_or(QList<OrderRecordAddOn>{}))
            addOns.append(QJsonObject{{u"name"_s, addOn.name}, {u"price"_s, addOn.unitPrice}});
        // Product and variant both carry the line's one unit price; they are two views of the same
        // amount and must not be added together.
        items.append(QJsonObject{
            {u"product"_s, QJsonObject{{u"id"_s, orNull(line.productId)},
                                       {u"name"_s, line.productName},
                                       {u"price"_s, line.unitPrice}}},
            {u"variant"_s, line.variantName ? QJsonValue(QJsonObject{{u"name"_s, *line.variantName},
                                                                     {u"price"_s, line.unitPrice}})
                                            : QJsonValue(QJsonValue::Null)},
            {u"qty"_s, line.quantity},
            {u"addOns"_s, addOns},
            {u"specialNotes"_s, orNull(line.specialNotes)},
        });
    }
    QJsonArray payments;
    for (const PaymentEntry &payment : record.paymentEntries)
        payments.append(payment.toMap());
    return QJsonObject{
        {u"orderId"_s, record.id},
        {u"status"_s, record.status},
        {u"voided"_s, record.voided},
        {u"voidReason"_s, orNull(record.voidReason)},
        {u"finalTotal"_s, record.finalTotal},
        {u"createdAt"_s, IsoTime::format(record.time)},
        {u"context"_s, QJsonObject{{u"type"_s, Enums::name(record.effectiveType())},
                                   {u"roomNo"_s, orNull(record.roomNo)},
                                   {u"customerName"_s, orNull(record.customerName)},
                                   {u"attendantName"_s, orNull(record.attendantName)}}},
        {u"items"_s, items},
        {u"paymentEntries"_s, payments},
        {u"comments"_s, orNull(record.orderComments)},
    };
}

// An entry without a voided flag passes as not voided, and the status is compared in lower case,
// so "Cancelled" and "CANCELLED" are both left out.
bool counts(const QJsonObject &entry)
{
    return !entry.value(u"voided"_s).toBool(false) &&
           entry.value(u"status"_s).toString().toLower() != u"cancelled";
}

} // namespace

RoomLocalFolio &RoomLocalFolio::instance()
{
    static RoomLocalFolio folio(RoomBookingService::instance(), OrderRepository::instance(),
                                OrderStorageService::instance());
    return folio;
}

RoomLocalFolio::RoomLocalFolio(RoomBookingService &bookings, OrderRepository &orders,
                               OrderStorageService &history)
    : m_bookings(&bookings), m_orders(&orders), m_history(&history),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_settings([] { return SettingsService::instance().getSettings(); })
{
}

// Filed orders come first, sorted by time, then the running ones in repository order. Order ids
// are kept in a set so that an order appears once even if several sources return it.
QList<QJsonObject> RoomLocalFolio::ordersOf(const RoomBookingModel &stay) const
{
    QList<QJsonObject> entries;
    QSet<QString> listed;
    const GstSettings gst = GstSettings::from(m_settings());
    for (const RestaurantOrder &order : m_orders->getActiveOrders()) {
        // A booking id on the order decides alone, even when the room number matches another stay.
        // Only an order without one is matched by room, and only while the stay is active, so a
        // finished stay does not pick up the orders of the room's next guest.
        const bool ofStay = order.context.bookingId
                                ? *order.context.bookingId == stay.bookingId
                                : stay.isActive() && order.context.roomNo == stay.roomNumber;
        if (!ofStay || order.items.isEmpty())
            continue;
        QJsonObject entry = order.toMap();
        // The bill it will be collected for, as check-out reckons it.
        entry.insert(u"finalTotal"_s, OrderSummaryHelper::buildSummary(order, gst).grandTotal);
        entries.append(entry);
        listed.insert(order.orderId);
    }

    // The room's bills filed while the guest stayed, oldest first.
    const QDateTime arrival =
        std::min(stay.checkIn, stay.actualCheckIn.value_or(stay.checkIn)).toLocalTime();
    // A checked-out stay ends at its actual check-out, else the planned one, else now. In any
    // other status the window runs to now, so a guest who stays past the planned check-out still
    // has later bills included.
    const QDateTime departure =
        (stay.status == RoomBookingStatus::checkedOut
             ? stay.actualCheckOut.value_or(stay.checkOut.value_or(m_clock()))
             : m_clock())
            .toLocalTime();
    QList<OrderRecord> filed;
    constexpr int PageSize = 200;
    // A page shorter than PageSize is the last one: 450 records come as 200, 200 and 50, while
    // exactly 400 need a third, empty page to end the loop.
    for (int page = 0;; ++page) {
        const QList<OrderRecord> part =
            m_history->fetchOrders(arrival, page, PageSize, departure, true);
        filed += part;
        if (part.size() < PageSize)
            break;
    }
    // Voided records are fetched on their own and appended; one that the pages already returned is
    // dropped by the id check below.
    for (const OrderRecord &voided : m_history->fetchVoided(arrival, departure))
        filed.append(voided);
    // The voided records were added at the end, so the whole list has to be sorted again; records
    // with equal times keep their fetched order.
    std::stable_sort(filed.begin(), filed.end(),
                     [](const OrderRecord &a, const OrderRecord &b) { return a.time < b.time; });
    QList<QJsonObject> closed;
    for (const OrderRecord &record : std::as_const(filed)) {
        // The history query is bounded by time, not by room, so other rooms are dropped here. The
        // stay's room charge is left out because folioFor reports it separately, and a record
        // whose order is still running yields to the running entry.
        if (record.roomNo != stay.roomNumber || RoomFolioService::isRoomChargeId(record.id) ||
            listed.contains(record.id))
            continue;
        listed.insert(record.id);
        closed.append(entryOf(record));
    }
    return closed + entries;
}

QJsonObject RoomLocalFolio::folioFor(const QString &bookingId) const
{
    const std::optional<RoomBookingModel> stay = m_bookings->getById(bookingId);
    if (!stay)
        throw AppException(u"This stay is not held on this device"_s);
    const QList<QJsonObject> entries = ordersOf(*stay);
    QJsonArray orders;
    double due = 0.0;
    // Each order is listed, but only the open ones add to the due: open orders of 250 and 100
    // beside a closed one of 400 give 350.
    for (const QJsonObject &entry : entries) {
        orders.append(entry);
        if (isRoomOrderOpen(entry))
            due += entry.value(u"finalTotal"_s).toDouble(0.0);
    }
    // The charge fixed at check-out wins. The argument of value_or is evaluated either way, so
    // chargeFor runs even when its result is not used.
    const double roomCharge =
        stay->finalRoomCharge.value_or(FullStayBillingStrategy().chargeFor(*stay, m_clock()));
    return QJsonObject{{u"orders"_s, orders}, {u"ordersDue"_s, due}, {u"roomCharge"_s, roomCharge}};
}

QJsonObject RoomLocalFolio::withRoomBill(QJsonObject stay) const
{
    // Going through QVariant also accepts a numeric id, for which QJsonValue::toString would give
    // an empty text.
    const QString bookingId = stay.value(u"bookingId"_s).toVariant().toString();
    if (bookingId.isEmpty())
        return stay;
    const std::optional<OrderRecord> bill =
        m_history->getOrderById(RoomFolioService::roomChargeId(bookingId));
    // Without a bill here the map returns untouched, so void and refund figures it already carries
    // are not overwritten with false and zero.
    if (!bill)
        return stay;
    double refunded = 0.0;
    for (const RefundEntry &refund : bill->refunds)
        refunded += refund.amount;
    stay.insert(u"roomBillVoided"_s, bill->voided);
    stay.insert(u"roomBillRefunded"_s, refunded);
    return stay;
}

QJsonObject RoomLocalFolio::withFigures(const RoomBookingModel &stay) const
{
    QJsonObject map = withRoomBill(stay.toMap());
    int count = 0;
    double total = 0.0;
    for (const QJsonObject &entry : ordersOf(stay)) {
        // Voided and cancelled orders stay in the folio's list but not in these figures: orders of
        // 200 and 350 with a voided one of 100 give a count of 2 and a total of 550.
        if (!counts(entry))
            continue;
        ++count;
        total += entry.value(u"finalTotal"_s).toDouble(0.0);
    }
    map.insert(u"ordersCount"_s, count);
    map.insert(u"ordersTotal"_s, total);
    return map;
}

QList<QJsonObject> RoomLocalFolio::history() const
{
    QList<RoomBookingModel> stays = m_bookings->getAll();
    // Newest check-in first; stays with the same check-in keep the order of the bookings store.
    std::stable_sort(
        stays.begin(), stays.end(),
        [](const RoomBookingModel &a, const RoomBookingModel &b) { return a.checkIn > b.checkIn; });
    QList<QJsonObject> maps;
    maps.reserve(stays.size());
    for (const RoomBookingModel &stay : std::as_const(stays))
        maps.append(withFigures(stay));
    return maps;
}

QJsonObject RoomLocalFolio::withLocalFigures(QJsonObject stay) const
{
    // The room bill's void or refund, made on any till, reaches this device's history.
    stay = withRoomBill(std::move(stay));
    const std::optional<RoomBookingModel> held =
        m_bookings->getById(stay.value(u"bookingId"_s).toVariant().toString());
    if (!held)
        return stay;
    const QJsonObject local = withFigures(*held);
    // Only a strictly higher local count replaces the map's figures: 4 against 3 does, 3 against 3
    // does not. Count and total are replaced together so that they describe the same set of
    // orders.
    if (local.value(u"ordersCount"_s).toInt() > stay.value(u"ordersCount"_s).toInt(0)) {
        stay.insert(u"ordersCount"_s, local.value(u"ordersCount"_s));
        stay.insert(u"ordersTotal"_s, local.value(u"ordersTotal"_s));
    }
    return stay;
}
