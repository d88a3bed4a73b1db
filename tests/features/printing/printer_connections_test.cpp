#include "support/cups_test_server.h"
#include "fake_bluetooth_channel.h"
#include "fake_winspool_api.h"
#include "pty_pair.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/sync_wait.h"
#include "features/printing/bluetooth_printer_connection.h"
#include "features/printing/mac_cups_printer_connection.h"
#include "features/printing/printer_stream.h"
#include "features/printing/printing_errors.h"
#include "features/printing/serial_printer_connection.h"
#include "features/printing/tcp_printer_connection.h"
#include "features/printing/windows_spooler_printer_connection.h"
#include "support/loopback_printer.h"
#include "support/refused_port.h"
#include "support/threaded_loopback_printer.h"

#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QByteArray receiptBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) % 256);
    return bytes;
}

// Opens the connection and sends the part: whether it counted as printed. A printer that ends
// the stream before the connect is seen through sends nothing.
bool sentWhole(TcpPrinterConnection &connection, const QByteArray &part)
{
    try {
        syncWait(connection.open());
        return syncWait(connection.sendRaw(part));
    } catch (const PrinterSocketError &) {
        return false;
    }
}

} // namespace

// ---- raw TCP ----

// Each send is a stream of its own, ended by this side and closed by the printer.
TEST(TcpPrinterConnection, DeliversEveryByteToThePrinterOneStreamPerSend)
{
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.isListening());
    TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port());
    EXPECT_FALSE(connection.isOpen());

    syncWait(connection.open());
    ASSERT_TRUE(connection.isOpen());
    const QByteArray first = receiptBytes(3000);
    const QByteArray second = "\x1b@second job\n\x1dV\x00"_ba;
    EXPECT_TRUE(syncWait(connection.sendRaw(first)));
    EXPECT_TRUE(syncWait(connection.sendRaw(second)));
    ASSERT_TRUE(printer.waitForBytes(first.size() + second.size()));
    EXPECT_EQ(printer.received(), first + second);
    EXPECT_EQ(printer.connectionCount(), 2);
    EXPECT_TRUE(connection.isOpen());

    syncWait(connection.close());
    EXPECT_FALSE(connection.isOpen());
}

// Leading zeros are decimal: read as octal, "127.000.000.010" would be another host.
TEST(TcpPrinterConnection, AnAddressWithLeadingZerosReachesThePrinterItNames)
{
    LoopbackPrinter printer(QHostAddress(u"127.0.0.10"_s));
    ASSERT_TRUE(printer.isListening());
    TcpPrinterConnection connection(u"127.000.000.010"_s, printer.port());
    syncWait(connection.open());
    EXPECT_TRUE(syncWait(connection.sendRaw("\x1b@"_ba)));
    EXPECT_TRUE(printer.waitForBytes(2));
}

TEST(TcpPrinterConnection, SendBeforeOpenSendsNothing)
{
    LoopbackPrinter printer;
    TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port());
    EXPECT_FALSE(syncWait(connection.sendRaw("\x1b@"_ba)));
    // Opened and sent to afterwards: the printer sees that one connection and those bytes only.
    syncWait(connection.open());
    EXPECT_TRUE(syncWait(connection.sendRaw("\x1b!"_ba)));
    ASSERT_TRUE(printer.waitForBytes(2));
    EXPECT_EQ(printer.connectionCount(), 1);
    EXPECT_EQ(printer.received(), "\x1b!"_ba);
}

TEST(TcpPrinterConnection, RefusedConnectionThrowsTheSocketError)
{
    const RefusedPort refused;
    ASSERT_NE(refused.port(), 0);
    TcpPrinterConnection connection(u"127.0.0.1"_s, refused.port());
    EXPECT_THROW(syncWait(connection.open()), PrinterSocketError);
    EXPECT_FALSE(connection.isOpen());
}

// A printer that hung up the line before the part goes out gets it on a new stream.
TEST(TcpPrinterConnection, APrinterThatHungUpTheIdleLineGetsThePartOnANewStream)
{
    LoopbackPrinter printer;
    TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port());
    syncWait(connection.open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.connectionCount() == 1; }));
    printer.hangUp();
    EXPECT_TRUE(syncWait(connection.sendRaw("\x1b@"_ba)));
    EXPECT_EQ(printer.connectionCount(), 2);
    EXPECT_TRUE(printer.waitForBytes(2));
}

