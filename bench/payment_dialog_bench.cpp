// The payment dialog: opened for a bill paid by UPI (the QR code drawn) up to its first paint,
// and one keystroke in a split tender row up to the repainted status box. Figures only.
#include "support/bench_support.h"

#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/checkout/ui/checkout_text_field.h"
#include "features/checkout/ui/checkout_ui_dependencies.h"
#include "features/checkout/ui/payment_confirmation_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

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
    bool typing = true; // type a digit, then take it back, so the amounts stay small
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, typing ? Qt::Key_4 : Qt::Key_Backspace, Qt::NoModifier,
                        typing ? u"4"_s : QString());
        const auto start = std::chrono::steady_clock::now();
        QApplication::sendEvent(edit, &press);
        status->repaint();
        micros.push_back(microsSince(start));
        typing = !typing;
    }
    reportPercentiles(state, micros);
    delete dialog;
}
BENCHMARK(keystrokeInATenderRow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Motion::setAnimationsEnabled(false);
    ThemeApplier::install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
