#pragma once

#include "models/app_settings.h"
#include "models/room_booking_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class OrderRepository;
class OrderStorageService;
class RoomBookingService;

// A stay's folio as this device holds it, for when the cloud account cannot answer: the stay's
// running orders (by booking, or by room for an active stay whose orders carry no booking) and
// the history records of its room between arrival and departure, in the folio's form — order maps
// with "orderId", "status", "voided", "finalTotal", "createdAt", "context" and "items" (lines with
// "product", "qty", "addOns") — with "ordersDue" (what the open ones come to) and "roomCharge"
// (the charge fixed at check-out, else the full stay so far). A stay's room charge, filed in the
// history beside its orders, is not one of its orders.
class RoomLocalFolio final
{
public:
    using Clock = std::function<QDateTime()>;            // now (local)
    using SettingsSource = std::function<AppSettings()>; // the current settings

    static RoomLocalFolio &instance();
    RoomLocalFolio(RoomBookingService &bookings, OrderRepository &orders,
                   OrderStorageService &history);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setSettingsSource(SettingsSource source) { m_settings = std::move(source); }

    // Throws AppException when the stay is not held here.
    [[nodiscard]] QJsonObject folioFor(const QString &bookingId) const;
    // Every stay held here (newest check-in first) in its map form with "ordersTotal" and
    // "ordersCount": the orders neither voided nor cancelled and what they come to; and the
    // room bill's void and refunds as withLocalFigures gives them.
    [[nodiscard]] QList<QJsonObject> history() const;
    // The stay map with the figures of the orders this device holds for it, where they list more
    // orders than the map's own (the cloud account lags behind this device), and with
    // "roomBillVoided" and "roomBillRefunded" (rupees) from the stay's room bill where this
    // device's history holds it.
    [[nodiscard]] QJsonObject withLocalFigures(QJsonObject stay) const;

private:
    [[nodiscard]] QJsonObject withRoomBill(QJsonObject stay) const;
    [[nodiscard]] QList<QJsonObject> ordersOf(const RoomBookingModel &stay) const;
    [[nodiscard]] QJsonObject withFigures(const RoomBookingModel &stay) const;

    RoomBookingService *m_bookings;
    OrderRepository *m_orders;
    OrderStorageService *m_history;
    Clock m_clock;
    SettingsSource m_settings;
};
