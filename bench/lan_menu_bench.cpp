// The LAN menu read by a crowd of phones: keep-alive HTTP/1.1 connections ask for GET /api/menu
// as fast as they are answered, for two seconds per round, against a menu of about 40 KB (128
// products in 8 categories). A connection the server closes is opened again at once. The
// server's owner (this thread) keeps its event loop turning, as the window does.
//   menuReadsFromOneAddress/8, /64: reads per second from 8 and from 64 clients of one address
//                     (127.0.0.2; the server allows 8 per address), the client-side p50/p99 of a
//                     read, the connections closed per second, and the ratio of the two runs.
//   honestGuestDuringACrowd: a guest at 127.0.0.3 reading the menu on a new connection every
//                     10 ms while 64 clients of 127.0.0.2 read it: its p50/p99/max
//                     (guest_p99_ms).
//   honestGuestDuringSlowHeaders: the same guest while 90 connections from ten addresses
//                     (127.0.0.10 to .19, nine each) send their headers one byte a second, or
//                     nothing, each opened again at once when the server closes it: the guest's
//                     p99 (guest_p99_ms) and its reads that failed.
//   honestGuestDuringAConnectFlood: the same guest while one address (127.0.0.2) opens and
//                     closes connections as fast as it can: the guest's p99 (guest_p99_ms) and
//                     the flood's connections a second.
//   nginxStaticMenu:  one nginx worker serving the same bytes as a static file to 64 clients
//                     (an error when nginx is not installed), for scale.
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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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
            u"daemon off;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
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
    int64_t reconnects = 0; // connections the server closed, opened again by their client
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

