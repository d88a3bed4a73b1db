/*
 * Tests how printers are found over each kind of connection, first through the individual
 * discoverers and then through the service that joins them. The radio and the Windows spooler are
 * replaced by fakes whose shared state the test sets before a call and reads afterwards, while the
 * LAN scan runs against real listeners on loopback addresses. The CUPS tests that list queues need
 * a scheduler started for the test and skip themselves where it can't run. Asynchronous
 * discoverers are driven to their end with syncWait, so every expectation sees a finished answer.
 */
#include "support/cups_test_server.h"
#include "fake_bluetooth_channel.h"
#include "fake_winspool_api.h"

#include "core/utils/sync_wait.h"
#include "features/printing/bluetooth_discovery.h"
#include "features/printing/mac_cups_discovery.h"
#include "features/printing/network_discovery.h"
#include "features/printing/printer_discovery_service.h"
#include "features/printing/serial_discovery.h"
#include "features/printing/windows_printer_discovery.h"
#include "support/loopback_printer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Two printers on loopback addresses of their own, at host numbers 50 and 20, on one port.
struct TwoLoopbackPrinters
{
    std::unique_ptr<LoopbackPrinter> at50;
    std::unique_ptr<LoopbackPrinter> at20;
    // Stays 0 until both printers listen, so a test must check it before using the pair.
    quint16 port = 0;

    // Lets the system pick a port for host 50, then asks for the same one at host 20. That port
    // may be taken there, so a failed pairing starts over with a new port, up to 20 times.
    TwoLoopbackPrinters()
    {
        // The new at50 is built before the one it replaces is destroyed, so a retry doesn't just
        // get the old port back.
        for (int attempt = 0; attempt < 20 && !port; ++attempt) {
            at50 = std::make_unique<LoopbackPrinter>(QHostAddress(u"127.0.0.50"_s));
            if (!at50->isListening())
                return;
            at20 = std::make_unique<LoopbackPrinter>(QHostAddress(u"127.0.0.20"_s), at50->port());
            if (at20->isListening())
                port = at50->port();
        }
    }
};

} // namespace

TEST(NetworkDiscovery, FindsTheHostsWithThePortOpenInHostOrder)
{
    TwoLoopbackPrinters printers;
    ASSERT_NE(printers.port, 0);
    std::optional<QString> prefix = u"127.0.0"_s;
    LanHostScanner::Options options;
    // Captured by reference, so resetting the variable further down takes the network away from
    // the scanner already built.
    options.prefix = [&] { return prefix; };
    options.port = printers.port;
    NetworkDiscovery discovery{LanHostScanner(options)};

    // Host 20 comes first although host 50 was opened first: the order is that of the addresses.
    const QStringList expected{u"127.0.0.20"_s, u"127.0.0.50"_s};
    EXPECT_EQ(syncWait(discovery.discover()), expected);

    // Offline afterwards: the last scan's addresses, even though a printer went away.
    printers.at20.reset();
    prefix.reset();
    EXPECT_EQ(syncWait(discovery.discover()), expected);
    EXPECT_EQ(syncWait(discovery.discover()), expected); // kept, not used up by the first answer
}

TEST(NetworkDiscovery, OfflineBeforeAnyScanFindsNothing)
{
    LanHostScanner::Options options;
    // An empty prefix means no network, and with no earlier scan there are no kept addresses to
    // answer with.
    options.prefix = [] { return std::optional<QString>(); };
    NetworkDiscovery discovery{LanHostScanner(options)};
    EXPECT_TRUE(syncWait(discovery.discover()).isEmpty());
}

