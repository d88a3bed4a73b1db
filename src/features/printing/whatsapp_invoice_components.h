#pragma once

#include "models/payment_entry.h"
#include "models/receipt_data.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;
class QPaintDevice;

// One piece of the invoice, laid out for the width it was built for: its height in points and
// how it paints itself into a rectangle of that width and height. Pages break between pieces.
struct InvoiceElement
{
    double height = 0.0;
    bool fullWidth = false; // the header band spans the page margins' width, not the inset
    std::function<void(QPainter &, const QRectF &)> paint;
};

// The fonts of the invoice: the family names under which the regular and bold faces were
// registered (the same family, two weights, when both come from one typeface).
struct InvoiceFonts
{
    QString regular;
    QString bold;
};

// The logo of a receipt: the image file at its trimmed logo path, or none (no path, a missing
// or unreadable file: no message).
class ReceiptComponents final
{
public:
    ReceiptComponents() = delete;
    [[nodiscard]] static std::optional<QImage> logoImage(const ReceiptData &data);
};

// The layout of the shareable PDF invoice: a cream header band with the business, the order
// details, the lines with their add-ons, the totals, the payment with its UPI code and a
// thank-you footer. Amounts are written "Rs." with two decimals.
class WhatsappInvoiceComponents final
{
public:
    WhatsappInvoiceComponents() = delete;

    // Every section but the header band stands this far in from both page margins.
    static constexpr double SectionInset = 28.0;

    // Page content 28 points in from both sides of the page margins (the header band spans
    // `pageWidth`, the width between the margins). `device` measures the text.
    [[nodiscard]] static QList<InvoiceElement> buildInvoice(const ReceiptData &data,
                                                            bool includeServiceCharge,
                                                            const InvoiceFonts &fonts,
                                                            QPaintDevice *device,
                                                            double pageWidth);

    // "Rs.12.50", or "-Rs.0.60" for a negative amount.
    [[nodiscard]] static QString amountText(double value);
    // "TAKE AWAY", "DELIVERY" or "DINE IN".
    [[nodiscard]] static QString orderKindLabel(const ReceiptData &data);
    // "Phone: …" and "Helpline: …" (when it differs from the phone), joined by "   ·   ".
    [[nodiscard]] static QString contactLine(const ReceiptData &data);
    // One tender: its method's label; several: "Cash Rs.200 + UPI Rs.325".
    [[nodiscard]] static QString tenderText(const QList<PaymentEntry> &payments);
    // The UPI link under the payment: only when UPI tenders add up to more than 0 and the
    // receipt has a UPI id; the amount is what was paid by UPI.
    [[nodiscard]] static std::optional<QString> upiQrPayload(const ReceiptData &data);
};
