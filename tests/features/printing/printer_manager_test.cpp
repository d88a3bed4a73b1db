#include "receipt_fixtures.h"

#include "core/utils/signal_await.h"
#include "core/utils/sync_wait.h"
#include "features/printing/escpos_generator.h"
#include "features/printing/printer_address.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printing_errors.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/tcp_printer_connection.h"
#include "features/printing/time_budget.h"
#include "support/loopback_printer.h"
#include "support/queued_calls.h"

#include "core/exceptions/app_exception.h"

#include <QFile>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

PrinterProfile networkProfile(const QString &id, const QString &value = u"127.0.0.1"_s)
{
    PrinterProfile profile = PrinterProfile::create();
    profile.id = id;
    profile.value = value;
    return profile;
}

// The ESC/POS stream of one part as the printer must receive it (no logo).
QByteArray partBytes(ReceiptType part, const ReceiptData &data, const PrinterProfile &profile)
{
    const int width = profile.capabilities.charsPerLine;
    // As the printer gets it: the layout's signs in the printer's table.
    const ReceiptCharset charset = ReceiptCharset::forCodePage(profile.capabilities.codepage);
    const QString text = part == ReceiptType::kot ? ReceiptFormatter::previewKot(data, width, charset)
                         : part == ReceiptType::customer
                             ? ReceiptFormatter::previewCustomer(data, width, charset)
                             : ReceiptFormatter::previewTax(data, width, charset);
    return ESCPOSGenerator::fromText(text, profile.capabilities,
                                     PrinterManager::upiQrDataFor(part, data, profile.capabilities));
}

// Every network profile goes to the loopback printer's port.
PrinterManager::Dependencies toLoopback(const LoopbackPrinter &printer)
{
    PrinterManager::Dependencies deps;
    deps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
        return std::make_shared<TcpPrinterConnection>(p.value, port);
    };
    return deps;
}

PrinterManager::Timing fastTiming()
{
    PrinterManager::Timing t;
    t.retryPause = 1ms;
    return t;
}

// A printer that is switched on but does not answer: a listening socket whose accept queue is
// full, so the system drops every further connection request and a connect just waits.
class UnansweringPrinter
{
public:
    UnansweringPrinter()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Fill the accept queue (it holds one more than the backlog).
        for (int i = 0; i < 2; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.append(filler);
        }
        // The handshakes of the fillers are the system's: wait until both have connected.
        for (const int fd : std::as_const(m_fillers)) {
            pollfd connecting{fd, POLLOUT, 0};
            (void)::poll(&connecting, 1, 10000);
        }
    }
    ~UnansweringPrinter()
    {
        for (const int fd : m_fillers)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};

// A printer connection that the test holds up: open or send wait until released. For the
// orderings that real sockets cannot pin down (a send that is still going on when the job's time
// runs out).
struct GateState
{
    bool holdOpen = false;
    bool holdSend = false;
    int opens = 0;
    int closes = 0;
    QList<QByteArray> sent;
    TimeBudgetDetail::Finish release;

    void open()
    {
        holdOpen = holdSend = false;
        emit release.fired();
    }
};

class GateConnection final : public PrinterConnection
{
public:
    explicit GateConnection(std::shared_ptr<GateState> s) : m_s(std::move(s)) {}
    QCoro::Task<> open() override
    {
        const auto s = m_s;
        ++s->opens;
        if (s->holdOpen)
            co_await SignalAwait(&s->release, &TimeBudgetDetail::Finish::fired);
        m_open = true;
    }
    QCoro::Task<> close() override
    {
        ++m_s->closes;
        m_open = false;
        co_return;
    }
    [[nodiscard]] bool isOpen() const override { return m_open; }
    QCoro::Task<bool> sendRaw(QByteArray bytes) override
    {
        const auto s = m_s;
        if (s->holdSend)
            co_await SignalAwait(&s->release, &TimeBudgetDetail::Finish::fired);
        s->sent.append(bytes);
        co_return true;
    }

private:
    std::shared_ptr<GateState> m_s;
    bool m_open = false;
};

// A printer connection that answers each send as it is told: printed, failed before every byte
// was written, or failed with every byte written (only the end unsure).
struct ScriptState
{
    QList<std::pair<bool, bool>> answers; // (printed, wrote every byte), in send order
    QHash<QByteArray, QString> names;     // the bytes of each part, to name what was sent
    QStringList sent;
    int opensLeft = -1; // opens that succeed before the printer is gone; -1: all of them
};

class ScriptedConnection final : public PrinterConnection
{
public:
    explicit ScriptedConnection(std::shared_ptr<ScriptState> s) : m_s(std::move(s)) {}
    QCoro::Task<> open() override
    {
        if (m_s->opensLeft == 0)
            throw PrinterSocketError(u"Connection refused"_s);
        if (m_s->opensLeft > 0)
            --m_s->opensLeft;
        m_open = true;
        co_return;
    }
    QCoro::Task<> close() override
    {
        m_open = false;
        co_return;
    }
    [[nodiscard]] bool isOpen() const override { return m_open; }
    QCoro::Task<bool> sendRaw(QByteArray bytes) override
    {
        m_s->sent << m_s->names.value(bytes, u"?"_s);
        const auto [printed, wroteAll] =
            m_s->answers.isEmpty() ? std::pair{true, true} : m_s->answers.takeFirst();
        m_wroteAll = wroteAll;
        m_wroteNothing = !printed && !wroteAll;
        co_return printed;
    }
    [[nodiscard]] bool lastSendWroteAll() const override { return m_wroteAll; }
    [[nodiscard]] bool lastSendWroteNothing() const override { return m_wroteNothing; }

private:
    std::shared_ptr<ScriptState> m_s;
    bool m_open = false;
    bool m_wroteAll = false;
    bool m_wroteNothing = false;
};

