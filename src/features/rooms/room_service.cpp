/*
 * Stores the hotel rooms as JSON keyed by room number and keeps other devices and the cloud
 * informed of local changes. save and remove each have two paths: a local change is stamped,
 * stored and then sent out, while a change being applied from elsewhere must first pass
 * admitRemote and is not sent on. Linking and releasing orders go through save, so they follow the
 * same rules. Change signals come from the store itself, not from the methods that write to it.
 */
#include "features/rooms/room_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/remote_copy_rule.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

std::optional<qint64> wholeNumber(const QString &text)
{
    // Whole decimal integers only, with an optional sign: "12", "-3", "+7"; not " 12" or "1e2".
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = (text.front() == u'-' || text.front() == u'+') ? 1 : 0;
    // A lone sign has no digits and is not a number.
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    // The digits may still exceed 64 bits, as in "99999999999999999999"; the conversion then fails
    // and the text counts as not numeric.
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

RoomService &RoomService::instance()
{
    static RoomService *service = new RoomService(
        HiveService::requireBox(QString::fromLatin1(BoxName)), nullptr, nullptr,
        QCoreApplication::instance());
    return *service;
}

RoomService::RoomService(Store &rooms, VendorDataPush *cloud, DeviceSyncBroadcaster *devices,
                         QObject *parent)
    : QObject(parent), m_rooms(&rooms), m_cloud(cloud), m_devices(devices),
      m_clock([] { return SyncClock::instance().deviceNowUtc(); })
{
    // Any write to the store is announced this way, so save and remove emit nothing themselves.
    // Clearing the store has no single room to name and is announced with an empty room number.
    connect(m_rooms, &Store::changed, this, &RoomService::roomsChanged);
    connect(m_rooms, &Store::cleared, this, [this] { emit roomsChanged(QString()); });
}

RoomService::~RoomService() = default;

void RoomService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

VendorDataPush &RoomService::cloud() const
{
    // Looked up at use rather than in the constructor, so building the room service does not
    // create the cloud service.
    return m_cloud ? *m_cloud : VendorDataPush::instance();
}

DeviceSyncBroadcaster &RoomService::devices() const
{
    return m_devices ? *m_devices : DeviceSyncBroadcaster::instance();
}

std::optional<RoomModel> RoomService::read(const QString &key) const
{
    // A missing room is an ordinary empty result, but a stored value that is not a JSON object
    // throws.
    const std::optional<QByteArray> text = m_rooms->get(key);
    if (!text)
        return std::nullopt;
    const JsonDocument doc = JsonDocument::parse(*text);
    if (!doc.root().isObject())
        throw AppException(u"Room %1 is not stored as a map"_s.arg(key));
    return RoomModel::fromMap(doc.root());
}

bool RoomService::byRoomNumber(const RoomModel &a, const RoomModel &b)
{
    const std::optional<qint64> x = wholeNumber(a.roomNumber);
    const std::optional<qint64> y = wholeNumber(b.roomNumber);
    if (x && y)
        return *x < *y;
    return a.roomNumber < b.roomNumber; // UTF-16 code units
}

QList<RoomModel> RoomService::getRooms() const
{
    QList<RoomModel> rooms;
    for (const QString &key : m_rooms->keys())
        rooms.append(*read(key));
    std::sort(rooms.begin(), rooms.end(), &RoomService::byRoomNumber);
    return rooms;
}

std::optional<RoomModel> RoomService::getRoom(const QString &roomNumber) const
{
    return read(roomNumber);
}

// Returns false only when a remote copy is refused. For a local save the caller's room is changed
// too: it receives the new updatedAt.
bool RoomService::save(RoomModel &room)
{
    const bool remote = SyncGuard::isApplyingRemote();
    if (remote) {
        if (!admitRemote(&room, room.roomNumber, std::nullopt))
            return false;
    } else {
        // The negated comparison also catches NaN, for which every comparison is false; isfinite
        // then rejects infinity. Zero is allowed.
        if (!(room.ratePerNight >= 0.0) || !std::isfinite(room.ratePerNight))
            throw AppException(u"Rate per night cannot be negative"_s);
        // The stored copy's time is passed to the clock so that the new stamp can be placed after
        // it, even if the device clock has been set back.
        const std::optional<RoomModel> stored = read(room.roomNumber);
        room.updatedAt = SyncClock::instance().stampAfter(
            u"room:"_s + room.roomNumber, m_clock(), stored ? stored->updatedAt : std::nullopt);
    }
    const QJsonObject map = room.toMap();
    m_rooms->put(room.roomNumber, Store::toJsonText(map));
    // A copy that came from elsewhere is not sent out again; otherwise devices would keep passing
    // the same change back and forth.
    if (!remote) {
        devices().broadcastRoomUpsert(map);
        cloud().pushRoom(room.roomNumber, map);
    }
    return true;
}

bool RoomService::remove(const QString &roomNumber, const std::optional<QDateTime> &deletedAt)
{
    if (SyncGuard::isApplyingRemote()) {
        if (!admitRemote(nullptr, roomNumber, deletedAt))
            return false;
        m_rooms->remove(roomNumber);
        return true;
    }
    // Read before the removal, because the deletion's stamp is taken against the stored copy's
    // time, which is gone afterwards.
    const std::optional<RoomModel> stored = read(roomNumber);
    const QDateTime at = SyncClock::instance().stampAfter(
        u"room:"_s + roomNumber, m_clock(), stored ? stored->updatedAt : std::nullopt);
    m_rooms->remove(roomNumber);
    devices().broadcastRoomDelete(roomNumber, at);
    cloud().deleteRoom(roomNumber);
    return true;
}

// Decides whether a remote change may replace what is stored. A null incoming room means a
// deletion, and then only deletedAt describes the change.
bool RoomService::admitRemote(const RoomModel *incoming, const QString &id,
                              const std::optional<QDateTime> &deletedAt) const
{
    const std::optional<RoomModel> stored = read(id);
    // The lambda holds its own copy of the room, so the map is built only if the rule asks for it
    // and does not depend on the caller's object.
    const auto copyOf = [](const RoomModel &copy) {
        return RemoteCopyRule::Copy{copy.updatedAt, [copy] { return copy.toMap(); }};
    };
    const auto verdict = RemoteCopyRule::admit(
        u"room"_s, id, incoming ? RemoteCopyRule::Change::upsert : RemoteCopyRule::Change::remove,
        incoming ? copyOf(*incoming) : RemoteCopyRule::Copy{deletedAt},
        stored ? std::optional(copyOf(*stored)) : std::nullopt, cloud().owes(u"room"_s, id),
        m_clock());
    return verdict == RemoteCopyRule::Verdict::take;
}

void RoomService::releaseRoomsForOrder(const QString &orderId)
{
    // The numbers are collected before anything is saved, and more than one room may hold the
    // order: if 101 and 102 both do, both are released.
    QStringList holding;
    for (const RoomModel &room : getRooms()) {
        if (room.activeOrderId == orderId)
            holding << room.roomNumber;
    }
    for (const QString &number : holding) {
        // Re-read: the room may have changed since the listing.
        std::optional<RoomModel> room = getRoom(number);
        if (!room || room->activeOrderId != orderId)
            continue;
        room->activeOrderId.reset();
        save(*room);
    }
}

void RoomService::linkOrderToRoom(const QString &orderId, const QString &roomNumber)
{
    const std::optional<RoomModel> room = getRoom(roomNumber);
    // An unknown room number is ignored; linking does not create a room.
    if (!room)
        return;
    RoomModel linked = room->copyWith(orderId);
    save(linked);
}

// Groups appear in the order in which their first room does: 101 in East, 102 in West and 103 in
// East give East with 101 and 103, then West with 102.
QList<QPair<QString, QList<RoomModel>>> RoomService::getRoomsByFloorOrWing() const
{
    QList<QPair<QString, QList<RoomModel>>> groups;
    for (const RoomModel &room : getRooms()) {
        // Trimming only tests for a blank name; a missing or blank one falls under UnassignedWing,
        // and any other is used as stored.
        const QString key = room.floorOrWing && !room.floorOrWing->trimmed().isEmpty()
                                ? *room.floorOrWing
                                : QString::fromLatin1(UnassignedWing);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&key](const auto &g) { return g.first == key; });
        if (group == groups.end())
            groups.append({key, {room}});
        else
            group->second.append(room);
    }
    return groups;
}
