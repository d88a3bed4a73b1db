// The Rooms tab's ledger: 150 rooms on 5 wings, 20,000 stays over the years (100 of them
// active) and 200 running orders (room service on 60 rooms, the rest dine-in), in a 1600x900
// window, on the Rooms tab's dashboard. Timed: one build of the ledger and the panel (rooms
// grouped, dues read once, the rows in view made), with and without painting; the first build of
// a fresh source, which indexes every stay; a build after one stay changed (the index follows
// that stay only); and that redraw with painting while filters are on.
// Figures only; p50/p99 per build.
#include "support/bench_support.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_ledger_source.h"
#include "features/rooms/room_service.h"
#include "features/rooms/ui/room_dashboard_screen.h"
#include "features/tables/order_repository.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

std::unique_ptr<RoomDashboardScreen> dashboard(RoomService &rooms, RoomBookingService &bookings,
                                               RoomLedgerSource &source)
{
    RoomDashboardDependencies deps;
    deps.rooms = &rooms;
    deps.bookings = &bookings;
    deps.source = &source;
    return std::make_unique<RoomDashboardScreen>(std::move(deps));
}

struct Fixture
{
    BenchDataFolder folder;
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<RoomService> rooms;
    std::unique_ptr<RoomBookingService> bookings;
    std::unique_ptr<RoomLedgerSource> source;
    std::unique_ptr<RoomDashboardScreen> page;
    QString changingStay;

    Fixture()
    {
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName));
        rooms = std::make_unique<RoomService>(box(RoomService::BoxName));
        bookings = std::make_unique<RoomBookingService>(box(RoomBookingService::BoxName), *rooms,
                                                        orders.get());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QMap<QString, QByteArray> roomEntries;
        QMap<QString, QByteArray> stayEntries;
        const QStringList wings = {u"Ground"_s, u"First"_s, u"Second"_s, u"Third"_s, u"Annexe"_s};
        for (int i = 0; i < 150; ++i) {
            RoomModel room;
            room.roomNumber = QString::number((i / 30 + 1) * 100 + i % 30 + 1);
            room.roomType = i % 3 ? u"Deluxe"_s : u"Suite"_s;
            room.floorOrWing = wings[i / 30];
            room.ratePerNight = i % 3 ? 2400 : 4800;
            const bool active = i % 3 != 2; // 100 active stays
            room.status = active ? (i % 3 ? RoomStatus::occupied : RoomStatus::reserved)
                                 : (i % 2 ? RoomStatus::dirty : RoomStatus::vacant);
            roomEntries.insert(room.roomNumber, Store::toJsonText(room.toMap()));
            // 20,000 stays: the past ones checked out, one active stay on two rooms of three.
            const int stays = i < 50 ? 134 : 133;
            for (int s = 0; s < stays; ++s) {
                RoomBookingModel stay;
                stay.bookingId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                stay.roomNumber = room.roomNumber;
                stay.guestName = u"Guest %1-%2"_s.arg(i).arg(s);
                stay.guestPhone = u"98765%1"_s.arg(10000 + s);
                const bool current = active && s == stays - 1;
                stay.checkIn = now.addDays(current ? -1 : -3 * (stays - s));
                stay.checkOut = stay.checkIn.addDays(2);
                stay.status = current ? (room.status == RoomStatus::reserved
                                             ? RoomBookingStatus::booked
                                             : RoomBookingStatus::checkedIn)
                                      : RoomBookingStatus::checkedOut;
                stay.ratePerNightSnapshot = room.ratePerNight;
                if (current && changingStay.isEmpty() && room.status == RoomStatus::occupied)
                    changingStay = stay.bookingId;
                stayEntries.insert(stay.bookingId, Store::toJsonText(stay.toMap()));
            }
        }
        box(RoomService::BoxName).putAll(roomEntries);
        box(RoomBookingService::BoxName).putAll(stayEntries);
        QMap<QString, QByteArray> orderEntries;
        for (int n = 0; n < 200; ++n) {
            OrderContext context = n < 120 ? OrderContext{} : OrderContext::dineIn(QString::number(n));
            if (n < 120) {
                context.type = OrderType::roomService;
                context.roomNo = QString::number((n % 5 + 1) * 100 + n % 12 + 1);
            }
            RestaurantOrder order = RestaurantOrder::create(u"ORD-%1"_s.arg(n, 3, 10, QChar(u'0')),
                                                            context, now.toLocalTime());
            order.finalTotal = 150.0 + n;
            if (n % 17 == 0)
                order.status = OrderStatus::cancelled;
            orderEntries.insert(order.orderId, Store::toJsonText(order.toMap()));
        }
        box(OrderRepository::BoxName).putAll(orderEntries);
        freshPage();
    }
    void freshPage()
    {
        page.reset();
        source = std::make_unique<RoomLedgerSource>(*bookings, *orders);
        page = dashboard(*rooms, *bookings, *source);
        page->resize(1600, 900);
        page->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        page->select(u"101"_s);
    }
    ~Fixture()
    {
        page.reset();
        source.reset();
        bookings.reset();
        rooms.reset();
        orders.reset();
    }
};

void ledgerBuild(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.page->redraw();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(ledgerBuild)->Unit(benchmark::kMillisecond);

void ledgerBuildAndPaint(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.page->redraw();
        QCoreApplication::processEvents();
        f.page->repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(ledgerBuildAndPaint)->Unit(benchmark::kMillisecond);

// A fresh source reads and indexes all 20,000 stays on its first build.
void firstBuildIndexingEveryStay(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        f.page.reset();
        f.source = std::make_unique<RoomLedgerSource>(*f.bookings, *f.orders);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        f.page = dashboard(*f.rooms, *f.bookings, *f.source);
        f.page->resize(1600, 900);
        f.page->show();
        f.page->redraw(); // with its size: the rows in view ask for their stays
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(firstBuildIndexingEveryStay)->Unit(benchmark::kMillisecond);

void buildAfterOneStayChanged(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    int step = 0;
    for (auto _ : state) {
        RoomBookingModel stay = *f.bookings->getById(f.changingStay);
        stay.guestName = u"Guest %1"_s.arg(++step);
        f.bookings->save(stay); // the durable write is not timed
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::processEvents(); // the page's coalesced rebuild
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(buildAfterOneStayChanged)->Unit(benchmark::kMillisecond);

// The dashboard as the staff leave it, filtered: a search that keeps the 100 rooms with a guest.
// A stay is saved (not timed); timed: the next turn of the event loop, which redraws the
// chips, the filtered ledger and the panel, and the paint of the window.
void filteredRedrawAfterAStoreChange(benchmark::State &state)
{
    Fixture f;
    f.page->searchField()->setText(u"guest"_s);
    f.page->repaint();
    std::vector<double> micros;
    int step = 0;
    for (auto _ : state) {
        RoomBookingModel stay = *f.bookings->getById(f.changingStay);
        stay.guestName = u"Guest %1"_s.arg(++step);
        f.bookings->save(stay);
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        f.page->repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(filteredRedrawAfterAStoreChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
