/*
 * Draws printable table sheets, one page each, with a title, a QR code and a caption stacked in a
 * centred column. paint() does the work for any paged device: it sets the page, encodes every
 * link, then opens the painter and draws sheet by sheet through drawCode(). buildPdf() runs the
 * same path into memory, while encode() and drawCode() can also be used alone, for example for a
 * preview on screen.
 */
#include "features/qr_order/qr_table_sheet.h"

#include "core/exceptions/app_exception.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <qrencode.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Sizes are in points, 72 to the inch: 2 cm / 2.54 * 72 = 56.69. paint() multiplies the others by
// its device unit.
constexpr double SheetMarginPt = 56.69;  // 2 cm
constexpr double SheetTitlePt = 23.4;
constexpr double SheetGapPt = 15.3;
constexpr double SheetCodePt = 187.0;
constexpr double SheetCaptionPt = 11.7;

} // namespace

QrTableSheet::Code QrTableSheet::encode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The library allocates the code, so the pointer carries QRcode_free and releases it on each
    // way out. Version 0 lets the library pick the smallest size that holds the text; null means
    // it failed.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        throw AppException(u"Could not encode the QR code of %1"_s.arg(text));
    Code out;
    out.size = code->width;
    out.modules.resize(qsizetype(code->width) * code->width);
    // Each byte of the library's data describes one module, and only its lowest bit tells black
    // from white; the other bits must be masked off. A code 21 wide gives 441 entries.
    for (int i = 0; i < code->width * code->width; ++i)
        out.modules[i] = (code->data[i] & 1) != 0;
    return out;
}

void QrTableSheet::drawCode(QPainter &painter, const Code &code, const QRectF &box)
{
    if (code.size <= 0)
        return;
    // Kept as a fraction: rounding it would leave the code short of the box or spilling over it.
    const double module = box.width() / code.size;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // One rectangle per run of black modules in a row: fewer, larger shapes, no seams.
    for (int y = 0; y < code.size; ++y) {
        // A row of black, black, white, black gives two rectangles, 2 modules wide at 0 and 1 wide
        // at 3.
        int x = 0;
        while (x < code.size) {
            if (!code.modules[y * code.size + x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < code.size && code.modules[y * code.size + x])
                ++x;
            painter.drawRect(QRectF(box.left() + start * module, box.top() + y * module,
                                    (x - start) * module, module));
        }
    }
    painter.restore();
}

void QrTableSheet::paint(QPagedPaintDevice &device, const QList<Sheet> &sheets)
{
    // The layout must be set before the painter begins, since the first page is opened with it and
    // the drawing area below depends on it.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait,
                                     QMarginsF(SheetMarginPt, SheetMarginPt, SheetMarginPt,
                                               SheetMarginPt),
                                     QPageLayout::Point));
    QList<Code> codes;
    codes.reserve(sheets.size());
    // All links are encoded before the painter opens, so one that fails throws before a page is
    // begun.
    for (const Sheet &sheet : sheets)
        codes.append(encode(sheet.link));

    QPainter painter;
    if (!painter.begin(&device))
        throw AppException(u"Could not open the page for drawing"_s);
    // Device units per point: the page is laid out in points.
    const double unit = device.logicalDpiY() / 72.0;
    // With margins set, the device's width and height are those of the area inside them, and 0,0
    // is its top left corner.
    const QRectF area(QPointF(0, 0), QSizeF(device.width(), device.height()));
    QFont titleFont = painter.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(SheetTitlePt);
    QFont captionFont = painter.font();
    captionFont.setPointSizeF(SheetCaptionPt);
    // Metrics are taken for the device, not the screen, so the text heights are in the same units
    // as the gaps scaled by `unit`.
    const QFontMetricsF titleMetrics(titleFont, &device);
    const QFontMetricsF captionMetrics(captionFont, &device);
    const double columnHeight = titleMetrics.height() + SheetGapPt * unit + SheetCodePt * unit +
                                SheetGapPt * unit + captionMetrics.height();

    for (qsizetype i = 0; i < sheets.size(); ++i) {
        // Beginning the painter has already opened the first page; a new one is needed only from
        // the second sheet on.
        if (i > 0 && !device.newPage())
            throw AppException(u"Could not add a page"_s);
        double y = area.top() + (area.height() - columnHeight) / 2;
        painter.setPen(Qt::black);
        painter.setFont(titleFont);
        painter.drawText(QRectF(area.left(), y, area.width(), titleMetrics.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter,
                         u"Table %1"_s.arg(sheets[i].tableNumber));
        y += titleMetrics.height() + SheetGapPt * unit;
        // At 300 dots per inch the unit is 300 / 72 = 4.17, so the code is about 779 dots wide.
        const double side = SheetCodePt * unit;
        drawCode(painter, codes[i], QRectF(area.center().x() - side / 2, y, side, side));
        y += side + SheetGapPt * unit;
        painter.setPen(Qt::black);
        painter.setFont(captionFont);
        painter.drawText(QRectF(area.left(), y, area.width(), captionMetrics.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter, u"Scan to view the menu and order"_s);
    }
    painter.end();
}

QByteArray QrTableSheet::buildPdf(const QList<Sheet> &sheets)
{
    QByteArray bytes;
    {
        // The inner block ends the writer and then its buffer before `bytes` is returned, so
        // neither still points at it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // Must come before paint(), which works out its unit from the device's resolution.
        writer.setResolution(300);
        writer.setCreator(u"Kavrel"_s);
        paint(writer, sheets);
    }
    return bytes;
}
