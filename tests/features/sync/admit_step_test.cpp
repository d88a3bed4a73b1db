// The one admit step of every record owner, for a copy or a delete from elsewhere: each kind of
// record, each way a copy can stand against the stored one, through the path the sync channel
// and a refused push use (RemoteApply).
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/copy_tie.h"
#include "core/sync/sync_clock.h"
#include "core/utils/iso_time.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/api_client.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_service.h"
#include "features/sync/sync_owners.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace admit_step {

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

QDateTime utc(int hour, int minute, int ms = 0)
{
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, 0, ms), Qt::UTC);
}

// One kind of record: a copy of it with a given id and a mark in one of its fields, and how the
// owner's stored copy reads.
struct Kind
{
    const char *name; // the outbox kind
    const char *markField;
    std::function<QJsonObject(const QString &id)> copy;
};

// How the incoming copy or delete stands against the stored copy, stamped at ten.
struct Situation
{
    const char *name;
    std::optional<QDateTime> stamp; // of the incoming copy or delete
    bool owed = false;              // this device owes the account a change of the record
    const char *mark = "incoming";  // the incoming copy's mark ("stored" ranks after it)
    bool upsertTaken = false;
    bool deleteTaken = false;
};

const QDateTime Ten = utc(10, 0);
const QDateTime Now = utc(12, 0); // every owner's clock

const Situation situations[] = {
    {"newer", Ten.addMSecs(1), false, "incoming", true, true},
    {"older", Ten.addSecs(-60), false, "incoming", false, false},
    // Equal stamps: one order of the copies everywhere; a delete at the stored copy's stamp goes.
    {"tie, ranked first", Ten, false, "zzz incoming", true, true},
    {"tie, ranked after", Ten, false, "aaa incoming", false, true},
    {"unstamped", std::nullopt, false, "incoming", false, false},
    // Ahead of the account's clock (here: the owners' clock, nothing learned from the account).
    {"ten minutes ahead", Now.addSecs(600), false, "incoming", false, false},
    {"23 hours ahead", Now.addSecs(23 * 3600), false, "incoming", false, false},
    {"four minutes ahead", Now.addSecs(240), false, "incoming", true, true},
    {"newer but owed", Ten.addSecs(60), true, "incoming", false, false},
};

const Kind kinds[] = {
    {"table", "floorId",
     [](const QString &id) {
         TableModel table;
         table.tableNumber = id.toInt();
         table.floorId = u"floor_1"_s;
         table.qrToken = u"qr-"_s + id;
         return table.toMap();
     }},
    {"order", "comments",
     [](const QString &id) {
         return RestaurantOrder::create(id, OrderContext::quickBill(),
                                        QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::LocalTime))
             .toMap();
     }},
    {"floor", "name",
     [](const QString &id) {
         return Floor(id, u"Terrace"_s, {1, 2}).toMap();
     }},
    {"product", "name",
     [](const QString &id) {
         Product product(u"Tea"_s, 30, u"Beverages"_s, u"Food"_s, FoodType::veg);
         product.id = id;
         return product.toMap();
     }},
    {"room", "roomType",
     [](const QString &id) {
         RoomModel room;
         room.roomNumber = id;
         room.roomType = u"Deluxe"_s;
         room.ratePerNight = 2000;
         return room.toMap();
     }},
    {"room_booking", "guestName",
     [](const QString &id) {
         RoomBookingModel stay;
         stay.bookingId = id;
         stay.roomNumber = u"101"_s;
         stay.guestName = u"Ravi Kumar"_s;
         stay.checkIn = utc(8, 0);
         stay.ratePerNightSnapshot = 2000;
         return stay.toMap();
     }},
};

} // namespace admit_step

using namespace admit_step;

