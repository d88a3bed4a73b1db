/*
 * Builds the sales report as the bytes of an A4 PDF in two passes. The sections first become a
 * flat list of blocks, each with a height measured on the PDF writer and, unless it is space, a
 * function that draws it. paginate then gives the blocks a page and a top, and render draws
 * header, blocks and footer page by page. Painting functions and placed pages refer back to the
 * Document and the block lists, so these have to stay alive and unchanged until drawing ends.
 * Fonts and settings are fetched before render starts, which lets the same code serve a direct and
 * a background build.
 */
#include "features/reports/pdf_report_builder.h"

#include "core/enums/enums.h"
#include "core/exceptions/app_exception.h"
#include "core/utils/run_in_background.h"
#include "features/reports/report_formats.h"
#include "features/reports/report_service.h"
#include "features/settings/settings_service.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>


#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Colours of the document.
const QColor accent(0xA6, 0x80, 0x1F);
const QColor negative(0xB3, 0x26, 0x1E);
const QColor darkGrey(0x61, 0x61, 0x61);
const QColor midGrey(0x75, 0x75, 0x75);
const QColor lineGrey(0xE0, 0xE0, 0xE0);
const QColor headerFill(0xEE, 0xEE, 0xEE);
const QColor boxFill(0xF5, 0xF5, 0xF5);
const QColor totalFill(0xF3, 0xEC, 0xDA);
const QColor voidFill(0xFB, 0xEA, 0xE9);

// In points, since the writer is set to 72 units per inch. The two side margins leave 595.28 - 48
// = 547.28 points of an A4 page for the content.
constexpr double MarginSide = 24;
constexpr double MarginBottom = 24;

// Family names as Qt reports them after registration; fonts are made from these, not from the file
// names.
struct Families
{
    QString regular;
    QString bold;
};

// Registers the two faces once per process (a face that cannot be read fails the build, and
// the next build tries again).
Families families()
{
    // A static local whose initialiser throws stays uninitialised, which is what makes the next
    // call try again. Once it has succeeded, later calls just copy the names.
    static const Families registered = [] {
        const auto add = [](const QString &asset) {
            QFile file(u":/"_s + asset);
            if (!file.open(QIODevice::ReadOnly))
                throw AppException(u"Could not load the font "_s + asset);
            const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
            const QStringList names = QFontDatabase::applicationFontFamilies(id);
            // Data that Qt cannot use as a font yields the id -1 and no family, and names.first()
            // needs at least one entry.
            if (id < 0 || names.isEmpty())
                throw AppException(u"Could not load the font "_s + asset);
            return names.first();
        };
        Families f;
        f.regular = add(u"assets/fonts/Roboto-Regular.ttf"_s);
        f.bold = add(u"assets/fonts/Roboto-Bold.ttf"_s);
        return f;
    }();
    return registered;
}

QString money(double amount)
{
    return u"₹"_s + ReportFormats::twoDecimals(amount);
}

// One block of the flow: a fixed height and how to draw it at a place. A block without a
// painter is space, dropped at the top of a page.
struct Block
{
    // In points and fixed when the block is added, as paginate needs it before anything is drawn.
    double height = 0;
    std::function<void(QPainter &, const QRectF &)> paint;
    // Ties the block to the one after it; paginate follows a run of such blocks up to and
    // including the first one without the flag.
    bool keepWithNext = false;
};

struct Cell
{
    // A line break in the text starts a new line within the cell.
    QString text;
    bool bold = false;
    QColor color = Qt::black;
};

// Collects the blocks of a run and measures text against the writer, so that the heights worked
// out here match what is drawn later. Several painting functions keep a reference to the object
// and call it while drawing, so it must outlive them; it holds the writer by reference in turn.
class Document
{
public:
    Document(QPdfWriter &writer, Families families, double width)
        : m_writer(writer), m_families(std::move(families)), m_width(width)
    {
    }

    [[nodiscard]] QFont font(double size, bool bold, double spacing = 0) const
    {
        QFont f(bold ? m_families.bold : m_families.regular);
        f.setPointSizeF(size);
        // If both faces report the same family name, the weight set here is what picks the bold
        // one.
        f.setBold(bold);
        if (spacing > 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        f.setKerning(true);
        return f;
    }
    [[nodiscard]] double lineHeight(const QFont &f) const
    {
        // Metrics taken for the writer rather than the screen come out in the units the page is
        // drawn in.
        return QFontMetricsF(f, &m_writer).height();
    }
    [[nodiscard]] double advance(const QFont &f, const QString &text) const
    {
        return QFontMetricsF(f, &m_writer).horizontalAdvance(text);
    }
    // The text wrapped at word boundaries to `width`, explicit line breaks kept, at most three
    // lines.
    [[nodiscard]] QStringList wrap(const QString &text, const QFont &f, double width) const
    {
        QStringList out;
        const QFontMetricsF metrics(f, &m_writer);
        for (const QString &paragraph : text.split(u'\n')) {
            // The limit of three counts over the whole text, so a long first paragraph can use up
            // the lines of the later ones. What lies beyond the third line is dropped without a
            // mark.
            if (out.size() >= 3)
                break;
            // A paragraph that fits is kept as it is. An empty text gives one empty line, so its
            // cell still gets the height of a line.
            if (metrics.horizontalAdvance(paragraph) <= width) {
                out << paragraph;
                continue;
            }
            QTextLayout layout(paragraph, f, &m_writer);
            QTextOption option;
            // Breaks between words where it can, and inside a word when the word alone is wider
            // than the line, so a long order id stays within its cell.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid() && out.size() < 3;
                 line = layout.createLine()) {
                line.setLineWidth(width);
                // The layout gives positions within the paragraph; trimming drops the space left
                // over at the break.
                out << paragraph.mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
        }
        if (out.size() > 3)
            out = out.mid(0, 3);
        return out;
    }

    [[nodiscard]] double width() const { return m_width; }
    // Public because render copies the list after a run and clears it before the next one.
    QList<Block> blocks;

    void space(double h) { blocks.append({h, {}, false}); }
    void add(double h, std::function<void(QPainter &, const QRectF &)> paint, bool keep = false)
    {
        blocks.append({h, std::move(paint), keep});
    }

    void sectionTitle(const QString &text)
    {
        const QFont f = font(11, true, 0.5);
        const QString upper = text.toUpper();
        // Font and text are copied into the function, which runs long after this call has
        // returned.
        add(lineHeight(f), [f, upper](QPainter &p, const QRectF &r) {
            p.setFont(f);
            p.setPen(accent);
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, upper);
        }, true);
        // The gap keeps with what follows too. With a plain space() here, the title could stay
        // behind at the foot of a page while its table moved to the next.
        blocks.append({8, {}, true});
    }

