/*
 * Answers folio and history reads while no cloud source is registered: both reads fail, and
 * isConnectionFailure recognises those failures by their exact text, so the literals must stay
 * equal.
 */
#include "features/rooms/room_folio_source.h"

#include "core/exceptions/app_exception.h"

using namespace Qt::StringLiterals;

namespace {
RoomFolioSource *registered = nullptr;
} // namespace

QCoro::Task<QJsonObject> RoomFolioSource::fetchRoomBookingFolio(QString /*bookingId*/)
{
    // The co_return below makes this a coroutine, so the exception is kept in the task and
    // surfaces when it is awaited.
    throw AppException(u"Failed to load folio"_s);
    co_return QJsonObject{};
}

QCoro::Task<QList<QJsonObject>> RoomFolioSource::fetchRoomBookingHistory()
{
    throw AppException(u"Failed to load room history"_s);
    co_return QList<QJsonObject>{};
}

bool RoomFolioSource::isConnectionFailure(const QString &message)
{
    return message.isEmpty() || message == u"Failed to load folio"_s ||
           message == u"Failed to load room history"_s ||
           message == QString::fromUtf8(AppException::UnreachableMessage);
}

RoomFolioSource &RoomFolioSource::instance()
{
    static RoomFolioSource standIn;
    return registered ? *registered : standIn;
}

void RoomFolioSource::setInstance(RoomFolioSource *source)
{
    registered = source;
}