class AdmitStep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        SyncClock::resetForTesting();
        orders = std::make_unique<OrderRepository>(
            box(OrderRepository::BoxName), box(OrderRepository::TombstonesBoxName), &sync, &sync);
        tables = std::make_unique<TableService>(
            box(TableService::BoxName), box(FloorService::BoxName), *orders,
            &box(TableService::ReservationsBoxName), &sync, &sync);
        floors = std::make_unique<FloorService>(box(FloorService::BoxName), *tables, &sync, &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName), nullptr,
                                                    &sync, &sync);
        rooms = std::make_unique<RoomService>(box(RoomService::BoxName), &sync, &sync);
        bookings = std::make_unique<RoomBookingService>(box(RoomBookingService::BoxName), *rooms,
                                                        orders.get(), nullptr, &sync, &sync);
        const auto now = [] { return Now; };
        orders->setClock(now);
        tables->setClock(now);
        floors->setClock(now);
        products->setClock(now);
        rooms->setClock(now);
        bookings->setClock([] { return Now.toLocalTime(); });
        owners = SyncOwners{tables.get(), orders.get(),   products.get(), floors.get(),
                            rooms.get(),  bookings.get(), nullptr};
    }
    void TearDown() override
    {
        bookings.reset();
        rooms.reset();
        products.reset();
        floors.reset();
        tables.reset();
        orders.reset();
        SyncClock::resetForTesting();
        HiveService::resetForTesting();
    }

    // The stored copy's map, or none.
    std::optional<QJsonObject> stored(const QString &kind, const QString &id) const
    {
        if (kind == u"table"_s) {
            const auto table = tables->getTable(id.toInt());
            return table ? std::optional(table->toMap()) : std::nullopt;
        }
        if (kind == u"order"_s) {
            const auto order = orders->getById(id);
            return order ? std::optional(order->toMap()) : std::nullopt;
        }
        if (kind == u"floor"_s) {
            const auto floor = floors->getById(id);
            return floor ? std::optional(floor->toMap()) : std::nullopt;
        }
        if (kind == u"product"_s) {
            const auto product = products->getById(id);
            return product ? std::optional(product->toMap()) : std::nullopt;
        }
        if (kind == u"room"_s) {
            const auto room = rooms->getRoom(id);
            return room ? std::optional(room->toMap()) : std::nullopt;
        }
        const auto stay = bookings->getById(id);
        return stay ? std::optional(stay->toMap()) : std::nullopt;
    }

    static QJsonObject marked(QJsonObject copy, const char *field, const QString &mark,
                              const std::optional<QDateTime> &stamp)
    {
        copy.insert(QString::fromLatin1(field), mark);
        copy.insert(u"updatedAt"_s, stamp ? QJsonValue(IsoTime::format(*stamp)) : QJsonValue());
        return copy;
    }

    TempDataFolder folder;
    FakeKeychain keychain{false};
    RecordingSync sync;
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<FloorService> floors;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<RoomService> rooms;
    std::unique_ptr<RoomBookingService> bookings;
    SyncOwners owners;
};

TEST_F(AdmitStep, EveryKindTakesCopiesAndDeletesByOneRule)
{
    int n = 0;
    for (const Kind &kind : kinds) {
        const QString kindName = QString::fromLatin1(kind.name);
        for (const Situation &s : situations) {
            for (const bool isDelete : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + s.name +
                             (isDelete ? ", delete" : ", copy"));
                const QString id = QString::number(++n);
                // The stored copy, stamped at ten, taken as a copy from elsewhere.
                const QJsonObject base = kind.copy(id);
                RemoteApply::upsert(owners, kindName,
                                    marked(base, kind.markField, u"stored"_s, Ten));
                ASSERT_TRUE(stored(kindName, id)) << "the stored copy was not taken";
                if (s.owed)
                    sync.owed.insert(kindName + u':' + id);

                if (isDelete)
                    RemoteApply::remove(owners, kindName, id, s.stamp);
                else
                    RemoteApply::upsert(
                        owners, kindName,
                        marked(base, kind.markField, QString::fromLatin1(s.mark), s.stamp));

                const std::optional<QJsonObject> now = stored(kindName, id);
                const bool taken = isDelete
                                       ? !now.has_value()
                                       : now && now->value(QString::fromLatin1(kind.markField)) ==
                                                    QString::fromLatin1(s.mark);
                EXPECT_EQ(taken, isDelete ? s.deleteTaken : s.upsertTaken);
                if (!taken) {
                    ASSERT_TRUE(now.has_value());
                    EXPECT_EQ(now->value(QString::fromLatin1(kind.markField)).toString(),
                              u"stored"_s);
                }
            }
        }
    }
    // Nothing taken from elsewhere went back out.
    EXPECT_TRUE(sync.pushed.isEmpty()) << sync.pushed.join(u", "_s).toStdString();
    EXPECT_TRUE(sync.broadcast.isEmpty()) << sync.broadcast.join(u", "_s).toStdString();
}

// The tie-break the tills and the account share: one order whichever side holds which copy.
TEST(CopyTie, RanksTwoCopiesTheSameWayFromEitherSide)
{
    const QJsonObject a{{u"name"_s, u"Tea"_s}, {u"updatedAt"_s, u"x"_s}, {u"stockQuantity"_s, 4}};
    const QJsonObject b{{u"name"_s, u"Teb"_s}, {u"updatedAt"_s, u"x"_s}, {u"stockQuantity"_s, 1}};
    EXPECT_NE(CopyTie::incomingWins(a, b), CopyTie::incomingWins(b, a));
    // The stock figure each place counts for itself is no part of the copy's rank.
    QJsonObject aElsewhere = a;
    aElsewhere.insert(u"stockQuantity"_s, 99);
    EXPECT_FALSE(CopyTie::incomingWins(a, aElsewhere));
    EXPECT_FALSE(CopyTie::incomingWins(aElsewhere, a));
}

