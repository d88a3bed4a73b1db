/*
 * Turns receipt data into an ordered list of invoice elements, each a height, a full-width flag
 * and a paint callback. The section functions measure their text first and capture copies of the
 * strings, fonts and sizes, so painting can happen later without the receipt or the Style. Several
 * collect rows in a Stack, whose summed height becomes the element's height; the others add up the
 * height by hand, and their callback must step down by the same amounts. The public helpers supply
 * the wording, money format and QR payload, and buildInvoice() fixes the order and the gaps.
 */
#include "features/printing/whatsapp_invoice_components.h"

#include "core/utils/money.h"
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/printing/receipt_helpers.h"
#include "features/printing/receipts_price_calculation.h"
#include "features/printing/upi_payment_link.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QColor Ink(0x1C, 0x1B, 0x1A);
const QColor Grey(0x6B, 0x6B, 0x6B);
const QColor LightGrey(0xD9, 0xD6, 0xD0);
const QColor Gold(0xA6, 0x80, 0x1F);
const QColor Cream(0xFA, 0xF3, 0xE6);

constexpr double Inset = WhatsappInvoiceComponents::SectionInset;
// The quantity and amount columns are measured from the right edge by both itemsHeader() and
// itemBlock(); sharing these widths is what keeps the headings above their figures.
constexpr double QtyWidth = 36.0;
constexpr double AmountWidth = 90.0;
constexpr double TotalsWidth = 260.0;
const QString Separator = u"   ·   "_s;

// Makes the fonts and measures text for the section functions. Neither pointer is owned, so a
// Style is for use while the invoice is being built; paint callbacks capture finished fonts and
// sizes instead. Measuring against the paint device keeps the heights in step with its resolution.
struct Style
{
    const InvoiceFonts *fonts = nullptr;
    QPaintDevice *device = nullptr;

    [[nodiscard]] QFont font(double size, bool bold = false, bool italic = false,
                             double spacing = 0.0) const
    {
        QFont f(bold ? fonts->bold : fonts->regular);
        f.setWeight(bold ? QFont::Bold : QFont::Normal);
        f.setPointSizeF(size);
        f.setItalic(italic);
        if (spacing != 0.0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        // No shaping for Latin text: no ligature glyphs, so every letter of the PDF copies and
        // searches as itself ("Coffee", not a glyph standing for "ff").
        f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferNoShaping | QFont::PreferAntialias));
        return f;
    }
    [[nodiscard]] QFontMetricsF metrics(const QFont &f) const { return QFontMetricsF(f, device); }
    [[nodiscard]] double lineHeight(const QFont &f) const { return metrics(f).height(); }
    // The height the text needs once wrapped at this width; the 1e6 is just room enough that only
    // the width limits it. Empty text still counts as one line, so a dish without a name keeps a
    // row for its quantity and amount.
    [[nodiscard]] double wrappedHeight(const QFont &f, const QString &text, double width) const
    {
        if (text.isEmpty())
            return lineHeight(f);
        return metrics(f)
            .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft, text)
            .height();
    }
    [[nodiscard]] double textWidth(const QFont &f, const QString &text) const
    {
        return metrics(f).horizontalAdvance(text);
    }
};

void drawText(QPainter &p, const QRectF &rect, const QFont &font, const QColor &colour, int flags,
              const QString &text)
{
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect, flags, text);
}

// Here y is the top edge and the thickness grows downwards, which is why a rule at the foot of an
// area starts at bottom minus its own width. Filling a rectangle also leaves the painter's pen as
// it was.
void drawRule(QPainter &p, double x1, double x2, double y, double width, const QColor &colour)
{
    p.fillRect(QRectF(x1, y, x2 - x1, width), colour);
}

// A stack of lines inside one element: each line knows its height and paints into its row.
struct Stack
{
    struct Row
    {
        double height;
        std::function<void(QPainter &, const QRectF &)> paint;
    };
    QList<Row> rows;