    // A table: the header row, then one block per body row, all with 1 pt grid lines.
    void table(const QStringList &headers, const QList<QList<Cell>> &rows,
               QList<double> ratios = {})
    {
        const int columns = int(headers.size());
        const QFont headFont = font(8.5, true);
        const QFont bodyFont = font(8, false);
        const QFont bodyBold = font(8, true);
        // Each column asks for its widest line, plus 14 for a header or 12 for a body cell, which
        // is the padding of 7 or 6 points on either side. No column asks for more than 60 % of the
        // width. Rows are indexed by column, so each needs a cell for every header.
        if (ratios.isEmpty()) { // from the content
            for (int c = 0; c < columns; ++c) {
                double w = 0;
                for (const QString &line : headers[c].split(u'\n'))
                    w = std::max(w, advance(headFont, line) + 14);
                for (const QList<Cell> &row : rows)
                    for (const QString &line : row[c].text.split(u'\n'))
                        w = std::max(w, advance(row[c].bold ? bodyBold : bodyFont, line) + 12);
                ratios << std::min(w, m_width * 0.6);
            }
        }
        double sum = 0;
        for (double r : ratios)
            sum += r;
        QList<double> widths;
        // Just the proportions count: wishes of 100 and 300 on a width of 547.28 become 136.82 and
        // 410.46, and given ratios of 2 and 1 become two thirds and one third. A column can come
        // out narrower than it asked for, and wrap() then breaks its text.
        for (double r : ratios)
            widths << m_width * r / sum;

        QList<QStringList> headLines;
        double headHeight = 0;
        for (int c = 0; c < columns; ++c) {
            headLines << wrap(headers[c], headFont, widths[c] - 14);
            // The cell with the most lines sets the height of the whole row, with 7 points above
            // and below the text.
            headHeight = std::max(headHeight, headLines.last().size() * lineHeight(headFont) + 14);
        }
        add(headHeight, [headLines, widths, headFont, this](QPainter &p, const QRectF &r) {
            double x = r.left();
            const double lh = lineHeight(headFont);
            for (qsizetype c = 0; c < headLines.size(); ++c) {
                const QRectF cell(x, r.top(), widths[c], r.height());
                p.fillRect(cell, headerFill);
                p.setPen(QPen(lineGrey, 1));
                p.drawRect(cell);
                p.setFont(headFont);
                p.setPen(Qt::black);
                double y = cell.top() + 7;
                for (const QString &line : headLines[c]) {
                    p.drawText(QRectF(cell.left() + 7, y, cell.width() - 14, lh), Qt::AlignCenter, line);
                    y += lh;
                }
                x += widths[c];
            }
        }, true);
        // The header was added with keepWithNext and so moves along with the first row. The rows
        // carry no such flag, so a long table can break between any two of them.
        for (const QList<Cell> &row : rows)
            bodyRow(row, widths, {}, false);
    }

    // Adds one row as a block of its own, with the widths in points. An invalid colour, which is
    // what the {} from table() makes, means no fill.
    void bodyRow(const QList<Cell> &row, const QList<double> &widths, QColor fill, bool accentRule)
    {
        const QFont bodyFont = font(8, false);
        const QFont bodyBold = font(8, true);
        QList<QStringList> lines;
        double height = 0;
        const double lh = lineHeight(bodyFont);
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Wrapped to the same inner width as the drawing below uses; with another value the
            // measured height and the drawn lines would no longer agree.
            lines << wrap(row[c].text, row[c].bold ? bodyBold : bodyFont, widths[c] - 12);
            // Two lines make 2 × lh + 12. Bold cells are counted with the line height of the
            // regular face, and the drawing steps by that same height.
            height = std::max(height, lines.last().size() * lh + 12);
        }
        add(height, [row, lines, widths, fill, accentRule, bodyFont, bodyBold, lh](QPainter &p,
                                                                                   const QRectF &r) {
            double x = r.left();
            for (qsizetype c = 0; c < row.size(); ++c) {
                const QRectF cell(x, r.top(), widths[c], r.height());
                if (fill.isValid())
                    p.fillRect(cell, fill);
                p.setPen(QPen(lineGrey, 1));
                p.drawRect(cell);
                p.setFont(row[c].bold ? bodyBold : bodyFont);
                p.setPen(row[c].color);
                double y = cell.top() + 6;
                for (const QString &line : lines[c]) {
                    p.drawText(QRectF(cell.left() + 6, y, cell.width() - 12, lh),
                               Qt::AlignLeft | Qt::AlignTop, line);
                    y += lh;
                }
                x += widths[c];
            }
            // Drawn after the cells, so that their fills and grid lines do not cover it.
            if (accentRule) {
                p.setPen(QPen(accent, 1.5));
                p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
            }
        });
    }

