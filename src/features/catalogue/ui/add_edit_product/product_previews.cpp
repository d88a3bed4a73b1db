/*
 * Paints two previews of a product being edited: a paper receipt strip and a customer menu card,
 * each in a scroll area under a small caption. Data enters through setData, which hands it to the
 * inner widget, fixes that widget's height and schedules a repaint. Both inner widgets run one
 * layout routine twice, first without a painter to measure and then with one to draw, so the
 * height and the picture come from the same steps. Since the text is painted, textLines repeats it
 * as strings for the accessible description and has to be kept in step with the drawing.
 */
#include "features/catalogue/ui/add_edit_product/product_previews.h"

#include "design/theme/app_theme_context.h"
#include "design/theme/soft_shadow.h"
#include "features/catalogue/ui/catalogue_look.h"
#include "features/printing/ui/torn_edge_clipper.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using CatalogueLook::px;

namespace {

// Fixed paper colours.
const QColor menuCard(0xFB, 0xF8, 0xF2);
const QColor menuText(0x22, 0x20, 0x1A);
const QColor menuMuted(0x6B, 0x61, 0x52);
const QColor chipBorder(0xCC, 0xC3, 0xAD);
const QColor chipSelected(0x8A, 0x2B, 0x2B);
const QColor receiptPaper(0xFF, 0xFD, 0xF6);
const QColor receiptInk(0x2A, 0x26, 0x20);
const QColor receiptGrey(0x8A, 0x80, 0x69);

// Serves both the painted strip, which clips it to the paper, and textLines, which returns it in
// full.
const QString rule = QString(32, u'-');
// Bar widths as multiples of a base unit. The pattern is fixed and does not depend on the product
// code, so the bars are decoration.
constexpr double barFactors[] = {2, 1, 3, 1, 1, 4, 2, 1, 1, 3, 2, 1, 4,
                                 1, 2, 1, 3, 1, 1, 2, 4, 1, 2, 1, 3};

QFont mono(double size, int weight = 400)
{
    return CatalogueLook::mono(size, weight);
}

// The caption over a preview: a small glowing dot in the accent colour and the text.
class Caption final : public QWidget
{
public:
    Caption(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        setFixedHeight(qRound(px(30)));
        // The text is drawn by hand, so assistive tools can learn it only from here.
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF dot(px(6), height() / 2.0);
        painter.setPen(Qt::NoPen);
        // The translucent halo goes first and the solid dot of half its radius on top; the other
        // way round the halo would tint the dot.
        painter.setBrush(withOpacity(c.accent, 0.25));
        painter.drawEllipse(dot, px(6), px(6));
        painter.setBrush(c.accent);
        painter.drawEllipse(dot, px(3), px(3));
        const QFont font = CatalogueLook::sans(px(11.5), 700);
        painter.setFont(font);
        painter.setPen(c.textSecondary);
        // The halo ends at px(12), its centre px(6) plus its radius px(6), which leaves a gap of
        // px(6) before the text.
        const QRectF box(px(18), 0, width() - px(18), height());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, box.width()));
    }

private:
    QString m_text;
};

} // namespace

// --- receipt strip ----------------------------------------------------------------------------

class ProductReceiptPreview::Strip final : public QWidget
{
public:
    explicit Strip(QWidget *parent) : QWidget(parent) {}

    void setData(const ReceiptPreviewData &data)
    {
        m_data = data;
        // The height depends on the width, because a long name wraps. The extra 28 pixels split
        // into 7 above the paper and 21 below it, where the shifted shadow needs more room.
        setFixedHeight(qCeil(draw(nullptr, width())) + shadow * 2);
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // A new width can change how the name wraps. Setting the height causes another resize
        // event, and the comparison ends that chain, since the second pass finds the height it
        // wants.
        const int wanted = qCeil(draw(nullptr, width())) + shadow * 2;
        if (height() != wanted)
            setFixedHeight(wanted);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(&painter, width());
    }

private:
    // Used as the side margin of the paper and also as the last argument of the shadow call, so
    // the two change together.
    static constexpr int shadow = 14;