    void add(double height, std::function<void(QPainter &, const QRectF &)> paint = {})
    {
        rows.append({height, std::move(paint)});
    }
    void gap(double height) { add(height); }
    [[nodiscard]] double height() const
    {
        double h = 0;
        for (const Row &r : rows)
            h += r.height;
        return h;
    }
    // Rows advance by their own heights and the area's height is not consulted, so the area must
    // be at least height() tall for the rows to stay inside it.
    void paint(QPainter &p, const QRectF &area) const
    {
        double y = area.top();
        for (const Row &r : rows) {
            // A gap has no callback, and calling an empty std::function would throw.
            if (r.paint)
                r.paint(p, QRectF(area.left(), y, area.width(), r.height));
            y += r.height;
        }
    }
};

InvoiceElement gapElement(double height)
{
    return InvoiceElement{height, false, {}};
}

// Add every row before calling this: the height is fixed here, so a row added afterwards would be
// painted but not counted. The callback's shared pointer keeps the rows alive for as long as the
// element exists.
InvoiceElement stackElement(std::shared_ptr<Stack> stack, bool fullWidth = false)
{
    const double h = stack->height();
    return InvoiceElement{h, fullWidth,
                          [stack](QPainter &p, const QRectF &r) { stack->paint(p, r); }};
}

// A missing value and one of blanks both come out empty, so callers need one test only.
QString trimmed(const std::optional<QString> &text)
{
    return text.value_or(QString()).trimmed();
}

// Draws the payload as black modules filling the box. Version 0 lets the library choose the
// smallest symbol that fits at the lowest error correction level. No quiet zone is added, so the
// caller has to leave a light margin around the box. When encoding fails nothing is drawn.
void drawQr(QPainter &p, const QRectF &box, const QString &payload)
{
    const QByteArray utf8 = payload.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return;
    const int n = code->width;
    // The symbol is scaled to the box, whatever its version: 33 modules across a 48-point box are
    // about 1.45 points each.
    const double module = box.width() / n;
    // An active pen would outline each module and make the dark squares bleed into the light ones.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Only the lowest bit tells dark from light; the library uses the higher bits for
            // other facts about the module.
            if (code->data[y * n + x] & 1)
                p.drawRect(QRectF(box.left() + x * module, box.top() + y * module, module, module));
        }
    }
    p.setBrush(Qt::NoBrush);
}

// --- sections ---------------------------------------------------------------------------------

InvoiceElement header(const ReceiptData &d, const Style &s)
{
    auto stack = std::make_shared<Stack>();
    // The outer lambda is used only inside this function and may hold references; the inner one is
    // run at paint time and therefore copies its font, colour and text.
    auto centred = [&](const QFont &font, const QColor &colour, const QString &text) {
        stack->add(s.lineHeight(font), [font, colour, text](QPainter &p, const QRectF &r) {
            drawText(p, r, font, colour, Qt::AlignHCenter | Qt::AlignVCenter, text);
        });
    };
    stack->gap(18);
    if (const std::optional<QImage> logo = ReceiptComponents::logoImage(d)) {
        const QImage image = *logo;
        stack->add(46, [image](QPainter &p, const QRectF &r) {
            QSizeF size = image.size();
            // Fits the logo into the row without distortion, enlarging small ones too: a 400 x 200
            // image in a row 500 wide and 46 high becomes 92 x 46, centred.
            size.scale(r.width(), r.height(), Qt::KeepAspectRatio);
            const QRectF target(r.center().x() - size.width() / 2, r.top(), size.width(),
                                size.height());
            p.drawImage(target, image);
        });
        stack->gap(8);
    }
    centred(s.font(21, true, false, 1.2), Ink, d.restaurantName.toUpper());
    if (!d.restaurantTagline.isEmpty()) {
        stack->gap(2);
        centred(s.font(9.5, false, true), Grey, d.restaurantTagline);
    }
    if (!d.restaurantAddress.isEmpty()) {
        stack->gap(3);
        centred(s.font(8.5), Grey, d.restaurantAddress);
    }
    stack->gap(3);
    centred(s.font(8.5), Grey, WhatsappInvoiceComponents::contactLine(d));
    // The GSTIN depends on GST being enabled, the FSSAI number does not. With neither present the
    // line and its gap are both left out.
    QStringList ids;
    if (d.gstEnabled && !trimmed(d.gstin).isEmpty())
        ids << u"GSTIN: "_s + trimmed(d.gstin);
    if (!trimmed(d.fssaiNumber).isEmpty())
        ids << u"FSSAI: "_s + trimmed(d.fssaiNumber);
    if (!ids.isEmpty()) {
        stack->gap(3);
        centred(s.font(7.5), Grey, ids.join(Separator));
    }
    stack->gap(16);
    const double h = stack->height();
    // Not built with stackElement(), because the cream band has to be filled before the rows and
    // the gold rule drawn over its foot. The closing gap of 16 leaves space for that rule below
    // the text.
    return InvoiceElement{h, true, [stack](QPainter &p, const QRectF &r) {
                              p.fillRect(r, Cream);
                              stack->paint(p, r);
                              drawRule(p, r.left(), r.right(), r.bottom() - 1.4, 1.4, Gold);
                          }};
}

