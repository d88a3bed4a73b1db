#include "features/rooms/room_checkout_flow.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/rooms/room_billing.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_folio_service.h"
#include "features/rooms/room_folio_source.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>

using namespace Qt::StringLiterals;

RoomCheckoutFlow::RoomCheckoutFlow(RoomBookingService *bookings, RoomFolioService *folio,
                                   OrderRepository *orders, RoomFolioSource *cloud)
    : m_bookings(bookings), m_folio(folio), m_orders(orders), m_cloud(cloud),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_settings([] { return SettingsService::instance().getSettings(); })
{
}

RoomBookingService &RoomCheckoutFlow::bookings() const
{
    return m_bookings ? *m_bookings : RoomBookingService::instance();
}

RoomFolioService &RoomCheckoutFlow::folio() const
{
    return m_folio ? *m_folio : RoomFolioService::instance();
}

OrderRepository &RoomCheckoutFlow::orders() const
{
    return m_orders ? *m_orders : OrderRepository::instance();
}

RoomFolioSource &RoomCheckoutFlow::cloud() const
{
    return m_cloud ? *m_cloud : RoomFolioSource::instance();
}

double RoomCheckoutFlow::billOf(const QJsonObject &order) const
{
    // The bill the payment will collect: the order as held here when it is, else the folio's.
    try {
        const RestaurantOrder resolved = folio().resolveOrder(order);
        return OrderSummaryHelper::buildSummary(resolved, GstSettings::from(m_settings()))
            .grandTotal;
    } catch (const std::exception &) {
        return order.value(u"finalTotal"_s).toDouble(0.0);
    }
}

bool RoomCheckoutFlow::leaveIfFiled(CheckoutFigures &figures, const QString &orderId) const
{
    const std::optional<RoomFolioService::FiledState> state = folio().filedState(orderId);
    if (!state)
        return false;
    QString text;
    switch (*state) {
    case RoomFolioService::FiledState::settled:
        text = u"Order #%1 already settled — not collected again"_s;
        break;
    case RoomFolioService::FiledState::voided:
        text = u"Order #%1 was voided — not collected again"_s;
        break;
    case RoomFolioService::FiledState::cancelled:
        text = u"Order #%1 was cancelled — not collected again"_s;
        break;
    }
    figures.leftAlone.append({orderId, text.arg(orderId)});
    return true;
}

CheckoutFigures RoomCheckoutFlow::figuresFor(const RoomBookingModel &booking,
                                             const QJsonObject &folioMap,
                                             const QDateTime &now) const
{
    CheckoutFigures figures;
    figures.now = now;
    figures.early = booking.checkOut && now < *booking.checkOut;
    const FullStayBillingStrategy fullStay;
    figures.fullStayCharge = fullStay.chargeFor(booking, now);
    figures.actualStayCharge = ActualStayBillingStrategy().chargeFor(booking, now);
    figures.fullStayNights = fullStay.nightsFor(booking, now);
    figures.actualNights = nightsBetween(booking.checkIn, now);

    QSet<QString> listed;
    QSet<QString> paidInFolio;
    for (const QJsonValue &entry : folioMap.value(u"orders"_s).toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject order = entry.toObject();
        const QString orderId = order.value(u"orderId"_s).toString();
        listed.insert(orderId);
        if (order.value(u"status"_s).toString().toLower() == u"paid")
            paidInFolio.insert(orderId);
        // The folio lags behind the history: an order settled at billing, cancelled on the
        // board or voided in History may still be listed as open.
        if (isRoomOrderOpen(order) && !leaveIfFiled(figures, orderId))
            figures.openOrders.append(order);
    }
    // Orders of the stay that never reached the cloud: collected too, never cancelled unpaid.
    const QList<RestaurantOrder> running = orders().getActiveOrders();
    for (const RestaurantOrder &order : running) {
        if (order.status == OrderStatus::cancelled || order.items.isEmpty() ||
            listed.contains(order.orderId))
            continue;
        const bool ofStay = order.context.bookingId
                                ? *order.context.bookingId == booking.bookingId
                                : order.context.roomNo == booking.roomNumber;
        if (ofStay && !leaveIfFiled(figures, order.orderId))
            figures.openOrders.append(order.toMap());
    }
    // A running order of the room that the stay's end would cancel: one the history or another
    // device holds as paid is left as it is.
    QSet<QString> seen = figures.leftAloneIds();
    for (const QJsonObject &order : std::as_const(figures.openOrders))
        seen.insert(order.value(u"orderId"_s).toString());
    for (const RestaurantOrder &order : running) {
        if (order.context.roomNo != booking.roomNumber || seen.contains(order.orderId) ||
            leaveIfFiled(figures, order.orderId))
            continue;
        if (paidInFolio.contains(order.orderId))
            figures.leftAlone.append(
                {order.orderId,
                 u"Order #%1 is paid on another device — left open here, not cancelled"_s.arg(
                     order.orderId)});
    }
    for (const QJsonObject &order : std::as_const(figures.openOrders))
        figures.ordersDue += billOf(order);
    return figures;
}