    // Lays the strip out for the width and, with a painter, draws it; answers the paper height.
    double draw(QPainter *painter, double width) const
    {
        const double margin = shadow;
        // The lower bound keeps the paper width positive when the widget is narrower than its
        // margins. A width of 300 gives a paper of 272.
        const double paperWidth = std::max(10.0, width - margin * 2);
        const double pad = px(18);
        const double inner = paperWidth - pad * 2;
        const ReceiptPreviewData &d = m_data;
        struct Line
        {
            // The kind picks the font and the drawing branch in the layout below. Only item and
            // total rows use the right-hand text, and the barcode uses neither text.
            enum Kind { title, meta, rule, item, total, stock, barcode, footer } kind;
            QString left;
            QString right;
            QColor color;
        };
        QList<Line> lines;
        // The title, category and stock texts come from the same static helpers as textLines, so
        // the picture and its description agree. A row added here needs its counterpart there.
        lines.append({Line::title, ProductReceiptPreview::title(d.name), {}, receiptInk});
        lines.append({Line::meta, ProductReceiptPreview::categoryLine(d), {}, receiptGrey});
        // Line::rule is the row kind, while the bare name is the file-level string of dashes.
        lines.append({Line::rule, rule, {}, receiptGrey});
        // Variants switched on with an empty list fall through to the single price, which also
        // protects the first() call below.
        if (d.variantsOn && !d.variants.isEmpty()) {
            double lowest = d.variants.first().second;
            for (const auto &[name, price] : d.variants) {
                lines.append({Line::item, name, CatalogueLook::rupees(price), receiptInk});
                // Prices of 120, 90 and 150 end in a FROM row of 90.
                lowest = std::min(lowest, price);
            }
            lines.append({Line::rule, rule, {}, receiptGrey});
            lines.append({Line::total, u"FROM"_s, CatalogueLook::rupees(lowest), receiptInk});
        } else {
            lines.append({Line::total, u"PRICE"_s, CatalogueLook::rupees(d.price), receiptInk});
        }
        if (d.tracking) {
            lines.append({Line::rule, rule, {}, receiptGrey});
            const auto [text, colour] = ProductReceiptPreview::stockLine(d.stock, d.lowStockThreshold);
            lines.append({Line::stock, text, {}, colour});
        }
        lines.append({Line::rule, rule, {}, receiptGrey});
        lines.append({Line::barcode, {}, {}, receiptInk});
        lines.append({Line::footer, u"ITEM CARD · PREVIEW ONLY"_s, {}, receiptGrey});

        const QFont titleFont = mono(px(17), 700);
        const QFont metaFont = mono(px(10.5));
        const QFont itemFont = mono(px(12));
        const QFont totalFont = mono(px(16), 700);
        const QFont footerFont = mono(px(9));
        const double tooth = TornEdgeClipper::DefaultToothSize;

        // First pass: the height; second pass (with a painter): draw.
        auto layout = [&](QPainter *p) {
            // Here y counts from the top of the paper. Each branch must advance it outside the
            // painter test; otherwise the measured height and the drawn rows would drift apart.
            double y = pad;
            for (const Line &line : lines) {
                switch (line.kind) {
                case Line::title: {
                    const QFontMetricsF m(titleFont);
                    // The huge height leaves the wrapped name unbounded downwards, so the result
                    // tells how tall it really gets.
                    const QRectF bounds = m.boundingRect(QRectF(0, 0, inner, 1e6),
                                                         Qt::AlignHCenter | Qt::TextWordWrap,
                                                         line.left);
                    if (p) {
                        p->setFont(titleFont);
                        p->setPen(line.color);
                        p->drawText(QRectF(margin + pad, y, inner, bounds.height()),
                                    Qt::AlignHCenter | Qt::TextWordWrap, line.left);
                    }
                    y += bounds.height() + px(6);
                    break;
                }
                case Line::meta: {
                    const QFontMetricsF m(metaFont);
                    if (p) {
                        const double dot = px(7);
                        // The dot and the 6 pixel gap are taken off first, so a long category line
                        // is shortened instead of running past the paper's padding.
                        const QString text = m.elidedText(line.left, Qt::ElideRight, inner - dot - 6);
                        const double textWidth = m.horizontalAdvance(text);
                        // Centres dot, gap and text as one group. With inner 236, a dot of 7 and
                        // text of 100, the group starts (236 - 100 - 7 - 6) / 2 = 61.5 in from the
                        // padding.
                        const double left = margin + pad + (inner - textWidth - dot - 6) / 2;
                        p->setPen(Qt::NoPen);
                        p->setBrush(d.foodTypeColor);
                        p->drawEllipse(QRectF(left, y + (m.height() - dot) / 2, dot, dot));
                        p->setFont(metaFont);
                        p->setPen(line.color);
                        p->drawText(QRectF(left + dot + 6, y, textWidth + 2, m.height()),
                                    Qt::AlignLeft | Qt::AlignVCenter, text);
                    }
                    y += m.height() + px(4);
                    break;
                }
                case Line::rule: {
                    const QFontMetricsF m(itemFont);
                    if (p) {
                        // The dashes may be wider than the row, so they are clipped at the
                        // padding. The save and restore pair keeps that clip from cutting the rows
                        // that follow.
                        p->save();
                        p->setClipRect(QRectF(margin + pad, y, inner, m.height()));
                        p->setFont(itemFont);
                        p->setPen(line.color);
                        p->drawText(QRectF(margin + pad, y, inner * 2, m.height()),
                                    Qt::AlignLeft | Qt::AlignVCenter, line.left);
                        p->restore();
                    }
                    y += m.height() + px(2);
                    break;
                }
                case Line::item:
                case Line::total: {
                    // Item and total rows differ in font alone; both put the amount on the right
                    // and the label on the left.
                    const QFont &font = line.kind == Line::total ? totalFont : itemFont;
                    const QFontMetricsF m(font);
                    if (p) {
                        p->setFont(font);
                        p->setPen(line.color);
                        const double amount = m.horizontalAdvance(line.right);
                        p->drawText(QRectF(margin + pad + inner - amount, y, amount + 1, m.height()),
                                    Qt::AlignRight | Qt::AlignVCenter, line.right);
                        // The amount is never shortened; the label gets what is left. With inner
                        // 236, an amount of 50 and a gap of 8, the label has 178 and is elided
                        // beyond that.
                        const double room = inner - amount - px(8);
                        p->drawText(QRectF(margin + pad, y, room, m.height()),
                                    Qt::AlignLeft | Qt::AlignVCenter,
                                    m.elidedText(line.left, Qt::ElideRight, room));
                    }
                    y += m.height() + px(3);
                    break;
                }
                case Line::stock: {
                    const QFontMetricsF m(itemFont);
                    if (p) {
                        const double dot = px(7);
                        const double textWidth = m.horizontalAdvance(line.left);
                        // Centred like the category line, but the dot takes the colour of the
                        // stock level and the text is not elided.
                        const double left = margin + pad + (inner - textWidth - dot - 6) / 2;
                        p->setPen(Qt::NoPen);
                        p->setBrush(line.color);
                        p->drawEllipse(QRectF(left, y + (m.height() - dot) / 2, dot, dot));
                        p->setFont(itemFont);
                        p->setPen(line.color);
                        p->drawText(QRectF(left + dot + 6, y, textWidth + 2, m.height()),
                                    Qt::AlignLeft | Qt::AlignVCenter, line.left);
                    }
                    y += m.height() + px(3);
                    break;
                }
                case Line::barcode: {
                    const double unit = 1.6;
                    double total = 0;
                    for (double f : barFactors)
                        total += f * unit;
                    // There is one gap fewer than there are bars. The 25 factors add up to 48, so
                    // the bars take 48 * 1.6 = 76.8, the 24 gaps take 36, and the whole is 112.8
                    // wide.
                    total += 1.5 * (std::size(barFactors) - 1);
                    if (p) {
                        double x = margin + pad + (inner - total) / 2;
                        p->setPen(Qt::NoPen);
                        p->setBrush(line.color);
                        for (double f : barFactors) {
                            p->drawRect(QRectF(x, y + px(6), f * unit, 30));
                            x += f * unit + 1.5;
                        }
                    }
                    // The bars start px(6) below y, so this advance leaves another px(6) beneath
                    // them. Their height and widths are plain pixels, not scaled by px().
                    y += 30 + px(12);
                    break;
                }
                case Line::footer: {
                    const QFontMetricsF m(footerFont);
                    if (p) {
                        p->setFont(footerFont);
                        p->setPen(line.color);
                        p->drawText(QRectF(margin + pad, y, inner, m.height()), Qt::AlignHCenter,
                                    line.left);
                    }
                    y += m.height();
                    break;
                }
                }
            }
            // Adds the bottom padding and one tooth size, as room for the torn edge below the last
            // row.
            return y + pad + tooth;
        };
        // The paper has to be filled before the rows are drawn, and its size is known only after
        // this measuring pass.
        const double height = layout(nullptr);
        if (painter) {
            const QRectF paper(margin, margin / 2, paperWidth, height);
            // The opacity works out at 255 * 0.54 * 0.5 = 68.85, cut to 68.
            paintSoftShadow(*painter, paper, QColor(0, 0, 0, int(255 * 0.54 * 0.5)),
                            QPointF(0, 4), shadow);
            // The path is built for a paper at the origin, so it is moved to where the paper lies
            // in the widget.
            const QPainterPath clip =
                TornEdgeClipper().getClip(paper.size()).translated(paper.topLeft());
            painter->fillPath(clip, receiptPaper);
            painter->save();
            // Only the vertical offset is shifted here, because the rows already include the side
            // margin in their x positions.
            painter->translate(0, margin / 2);
            layout(painter);
            painter->restore();
        }
        return height;
    }