// A part counts only when the printer took all of it: a reset before the end, or a printer that
// never closes the stream it was sent, fails the send with a reason.
TEST(TcpPrinterConnection, APartThePrinterDidNotTakeWholeFails)
{
    struct Case
    {
        const char *name;
        LoopbackPrinter::Mode mode;
    };
    const Case cases[] = {
        {"reset after 100 bytes", LoopbackPrinter::Mode::reset},
        {"never reads", LoopbackPrinter::Mode::stall},
        // Reads 100 bytes of a part longer than its window, then ends its side: it counted as
        // printed.
        {"half-closes after 100 bytes", LoopbackPrinter::Mode::halfClose},
        {"never confirms the end", LoopbackPrinter::Mode::holdOpen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPrinter printer;
        printer.setMode(c.mode, 100);
        TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port());
        syncWait(connection.open());
        EXPECT_FALSE(syncWait(connection.sendRaw(receiptBytes(60000))));
        EXPECT_TRUE(connection.lastError().has_value());
        EXPECT_FALSE(connection.isOpen());
    }
}

// A printer that reset the stream part-way counted as printed: the probe at the end of the
// stream took the reset's error with it, after which the stream read as ended cleanly and the
// send queue as empty. Whatever the point of the reset, the part is not printed; once every byte
// was handed over it may be on paper (never sent again by itself), before that it is not.
TEST(TcpPrinterConnection, APrinterThatResetsAfterAnyNumberOfBytesIsNeverPrinted)
{
    const QByteArray part = receiptBytes(467); // the size of a short KOT
    const std::pair<const char *, qsizetype> sizes[] = {
        {"0 bytes", 0},       {"1 byte", 1},
        {"64 bytes", 64},     {"half", part.size() / 2},
        {"all but one", part.size() - 1}, {"all", part.size()},
    };
    // The printer on this event loop: its reset arrives once the till is waiting for the end.
    for (const auto &[name, resetAfter] : sizes) {
        SCOPED_TRACE(std::string("same loop, ") + name);
        LoopbackPrinter printer;
        printer.setMode(LoopbackPrinter::Mode::resetEach, resetAfter);
        TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port());
        syncWait(connection.open());
        EXPECT_FALSE(syncWait(connection.sendRaw(part)));
        ASSERT_TRUE(connection.lastError().has_value());
        EXPECT_FALSE(connection.isOpen());
        EXPECT_LE(printer.received().size(), resetAfter);
        // The reset came after every byte left: only the end is unsure.
        EXPECT_TRUE(connection.lastSendWroteAll());
    }
    // The printer on a thread of its own, as a real one is, and the till's event loop busy with
    // a rush (each turn takes a few milliseconds): the reset is already there when the till ends
    // the stream, and the till's probe of the stream used to swallow it.
    QTimer rush;
    QObject::connect(&rush, &QTimer::timeout, [] { std::this_thread::sleep_for(3ms); });
    rush.start(0);
    for (const auto &[name, resetAfter] : sizes) {
        SCOPED_TRACE(std::string("own thread, ") + name);
        ThreadedLoopbackPrinter printer(resetAfter);
        TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port());
        const bool sent = sentWhole(connection, part);
        EXPECT_FALSE(sent);
        EXPECT_LE(printer.received().size(), resetAfter);
    }
    rush.stop();
    // A printer that takes it all and closes cleanly printed it.
    ThreadedLoopbackPrinter whole;
    TcpPrinterConnection connection(u"127.0.0.1"_s, whole.port());
    syncWait(connection.open());
    EXPECT_TRUE(syncWait(connection.sendRaw(part)));
    EXPECT_TRUE(whole.waitForBytes(part.size()));
}

// A printer that hangs up the moment it is reached, reading nothing, refused the job: the connect
// or the send fails with a reason (a reset during the connect used to leave the socket
// "connecting" until the time ran out).
TEST(TcpPrinterConnection, APrinterThatHangsUpAtOnceRefusesTheJob)
{
    for (const auto mode : {LoopbackPrinter::Mode::hangUpAtOnce, LoopbackPrinter::Mode::resetAtOnce}) {
        SCOPED_TRACE(int(mode));
        LoopbackPrinter printer;
        printer.setMode(mode);
        TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port());
        bool sent = false;
        try {
            syncWait(connection.open());
            sent = syncWait(connection.sendRaw(receiptBytes(467)));
            EXPECT_TRUE(connection.lastError().has_value());
        } catch (const PrinterSocketError &error) {
            EXPECT_FALSE(QString::fromUtf8(error.what()).contains(u"timed out"_s));
        }
        EXPECT_FALSE(sent);
        EXPECT_TRUE(printer.received().isEmpty());
    }
}