PrinterManager::Dependencies toGate(const std::shared_ptr<GateState> &gate)
{
    PrinterManager::Dependencies deps;
    deps.makeConnection = [gate](const PrinterProfile &) {
        return std::make_shared<GateConnection>(gate);
    };
    return deps;
}

// Starts a print and keeps its answer, so several can be in flight at once.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> print, std::optional<T> *into)
{
    *into = co_await std::move(print);
}

// Every status a printer publishes, in order.
struct StatusLog
{
    explicit StatusLog(PrinterStatus *status)
    {
        QObject::connect(status, &PrinterStatus::changed,
                         [this](const PrinterStatusInfo &info) { seen.append(info); });
    }
    [[nodiscard]] QList<PrinterConnectionStatus> statuses() const
    {
        QList<PrinterConnectionStatus> out;
        for (const auto &info : seen)
            out.append(info.status);
        return out;
    }
    QList<PrinterStatusInfo> seen;
};

} // namespace

TEST(PrinterManager, PrintsEachPartOnTheNetworkPrinterOnAStreamOfItsOwn)
{
    LoopbackPrinter printer;
    PrinterManager::Dependencies deps = toLoopback(printer);
    std::shared_ptr<TcpPrinterConnection> lastMade;
    deps.makeConnection = [port = printer.port(), &lastMade](const PrinterProfile &p) {
        lastMade = std::make_shared<TcpPrinterConnection>(p.value, port);
        return lastMade;
    };
    PrinterManager manager(deps, fastTiming());
    const PrinterProfile profile = networkProfile(u"p1"_s);
    const ReceiptData data = sampleReceipt();
    StatusLog log(manager.statusOf(u"p1"_s));
    EXPECT_EQ(manager.statusOf(u"p1"_s), manager.statusOf(u"p1"_s));

    const PrintResult result =
        syncWait(manager.printJob(data, profile, ReceiptType::kotCustomerAndTax));
    ASSERT_TRUE(result.success) << result.failureMessage().toStdString();
    // One stream per part, kitchen ticket first; only the bill parts carry the payment QR.
    const QByteArray expected = partBytes(ReceiptType::kot, data, profile) +
                                partBytes(ReceiptType::customer, data, profile) +
                                partBytes(ReceiptType::tax, data, profile);
    ASSERT_TRUE(printer.waitForBytes(expected.size()));
    EXPECT_EQ(printer.received(), expected);
    EXPECT_EQ(log.statuses(),
              (QList{PrinterConnectionStatus::connecting, PrinterConnectionStatus::connected,
                     PrinterConnectionStatus::connected}));

    EXPECT_EQ(printer.connectionCount(), 3);

    // The next job goes through the pooled connection, which needs no set-up again, on a
    // stream of its own.
    log.seen.clear();
    EXPECT_TRUE(syncWait(manager.printJob(data, profile, ReceiptType::kot)).success);
    ASSERT_TRUE(printer.waitForBytes(expected.size() + partBytes(ReceiptType::kot, data, profile).size()));
    EXPECT_EQ(printer.connectionCount(), 4);
    EXPECT_EQ(log.statuses(),
              (QList{PrinterConnectionStatus::connected, PrinterConnectionStatus::connected}));
}

// The second attempt of a KOT & Bill used to send every part again: a printer that hung up after
// the KOT gave the kitchen two KOTs, and the dish was cooked twice. It sends only what did not
// print, and never a part whose every byte was written (only its end was unsure): that one waits
// for the cashier's Retry.
TEST(PrinterManager, ASecondAttemptSendsOnlyThePartsNotYetDelivered)
{
    struct Case
    {
        const char *name;
        QList<std::pair<bool, bool>> script; // (printed, wrote every byte) of each send
        bool success;
        QList<ReceiptType> printed;
        QStringList sent; // the parts sent, in order
    };
    const Case cases[] = {
        {"the bill dropped part-way",
         {{true, true}, {false, false}, {true, true}, {true, true}},
         true,
         {ReceiptType::kot, ReceiptType::customer, ReceiptType::tax},
         {u"kot"_s, u"customer"_s, u"tax"_s, u"customer"_s}},
        {"the bill written whole, its end unsure",
         {{true, true}, {false, true}, {true, true}},
         false,
         {ReceiptType::kot, ReceiptType::tax},
         {u"kot"_s, u"customer"_s, u"tax"_s}},
    };
    const ReceiptData data = sampleReceipt();
    const PrinterProfile profile = networkProfile(u"p1"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<ScriptState>();
        script->answers = c.script;
        for (const ReceiptType part : {ReceiptType::kot, ReceiptType::customer, ReceiptType::tax})
            script->names.insert(partBytes(part, data, profile), Enums::name(part));
        PrinterManager::Dependencies deps;
        deps.makeConnection = [script](const PrinterProfile &) {
            return std::make_shared<ScriptedConnection>(script);
        };
        PrinterManager manager(deps, fastTiming());
        const PrintResult result =
            syncWait(manager.printJob(data, profile, ReceiptType::kotCustomerAndTax));
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.printedParts, c.printed);
        EXPECT_EQ(script->sent, c.sent);
        if (!c.success) {
            ASSERT_TRUE(result.error.has_value());
            EXPECT_EQ(result.error->type(), PrinterErrorType::partialPrint);
        }
    }
}

