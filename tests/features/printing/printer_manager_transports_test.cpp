// The printer manager over each kind of printer that exists on this machine: a serial port (a
// pseudo terminal), a CUPS queue of a scheduler the test starts, an ePOS-Print endpoint on the
// loopback, and the installed-printer check of the Windows spooler kind.
#include "support/cups_test_server.h"
#include "loopback_epos_printer.h"
#include "pty_pair.h"
#include "receipt_fixtures.h"

#include "core/utils/sync_wait.h"
#include "features/printing/epos_service.h"
#include "features/printing/escpos_generator.h"
#include "features/printing/logo_raster_converter.h"
#include "features/printing/printer_manager.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/tcp_printer_connection.h"
#include "support/loopback_printer.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Each profile gets the id p1, which is why the tests read their status with statusOf(u"p1"). A
// second printer in the same manager needs an id of its own, set after this call, or both would
// share one status.
PrinterProfile profileOf(PrinterConnectionType kind, const QString &value)
{
    PrinterProfile profile = PrinterProfile::create();
    profile.id = u"p1"_s;
    profile.connectionType = kind;
    profile.value = value;
    return profile;
}

// Builds the bytes one part should produce, through the same formatter and generator the tests
// include, so a match shows that the manager sends the parts whole, in order and with nothing
// between them; it does not check the layout itself. Any type other than kot and customer falls
// through to the tax layout, so a combined type has to be built part by part and joined by the
// caller. The logo is not part of the result.
QByteArray partBytes(ReceiptType part, const ReceiptData &data, const PrinterCapabilities &caps)
{
    const int width = caps.charsPerLine;
    // As the printer gets it: the layout's signs in the printer's table.
    const ReceiptCharset charset = ReceiptCharset::forCodePage(caps.codepage);
    const QString text = part == ReceiptType::kot ? ReceiptFormatter::previewKot(data, width, charset)
                         : part == ReceiptType::customer
                             ? ReceiptFormatter::previewCustomer(data, width, charset)
                             : ReceiptFormatter::previewTax(data, width, charset);
    return ESCPOSGenerator::fromText(text, caps, PrinterManager::upiQrDataFor(part, data, caps));
}

// Shortens just the pause before a retry, so a failing job does not slow the run. The other bounds
// keep their defaults, and a test that needs a quick sweep or a longer send bound sets it on the
// returned copy.
PrinterManager::Timing fastTiming()
{
    PrinterManager::Timing t;
    t.retryPause = 1ms;
    return t;
}

// Reduces a log to its statuses, in order, so a whole sequence can be compared in one check
// without the errors and other details.
QList<PrinterConnectionStatus> statusesOf(const QList<PrinterStatusInfo> &seen)
{
    QList<PrinterConnectionStatus> out;
    for (const auto &info : seen)
        out.append(info.status);
    return out;
}

// Records the changes emitted after it is built, so it has to exist before the job whose statuses
// are checked. The slot captures this, so the log must stay at the same address while changes can
// arrive and must not be copied or moved.
struct StatusLog
{
    explicit StatusLog(PrinterStatus *status)
    {
        QObject::connect(status, &PrinterStatus::changed,
                         [this](const PrinterStatusInfo &info) { seen.append(info); });
    }
    QList<PrinterStatusInfo> seen;
};

const QByteArray EposSuccess = R"(<?xml version="1.0" encoding="utf-8"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>
<response success="true" code="" status="251658262" battery="0" xmlns="http://www.epson-pos.com/schemas/2011/03/epos-print"/>
</s:Body></s:Envelope>)";

// A clock the test moves on by hand.
struct TestClock
{
    // The start is fixed, so a run does not depend on the real time. Tests hand the manager a
    // lambda that reads this field by reference, and adding seconds here makes a connection look
    // idle without waiting.
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(19, 0));
};

} // namespace