private:
    QPdfWriter &m_writer;
    Families m_families;
    double m_width;
};

// The report's numbers, filled once at the start of render, so that the sections work from one set
// of figures.
struct Figures
{
    double gross = 0, discount = 0, discountShare = 0, serviceCharge = 0, avgServicePercent = 0;
    int discountedOrders = 0, serviceOrders = 0;
    double gst = 0, gstPercent = 0, collection = 0, revenue = 0, average = 0;
    double refunds = 0, refundGst = 0, roundOff = 0;
    FirstSeenMap<PaymentMethod, double> methods;
    FirstSeenMap<OrderType, OrderTypeStat> types;
    QList<ItemSalesStat> topItems;
    QList<StaffSalesStat> staff;
    QList<UpsellStat> upsell;
    double voidedTotal = 0;
};

QString typeLabel(OrderType type)
{
    switch (type) {
    case OrderType::dineIn:
        return u"DINE-IN"_s;
    case OrderType::quickBill:
        return u"TAKEAWAY"_s;
    case OrderType::delivery:
        return u"DELIVERY"_s;
    case OrderType::roomService:
        // Leaves the switch for the return below, which also answers a value outside the four.
        // With no default case, a compiler that checks enum switches can point out a type added
        // later.
        break;
    }
    return u"ROOM SERVICE"_s;
}

void buildReportInfo(Document &doc, int orders, int voided, const QString &ref)
{
    const QFont labelFont = doc.font(8.5, false);
    const QFont valueFont = doc.font(11, true);
    // Padding of 12 above and below, the two text lines and 2 points between them; the painting
    // function steps through the same amounts.
    const double height = 12 + doc.lineHeight(labelFont) + 2 + doc.lineHeight(valueFont) + 12;
    const QList<std::pair<QString, QString>> items{
        {u"Orders"_s, QString::number(orders)},
        {u"Voided"_s, QString::number(voided)},
        {u"Report Ref"_s, ref}};
    doc.add(height, [&doc, labelFont, valueFont, items](QPainter &p, const QRectF &r) {
        QPainterPath box;
        box.addRoundedRect(r, 6, 6);
        p.fillPath(box, boxFill);
        const QRectF inner = r.adjusted(12, 12, -12, -12);
        QList<double> widths;
        double used = 0;
        for (const auto &[label, value] : items) {
            widths << std::max(doc.advance(labelFont, label), doc.advance(valueFont, value));
            used += widths.last();
        }
        // Spreads the items so that the first starts at the left edge and the last ends at the
        // right one: with 523.28 points inside and 223.28 taken by text, the two gaps are 150
        // each. The division is by the item count less one, so there must be at least two items.
        const double gap = (inner.width() - used) / (items.size() - 1);
        double x = inner.left();
        for (qsizetype i = 0; i < items.size(); ++i) {
            p.setFont(labelFont);
            p.setPen(midGrey);
            const double lh = doc.lineHeight(labelFont);
            p.drawText(QRectF(x, inner.top(), widths[i] + 1, lh), Qt::AlignLeft, items[i].first);
            p.setFont(valueFont);
            p.setPen(Qt::black);
            p.drawText(QRectF(x, inner.top() + lh + 2, widths[i] + 1, doc.lineHeight(valueFont)),
                       Qt::AlignLeft, items[i].second);
            x += widths[i] + gap;
        }
    });
}

// Adds one row of label and amount. The caller puts the sign into the amount; isNegative just
// picks the colour and does not negate.
void summaryRow(Document &doc, const QString &label, double amount, bool isNegative = false)
{
    const QFont f = doc.font(9.5, false);
    const double height = doc.lineHeight(f) + 16;
    const QString text = ReportFormats::signedMoney(amount);
    doc.add(height, [f, label, text, isNegative, &doc](QPainter &p, const QRectF &r) {
        // The same split as the {2, 1} header and the total row in buildFinancialSummary; changing
        // one of them alone would put the column line out of step.
        const double left = doc.width() * 2.0 / 3.0;
        const QRectF a(r.left(), r.top(), left, r.height());
        const QRectF b(r.left() + left, r.top(), r.width() - left, r.height());
        p.setPen(QPen(lineGrey, 1));
        p.drawRect(a);
        p.drawRect(b);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(a.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignVCenter, label);
        p.setPen(isNegative ? negative : QColor(Qt::black));
        p.drawText(b.adjusted(8, 8, -8, -8), Qt::AlignRight | Qt::AlignVCenter, text);
    });
}