// A printer that dropped the line after the KOT and the first bytes of the bill used to count
// the bill as printed: its bytes had been handed to the socket. A part counts only when the
// printer took all of it and closed the stream cleanly.
TEST(PrinterManager, APrinterThatResetsMidJobFailsWithTheUnprintedPart)
{
    LoopbackPrinter printer;
    PrinterManager manager(toLoopback(printer), fastTiming());
    const PrinterProfile profile = networkProfile(u"p1"_s);
    const ReceiptData data = sampleReceipt();
    const QByteArray kot = partBytes(ReceiptType::kot, data, profile);
    const QByteArray bill = partBytes(ReceiptType::customer, data, profile);

    printer.setMode(LoopbackPrinter::Mode::reset, kot.size() + 10);
    const PrintResult result =
        syncWait(manager.printJob(data, profile, ReceiptType::kotAndCustomer));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.printedParts, QList{ReceiptType::kot});
    EXPECT_EQ(manager.statusOf(profile.id)->value().status, PrinterConnectionStatus::error);

    // The printer is back: the bill alone prints, whole.
    printer.setMode(LoopbackPrinter::Mode::record);
    const qsizetype before = printer.received().size();
    ASSERT_TRUE(syncWait(manager.printJob(data, profile, ReceiptType::customer)).success);
    ASSERT_TRUE(printer.waitForBytes(before + bill.size()));
    EXPECT_TRUE(printer.received().mid(before) == bill);
}

// A printer that took the whole KOT and closed its side only 1.5 s later got it twice from the
// automatic second attempt, and then "Could not connect" was shown; one that read 200 bytes and
// half-closed counted as printed. Once every byte of a part was written nothing sends it again by
// itself: the cashier is told it may not have printed and chooses Retry. A printer that took the
// connection and then dropped it is not "Could not connect".
TEST(PrinterManager, APartWrittenWholeIsNeverSentAgainByItself)
{
    ReceiptData big = sampleReceipt();
    for (int i = 0; i < 120; ++i) // a ticket longer than the printer's small window
        big.items.append(big.items.at(1));
    struct Case
    {
        const char *name;
        LoopbackPrinter::Mode mode;
        ReceiptData data;
    };
    const Case cases[] = {
        {"never confirms the end", LoopbackPrinter::Mode::holdOpen, sampleReceipt()},
        {"half-closes after 200 bytes", LoopbackPrinter::Mode::halfClose, big},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPrinter printer;
        printer.setMode(c.mode, 200);
        PrinterManager manager(toLoopback(printer), fastTiming());
        const PrinterProfile profile = networkProfile(u"p1"_s);
        const PrintResult result = syncWait(manager.printJob(c.data, profile, ReceiptType::kot));
        EXPECT_FALSE(result.success);
        EXPECT_FALSE(result.delivered(ReceiptType::kot));
        EXPECT_EQ(printer.connectionCount(), 1) << "sent once";
        ASSERT_TRUE(result.error.has_value());
        EXPECT_NE(result.error->type(), PrinterErrorType::connectionFailure);
        EXPECT_NE(result.failureMessage(), u"Could not connect to the printer"_s);
    }
}

// Save & Print with a kitchen printer that took the KOT's connection and read nothing: the
// first attempt ran out of time on the KOT, the second skipped it (it may be on paper) and printed
// the bill, and the job answered success, so the KOT's units were stored as sent with no word to
// the cashier. A job with a part that may not have printed fails, naming that part; the bill still
// prints, once.
TEST(PrinterManager, AKitchenPartThatMayNotHavePrintedFailsTheJobThoughTheBillPrints)
{
    LoopbackPrinter printer;
    printer.setMode(LoopbackPrinter::Mode::stallOne, 0, 0); // the KOT's stream
    auto timing = fastTiming();
    timing.sendBound = 300ms; // runs out while the KOT's end is awaited
    PrinterManager manager(toLoopback(printer), timing);
    const PrinterProfile profile = networkProfile(u"p1"_s);
    const ReceiptData data = sampleReceipt();

    const PrintResult result =
        syncWait(manager.printJob(data, profile, ReceiptType::kotAndCustomer));
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.delivered(ReceiptType::kot));
    EXPECT_TRUE(result.delivered(ReceiptType::customer));
    EXPECT_EQ(result.unsureParts, QList{ReceiptType::kot});
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->type(), PrinterErrorType::partialPrint);
    EXPECT_EQ(result.failureMessage(ReceiptType::kotAndCustomer),
              u"Receipt may have printed only partially — the KOT may not have printed"_s);
    // The KOT went out once, on its own stream; the bill on the next.
    const QByteArray bill = partBytes(ReceiptType::customer, data, profile);
    ASSERT_TRUE(printer.waitForBytes(bill.size()));
    EXPECT_EQ(printer.connectionCount(), 2);
    EXPECT_TRUE(printer.received() == bill);
}

// A printer that took the whole KOT without confirming it and then went off: the second
// attempt's "connection refused" replaced the first attempt's finding, the cashier read "Could
// not reach the network printer" and the Retry printed the KOT again. The answer keeps the
// finding and tells the KOT (may have printed) from the bill (did not print).
TEST(PrinterManager, APartThatMayHavePrintedIsStillToldWhenThePrinterThenDropsOff)
{
    const ReceiptData data = sampleReceipt();
    const PrinterProfile profile = networkProfile(u"p1"_s);
    auto script = std::make_shared<ScriptState>();
    script->answers = {{false, true}, {false, false}}; // the KOT whole but unconfirmed; no bill
    script->opensLeft = 1;                            // then the printer is gone
    for (const ReceiptType part : {ReceiptType::kot, ReceiptType::customer})
        script->names.insert(partBytes(part, data, profile), Enums::name(part));
    PrinterManager::Dependencies deps;
    deps.makeConnection = [script](const PrinterProfile &) {
        return std::make_shared<ScriptedConnection>(script);
    };
    PrinterManager manager(deps, fastTiming());

    const PrintResult result =
        syncWait(manager.printJob(data, profile, ReceiptType::kotAndCustomer));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.printedParts.isEmpty());
    EXPECT_EQ(result.unsureParts, QList{ReceiptType::kot});
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->type(), PrinterErrorType::partialPrint);
    EXPECT_EQ(result.failureMessage(ReceiptType::kotAndCustomer),
              u"Receipt may have printed only partially — the KOT may not have printed; the bill "
              u"did not print"_s);
    EXPECT_EQ(script->sent, (QStringList{u"kot"_s, u"customer"_s}));
    EXPECT_EQ(manager.statusOf(u"p1"_s)->value().status, PrinterConnectionStatus::error);
}

