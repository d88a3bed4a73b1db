// The LAN ordering server under a bounded local load: four client threads, each with one
// keep-alive HTTP/1.1 connection to 127.0.0.1, against a menu of 60 products in 6 categories.
//   menuReads:  1,000 GET /api/menu per round (250 per client); reads per second, and the
//               client-side p50/p99 of one read.
//   orderPosts: 40 POST /api/orders per round, each client ordering two lines ten times for its
//               own table (the first post of a table makes its order, the rest append to it);
//               the client-side p50/p99 of one post. The tables' orders are discarded between
//               rounds, untimed.
// The server answers on this thread's event loop, as in the application. Figures only.
#include "support/bench_support.h"

#include "core/storage/hive_service.h"
#include "features/catalogue/product_service.h"
#include "features/orders/active_order_service.h"
#include "features/qr_order/qr_order_alerts.h"
#include "features/qr_order/qr_order_server.h"
#include "features/qr_order/qr_order_shared.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int Clients = 4;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

class SilentAlerts final : public QrOrderAlerts
{
public:
    void notifyNewOrder(int, const QString &, int) override {}
    void callWaiter(int) override {}
};

struct Server
{
    BenchDataFolder folder;
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<ActiveOrderService> active;
    std::unique_ptr<QrOrderShared> shared;
    SilentAlerts alerts;
    std::unique_ptr<QrOrderServer> server;
    QStringList tokens; // of tables 1..Clients

    Server()
    {
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName));
        tables = std::make_unique<TableService>(box(TableService::BoxName), box(FloorService::BoxName),
                                                *orders, &box(TableService::ReservationsBoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName));
        active = std::make_unique<ActiveOrderService>(*orders, *tables);
        active->setDeviceIdSource(
            []() -> QCoro::Task<QString> { co_return u"3f2a9c1e-77aa-4b1c-9d2e-0123456789ab"_s; });
        shared = std::make_unique<QrOrderShared>(*products, *tables, *active, &alerts,
                                                 [] { return u"Spice Route"_s; });
        server = std::make_unique<QrOrderServer>(*shared, *tables, *orders, &alerts);
        server->start(0, QHostAddress::LocalHost);

        const QString categories[] = {u"Starters"_s, u"Mains"_s,    u"Breads"_s,
                                      u"Rice"_s,     u"Desserts"_s, u"Drinks"_s};
        for (int n = 0; n < 60; ++n) {
            Product p(u"Paneer Tikka %1"_s.arg(n), 120 + n * 5, categories[n % 6], u"Food"_s,
                      n % 3 == 0 ? FoodType::nonVeg : FoodType::veg);
            p.id = u"p%1"_s.arg(n);
            p.description = u"Cottage cheese marinated in spices, grilled in the tandoor"_s;
            if (n % 4 == 0) {
                p.hasVariants = true;
                p.variants = {ProductVariant(u"Half"_s, 120), ProductVariant(u"Full"_s, 220)};
            }
            if (n % 5 == 0) {
                p.hasAddOns = true;
                p.addOns = {ProductAddOn(u"Extra cheese"_s, 30), ProductAddOn(u"Butter"_s, 15)};
            }
            products->save(p);
        }
        for (int t = 1; t <= Clients; ++t) {
            TableModel table;
            table.tableNumber = t;
            table.floorId = u"floor_1"_s;
            tables->save(table);
            tokens << tables->getOrCreateQrToken(t);
        }
    }

    void clearTables()
    {
        for (int t = 1; t <= Clients; ++t) {
            if (const std::optional<TableModel> table = tables->getTable(t); table && table->activeOrderId)
                active->discardOrder(*table->activeOrderId);
        }
    }
};

// One request and its whole answer on a blocking keep-alive connection; the answer's status, or
// 0 when the connection failed.
int roundTrip(QTcpSocket &socket, const QByteArray &request)
{
    socket.write(request);
    QByteArray in;
    qsizetype headerEnd = -1;
    qint64 length = -1;
    while (true) {
        if (!socket.waitForReadyRead(10000))
            return 0;
        in += socket.readAll();
        if (headerEnd < 0) {
            headerEnd = in.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                continue;
            const qsizetype at = in.toLower().indexOf("content-length:");
            length = in.mid(at + 15, in.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
        if (in.size() >= headerEnd + 4 + length)
            return in.mid(9, 3).toInt();
    }
}

// Runs `perClient(index, socket, latencies)` on Clients threads while this thread's event loop
// serves them; returns every latency (microseconds) and whether every answer was 200.
template <typename PerClient>
bool underLoad(quint16 port, PerClient perClient, std::vector<double> &latencies)
{
    std::atomic<int> finished = 0;
    std::atomic<bool> allOk = true;
    std::mutex merge;
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c) {
        threads.emplace_back([&, c] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            std::vector<double> mine;
            if (!socket.waitForConnected(5000) || !perClient(c, socket, mine))
                allOk = false;
            socket.disconnectFromHost();
            {
                const std::lock_guard lock(merge);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            }
            ++finished;
            // Wakes the serving thread, which sleeps until something happens.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
    }
    while (finished < Clients)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (std::thread &thread : threads)
        thread.join();
    return allOk;
}

void menuReads(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Server s;
    const QByteArray request = "GET /api/menu HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<double> latencies;
    int64_t reads = 0;
    for (auto _ : state) {
        const bool ok = underLoad(
            s.server->port(),
            [&](int, QTcpSocket &socket, std::vector<double> &mine) {
                for (int i = 0; i < 250; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    if (roundTrip(socket, request) != 200)
                        return false;
                    mine.push_back(microsSince(start));
                }
                return true;
            },
            latencies);
        if (!ok)
            state.SkipWithError("a menu read failed");
        reads += 250 * Clients;
    }
    state.counters["reads_per_s"] = benchmark::Counter(double(reads), benchmark::Counter::kIsRate);
    reportPercentiles(state, latencies);
    qInstallMessageHandler(previous);
}
BENCHMARK(menuReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void orderPosts(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Server s;
    QList<QByteArray> requests; // one per client, for its own table
    for (int c = 0; c < Clients; ++c) {
        const QJsonArray items{QJsonObject{{u"productId"_s, u"p1"_s}, {u"qty"_s, 2}},
                               QJsonObject{{u"productId"_s, u"p5"_s},
                                           {u"addOnIds"_s, QJsonArray{}},
                                           {u"qty"_s, 1}}};
        const QByteArray body = QJsonDocument(QJsonObject{{u"table"_s, c + 1},
                                                          {u"token"_s, s.tokens[c]},
                                                          {u"items"_s, items}})
                                    .toJson(QJsonDocument::Compact);
        requests << "POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                    "application/json\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        const bool ok = underLoad(
            s.server->port(),
            [&](int c, QTcpSocket &socket, std::vector<double> &mine) {
                for (int i = 0; i < 10; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    if (roundTrip(socket, requests[c]) != 200)
                        return false;
                    mine.push_back(microsSince(start));
                }
                return true;
            },
            latencies);
        if (!ok)
            state.SkipWithError("an order post failed");
        state.PauseTiming();
        s.clearTables();
        state.ResumeTiming();
    }
    reportPercentiles(state, latencies);
    qInstallMessageHandler(previous);
}
BENCHMARK(orderPosts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(25);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
