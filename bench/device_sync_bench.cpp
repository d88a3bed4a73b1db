// Keeping a busy account in step, on the UI thread: 60 tables, 200 running orders of 6 lines,
// 1,500 products, 40 rooms and 300 stays.
// - refreshOfABusyAccountThatChangesNothing: the periodic refresh whose answer holds exactly
//   what this device stores (the usual case every 100 s): the answer's JSON read and applied
//   through the record owners. Nothing may be written; a run that writes is an error.
// - oneIncomingOrderChange: one "state_change" frame of another device (a running order whose
//   line changed, newer than the stored copy) read and applied.
// Figures per operation as p50_us and p99_us.
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_service.h"
#include "features/settings/settings_service.h"
#include "features/sync/device_sync_service.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include "support/bench_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int Tables = 60;
constexpr int Orders = 200;
// The incoming-change benchmark indexes an order's lines with n % LinesPerOrder, so every seeded
// order must hold exactly this many.
constexpr int LinesPerOrder = 6;
constexpr int Products = 1500;
constexpr int Rooms = 40;
constexpr int Stays = 300;

// Drops every Qt message while installed, so logging does not add to the measured times.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

// The account's records stored on this device as they came from the cloud (each with its
// updated-at), the record owners over them, and the account's bootstrap answer as the cloud
// sends it: the same records.
struct BusyAccount
{
    // Members are built from the top down and destroyed from the bottom up. The folder is
    // therefore there before any owner and goes last, and each owner outlives those below it that
    // were given a reference or pointer to it.
    BenchDataFolder folder;
    // Every seeded record that has an updated-at carries this one time. A copy counts as newer
    // once its own is later, which is how the incoming frames are made.
    QDateTime stamp = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<FloorService> floors;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<RoomService> rooms;
    std::unique_ptr<RoomBookingService> stays;
    std::unique_ptr<SettingsService> settings;
    // Plain pointers into the owners above, so a service given these must not be used after the
    // account is gone.
    SyncOwners owners;
    QByteArray answer;