// A printer that hung up the moment it was reached, reading nothing, was reported "Printer took
// too long to respond" after 7 seconds: the send waited out its budget for a write that could no
// longer end. It refused the job, and says so.
TEST(PrinterManager, APrinterThatHangsUpAtOnceIsNotReportedAsSlow)
{
    for (const auto mode : {LoopbackPrinter::Mode::hangUpAtOnce, LoopbackPrinter::Mode::resetAtOnce}) {
        SCOPED_TRACE(int(mode));
        LoopbackPrinter printer;
        printer.setMode(mode);
        PrinterManager manager(toLoopback(printer), fastTiming());
        const PrintResult result =
            syncWait(manager.printJob(sampleReceipt(), networkProfile(u"p1"_s), ReceiptType::kot));
        EXPECT_FALSE(result.success);
        ASSERT_TRUE(result.error.has_value());
        EXPECT_NE(result.error->type(), PrinterErrorType::timeout)
            << result.error->message().toStdString();
        EXPECT_TRUE(printer.received().isEmpty());
    }
}

// The key used to be the printer, the type and the order only: a second KOT of the same order
// with new lines, asked for while the first was printing, was answered with the first one's
// result and never printed.
TEST(PrinterManager, SameContentInFlightPrintsOnceButNewLinesPrintAgain)
{
    LoopbackPrinter printer;
    PrinterManager manager(toLoopback(printer), fastTiming());
    const PrinterProfile profile = networkProfile(u"p1"_s);
    const ReceiptData first = sampleReceipt();
    ReceiptData more = first;
    more.items.append(first.items.first());

    // All three are asked for before the first has even connected.
    std::optional<PrintResult> a, b, c;
    auto ta = keep(manager.printJob(first, profile, ReceiptType::kot), &a);
    auto tb = keep(manager.printJob(first, profile, ReceiptType::kot), &b);
    auto tc = keep(manager.printJob(more, profile, ReceiptType::kot), &c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a && b && c; }));
    EXPECT_TRUE(a->success && b->success && c->success);
    const QByteArray expected =
        partBytes(ReceiptType::kot, first, profile) + partBytes(ReceiptType::kot, more, profile);
    // Once the first has finished, the same ticket prints again; on the same connection, after
    // whatever the three sent.
    EXPECT_TRUE(syncWait(manager.printJob(first, profile, ReceiptType::kot)).success);
    const QByteArray again = partBytes(ReceiptType::kot, first, profile);
    ASSERT_TRUE(printer.waitForBytes(expected.size() + again.size()));
    EXPECT_EQ(printer.received(), expected + again);
}

// The KOT part of a combined job used to list every line of the order, so lines already sent
// with F8 reached the kitchen again as if new.
TEST(PrinterManager, TheKitchenPartOfACombinedJobListsItsOwnLines)
{
    LoopbackPrinter printer;
    PrinterManager manager(toLoopback(printer), fastTiming());
    const PrinterProfile profile = networkProfile(u"p1"_s);
    ReceiptData data = sampleReceipt();
    ReceiptItem naan = data.items.at(1);
    naan.qty = 1; // one more naan is all the kitchen has not had
    data.kotItems = QList{naan};

    const QString ticket = ReceiptFormatter::previewKot(data, 48);
    EXPECT_TRUE(ticket.contains(u"Butter Naan"_s));
    EXPECT_FALSE(ticket.contains(u"Paneer"_s));
    EXPECT_FALSE(ticket.contains(u"Biryani"_s));
    const QString bill = ReceiptFormatter::previewCustomer(data, 48, QString());
    for (const char *dish : {"Paneer", "Butter Naan", "Biryani"})
        EXPECT_TRUE(bill.contains(QString::fromLatin1(dish))) << dish;

    ASSERT_TRUE(syncWait(manager.printJob(data, profile, ReceiptType::kotAndCustomer)).success);
    QByteArray expected = partBytes(ReceiptType::kot, data, profile) +
                          partBytes(ReceiptType::customer, data, profile);
    ASSERT_TRUE(printer.waitForBytes(expected.size()));

    // Nothing new for the kitchen: the bill alone.
    data.kotItems = QList<ReceiptItem>();
    data.orderId = u"ORD-261214-A1B2C3-009"_s;
    const PrintResult billOnly = syncWait(manager.printJob(data, profile, ReceiptType::kotAndCustomer));
    EXPECT_TRUE(billOnly.success);
    EXPECT_EQ(billOnly.printedParts, QList{ReceiptType::customer});
    expected += partBytes(ReceiptType::customer, data, profile);
    // The bill again after it: whatever the bill-only job sent came first.
    ASSERT_TRUE(syncWait(manager.printJob(data, profile, ReceiptType::customer)).success);
    expected += partBytes(ReceiptType::customer, data, profile);
    ASSERT_TRUE(printer.waitForBytes(expected.size()));
    EXPECT_TRUE(printer.received() == expected);
}