// Adds the rows from the gross down to the average order value, passing what comes off as a
// negative amount. A refund of 105 that held 5 of GST takes off 100 in its row, and the label
// names both amounts.
void buildFinancialSummary(Document &doc, const Figures &f)
{
    // A table without rows adds just its header, which keepWithNext ties to the gross subtotal row
    // added next.
    doc.table({u"Description"_s, u"Amount (₹)"_s}, {}, {2, 1});
    summaryRow(doc, u"Gross Subtotal"_s, f.gross);
    summaryRow(doc,
               f.discount > 0 ? QString(u"Discount ("_s + ReportFormats::oneDecimal(f.discountShare) + u"%)"_s)
                              : u"Discount"_s,
               -f.discount, true);
    // Left out when nothing was charged, unlike the discount and GST rows, which stay with a bare
    // label.
    if (f.serviceCharge > 0)
        summaryRow(doc, u"Service Charge"_s, f.serviceCharge);
    summaryRow(doc,
               f.gst > 0 ? QString(u"GST ("_s + ReportFormats::oneDecimal(f.gstPercent) + u"%)"_s) : u"GST"_s,
               f.gst);
    // The GST above is already net of the refunds' GST, so only the rest of them comes off here.
    summaryRow(doc,
               f.refundGst > 0 ? QString(u"Refunds ("_s + money(f.refunds) + u" less "_s +
                                         money(f.refundGst) + u" GST)"_s)
                               : u"Refunds"_s,
               -(f.refunds - f.refundGst), true);
    // The tolerance hides the tiny remainders of floating-point sums. The absolute value is
    // tested, so rounding down shows as well as rounding up.
    if (std::abs(f.roundOff) > 0.01)
        summaryRow(doc, u"Round-off"_s, f.roundOff);
    // bodyRow takes points rather than ratios, so the two thirds and one third are worked out
    // here.
    const QList<double> widths{doc.width() * 2.0 / 3.0, doc.width() / 3.0};
    doc.bodyRow({{u"TOTAL COLLECTION"_s, true}, {money(f.collection), true}}, widths, totalFill,
                true);
    summaryRow(doc, u"Net Revenue (excl. GST)"_s, f.revenue);
    summaryRow(doc, u"Average Order Value"_s, f.average);
}

// Adds the discount and service charge boxes as a single block, so a page break cannot come
// between them. An amount of zero gets a short sentence instead of a percentage and an order
// count.
void statBlocks(Document &doc, const Figures &f)
{
    struct StatBlock
    {
        QString label, value, caption;
        QColor color;
    };
    const QList<StatBlock> blocks{
        {u"Total Discount"_s, money(f.discount),
         f.discount > 0 ? ReportFormats::oneDecimal(f.discountShare) + u"% of gross · "_s +
                              QString::number(f.discountedOrders) + u" orders"_s
                        : u"No discounts given"_s,
         negative},
        {u"Service Charge"_s, money(f.serviceCharge),
         f.serviceCharge > 0 ? ReportFormats::oneDecimal(f.avgServicePercent) + u"% avg · "_s +
                                   QString::number(f.serviceOrders) + u" orders"_s
                             : u"No service charge applied"_s,
         accent}};
    const QFont labelFont = doc.font(9, false);
    const QFont valueFont = doc.font(15, true);
    const QFont captionFont = doc.font(8, false);
    // The same steps as in the painting function: 10 of padding, the label, 3, the value, 2, the
    // caption and 10 again.
    const double height = 10 + doc.lineHeight(labelFont) + 3 + doc.lineHeight(valueFont) + 2 +
                          doc.lineHeight(captionFont) + 10;
    doc.add(height, [&doc, blocks, labelFont, valueFont, captionFont](QPainter &p, const QRectF &r) {
        // Two boxes with 12 points between them, each (547.28 - 12) / 2 = 267.64 wide; a third
        // would fall outside the content width.
        const double w = (r.width() - 12) / 2;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const QRectF box(r.left() + i * (w + 12), r.top(), w, r.height());
            QPainterPath path;
            // Half the width of the 1 point border, which is drawn centred on the path and so
            // stays within the box.
            path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            p.fillPath(path, boxFill);
            p.setPen(QPen(lineGrey, 1));
            p.drawPath(path);
            double y = box.top() + 10;
            const QRectF inner = box.adjusted(10, 0, -10, 0);
            p.setFont(labelFont);
            p.setPen(darkGrey);
            p.drawText(QRectF(inner.left(), y, inner.width(), doc.lineHeight(labelFont)),
                       Qt::AlignLeft, blocks[i].label);
            y += doc.lineHeight(labelFont) + 3;
            p.setFont(valueFont);
            p.setPen(blocks[i].color);
            p.drawText(QRectF(inner.left(), y, inner.width(), doc.lineHeight(valueFont)),
                       Qt::AlignLeft, blocks[i].value);
            y += doc.lineHeight(valueFont) + 2;
            p.setFont(captionFont);
            p.setPen(midGrey);
            p.drawText(QRectF(inner.left(), y, inner.width(), doc.lineHeight(captionFont)),
                       Qt::AlignLeft, blocks[i].caption);
        }
    });
}

