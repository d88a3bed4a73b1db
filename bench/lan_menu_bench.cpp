// The LAN menu read by a crowd of phones: 64 keep-alive HTTP/1.1 connections on 127.0.0.1 ask
// for GET /api/menu as fast as they are answered, for two seconds per round, against a menu of
// about 40 KB (128 products in 8 categories). The server's owner (this thread) keeps its event
// loop turning, as the window does.
//   menuReads:        reads per second and the client-side p50/p99 of one read.
//   nginxStaticMenu:  the floor: nginx serving the same bytes as a static file to the same
//                     clients in the same run (skipped when nginx is not installed).
// The ratio of the two is printed by the second.
//   publicMenuOf1500: building the public menu of a large outlet (1,500 products in 8
//                     categories) from the product store, as the server does after a menu change.
// Figures only.
#include "support/bench_support.h"
#include "support/qr_outlet.h"

#include "features/qr_order/qr_order_server.h"
#include "features/qr_order/qr_order_shared.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int Connections = 64;
constexpr int ClientThreads = 4;
constexpr auto RoundLength = std::chrono::seconds(2);

// The LAN menu of an outlet of `productCount` products in 8 categories; the server listens on
// 127.0.0.1 when `serve`.
struct Outlet
{
    BenchDataFolder folder;
    QrOutlet outlet;
    std::unique_ptr<QrOrderServer> server;
    QrOrderShared *shared = outlet.shared.get();

    explicit Outlet(int productCount = 128, bool serve = true)
        : outlet({.products = productCount, .categories = 8, .variantsEvery = 4, .tables = 0})
    {
        server = std::make_unique<QrOrderServer>(*outlet.shared, *outlet.tables, *outlet.orders,
                                                 &outlet.alerts);
        if (serve)
            server->start(0, QHostAddress::LocalHost);
    }

    [[nodiscard]] QByteArray menuJson() const
    {
        return QJsonDocument(shared->publicMenuJson()).toJson(QJsonDocument::Compact);
    }
};

// nginx serving `body` at /api/menu on a free loopback port, for as long as it lives; port 0 when
// nginx is not installed or does not come up.
class StaticServer final
{
public:
    explicit StaticServer(const QByteArray &body)
    {
        const QString nginx = QStandardPaths::findExecutable(
            u"nginx"_s, {u"/usr/sbin"_s, u"/usr/local/sbin"_s, u"/usr/bin"_s, u"/usr/local/bin"_s});
        if (nginx.isEmpty() || !m_dir.isValid())
            return;
        // nginx started by root reads as an unprivileged user.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther |
                                                QFile::ReadGroup | QFile::ExeGroup);
        QDir(m_dir.path()).mkpath(u"root/api"_s);
        QDir(m_dir.path()).mkpath(u"temp"_s);
        QFile file(m_dir.filePath(u"root/api/menu"_s));
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            return;
        file.close();
        quint16 port = 0;
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return;
            port = probe.serverPort();
        }
        const QString dir = m_dir.path();
        const QString config =
            u"daemon off;\nworker_processes auto;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
            "events { worker_connections 1024; }\n"
            "http {\n access_log off;\n keepalive_requests 1000000;\n"
            " client_body_temp_path %1/temp;\n proxy_temp_path %1/temp;\n"
            " fastcgi_temp_path %1/temp;\n uwsgi_temp_path %1/temp;\n scgi_temp_path %1/temp;\n"
            " server {\n  listen 127.0.0.1:%2;\n  root %1/root;\n"
            "  location = /api/menu { default_type application/json; }\n }\n}\n"_s.arg(dir)
                .arg(port);
        QFile conf(m_dir.filePath(u"nginx.conf"_s));
        if (!conf.open(QIODevice::WriteOnly) || conf.write(config.toUtf8()) < 0)
            return;
        conf.close();
        m_process.setProgram(nginx);
        m_process.setArguments({u"-p"_s, dir, u"-c"_s, conf.fileName()});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(100)) {
                m_port = port;
                return;
            }
            if (m_process.state() == QProcess::NotRunning)
                return;
            QThread::msleep(50);
        }
    }
    ~StaticServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

struct LoadResult
{
    int64_t reads = 0;
    double seconds = 0;
    bool ok = true;
    std::vector<double> latencies; // microseconds
};

// One keep-alive client connection: sends the request, reads one whole answer, again.
struct Client
{
    int fd = -1;
    std::string in;
    std::chrono::steady_clock::time_point sent;
    qsizetype expected = -1; // bytes of the whole answer, once its headers are in
};

