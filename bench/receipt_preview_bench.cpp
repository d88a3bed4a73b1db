// The receipt pictures: one keystroke in the business details as the live preview redraws the
// sample bill (the bill built, laid out by the formatter, the markup rendered and painted), and a
// preview of a 30-line KOT, bill and tax invoice from the page's creation to its first painted
// frame at the printer's width. Figures only; p50/p99 are per operation.
#include "core/storage/hive_service.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/ui/live_receipt_preview.h"
#include "features/printing/ui/receipt_preview_screen.h"
#include "support/bench_support.h"
#include "support/sample_bill.h"

#include <QStackedWidget>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

PrinterProfileRepository repository()
{
    return PrinterProfileRepository(
        &HiveService::requireBox(QString::fromLatin1(PrinterProfileRepository::BoxName)),
        [] { return std::optional<PrinterConfig>(); });
}

// One keystroke in the business name: the panel redrawn with the edited settings and painted.
void livePreviewKeystroke(benchmark::State &state)
{
    BenchDataFolder folder;
    PrinterProfileRepository profiles = repository();
    AppSettings settings;
    settings.gstEnabled = true;
    settings.gstRate = 5;
    settings.address = u"12 MG Road, Indiranagar, Bengaluru"_s;
    settings.phone = u"9876543210"_s;
    settings.gstin = u"29ABCDE1234F1Z5"_s;
    QWidget window;
    window.resize(LiveReceiptPreview::PanelWidth, 900);
    auto *panel = new LiveReceiptPreview(settings, &window, &profiles);
    panel->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();
    const QString word = u"Spice Route Kitchen"_s;
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        settings.businessName = word.left(i++ % (int(word.size()) + 1));
        const auto start = std::chrono::steady_clock::now();
        panel->setSettings(settings);
        window.repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(livePreviewKeystroke)->Unit(benchmark::kMicrosecond);

// A KOT, bill and tax invoice of a 30-line order: the page made, laid out at the default
// printer's width and painted.
void kotBillAndTaxPreview(benchmark::State &state)
{
    BenchDataFolder folder;
    PrinterProfileRepository profiles = repository();
    profiles.saveProfile(PrinterProfile::create());
    const ReceiptData bill = thirtyLineBill();
    QStackedWidget stack;
    stack.resize(1600, 900);
    stack.addWidget(new QWidget(&stack));
    stack.show();
    QCoreApplication::processEvents();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto *screen = new ReceiptPreviewScreen(ReceiptType::kotCustomerAndTax, bill,
                                                {&profiles, nullptr, {}}, &stack);
        stack.addWidget(screen);
        stack.setCurrentWidget(screen);
        screen->loadDefaultProfileCapabilities();
        stack.repaint();
        micros.push_back(microsSince(start));
        state.PauseTiming();
        stack.removeWidget(screen);
        delete screen;
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(kotBillAndTaxPreview)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