    ReceiptPreviewData m_data;
};

ProductReceiptPreview::ProductReceiptPreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"receiptPreview"_s);
    setFixedWidth(qRound(px(360)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(qRound(px(14)), qRound(px(12)), qRound(px(10)), 0);
    column->setSpacing(qRound(px(6)));
    column->addWidget(new Caption(u"LIVE PREVIEW"_s, this));
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, so the strip gets its width from the scroll area
    // and works out its own height in resizeEvent.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clears the scroll area, its viewport and the holder, so that the background painted by
    // paintEvent shows around the paper.
    m_scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    auto *holder = new QWidget(m_scroll);
    auto *inner = new QVBoxLayout(holder);
    inner->setContentsMargins(0, 0, 0, 0);
    m_strip = new Strip(holder);
    inner->addWidget(m_strip);
    // Takes up the spare height, which keeps a short strip at the top.
    inner->addStretch(1);
    m_scroll->setWidget(holder);
    column->addWidget(m_scroll, 1);
    // Gives the strip a height and the panel a description from the default data, before a caller
    // supplies any.
    setData(m_data);
}

void ProductReceiptPreview::setData(const ReceiptPreviewData &data)
{
    m_data = data;
    m_strip->setData(data);
    setAccessibleDescription(textLines(data).join(u'\n'));
}

// Blank or all-space names show the placeholder; "  masala dosa " becomes "MASALA DOSA".
QString ProductReceiptPreview::title(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? u"ITEM NAME"_s : trimmed.toUpper();
}

// With the label "Veg", the category " Sides " and the code "A12" the line reads "Veg · Sides ·
// #A12". Without category and code it is "Veg · Uncategorized".
QString ProductReceiptPreview::categoryLine(const ReceiptPreviewData &data)
{
    const QString category = data.category.trimmed();
    QString line = data.foodTypeLabel + u" · "_s + (category.isEmpty() ? u"Uncategorized"_s : category);
    const QString code = data.productCode.trimmed();
    if (!code.isEmpty())
        line += u" · #"_s + code;
    return line;
}

QPair<QString, QColor> ProductReceiptPreview::stockLine(int stock, int threshold)
{
    // Zero and negative stock are settled first, whatever the threshold. The low range is strict:
    // with a threshold of 5, a stock of 4 is low and 5 counts as in stock. A threshold of 0 or 1
    // therefore never reports low stock.
    if (stock <= 0)
        return {u"OUT OF STOCK"_s, QColor(0xB2, 0x22, 0x22)};
    if (stock < threshold)
        return {u"LOW STOCK · %1 LEFT"_s.arg(stock), QColor(0xB2, 0x66, 0x0A)};
    return {u"IN STOCK · %1 UNITS"_s.arg(stock), QColor(0x2E, 0x7D, 0x32)};
}

// Follows the row order of the strip but leaves out the barcode, and gives names in full where the
// strip may elide them. A '|' separates a label from its amount.
QStringList ProductReceiptPreview::textLines(const ReceiptPreviewData &data)
{
    QStringList lines{title(data.name), categoryLine(data), rule};
    if (data.variantsOn && !data.variants.isEmpty()) {
        double lowest = data.variants.first().second;
        for (const auto &[name, price] : data.variants) {
            lines.append(name + u'|' + CatalogueLook::rupees(price));
            lowest = std::min(lowest, price);
        }
        lines.append(rule);
        lines.append(u"FROM|"_s + CatalogueLook::rupees(lowest));
    } else {
        lines.append(u"PRICE|"_s + CatalogueLook::rupees(data.price));
    }
    if (data.tracking) {
        lines.append(rule);
        lines.append(stockLine(data.stock, data.lowStockThreshold).first);
    }
    lines.append(rule);
    lines.append(u"ITEM CARD · PREVIEW ONLY"_s);
    return lines;
}

void ProductReceiptPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = AppThemeContext::isDarkMode();
    painter.fillRect(rect(), dark ? QColor(0x0A, 0x0D, 0x13) : QColor(0xE9, 0xE2, 0xCD));
    // A one pixel line along the left edge, drawn after the background, which would otherwise
    // cover it.
    painter.fillRect(QRect(0, 0, 1, height()), AppThemeContext::semanticColors().border);
}