    // The order of construction follows the dependencies: tables need orders, floors need tables,
    // products need movements, and stays need rooms and orders. A pointer taken before its owner
    // is made would be null.
    BusyAccount()
    {
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName));
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *orders,
                                                &box(TableService::ReservationsBoxName));
        tables->setGstSource([] { return GstSettings{}; });
        floors = std::make_unique<FloorService>(box(FloorService::BoxName), *tables);
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get());
        products->setActorSource([] { return QString(); });
        rooms = std::make_unique<RoomService>(box(RoomService::BoxName));
        stays = std::make_unique<RoomBookingService>(box(RoomBookingService::BoxName), *rooms,
                                                     orders.get());
        settings = std::make_unique<SettingsService>(nullptr, nullptr, nullptr);
        // Waited for here because seed() puts the current settings into the answer.
        syncWait(settings->loadSettings());
        owners = SyncOwners{tables.get(), orders.get(), products.get(), floors.get(),
                            rooms.get(),  stays.get(),  settings.get()};
        // Comes last, since seeding saves through all the owners made above.
        seed();
    }

    void seed()
    {
        const char *categories[] = {"Starters", "Mains", "Breads", "Rice", "Desserts", "Drinks"};
        QList<Product> menu;
        // The menu is fixed by n alone, so each run stores the same records. Product 7, for
        // example, is prod-0007, priced 87, in the category Mains, and veg.
        for (int n = 0; n < Products; ++n) {
            Product p(u"Dish %1"_s.arg(n), 80 + n % 300, QString::fromLatin1(categories[n % 6]),
                      u"Food"_s, n % 3 ? FoodType::veg : FoodType::nonVeg);
            p.id = u"prod-%1"_s.arg(n, 4, 10, QChar(u'0'));
            p.description = u"House recipe, served hot"_s;
            // Every fifth product gets two variants, 300 of the 1,500, so both shapes of record
            // are read and compared.
            if (n % 5 == 0) {
                p.variants = {ProductVariant(u"Half"_s, 120), ProductVariant(u"Full"_s, 220)};
                p.hasVariants = true;
            }
            p.updatedAt = stamp;
            menu << p;
        }
        // The saves run as remote ones, to stand for records that came from the cloud and not for
        // edits made on this device.
        SyncGuard::runAsRemote([&] {
            for (const Product &p : std::as_const(menu))
                products->save(p);
            // Tables are stored before the orders because the order loop reads each one back to
            // mark it running.
            for (int n = 1; n <= Tables; ++n) {
                TableModel table;
                table.tableNumber = n;
                // The split at 30 must match the number lists given to the two floors further
                // down.
                table.floorId = n <= 30 ? u"floor_1"_s : u"floor_2"_s;
                table.qrToken = u"token-%1"_s.arg(n);
                table.updatedAt = stamp;
                tables->save(table);
            }
            for (int n = 1; n <= Orders; ++n) {
                // Orders 1 to 60 each sit on the table of the same number; the other 140 are quick
                // bills with no table.
                OrderContext context = n <= Tables ? OrderContext::dineIn(QString::number(n))
                                                   : OrderContext::quickBill();
                // Order n was opened n minutes before the stamp, so order 5 is
                // ORD-261201-BENCH1-005, opened at 08:55 UTC. The other benchmark looks that order
                // up by its id, so the format must stay the same in both places.
                RestaurantOrder order = RestaurantOrder::create(
                    u"ORD-261201-BENCH1-%1"_s.arg(n, 3, 10, QChar(u'0')), context,
                    stamp.toLocalTime().addSecs(-60 * n));
                for (int l = 0; l < LinesPerOrder; ++l) {
                    CartItem line;
                    // Steps of 13 give an order six different products: order 1 takes 7, 20, 33,
                    // 46, 59 and 72. The remainder keeps the index inside the menu if the counts
                    // are raised.
                    line.product = menu.at((n * 7 + l * 13) % Products);
                    line.qty = 1 + l % 3;
                    order.items << line;
                }
                order.updatedAt = stamp;
                orders->save(order);
                if (n <= Tables) {
                    // This is a copy, so the changes count only once it is saved again. The lookup
                    // is not checked for an empty result because table n was stored by the loop
                    // above.
                    TableModel table = *tables->getTable(n);
                    table.markRunning(order.orderId, order.createdAt);
                    // Set after markRunning so that the stored table carries the common stamp
                    // whatever that call leaves there.
                    table.updatedAt = stamp;
                    tables->save(table);
                }
            }
            for (int n = 1; n <= Rooms; ++n) {
                RoomModel room;
                room.roomNumber = QString::number(100 + n);
                room.roomType = n % 4 ? u"Deluxe"_s : u"Suite"_s;
                room.floorOrWing = u"Wing %1"_s.arg(n % 3 + 1);
                room.updatedAt = stamp;
                rooms->save(room);
            }
            for (int n = 0; n < Stays; ++n) {
                RoomBookingModel stay;
                stay.bookingId = u"stay-%1"_s.arg(n, 4, 10, QChar(u'0'));
                // Cycles through rooms 101 to 140, the numbers seeded just above, so each stay
                // refers to a stored room.
                stay.roomNumber = QString::number(101 + n % Rooms);
                stay.guestName = u"Guest %1"_s.arg(n);
                // Ten stays begin each day from 1 to 30 November. A room comes round again after
                // 40 stays, four days later, so two-night stays never overlap: room 101 has stay 0
                // from the 1st and stay 40 from the 5th.
                stay.checkIn = QDateTime(QDate(2026, 11, 1).addDays(n / 10), QTime(12, 0));
                stay.checkOut = stay.checkIn.addDays(2);
                stay.status = RoomBookingStatus::checkedOut;
                stay.ratePerNightSnapshot = 3500;
                stay.updatedAt = stamp;
                stays->save(stay);
            }
        });
        QList<int> first, second;
        for (int n = 1; n <= Tables; ++n)
            (n <= 30 ? first : second) << n;
        SyncGuard::runAsRemote([&] {
            // Both saves are called before either is waited for, and both are waited for inside
            // the lambda, so seeding goes on only when the two floors are done.
            auto one = floors->save(Floor(u"floor_1"_s, u"Ground Floor"_s, first, stamp));
            auto two = floors->save(Floor(u"floor_2"_s, u"First Floor"_s, second, stamp));
            syncWait(std::move(one));
            syncWait(std::move(two));
        });

        // The answer holds exactly what is stored.
        QJsonArray floorMaps, tableMaps, orderMaps, productMaps, roomMaps, stayMaps;
        // The records are read back from their owners and not taken from the local variables, so
        // anything an owner altered while saving is in the answer too. Otherwise the refresh could
        // find a difference and write.
        for (const Floor &f : floors->getAll())
            floorMaps << f.toMap();
        for (const TableModel &t : tables->getTables())
            tableMaps << t.toMap();
        for (const RestaurantOrder &o : orders->getActiveOrders())
            orderMaps << o.toMap();
        for (const Product &p : products->getAll())
            productMaps << p.toMap();
        for (const RoomModel &r : rooms->getRooms())
            roomMaps << r.toMap();
        for (const RoomBookingModel &s : stays->getAll())
            stayMaps << s.toMap();
        answer = QJsonDocument(QJsonObject{{u"floors"_s, floorMaps},
                                           {u"tables"_s, tableMaps},
                                           {u"activeOrders"_s, orderMaps},
                                           {u"products"_s, productMaps},
                                           {u"rooms"_s, roomMaps},
                                           {u"roomBookings"_s, stayMaps},
                                           {u"settings"_s, SettingsService::sharedFields(
                                                               settings->getSettings())}})
                     .toJson(QJsonDocument::Compact);
    }
};