// A KOT & Bill on a CP437 printer: every character is one byte of that table, so no line takes
// more than the paper's width (UTF-8 text used to push the columns out of line). With
// KAVREL_PRINT_DUMP set, the bytes the printer received are written to that file.
TEST(PrinterManager, OnACodePagePrinterNoLineIsWiderThanThePaper)
{
    LoopbackPrinter printer;
    PrinterManager manager(toLoopback(printer), fastTiming());
    PrinterProfile profile = networkProfile(u"p1"_s);
    for (const int chars : {32, 48}) {
        SCOPED_TRACE(chars);
        profile.capabilities = PrinterCapabilities::forPaperWidth(chars == 32 ? 58 : 80);
        profile.capabilities.codepage = u"CP437"_s;
        ReceiptData data = sampleReceipt();
        data.orderId += QString::number(chars);
        data.upiVpaId.clear(); // no QR: every byte below is text or a text command
        data.restaurantTagline = u"Thalis from ₹99 — all day"_s;
        data.customerName = u"Asha Krishnaswami"_s; // cut with an ellipsis on the 58 mm bill
        data.orderComments = u"Birthday table"_s;     // free texts are not wrapped by the layout
        const qsizetype before = printer.received().size();
        ASSERT_TRUE(syncWait(manager.printJob(data, profile, ReceiptType::kotAndCustomer)).success);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return printer.received().mid(before).count(QByteArray::fromHex("1d5601")) == 2;
        }));
        QByteArray text = printer.received().mid(before);
        if (const QByteArray dump = qgetenv("KAVREL_PRINT_DUMP"); !dump.isEmpty()) {
            QFile out(QString::fromLocal8Bit(dump) + u'.' + QString::number(chars));
            if (out.open(QIODevice::WriteOnly))
                out.write(text);
        }
        for (const char *command : {"1b40", "1b7400", "1b6100", "1b6101", "1b4501", "1b4500",
                                    "1d2101", "1d2100", "1d5601"})
            text.replace(QByteArray::fromHex(command), QByteArray());
        for (const QByteArray &line : text.split('\n'))
            EXPECT_LE(line.size(), chars) << line.toStdString();
        EXPECT_FALSE(text.contains(QByteArray::fromHex("e282b9"))); // no UTF-8 rupee sign
        EXPECT_TRUE(text.contains("Thalis from Rs.99 - all day"));
    }
}

TEST(PrinterManager, ChecksBeforeAnyConnection)
{
    struct Case
    {
        const char *name;
        PrinterConnectionType kind;
        QString value;
        PrinterErrorType type;
        QString message;
    };
    const Case cases[] = {
        {"three parts", PrinterConnectionType::network, u"192.168.1"_s, PrinterErrorType::invalidIp,
         u"Invalid printer IP address"_s},
        {"ePOS part above 255", PrinterConnectionType::eposHttp, u"192.168.1.256"_s,
         PrinterErrorType::invalidIp, u"Invalid printer IP address"_s},
        {"empty", PrinterConnectionType::bluetooth, u""_s, PrinterErrorType::connectionFailure,
         u"No printer selected"_s},
        {"blanks", PrinterConnectionType::network, u"   "_s, PrinterErrorType::connectionFailure,
         u"No printer selected"_s},
        {"debug port", PrinterConnectionType::serial, u"/dev/cu.Bluetooth-Incoming-Port"_s,
         PrinterErrorType::offline,
         u"This is a system debug port, not a printer — pick a different serial device"_s},
    };
    int built = 0;
    PrinterManager::Dependencies deps;
    deps.makeConnection = [&](const PrinterProfile &) {
        ++built;
        return std::shared_ptr<PrinterConnection>();
    };
    PrinterManager manager(deps, fastTiming());
    StatusLog log(manager.statusOf(u"p1"_s));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrinterProfile profile = networkProfile(u"p1"_s, c.value);
        profile.connectionType = c.kind;
        for (const bool test : {false, true}) {
            const PrintResult result =
                test ? syncWait(manager.testConnection(profile))
                     : syncWait(manager.printJob(sampleReceipt(), profile, ReceiptType::kot));
            EXPECT_FALSE(result.success);
            ASSERT_TRUE(result.error.has_value());
            EXPECT_EQ(result.error->type(), c.type);
            EXPECT_EQ(result.error->message(), c.message);
        }
    }
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(log.seen.isEmpty());
}

TEST(PrinterManager, APrinterThatRefusesFailsAfterTwoAttemptsWithStatusError)
{
    quint16 port = 0;
    {
        LoopbackPrinter gone;
        port = gone.port();
    }
    int built = 0;
    PrinterManager::Dependencies deps;
    deps.makeConnection = [&](const PrinterProfile &p) {
        ++built;
        return std::make_shared<TcpPrinterConnection>(p.value, port);
    };
    PrinterManager manager(deps, fastTiming());
    StatusLog log(manager.statusOf(u"p1"_s));
    const PrintResult result =
        syncWait(manager.printJob(sampleReceipt(), networkProfile(u"p1"_s), ReceiptType::kot));
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->type(), PrinterErrorType::networkFailure);
    EXPECT_EQ(result.failureMessage(), u"Could not reach the network printer"_s);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(log.statuses(),
              (QList{PrinterConnectionStatus::connecting, PrinterConnectionStatus::error,
                     PrinterConnectionStatus::connecting, PrinterConnectionStatus::error,
                     PrinterConnectionStatus::error}));
    EXPECT_EQ(log.seen.last().error, result.error);
}

