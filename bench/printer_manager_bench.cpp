// Printing through the printer manager to a raw-port printer on the loopback: the time from a
// print call to the last byte at the printer, and how many jobs one printer's queue works off
// per second.
#include "features/printing/escpos_generator.h"
#include "features/printing/printer_manager.h"
#include "features/printing/receipt_formatter.h"
#include "features/printing/tcp_printer_connection.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A 30-line dine-in bill with variants, add-ons, discount, service charge, GST and UPI payment.
ReceiptData thirtyLineBill()
{
    ReceiptData data{
        .orderId = u"ORD-261214-ABCDEF-042"_s,
        .time = QDateTime(QDate(2026, 12, 14), QTime(20, 15)),
        .restaurantName = u"Spice Route"_s,
        .restaurantTagline = u"Modern Indian Kitchen"_s,
        .restaurantAddress = u"12 MG Road, Bengaluru"_s,
        .restaurantPhone = u"9876543210"_s,
        .gstEnabled = true,
        .gstin = u"29ABCDE1234F1Z5"_s,
        .fssaiNumber = u"11223344556677"_s,
        .upiVpaId = u"spiceroute@upi"_s,
        .gstPercent = 5,
        .isDining = true,
        .tableNo = u"7"_s,
        .customerName = u"Asha Menon"_s,
        .attendantName = u"Ravi"_s,
        .orderType = OrderType::dineIn,
    };
    for (int i = 0; i < 30; ++i) {
        ReceiptItem line;
        line.name =
            i % 3 == 0 ? u"Hyderabadi Dum Biryani Family Pack %1"_s.arg(i) : u"Dish %1"_s.arg(i);
        line.qty = 1 + i % 4;
        line.price = 80 + i * 7.25;
        if (i % 2 == 0)
            line.variant = u"Full"_s;
        if (i % 5 == 0)
            line.addons = QList<SelectedAddOn>{
                SelectedAddOn(u"a"_s, u"Extra Cheese"_s, 30, line.qty, true, 5)};
        data.originalSubtotal += line.taxableAmount();
        data.items.append(line);
    }
    data.discountPercent = 10;
    data.discountAmount = data.originalSubtotal * 0.1;
    data.serviceChargePercent = 5;
    data.serviceChargeAmount = (data.originalSubtotal - data.discountAmount) * 0.05;
    data.discountedGst = (data.originalSubtotal - data.discountAmount) * 0.05;
    data.finalTotal = 4321;
    data.roundOff = -0.42;
    data.paymentEntries = {PaymentEntry{PaymentMethod::upi, 4321}};
    return data;
}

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

qint64 billSize(const ReceiptData &data, const PrinterProfile &profile)
{
    const QString text = ReceiptFormatter::previewCustomer(data, profile.capabilities.charsPerLine);
    return ESCPOSGenerator::fromText(text, profile.capabilities,
                                     PrinterManager::upiQrDataFor(ReceiptType::customer, data))
        .size();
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

// One print call of the 30-line bill until its last byte has reached the printer; the pooled
// connection is open (range 0 = 1) or made by the call (range 0 = 0).
void BM_BillCallToLastByte(benchmark::State &state)
{
    const bool pooled = state.range(0) == 1;
    CountingPrinter printer;
    PrinterManager manager(toPrinter(printer));
    const PrinterProfile profile = loopbackProfile();
    const ReceiptData data = thirtyLineBill();
    const qint64 size = billSize(data, profile);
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
        total += billSize(bill, profile);
        bills.append(bill);
    }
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
