#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Finds the hosts of the local IPv4 network that listen on a port.
class LanHostScanner
{
public:
    // The network prefix of the local interface ("192.168.1"), or none when offline.
    using PrefixSource = std::function<std::optional<QString>()>;

    struct Options
    {
        PrefixSource prefix = localInterfacePrefix;
        quint16 port = 9100;
        std::chrono::milliseconds probeTimeout{800};
    };

    LanHostScanner() = default;
    explicit LanHostScanner(Options options) : m_options(std::move(options)) {}

    [[nodiscard]] std::optional<QString> localPrefix() const;
    // Probes hosts 1 to 254 of the prefix, all at once; answers those that took the connection,
    // in ascending host number.
    [[nodiscard]] QCoro::Task<QStringList> probe(QString prefix) const;

    // The first three parts of the address of the first running, non-loopback interface with an
    // IPv4 address.
    [[nodiscard]] static std::optional<QString> localInterfacePrefix();

private:
    Options m_options;
};

// Network receipt printers: the hosts of the local network with the raw printing port open.
class NetworkDiscovery final
{
public:
    static NetworkDiscovery &instance();
    explicit NetworkDiscovery(LanHostScanner scanner = LanHostScanner());

    // The addresses found; without a network interface, or on any error, the addresses of the
    // last successful scan (empty before the first).
    [[nodiscard]] QCoro::Task<QStringList> discover();

private:
    LanHostScanner m_scanner;
    QStringList m_lastFound;
};
