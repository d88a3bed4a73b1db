#pragma once

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/orders/active_order_service.h"
#include "features/orders/room_order_link.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

#include <memory>

// A line of one product (its id also its name), `sent` of its units sent to the kitchen.
inline CartItem dish(const QString &productId, int qty = 1, int sent = 0)
{
    CartItem line;
    line.product.id = productId;
    line.product.name = productId;
    line.product.price = 50.0;
    line.qty = qty;
    line.printedQty = sent;
    return line;
}

// "Tea 2 (1 sent), Samosa 1": each line's product, units and, when any, units sent.
inline QString linesOf(const RestaurantOrder &order)
{
    QStringList out;
    for (const CartItem &line : order.items)
        out << QStringLiteral("%1 %2%3")
                   .arg(line.product.id)
                   .arg(line.qty)
                   .arg(line.printedQty ? QStringLiteral(" (%1 sent)").arg(line.printedQty)
                                        : QString());
    return out.join(QStringLiteral(", "));
}

// Rooms that record what the open-order service asks of them.
class RecordingRooms final : public RoomOrderLink
{
public:
    std::optional<ActiveStay> stay;
    QStringList calls;
    std::optional<ActiveStay> activeStayForRoom(const QString &) override { return stay; }
    void linkOrderToRoom(const QString &orderId, const QString &roomNo) override
    {
        calls << QStringLiteral("link %1 %2").arg(roomNo, orderId);
    }
    void releaseRoomsForOrder(const QString &orderId) override
    {
        calls << QStringLiteral("release ") + orderId;
    }
};

// Real stores in a fresh data folder, the order, table and floor services over them, a recorder
// of what they send, and clocks the test sets.
class OrdersFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        repository = makeRepository();
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *repository,
                                                &box(TableService::ReservationsBoxName), &sync,
                                                &sync);
        tables->setClock([this] { return utcNow; });
        tables->setGstSource([] { return GstSettings{}; });
        floors = std::make_unique<FloorService>(box(FloorService::BoxName), *tables, &sync, &sync);
        floors->setClock([this] { return utcNow; });
        service = std::make_unique<ActiveOrderService>(*repository, *tables, &rooms);
        service->setClock([this] { return localNow; });
        // A copy: co_return of a member would move it out (QCoro 0.8).
        service->setDeviceIdSource([this]() -> QCoro::Task<QString> { co_return QString(deviceId); });
    }
    void TearDown() override
    {
        service.reset();
        floors.reset();
        tables.reset();
        repository.reset();
        HiveService::resetForTesting();
    }

    // A stored available table.
    void addTable(int number, const QString &floorId = QStringLiteral("floor_1"))
    {
        TableModel table;
        table.tableNumber = number;
        table.floorId = floorId;
        tables->save(table);
    }

    std::unique_ptr<OrderRepository> makeRepository()
    {
        auto repo = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                      box(OrderRepository::TombstonesBoxName),
                                                      &sync, &sync);
        repo->setClock([this] { return utcNow; });
        return repo;
    }

    static Store &box(const char *name) { return HiveService::requireBox(QString::fromLatin1(name)); }

    static QDateTime utc(int hour, int minute, int ms = 0)
    {
        return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, 0, ms), Qt::UTC);
    }

    TempDataFolder folder;
    FakeKeychain keychain{false}; // a headless machine: the stores' key comes from the key file
    RecordingSync sync;
    QDateTime utcNow = utc(12, 0);
    QDateTime localNow = utc(12, 0).toLocalTime(); // the same moment as utcNow
    QString deviceId = QStringLiteral("3f2a9c1e-77aa-4b1c-9d2e-0123456789ab");
    RecordingRooms rooms;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<FloorService> floors;
    std::unique_ptr<ActiveOrderService> service;
};