void buildVoidSummary(Document &doc, const QList<OrderRecord> &voided, double total)
{
    const QList<ReportFormats::ReasonCount> reasons = ReportFormats::voidReasons(voided);
    QStringList shown;
    // At most the first four reasons, in the order voidReasons gives them; with fewer, the size of
    // the list ends the loop.
    for (qsizetype i = 0; i < std::min<qsizetype>(4, reasons.size()); ++i)
        shown << reasons[i].reason + u" ("_s + QString::number(reasons[i].count) + u")"_s;
    const QString first = QString::number(voided.size()) + u" orders · ₹"_s +
                          ReportFormats::twoDecimals(total) + u" excluded from totals"_s;
    const QFont firstFont = doc.font(10, true);
    const QFont reasonFont = doc.font(8.5, false);
    // Wrapped before the height is worked out, because the number of lines is part of it. The 20
    // are the 10 points of padding on either side, as in the inner rectangle used for drawing.
    const QStringList reasonLines =
        shown.isEmpty() ? QStringList() : doc.wrap(shown.join(u"  ·  "_s), reasonFont, doc.width() - 20);
    double height = 10 + doc.lineHeight(firstFont) + 10;
    if (!reasonLines.isEmpty())
        height += 4 + reasonLines.size() * doc.lineHeight(reasonFont);
    doc.add(height, [&doc, first, reasonLines, firstFont, reasonFont](QPainter &p, const QRectF &r) {
        QPainterPath path;
        path.addRoundedRect(r.adjusted(0.3, 0.3, -0.3, -0.3), 6, 6);
        p.fillPath(path, voidFill);
        p.setPen(QPen(negative, 0.6));
        p.drawPath(path);
        const QRectF inner = r.adjusted(10, 10, -10, -10);
        p.setFont(firstFont);
        p.setPen(negative);
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), doc.lineHeight(firstFont)),
                   Qt::AlignLeft, first);
        double y = inner.top() + doc.lineHeight(firstFont) + 4;
        p.setFont(reasonFont);
        p.setPen(darkGrey);
        for (const QString &line : reasonLines) {
            p.drawText(QRectF(inner.left(), y, inner.width(), doc.lineHeight(reasonFont)),
                       Qt::AlignLeft, line);
            y += doc.lineHeight(reasonFont);
        }
    });
}

// Builds one row of the order details. The eight cells have to follow the order of the headers and
// ratios that render passes for that table.
QList<Cell> orderRow(int position, const OrderRecord &o)
{
    // Decided by the amount, not the percentage. The line break puts the rate above the money
    // within the cell.
    const Cell service = o.serviceChargeAmount > 0
                             ? Cell{ReportFormats::oneDecimal(o.serviceChargePercent) + u"%\n₹"_s +
                                        ReportFormats::twoDecimals(o.serviceChargeAmount),
                                    false, accent}
                             : Cell{u"--"_s};
    const Cell discount = o.discountAmount > 0
                              ? Cell{ReportFormats::oneDecimal(o.discountPercent) + u"%\n₹"_s +
                                         ReportFormats::twoDecimals(o.discountAmount),
                                     false, negative}
                              : Cell{u"--"_s};
    // Needs both the bill's GST flag and an amount, so a bill with the flag off shows dashes even
    // if it carries an amount.
    const Cell gst = o.gstEnabled && o.discountedGst > 0 ? Cell{money(o.discountedGst)} : Cell{u"--"_s};
    // What the bill kept; a refunded bill says what went back.
    const double refunded = o.totalRefunded();
    // A final total of 500 with 120 refunded shows 380 and, on the next line, the 120 in brackets.
    const Cell finalAmount{refunded > 0 ? money(o.finalTotal - refunded) + u"\n("_s +
                                              money(refunded) + u" refunded)"_s
                                        : money(o.finalTotal),
                           true};
    return {Cell{QString::number(position)},
            Cell{o.id},
            Cell{ReportFormats::formatTime(o.time)},
            Cell{money(o.originalSubtotal)},
            service,
            discount,
            gst,
            finalAmount};
}

struct Page
{
    // The pointers lead into the list given to paginate, which must not be changed or dropped
    // while the page is in use.
    QList<std::pair<const Block *, double>> placed; // block and its top
};

// Lays blocks out on pages below the header; a block that does not fit starts a new page, a
// title kept with what follows moves with it, space at the top of a page is dropped.
void paginate(const QList<Block> &blocks, double top, double bottom, QList<Page> &pages)
{
    // Each call opens a page of its own, so the order details start on a fresh page after the
    // summary.
    pages.append(Page{});
    double y = top;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks[i];
        double need = b.height;
        // Adds up the run that has to stay together: a title of 15, its gap of 8, a table header
        // of 24 and a first row of 22 need 69 points. The index test ends the run at the end of
        // the list.
        for (qsizetype j = i; j < blocks.size() && blocks[j].keepWithNext && j + 1 < blocks.size(); ++j)
            need += blocks[j + 1].height;
        // Moves the whole run if it would fit on an empty page. A taller run is not held together
        // and falls through to the next test, which looks at this block alone. Both tests need y
        // below the top, so a block too tall for any page is placed where it is instead of leaving
        // blank pages.
        if (y > top && y + need > bottom && need <= bottom - top) {
            pages.append(Page{});
            y = top;
        } else if (y > top && y + b.height > bottom) {
            pages.append(Page{});
            y = top;
        }
        // y stays unchanged, so the block that follows starts at the very top. The first block is
        // exempt, which keeps the opening space of 14 below the header on the first page of a run.
        if (!b.paint && y == top && i > 0)
            continue; // no gap at the top of a page but the run's first
        if (b.paint)
            pages.last().placed.append({&b, y});
        y += b.height;
    }
}

} // namespace

