#pragma once

#include <QByteArray>
#include <QString>

class QPagedPaintDevice;

// A receipt text as a printable document: the text without its markup characters, in Courier
// at 10 points, line after line; a text longer than one page runs on over as many pages as it
// takes, so nothing is cut off.
class ReceiptPdfDocument final
{
public:
    static constexpr qreal FontPointSize = 10;

    explicit ReceiptPdfDocument(const QString &receiptText);

    // The lines as they are printed.
    [[nodiscard]] const QString &text() const { return m_text; }
    // The document as PDF, in the PDF writer's default page size. Throws AppException when it
    // cannot be drawn.
    [[nodiscard]] QByteArray toPdf() const;
    // Draws the text onto a paged device (a printer), within its page layout's paint area.
    // Throws AppException when the device cannot be painted on.
    void paint(QPagedPaintDevice &device) const;

private:
    QString m_text;
};