// A job whose time ran out while it waited behind another used to stay queued and print when
// its turn came, after the user had already asked again: the ticket printed twice.
TEST(PrinterManager, AJobThatTimedOutBeforeItStartedIsTakenOffTheQueue)
{
    auto gate = std::make_shared<GateState>();
    gate->holdSend = true;
    auto timing = fastTiming();
    timing.jobBound = 200ms;
    timing.sendBound = 60s;
    PrinterManager manager(toGate(gate), timing);
    const PrinterProfile profile = networkProfile(u"p1"_s);
    const ReceiptData bill = sampleReceipt();
    ReceiptData ticket = bill;
    ticket.orderId = u"ORD-261214-A1B2C3-008"_s;

    std::optional<PrintResult> first, second;
    auto t1 = keep(manager.printJob(bill, profile, ReceiptType::customer), &first);
    auto t2 = keep(manager.printJob(ticket, profile, ReceiptType::kot), &second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }));
    for (const auto &answer : {*first, *second}) {
        EXPECT_FALSE(answer.success);
        EXPECT_EQ(answer.error->type(), PrinterErrorType::timeout);
        EXPECT_EQ(answer.error->message(), u"Print job timed out overall"_s);
    }

    // The user asks for the ticket again; then the printer takes the bill it was sending.
    std::optional<PrintResult> retry;
    auto t3 = keep(manager.printJob(ticket, profile, ReceiptType::kot), &retry);
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return retry.has_value(); }));
    EXPECT_TRUE(retry->success);
    EXPECT_EQ(gate->sent, (QList{partBytes(ReceiptType::customer, bill, profile),
                                 partBytes(ReceiptType::kot, ticket, profile)}));
}

// Same fault, one step later: the caller was told the job timed out during its first attempt;
// a second attempt after that would print behind the user's back.
TEST(PrinterManager, NoSecondAttemptAfterTheCallerWasAnswered)
{
    auto gate = std::make_shared<GateState>();
    gate->holdOpen = true;
    auto timing = fastTiming();
    timing.jobBound = 100ms;
    timing.openBound = 300ms;
    PrinterManager manager(toGate(gate), timing);
    StatusLog log(manager.statusOf(u"p1"_s));

    const PrintResult result =
        syncWait(manager.printJob(sampleReceipt(), networkProfile(u"p1"_s), ReceiptType::kot));
    EXPECT_EQ(result.error->message(), u"Print job timed out overall"_s);
    // Failed open, then the job's end: two error statuses, with or without a second attempt.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.statuses().count(PrinterConnectionStatus::error) == 2; }));
    EXPECT_EQ(gate->opens, 1);
    EXPECT_EQ(log.seen.last().error->type(), PrinterErrorType::timeout);
    gate->open();
}

// The test page and the check used to take the printer's pooled connection while a job was
// sending on it: the test page's bytes went out in the middle of the receipt (garbled on a
// serial printer), and the check dropped the job's connection. Both now wait their turn.
TEST(PrinterManager, TestPageAndCheckWaitForTheJobInProgress)
{
    auto gate = std::make_shared<GateState>();
    gate->holdSend = true;
    PrinterManager manager(toGate(gate), fastTiming());
    const PrinterProfile profile = networkProfile(u"p1"_s);
    const ReceiptData data = sampleReceipt();

    std::optional<PrintResult> job, test;
    std::optional<PrinterConnectionStatus> check;
    auto tj = keep(manager.printJob(data, profile, ReceiptType::kotAndCustomer), &job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->opens == 1; }));
    auto tt = keep(manager.testConnection(profile), &test);
    auto tc = keep(manager.checkAvailability(profile), &check);
    ASSERT_TRUE(runQueuedCalls()); // what the two calls queued has run
    EXPECT_FALSE(test.has_value());
    EXPECT_FALSE(check.has_value());
    EXPECT_EQ(gate->closes, 0);
    EXPECT_TRUE(gate->sent.isEmpty());

    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job && test && check; }));
    EXPECT_TRUE(job->success);
    EXPECT_TRUE(test->success);
    EXPECT_EQ(*check, PrinterConnectionStatus::connected);
    EXPECT_EQ(gate->sent,
              (QList{partBytes(ReceiptType::kot, data, profile),
                     partBytes(ReceiptType::customer, data, profile),
                     ESCPOSGenerator::fromText(QString::fromLatin1(PrinterManager::TestPrintText),
                                               profile.capabilities)}));
    // The check connects afresh only after the job and the test page are done.
    EXPECT_EQ(gate->opens, 2);
    EXPECT_EQ(gate->closes, 1);
}

TEST(PrinterManager, AvailabilityCheckOfAnIdlePrinterConnectsAfresh)
{
    LoopbackPrinter printer;
    PrinterManager manager(toLoopback(printer), fastTiming());
    const PrinterProfile profile = networkProfile(u"p1"_s);
    ASSERT_TRUE(syncWait(manager.printJob(sampleReceipt(), profile, ReceiptType::kot)).success);

    EXPECT_EQ(syncWait(manager.checkAvailability(profile)), PrinterConnectionStatus::connected);
    EXPECT_EQ(printer.connectionCount(), 2);
    EXPECT_EQ(manager.statusOf(u"p1"_s)->value().status, PrinterConnectionStatus::connected);

    printer.refuse();
    printer.hangUp();
    EXPECT_EQ(syncWait(manager.checkAvailability(profile)), PrinterConnectionStatus::unavailable);
    const auto status = manager.statusOf(u"p1"_s)->value();
    EXPECT_EQ(status.status, PrinterConnectionStatus::unavailable);
    EXPECT_EQ(status.error->type(), PrinterErrorType::networkFailure);
}

