// Printing a bill: the text layout and the ESC/POS stream are built for every part of every
// print job, and the logo is decoded and dithered each time a bill carries it.
#include "features/printing/escpos_generator.h"
#include "features/printing/logo_raster_converter.h"
#include "features/printing/receipt_formatter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "support/sample_bill.h"

using namespace Qt::StringLiterals;

namespace {


const QString UpiLink = u"upi://pay?pa=spiceroute@upi&pn=Spice%20Route&am=4321.00&cu=INR&tn=Order"
                        u"%20ORD-261214-ABCDEF-042"_s;

// A logo with transparency, shapes and a gradient, as PNG bytes.
QByteArray logoPng(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, QColor(200, 120, 40));
    painter.setBrush(gradient);
    painter.drawEllipse(width / 24, height / 20, height * 9 / 10, height * 9 / 10);
    painter.drawRect(width * 2 / 5, height * 3 / 10, width / 2, height * 2 / 5);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_BillBytesWithQr(benchmark::State &state)
{
    const ReceiptData data = thirtyLineBill();
    const PrinterCapabilities caps;
    for (auto _ : state) {
        const QString text = ReceiptFormatter::previewCustomer(data, caps.charsPerLine, u"Meera"_s);
        QByteArray bytes = ESCPOSGenerator::fromText(text, caps, UpiLink);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_BillBytesWithQr)->Unit(benchmark::kMicrosecond);

// state.range(0) x state.range(1): the logo file's size (576 x 160 fills the 80 mm raster;
// 1200 x 400 is scaled down to it).
void BM_BillBytesWithQrAndLogo(benchmark::State &state)
{
    const ReceiptData data = thirtyLineBill();
    const PrinterCapabilities caps;
    const QByteArray logo =
        logoPng(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        QByteArray bytes;
        if (const auto raster = LogoRasterConverter::convert(logo, caps.logoWidthDots()))
            bytes = ESCPOSGenerator::rasterImage(raster->bytes, raster->width, raster->height);
        const QString text = ReceiptFormatter::previewCustomer(data, caps.charsPerLine, u"Meera"_s);
        bytes += ESCPOSGenerator::fromText(text, caps, UpiLink);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_BillBytesWithQrAndLogo)
    ->Args({576, 160})
    ->Args({1200, 400})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // image plug-ins and the painter's raster engine
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
