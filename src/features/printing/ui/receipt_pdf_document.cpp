/*
 * Strips a receipt down to its printable characters once, then draws them on any paged device. The
 * PDF export is the same drawing aimed at a PDF writer over a memory buffer, so a saved file and a
 * printed sheet share one pagination rule.
 */
#include "features/printing/ui/receipt_pdf_document.h"

#include "core/exceptions/app_exception.h"
#include "features/printing/receipt_markup.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

using namespace Qt::StringLiterals;

ReceiptPdfDocument::ReceiptPdfDocument(const QString &receiptText)
{
    m_text.reserve(receiptText.size());
    for (const QChar c : receiptText)
        if (!ReceiptMarkup::isMarkup(c))
            m_text.append(c);
}

QByteArray ReceiptPdfDocument::toPdf() const
{
    // The inner scope destroys the writer and then the buffer before the bytes are returned, so
    // nothing still writes to them.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(u"Receipt"_s);
        writer.setCreator(u"Kavrel"_s);
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        paint(writer);
    }
    return bytes;
}

void ReceiptPdfDocument::paint(QPagedPaintDevice &device) const
{
    QPainter painter;
    if (!painter.begin(&device))
        throw AppException(u"The receipt could not be drawn"_s);
    QFont font(u"Courier"_s);
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(FontPointSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Measured for the device, since its resolution decides how many of its pixels a line takes.
    const QFontMetricsF metrics(font, &device);
    const qreal lineHeight = metrics.lineSpacing();
    // The painter's origin is the top left of the page's paint area.
    const QRectF area(QPointF(0, 0),
                      device.pageLayout().paintRectPixels(device.logicalDpiY()).size());
    // At least one line per page, even when a line is taller than the paint area.
    const int perPage = std::max(1, static_cast<int>(area.height() / lineHeight));

    const QStringList lines = m_text.split(u'\n');
    int onPage = 0;
    for (const QString &line : lines) {
        // The page is broken only when another line is waiting: with 60 lines per page, 120 lines
        // fill two pages and leave no blank third.
        if (onPage == perPage) {
            if (!device.newPage()) {
                painter.end();
                throw AppException(u"The receipt could not be drawn"_s);
            }
            onPage = 0;
        }
        // drawText takes the baseline, so the ascent moves the first line down into the area.
        painter.drawText(QPointF(0, onPage * lineHeight + metrics.ascent()), line);
        ++onPage;
    }
    painter.end();
}