TEST(PrinterManager, APrinterThatIsDownDoesNotHoldUpTheOthers)
{
    LoopbackPrinter counter;
    UnansweringPrinter kitchen;
    ASSERT_NE(kitchen.port(), 0);
    PrinterManager::Dependencies deps;
    deps.makeConnection = [&](const PrinterProfile &p) {
        return std::make_shared<TcpPrinterConnection>(
            p.value, p.id == u"kitchen"_s ? kitchen.port() : counter.port());
    };
    auto timing = fastTiming();
    timing.openBound = 500ms;
    PrinterManager manager(deps, timing);
    const ReceiptData data = sampleReceipt();
    const PrinterProfile kitchenProfile = networkProfile(u"kitchen"_s);
    const PrinterProfile counterProfile = networkProfile(u"counter"_s);

    std::optional<PrintResult> tickets[2];
    auto k1 = keep(manager.printJob(data, kitchenProfile, ReceiptType::kot), &tickets[0]);
    ReceiptData second = data;
    second.orderId = u"ORD-2"_s;
    auto k2 = keep(manager.printJob(second, kitchenProfile, ReceiptType::kot), &tickets[1]);

    QByteArray expected;
    for (int i = 0; i < 5; ++i) {
        ReceiptData bill = data;
        bill.orderId = u"ORD-%1"_s.arg(10 + i);
        EXPECT_TRUE(syncWait(manager.printJob(bill, counterProfile, ReceiptType::customer)).success);
        expected += partBytes(ReceiptType::customer, bill, counterProfile);
    }
    ASSERT_TRUE(counter.waitForBytes(expected.size()));
    EXPECT_EQ(counter.received(), expected);
    EXPECT_FALSE(tickets[0].has_value()); // the kitchen printer is still being tried

    ASSERT_TRUE(QTest::qWaitFor([&] { return tickets[0] && tickets[1]; }, 20000));
    EXPECT_EQ(tickets[0]->error->type(), PrinterErrorType::timeout);
    EXPECT_EQ(manager.statusOf(u"kitchen"_s)->value().status, PrinterConnectionStatus::error);
    EXPECT_EQ(manager.statusOf(u"counter"_s)->value().status, PrinterConnectionStatus::connected);
}

TEST(PrinterManager, TestPagePrintsTheTestTextAndReportsARefusal)
{
    LoopbackPrinter printer;
    PrinterManager manager(toLoopback(printer), fastTiming());
    const PrinterProfile profile = networkProfile(u"p1"_s);
    EXPECT_TRUE(syncWait(manager.testConnection(profile)).success);
    const QByteArray expected =
        ESCPOSGenerator::fromText(u"TEST PRINT\nESC/POS WORKING\n\n"_s, profile.capabilities);
    ASSERT_TRUE(printer.waitForBytes(expected.size()));
    EXPECT_EQ(printer.received(), expected);

    manager.disconnect(u"p1"_s);
    EXPECT_EQ(manager.statusOf(u"p1"_s)->value().status, PrinterConnectionStatus::disconnected);
    EXPECT_FALSE(manager.statusOf(u"p1"_s)->value().error.has_value());

    printer.refuse();
    const PrintResult refused = syncWait(manager.testConnection(profile));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error->type(), PrinterErrorType::networkFailure);
    EXPECT_EQ(manager.statusOf(u"p1"_s)->value().status, PrinterConnectionStatus::error);
}

