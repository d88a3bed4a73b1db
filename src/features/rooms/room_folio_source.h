#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

// What check-out needs of the cloud account: the outbox sent before the folio is read, and the
// folio of a stay. The cloud client registers itself with setInstance(); until then the stand-in
// sends nothing and cannot read a folio, so a check-out stops at "Can't verify outstanding
// charges" and changes nothing.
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

    static RoomFolioSource &instance();
    // nullptr restores the stand-in. The source must outlive its registration.
    static void setInstance(RoomFolioSource *source);
};