const std::string MenuRequest = "GET /api/menu HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A connection to the server on 127.0.0.1 from `source` (an address of the loopback network,
// in host order); -1 when it cannot be made.
int connectFrom(quint32 source, quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The port is chosen at connect, for this destination: a crowd reconnecting from one address
    // never runs out of them.
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

constexpr quint32 CrowdAddress = 0x7f000002;  // 127.0.0.2
constexpr quint32 HonestAddress = 0x7f000003; // 127.0.0.3

// Closed-loop load: `connections` connections from `source` spread over ClientThreads threads,
// each sending its next request as soon as the last answer is whole, until `stop` is set or
// RoundLength passed. A connection the server closes is opened again at once, as browsers and
// load tools do. The caller's thread keeps its event loop turning meanwhile (the server under
// test may live on it).
LoadResult load(quint16 port, int connections, quint32 source,
                const std::atomic<bool> *stop = nullptr)
{
    LoadResult result;
    std::mutex merge;
    std::atomic<int> finished = 0;
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + RoundLength;
    const int threadCount = std::min(ClientThreads, connections);
    for (int t = 0; t < threadCount; ++t) {
        const int mine = connections / threadCount + (t < connections % threadCount ? 1 : 0);
        threads.emplace_back([&, mine] {
            std::vector<double> latencies;
            int64_t reads = 0;
            int64_t reconnects = 0;
            bool ok = true;
            const int epoll = epoll_create1(0);
            std::vector<Client> clients(static_cast<size_t>(mine));
            const auto open = [&](size_t i) {
                Client &c = clients[i];
                c.fd = connectFrom(source, port);
                c.in.clear();
                c.expected = -1;
                if (c.fd < 0)
                    return false;
                epoll_event event{};
                event.events = EPOLLIN | EPOLLRDHUP;
                event.data.u64 = i;
                epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event);
                c.sent = std::chrono::steady_clock::now();
                return send(c.fd, MenuRequest.data(), MenuRequest.size(), MSG_NOSIGNAL) >= 0 ||
                       errno == ECONNRESET || errno == EPIPE;
            };
            const auto reopen = [&](size_t i) {
                ::close(clients[i].fd); // also leaves the epoll set
                ++reconnects;
                return open(i);
            };
            for (size_t i = 0; i < clients.size() && ok; ++i)
                ok = open(i);
            std::vector<char> chunk(256 * 1024);
            epoll_event events[64];
            while (ok && std::chrono::steady_clock::now() < deadline && !(stop && *stop)) {
                const int n = epoll_wait(epoll, events, 64, 100);
                for (int e = 0; e < n && ok; ++e) {
                    const size_t i = events[e].data.u64;
                    Client &c = clients[i];
                    const ssize_t got = recv(c.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
                    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue;
                    if (got <= 0) { // closed by the server: a read in flight is asked again
                        ok = reopen(i);
                        continue;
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
                    latencies.push_back(microsSince(c.sent));
                    ++reads;
                    c.in.clear();
                    c.expected = -1;
                    c.sent = std::chrono::steady_clock::now();
                    if (send(c.fd, MenuRequest.data(), MenuRequest.size(), MSG_NOSIGNAL) < 0)
                        ok = reopen(i);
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
                result.reconnects += reconnects;
                result.ok = result.ok && ok;
                result.latencies.insert(result.latencies.end(), latencies.begin(), latencies.end());
            }
            ++finished;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
    }
    while (finished < threadCount)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (std::thread &thread : threads)
        thread.join();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// The menu read by a guest arriving from an address of its own: a new connection, one request,
// the whole answer. Microseconds; negative when it failed.
double honestRead(quint16 port)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = connectFrom(HonestAddress, port);
    if (fd < 0)
        return -1;
    if (send(fd, MenuRequest.data(), MenuRequest.size(), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return -1;
    }
    std::string in;
    std::vector<char> chunk(256 * 1024);
    qsizetype expected = -1;
    while (expected < 0 || qsizetype(in.size()) < expected) {
        const ssize_t got = recv(fd, chunk.data(), chunk.size(), 0);
        if (got <= 0)
            break;
        in.append(chunk.data(), size_t(got));
        const size_t headerEnd = in.find("\r\n\r\n");
        if (expected < 0 && headerEnd != std::string::npos) {
            const size_t at = in.find("Content-Length:");
            if (in.compare(9, 3, "200") != 0 || at == std::string::npos || at > headerEnd)
                break;
            expected = qsizetype(headerEnd + 4) +
                       std::atoll(in.c_str() + at + std::strlen("Content-Length:"));
        }
    }
    ::close(fd);
    return expected >= 0 && qsizetype(in.size()) == expected ? microsSince(start) : -1;
}

double g_eightClientReads = 0; // of menuReadsFromOneAddress/8, for the ratio

void run(benchmark::State &state, quint16 port, int connections, double *readsPerSecond)
{
    std::vector<double> latencies;
    int64_t reads = 0;
    int64_t reconnects = 0;
    double seconds = 0;
    for (auto _ : state) {
        LoadResult round = load(port, connections, CrowdAddress);
        if (!round.ok)
            state.SkipWithError("a menu read failed");
        reads += round.reads;
        reconnects += round.reconnects;
        seconds += round.seconds;
        latencies.insert(latencies.end(), round.latencies.begin(), round.latencies.end());
    }
    *readsPerSecond = seconds > 0 ? double(reads) / seconds : 0;
    state.counters["reads_per_s"] = *readsPerSecond;
    state.counters["closed_per_s"] = seconds > 0 ? double(reconnects) / seconds : 0;
    state.counters["load_1min"] = oneMinuteLoad();
    reportPercentiles(state, latencies);
}

// Keep-alive clients all from one address (a crowd of phones behind one router, or one phone
// opening connection after connection): 8 fill the address's share, 64 are far beyond it.
void menuReadsFromOneAddress(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    Outlet outlet;
    state.counters["menu_bytes"] = double(outlet.menuJson().size());
    const int connections = int(state.range(0));
    double readsPerSecond = 0;
    run(state, outlet.server->port(), connections, &readsPerSecond);
    if (connections == 8)
        g_eightClientReads = readsPerSecond;
    else if (g_eightClientReads > 0)
        state.counters["vs_8_clients"] = readsPerSecond / g_eightClientReads;
    qInstallMessageHandler(previous);
}
BENCHMARK(menuReadsFromOneAddress)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A guest at another address reading the menu on a new connection every 10 ms, from 200 ms
// after it starts until 400 ms before RoundLength ends; then sets `stop`.
struct GuestReads
{
    std::vector<double> micros; // the reads that came back whole
    int64_t failed = 0;
};

GuestReads guestReads(quint16 port, std::atomic<bool> &stop)
{
    GuestReads reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the others are in
    const auto until =
        std::chrono::steady_clock::now() + RoundLength - std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) {
        const double micros = honestRead(port);
        if (micros < 0)
            ++reads.failed;
        else
            reads.micros.push_back(micros);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    return reads;
}

// The guest's figures: its p50/p99 (and p99 in ms), its worst read and its failed reads.
void reportGuest(benchmark::State &state, std::vector<double> &reads, int64_t failed)
{
    state.counters["guest_reads"] = double(reads.size());
    state.counters["guest_failed"] = double(failed);
    if (!reads.empty())
        state.counters["guest_max_us"] = *std::max_element(reads.begin(), reads.end());
    state.counters["load_1min"] = oneMinuteLoad();
    reportPercentiles(state, reads);
    if (state.counters.find("p99_us") != state.counters.end())
        state.counters["guest_p99_ms"] = state.counters["p99_us"] / 1000.0;
}

// Runs `others` (which returns when `stop` is set) beside the guest for each round, then
// reports the guest.
void guestBeside(benchmark::State &state, quint16 port,
                 const std::function<void(const std::atomic<bool> &stop)> &others)
{
    std::vector<double> honest;
    int64_t failed = 0;
    for (auto _ : state) {
        std::atomic<bool> stop = false;
        GuestReads reads;
        std::thread guest([&] { reads = guestReads(port, stop); });
        others(stop);
        guest.join();
        honest.insert(honest.end(), reads.micros.begin(), reads.micros.end());
        failed += reads.failed;
    }
    reportGuest(state, honest, failed);
}

// A guest at another address reading the menu (a new connection each time, every 10 ms) while
// 64 keep-alive clients from one address read it as fast as they are answered.
void honestGuestDuringACrowd(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    Outlet outlet;
    const quint16 port = outlet.server->port();
    int64_t crowdReads = 0;
    double seconds = 0;
    guestBeside(state, port, [&](const std::atomic<bool> &stop) {
        const LoadResult crowd = load(port, 64, CrowdAddress, &stop);
        if (!crowd.ok)
            state.SkipWithError("a crowd read failed");
        crowdReads += crowd.reads;
        seconds += crowd.seconds;
    });
    state.counters["crowd_reads_per_s"] = seconds > 0 ? double(crowdReads) / seconds : 0;
    qInstallMessageHandler(previous);
}
BENCHMARK(honestGuestDuringACrowd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Turns this thread's event loop (the server's owner lives on it) until `stop` is set.
void turnUntil(const std::atomic<bool> &stop)
{
    while (!stop)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The guest while 90 connections from ten addresses hold the server with headers that come a
// byte a second (the even ones) or never (the odd ones); a connection the server closes is
// opened again at once.
void honestGuestDuringSlowHeaders(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    Outlet outlet;
    const quint16 port = outlet.server->port();
    int64_t reopened = 0;
    guestBeside(state, port, [&](const std::atomic<bool> &stop) {
        std::thread crowd([&] {
            constexpr int Slow = 90;
            const std::string headers =
                "GET /api/menu HTTP/1.1\r\nX-Slow: " + std::string(4096, 'a') + "\r\n\r\n";
            std::vector<int> fds(Slow, -1);
            std::vector<size_t> sent(Slow, 0);
            auto nextByte = std::chrono::steady_clock::now();
            while (!stop) {
                for (int i = 0; i < Slow; ++i) {
                    if (fds[size_t(i)] < 0) {
                        fds[size_t(i)] = connectFrom(0x7f00000a + quint32(i % 10), port);
                        sent[size_t(i)] = 0;
                        ++reopened;
                        continue;
                    }
                    char byte = 0;
                    const ssize_t got = recv(fds[size_t(i)], &byte, 1, MSG_DONTWAIT);
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        ::close(fds[size_t(i)]); // closed by the server: in again at once
                        fds[size_t(i)] = -1;
                    }
                }
                if (std::chrono::steady_clock::now() >= nextByte) {
                    nextByte += std::chrono::seconds(1);
                    for (int i = 0; i < Slow; i += 2) {
                        if (fds[size_t(i)] >= 0 && sent[size_t(i)] < headers.size())
                            sent[size_t(i)] += size_t(std::max<ssize_t>(
                                0, send(fds[size_t(i)], headers.data() + sent[size_t(i)], 1,
                                        MSG_NOSIGNAL | MSG_DONTWAIT)));
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            for (const int fd : fds) {
                if (fd >= 0)
                    ::close(fd);
            }
        });
        turnUntil(stop);
        crowd.join();
    });
    state.counters["slow_reopened"] = double(reopened);
    qInstallMessageHandler(previous);
}
BENCHMARK(honestGuestDuringSlowHeaders)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The guest while one address opens and closes connections as fast as it can.
void honestGuestDuringAConnectFlood(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    Outlet outlet;
    const quint16 port = outlet.server->port();
    int64_t opened = 0;
    double seconds = 0;
    guestBeside(state, port, [&](const std::atomic<bool> &stop) {
        const auto start = std::chrono::steady_clock::now();
        std::thread flood([&] {
            while (!stop) {
                const int fd = connectFrom(CrowdAddress, port);
                if (fd >= 0) {
                    ::close(fd);
                    ++opened;
                }
            }
        });
        turnUntil(stop);
        flood.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    state.counters["flood_per_s"] = seconds > 0 ? double(opened) / seconds : 0;
    qInstallMessageHandler(previous);
}
BENCHMARK(honestGuestDuringAConnectFlood)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// nginx serving the same bytes as a static file to 64 clients of one address: the floor.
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
    run(state, nginx.port(), 64, &readsPerSecond);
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