QCoro::Task<> RoomCheckoutFlow::checkOut(RoomCheckoutScreen &screen, RoomBookingModel booking,
                                         RoomModel room)
{
    screen.setBusy(true);
    co_await cloud().flushPendingNow();

    QJsonObject folioMap;
    bool folioUnread = false;
    try {
        folioMap = co_await cloud().fetchRoomBookingFolio(booking.bookingId);
    } catch (const std::exception &error) {
        folioUnread = true;
        // The stay's running orders held here are what is due (figuresFor reads them whatever
        // the folio lists), so the stay can be checked out without the account.
        qWarning().noquote() << u"Folio fetch failed: "_s + AppException::from(error).message();
    }
    if (!screen.isShown())
        co_return;
    screen.setBusy(false);

    const QDateTime now = m_clock();
    CheckoutFigures figures = figuresFor(booking, folioMap, now);
    figures.folioUnread = folioUnread;

    const std::optional<CheckoutDialogResult> choice =
        co_await screen.showCheckoutDialog(booking, figures);
    if (!choice || !screen.isShown())
        co_return;
    // The stay as stored now: one ended or removed while the dialog was open is left alone, and
    // an edit made meanwhile is kept by checking out the stored copy.
    const std::optional<RoomBookingModel> stored = bookings().getById(booking.bookingId);
    if (!stored || (stored->status != RoomBookingStatus::booked &&
                    stored->status != RoomBookingStatus::checkedIn)) {
        screen.showToast(ToastType::error,
                         u"Room %1 changed — nothing was saved"_s.arg(room.roomNumber));
        screen.redraw();
        co_return;
    }
    booking = *stored;
    // Every refusal comes before anything is collected: a refused check-out has taken nothing.
    try {
        RoomBookingService::ensureCanCheckOut(booking, now);
    } catch (const std::exception &error) {
        screen.showToast(ToastType::error, AppException::from(error).message());
        co_return;
    }

    if (figures.hasOrdersDue()) {
        screen.setBusy(true);
        const PaymentMethod method = choice->paymentMethod.value_or(PaymentMethod::cash);
        for (const QJsonObject &order : figures.openOrders) {
            try {
                // Settled at billing (or voided, or cancelled) while the dialog was open: its
                // record stays as filed.
                if (folio().isHeldInHistory(order))
                    continue;
                folio().markFolioOrderPaid(order, method);
            } catch (const std::exception &error) {
                qWarning().noquote() << u"Collecting room order %1 failed: %2"_s.arg(
                    order.value(u"orderId"_s).toString(), AppException::from(error).message());
                if (!screen.isShown())
                    co_return;
                screen.setBusy(false);
                screen.showToast(ToastType::error, QString::fromUtf8(CollectFailedMessage));
                co_return;
            }
        }
        if (!screen.isShown())
            co_return;
        screen.setBusy(false);
    }

    const RoomBillingMode mode = figures.early ? choice->billingMode : RoomBillingMode::fullStay;
    // The stay keeps what was collected (the dialog's whole rupees), so every screen shows it.
    const double charge =
        collectedRoomCharge(RoomBillingStrategy::forMode(mode)->chargeFor(booking, now));
    const int nights = mode == RoomBillingMode::actualStay
                           ? nightsBetween(booking.checkIn, now)
                           : FullStayBillingStrategy().nightsFor(booking, now);
    try {
        // The room charge is money taken: filed as paid with the stay's end, or neither is.
        AtomicStep step;
        folio().fileRoomCharge(booking, charge, nights,
                               choice->paymentMethod.value_or(PaymentMethod::cash), now);
        bookings().checkOut(booking, now, mode, charge, figures.leftAloneIds());
        step.commit();
    } catch (const std::exception &error) {
        screen.showToast(ToastType::error, AppException::from(error).message());
        co_return;
    }
    screen.showToast(ToastType::info,
                     u"Checked out — Room %1 marked for cleaning"_s.arg(room.roomNumber));
    screen.redraw();
}