// Closed-loop load: Connections connections spread over ClientThreads threads, each sending its
// next request as soon as the last answer is whole, for RoundLength. The caller's thread keeps
// its event loop turning meanwhile (the server under test may live on it).
LoadResult load(quint16 port)
{
    const std::string request = "GET /api/menu HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    LoadResult result;
    std::mutex merge;
    std::atomic<int> finished = 0;
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + RoundLength;
    for (int t = 0; t < ClientThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            int64_t reads = 0;
            bool ok = true;
            const int epoll = epoll_create1(0);
            std::vector<Client> clients(Connections / ClientThreads);
            for (size_t i = 0; i < clients.size() && ok; ++i) {
                Client &c = clients[i];
                c.fd = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(port);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                int one = 1;
                setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                if (connect(c.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                    ok = false;
                    break;
                }
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.u64 = i;
                epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event);
                c.sent = std::chrono::steady_clock::now();
                if (send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) < 0)
                    ok = false;
            }
            std::vector<char> chunk(256 * 1024);
            epoll_event events[64];
            while (ok && std::chrono::steady_clock::now() < deadline) {
                const int n = epoll_wait(epoll, events, 64, 100);
                for (int e = 0; e < n && ok; ++e) {
                    Client &c = clients[events[e].data.u64];
                    const ssize_t got = recv(c.fd, chunk.data(), chunk.size(), 0);
                    if (got <= 0) {
                        ok = false;
                        break;
                    }
                    c.in.append(chunk.data(), size_t(got));
                    if (c.expected < 0) {
                        const size_t headerEnd = c.in.find("\r\n\r\n");
                        if (headerEnd == std::string::npos)
                            continue;
                        if (c.in.compare(9, 3, "200") != 0) {
                            ok = false;
                            break;
                        }
                        size_t at = c.in.find("Content-Length:");
                        if (at == std::string::npos || at > headerEnd)
                            at = c.in.find("content-length:");
                        if (at == std::string::npos || at > headerEnd) {
                            ok = false;
                            break;
                        }
                        c.expected = qsizetype(headerEnd + 4) +
                                     std::atoll(c.in.c_str() + at + std::strlen("Content-Length:"));
                    }
                    if (qsizetype(c.in.size()) < c.expected)
                        continue;
                    if (qsizetype(c.in.size()) > c.expected) { // nothing was asked for beyond it
                        ok = false;
                        break;
                    }
                    mine.push_back(microsSince(c.sent));
                    ++reads;
                    c.in.clear();
                    c.expected = -1;
                    c.sent = std::chrono::steady_clock::now();
                    if (send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) < 0)
                        ok = false;
                }
            }
            for (Client &c : clients) {
                if (c.fd >= 0)
                    ::close(c.fd);
            }
            ::close(epoll);
            {
                const std::lock_guard lock(merge);
                result.reads += reads;
                result.ok = result.ok && ok;
                result.latencies.insert(result.latencies.end(), mine.begin(), mine.end());
            }
            ++finished;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
    }
    while (finished < ClientThreads)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (std::thread &thread : threads)
        thread.join();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

double g_lastReadsPerSecond = 0; // of menuReads, for the ratio

void run(benchmark::State &state, quint16 port, double *readsPerSecond)
{
    std::vector<double> latencies;
    int64_t reads = 0;
    double seconds = 0;
    for (auto _ : state) {
        LoadResult round = load(port);
        if (!round.ok)
            state.SkipWithError("a menu read failed");
        reads += round.reads;
        seconds += round.seconds;
        latencies.insert(latencies.end(), round.latencies.begin(), round.latencies.end());
    }
    *readsPerSecond = seconds > 0 ? double(reads) / seconds : 0;
    state.counters["reads_per_s"] = *readsPerSecond;
    state.counters["load_1min"] = oneMinuteLoad();
    reportPercentiles(state, latencies);
}

void menuReads(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    Outlet outlet;
    state.counters["menu_bytes"] = double(outlet.menuJson().size());
    run(state, outlet.server->port(), &g_lastReadsPerSecond);
    qInstallMessageHandler(previous);
}
BENCHMARK(menuReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void nginxStaticMenu(benchmark::State &state)
{
    QByteArray body;
    {
        const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
        Outlet outlet;
        body = outlet.menuJson();
        qInstallMessageHandler(previous);
    }
    StaticServer nginx(body);
    if (nginx.port() == 0) {
        state.SkipWithError("nginx is not installed: no floor in this run");
        for (auto _ : state) {
        }
        return;
    }
    double readsPerSecond = 0;
    run(state, nginx.port(), &readsPerSecond);
    if (readsPerSecond > 0 && g_lastReadsPerSecond > 0)
        state.counters["server_vs_nginx"] = g_lastReadsPerSecond / readsPerSecond;
}
BENCHMARK(nginxStaticMenu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void publicMenuOf1500(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    Outlet outlet(1500, false);
    qInstallMessageHandler(previous);
    std::vector<double> micros;
    qsizetype products = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QJsonObject menu = outlet.shared->publicMenuJson();
        micros.push_back(microsSince(start));
        products = 0;
        for (const QJsonValue &category : menu.value(u"categories"_s).toArray())
            products += category.toObject().value(u"products"_s).toArray().size();
        benchmark::DoNotOptimize(menu);
    }
    if (products != 1500)
        state.SkipWithError("the menu does not hold the 1,500 products");
    state.counters["menu_bytes"] = double(outlet.menuJson().size());
    state.counters["load_1min"] = oneMinuteLoad();
    reportPercentiles(state, micros);
}
BENCHMARK(publicMenuOf1500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
