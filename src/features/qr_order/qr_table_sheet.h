#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

class QPagedPaintDevice;
class QPainter;

// The QR sheets put on the tables: one A5 portrait page per table (2 cm margins), centred in one
// column: "Table <n>" in bold, the QR code of the table's order link (187 points square, black)
// and "Scan to view the menu and order". One painter draws them on any paged device, so the PDF
// and the print dialog's printer get the same pages.
class QrTableSheet final
{
public:
    struct Sheet
    {
        int tableNumber = 0;
        QString link;
    };

    // Sets the device to A5 portrait with the margins and paints one page per sheet, in order.
    // Throws AppException when a link cannot be encoded or the device cannot be painted on.
    static void paint(QPagedPaintDevice &device, const QList<Sheet> &sheets);
    // The sheets as a PDF document.
    [[nodiscard]] static QByteArray buildPdf(const QList<Sheet> &sheets);

    // The QR code of `text` as modules: row-major, true for black; side by side = `size`.
    struct Code
    {
        int size = 0;
        QList<bool> modules;
    };
    [[nodiscard]] static Code encode(const QString &text);
    // Draws `code` filling `box` (square), black modules on what is already there.
    static void drawCode(QPainter &painter, const Code &code, const QRectF &box);
};