// Stacks the order number with its kind in a pill, the date, the wrapped label and value chips,
// and the order note. The width must be the one the element is later painted at, since the line
// breaks are decided here.
InvoiceElement orderInfo(const ReceiptData &d, const Style &s, double width)
{
    auto stack = std::make_shared<Stack>();
    const QFont idFont = s.font(13, true);
    const QFont dateFont = s.font(9);
    const QFont pillFont = s.font(8, true, false, 0.4);
    const QString kind = WhatsappInvoiceComponents::orderKindLabel(d);
    const QString when = d.time.toString(u"dd/MM/yyyy"_s) + u" · "_s + d.time.toString(u"HH:mm"_s);
    const QString title = u"Order #"_s + d.orderId;
    // The added 20 and 8 are padding, 10 on either side of the text and 4 above and below. The
    // pill is centred on the title row, so one taller than the row spills equally over both edges.
    const double pillW = s.textWidth(pillFont, kind) + 20;
    const double pillH = s.lineHeight(pillFont) + 8;

    stack->add(s.lineHeight(idFont), [=](QPainter &p, const QRectF &r) {
        drawText(p, QRectF(r.left(), r.top(), r.width() - pillW - 8, r.height()), idFont, Ink,
                 Qt::AlignLeft | Qt::AlignVCenter, title);
        const QRectF pill(r.right() - pillW, r.top() + (r.height() - pillH) / 2, pillW, pillH);
        p.setPen(QPen(Gold, 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(pill, pillH / 2, pillH / 2);
        drawText(p, pill, pillFont, Gold, Qt::AlignCenter, kind);
    });
    stack->add(s.lineHeight(dateFont) + 2, [=](QPainter &p, const QRectF &r) {
        drawText(p, r, dateFont, Grey, Qt::AlignLeft | Qt::AlignBottom, when);
    });

    QList<std::pair<QString, QString>> chips;
    auto chip = [&](const QString &label, const std::optional<QString> &value) {
        // Absent and empty values make no chip, so neither a bare label nor a hole appears in the
        // line.
        if (value && !value->isEmpty())
            chips.append({label, *value});
    };
    chip(u"Table"_s, d.tableNo);
    chip(u"Attendant"_s, d.attendantName);
    chip(u"Customer"_s, d.customerName);
    chip(u"Contact"_s, d.customerPhone);
    if (d.orderType == OrderType::delivery) {
        chip(u"Deliver to"_s, d.customerAddress);
        chip(u"Rider"_s, d.riderName);
        chip(u"Rider contact"_s, d.riderPhone);
    }
    if (!chips.isEmpty()) {
        stack->gap(10);
        const QFont labelFont = s.font(9);
        const QFont valueFont = s.font(9, true);
        // Lay the chips out in lines that wrap at the width.
        struct Placed
        {
            double x;
            int line;
            QString label, value;
            double labelW;
        };
        QList<Placed> placed;
        double x = 0;
        int lineNo = 0;
        for (const auto &[label, value] : chips) {
            const QString head = label + u": "_s;
            const double labelW = s.textWidth(labelFont, head);
            const double w = labelW + s.textWidth(valueFont, value);
            // Breaks the line when the chip would pass the width. At width 500, chips of 200, 200
            // and 150 start at 0, 218 and 436; the third would end at 586, so it moves to 0 on the
            // next line. The test for x > 0 lets a chip wider than the whole line stay on the line
            // it starts, instead of leaving an empty one above it.
            if (x > 0 && x + w > width) {
                x = 0;
                ++lineNo;
            }
            placed.append({x, lineNo, head, value, labelW});
            x += w + 18;
        }
        const double rowH = std::max(s.lineHeight(labelFont), s.lineHeight(valueFont));
        // lineNo is the index of the last line, so it also counts the gaps: three lines of 12 take
        // 3 * 12 + 2 * 4 = 44.
        const double h = (lineNo + 1) * rowH + lineNo * 4;
        stack->add(h, [=](QPainter &p, const QRectF &r) {
            for (const Placed &c : placed) {
                const double top = r.top() + c.line * (rowH + 4);
                drawText(p, QRectF(r.left() + c.x, top, c.labelW + 1, rowH), labelFont, Grey,
                         Qt::AlignLeft | Qt::AlignVCenter, c.label);
                // The box is a full row wide rather than the measured width, so rounding in the
                // measurement cannot cut off the value's last letter.
                drawText(p, QRectF(r.left() + c.x + c.labelW, top, r.width(), rowH), valueFont,
                         Ink, Qt::AlignLeft | Qt::AlignVCenter, c.value);
            }
        });
    }
    const QString note = trimmed(d.orderComments);
    if (!note.isEmpty()) {
        const QFont noteFont = s.font(8.5, false, true);
        const QString text = u"Note: "_s + note;
        stack->gap(6);
        // Measured and painted at the same width and with word wrap both times; if the two
        // differed, the last lines could run into the rule below.
        stack->add(s.wrappedHeight(noteFont, text, width), [=](QPainter &p, const QRectF &r) {
            drawText(p, r, noteFont, Grey, Qt::AlignLeft | Qt::TextWordWrap, text);
        });
    }
    stack->gap(16);
    stack->add(1, [](QPainter &p, const QRectF &r) {
        drawRule(p, r.left(), r.right(), r.top(), 1, LightGrey);
    });
    return stackElement(stack);
}

InvoiceElement itemsHeader(const Style &s)
{
    const QFont f = s.font(8.5, true, false, 0.5);
    const double textH = s.lineHeight(f);
    // The height is the text, a gap of 6 and the rule of 1.2, which is drawn against the bottom
    // edge. In a row 500 wide the quantity column starts at 374 and the amount column at 410.
    return InvoiceElement{textH + 6 + 1.2, false, [=](QPainter &p, const QRectF &r) {
                              const QRectF row(r.left(), r.top(), r.width(), textH);
                              const double qtyX = r.right() - AmountWidth - QtyWidth;
                              drawText(p, QRectF(r.left(), row.top(), qtyX - r.left(), textH), f,
                                       Grey, Qt::AlignLeft | Qt::AlignVCenter, u"ITEM"_s);
                              drawText(p, QRectF(qtyX, row.top(), QtyWidth, textH), f, Grey,
                                       Qt::AlignCenter, u"QTY"_s);
                              drawText(p, QRectF(r.right() - AmountWidth, row.top(), AmountWidth,
                                                 textH),
                                       f, Grey, Qt::AlignRight | Qt::AlignVCenter, u"AMOUNT"_s);
                              drawRule(p, r.left(), r.right(), r.bottom() - 1.2, 1.2, Ink);
                          }};
}

// One dish: name, quantity and amount on the first row, then the unit price, the variant, the
// add-ons and the special note, closed by a thin rule. Names and sub-rows wrap within the name
// column, so a long text makes the block taller and never reaches the figures.
InvoiceElement itemBlock(const ReceiptItem &item, const Style &s, double width)
{
    const QFont nameFont = s.font(10.5, true);
    const QFont eachFont = s.font(8);
    const QFont qtyFont = s.font(10);
    const QFont amountFont = s.font(10.5, true);
    const QFont subFont = s.font(8.5);
    const QFont noteFont = s.font(8.5, false, true);
    // What the two right-hand columns leave, less a gap of 8: a block 500 wide gives 366, and the
    // quantity column starts at 374.
    const double nameW = width - QtyWidth - AmountWidth - 8;
    const QString amount =
        WhatsappInvoiceComponents::amountText(ReceiptsPriceCalculation::calculateItemTotalWithAddons(item));
    const QString each = WhatsappInvoiceComponents::amountText(item.price) + u" each"_s;

    auto stack = std::make_shared<Stack>();
    stack->gap(8);
    const double nameH = s.wrappedHeight(nameFont, item.name, nameW);
    // Quantity and amount are centred in the height of a single line, so they stay beside the
    // first line of a name that wraps over several.
    const double firstLine = s.lineHeight(nameFont);
    const QString name = item.name;
    const QString qty = QString::number(item.qty);
    stack->add(nameH, [=](QPainter &p, const QRectF &r) {
        drawText(p, QRectF(r.left(), r.top(), nameW, r.height()), nameFont, Ink,
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, name);
        const double qtyX = r.right() - AmountWidth - QtyWidth;
        drawText(p, QRectF(qtyX, r.top(), QtyWidth, firstLine), qtyFont, Ink, Qt::AlignCenter,
                 qty);
        drawText(p, QRectF(r.right() - AmountWidth, r.top(), AmountWidth, firstLine), amountFont,
                 Ink, Qt::AlignRight | Qt::AlignVCenter, amount);
    });
    stack->add(s.lineHeight(eachFont) + 1, [=](QPainter &p, const QRectF &r) {
        drawText(p, r, eachFont, Grey, Qt::AlignLeft | Qt::AlignBottom, each);
    });

    QStringList subRows;
    if (item.variant && !item.variant->isEmpty())
        subRows << *item.variant;
    if (item.addons) {
        // The amount is the add-on's price times its own quantity, not times the dish quantity:
        // two at 20 read "2 x Cheese - Rs.40.00". Passing the three texts in one arg() call keeps
        // a "%1" inside an add-on's name from being replaced.
        for (const SelectedAddOn &addOn : *item.addons)
            subRows << u"%1 x %2 - %3"_s.arg(QString::number(addOn.quantity), addOn.addOnName,
                                             WhatsappInvoiceComponents::amountText(
                                                 addOn.price * addOn.quantity));
    }
    for (const QString &row : subRows) {
        // The indent of 10 is taken off the width both here and in the callback. The extra 1 in
        // the height pays for starting the text one unit lower.
        stack->add(s.wrappedHeight(subFont, row, nameW - 10) + 1, [=](QPainter &p, const QRectF &r) {
            drawText(p, QRectF(r.left() + 10, r.top() + 1, nameW - 10, r.height()), subFont, Grey,
                     Qt::AlignLeft | Qt::TextWordWrap, row);
        });
    }
    const QString notes = trimmed(item.specialNotes);
    if (!notes.isEmpty()) {
        const QString text = u"Note: "_s + notes;
        stack->add(s.wrappedHeight(noteFont, text, nameW - 10) + 1, [=](QPainter &p, const QRectF &r) {
            drawText(p, QRectF(r.left() + 10, r.top() + 1, nameW - 10, r.height()), noteFont, Grey,
                     Qt::AlignLeft | Qt::TextWordWrap, text);
        });
    }
    stack->gap(8);
    stack->add(0.6, [](QPainter &p, const QRectF &r) {
        drawRule(p, r.left(), r.right(), r.top(), 0.6, LightGrey);
    });
    return stackElement(stack);
}

// Lists the amounts that make up the bill, then the boxed total, in a column held to the right
// edge. The figures come from the receipt as given; the total is finalTotal and is not added up
// again from the rows.
InvoiceElement totals(const ReceiptData &d, bool includeServiceCharge, const Style &s)
{
    const QFont rowFont = s.font(9.5);
    const double rowH = s.lineHeight(rowFont) + 4;
    QList<std::pair<QString, double>> rows;
    rows.append({u"Subtotal"_s, ReceiptsPriceCalculation::calculateOrderSubtotal(d.items)});
    if (d.discountPercent > 0 || d.discountAmount > 0) {
        // The rate is named only for a percentage discount that has one; a fixed amount gets the
        // plain label. The amount is negated below so that it reads as a deduction.
        const bool percent = d.discountType == DiscountType::percentage && d.discountPercent > 0;
        rows.append({percent ? u"Discount (%1%)"_s.arg(ReceiptHelpers::rate(d.discountPercent))
                             : u"Discount"_s,
                     -d.discountAmount});
    }
    // The flag decides only whether the row is listed; it does not change the total.
    if (includeServiceCharge && d.serviceChargePercent > 0)
        rows.append({u"Service Charge (%1%)"_s.arg(ReceiptHelpers::rate(d.serviceChargePercent)),
                     d.serviceChargeAmount});
    if (d.gstEnabled && d.discountedGst > 0) {
        // The two halves add up to the GST charged, to the paisa.
        const GstSplit split = BillingCalculator::splitGst(d.discountedGst);
        const QString half = ReceiptHelpers::halfRate(d.gstPercent);
        rows.append({u"CGST (%1%)"_s.arg(half), split.cgst});
        rows.append({u"SGST (%1%)"_s.arg(half), split.sgst});
    }
    // A difference of a paisa or less, such as floating-point residue, gets no row.
    if (d.roundOff != 0 && std::abs(d.roundOff) > 0.01)
        rows.append({u"Round Off"_s, d.roundOff});

    const QFont totalLabel = s.font(11, true, false, 0.8);
    const QFont totalAmount = s.font(19, true);
    const QFont noteFont = s.font(7.5, false, true);
    const double boxH = s.lineHeight(totalAmount) + 16;
    // Includes a gap of 4 above the note, which the callback takes off again when it places the
    // text.
    const double noteH = d.gstEnabled ? s.lineHeight(noteFont) + 4 : 0;
    // Has to match the steps of y in the callback: with four rows of 16, a box of 40 and a note of
    // 14 it is 64 + 10 + 40 + 14 = 128.
    const double height = rows.size() * rowH + 10 + boxH + noteH;
    const QString total = WhatsappInvoiceComponents::amountText(d.finalTotal);
    const bool gst = d.gstEnabled;

    return InvoiceElement{height, false, [=](QPainter &p, const QRectF &r) {
                              const double left = r.right() - TotalsWidth;
                              double y = r.top();
                              for (const auto &[label, value] : rows) {
                                  // Label and value share one rectangle and are told apart by
                                  // alignment alone, so a new label has to be short enough not to
                                  // meet its amount.
                                  const QRectF row(left, y, TotalsWidth, rowH);
                                  drawText(p, row, rowFont, Grey, Qt::AlignLeft | Qt::AlignVCenter,
                                           label);
                                  drawText(p, row, rowFont, Ink, Qt::AlignRight | Qt::AlignVCenter,
                                           WhatsappInvoiceComponents::amountText(value));
                                  y += rowH;
                              }
                              y += 10;
                              const QRectF box(left, y, TotalsWidth, boxH);
                              p.fillRect(box, Cream);
                              const QRectF inner = box.adjusted(12, 0, -12, 0);
                              drawText(p, inner, totalLabel, Ink, Qt::AlignLeft | Qt::AlignVCenter,
                                       u"TOTAL"_s);
                              drawText(p, inner, totalAmount, Gold,
                                       Qt::AlignRight | Qt::AlignVCenter, total);
                              if (gst)
                                  drawText(p, QRectF(left, box.bottom() + 4, TotalsWidth, noteH - 4),
                                           noteFont, Grey, Qt::AlignRight | Qt::AlignVCenter,
                                           u"Inclusive of applicable GST"_s);
                          }};
}

// Shows PAID with the means of payment on the left and, when there is a UPI part, its framed QR
// code on the right. The text keeps clear of the code's place even when no code is drawn.
InvoiceElement payment(const ReceiptData &d, const Style &s)
{
    const QFont paidFont = s.font(10, true, false, 0.6);
    const QFont tenderFont = s.font(8.5);
    const QString tender = WhatsappInvoiceComponents::tenderText(d.paymentEntries);
    const std::optional<QString> qr = WhatsappInvoiceComponents::upiQrPayload(d);
    const double paidH = s.lineHeight(paidFont);
    const double tenderH = s.lineHeight(tenderFont);
    const double textH = paidH + 2 + tenderH;
    const double qrBox = 48 + 8 + 2; // the code, its 4-point margin and the 1-point frame
    // The taller of text and code sets the height. With text below 58 the code wins, and the
    // element is 1 + 12 + 58 + 12 = 83 high.
    const double contentH = qr ? std::max(textH, qrBox) : textH;
    const double height = 1 + 12 + contentH + 12;
    return InvoiceElement{height, false, [=](QPainter &p, const QRectF &r) {
                              drawRule(p, r.left(), r.right(), r.top(), 1, LightGrey);
                              // Past the rule of 1 and the padding of 12 that are counted in the
                              // height.
                              const double top = r.top() + 13;
                              drawText(p, QRectF(r.left(), top, r.width() - qrBox, paidH), paidFont,
                                       Ink, Qt::AlignLeft | Qt::AlignVCenter, u"PAID"_s);
                              drawText(p,
                                       QRectF(r.left(), top + paidH + 2, r.width() - qrBox - 8,
                                              tenderH),
                                       tenderFont, Grey, Qt::AlignLeft | Qt::AlignVCenter, tender);
                              if (qr) {
                                  const QRectF frame(r.right() - qrBox, top, qrBox, qrBox);
                                  p.setPen(QPen(LightGrey, 1));
                                  p.setBrush(Qt::NoBrush);
                                  // A stroke lies half on each side of its path, so moving in by
                                  // 0.5 keeps the 1-point frame wholly inside its box.
                                  p.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
                                  // The 1-point frame and the 4-point margin on each side leave 58
                                  // - 10 = 48 for the code; the margin is its quiet zone.
                                  drawQr(p, frame.adjusted(5, 5, -5, -5), *qr);
                              }
                          }};
}

// Takes no receipt data: the closing lines are the same on every invoice.
InvoiceElement footer(const Style &s)
{
    auto stack = std::make_shared<Stack>();
    stack->add(1, [](QPainter &p, const QRectF &r) {
        drawRule(p, r.left(), r.right(), r.top(), 1, LightGrey);
    });
    stack->gap(16);
    auto centred = [&](const QFont &font, const QColor &colour, const QString &text) {
        stack->add(s.lineHeight(font), [font, colour, text](QPainter &p, const QRectF &r) {
            drawText(p, r, font, colour, Qt::AlignHCenter | Qt::AlignVCenter, text);
        });
    };
    centred(s.font(12, true), Ink, u"Thank you for your order!"_s);
    stack->gap(3);
    centred(s.font(9), Grey, u"We'd love to have you back soon."_s);
    stack->gap(14);
    centred(s.font(7.5), LightGrey.darker(115), u"Powered by Kavrel"_s);
    return stackElement(stack);
}

} // namespace

// Gives no image for a blank path, a file that cannot be opened or content that cannot be decoded,
// and callers then leave the logo out. The format is detected from the bytes, so a wrong file
// extension does not matter.
std::optional<QImage> ReceiptComponents::logoImage(const ReceiptData &data)
{
    const QString path = trimmed(data.logoPath);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(file.readAll()) || image.isNull())
        return std::nullopt;
    return image;
}

