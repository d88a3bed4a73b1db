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