QString PdfReportBuilder::reportRef(qint64 msSinceEpoch)
{
    // Drops the first seven digits, so 1700000123456 gives RP123456. A number of seven digits or
    // fewer leaves just the prefix.
    return u"RP"_s + QString::number(msSinceEpoch).mid(7);
}

namespace {

// Lays the report out and draws it. Touches no service: the fonts are registered and the
// settings read by the caller, so this may run on any thread.
QByteArray render(const Families &fams, const AppSettings &settings,
                  const QList<OrderRecord> &orders, const QString &periodLabel,
                  const QList<OrderRecord> &voidedOrders, const PdfReportBuilder::Clock &clock)
{
    // A null clock means the system time. The clock is called on whichever thread runs render.
    const auto now = [&clock] { return clock ? clock() : QDateTime::currentDateTime(); };

    Figures f;
    f.gross = ReportService::getGrossSubtotal(orders);
    f.discount = ReportService::getDiscountTotal(orders);
    f.discountedOrders = ReportService::getDiscountedOrdersCount(orders);
    // A period without a gross amount would otherwise divide by zero.
    f.discountShare = f.gross > 0 ? f.discount / f.gross * 100.0 : 0.0;
    f.serviceCharge = ReportService::getServiceChargeTotal(orders);
    f.serviceOrders = ReportService::getServiceChargeOrdersCount(orders);
    f.avgServicePercent = ReportService::getAverageServiceChargePercent(orders);
    f.gst = ReportService::getGst(orders);
    f.gstPercent = ReportService::getEffectiveGstPercent(orders);
    f.collection = ReportService::getCollection(orders);
    f.refunds = ReportService::getRefundTotal(orders);
    f.refundGst = ReportService::getRefundGst(orders);
    f.roundOff = ReportService::getRoundOff(orders);
    f.revenue = ReportService::getRevenue(orders);
    f.average = ReportService::getAverageOrderValue(orders);
    f.methods = ReportService::getRevenueByPaymentMethod(orders);
    f.types = ReportService::getOrderTypeBreakdown(orders);
    f.topItems = ReportService::getTopItems(orders);
    f.staff = ReportService::getStaffPerformance(orders);
    f.upsell = ReportService::getUpsellPerformance(orders);
    f.voidedTotal = ReportFormats::finalTotalOf(voidedOrders);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Has to come before the first measurement, since Document takes its text metrics from this
    // writer.
    writer.setResolution(72); // one unit is one point
    writer.setCreator(QString());
    // The writer gets no margins of its own; the offsets worked out below place the content
    // instead.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    const QRectF page(0, 0, 595.28, 841.89);
    const double width = page.width() - 2 * MarginSide;
    Document doc(writer, fams, width);

    // Header measures.
    const QFont nameFont = doc.font(20, true);
    const QFont smallFont = doc.font(8.5, false);
    const QFont titleFont = doc.font(13, true, 0.6);
    const QFont periodFont = doc.font(9.5, true);
    const QFont generatedFont = doc.font(8, false);
    // Fields are tested trimmed but shown as stored. A blank business name falls back to a fixed
    // word, while a blank address, phone or GSTIN is left out.
    const QString name =
        settings.businessName.trimmed().isEmpty() ? u"Restaurant"_s : settings.businessName;
    QStringList contact;
    if (!settings.address.trimmed().isEmpty())
        contact << settings.address;
    if (!settings.phone.trimmed().isEmpty())
        contact << settings.phone;
    const QString contactLine = contact.join(u"  ·  "_s);
    const QString gstinLine =
        settings.gstin.trimmed().isEmpty() ? QString() : QString(u"GSTIN: "_s + settings.gstin);
    // Adds up the left side with the gaps of 3 and 2 that the page loop uses when drawing; a
    // change in one place needs the same change in the other.
    double leftHeight = doc.lineHeight(nameFont);
    if (!contactLine.isEmpty())
        leftHeight += 3 + doc.lineHeight(smallFont);
    if (!gstinLine.isEmpty())
        leftHeight += 2 + doc.lineHeight(smallFont);
    const double rightHeight = doc.lineHeight(titleFont) + 3 + doc.lineHeight(periodFont) + 2 +
                               doc.lineHeight(generatedFont);
    const double headerContent = std::max(leftHeight, rightHeight);
    // 20 above, the taller of the two sides, 14 of space, the rule of 1.4 and 6 below it.
    const double headerHeight = 20 + headerContent + 14 + 1.4 + 6;
    const double footerHeight = 8 + doc.lineHeight(generatedFont);
    const double bodyTop = headerHeight;
    // The footer is taken off here, so the body ends above the page number and the number itself
    // ends at the bottom margin.
    const double bodyBottom = page.height() - MarginBottom - footerHeight;

    // Run 1: summary.
    QList<Block> summary;
    doc.blocks.clear();
    doc.space(14);
    // The bills sold in the period; the earlier bills refunded in it count in its money only.
    const QList<OrderRecord> sold = ReportService::salesOf(orders);
    buildReportInfo(doc, int(sold.size()), int(voidedOrders.size()),
                    PdfReportBuilder::reportRef(now().toMSecsSinceEpoch()));
    doc.space(18);
    doc.sectionTitle(u"Financial Summary"_s);
    buildFinancialSummary(doc, f);
    doc.space(18);
    // The optional sections bring their own trailing space, so one that is left out does not leave
    // a double gap.
    if (!f.types.isEmpty()) {
        QList<std::pair<OrderType, OrderTypeStat>> rows(f.types.begin(), f.types.end());
        // A stable sort keeps types with equal counts in the order the map had them.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto &a, const auto &b) { return a.second.count > b.second.count; });
        QList<QList<Cell>> cells;
        // 3 of 8 bills sold give 37.5 %. If the period has refunds but no sale, there is nothing
        // to divide by and 0.0 is shown.
        for (const auto &[type, stat] : rows)
            cells.append({Cell{typeLabel(type)}, Cell{QString::number(stat.count)},
                          Cell{(sold.isEmpty() ? u"0.0"_s
                                               : ReportFormats::oneDecimal(double(stat.count) /
                                                                           sold.size() * 100)) +
                               u"%"_s},
                          Cell{money(stat.total)}});
        doc.sectionTitle(u"Order Type Split"_s);
        doc.table({u"Type"_s, u"Orders"_s, u"% of Orders"_s, u"Revenue (₹)"_s}, cells);
        doc.space(18);
    }
    if (!f.methods.isEmpty()) {
        QList<std::pair<PaymentMethod, double>> rows(f.methods.begin(), f.methods.end());
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto &a, const auto &b) { return a.second > b.second; });
        // Shares of what the methods kept after refunds, so that they make 100 %.
        double kept = 0;
        for (const auto &[method, amount] : rows)
            kept += amount;
        QList<QList<Cell>> cells;
        // 600 and 400 kept give 60.0 and 40.0. If refunds leave a sum of zero or less, the shares
        // read 0.0.
        for (const auto &[method, amount] : rows)
            cells.append(
                {Cell{paymentMethodLabel(method)}, Cell{money(amount)},
                 Cell{(kept > 0 ? ReportFormats::oneDecimal(amount / kept * 100) : u"0.0"_s) +
                      u"%"_s}});
        doc.sectionTitle(u"Payment Methods"_s);
        doc.table({u"Method"_s, u"Amount (₹)"_s, u"% of Collection"_s}, cells);
        doc.space(18);
    }
    if (!f.topItems.isEmpty()) {
        QList<QList<Cell>> cells;
        for (qsizetype i = 0; i < f.topItems.size(); ++i)
            cells.append({Cell{QString::number(i + 1)}, Cell{f.topItems[i].name},
                          Cell{QString::number(f.topItems[i].quantity)},
                          Cell{money(f.topItems[i].revenue)}});
        doc.sectionTitle(u"Top Selling Items"_s);
        // Fixed ratios give the item name 2.5 parts of 5.2, about 263 points, however short the
        // names are.
        doc.table({u"#"_s, u"Item"_s, u"Qty Sold"_s, u"Revenue (₹)"_s}, cells, {0.5, 2.5, 1, 1.2});
        doc.space(18);
    }
    if (!f.staff.isEmpty()) {
        QList<QList<Cell>> cells;
        for (const StaffSalesStat &s : std::as_const(f.staff))
            cells.append({Cell{s.name}, Cell{QString::number(s.orders)}, Cell{money(s.sales)}});
        doc.sectionTitle(u"Staff Performance"_s);
        doc.table({u"Staff"_s, u"Orders"_s, u"Revenue (₹)"_s}, cells);
        doc.space(18);
    }
    if (!f.upsell.isEmpty()) {
        QList<QList<Cell>> cells;
        for (const UpsellStat &s : std::as_const(f.upsell))
            cells.append({Cell{s.name}, Cell{QString::number(s.addOnQuantity)}, Cell{money(s.addOnTotal)}});
        doc.sectionTitle(u"Upsell Performance"_s);
        doc.table({u"Staff"_s, u"Add-ons"_s, u"Revenue (₹)"_s}, cells);
        doc.space(18);
    }
    // Added without a condition, as the boxes have a text of their own for a period with no
    // discount or service charge.
    doc.sectionTitle(u"Discounts & Service Charge"_s);
    statBlocks(doc, f);
    if (!voidedOrders.isEmpty()) {
        doc.space(18);
        doc.sectionTitle(u"Voided Orders"_s);
        buildVoidSummary(doc, voidedOrders, f.voidedTotal);
    }
    // A copy, so clearing doc.blocks for the next run leaves it as it is.
    summary = doc.blocks;

    // Run 2: every order.
    QList<Block> details;
    // A period with no bills sold gets the summary alone.
    if (!sold.isEmpty()) {
        doc.blocks.clear();
        doc.space(14);
        doc.sectionTitle(u"Order Details ("_s + QString::number(sold.size()) + u")"_s);
        QList<QList<Cell>> cells;
        cells.reserve(sold.size());
        for (qsizetype i = 0; i < sold.size(); ++i)
            cells.append(orderRow(int(i + 1), sold[i]));
        // The ratios add up to 7.5, so one part is about 73 points and the order id gets about 95.
        doc.table({u"#"_s, u"Order ID"_s, u"Time"_s, u"Subtotal"_s, u"Service\nCharge"_s,
                   u"Discount"_s, u"GST"_s, u"Final\nAmount"_s},
                  cells, {0.4, 1.3, 0.8, 0.9, 1, 1, 1, 1.1});
        details = doc.blocks;
    }

    // Both runs are laid out first, so each page knows the page count.
    QList<Page> pages;
    // From here on the pages hold pointers into summary and details, so neither list may change
    // until the page loop is done.
    paginate(summary, bodyTop, bodyBottom, pages);
    if (!details.isEmpty())
        paginate(details, bodyTop, bodyBottom, pages);

    QPainter painter;
    if (!painter.begin(&writer))
        throw AppException(u"Could not create the sales report"_s);
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype n = 0; n < pages.size(); ++n) {
        // The writer opens on its first page, so a new one is asked for from the second on.
        if (n > 0)
            writer.newPage();
        // Header.
        const double left = MarginSide;
        const double right = page.width() - MarginSide;
        double y = 20;
        painter.setFont(nameFont);
        painter.setPen(accent);
        painter.drawText(QRectF(left, y, width * 0.6, doc.lineHeight(nameFont)), Qt::AlignLeft, name);
        y += doc.lineHeight(nameFont);
        painter.setFont(smallFont);
        painter.setPen(darkGrey);
        if (!contactLine.isEmpty()) {
            y += 3;
            painter.drawText(QRectF(left, y, width * 0.6, doc.lineHeight(smallFont)), Qt::AlignLeft,
                             contactLine);
            y += doc.lineHeight(smallFont);
        }
        if (!gstinLine.isEmpty()) {
            y += 2;
            painter.drawText(QRectF(left, y, width * 0.6, doc.lineHeight(smallFont)), Qt::AlignLeft,
                             gstinLine);
        }
        // The right side starts at the same 20 as the left and keeps its own running height, since
        // the two sides have different lines.
        double ry = 20;
        painter.setFont(titleFont);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(left, ry, width, doc.lineHeight(titleFont)), Qt::AlignRight,
                         u"SALES REPORT"_s);
        ry += doc.lineHeight(titleFont) + 3;
        painter.setFont(periodFont);
        painter.drawText(QRectF(left, ry, width, doc.lineHeight(periodFont)), Qt::AlignRight,
                         u"Period: "_s + periodLabel);
        ry += doc.lineHeight(periodFont) + 2;
        painter.setFont(generatedFont);
        painter.setPen(midGrey);
        const QDateTime generated = now();
        painter.drawText(QRectF(left, ry, width, doc.lineHeight(generatedFont)), Qt::AlignRight,
                         u"Generated "_s + ReportFormats::formatDate(generated) + u" "_s +
                             ReportFormats::formatTime(generated));
        // The middle of the rule: half of its 1.4 below the 14 of space, so that it fills the
        // strip reserved for it in headerHeight.
        const double ruleY = 20 + headerContent + 14 + 0.7;
        painter.setPen(QPen(accent, 1.4));
        painter.drawLine(QPointF(left, ruleY), QPointF(right, ruleY));
        // Body.
        for (const auto &[block, top] : pages[n].placed) {
            // Blocks set fonts and pens as they need; restoring keeps those from carrying over to
            // the next one.
            painter.save();
            block->paint(painter, QRectF(left, top, width, block->height));
            painter.restore();
        }
        // Footer.
        painter.setFont(generatedFont);
        painter.setPen(midGrey);
        painter.drawText(QRectF(left, bodyBottom + 8, width, doc.lineHeight(generatedFont)),
                         Qt::AlignRight,
                         u"Page "_s + QString::number(n + 1) + u" of "_s +
                             QString::number(pages.size()));
    }
    // Ending the painter writes the closing part of the PDF into the buffer, so the bytes are
    // complete from here on and not before.
    painter.end();
    return bytes;
}

} // namespace