void refreshOfABusyAccountThatChangesNothing(benchmark::State &state)
{
    // The inner block destroys the account and the service before the old handler is put back, so
    // messages from their destructors are dropped as well.
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    {
        BusyAccount account;
        VendorDataBootstrapService::Options options;
        // Parses the stored bytes on each call, so reading the JSON is part of the measured time
        // while the network is not.
        options.download = [&account]() -> QCoro::Task<QJsonObject> {
            co_return QJsonDocument::fromJson(account.answer).object();
        };
        // Nothing is sent before the download, so the figure holds no upload work.
        options.flush = []() -> QCoro::Task<> { co_return; };
        VendorDataBootstrapService bootstrap(options, account.owners);

        // Connected only after the account is seeded, so the seeding's own writes are not counted.
        // The seven stores match the seven parts of the answer.
        int writes = 0;
        const char *stores[] = {ProductService::BoxName,  TableService::BoxName,
                                FloorService::BoxName,    OrderRepository::BoxName,
                                RoomService::BoxName,     RoomBookingService::BoxName,
                                "settingsBox"};
        for (const char *name : stores)
            QObject::connect(&box(name), &Store::changed, [&writes] { ++writes; });

        std::vector<double> micros;
        // Each pass is timed by hand as well, because percentiles need the single times and the
        // library keeps only totals.
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            syncWait(bootstrap.refreshNow());
            micros.push_back(microsSince(start));
        }
        if (writes != 0)
            state.SkipWithError("a refresh that changes nothing wrote to the stores");
        reportPercentiles(state, micros);
        state.counters["answer_kb"] = double(account.answer.size()) / 1024.0;
    }
    qInstallMessageHandler(previous);
}
// With a fixed count the library makes no trial runs to choose one, each of which would seed the
// whole account again. Real time is used so that waiting counts, not just CPU time.
BENCHMARK(refreshOfABusyAccountThatChangesNothing)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->UseRealTime();

void oneIncomingOrderChange(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    {
        BusyAccount account;
        DeviceSyncService devices(DeviceSyncService::Options{}, account.owners);
        // Order 5 is a dine-in order on table 5. This copy stays unchanged as the base of every
        // frame.
        const RestaurantOrder stored = *account.orders->getById(u"ORD-261201-BENCH1-005"_s);

        // The frames another device sends, each a newer copy with one line changed.
        constexpr int Frames = 2000;
        // All frames are built before the loop so that writing their JSON is not timed.
        QList<QByteArray> frames;
        for (int n = 1; n <= Frames; ++n) {
            RestaurantOrder changed = stored;
            changed.items[n % LinesPerOrder].qty = 1 + n % 9;
            // Rises by a second per frame, so each is newer than the one applied before it. The
            // frames must therefore be applied in order.
            changed.updatedAt = account.stamp.addSecs(n);
            frames << QJsonDocument(QJsonObject{{u"type"_s, u"state_change"_s},
                                                {u"entity"_s, u"order"_s},
                                                {u"op"_s, u"upsert"_s},
                                                {u"id"_s, changed.orderId},
                                                {u"data"_s, changed.toMap()},
                                                {u"client_ts"_s, u"2026-12-01T14:30:00"_s}})
                          .toJson(QJsonDocument::Compact);
        }

        std::vector<double> micros;
        int next = 0;
        for (auto _ : state) {
            // Frames are not used twice, since a repeated one would no longer be newer than the
            // stored order.
            if (next == Frames) {
                state.SkipWithError("out of frames");
                break;
            }
            const QByteArray &frame = frames.at(next++);
            const auto start = std::chrono::steady_clock::now();
            // The time covers parsing the frame as well as applying it.
            syncWait(devices.applyRemoteStateChange(QJsonDocument::fromJson(frame).object()));
            micros.push_back(microsSince(start));
        }
        const std::optional<RestaurantOrder> applied = account.orders->getById(stored.orderId);
        // After the loop, next equals the number of the last frame applied: after 1,000 passes the
        // stored order must carry the stamp plus 1,000 seconds. Only this last state is checked,
        // outside the timed part.
        if (!applied || applied->updatedAt != account.stamp.addSecs(next))
            state.SkipWithError("the change was not stored");
        reportPercentiles(state, micros);
    }
    qInstallMessageHandler(previous);
}
// The count must not exceed the 2,000 frames prepared, or the run ends with an error.
BENCHMARK(oneIncomingOrderChange)->Unit(benchmark::kMicrosecond)->Iterations(1000)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