// Runs two unplug cases on one manager: first while the connection was just used, where the status
// must turn unavailable, then after more than a minute idle, where it must not change. The port
// list, the counter and the clock are declared before the manager because its callbacks hold
// references to them and it has to be destroyed first.
TEST(PrinterManagerSerial, PrintsOnTheSerialPortAndNoticesItWasUnplugged)
{
    PtyPair pty;
    ASSERT_FALSE(pty.portName().isEmpty());
    QStringList ports{pty.portName()};
    // Counts the calls for the port list, which is how the test can tell that sweeps have run.
    int listings = 0;
    TestClock clock;
    PrinterManager::Dependencies deps;
    deps.serialPorts = [&] {
        ++listings;
        return ports;
    };
    deps.now = [&] { return clock.now; };
    auto timing = fastTiming();
    // The sweep runs on real time, every 20 ms, while idleness is measured with the test clock, so
    // the two can be steered apart.
    timing.sweepInterval = 20ms;
    PrinterManager manager(deps, timing);
    const PrinterProfile profile = profileOf(PrinterConnectionType::serial, pty.portName());
    const ReceiptData data = sampleReceipt();

    QByteArray got;
    // Takes in bytes on the master end whenever a running event loop sees them, so the terminal is
    // also emptied during a job and not just after it.
    QSocketNotifier readable(pty.master(), QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] { got += pty.readAvailable(); });
    ASSERT_TRUE(syncWait(manager.printJob(data, profile, ReceiptType::kot)).success);
    const QByteArray expected = partBytes(ReceiptType::kot, data, profile.capabilities);
    // A finished job does not mean that the bytes have already reached the master end, so this
    // waits for the length. The comparison is >= so that surplus bytes end the wait and then fail
    // the equality check below.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        got += pty.readAvailable();
        return got.size() >= expected.size();
    }));
    EXPECT_EQ(got, expected);

    // Unplugged while pooled: the next sweep finds the port gone.
    ports.clear();
    // The clock has not moved since the print, so the idle rule cannot drop the connection first;
    // the port missing from the list is what changes the status.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return manager.statusOf(u"p1"_s)->value().status == PrinterConnectionStatus::unavailable;
    }));
    const auto status = manager.statusOf(u"p1"_s)->value();
    EXPECT_EQ(status.error->type(), PrinterErrorType::usbDisconnect);
    EXPECT_EQ(status.error->message(), u"USB printer disconnected"_s);
    EXPECT_EQ(status.error->userMessage(), u"USB/serial printer disconnected"_s);

    // Plugged in again, printed, then idle for over a minute and unplugged: the idle step drops
    // the connection first, so the status stays as it was.
    ports = {pty.portName()};
    ASSERT_TRUE(syncWait(manager.printJob(data, profile, ReceiptType::customer)).success);
    // No event loop runs between moving the clock and clearing the list, so the next sweep sees
    // both at once: 61 seconds idle and the port gone.
    clock.now = clock.now.addSecs(61);
    ports.clear();
    const int before = listings;
    // Waits for two more listings: with before at 7 it ends at 9. One listing alone does not show
    // that its sweep has acted on the result, while a second one means that the earlier sweep had
    // its turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listings > before + 1; }));
    EXPECT_EQ(manager.statusOf(u"p1"_s)->value().status, PrinterConnectionStatus::connected);
}

// Tells a kept connection from a dropped one by the first status of the next job: connected
// straight away means the pooled one was reused, connecting means a new one had to be opened.
TEST(PrinterManagerSweep, ConnectionsIdleForAMinuteAreDroppedWithoutAStatusChange)
{
    LoopbackPrinter printer;
    TestClock clock;
    int sweeps = 0; // the sweep lists the serial ports once each time
    PrinterManager::Dependencies deps;
    // The profile value gives just the address; the port is the one the loopback printer was
    // given, copied into the lambda.
    deps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
        return std::make_shared<TcpPrinterConnection>(p.value, port);
    };
    deps.serialPorts = [&] {
        ++sweeps;
        return QStringList();
    };
    deps.now = [&] { return clock.now; };
    auto timing = fastTiming();
    timing.sweepInterval = 20ms;
    PrinterManager manager(deps, timing);
    const PrinterProfile profile = profileOf(PrinterConnectionType::network, u"127.0.0.1"_s);
    StatusLog log(manager.statusOf(u"p1"_s));
    // Returns false if two further sweeps do not come in time. Two are needed because the counter
    // goes up when the ports are listed, which may be before that sweep is done with the idle
    // connections.
    const auto sweepTwice = [&] {
        const int before = sweeps;
        return QTest::qWaitFor([&] { return sweeps >= before + 2; });
    };
    ASSERT_TRUE(syncWait(manager.printJob(sampleReceipt(), profile, ReceiptType::kot)).success);

    // Used 59 seconds ago: kept.
    clock.now = clock.now.addSecs(59);
    ASSERT_TRUE(sweepTwice());
    // Empties the log so that its first entry belongs to the next job.
    log.seen.clear();
    ASSERT_TRUE(syncWait(manager.printJob(sampleReceipt(), profile, ReceiptType::customer)).success);
    ASSERT_FALSE(log.seen.isEmpty());
    EXPECT_EQ(log.seen.first().status, PrinterConnectionStatus::connected); // reused

    // Reused just now, so the minute counts from there: 61 seconds later it is dropped, and the
    // printer still shows its last status.
    clock.now = clock.now.addSecs(61);
    // Serves as a count and as an index: with two entries logged it is 2, the sweeps must leave
    // the size at 2, and at(2) is then the first status of the next job.
    const qsizetype published = log.seen.size();
    ASSERT_TRUE(sweepTwice());
    EXPECT_EQ(log.seen.size(), published);
    ASSERT_TRUE(syncWait(manager.printJob(sampleReceipt(), profile, ReceiptType::tax)).success);
    EXPECT_EQ(log.seen.at(published).status, PrinterConnectionStatus::connecting);
}