// ---- serial ----

TEST(SerialPrinterConnection, OpensAt9600Baud8N1AndDeliversTheBytes)
{
    PtyPair pty;
    ASSERT_FALSE(pty.portName().isEmpty());
    SerialPrinterConnection connection(pty.portName(), {0ms, 2000ms});
    syncWait(connection.open());
    ASSERT_TRUE(connection.isOpen());

    // Read the port's settings back through a second descriptor of the same terminal.
    const int fd = ::open(QFile::encodeName(pty.portName()).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&settings), B9600);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & CSTOPB, 0u);

    const QByteArray bytes = "\x1b@\x1b\x61\x01Kavrel\n\x1dV\x42\x00"_ba;
    EXPECT_TRUE(syncWait(connection.sendRaw(bytes)));
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        got += pty.readAvailable();
        return got.size() >= bytes.size();
    }));
    EXPECT_EQ(got, bytes); // raw: no byte translated on the way

    syncWait(connection.close());
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(syncWait(connection.sendRaw(bytes)));
}

// A port that takes only part of a write at a time: the rest follows as it drains, and no byte
// goes out twice (the whole job used to be counted as failed and sent again from the start).
TEST(SerialPrinterConnection, AShortWriteIsContinuedNotRestarted)
{
    PtyPair pty;
    ASSERT_FALSE(pty.portName().isEmpty());
    SerialPrinterConnection connection(pty.portName(), {0ms, 20000ms});
    syncWait(connection.open());

    const QByteArray bytes = receiptBytes(256 * 1024); // far more than the terminal buffers
    QByteArray got;
    QSocketNotifier readable(pty.master(), QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] { got += pty.readAvailable(); });

    EXPECT_TRUE(syncWait(connection.sendRaw(bytes)));
    // A marker after it: once the marker is in, whatever the write sent has arrived.
    EXPECT_TRUE(syncWait(connection.sendRaw("\x1b@"_ba)));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        got += pty.readAvailable();
        return got.endsWith("\x1b@"_ba) && got.size() >= bytes.size() + 2;
    }, 10000));
    EXPECT_EQ(got.size(), bytes.size() + 2);
    EXPECT_TRUE(got == bytes + "\x1b@"_ba);
}

TEST(SerialPrinterConnection, APortThatNeverDrainsFailsWhenTheWriteBudgetEnds)
{
    PtyPair pty;
    ASSERT_FALSE(pty.portName().isEmpty());
    SerialPrinterConnection connection(pty.portName(), {0ms, 200ms});
    syncWait(connection.open());
    // Nobody reads the other side.
    EXPECT_FALSE(syncWait(connection.sendRaw(receiptBytes(256 * 1024))));
}

TEST(SerialPrinterConnection, APortThatCannotBeOpenedNamesThePort)
{
    SerialPrinterConnection connection(u"/dev/kavrel-no-such-port"_s, {0ms, 200ms});
    try {
        syncWait(connection.open());
        FAIL() << "opened a missing port";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Could not open serial port /dev/kavrel-no-such-port"_s);
    }
    EXPECT_FALSE(connection.isOpen());
}

// ---- Bluetooth (the radio is faked at its channel) ----

