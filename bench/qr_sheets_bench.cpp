// Print All Tables in Settings → QR Ordering with 200 tables: from the button's action to the
// last page painted - every table's link (with its QR token, read from the store), the QR codes
// and the A5 pages, painted on a PDF device as the print dialog's printer is painted.
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/qr_order/ui/qr_order_section.h"
#include "features/settings/settings_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>

#include "support/bench_support.h"

using namespace Qt::StringLiterals;

namespace {

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

void printAllOf200Tables(benchmark::State &state)
{
    BenchDataFolder folder;
    OrderRepository repository(box(OrderRepository::BoxName),
                               box(OrderRepository::TombstonesBoxName));
    TableService tables(box(TableService::BoxName), box(FloorService::BoxName), repository);
    for (int n = 1; n <= 200; ++n) {
        TableModel t;
        t.tableNumber = n;
        t.floorId = u"floor_1"_s;
        tables.save(t);
    }
    SettingsService settings;
    syncWait(settings.loadSettings());
    settings.updateSettings([](AppSettings s) {
        s.qrOrderingCloudEnabled = false; // the LAN links
        return s;
    });

    qsizetype pdfBytes = 0;
    QrOrderSection::Dependencies deps;
    deps.settings = &settings;
    deps.tables = &tables;
    deps.detectLocalIp = [] {
        return QrOrderLinks::choose({{u"192.168.1.20"_s, u"wlan0"_s}});
    };
    deps.vendorId = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    deps.printDialog = [&pdfBytes](QWidget *, QString,
                                   QList<QrTableSheet::Sheet> sheets) -> QCoro::Task<> {
        pdfBytes = QrTableSheet::buildPdf(sheets).size();
        co_return;
    };
    QWidget window;
    auto *section = new QrOrderSection(&window, deps);
    window.resize(1100, 1000);
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        syncWait(section->printAllTables());
        micros.push_back(microsSince(start));
        if (pdfBytes == 0)
            state.SkipWithError("nothing was printed");
        pdfBytes = 0;
    }
    reportPercentiles(state, micros);
}
BENCHMARK(printAllOf200Tables)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