// Renders on the calling thread and returns once the PDF is complete. A null settingsSource means
// the process-wide settings. A font that cannot be loaded or a painter that cannot start ends in
// an AppException.
QByteArray PdfReportBuilder::build(const QList<OrderRecord> &orders, const QString &periodLabel,
                                   const QList<OrderRecord> &voidedOrders,
                                   const SettingsSource &settingsSource, const Clock &clock)
{
    const Families fams = families();
    const AppSettings settings =
        settingsSource ? settingsSource() : SettingsService::instance().getSettings();
    return render(fams, settings, orders, periodLabel, voidedOrders, clock);
}

// Takes its arguments by value, so they live in the coroutine's frame and do not depend on the
// caller's own variables while the rendering runs.
QCoro::Task<QByteArray> PdfReportBuilder::buildInBackground(QList<OrderRecord> orders,
                                                            QString periodLabel,
                                                            QList<OrderRecord> voidedOrders,
                                                            SettingsSource settingsSource,
                                                            Clock clock)
{
    // What needs the caller's thread (the font database, the settings service) is read here.
    const Families fams = families();
    // A QCoro task starts running at the call, so this still happens on the caller's thread. The
    // clock, in contrast, is called from within the background work and has to allow that.
    const AppSettings settings =
        settingsSource ? settingsSource() : SettingsService::instance().getSettings();

    // Capturing by reference holds because the coroutine waits for the result below with these
    // variables still in its frame.
    auto rendering = runInBackground(
        [&] { return render(fams, settings, orders, periodLabel, voidedOrders, clock); },
        u"pdf-report"_s);
    co_return co_await std::move(rendering);
}
