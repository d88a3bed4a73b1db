#pragma once

#include "core/enums/enums.h"
#include "models/app_settings.h"
#include "models/room_booking_model.h"
#include "models/room_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class OrderRepository;
class RoomBookingService;
class RoomFolioService;
class RoomFolioSource;

// An order of the room the check-out leaves as it is, with the line the dialog shows for it.
struct CheckoutLeftOrder
{
    QString orderId;
    QString text; // "Order #ORD-… already settled — not collected again"
    friend bool operator==(const CheckoutLeftOrder &, const CheckoutLeftOrder &) = default;
};

// What the check-out dialog shows and decides on, fixed when it opens.
struct CheckoutFigures
{
    QDateTime now; // local, the one moment of the whole check-out
    bool early = false; // a planned check-out lies after now
    int fullStayNights = 1;
    int actualNights = 1;
    double fullStayCharge = 0.0;
    double actualStayCharge = 0.0;
    double ordersDue = 0.0;        // what the open orders come to
    QList<QJsonObject> openOrders; // collected at check-out, in the folio's order
    // Orders the history already holds (though the folio may list them as open) and running
    // orders of the room paid on another device: neither collected nor cancelled.
    QList<CheckoutLeftOrder> leftAlone;
    // The account's folio could not be read: the orders are this till's alone, and one paid at
    // another till while the two could not hear each other may be collected again. The dialog
    // says so and the person decides.
    bool folioUnread = false;

    [[nodiscard]] QSet<QString> leftAloneIds() const
    {
        QSet<QString> ids;
        for (const CheckoutLeftOrder &left : leftAlone)
            ids.insert(left.orderId);
        return ids;
    }

    [[nodiscard]] bool hasOrdersDue() const { return ordersDue > 0.0; }
    // Money is taken at check-out: orders due, or a room charge in either billing mode.
    [[nodiscard]] bool collectsPayment() const
    {
        return hasOrdersDue() || fullStayCharge > 0.0 || (early && actualStayCharge > 0.0);
    }
    // The billing choice is offered only when it makes a difference.
    [[nodiscard]] bool offersBillingChoice() const
    {
        return early && fullStayCharge != actualStayCharge;
    }
    // The room charge for a chosen mode: the actual stay only when leaving early.
    [[nodiscard]] double roomChargeFor(RoomBillingMode mode) const
    {
        return early && mode == RoomBillingMode::actualStay ? actualStayCharge : fullStayCharge;
    }
};

// What the check-out dialog answers when confirmed.
struct CheckoutDialogResult
{
    std::optional<PaymentMethod> paymentMethod; // only when money is collected
    RoomBillingMode billingMode = RoomBillingMode::fullStay;
};

// What the check-out flow needs of the room dashboard.
class RoomCheckoutScreen
{
public:
    virtual ~RoomCheckoutScreen() = default;
    [[nodiscard]] virtual bool isShown() const = 0;
    // The busy overlay (RoomCheckoutFlow::BusyTitle, BusyDetail) over the dashboard.
    virtual void setBusy(bool busy) = 0;
    virtual void showToast(ToastType type, const QString &message) = 0;
    // None when cancelled or closed.
    virtual QCoro::Task<std::optional<CheckoutDialogResult>>
    showCheckoutDialog(const RoomBookingModel &booking, const CheckoutFigures &figures) = 0;
    virtual void redraw() = 0;
};

// The check-out of an occupied room's active stay: the outbox is sent, the stay's folio read
// from the cloud (when it cannot be read, the stay's orders held here stand for it), the dialog
// shows the room charge and the orders due, the open orders are collected with one payment
// method, the room charge is fixed by full or actual stay and filed as paid with that method, and
// the stay ends (RoomBookingService::checkOut) in the same transaction as that filing.
//
// The orders collected are the folio's open ones (voided, cancelled and paid orders left out)
// and every room-service order of the stay still running here with lines that the folio does not
// list, so none is cancelled unpaid by the check-out. What is due is the sum of their bills.
// The folio may lag behind this device: an order the history already holds, in any month, is
// neither collected nor its record replaced, and a running order the folio or the history holds
// as paid is not cancelled; the dialog lists both.
class RoomCheckoutFlow
{
public:
    static constexpr auto BusyTitle = "Checking outstanding charges";
    static constexpr auto BusyDetail = "Please wait while we verify with the server.";
    static constexpr auto CollectFailedMessage = "Could not collect payment — try again";

    using Clock = std::function<QDateTime()>;            // now (local)
    using SettingsSource = std::function<AppSettings()>; // the current settings

    // Null dependencies: the process-wide ones.
    RoomCheckoutFlow(RoomBookingService *bookings = nullptr, RoomFolioService *folio = nullptr,
                     OrderRepository *orders = nullptr, RoomFolioSource *cloud = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setSettingsSource(SettingsSource source) { m_settings = std::move(source); }

    // Completes when the flow ends, whatever the outcome; the screen hears of every outcome.
    QCoro::Task<> checkOut(RoomCheckoutScreen &screen, RoomBookingModel booking, RoomModel room);

    // The figures of a check-out at `now` from the folio read.
    [[nodiscard]] CheckoutFigures figuresFor(const RoomBookingModel &booking,
                                             const QJsonObject &folio, const QDateTime &now) const;

private:
    [[nodiscard]] double billOf(const QJsonObject &order) const;
    // Adds the order to the figures' left-alone ones when the history holds it.
    bool leaveIfFiled(CheckoutFigures &figures, const QString &orderId) const;
    RoomBookingService &bookings() const;
    RoomFolioService &folio() const;
    OrderRepository &orders() const;
    RoomFolioSource &cloud() const;

    RoomBookingService *m_bookings;
    RoomFolioService *m_folio;
    OrderRepository *m_orders;
    RoomFolioSource *m_cloud;
    Clock m_clock;
    SettingsSource m_settings;
};