// The sign is taken from the rounded value and put before the currency: -45.5 reads "-Rs.45.50",
// while a tiny negative that rounds to zero reads "Rs.0.00" without a minus.
QString WhatsappInvoiceComponents::amountText(double value)
{
    const double rounded = Money::round(value);
    const QString digits = QString::number(std::abs(rounded), 'f', 2);
    return rounded < 0 ? u"-Rs."_s + digits : u"Rs."_s + digits;
}

// The order type decides first: quick bills are take away and deliveries are deliveries whatever
// isDining says. The flag counts only for the remaining types.
QString WhatsappInvoiceComponents::orderKindLabel(const ReceiptData &data)
{
    if (data.orderType == OrderType::quickBill)
        return u"TAKE AWAY"_s;
    if (data.orderType == OrderType::delivery)
        return u"DELIVERY"_s;
    return data.isDining ? u"DINE IN"_s : u"TAKE AWAY"_s;
}

// Both numbers are trimmed before they are compared, so a helpline that merely repeats the phone
// number is left out. With neither the result is empty.
QString WhatsappInvoiceComponents::contactLine(const ReceiptData &data)
{
    const QString phone = data.restaurantPhone.trimmed();
    const QString help = data.restaurantHelpLine.trimmed();
    QStringList parts;
    if (!phone.isEmpty())
        parts << u"Phone: "_s + phone;
    if (!help.isEmpty() && help != phone)
        parts << u"Helpline: "_s + help;
    return parts.join(Separator);
}

