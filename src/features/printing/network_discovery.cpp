/*
 * Scans the local network for hosts that accept a connection on the configured port.
 * NetworkDiscovery asks its scanner for the network prefix, has it probe that prefix, and keeps
 * the last completed answer in m_lastFound to fall back on.
 */
#include "features/printing/network_discovery.h"

#include "features/printing/socket_connect.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>


#include <memory>
#include <vector>

namespace {

// The parameters are taken by value because the coroutine outlives the temporary host string that
// probe passes in.
QCoro::Task<bool> probeHost(QString host, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    const bool connected = co_await connectSocket(&socket, host, port, timeout);
    const bool open = connected && socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    co_return open;
}

} // namespace

std::optional<QString> LanHostScanner::localPrefix() const
{
    // Calling an empty std::function would throw, so a missing source counts as being offline.
    return m_options.prefix ? m_options.prefix() : std::nullopt;
}

QCoro::Task<QStringList> LanHostScanner::probe(QString prefix) const
{
    const quint16 port = m_options.port;
    const auto timeout = m_options.probeTimeout;
    // A QCoro task starts when it is created, so the connections run side by side; one after
    // another, 254 time-outs of 800 ms would take about 203 s.
    std::vector<QCoro::Task<bool>> probes;
    probes.reserve(254);
    for (int host = 1; host <= 254; ++host)
        probes.push_back(probeHost(prefix + u'.' + QString::number(host), port, timeout));
    QStringList found;
    // Awaiting by host number keeps the answer sorted, whichever host replies first.
    for (int host = 1; host <= 254; ++host) {
        if (co_await std::move(probes[static_cast<std::size_t>(host - 1)]))
            found.append(prefix + u'.' + QString::number(host));
    }
    co_return found;
}

std::optional<QString> LanHostScanner::localInterfacePrefix()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            const quint32 v4 = ip.toIPv4Address();
            return QStringLiteral("%1.%2.%3")
                .arg((v4 >> 24) & 0xff)
                .arg((v4 >> 16) & 0xff)
                .arg((v4 >> 8) & 0xff);
        }
    }
    return std::nullopt;
}

NetworkDiscovery &NetworkDiscovery::instance()
{
    static NetworkDiscovery discovery;
    return discovery;
}

NetworkDiscovery::NetworkDiscovery(LanHostScanner scanner) : m_scanner(std::move(scanner)) {}

QCoro::Task<QStringList> NetworkDiscovery::discover()
{
    // Answers go out through a local copy: GCC 12 moves a member named in co_return.
    QStringList answer = m_lastFound;
    try {
        const std::optional<QString> prefix = m_scanner.localPrefix();
        if (prefix) {
            const QStringList found = co_await m_scanner.probe(*prefix);
            // Replaced after a completed scan, also when that found nothing; an exception before
            // this line leaves the old list.
            m_lastFound = found;
            answer = found;
        }
    } catch (...) {
        answer = m_lastFound;
    }
    co_return answer;
}