// --- live menu preview ------------------------------------------------------------------------

class LiveMenuPreview::Card final : public QWidget
{
public:
    // Leaves 18 pixels on either side of the card for its shadow, so a card of 260 makes the
    // widget 296 wide.
    explicit Card(QWidget *parent) : QWidget(parent) { setFixedWidth(qRound(px(260)) + 2 * margin); }

    // The owner writes these three fields directly and must call refresh() afterwards, since
    // assigning them changes neither the height nor the picture.
    QString name;
    QList<ExtendedProductVariant> variants;
    // A copy of the chosen variant, not a position in the list. Its add-ons are the ones listed,
    // while its id decides which chip is highlighted.
    std::optional<ExtendedProductVariant> selected;

    void refresh()
    {
        // draw() answers the height of the card alone, so the room for the shadow is added above
        // and below.
        setFixedHeight(qCeil(draw(nullptr)) + 2 * margin);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(&painter);
    }

private:
    static constexpr int margin = 18;

    // Measuring and drawing both take the name from here, so the placeholder is measured as well.
    QString shownName() const
    {
        const QString trimmed = name.trimmed();
        return trimmed.isEmpty() ? u"Item Name"_s : trimmed;
    }

    double draw(QPainter *p) const
    {
        const double cardWidth = px(260);
        const double pad = px(16);
        const double inner = cardWidth - pad * 2;
        const QFont nameFont = CatalogueLook::sans(px(20), 700);
        const QFont chipFont = CatalogueLook::sans(px(11.5), 600);
        const QFont captionFont = CatalogueLook::sans(px(9.5), 700);
        const QFont lineFont = CatalogueLook::sans(px(12));
        QFont italic = lineFont;
        italic.setItalic(true);

        auto body = [&](QPainter *painter) {
            const double left = margin + pad;
            // Unlike the receipt rows, y here counts from the top of the widget and already
            // includes the outer margin, which the return value takes off again.
            double y = margin + pad;
            const QFontMetricsF nm(nameFont);
            const QRectF nameBounds =
                nm.boundingRect(QRectF(0, 0, inner, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, shownName());
            if (painter) {
                painter->setFont(nameFont);
                painter->setPen(menuText);
                painter->drawText(QRectF(left, y, inner, nameBounds.height()),
                                  Qt::AlignHCenter | Qt::TextWordWrap, shownName());
            }
            y += nameBounds.height() + px(10);

            // Variant chips, wrapped and centred row by row.
            const QFontMetricsF cm(chipFont);
            const double chipHeight = cm.height() + px(10);
            const double gap = px(6);
            // Pairs a variant with its chip width. The pointers refer to the member list, which
            // must not change while drawing. Starting with one empty row keeps rows.last() valid.
            QList<QList<std::pair<const ExtendedProductVariant *, double>>> rows(1);
            double rowWidth = 0;
            for (const ExtendedProductVariant &v : variants) {
                const QString label = v.name + u" "_s + CatalogueLook::wholeRupees(v.price);
                // A chip never gets wider than a row; a longer label is elided when it is drawn.
                const double w = std::min(inner, cm.horizontalAdvance(label) + px(20));
                // Wraps before a chip that would overflow. With inner 228 and a gap of 6, chips of
                // 100 and 90 use 196, and a third of 60 would need 262, so it opens a new row. The
                // empty test stops a full-width chip from leaving a blank row before it.
                if (!rows.last().isEmpty() && rowWidth + gap + w > inner) {
                    rows.append(QList<std::pair<const ExtendedProductVariant *, double>>());
                    rowWidth = 0;
                }
                rowWidth += (rows.last().isEmpty() ? 0 : gap) + w;
                rows.last().append({&v, w});
            }
            // The row list has one row even without variants, so this test keeps an empty chip row
            // from adding height.
            if (!variants.isEmpty()) {
                for (const auto &row : rows) {
                    // Starting at minus one gap cancels the extra gap the loop adds: chips of 100
                    // and 90 with a gap of 6 give -6 + 106 + 96 = 196.
                    double total = -gap;
                    for (const auto &chip : row)
                        total += chip.second + gap;
                    double x = left + (inner - total) / 2;
                    for (const auto &[v, w] : row) {
                        if (painter) {
                            const QRectF box(x, y, w, chipHeight);
                            const bool isSelected = selected && selected->id == v->id;
                            painter->setPen(isSelected ? QPen(chipSelected, 1) : QPen(chipBorder, 1));
                            painter->setBrush(isSelected ? QBrush(chipSelected) : QBrush(Qt::NoBrush));
                            // The half pixel inset keeps the one pixel outline inside the box, and
                            // a radius of half the height gives round ends.
                            painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5),
                                                     chipHeight / 2, chipHeight / 2);
                            painter->setFont(chipFont);
                            painter->setPen(isSelected ? QColor(Qt::white) : menuText);
                            const QString label = v->name + u" "_s + CatalogueLook::wholeRupees(v->price);
                            // The px(10) on each side is the px(20) that was added to the label
                            // width when the chip was measured.
                            painter->drawText(box.adjusted(px(10), 0, -px(10), 0), Qt::AlignCenter,
                                              cm.elidedText(label, Qt::ElideRight, w - px(20)));
                        }
                        x += w + gap;
                    }
                    y += chipHeight + gap;
                }
                y += px(6);
            }
            // Without a selection the whole add-on section is left out, heading included, and the
            // card ends after the chips.
            if (selected) {
                const QFontMetricsF capm(captionFont);
                if (painter) {
                    // The spacing widens the letters only, so the height may be taken from the
                    // unspaced font.
                    QFont spaced = captionFont;
                    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
                    painter->setFont(spaced);
                    painter->setPen(menuMuted);
                    painter->drawText(QRectF(left, y, inner, capm.height()), Qt::AlignLeft,
                                      u"AVAILABLE ADD-ONS"_s);
                }
                y += capm.height() + px(6);
                const QFontMetricsF lm(lineFont);
                if (selected->addOns.isEmpty()) {
                    if (painter) {
                        painter->setFont(italic);
                        painter->setPen(menuMuted);
                        painter->drawText(QRectF(left, y, inner, lm.height()), Qt::AlignLeft,
                                          u"No add-ons yet"_s);
                    }
                    y += lm.height() + px(4);
                }
                for (const ProductAddOn &a : selected->addOns) {
                    if (painter) {
                        const QString price = u"+"_s + CatalogueLook::wholeRupees(a.price);
                        // The price is measured first and stays whole; the name gets the remaining
                        // width less a gap of px(8) and is elided if it does not fit.
                        const double pw = lm.horizontalAdvance(price);
                        painter->setFont(lineFont);
                        painter->setPen(menuText);
                        painter->drawText(QRectF(left, y, inner - pw - px(8), lm.height()),
                                          Qt::AlignLeft | Qt::AlignVCenter,
                                          lm.elidedText(a.name, Qt::ElideRight, inner - pw - px(8)));
                        painter->setPen(menuMuted);
                        painter->drawText(QRectF(left + inner - pw, y, pw + 1, lm.height()),
                                          Qt::AlignRight | Qt::AlignVCenter, price);
                    }
                    y += lm.height() + px(4);
                }
            }
            // Turns the position into a card height. With a margin of 18 and a pad of 16, content
            // 100 tall ends at y = 134, and 134 + 16 - 18 = 132 is the content plus both pads.
            return y + pad - margin;
        };
        const double height = body(nullptr);
        if (p) {
            const QRectF card(margin, margin, cardWidth, height);
            // The blur gets the same 18 pixels that are kept free around the card. The shadow, the
            // card and the content must be painted in this order.
            paintSoftShadow(*p, card, QColor(0, 0, 0, 70), QPointF(0, 6), margin);
            p->setPen(Qt::NoPen);
            p->setBrush(menuCard);
            p->drawRoundedRect(card, px(14), px(14));
            body(p);
        }
        return height;
    }
};