TEST(PrinterManagerCups, PrintsThroughTheQueueAndReportsAMissingOne)
{
    // The test needs a scheduler of its own with this one queue, and is skipped, not failed, where
    // that cannot start.
    CupsTestServer cups({u"Kitchen_80"_s});
    if (!cups.isRunning())
        GTEST_SKIP() << "CUPS could not start here: " << cups.problem().toStdString();
    auto timing = fastTiming();
    timing.sendBound = 20s; // each part is one run of lp, slow on a busy machine
    PrinterManager manager({}, timing);
    const ReceiptData data = sampleReceipt();

    const PrinterProfile kitchen = profileOf(PrinterConnectionType::macCups, u"Kitchen_80"_s);
    ASSERT_TRUE(syncWait(manager.printJob(data, kitchen, ReceiptType::kotAndCustomer)).success);
    // The two parts of the combined job arrive in the queue's output as KOT first, then bill, with
    // nothing between them.
    const QByteArray expected = partBytes(ReceiptType::kot, data, kitchen.capabilities) +
                                partBytes(ReceiptType::customer, data, kitchen.capabilities);
    // lp hands the job to the scheduler and returns, so the output can appear after the job was
    // reported as successful.
    ASSERT_TRUE(cups.waitForPrinted(u"Kitchen_80"_s, expected.size()));
    EXPECT_EQ(cups.printed(u"Kitchen_80"_s), expected);

    PrinterProfile missing = profileOf(PrinterConnectionType::macCups, u"Bar_58"_s);
    // A separate id keeps the statuses of the missing queue apart from those of the kitchen
    // printer.
    missing.id = u"p2"_s;
    StatusLog log(manager.statusOf(u"p2"_s));
    const PrintResult result = syncWait(manager.printJob(data, missing, ReceiptType::kot));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error->type(), PrinterErrorType::offline);
    EXPECT_EQ(result.error->message(),
              u"CUPS queue not found — check the printer is installed and on"_s);
    // One connecting and unavailable pair for each of two attempts, then the final error once the
    // retry has failed too.
    EXPECT_EQ(statusesOf(log.seen),
              (QList{PrinterConnectionStatus::connecting, PrinterConnectionStatus::unavailable,
                     PrinterConnectionStatus::connecting, PrinterConnectionStatus::unavailable,
                     PrinterConnectionStatus::error}));
}

TEST(PrinterManagerSpooler, TheInstalledPrinterIsCheckedBeforeEveryConnection)
{
    struct Case
    {
        const char *name;
        QStringList installed;
        PrinterErrorType type;
        QString message;
        // The status published when one attempt fails. It differs by cause: a printer that is not
        // installed is unavailable, an unsupported kind is an error.
        PrinterConnectionStatus afterEachAttempt;
    };
    const Case cases[] = {
        {"uninstalled", {}, PrinterErrorType::offline,
         u"Windows printer not found — check it is installed"_s,
         PrinterConnectionStatus::unavailable},
        // The spooler job itself is Windows code.
        {"installed, on Linux", {u"EPSON TM-T82"_s}, PrinterErrorType::unsupported,
         u"windowsSpooler is not supported on this platform"_s, PrinterConnectionStatus::error},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrinterManager::Dependencies deps;
        // Replaces the list of installed printers, so the check can be tested without a Windows
        // spooler. The lambda refers to the current case, and the manager holding it ends with the
        // same loop pass.
        deps.windowsPrinters = [&] { return c.installed; };
        PrinterManager manager(deps, fastTiming());
        StatusLog log(manager.statusOf(u"p1"_s));
        const PrintResult result = syncWait(manager.printJob(
            sampleReceipt(), profileOf(PrinterConnectionType::windowsSpooler, u"EPSON TM-T82"_s),
            ReceiptType::customer));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error->type(), c.type);
        EXPECT_EQ(result.error->message(), c.message);
        // For the second case this reads connecting, error, connecting, error, error: the last
        // entry is the outcome of the job, not a third attempt.
        EXPECT_EQ(statusesOf(log.seen),
                  (QList{PrinterConnectionStatus::connecting, c.afterEachAttempt,
                         PrinterConnectionStatus::connecting, c.afterEachAttempt,
                         PrinterConnectionStatus::error}));
        // What a status display shows and what the caller gets back must be the same error.
        EXPECT_EQ(log.seen.last().error, result.error);
    }
}

