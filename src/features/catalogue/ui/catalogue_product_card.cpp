/*
 * Draws a product tile and its chips straight through QPainter, without child widgets. The card's
 * paint() takes its chips from chips(), which builds on stockLabel() and priceLabel();
 * accessibleName() uses the same two labels, so the drawn and the spoken text agree. Chips measure
 * themselves from their font, and the card places them by that size.
 */
#include "features/catalogue/ui/catalogue_product_card.h"

#include "design/theme/app_theme_context.h"
#include "features/catalogue/ui/catalogue_look.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;
using CatalogueLook::pt;
using CatalogueLook::px;

namespace catalogue {

namespace {
constexpr double stripe = px(5);
constexpr double padding = px(12);
} // namespace

QFont Chip::font()
{
    return CatalogueLook::mono(pt(11), 700);
}

QSizeF Chip::size() const
{
    // The additions leave 5.1 at either side of the text and 1.7 above and below it, since paint()
    // centres the text in this size.
    const QFontMetricsF metrics(font());
    return {metrics.horizontalAdvance(m_text) + px(12), metrics.height() + px(4)};
}

void Chip::paint(QPainter &painter, const QPointF &topLeft) const
{
    // The outline is centred on its path, so the half-unit inset keeps a 1-wide border within the
    // size() a caller has reserved.
    const QRectF box = QRectF(topLeft, size()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, px(4), px(4));
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, m_text);
}

QString ProductCard::stockLabel(const Product &product)
{
    if (!product.trackInventory)
        return QString();
    // Tested before the threshold, so a stock of 0 is "OUT" and not "LOW". The threshold itself is
    // not low: with 5, a stock of 4 gives "LOW" and 5 gives no label.
    if (product.stockQuantity <= 0)
        return u"OUT"_s;
    if (product.stockQuantity < product.lowStockThreshold)
        return u"LOW"_s;
    return QString();
}

QString ProductCard::priceLabel(const Product &product)
{
    return CatalogueLook::rupees(product.price);
}

QList<Chip> ProductCard::chips(const Product &product)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QList<Chip> chips;
    if (product.isTrial)
        chips.append(Chip(u"TRIAL"_s, c.info));
    const QString stock = stockLabel(product);
    // The colour is picked by comparing the label's text, so a new wording in stockLabel() has to
    // be carried over here.
    if (!stock.isEmpty())
        chips.append(Chip(stock, stock == u"OUT"_s ? c.error : c.warning));
    // Added without a condition and last: paint() takes the last chip as the price and needs the
    // list to be non-empty.
    chips.append(Chip(priceLabel(product), c.accent));
    return chips;
}

QString ProductCard::accessibleName(const Product &product)
{
    QStringList parts{product.name, product.category, priceLabel(product)};
    const QString stock = stockLabel(product);
    if (!stock.isEmpty())
        parts.append(stock);
    if (product.isTrial)
        parts.append(u"TRIAL"_s);
    return parts.join(u", "_s);
}

void ProductCard::paint(QPainter &painter, const QRectF &box, bool hovered, bool focused) const
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = box.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = px(10);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    QColor fill = c.surface;
    if (hovered)
        fill = lerpColor(c.surface, c.textPrimary, AppThemeContext::isDarkMode() ? 0.06 : 0.03);
    painter.fillPath(shape, fill);
    // The clip rounds the stripe's left corners to the card's shape. It is undone before the
    // outline is drawn, as it would cut off the outer half of that line.
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(card.left(), card.top(), stripe, card.height()),
                     CatalogueLook::foodTypeColor(m_product.foodType));
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    // Focus wins over hover for the outline, while the hover fill stays visible beneath it.
    if (focused) {
        painter.setPen(QPen(c.accent, 2));
        painter.drawPath(shape);
    } else {
        painter.setPen(QPen(hovered ? c.borderStrong : c.border, 1));
        painter.drawPath(shape);
    }

    // For a box 200 wide at x = 0, the card spans 0.5 to 199.5, the text starts at 14.95 and has
    // 174.35 of width before it is elided.
    const double left = card.left() + stripe + padding;
    const double width = card.right() - padding - left;
    const QFont name = CatalogueLook::sans(pt(15), 600);
    const QFontMetricsF nameMetrics(name);
    painter.setFont(name);
    painter.setPen(c.textPrimary);
    const QRectF nameBox(left, card.top() + padding * 0.9, width, nameMetrics.height());
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_product.name, Qt::ElideRight, width));
    const QFont category = CatalogueLook::sans(pt(12));
    const QFontMetricsF categoryMetrics(category);
    painter.setFont(category);
    painter.setPen(c.textSecondary);
    const QRectF categoryBox(left, nameBox.bottom() + px(2), width, categoryMetrics.height());
    painter.drawText(categoryBox, Qt::AlignLeft | Qt::AlignVCenter,
                     categoryMetrics.elidedText(m_product.category, Qt::ElideRight, width));

    // Bottom row: the trial and stock chips from the left, the price chip at the right.
    const QList<Chip> row = chips(m_product);
    const double bottom = card.bottom() - padding * 0.8;
    double x = left;
    // Stops before the last chip, the price. Afterwards x lies one gap past the last chip drawn,
    // or still at left if there was none.
    for (qsizetype i = 0; i + 1 < row.size(); ++i) {
        const QSizeF size = row.at(i).size();
        row.at(i).paint(painter, QPointF(x, bottom - size.height()));
        x += size.width() + px(6);
    }
    const QSizeF price = row.last().size();
    // The price sits at the right padding; on a card too narrow for that it starts at x instead,
    // so that it doesn't cover the other chips.
    row.last().paint(painter, QPointF(std::max(x, card.right() - padding - price.width()),
                                      bottom - price.height()));
    painter.restore();
}

} // namespace catalogue
