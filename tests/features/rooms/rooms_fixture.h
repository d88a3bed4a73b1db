/*
 * Builds the set of services that the hotel tests share and offers short helpers to fill it. SetUp
 * opens the stores and then creates the services from the bottom up, since each is handed
 * references or raw pointers to those made before it; TearDown lets go of them in the opposite
 * order. Stays, open orders and the room link need each other, so that ring is closed in a last
 * step. The helpers store through the services themselves, which means that their saves are
 * stamped and recorded like a test's own.
 */
#pragma once

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/order_service.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_folio_service.h"
#include "features/rooms/room_links.h"
#include "features/rooms/room_service.h"
#include "features/staff/audit_log_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

#include <memory>

// The hotel stores and every store a stay's orders touch, real, in a fresh data folder: rooms and
// stays, running orders, tables, the history with its day summaries, the catalogue with its stock,
// the audit log. The services over them run on one clock the test sets (`now`, local) and
// record what they send in `sync`. The rooms stand behind the open-order service.
class RoomsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops what an earlier test in the same process may have left before the stores are
        // opened. The folder and the keychain are members, so they already exist when SetUp runs.
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName), &sync,
                                                   &sync);
        // The lambda reads `now` at each call, not once here. A test that moves `now` forward
        // therefore moves the time of the services given such a lambda together.
        orders->setClock([this] { return now.toUTC(); });
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *orders,
                                                &box(TableService::ReservationsBoxName), &sync,
                                                &sync);
        tables->setClock([this] { return now.toUTC(); });
        tables->setGstSource([this] { return GstSettings::from(settings); });
        rooms = std::make_unique<RoomService>(box(RoomService::BoxName), &sync, &sync);
        rooms->setClock([this] { return now.toUTC(); });
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        // The history gets stockBack before products exists. That works because stockBack looks
        // the service up only when stock is returned, so no order may be voided until SetUp is
        // through.
        history = std::make_unique<OrderStorageService>(
            box(OrderStorageService::MetadataBoxName), *summaries, OrderStorageService::Opener{},
            &events, nullptr, &stockBack);
        history->setClock([this] { return now; });
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        movements =
            std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        products->setClock([this] { return now.toUTC(); });
        products->setActorSource([] { return QString(); });
        folio = std::make_unique<RoomFolioService>(*orders, *history, *tables, *rooms,
                                                   products.get(), &sync);
        folio->setClock([this] { return now; });
        folio->setSettingsSource([this] { return settings; });
        // Bookings need orderService, which needs active, which needs this link, which in turn
        // needs bookings. The ring is broken with a null for the bookings and closed at the end of
        // SetUp by assigning to *link. The object must not be replaced by a new one, as active
        // keeps the pointer it gets on the next line.
        link = std::make_unique<RoomOrderLinkService>(rooms.get(), nullptr, folio.get());
        active = std::make_unique<ActiveOrderService>(*orders, *tables, link.get());
        active->setClock([this] { return now; });
        // The lambda captures nothing, so the coroutine it returns does not depend on the lambda
        // object staying alive.
        active->setDeviceIdSource(
            []() -> QCoro::Task<QString> { co_return QStringLiteral("3f2a9c1e-77aa-4b1c"); });
        orderService = std::make_unique<OrderService>(*orders, history.get(), audit.get(),
                                                      tables.get(), active.get());
        orderService->setClock([this] { return now; });
        bookings = std::make_unique<RoomBookingService>(box(RoomBookingService::BoxName), *rooms,
                                                        orders.get(), orderService.get(), &sync,
                                                        &sync);
        bookings->setClock([this] { return now; });
        bookings->setActorSource([this] { return actor; });
        // The open-order service holds the link: it learns of the stays in place.
        *link = RoomOrderLinkService(rooms.get(), bookings.get(), folio.get());
    }
    // Users go before what they point to, and the stores are reset last because the services were
    // built over them. After the first reset the link still holds the old bookings pointer, so
    // nothing may ask it for a stay from there on.
    void TearDown() override
    {
        bookings.reset();
        orderService.reset();
        active.reset();
        link.reset();
        folio.reset();
        products.reset();
        movements.reset();
        audit.reset();
        history.reset();
        summaries.reset();
        rooms.reset();
        tables.reset();
        orders.reset();
        HiveService::resetForTesting();
    }

    // Gives the very store that the service of that name works on, which lets a test change or
    // clear entries behind the service's back.
    static Store &box(const char *name)
    {
        return HiveService::requireBox(QString::fromLatin1(name));
    }

    // Every date falls in January 2026, so utc(11, 4) is 11 January, 04:00 UTC. A day outside 1 to
    // 31 gives an invalid date.
    static QDateTime utc(int day, int hour, int minute = 0, int second = 0)
    {
        return QDateTime(QDate(2026, 1, day), QTime(hour, minute, second), Qt::UTC);
    }

    // A stored room.
    RoomModel addRoom(const QString &number, RoomStatus status = RoomStatus::vacant,
                      double rate = 2000.0)
    {
        RoomModel room;
        room.roomNumber = number;
        room.roomType = QStringLiteral("Deluxe");
        room.status = status;
        room.ratePerNight = rate;
        // An ordinary local save: it stamps the room that is returned and leaves an entry in sync,
        // which a test has to clear if it counts what is sent.
        rooms->save(room);
        return room;
    }

    // A stored stay of the room.
    RoomBookingModel addStay(const QString &id, const QString &room, const QDateTime &checkIn,
                             std::optional<QDateTime> checkOut,
                             RoomBookingStatus status = RoomBookingStatus::booked,
                             double rate = 2000.0)
    {
        RoomBookingModel stay;
        stay.bookingId = id;
        stay.roomNumber = room;
        stay.guestName = QStringLiteral("Ravi Kumar");
        stay.checkIn = checkIn;
        stay.checkOut = checkOut;
        stay.status = status;
        stay.ratePerNightSnapshot = rate;
        // A local save too, so a negative rate or a check-out not after the check-in throws here.
        // The room itself need not be stored.
        bookings->save(stay);
        // Read back, so the caller gets the stay with the stamp the store holds; later copies made
        // from it carry that stamp.
        return *bookings->getById(id);
    }

    // A catalogue dish; with stock it tracks it.
    Product dish(const QString &id, const QString &name, double price,
                 std::optional<int> stock = std::nullopt)
    {
        Product product(name, price, QStringLiteral("Mains"), QStringLiteral("Food"),
                        FoodType::veg);
        product.id = id;
        // Tests whether a stock was given, not its value: a stock of 0 is still tracked, while
        // leaving it out keeps the product's defaults.
        if (stock) {
            product.trackInventory = true;
            product.stockQuantity = *stock;
            product.lowStockThreshold = 2;
        }
        products->save(product);
        return product;
    }

    static CartItem line(const Product &product, int qty)
    {
        CartItem item;
        item.product = product;
        item.qty = qty;
        return item;
    }

    // Gives units back to the catalogue when a paid order is voided.
    class CatalogueReturn final : public VoidStockReturn
    {
    public:
        // Only the reference is kept. The fixture is still being built at this point, so its
        // services must not be used here.
        explicit CatalogueReturn(RoomsFixture &f) : m_f(f) {}
        void returnToStock(const QString &productId, int quantity,
                           const QString &orderId) override
        {
            m_f.products->adjustStock(productId, quantity, StockChangeReason::voidReversal,
                                      std::nullopt, orderId);
        }

    private:
        RoomsFixture &m_f;
    };

    // Members are destroyed from the bottom up, so what the services point to, such as sync,
    // events and settings, has to stay declared above them.
    TempDataFolder folder;
    FakeKeychain keychain{false};
    RecordingSync sync;
    OrderHistoryEvents events;
    CatalogueReturn stockBack{*this};
    AppSettings settings;
    QString actor = QStringLiteral("Asha");
    // The stays in the tests are placed around this moment: 04:00 on the 11th is two and a half
    // hours past, and the 12th lies ahead.
    QDateTime now = utc(11, 6, 30); // 12:00 in Kolkata
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<RoomService> rooms;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<RoomFolioService> folio;
    std::unique_ptr<RoomOrderLinkService> link;
    std::unique_ptr<ActiveOrderService> active;
    std::unique_ptr<OrderService> orderService;
    std::unique_ptr<RoomBookingService> bookings;
};