TEST(PrinterManagerEpos, EachPartIsOneRequestAndTheStatusFollowsTheAnswers)
{
    LoopbackEposPrinter printer;
    printer.body = EposSuccess;
    EPOSService epos(EPOSService::Options{printer.port(), 1500ms, 1500ms});
    PrinterManager::Dependencies deps;
    // The manager gets a plain pointer to a local object, so the service is declared first and
    // outlives it.
    deps.epos = &epos;
    PrinterManager manager(deps, fastTiming());
    const PrinterProfile profile = profileOf(PrinterConnectionType::eposHttp, u"127.0.0.1"_s);
    StatusLog log(manager.statusOf(u"p1"_s));

    ASSERT_TRUE(
        syncWait(manager.printJob(sampleReceipt(), profile, ReceiptType::kotCustomerAndTax)).success);
    // The count is asserted because the lines below index into the list.
    ASSERT_EQ(printer.requests.size(), 3);
    EXPECT_TRUE(printer.requests[0].contains("KOT"));
    EXPECT_TRUE(printer.requests[2].contains("TAX INVOICE"));
    // The middle request has to be the customer bill, so the tax title must not show up in it.
    EXPECT_FALSE(printer.requests[1].contains("TAX INVOICE"));
    // A job accepted at the first attempt publishes no connecting status here, and three parts
    // give two connected entries, not one for each part.
    EXPECT_EQ(statusesOf(log.seen),
              (QList{PrinterConnectionStatus::connected, PrinterConnectionStatus::connected}));

    ASSERT_TRUE(syncWait(manager.testConnection(profile)).success);
    EXPECT_TRUE(printer.requests.last().contains("TEST PRINT"));
    EXPECT_EQ(syncWait(manager.checkAvailability(profile)), PrinterConnectionStatus::connected);

    // The printer answers, but refuses the page.
    printer.body = R"(<response success="false" code="EPTR_COVER_OPEN"/>)";
    const PrintResult refused = syncWait(manager.testConnection(profile));
    EXPECT_EQ(refused.error->type(), PrinterErrorType::connectionFailure);
    EXPECT_EQ(refused.error->message(), u"Printer did not accept the test print"_s);
    EXPECT_EQ(manager.statusOf(u"p1"_s)->value().status, PrinterConnectionStatus::error);
    // The refusing body stays in place, so the retry is refused as well and the job ends with the
    // rejection message.
    const PrintResult rejected = syncWait(manager.printJob(sampleReceipt(), profile, ReceiptType::kot));
    EXPECT_EQ(rejected.error->message(), u"Printer rejected the print job"_s);
}

// A printer that refused the bill of a KOT & Bill used to get the KOT again with the retry.
TEST(PrinterManagerEpos, ARetrySendsOnlyThePartsThePrinterRefused)
{
    const QByteArray refused = R"(<response success="false" code="EPTR_COVER_OPEN"/>)";
    struct Case
    {
        const char *name;
        // One answer for each request, in the order the requests arrive: KOT, bill, then the bill
        // again.
        QList<QByteArray> answers;
        bool success;
        // The parts accepted over both attempts. A failed job still lists the KOT, so a caller can
        // tell what is already on paper.
        QList<ReceiptType> printed;
    };
    const Case cases[] = {
        {"bill refused once", {EposSuccess, refused, EposSuccess}, true,
         {ReceiptType::kot, ReceiptType::customer}},
        {"bill refused twice", {EposSuccess, refused, refused}, false, {ReceiptType::kot}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackEposPrinter printer;
        printer.body = EposSuccess;
        printer.nextBodies = c.answers;
        EPOSService epos(EPOSService::Options{printer.port(), 1500ms, 1500ms});
        PrinterManager::Dependencies deps;
        deps.epos = &epos;
        PrinterManager manager(deps, fastTiming());
        const PrinterProfile profile = profileOf(PrinterConnectionType::eposHttp, u"127.0.0.1"_s);

        const PrintResult result =
            syncWait(manager.printJob(sampleReceipt(), profile, ReceiptType::kotAndCustomer));
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.printedParts, c.printed);
        // Both cases end at three requests: two in the first attempt and one in the retry. Sending
        // the KOT again would make it four.
        ASSERT_EQ(printer.requests.size(), 3);
        // Looks for KOT as the whole first line of a text element, with &#10; as the escaped line
        // break, so the same letters elsewhere in a bill do not count.
        EXPECT_TRUE(printer.requests[0].contains(">KOT&#10;"));
        for (const int i : {1, 2}) {
            EXPECT_FALSE(printer.requests[i].contains(">KOT&#10;"));
            EXPECT_TRUE(printer.requests[i].contains("Thank you for dining with us!"));
        }
    }
}

