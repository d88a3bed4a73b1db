// Printing through the printer manager to a raw-port printer on the loopback: the time from a
// print call to the last byte at the printer, and how many jobs one printer's queue works off
// per second.
#include "features/printing/printer_manager.h"
#include "features/printing/tcp_printer_connection.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include "support/sample_bill.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {


// A raw-port printer on 127.0.0.1 that counts the bytes it reads.
class CountingPrinter final : public QObject
{
public:
    CountingPrinter()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { received += socket->readAll().size(); });
            }
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

    qint64 received = 0;

private:
    QTcpServer m_server;
};

template <typename Done> void runUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

PrinterProfile loopbackProfile()
{
    PrinterProfile profile = PrinterProfile::create();
    profile.value = u"127.0.0.1"_s;
    return profile;
}

PrinterManager::Dependencies toPrinter(const CountingPrinter &printer)
{
    PrinterManager::Dependencies deps;
    deps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
        return std::make_shared<TcpPrinterConnection>(p.value, port);
    };
    return deps;
}

struct Tally
{
    int done = 0;
    int failed = 0;
};

QCoro::Task<> printInto(PrinterManager &manager, ReceiptData data, PrinterProfile profile,
                        Tally *tally)
{
    const PrintResult result = co_await manager.printJob(data, profile, ReceiptType::customer);
    ++tally->done;
    if (!result.success)
        ++tally->failed;
}

// The bytes one print of the bill puts on the printer, counted by printing it once: a job
// answers once the printer has read it to the end. None when that print failed.
std::optional<qint64> billSize(PrinterManager &manager, CountingPrinter &printer,
                               const ReceiptData &data, const PrinterProfile &profile)
{
    const qint64 before = printer.received;
    Tally tally;
    auto job = printInto(manager, data, profile, &tally);
    runUntil([&] { return tally.done == 1; });
    if (tally.failed > 0)
        return std::nullopt;
    return printer.received - before;
}

// One print call of the 30-line bill until its last byte has reached the printer; the pooled
// connection is open (range 0 = 1) or made by the call (range 0 = 0).
void BM_BillCallToLastByte(benchmark::State &state)
{
    const bool pooled = state.range(0) == 1;
    CountingPrinter printer;
    PrinterManager manager(toPrinter(printer));
    const PrinterProfile profile = loopbackProfile();
    const ReceiptData data = thirtyLineBill();
    const std::optional<qint64> measured = billSize(manager, printer, data, profile);
    if (!measured) {
        state.SkipWithError("a print failed");
        return;
    }
    const qint64 size = *measured;
    Tally tally;
    int started = 0;
    for (auto _ : state) {
        if (!pooled) {
            state.PauseTiming();
            manager.disconnect(profile.id);
            state.ResumeTiming();
        }
        const qint64 until = printer.received + size;
        auto job = printInto(manager, data, profile, &tally);
        ++started;
        runUntil([&] { return printer.received >= until || tally.failed > 0; });
        // The job answers right after its last byte left; the next call must not join it.
        state.PauseTiming();
        runUntil([&] { return tally.done == started; });
        state.ResumeTiming();
    }
    if (tally.failed > 0)
        state.SkipWithError("a print failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_BillCallToLastByte)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// state.range(0) bills of different orders queued at once on one printer, until the last byte
// of the last one has arrived: items per second is the queue's jobs per second.
void BM_JobsThroughOneQueue(benchmark::State &state)
{
    const int jobs = static_cast<int>(state.range(0));
    CountingPrinter printer;
    PrinterManager manager(toPrinter(printer));
    const PrinterProfile profile = loopbackProfile();
    QList<ReceiptData> bills;
    qint64 total = 0;
    for (int i = 0; i < jobs; ++i) {
        ReceiptData bill = thirtyLineBill();
        bill.orderId = u"ORD-261214-ABCDEF-%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        bills.append(bill);
    }
    // The bills differ in their ids alone, which are of one length.
    const std::optional<qint64> one = billSize(manager, printer, bills.first(), profile);
    if (!one) {
        state.SkipWithError("a print failed");
        return;
    }
    total = *one * jobs;
    Tally tally;
    for (auto _ : state) {
        const qint64 until = printer.received + total;
        const int answered = tally.done + jobs;
        std::vector<QCoro::Task<>> running;
        running.reserve(static_cast<size_t>(jobs));
        for (const ReceiptData &bill : bills)
            running.push_back(printInto(manager, bill, profile, &tally));
        runUntil([&] { return (printer.received >= until && tally.done == answered) ||
                              tally.failed > 0; });
    }
    if (tally.failed > 0)
        state.SkipWithError("a print failed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * jobs);
}
BENCHMARK(BM_JobsThroughOneQueue)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
