/*
 * Serves stay data to the hotel screens by handing each request to one vendor-data service, chosen
 * per call. Flush and history pass straight through, while a folio has its order list filtered on
 * the way back.
 */
#include "features/rooms/cloud_room_folio_source.h"

#include "features/cloud/vendor_data_sync_service.h"
#include "features/rooms/room_folio_service.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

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
    QJsonObject folio = co_await sync().fetchRoomBookingFolio(std::move(bookingId));
    // The stay's own room charge is filed as a bill of the stay; it is no room-service order.
    QJsonArray orders;
    // Entries keep their order; one without an orderId is tested as an empty string.
    for (const QJsonValue &order : folio.value(u"orders"_s).toArray())
        if (!RoomFolioService::isRoomChargeId(order.toObject().value(u"orderId"_s).toString()))
            orders.append(order);
    // Writing back only when the key was there keeps a folio without orders from gaining an empty
    // list.
    if (folio.contains(u"orders"_s))
        folio.insert(u"orders"_s, orders);
    co_return folio;
}

QCoro::Task<QList<QJsonObject>> CloudRoomFolioSource::fetchRoomBookingHistory()
{
    co_return co_await sync().fetchRoomBookingHistory();
}
