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
#include "support/qr_outlet.h"

#include "features/orders/active_order_service.h"
#include "features/qr_order/qr_order_server.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int Clients = 4;

struct Server
{
    BenchDataFolder folder;
    QrOutlet outlet{{.products = 60, .categories = 6, .variantsEvery = 4, .tables = Clients}};
    std::unique_ptr<QrOrderServer> server;
    TableService *tables = outlet.tables.get();
    ActiveOrderService *active = outlet.active.get();
    const QStringList &tokens = outlet.tokens; // of tables 1..Clients

    Server()
    {
        server = std::make_unique<QrOrderServer>(*outlet.shared, *outlet.tables, *outlet.orders,
                                                 &outlet.alerts);
        // The order path at full speed: the per-minute caps of a guest are not what is measured.
        QrOrderServer::Limits limits;
        limits.rations.unitsPerTable = std::numeric_limits<int>::max();
        limits.rations.ordersPerTable = std::numeric_limits<int>::max();
        limits.rations.unitsPerSender = std::numeric_limits<int>::max();
        limits.rations.ordersPerSender = std::numeric_limits<int>::max();
        server->setLimits(limits);
        server->start(0, QHostAddress::LocalHost);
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
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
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
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    Server s;
    // Per client, for its own table, ten posts, each with a request id of its own as the page
    // sends them (new in every round).
    const auto requestsOfRound = [&s](int round) {
        QList<QList<QByteArray>> requests(Clients);
        for (int c = 0; c < Clients; ++c) {
            for (int i = 0; i < 10; ++i) {
                const QJsonArray items{QJsonObject{{u"productId"_s, u"p0001"_s}, {u"qty"_s, 2 + i}},
                                       QJsonObject{{u"productId"_s, u"p0005"_s},
                                                   {u"addOnIds"_s, QJsonArray{}},
                                                   {u"qty"_s, 1}}};
                const QByteArray body =
                    QJsonDocument(QJsonObject{{u"table"_s, c + 1},
                                              {u"token"_s, s.tokens[c]},
                                              {u"requestId"_s, u"%1-%2-%3"_s.arg(round).arg(c).arg(i)},
                                              {u"items"_s, items}})
                        .toJson(QJsonDocument::Compact);
                requests[c] << "POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                               "application/json\r\nContent-Length: " +
                                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
            }
        }
        return requests;
    };
    int round = 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<QList<QByteArray>> requests = requestsOfRound(round++);
        state.ResumeTiming();
        const bool ok = underLoad(
            s.server->port(),
            [&](int c, QTcpSocket &socket, std::vector<double> &mine) {
                for (int i = 0; i < 10; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    if (roundTrip(socket, requests[c][i]) != 200)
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
