/*
 * Checks how an ordering link gets its host, port and token: choosing among the machine's
 * addresses, reading a port from text, fixing the listen address through the environment, and
 * building a table's LAN link. The first tests need only plain values, the environment test puts
 * back the setting it changes, and only the link test needs the fixture's tables.
 */
#include "qr_order_fixture.h"

#include "core/exceptions/app_exception.h"
#include "features/qr_order/qr_order_links.h"

using namespace Qt::StringLiterals;
using QrOrderLinks::Candidate;

TEST(QrOrderLinks, TheRealWifiAddressIsChosenOverAVpn)
{
    // The VPN address is listed first, so taking the first entry would fail.
    const QList<Candidate> found = {{u"100.64.0.2"_s, u"tailscale0"_s},
                                    {u"192.168.1.20"_s, u"wlan0"_s}};
    const QrOrderLinks::Detection detection = QrOrderLinks::choose(found);
    EXPECT_EQ(detection.chosen, (Candidate{u"192.168.1.20"_s, u"wlan0"_s}));
    EXPECT_EQ(detection.candidates.size(), 2);

    struct Case
    {
        const char *name;
        QList<Candidate> found;
        std::optional<QString> chosen;
    };
    const Case cases[] = {
        {"a public address of a real interface before a VPN",
         {{u"10.8.0.3"_s, u"wg0"_s}, {u"203.0.113.9"_s, u"eth0"_s}}, u"203.0.113.9"_s},
        {"only virtual ones: the first", {{u"172.17.0.1"_s, u"docker0"_s}, {u"10.0.0.2"_s, u"tun0"_s}},
         u"172.17.0.1"_s},
        {"nothing usable", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = QrOrderLinks::choose(c.found).chosen;
        EXPECT_EQ(chosen ? std::optional(chosen->address) : std::nullopt, c.chosen);
    }
    EXPECT_TRUE(QrOrderLinks::isPrivateLan(u"172.31.4.4"_s));
    EXPECT_FALSE(QrOrderLinks::isPrivateLan(u"172.32.4.4"_s));
    EXPECT_FALSE(QrOrderLinks::isPrivateLan(u"192.168.1"_s));
}

TEST(QrOrderLinks, PortsOutsideTheRangeAreRefused)
{
    struct Case
    {
        const char *text;
        std::optional<int> port;
    };
    // 1024 and 65535 are accepted and 65536 is the first value too high. Spaces around the number
    // are ignored, but a trailing letter refuses the whole text instead of yielding 84.
    const Case cases[] = {{"70000", std::nullopt}, {"80", std::nullopt},  {"", std::nullopt},
                          {"84x", std::nullopt},   {" 8420 ", 8420},      {"1024", 1024},
                          {"65535", 65535},        {"65536", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QrOrderLinks::validPort(QString::fromLatin1(c.text)), c.port);
    }
}

// make run names the loopback address so nothing it starts is reachable from the network; the
// links the section shows must then carry that address, or no phone (or test) could reach them.
TEST(QrOrderLinks, ANamedListenAddressIsTheOnlyOneServedAndLinked)
{
    // The environment is shared by the whole process, so the caller's value is kept for the end.
    const QByteArray saved = qgetenv("KAVREL_QR_LISTEN_ADDRESS");
    struct Case
    {
        const char *value; // nullptr: unset
        QHostAddress listen;
    };
    // Empty, unreadable and IPv6 values all fall back to every IPv4 interface, as if the variable
    // were unset.
    const Case cases[] = {
        {nullptr, QHostAddress(QHostAddress::AnyIPv4)},
        {"", QHostAddress(QHostAddress::AnyIPv4)},
        {"127.0.0.1", QHostAddress(QHostAddress::LocalHost)},
        {" 127.0.0.1 ", QHostAddress(QHostAddress::LocalHost)},
        {"not an address", QHostAddress(QHostAddress::AnyIPv4)},
        {"::1", QHostAddress(QHostAddress::AnyIPv4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            qputenv("KAVREL_QR_LISTEN_ADDRESS", c.value);
        else
            qunsetenv("KAVREL_QR_LISTEN_ADDRESS");
        EXPECT_EQ(QrOrderLinks::serverListenAddress(), c.listen);
        const QrOrderLinks::Detection detection = QrOrderLinks::detectLocalIp();
        // A named loopback address is the sole candidate; otherwise loopback must not be offered.
        // That list may be empty on a machine without a network, so no choice is demanded there.
        if (c.listen == QHostAddress(QHostAddress::LocalHost)) {
            ASSERT_TRUE(detection.chosen);
            EXPECT_EQ(detection.chosen->address, u"127.0.0.1"_s);
            EXPECT_EQ(detection.candidates.size(), 1);
        } else {
            for (const Candidate &candidate : detection.candidates)
                EXPECT_FALSE(QHostAddress(candidate.address).isLoopback()) << candidate.address.toStdString();
        }
    }
    if (saved.isNull())
        qunsetenv("KAVREL_QR_LISTEN_ADDRESS");
    else
        qputenv("KAVREL_QR_LISTEN_ADDRESS", saved);
}

// GoogleTest allows one fixture class per suite name, so this test cannot share the QrOrderLinks
// suite of the plain tests.
class QrOrderLinksTest : public QrOrderFixture
{
};

// A link without the token is refused by the ordering server: every LAN link carries it.
TEST_F(QrOrderLinksTest, TheLanLinkCarriesTheTablesToken)
{
    addTable(3);
    const QString token = *tables->getTable(3)->qrToken;
    EXPECT_EQ(QrOrderLinks::lanOrderUrl(*tables, u"192.168.1.20"_s, 8420, 3),
              u"http://192.168.1.20:8420/order?table=3&t="_s + token);
    try {
        (void)QrOrderLinks::lanOrderUrl(*tables, u"192.168.1.20"_s, 8420, 9);
        // Reached only if a link came back for table 9, which was never added.
        ADD_FAILURE() << "a number without a table got a link";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Table 9 not found"_s);
    }
}
