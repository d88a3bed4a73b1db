#include "features/rooms/cloud_room_folio_source.h"

#include "features/cloud/vendor_data_sync_service.h"

CloudRoomFolioSource::CloudRoomFolioSource(VendorDataSyncService *sync) : m_sync(sync) {}

CloudRoomFolioSource &CloudRoomFolioSource::instance()
{
    static CloudRoomFolioSource source;
    return source;
}

VendorDataSyncService &CloudRoomFolioSource::sync() const
{
    return m_sync ? *m_sync : VendorDataSyncService::instance();
}

QCoro::Task<> CloudRoomFolioSource::flushPendingNow()
{
    co_await sync().flushPendingNow();
}

QCoro::Task<QJsonObject> CloudRoomFolioSource::fetchRoomBookingFolio(QString bookingId)
{
    co_return co_await sync().fetchRoomBookingFolio(std::move(bookingId));
}

QCoro::Task<QList<QJsonObject>> CloudRoomFolioSource::fetchRoomBookingHistory()
{
    co_return co_await sync().fetchRoomBookingHistory();
}
