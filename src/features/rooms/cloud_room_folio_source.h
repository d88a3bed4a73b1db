#pragma once

#include "features/rooms/room_folio_source.h"

class VendorDataSyncService;

// Check-out's cloud account: the vendor-data outbox flush (bounded to 5 seconds) and the stay's
// folio read through the vendor-data service.
class CloudRoomFolioSource final : public RoomFolioSource
{
public:
    // Null: the shared vendor-data service.
    explicit CloudRoomFolioSource(VendorDataSyncService *sync = nullptr);
    static CloudRoomFolioSource &instance();

    QCoro::Task<> flushPendingNow() override;
    QCoro::Task<QJsonObject> fetchRoomBookingFolio(QString bookingId) override;

private:
    VendorDataSyncService &sync() const;

    VendorDataSyncService *m_sync;
};