LiveMenuPreview::LiveMenuPreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"liveMenuPreview"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(qRound(px(12)), qRound(px(10)), qRound(px(12)), qRound(px(10)));
    column->setSpacing(qRound(px(6)));
    column->addWidget(new Caption(u"CUSTOMER MENU PREVIEW"_s, this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    auto *holder = new QWidget(scroll);
    auto *inner = new QVBoxLayout(holder);
    inner->setContentsMargins(0, 0, 0, 0);
    m_card = new Card(holder);
    // The card has a fixed width, so it is centred instead of stretched.
    inner->addWidget(m_card, 0, Qt::AlignHCenter);
    inner->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    // The card has no height of its own until it is measured, so it is sized once here for the
    // empty state.
    m_card->refresh();
}

void LiveMenuPreview::setData(const QString &itemName, const QList<ExtendedProductVariant> &variants,
                              const std::optional<ExtendedProductVariant> &selected)
{
    m_card->name = itemName;
    m_card->variants = variants;
    m_card->selected = selected;
    // Must follow the three assignments, because it measures the new content.
    m_card->refresh();
    // textLines() reads the card's fields, so the description can be built only after they have
    // been stored.
    setAccessibleDescription(textLines().join(u'\n'));
}

// Takes its content from the card, not from arguments, and follows the card's order: name, chips,
// then the add-ons of the selection. Names and labels are given in full, and "|+" stands between
// an add-on and its price.
QStringList LiveMenuPreview::textLines() const
{
    const QString trimmed = m_card->name.trimmed();
    QStringList lines{trimmed.isEmpty() ? u"Item Name"_s : trimmed};
    for (const ExtendedProductVariant &v : m_card->variants)
        lines.append(v.name + u" "_s + CatalogueLook::wholeRupees(v.price));
    if (m_card->selected) {
        lines.append(u"AVAILABLE ADD-ONS"_s);
        if (m_card->selected->addOns.isEmpty())
            lines.append(u"No add-ons yet"_s);
        for (const ProductAddOn &a : m_card->selected->addOns)
            lines.append(a.name + u"|+"_s + CatalogueLook::wholeRupees(a.price));
    }
    return lines;
}

void LiveMenuPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The surround takes the theme's surface colour, while the card keeps its fixed paper colours
    // in either mode.
    painter.fillRect(rect(), AppThemeContext::semanticColors().surface);
}
