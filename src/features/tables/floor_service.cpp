/*
 * Keeps floors as JSON text in a store keyed by floor id, and passes local changes on to the cloud
 * account and the other devices. save and remove first ask SyncGuard whether a remote change is
 * being applied. A remote one must pass admitRemote and then touches only the store; a local one
 * gets a fresh time, is stored, pushed to the cloud and then broadcast. Seeding the defaults calls
 * store directly and so skips the stamp.
 */
#include "features/tables/floor_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/remote_copy_rule.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

FloorService &FloorService::instance()
{
    // Built on first use and owned by the application object, which deletes it as its child; the
    // reference must not be used after that.
    static FloorService *service =
        new FloorService(HiveService::requireBox(QString::fromLatin1(BoxName)),
                         TableService::instance(), nullptr, nullptr, QCoreApplication::instance());
    return *service;
}

FloorService::FloorService(Store &floors, TableService &tables, VendorDataPush *cloud,
                           DeviceSyncBroadcaster *devices, QObject *parent)
    : QObject(parent), m_floors(&floors), m_tables(&tables), m_cloud(cloud), m_devices(devices),
      m_clock([] { return SyncClock::instance().deviceNowUtc(); })
{
    // Listeners are told by the store's own signal, so save and remove emit nothing themselves.
    connect(m_floors, &Store::changed, this, &FloorService::floorsChanged);
}

FloorService::~FloorService() = default;

void FloorService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

VendorDataPush &FloorService::cloud() const
{
    // Looked up at each call, so constructing the service does not need the process-wide instance
    // yet.
    return m_cloud ? *m_cloud : VendorDataPush::instance();
}

DeviceSyncBroadcaster &FloorService::devices() const
{
    return m_devices ? *m_devices : DeviceSyncBroadcaster::instance();
}

QList<Floor> FloorService::getAll() const
{
    QList<Floor> floors;
    // The keys come from the store itself, so each lookup is expected to hold a value. A record
    // that Floor::fromMap rejects throws out of the whole listing.
    for (const QString &key : m_floors->keys())
        floors.append(*getById(key));
    return floors;
}

std::optional<Floor> FloorService::getById(const QString &id) const
{
    const std::optional<QByteArray> text = m_floors->get(id);
    if (!text)
        return std::nullopt;
    return Floor::fromMap(JsonDocument::parse(*text).root());
}

namespace {

RemoteCopyRule::Copy copyOf(const Floor &floor)
{
    // The lambda holds its own copy of the floor, so it stays valid after the reference ends, and
    // the map is built only if the rule asks for it.
    return {floor.updatedAt, [floor] { return floor.toMap(); }};
}

} // namespace

bool FloorService::admitRemote(const Floor *incoming, const QString &id,
                               const std::optional<QDateTime> &deletedAt) const
{
    // A null incoming means a delete, and only then does deletedAt count. The rule also learns
    // whether this device still owes the cloud a change to this floor.
    const std::optional<Floor> stored = getById(id);
    const auto verdict = RemoteCopyRule::admit(
        u"floor"_s, id, incoming ? RemoteCopyRule::Change::upsert : RemoteCopyRule::Change::remove,
        incoming ? copyOf(*incoming) : RemoteCopyRule::Copy{deletedAt},
        stored ? std::optional(copyOf(*stored)) : std::nullopt, cloud().owes(u"floor"_s, id),
        m_clock());
    return verdict == RemoteCopyRule::Verdict::take;
}

QCoro::Task<> FloorService::save(Floor floor)
{
    // Taken before any wait: the mark belongs to the caller's step, not to what runs meanwhile.
    const bool remote = SyncGuard::isApplyingRemote();
    if (remote) {
        if (!admitRemote(&floor, floor.id, std::nullopt))
            co_return;
    } else {
        // The stamp starts from the stored copy's time and overwrites whatever updatedAt the
        // caller passed, so a floor from copyWith may carry its old one.
        const std::optional<Floor> stored = getById(floor.id);
        floor.updatedAt = SyncClock::instance().stampAfter(
            u"floor:"_s + floor.id, m_clock(), stored ? stored->updatedAt : std::nullopt);
    }
    QCoro::Task<> storing = store(std::move(floor), remote);
    co_await std::move(storing);
}

QCoro::Task<> FloorService::store(Floor floor, bool remote)
{
    // Built once, so the store, the cloud and the other devices all get the same content.
    const QJsonObject map = floor.toMap();
    // Written before the first wait: the floor is already stored here while the push runs, and
    // stays stored if the push throws, in which case the broadcast is not reached.
    m_floors->put(floor.id, Store::toJsonText(map));
    if (remote)
        co_return;
    co_await cloud().pushFloor(floor.id, map);
    devices().broadcastFloorUpsert(map);
}

QCoro::Task<> FloorService::remove(QString id, std::optional<QDateTime> deletedAt)
{
    const bool remote = SyncGuard::isApplyingRemote();
    if (remote) {
        // A remote delete ends here without push or broadcast, so it is not sent back out.
        if (admitRemote(nullptr, id, deletedAt))
            m_floors->remove(id);
        co_return;
    }
    // Read before the record goes, since the delete's time is derived from the stored one. The
    // stamp uses the same key as save, and a deletedAt given with a local delete is not used.
    const std::optional<Floor> stored = getById(id);
    const QDateTime at = SyncClock::instance().stampAfter(
        u"floor:"_s + id, m_clock(), stored ? stored->updatedAt : std::nullopt);
    m_floors->remove(id);
    co_await cloud().deleteFloor(id);
    devices().broadcastFloorDelete(id, at);
}

QCoro::Task<> FloorService::seedDefaultFloorsIfEmpty()
{
    // A single stored floor is enough to stop the seeding, even if its tables are missing.
    if (m_floors->length() > 0)
        co_return;
    // The time is set here because store, unlike save, writes updatedAt as it finds it.
    const Floor ground(u"floor_1"_s, u"Ground Floor"_s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                       TableService::defaultLayoutTime());
    const Floor first(u"floor_2"_s, u"First Floor"_s, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
                      TableService::defaultLayoutTime());
    for (int n = 1; n <= 20; ++n) {
        // A table that already exists keeps its data and its floor. For the others the split
        // matches the lists above: 10 goes to floor_1, 11 to floor_2.
        if (m_tables->getTable(n))
            continue;
        TableModel table;
        table.tableNumber = n;
        table.floorId = n > 10 ? u"floor_2"_s : u"floor_1"_s;
        m_tables->saveDefault(table);
    }
    // As old as the default tables: the account's own floors, and their changes, win over them.
    QCoro::Task<> storingGround = store(ground, false);
    co_await std::move(storingGround);
    QCoro::Task<> storingFirst = store(first, false);
    co_await std::move(storingFirst);
}