TEST(BluetoothPrinterConnection, OpenFailsWithoutPermissionOrWhenRefused)
{
    struct Case
    {
        const char *name;
        bool permission;
        bool accept;
        QString message;
        QStringList calls;
    };
    const Case cases[] = {
        {"no permission", false, true, u"Bluetooth permission not granted"_s, {}},
        {"refused", true, false, u"Could not connect to Bluetooth printer 66:22:B3:01:9C:10"_s,
         {u"connect 66:22:B3:01:9C:10"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto state = std::make_shared<FakeBluetoothState>();
        state->permission = c.permission;
        state->acceptConnect = c.accept;
        BluetoothPrinterConnection connection(u"66:22:B3:01:9C:10"_s,
                                              std::make_unique<FakeBluetoothChannel>(state));
        try {
            syncWait(connection.open());
            ADD_FAILURE() << "opened";
        } catch (const AppException &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_FALSE(connection.isOpen());
        EXPECT_EQ(state->calls, c.calls);
    }
}

TEST(BluetoothPrinterConnection, WritesThroughTheChannelOnlyWhileConnected)
{
    auto state = std::make_shared<FakeBluetoothState>();
    BluetoothPrinterConnection connection(u"66:22:B3:01:9C:10"_s,
                                          std::make_unique<FakeBluetoothChannel>(state));
    EXPECT_FALSE(syncWait(connection.sendRaw("early"_ba)));
    syncWait(connection.open());
    EXPECT_TRUE(connection.isOpen());
    syncWait(connection.open()); // already connected: no second link
    EXPECT_TRUE(syncWait(connection.sendRaw("\x1b@bill"_ba)));
    state->acceptWrite = false;
    EXPECT_FALSE(syncWait(connection.sendRaw("lost"_ba)));
    syncWait(connection.close());
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(syncWait(connection.sendRaw("late"_ba)));
    EXPECT_EQ(state->written, "\x1b@bill"_ba);
    EXPECT_EQ(state->calls, (QStringList{u"connect 66:22:B3:01:9C:10"_s, u"write 6"_s,
                                         u"write 4"_s, u"disconnect"_s}));
}

// ---- Windows spooler (the spooler is faked at its functions) ----

TEST(WindowsSpoolerPrinterConnection, RawJobAnswersAndAlwaysEndsWhatItStarted)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeWinspoolState &)> setUp;
        bool success;
        QString error;
        QStringList calls;
    };
    const QStringList all{u"OpenPrinterW"_s,   u"StartDocPrinterW 1"_s, u"StartPagePrinter"_s,
                          u"WritePrinter"_s,   u"EndPagePrinter"_s,     u"EndDocPrinter"_s,
                          u"ClosePrinter"_s};
    const Case cases[] = {
        {"printed", [](FakeWinspoolState &) {}, true, {}, all},
        {"queue removed",
         [](FakeWinspoolState &s) { s.failOpen = true, s.errorCode = 1801; },
         false,
         u"Opening the Windows printer queue failed — This printer queue no longer exists — it "
         u"may have been renamed or uninstalled (Windows error 1801)"_s,
         {u"OpenPrinterW"_s}},
        {"spooler stopped",
         [](FakeWinspoolState &s) { s.failOpen = true, s.errorCode = 1722; },
         false,
         u"Opening the Windows printer queue failed — The Windows Print Spooler service is not "
         u"responding — try restarting it from Windows Services (Windows error 1722)"_s,
         {u"OpenPrinterW"_s}},
        {"document refused",
         [](FakeWinspoolState &s) { s.failStartDoc = true, s.errorCode = 5; },
         false,
         u"Starting the print job failed — Windows denied access to the printer — another "
         u"program may be using it, or it needs to be run as the same user who installed it "
         u"(Windows error 5)"_s,
         {u"OpenPrinterW"_s, u"StartDocPrinterW 1"_s, u"ClosePrinter"_s}},
        {"page refused",
         [](FakeWinspoolState &s) { s.failStartPage = true, s.errorCode = 21; },
         false,
         u"Starting the page failed — The printer is not ready — check it is powered on and has "
         u"paper (Windows error 21)"_s,
         {u"OpenPrinterW"_s, u"StartDocPrinterW 1"_s, u"StartPagePrinter"_s, u"EndDocPrinter"_s,
          u"ClosePrinter"_s}},
        {"short write",
         [](FakeWinspoolState &s) { s.acceptBytes = 100; },
         false,
         u"Writing to the printer — only 100 of 300 bytes were accepted"_s,
         all},
        {"write failed",
         [](FakeWinspoolState &s) { s.failWrite = true, s.errorCode = 9999; },
         false,
         u"Writing to the printer failed — An unexpected Windows printing error occurred "
         u"(Windows error 9999)"_s,
         all},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto state = std::make_shared<FakeWinspoolState>();
        c.setUp(*state);
        FakeWinspoolApi api(state);
        const auto result =
            WindowsSpoolerPrinterConnection::printRaw(api, u"EPSON TM-T82"_s, receiptBytes(300));
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.error.value_or(QString()), c.error);
        EXPECT_EQ(state->calls, c.calls);
        EXPECT_EQ(state->openedName, u"EPSON TM-T82"_s);
    }
}

