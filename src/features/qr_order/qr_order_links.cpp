/*
 * Works out the addresses that customers' QR codes lead to. detectLocalIp() gathers this machine's
 * IPv4 addresses and choose() picks the one for LAN links, while a listen address set in the
 * environment replaces the search. lanOrderUrl() and cloudOrderUrl() build the links around the
 * table's token.
 */
#include "features/qr_order/qr_order_links.h"

#include "core/utils/log_channels.h"
#include "features/tables/table_service.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace QrOrderLinks {

bool looksVirtual(const QString &interfaceName)
{
    static const QStringList marks = {u"tun"_s,    u"tap"_s,       u"ppp"_s,     u"wg"_s,
                                      u"zt"_s,     u"tailscale"_s, u"docker"_s,  u"vmnet"_s,
                                      u"vboxnet"_s, u"bridge"_s,   u"awdl"_s,    u"llw"_s};
    const QString name = interfaceName.toLower();
    for (const QString &mark : marks) {
        // A mark counts anywhere in the name, whatever its case, so "utun3" is caught by "tun" and
        // "Docker0" by "docker".
        if (name.contains(mark))
            return true;
    }
    return false;
}

bool isPrivateLan(const QString &address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return false;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return false;
    }
    // The 172 block is private only for second numbers 16 to 31: 172 followed by 31 passes, 32
    // does not.
    return numbers[0] == 10 || (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31) ||
           (numbers[0] == 192 && numbers[1] == 168);
}

// Tries three rules in turn: a private address on a real interface, any address on a real
// interface, then simply the first candidate. Given private docker0, public eth0 and private
// wlan0, it picks wlan0. Within a rule the list order decides, and an empty list leaves chosen
// unset.
Detection choose(const QList<Candidate> &candidates)
{
    Detection detection{std::nullopt, candidates};
    for (const Candidate &c : candidates) {
        if (!looksVirtual(c.interfaceName) && isPrivateLan(c.address)) {
            detection.chosen = c;
            return detection;
        }
    }
    for (const Candidate &c : candidates) {
        if (!looksVirtual(c.interfaceName)) {
            detection.chosen = c;
            return detection;
        }
    }
    if (!candidates.isEmpty())
        detection.chosen = candidates.first();
    return detection;
}

QHostAddress serverListenAddress()
{
    const QString named = qEnvironmentVariable("KAVREL_QR_LISTEN_ADDRESS").trimmed();
    if (named.isEmpty())
        return QHostAddress(QHostAddress::AnyIPv4);
    const QHostAddress address(named);
    // Text that does not parse as an address fails this test too. The server then listens on all
    // IPv4 interfaces, as if nothing were set.
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        qCWarning(logQrOrder).noquote()
            << u"KAVREL_QR_LISTEN_ADDRESS is not an IPv4 address: %1"_s.arg(named);
        return QHostAddress(QHostAddress::AnyIPv4);
    }
    return address;
}

Detection detectLocalIp()
{
    const QHostAddress listening = serverListenAddress();
    // A server bound to one address can be reached only there, so links must name it. As the sole
    // candidate it is chosen even if virtual or public; the interface name stays empty when no
    // interface has the address.
    if (listening != QHostAddress(QHostAddress::AnyIPv4)) {
        QString interfaceName;
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
                if (entry.ip() == listening)
                    interfaceName = interface.humanReadableName();
            }
        }
        return choose({{listening.toString(), interfaceName}});
    }
    QList<Candidate> candidates;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // Loopback and link-local addresses would not lead a customer's phone to the till.
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() ||
                ip.isLinkLocal())
                continue;
            candidates.append({ip.toString(), interface.humanReadableName()});
        }
    }
    return choose(candidates);
}

QString lanOrderUrl(TableService &tables, const QString &address, int port, int tableNumber)
{
    // The encoded token may contain sequences such as "%2F", so it is filled in last, when no
    // later arg() can take them for place markers.
    const QString token = tables.getOrCreateQrToken(tableNumber);
    return u"http://%1:%2/order?table=%3&t=%4"_s.arg(address)
        .arg(port)
        .arg(tableNumber)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(token)));
}

QString cloudOrderPageRoot()
{
    QString root = qEnvironmentVariable("KAVREL_QR_ORDER_PAGE_URL").trimmed();
    if (root.isEmpty())
        root = u"https://order.kavrel.app"_s;
    // cloudOrderUrl() adds its own slash, so all trailing ones go, however many were given.
    while (root.endsWith(u'/'))
        root.chop(1);
    return root;
}

QString cloudOrderUrl(TableService &tables, const QString &pageRoot, const QString &vendorId,
                      int tableNumber)
{
    const QString token = tables.getOrCreateQrToken(tableNumber);
    // Encoding both parts keeps a slash inside an id or token from adding a path segment.
    return pageRoot + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(vendorId)) + u'/' +
           QString::fromLatin1(QUrl::toPercentEncoding(token));
}

std::optional<int> validPort(const QString &text)
{
    // Spaces around the number are accepted, but empty text or "80a" gives no port; both limits
    // are themselves valid.
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < MinPort || port > MaxPort)
        return std::nullopt;
    return port;
}

} // namespace QrOrderLinks