TEST(PrinterManager, ErrorsAreReportedByTheKindOfPrinter)
{
    struct Case
    {
        const char *name;
        PrinterConnectionType kind;
        std::exception_ptr thrown;
        PrinterErrorType type;
        QString message;
    };
    const PrinterException own(PrinterErrorType::invalidIp, u"own"_s);
    const Case cases[] = {
        {"own error", PrinterConnectionType::serial, std::make_exception_ptr(own),
         PrinterErrorType::invalidIp, u"own"_s},
        {"time-out", PrinterConnectionType::bluetooth,
         std::make_exception_ptr(PrinterTimeoutError(u"Operation timed out"_s)),
         PrinterErrorType::timeout, u"Printer took too long to respond"_s},
        {"socket", PrinterConnectionType::serial,
         std::make_exception_ptr(PrinterSocketError(u"Connection refused"_s)),
         PrinterErrorType::networkFailure, u"Connection refused"_s},
        {"serial", PrinterConnectionType::serial,
         std::make_exception_ptr(AppException(u"Could not open serial port COM3"_s)),
         PrinterErrorType::usbDisconnect, u"Could not open serial port COM3"_s},
        {"ePOS", PrinterConnectionType::eposHttp, std::make_exception_ptr(std::runtime_error("x")),
         PrinterErrorType::networkFailure, u"x"_s},
        {"bluetooth", PrinterConnectionType::bluetooth,
         std::make_exception_ptr(AppException(u"Bluetooth permission not granted"_s)),
         PrinterErrorType::bluetoothDisconnect, u"Bluetooth permission not granted"_s},
        {"spooler", PrinterConnectionType::windowsSpooler,
         std::make_exception_ptr(std::runtime_error("gone")), PrinterErrorType::offline, u"gone"_s},
        {"CUPS", PrinterConnectionType::macCups, std::make_exception_ptr(std::runtime_error("gone")),
         PrinterErrorType::offline, u"gone"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrinterProfile profile = networkProfile(u"p"_s);
        profile.connectionType = c.kind;
        const PrinterException mapped = PrinterManager::mapError(profile, c.thrown);
        EXPECT_EQ(mapped.type(), c.type);
        EXPECT_EQ(mapped.message(), c.message);
    }
}

// A bill split into cash and UPI used to print a "pay" QR for the UPI share it had already
// been paid, on printers set up without QR codes too: the guest could scan and pay again. A pay
// QR asks only for what is still owed, and only a printer set up for QR codes prints it.
TEST(PrinterManager, APayQrAsksOnlyForWhatIsStillOwed)
{
    PrinterCapabilities qr;
    qr.supportsQr = true;
    struct Case
    {
        const char *name;
        QList<PaymentEntry> payments;
        const char *amount; // none: no QR
    };
    const Case cases[] = {
        {"not paid yet", {}, "am=675.00"},
        {"cash and UPI in full", {{PaymentMethod::cash, 337.5}, {PaymentMethod::upi, 337.5}}, nullptr},
        {"UPI in full", {{PaymentMethod::upi, 675}}, nullptr},
        {"part paid by card", {{PaymentMethod::card, 200}}, "am=475.00"},
        {"left due", {{PaymentMethod::cash, 175}, {PaymentMethod::due, 500}}, "am=500.00"},
    };
    ReceiptData data = sampleReceipt();
    data.finalTotal = 675;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        data.paymentEntries = c.payments;
        const auto bill = PrinterManager::upiQrDataFor(ReceiptType::customer, data, qr);
        if (!c.amount) {
            EXPECT_EQ(bill, std::nullopt);
            continue;
        }
        ASSERT_TRUE(bill.has_value());
        EXPECT_TRUE(bill->contains(QLatin1String(c.amount))) << bill->toStdString();
        EXPECT_EQ(PrinterManager::upiQrDataFor(ReceiptType::tax, data, qr), bill);
        EXPECT_EQ(PrinterManager::upiQrDataFor(ReceiptType::kot, data, qr), std::nullopt);
        // "QR Code" unticked in the printer's set-up: none.
        EXPECT_EQ(PrinterManager::upiQrDataFor(ReceiptType::customer, data, PrinterCapabilities()),
                  std::nullopt);
    }

    data.paymentEntries = {};
    data.upiVpaId = u"  "_s;
    EXPECT_EQ(PrinterManager::upiQrDataFor(ReceiptType::customer, data, qr), std::nullopt);
    data.upiVpaId = u"spice@upi"_s;
    data.restaurantName.clear();
    EXPECT_TRUE(PrinterManager::upiQrDataFor(ReceiptType::tax, data, qr)->contains(u"pn=Kavrel"_s));
    // A name of blanks used to give the payee "+++".
    data.restaurantName = u"   "_s;
    EXPECT_TRUE(
        PrinterManager::upiQrDataFor(ReceiptType::tax, data, qr)->contains(u"pn=Kavrel&"_s));
}

// The paid bill of the printer's own stream: no pay QR on it, even from a printer set up for QR.
TEST(PrinterManager, APaidBillPrintsNoPayQr)
{
    LoopbackPrinter printer;
    PrinterManager manager(toLoopback(printer), fastTiming());
    PrinterProfile profile = networkProfile(u"p1"_s);
    profile.capabilities.supportsQr = true;
    ReceiptData data = sampleReceipt();
    data.finalTotal = 675;
    data.paymentEntries = {{PaymentMethod::cash, 337.5}, {PaymentMethod::upi, 337.5}};
    ASSERT_TRUE(syncWait(manager.printJob(data, profile, ReceiptType::customer)).success);
    const QByteArray expected = ESCPOSGenerator::fromText(
        ReceiptFormatter::previewCustomer(data, profile.capabilities.charsPerLine,
                                          ReceiptCharset::forCodePage(profile.capabilities.codepage)),
        profile.capabilities);
    ASSERT_TRUE(printer.waitForBytes(expected.size()));
    EXPECT_TRUE(printer.received() == expected);
    EXPECT_FALSE(printer.received().contains("upi://pay"));
}

TEST(PrinterManager, CompositeTypesPrintTheirPartsInOrder)
{
    using R = ReceiptType;
    EXPECT_EQ(PrinterManager::resolveComposite(R::customer), QList{R::customer});
    EXPECT_EQ(PrinterManager::resolveComposite(R::customerAndTax), (QList{R::customer, R::tax}));
    EXPECT_EQ(PrinterManager::resolveComposite(R::kotAndCustomer), (QList{R::kot, R::customer}));
    EXPECT_EQ(PrinterManager::resolveComposite(R::kotCustomerAndTax),
              (QList{R::kot, R::customer, R::tax}));
}

// The test used not to trim while the connections do, and took parts the connections refuse
// ("0001"): an address stored with a blank failed every print.
TEST(ValidateIp, TakesExactlyWhatTheConnectionsReach)
{
    struct Case
    {
        QString text;
        bool valid;
    };
    const Case cases[] = {
        {u"192.168.1.50"_s, true},
        {u"192.168.001.050"_s, true},
        {u" 192.168.1.50"_s, true},
        {u"192.168.1.50 \n"_s, true},
        {u"192.168.1.256"_s, false},
        {u"192.168.1"_s, false},
        {u"192.168.1.50.1"_s, false},
        {u"192.168.-1.5"_s, false},
        {u"192.168.0001.50"_s, false},
        {u"192.168. 1.50"_s, false},
        {u"192.168.+1.50"_s, false},
        {u""_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ValidateIp::isValidIp(c.text), c.valid);
        EXPECT_EQ(PrinterAddress::normalizedIpv4(c.text).has_value(), c.valid);
    }

    // And such an address prints.
    LoopbackPrinter printer;
    PrinterManager manager(toLoopback(printer), fastTiming());
    const PrinterProfile profile = networkProfile(u"p1"_s, u" 127.0.0.1"_s);
    const PrintResult result = syncWait(manager.printJob(sampleReceipt(), profile, ReceiptType::kot));
    EXPECT_TRUE(result.success) << result.failureMessage().toStdString();
}