TEST(WindowsSpoolerPrinterConnection, SendRunsTheJobOnAWorkerAndKeepsTheLastError)
{
    auto state = std::make_shared<FakeWinspoolState>();
    WindowsSpoolerPrinterConnection connection(u"Counter"_s, FakeWinspoolApi::factory(state));
    syncWait(connection.open());
    EXPECT_FALSE(connection.isOpen());

    state->failOpen = true;
    state->errorCode = 2;
    EXPECT_FALSE(syncWait(connection.sendRaw("\x1b@"_ba)));
    EXPECT_EQ(connection.lastError(),
              u"Opening the Windows printer queue failed — This printer queue no longer exists — "
              u"it may have been renamed or uninstalled (Windows error 2)"_s);

    state->failOpen = false;
    state->calls.clear();
    const QByteArray bytes = receiptBytes(500);
    EXPECT_TRUE(syncWait(connection.sendRaw(bytes)));
    EXPECT_EQ(connection.lastError(), std::nullopt);
    EXPECT_EQ(state->written, bytes);
    EXPECT_EQ(state->docName, u"Kavrel Receipt"_s);
    EXPECT_EQ(state->dataType, u"RAW"_s);
}

TEST(WindowsSpoolerPrinterConnection, WithoutASpoolerEverySendFails)
{
    WindowsSpoolerPrinterConnection connection(u"Counter"_s,
                                               [] { return std::unique_ptr<WinspoolApi>(); });
    EXPECT_FALSE(syncWait(connection.sendRaw("\x1b@"_ba)));
    EXPECT_TRUE(connection.lastError().has_value());
}

// ---- CUPS (a real scheduler of the test's own) ----

TEST(MacCupsPrinterConnection, RawJobReachesTheQueueUnchanged)
{
    CupsTestServer cups({u"Kitchen_80"_s});
    if (!cups.isRunning())
        GTEST_SKIP() << "CUPS could not start here: " << cups.problem().toStdString();

    MacCupsPrinterConnection connection(u"Kitchen_80"_s);
    syncWait(connection.open());
    const QByteArray bytes = "\x1b@\x1b!\x30KOT #12\n\x00\x01\xff\x1dV\x42\x00"_ba + receiptBytes(2000);
    EXPECT_TRUE(syncWait(connection.sendRaw(bytes)));
    ASSERT_TRUE(cups.waitForPrinted(u"Kitchen_80"_s, bytes.size()));
    EXPECT_EQ(cups.printed(u"Kitchen_80"_s), bytes);

    MacCupsPrinterConnection missing(u"No_Such_Queue"_s);
    EXPECT_FALSE(syncWait(missing.sendRaw(bytes)));
}

// Printers that end their side of the stream early: one that ends it the moment it is reached
// and reads on, one that reads the whole job and closes before the till ends the stream, and
// one that reads half and closes. A part counts as printed only when the printer took it whole,
// never twice; a part the printer took whole but whose end the till could not see is reported
// as one that may have printed, so that no Retry prints it again unasked.
TEST(TcpPrinterConnection, APrinterThatEndsItsSideEarlyIsCountedByWhatItTook)
{
    const QByteArray part = receiptBytes(467);
    const struct
    {
        const char *name;
        bool endsItsSideAtOnce;
        qsizetype reads;             // then closes
        std::optional<bool> printed; // none: either, as the timing falls
    } cases[] = {
        {"ends its side at once, reads it all", true, ThreadedLoopbackPrinter::NoLimit, {}},
        {"reads it all, then closes", false, part.size(), {}},
        {"reads half, then closes", false, part.size() / 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ThreadedLoopbackPrinter printer(c.reads);
        printer.setEnding(ThreadedLoopbackPrinter::Ending::close);
        printer.setEndsItsSideAtOnce(c.endsItsSideAtOnce);
        TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port());
        const bool sent = sentWhole(connection, part);
        if (c.printed)
            EXPECT_EQ(sent, *c.printed);
        if (sent) {
            EXPECT_TRUE(printer.waitForBytes(part.size()));
            EXPECT_EQ(printer.received(), part);
        } else {
            EXPECT_TRUE(connection.lastError().has_value());
            EXPECT_LE(printer.received().size(), part.size());
            if (printer.received().size() == part.size())
                EXPECT_TRUE(connection.lastSendWroteAll()) << "took it whole: may have printed";
        }
    }
}

namespace {

// Waits on the event loop until the watch has settled, or the deadline passed.
bool settles(const std::shared_ptr<PendingPrint> &watch, std::chrono::milliseconds deadline = 10s)
{
    return QTest::qWaitFor([&] { return watch->isSettled(); }, int(deadline.count()));
}

} // namespace

