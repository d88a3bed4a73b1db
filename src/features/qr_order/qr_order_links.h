#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

class TableService;

// The addresses a table's QR code carries and the PC address customers' phones reach.
namespace QrOrderLinks {

struct Candidate
{
    QString address; // IPv4
    QString interfaceName;
    friend bool operator==(const Candidate &, const Candidate &) = default;
};

struct Detection
{
    std::optional<Candidate> chosen;
    QList<Candidate> candidates; // every usable address, for the picker
};

// The interface looks like a VPN, tunnel, container or virtual adapter.
[[nodiscard]] bool looksVirtual(const QString &interfaceName);
// 10.x, 172.16-31.x or 192.168.x (four decimal parts; the others are not range-checked).
[[nodiscard]] bool isPrivateLan(const QString &address);
// Chooses among usable addresses (loopback and link-local already left out): the first private
// address of a real interface, else the first of a real interface, else the first.
[[nodiscard]] Detection choose(const QList<Candidate> &candidates);
// The address the LAN server listens on: every IPv4 interface, unless KAVREL_QR_LISTEN_ADDRESS
// names one address (make run names 127.0.0.1, so that nothing it starts is reachable from the
// network). A value that is not an address is ignored, with a warning.
[[nodiscard]] QHostAddress serverListenAddress();
// The PC's interfaces as they are now; nothing when listing fails. When the server listens on one
// address only (serverListenAddress), that address is the only candidate.
[[nodiscard]] Detection detectLocalIp();

// The LAN link of a table: "http://<address>:<port>/order?table=<n>&t=<token>", the token from
// `TableService::getOrCreateQrToken` - so a number without a table has no link and throws
// AppException("Table <n> not found").
[[nodiscard]] QString lanOrderUrl(TableService &tables, const QString &address, int port,
                                  int tableNumber);

// The address of the cloud ordering page (KAVREL_QR_ORDER_PAGE_URL, else the public one), no
// trailing slash.
[[nodiscard]] QString cloudOrderPageRoot();
// The cloud link of a table: "<page>/<vendorId>/<token>", the token from
// `TableService::getOrCreateQrToken` (made and saved for a table without one; AppException
// "Table <n> not found" for a number without a table).
[[nodiscard]] QString cloudOrderUrl(TableService &tables, const QString &pageRoot,
                                    const QString &vendorId, int tableNumber);

// The port typed in the section, for SAVE and for the switch: an integer from 1024 to 65535, else
// nothing (the section says "Enter a port between 1024 and 65535").
[[nodiscard]] std::optional<int> validPort(const QString &text);
constexpr int MinPort = 1024;
constexpr int MaxPort = 65535;

} // namespace QrOrderLinks