TEST(SerialDiscovery, SystemPseudoDevicesAreNoPrinters)
{
    struct Case
    {
        QString name;
        bool pseudo;
    };
    // The upper-case entry shows that letter case doesn't matter, and the cu and tty forms of a
    // device both count.
    const Case cases[] = {
        {u"/dev/cu.Bluetooth-Incoming-Port"_s, true},
        {u"/dev/tty.BLUETOOTH-INCOMING-PORT"_s, true},
        {u"/dev/cu.debug-console"_s, true},
        {u"/dev/ttyUSB0"_s, false},
        {u"COM3"_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SerialDiscovery::isSystemPseudoDevice(c.name), c.pseudo) << c.name.toStdString();
    // Asks the machine running the test for its real ports; with none attached the loop checks
    // nothing.
    for (const QString &port : SerialDiscovery::discover())
        EXPECT_FALSE(SerialDiscovery::isSystemPseudoDevice(port)) << port.toStdString();
}

TEST(BluetoothDiscovery, ListsThePairedDevicesAndNeverFails)
{
    auto state = std::make_shared<FakeBluetoothState>();
    state->paired = {{u"TVS RP3160"_s, u"66:22:B3:01:9C:10"_s},
                     {u"Kitchen BT"_s, u"00:11:22:33:44:55"_s}};
    EXPECT_EQ(syncWait(BluetoothDiscovery::discover(FakeBluetoothChannel::factory(state))),
              state->paired);

    // The paired devices stay in the state, so an empty answer can only come from the missing
    // permission.
    state->permission = false;
    // The listing above used the same state; without clearing, its calls could be mistaken for
    // ones made without permission.
    state->calls.clear();
    EXPECT_TRUE(syncWait(BluetoothDiscovery::discover(FakeBluetoothChannel::factory(state))).isEmpty());
    EXPECT_TRUE(state->calls.isEmpty()); // the radio is not asked without permission

    // Permission has to be back, or the listing that throws would never be reached.
    state->permission = true;
    state->throwOnList = true;
    EXPECT_TRUE(syncWait(BluetoothDiscovery::discover(FakeBluetoothChannel::factory(state))).isEmpty());
}

TEST(WindowsPrinterDiscovery, ListsInstalledPrinterNames)
{
    auto state = std::make_shared<FakeWinspoolState>();
    // The entry without a name is left out of the result and doesn't end the listing.
    state->printers = {u"EPSON TM-T82"_s, std::nullopt, u"Microsoft Print to PDF"_s};
    EXPECT_EQ(WindowsPrinterDiscovery::discover(FakeWinspoolApi::factory(state)),
              (QStringList{u"EPSON TM-T82"_s, u"Microsoft Print to PDF"_s}));
    // The same call is made twice, as EnumPrintersW is used: once to learn the buffer size, once
    // to fill it.
    EXPECT_EQ(state->calls, (QStringList{u"EnumPrintersW 6 1"_s, u"EnumPrintersW 6 1"_s}));

    state->failEnum = true;
    EXPECT_TRUE(WindowsPrinterDiscovery::discover(FakeWinspoolApi::factory(state)).isEmpty());

    state->failEnum = false;
    state->printers.clear();
    state->calls.clear();
    EXPECT_TRUE(WindowsPrinterDiscovery::discover(FakeWinspoolApi::factory(state)).isEmpty());
    EXPECT_EQ(state->calls.size(), 1); // nothing needed: no second call

    // A factory that yields no API at all also gives an empty list.
    EXPECT_TRUE(
        WindowsPrinterDiscovery::discover([] { return std::unique_ptr<WinspoolApi>(); }).isEmpty());
}

TEST(MacCupsDiscovery, ReadsQueueNamesFromLpstat)
{
    // Kitchen_80 and the indented Counter are taken, disabled or not. Bar is dropped because
    // nothing follows its name, and "printers" is not the word "printer".
    const QString output = u"printer Kitchen_80 is idle.  enabled since Mon\n"
                           u"\tForm mounted:\n"
                           u"printer Bar\n"
                           u"  printer Counter disabled since Tue -\n"
                           u"scheduler is running\n"
                           u"printers Bogus is idle\n"_s;
    EXPECT_EQ(MacCupsDiscovery::parseQueues(output),
              (QStringList{u"Kitchen_80"_s, u"Counter"_s}));
}

TEST(MacCupsDiscovery, ListsTheQueuesOfARunningScheduler)
{
    CupsTestServer cups({u"Kitchen_80"_s, u"Counter"_s});
    if (!cups.isRunning())
        GTEST_SKIP() << "CUPS could not start here: " << cups.problem().toStdString();
    QStringList queues = syncWait(MacCupsDiscovery::discover());
    // Sorted because the order in which the scheduler lists its queues is not part of what is
    // tested.
    queues.sort();
    EXPECT_EQ(queues, (QStringList{u"Counter"_s, u"Kitchen_80"_s}));
}

TEST(MacCupsDiscovery, NoSchedulerGivesNoQueues)
{
    // The environment belongs to the whole process, so the old value is put back for the tests
    // that follow.
    const QByteArray old = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", "/nonexistent/kavrel-cups.sock");
    EXPECT_TRUE(syncWait(MacCupsDiscovery::discover()).isEmpty());
    // qgetenv gives an empty array for an unset variable and for an empty one; both end up unset.
    if (old.isEmpty())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", old);
}

// ---- the discovery service: every kind through one entry ----

TEST(PrinterDiscoveryService, OffersTheSystemsInstalledPrintersInTheSpoolersPlace)
{
    using K = PrinterConnectionType;
    // CUPS stands where the Windows spooler stands on the counter PC.
    EXPECT_EQ(PrinterDiscoveryService::availableConnectionTypes(),
              (QList{K::serial, K::network, K::eposHttp, K::macCups, K::bluetooth}));
}

TEST(PrinterDiscoveryService, DiscoversTheChoicesOfEachKind)
{
    TwoLoopbackPrinters printers;
    ASSERT_NE(printers.port, 0);
    LanHostScanner::Options options;
    options.prefix = [] { return std::optional<QString>(u"127.0.0"_s); };
    options.port = printers.port;
    NetworkDiscovery network{LanHostScanner(options)};
    auto bluetooth = std::make_shared<FakeBluetoothState>();
    // The second device has no name, which makes its address serve as the label too.
    bluetooth->paired = {{u"TVS RP3160"_s, u"66:22:B3:01:9C:10"_s}, {u""_s, u"00:11:22:33:44:55"_s}};

    PrinterDiscoveryService::Sources sources;
    sources.serialPorts = [] { return QStringList{u"/dev/ttyUSB0"_s}; };
    // Holds the discovery by reference, so it must outlive the service; being declared earlier, it
    // is destroyed later.
    sources.networkPrinters = [&] { return network.discover(); };
    sources.bluetoothPrinters = [&] {
        return BluetoothDiscovery::discover(FakeBluetoothChannel::factory(bluetooth));
    };
    sources.windowsPrinters = [] { return QStringList{u"EPSON TM-T82"_s}; };
    sources.cupsQueues = []() -> QCoro::Task<QStringList> { co_return QStringList{u"Kitchen_80"_s}; };
    PrinterDiscoveryService service(sources);

    using K = PrinterConnectionType;
    using D = DiscoveredPrinter;
    struct Case
    {
        const char *name;
        K kind;
        QList<D> expected;
    };
    // Each expected printer is a label followed by the value to connect to; only a named Bluetooth
    // device has the two differ.
    const Case cases[] = {
        {"serial", K::serial, {{u"/dev/ttyUSB0"_s, u"/dev/ttyUSB0"_s}}},
        {"network", K::network,
         {{u"127.0.0.20"_s, u"127.0.0.20"_s}, {u"127.0.0.50"_s, u"127.0.0.50"_s}}},
        {"ePOS shares the LAN scan", K::eposHttp,
         {{u"127.0.0.20"_s, u"127.0.0.20"_s}, {u"127.0.0.50"_s, u"127.0.0.50"_s}}},
        {"bluetooth: the name, else the address", K::bluetooth,
         {{u"TVS RP3160"_s, u"66:22:B3:01:9C:10"_s},
          {u"00:11:22:33:44:55"_s, u"00:11:22:33:44:55"_s}}},
        {"spooler", K::windowsSpooler, {{u"EPSON TM-T82"_s, u"EPSON TM-T82"_s}}},
        {"CUPS", K::macCups, {{u"Kitchen_80"_s, u"Kitchen_80"_s}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(syncWait(service.discover(c.kind)), c.expected);
    }
}

TEST(PrinterDiscoveryService, AFailingDiscovererGivesAnEmptyList)
{
    PrinterDiscoveryService::Sources sources;
    // This one throws during the call itself, whereas the coroutine sources below deliver their
    // error when awaited, so both ways of failing are covered.
    sources.serialPorts = []() -> QStringList { throw std::runtime_error("no ports"); };
    sources.networkPrinters = []() -> QCoro::Task<QStringList> {
        throw std::runtime_error("no network");
        // Never reached, but it makes the lambda a coroutine; without it the exception would leave
        // the call directly instead of travelling in the task.
        co_return QStringList{};
    };
    sources.bluetoothPrinters = []() -> QCoro::Task<QList<BluetoothPrinterInfo>> {
        throw std::runtime_error("no radio");
        co_return QList<BluetoothPrinterInfo>{};
    };
    sources.windowsPrinters = []() -> QStringList { throw std::runtime_error("no spooler"); };
    sources.cupsQueues = []() -> QCoro::Task<QStringList> {
        throw std::runtime_error("no scheduler");
        co_return QStringList{};
    };
    PrinterDiscoveryService service(sources);
    // Six kinds for five sources, since network and ePOS both draw on networkPrinters.
    for (const auto kind : {PrinterConnectionType::serial, PrinterConnectionType::network,
                            PrinterConnectionType::eposHttp, PrinterConnectionType::bluetooth,
                            PrinterConnectionType::windowsSpooler, PrinterConnectionType::macCups}) {
        SCOPED_TRACE(Enums::name(kind).toStdString());
        EXPECT_TRUE(syncWait(service.discover(kind)).isEmpty());
    }
}

TEST(PrinterDiscoveryService, FindsTheQueuesOfARunningScheduler)
{
    CupsTestServer cups({u"Kitchen_80"_s});
    if (!cups.isRunning())
        GTEST_SKIP() << "CUPS could not start here: " << cups.problem().toStdString();
    // Built without sources of the test's own, so the queue has to come from the running
    // scheduler.
    PrinterDiscoveryService service;
    EXPECT_EQ(syncWait(service.discoverMacCupsPrinters()), QStringList{u"Kitchen_80"_s});
}
