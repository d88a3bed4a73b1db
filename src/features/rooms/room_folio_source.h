#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// What the hotel screens need of the cloud account: the outbox sent before a folio is read, the
// folio of a stay and the stay history. The cloud client registers itself with setInstance();
// until then the stand-in sends nothing and reads nothing, so a check-out stops at "Can't verify
// outstanding charges" and changes nothing, and the folio and history pages show their
// connection message.
class RoomFolioSource
{
public:
    virtual ~RoomFolioSource() = default;

    // Sends what is waiting in the outbox, bounded (5 seconds); never fails.
    virtual QCoro::Task<> flushPendingNow() { co_return; }
    // GET "/vendor-data/room-bookings/<id>/folio": a map with "orders" (running-order maps with
    // "voided"), "ordersDue" and "roomCharge". A failed call throws AppException with the
    // server's message, else "Failed to load folio".
    virtual QCoro::Task<QJsonObject> fetchRoomBookingFolio(QString bookingId);
    // GET "/vendor-data/room-bookings/history": the stays (with "ordersTotal" and
    // "ordersCount") in the order the account sends them. A failed call throws AppException
    // with the server's message, else "Failed to load room history".
    virtual QCoro::Task<QList<QJsonObject>> fetchRoomBookingHistory();

    // Whether a read failed without an answer from the account (no connection, or an answer
    // without a message of its own), as opposed to the account's own refusal or error.
    [[nodiscard]] static bool isConnectionFailure(const QString &message);

    static RoomFolioSource &instance();
    // nullptr restores the stand-in. The source must outlive its registration.
    static void setInstance(RoomFolioSource *source);
};