// A single payment needs only its label, as its amount is the total above. Split payments each
// show whole rupees, so 300 and 200.4 read as "Rs.300" and "Rs.200" after their labels, joined by
// " + ". No payments give an empty text.
QString WhatsappInvoiceComponents::tenderText(const QList<PaymentEntry> &payments)
{
    if (payments.size() == 1)
        return paymentMethodLabel(payments.first().method);
    QStringList parts;
    for (const PaymentEntry &entry : payments)
        parts << paymentMethodLabel(entry.method) + u" Rs."_s +
                     QString::number(Money::round(entry.amount, 0), 'f', 0);
    return parts.join(u" + "_s);
}

// The link asks for the UPI share alone: a bill of 500 paid with 300 in cash and 200 by UPI gives
// 200, and several UPI entries are added together. There is no payload without a positive UPI sum
// or without a payee address.
std::optional<QString> WhatsappInvoiceComponents::upiQrPayload(const ReceiptData &data)
{
    double upi = 0.0;
    for (const PaymentEntry &entry : data.paymentEntries) {
        if (entry.method == PaymentMethod::upi)
            upi += entry.amount;
    }
    if (upi <= 0 || data.upiVpaId.trimmed().isEmpty())
        return std::nullopt;
    // A name of blanks is no name: the payee would read "+++" in the payment app.
    const QString payee =
        data.restaurantName.trimmed().isEmpty() ? u"Kavrel"_s : data.restaurantName;
    return UpiPaymentLink::build(u"Order "_s + data.orderId, payee, data.upiVpaId, upi);
}

// Fonts and device are needed only during this call, as the elements keep their own copies. Paint
// them on the same device, in list order, with the sections that are not full width inside the
// inset on both sides.
QList<InvoiceElement> WhatsappInvoiceComponents::buildInvoice(const ReceiptData &data,
                                                              bool includeServiceCharge,
                                                              const InvoiceFonts &fonts,
                                                              QPaintDevice *device,
                                                              double pageWidth)
{
    const Style style{&fonts, device};
    // Wrapping is worked out for this width, so an element painted narrower would need more lines
    // than its height allows.
    const double width = pageWidth - 2 * Inset;
    QList<InvoiceElement> elements;
    elements << header(data, style) << gapElement(22) << orderInfo(data, style, width)
             << gapElement(20) << itemsHeader(style);
    for (const ReceiptItem &item : ReceiptItem::perDish(data.items)) // one line per dish
        elements << itemBlock(item, style, width);
    elements << gapElement(4) << totals(data, includeServiceCharge, style);
    // An unpaid receipt gets neither the PAID section nor the gap before it.
    if (!data.paymentEntries.isEmpty())
        elements << gapElement(16) << payment(data, style);
    elements << gapElement(26) << footer(style);
    return elements;
}