// A printer that stalls took the KOT into its buffer and printed it 35 s later; the till had
// long counted it as not printed. A part written whole to a stream the printer still holds open
// is watched on for the printer's own time-out: printed once the printer takes it and closes,
// failed on a reset, unknown when the time-out passes in silence.
TEST(TcpPrinterConnection, APartHeldOpenByAStalledPrinterIsWatchedForThePrintersOwnTimeOut)
{
    const QByteArray part = receiptBytes(467);
    enum class Then
    {
        readsItAll,
        resets,
        staysSilent
    };
    const struct
    {
        const char *name;
        Then then;
        PendingPrint::Outcome outcome;
    } cases[] = {
        {"reads it all after the stall", Then::readsItAll, PendingPrint::Outcome::printed},
        {"resets after the stall", Then::resets, PendingPrint::Outcome::failed},
        {"stays silent past its time-out", Then::staysSilent, PendingPrint::Outcome::unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPrinter printer;
        printer.setMode(LoopbackPrinter::Mode::stall);
        TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port(),
                                        c.then == Then::staysSilent ? 1500ms : 60s);
        EXPECT_FALSE(sentWhole(connection, part)); // not confirmed within the send's wait
        EXPECT_TRUE(connection.lastSendWroteAll());
        const std::shared_ptr<PendingPrint> watch = connection.lastSendPending();
        ASSERT_NE(watch, nullptr);
        EXPECT_FALSE(watch->isSettled());
        if (c.then == Then::readsItAll)
            printer.resume();
        else if (c.then == Then::resets)
            printer.hangUp();
        ASSERT_TRUE(settles(watch));
        EXPECT_EQ(watch->outcome(), c.outcome);
        if (c.outcome == PendingPrint::Outcome::printed)
            EXPECT_EQ(printer.received(), part);
        else
            EXPECT_FALSE(watch->reason().isEmpty());
    }
}

namespace {

// The raw stream as a system gives it that cannot count the bytes the printer has not taken
// (Winsock before Windows 10 1703): everything else is the system's own.
class UncountedStream final : public PrinterStream
{
public:
    explicit UncountedStream(std::unique_ptr<PrinterStream> real) : m_real(std::move(real))
    {
        connect(m_real.get(), &PrinterStream::readable, this, &PrinterStream::readable);
    }
    Read peek() override { return m_real->peek(); }
    Read read() override { return m_real->read(); }
    void endWriting() override { m_real->endWriting(); }
    std::optional<qint64> untaken() override { return std::nullopt; }

private:
    std::unique_ptr<PrinterStream> m_real;
};

} // namespace

// On the counter PCs a printer that reset part-way counted as printed: the ending there looked
// only at whether Qt's socket still read connected. Every system ends the stream the same way;
// where the system cannot tell whether the printer took every byte, a part written whole is
// never counted printed by a close alone: it may have printed.
TEST(TcpPrinterConnection, WhereUntakenBytesCannotBeCountedACloseIsNeverCountedPrinted)
{
    const QByteArray part = receiptBytes(467);
    const auto uncounted = [](QTcpSocket &socket,
                              qint64 written) -> std::unique_ptr<PrinterStream> {
        std::unique_ptr<PrinterStream> real = takePrinterStream(socket, written);
        if (!real)
            return nullptr;
        return std::make_unique<UncountedStream>(std::move(real));
    };
    const struct
    {
        const char *name;
        qsizetype reads;
        ThreadedLoopbackPrinter::Ending ending;
    } cases[] = {
        {"reads it all and closes cleanly", ThreadedLoopbackPrinter::NoLimit,
         ThreadedLoopbackPrinter::Ending::close},
        {"reads half and closes", part.size() / 2, ThreadedLoopbackPrinter::Ending::close},
        {"resets after 64 bytes", 64, ThreadedLoopbackPrinter::Ending::reset},
        {"resets after it all", part.size(), ThreadedLoopbackPrinter::Ending::reset},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ThreadedLoopbackPrinter printer(c.reads);
        printer.setEnding(c.ending);
        TcpPrinterConnection connection(u"127.0.0.1"_s, printer.port(), 60s, uncounted);
        EXPECT_FALSE(sentWhole(connection, part));
        EXPECT_TRUE(connection.lastError().has_value());
        EXPECT_FALSE(connection.isOpen());
    }
    // Where the system counts them, the same printer's clean close is a print.
    ThreadedLoopbackPrinter whole;
    TcpPrinterConnection counted(u"127.0.0.1"_s, whole.port());
    EXPECT_TRUE(sentWhole(counted, part));
}
