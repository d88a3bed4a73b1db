#pragma once

#include "features/rooms/room_folio_source.h"

class VendorDataSyncService;

// The hotel screens' cloud account: the vendor-data outbox flush (bounded to 5 seconds), the
// stay's folio and the stay history read through the vendor-data service.
class CloudRoomFolioSource final : public RoomFolioSource
{
public:
    // Null: the shared vendor-data service.
    explicit CloudRoomFolioSource(VendorDataSyncService *sync = nullptr);
    static CloudRoomFolioSource &instance();

    QCoro::Task<> flushPendingNow() override;
    QCoro::Task<QJsonObject> fetchRoomBookingFolio(QString bookingId) override;
    QCoro::Task<QList<QJsonObject>> fetchRoomBookingHistory() override;

private:
    VendorDataSyncService &sync() const;

    VendorDataSyncService *m_sync;
};