// A local save is stamped after the stored copy and after any copy of the record seen, and by
// the account's clock: a till whose clock is behind never loses its edit.
TEST_F(AdmitStep, LocalSavesAreStampedAfterEveryCopySeenAndByTheAccountsClock)
{
    // Another device's copy of table 4, stamped two minutes after this clock.
    const QDateTime theirs = Now.addSecs(120);
    RemoteApply::upsert(owners, u"table"_s,
                        marked(kinds[0].copy(u"4"_s), "floorId", u"theirs"_s, theirs));
    ASSERT_EQ(tables->getTable(4)->updatedAt, theirs);
    TableModel mine = *tables->getTable(4);
    mine.floorId = u"mine"_s;
    ASSERT_TRUE(tables->save(mine));
    EXPECT_GT(*tables->getTable(4)->updatedAt, theirs);

    // A copy refused because this device owes the record still moves the next stamp past it.
    sync.owed.insert(u"product:p-1"_s);
    Product tea(u"Tea"_s, 30, u"Beverages"_s, u"Food"_s, FoodType::veg);
    tea.id = u"p-1"_s;
    products->save(tea);
    const QDateTime seen = QDateTime::currentDateTimeUtc().addSecs(60); // still ahead when saved
    products->setClock([] { return QDateTime::currentDateTimeUtc(); });
    RemoteApply::upsert(owners, u"product"_s, marked(tea.toMap(), "name", u"Their tea"_s, seen));
    ASSERT_EQ(products->getById(u"p-1"_s)->name, u"Tea"_s);
    products->save(tea.copyWith({.price = 35}));
    EXPECT_GT(*products->getById(u"p-1"_s)->updatedAt, seen);

    // The account's clock, told by its answers, is the clock of the stamps.
    SyncClock::instance().setDeviceClock([] { return Now; });
    SyncClock::instance().observeAccountTime(Now.addSecs(3600));
    TableModel later = *tables->getTable(4);
    ASSERT_TRUE(tables->save(later));
    EXPECT_GE(*tables->getTable(4)->updatedAt, Now.addSecs(3599));
    EXPECT_EQ(SyncClock::instance().offsetWarning(),
              u"This computer's clock is 60 minutes behind the account's — set the correct time"_s);
}

// A refused push takes the account's copy of the very record refused, and nothing else: a copy
// that names another record is not taken under this id nor as that record, and one that cannot
// be read is not taken either; both ask for a download at once.
TEST_F(AdmitStep, ARefusedPushTakesTheAccountsCopyOfThatRecordOnly)
{
    LoopbackCloudServer server;
    ApiClient::setCloudApiRoot(server.apiRoot());
    struct Case
    {
        const char *name;
        const Kind &kind;
        QString refusedId;
        QJsonObject current;
        QString takenId; // the record the copy would make, checked to be absent or taken
        bool taken;
    };
    const Case cases[] = {
        {"table of the same number", kinds[0], u"4"_s,
         marked(kinds[0].copy(u"4"_s), "floorId", u"account"_s, Ten), u"4"_s, true},
        {"table of another number", kinds[0], u"7"_s,
         marked(kinds[0].copy(u"5"_s), "floorId", u"account"_s, Ten), u"5"_s, false},
        {"order of another id", kinds[1], u"ORD-A"_s,
         marked(kinds[1].copy(u"ORD-B"_s), "comments", u"account"_s, Ten), u"ORD-B"_s, false},
        {"product of another id", kinds[3], u"p-1"_s,
         marked(kinds[3].copy(u"p-2"_s), "name", u"account"_s, Ten), u"p-2"_s, false},
        {"order without its context", kinds[1], u"ORD-C"_s,
         QJsonObject{{u"orderId"_s, u"ORD-C"_s}, {u"voided"_s, true}}, u"ORD-C"_s, false},
        {"table without a number", kinds[0], u"6"_s,
         QJsonObject{{u"tableNumber"_s, u"six"_s}, {u"updatedAt"_s, IsoTime::format(Ten)}}, u"6"_s,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString kind = QString::fromLatin1(c.kind.name);
        const qsizetype downloads = server.countOf(u"/vendor-data/bootstrap"_s);
        RemoteApply::refusedCopy(owners, kind, c.refusedId, c.current);
        const std::optional<QJsonObject> now = stored(kind, c.takenId);
        EXPECT_EQ(now.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(now->value(QString::fromLatin1(c.kind.markField)), u"account"_s);
            continue;
        }
        EXPECT_FALSE(stored(kind, c.refusedId).has_value());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return server.countOf(u"/vendor-data/bootstrap"_s) > downloads; }, 10000));
    }
    ApiClient::setCloudApiRoot({});
}
