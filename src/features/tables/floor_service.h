#pragma once

#include "features/tables/floor.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class DeviceSyncBroadcaster;
class Store;
class TableService;
class VendorDataPush;

// The floors of the dining room (store `floors`, keyed by floor id) and the first-run layout.
//
// A local save stamps `updatedAt` (UTC, SyncClock's hybrid clock), stores the floor, awaits the
// cloud push and then broadcasts it; a local delete removes it, awaits the cloud delete and
// broadcasts it. The store write happens before the first wait, so the floor is stored once the
// call returns, whether or not the caller awaits the rest. A floor from the cloud or another
// device (SyncGuard) passes RemoteCopyRule's admit step and is sent nowhere. Neither touches the
// tables of the floor nor the display order.
class FloorService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "floors";

    using Clock = std::function<QDateTime()>; // now (UTC)

    static FloorService &instance();
    FloorService(Store &floors, TableService &tables, VendorDataPush *cloud = nullptr,
                 DeviceSyncBroadcaster *devices = nullptr, QObject *parent = nullptr);
    ~FloorService() override;

    void setClock(Clock clock);

    // Ascending id text. Throws AppException when a stored floor cannot be read.
    [[nodiscard]] QList<Floor> getAll() const;
    [[nodiscard]] std::optional<Floor> getById(const QString &id) const;

    QCoro::Task<> save(Floor floor);
    // A delete from elsewhere (under the remote mark, stamped `deletedAt`) goes through the admit
    // step, as a copy does.
    QCoro::Task<> remove(QString id, std::optional<QDateTime> deletedAt = std::nullopt);

    // With no floor stored: "Ground Floor" (floor_1, tables 1-10) and "First Floor" (floor_2,
    // tables 11-20); each missing table of 1-20 is created available on its floor, existing
    // tables are left as they are. Otherwise nothing. The layout is stamped with
    // TableService::defaultLayoutTime, so the account's own tables and floors win over it.
    QCoro::Task<> seedDefaultFloorsIfEmpty();

signals:
    void floorsChanged(const QString &floorId);

private:
    // Stores the floor as it is; a local one is also sent to the account and the other devices.
    QCoro::Task<> store(Floor floor, bool remote);
    // RemoteCopyRule's admit step for a copy of the floor (or, with none, its delete).
    [[nodiscard]] bool admitRemote(const Floor *incoming, const QString &id,
                                   const std::optional<QDateTime> &deletedAt) const;
    VendorDataPush &cloud() const;
    DeviceSyncBroadcaster &devices() const;

    Store *m_floors;
    TableService *m_tables;
    VendorDataPush *m_cloud;
    DeviceSyncBroadcaster *m_devices;
    Clock m_clock;
};