TEST(PrinterManagerEpos, AnAddressWithNoPrinterIsUnavailable)
{
    // Borrows a port from a printer that is destroyed at the end of the block, which leaves a port
    // number with no listener behind it.
    quint16 port = 0;
    {
        LoopbackEposPrinter gone;
        port = gone.port();
    }
    EPOSService epos(EPOSService::Options{port, 1500ms, 1500ms});
    PrinterManager::Dependencies deps;
    deps.epos = &epos;
    PrinterManager manager(deps, fastTiming());
    const PrinterProfile profile = profileOf(PrinterConnectionType::eposHttp, u"127.0.0.1"_s);
    EXPECT_EQ(syncWait(manager.checkAvailability(profile)), PrinterConnectionStatus::unavailable);
    const auto status = manager.statusOf(u"p1"_s)->value();
    EXPECT_EQ(status.error->type(), PrinterErrorType::offline);
    EXPECT_EQ(status.error->message(), u"No printer responding at this address"_s);
}

// Sends the same three-part job with a usable logo, a path to no file and a blank path. The last
// two must still succeed, with just the logo missing from the bytes.
TEST(PrinterManagerLogo, BillPartsCarryTheLogoAndAMissingLogoFileIsLeftOut)
{
    QTemporaryDir dir;
    QImage image(200, 80, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the white ground is filled in before the black block
    // is drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(20, 10, 160, 60, Qt::black);
    // Painting has to be finished before the image is saved.
    painter.end();
    const QString logoPath = dir.filePath(u"logo.png"_s);
    ASSERT_TRUE(image.save(logoPath));

    LoopbackPrinter printer;
    PrinterManager::Dependencies deps;
    deps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
        return std::make_shared<TcpPrinterConnection>(p.value, port);
    };
    PrinterManager manager(deps, fastTiming());
    PrinterProfile profile = profileOf(PrinterConnectionType::network, u"127.0.0.1"_s);
    // Raster logos are switched on explicitly, since the bill parts are expected to carry one.
    profile.capabilities = PrinterCapabilities::forPaperWidth(58).copyWith({.supportsRasterLogo = true});
    const auto &caps = profile.capabilities;

    QFile file(logoPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Makes the expected logo straight from the saved file, with the converter and generator
    // called directly and not through the manager.
    const auto raster = LogoRasterConverter::convert(file.readAll(), 384);
    ASSERT_TRUE(raster.has_value());
    const QByteArray logo = ESCPOSGenerator::rasterImage(raster->bytes, raster->width, raster->height);

    struct Case
    {
        const char *name;
        QString path;
        // The bytes expected before each bill part; empty where the logo is left out.
        QByteArray logo;
    };
    const Case cases[] = {
        {"logo", logoPath, logo},
        {"missing file", dir.filePath(u"gone.png"_s), {}},
        {"blank path", u"  "_s, {}},
    };
    // One printer serves all the cases and keeps what it received, so this is the offset where the
    // current case begins: if the first took 1000 bytes, the second is compared from 1000 on.
    qsizetype total = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReceiptData data = sampleReceipt();
        data.logoPath = c.path;
        ASSERT_TRUE(syncWait(manager.printJob(data, profile, ReceiptType::kotCustomerAndTax)).success);
        // The KOT never carries the logo, while the customer bill and the tax invoice each start
        // with their own copy.
        const QByteArray expected = partBytes(ReceiptType::kot, data, caps) + c.logo +
                                    partBytes(ReceiptType::customer, data, caps) + c.logo +
                                    partBytes(ReceiptType::tax, data, caps);
        ASSERT_TRUE(printer.waitForBytes(total + expected.size()));
        // mid(total) runs to the end of what was received, so extra bytes fail as well as missing
        // ones. Comparing inside EXPECT_TRUE keeps the raster bytes out of the failure message.
        EXPECT_TRUE(printer.received().mid(total) == expected);
        total += expected.size();
    }
}
