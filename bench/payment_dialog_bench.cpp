// The payment dialog: opened for a bill paid by UPI (the QR code drawn) up to its first paint,
// and one keystroke in a split tender row up to the painted status box. Figures only.
#include "support/bench_support.h"

#include "features/checkout/ui/checkout_text_field.h"
#include "features/checkout/ui/checkout_ui_dependencies.h"
#include "features/checkout/ui/payment_confirmation_dialog.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

PaymentDialogInputs sampleBill()
{
    PaymentDialogInputs bill;
    bill.subtotal = 1000;
    bill.discountPercent = 10;
    bill.discountAmount = 100;
    bill.serviceChargePercent = 5;
    bill.serviceChargeAmount = 45;
    bill.tax = 47.25;
    bill.gstRate = 5;
    bill.roundOff = -0.25;
    bill.grandTotal = 992;
    return bill;
}

void useSettings()
{
    CheckoutUiDependencies::set({.settings = [] {
        AppSettings s;
        s.businessName = u"Spice Route Kitchen"_s;
        s.upiVpaId = u"spiceroute@okaxis"_s;
        return s;
    }});
}

void openWithUpiQrToFirstPaint(benchmark::State &state)
{
    useSettings();
    QWidget window;
    window.resize(1400, 900);
    window.show();
    QCoreApplication::processEvents();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto *dialog = new PaymentConfirmationDialog(sampleBill(), &window);
        dialog->selectMethod(PaymentMethod::upi);
        dialog->openOver(&window);
        dialog->repaint();
        micros.push_back(microsSince(start));
        state.PauseTiming();
        dialog->closeWithoutValue();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(openWithUpiQrToFirstPaint)->Unit(benchmark::kMillisecond);

void keystrokeInATenderRow(benchmark::State &state)
{
    useSettings();
    QWidget window;
    window.resize(1400, 900);
    window.show();
    auto *dialog = new PaymentConfirmationDialog(sampleBill(), &window);
    dialog->openOver(&window);
    dialog->setSplitMode(true);
    dialog->addRow();
    QCoreApplication::processEvents();
    QLineEdit *edit = dialog->findChild<CheckoutTextField *>(u"splitRowAmount_1"_s)->edit();
    QWidget *status = dialog->findChild<QWidget *>(u"paymentStatus"_s);
    edit->setFocus();
    std::vector<double> micros;
    std::vector<double> handledMicros; // the key handled and the state refreshed, before painting
    std::vector<double> flushMicros;   // repaint() with the offscreen flush, for comparison
    QImage canvas(status->size(), QImage::Format_ARGB32_Premultiplied);
    bool typing = true; // type a digit, then take it back, so the amounts stay small
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, typing ? Qt::Key_4 : Qt::Key_Backspace, Qt::NoModifier,
                        typing ? u"4"_s : QString());
        const auto start = std::chrono::steady_clock::now();
        QApplication::sendEvent(edit, &press);
        const double handled = microsSince(start);
        // The status box painted (its tint, border and both lines). A repaint() adds the offscreen
        // platform's flush, which copies the whole 1400 x 900 window on every paint: a cost of
        // this test platform, reported apart.
        status->render(&canvas, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        micros.push_back(microsSince(start));
        handledMicros.push_back(handled);
        const auto flushStart = std::chrono::steady_clock::now();
        status->repaint();
        flushMicros.push_back(microsSince(flushStart));
        typing = !typing;
    }
    std::sort(handledMicros.begin(), handledMicros.end());
    state.counters["handled_p50_us"] = handledMicros[handledMicros.size() / 2];
    std::sort(flushMicros.begin(), flushMicros.end());
    state.counters["offscreen_repaint_p50_us"] = flushMicros[flushMicros.size() / 2];
    reportPercentiles(state, micros);
    delete dialog;
}
BENCHMARK(keystrokeInATenderRow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
