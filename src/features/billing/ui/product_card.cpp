/*
 * Draws the product tiles of the billing grid and the small labels along their bottom edge. A
 * product enters through setProduct(), which turns it into label texts, colours and visibility and
 * then places the labels. Painting goes through CachedFace under a key string, so whatever a
 * drawing varies by has to be part of that key. Theme colours are looked up at paint time. A tap
 * passes on the product the card holds at that moment.
 */
#include "features/billing/ui/product_card.h"

#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/cached_face.h"
#include "features/billing/ui/billing_look.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;
using BillingLook::pt;
using BillingLook::px;

namespace {

constexpr double stripe = px(4);
constexpr double padding = px(10);

const QFont &nameFont()
{
    static const QFont font = designFont(FontFamilies::plexSans, pt(14), 600);
    return font;
}

const QFont &categoryFont()
{
    static const QFont font = designFont(FontFamilies::plexSans, pt(11.5), 400);
    return font;
}

QString rgbaKey(const QColor &color)
{
    // Hex of 0xAARRGGBB without leading zeros: opaque red gives "ffff0000", fully transparent
    // black gives "0". The length varies, so the keys put a separator after each colour.
    return QString::number(color.rgba(), 16);
}

} // namespace

// --- Chip -------------------------------------------------------------------------------------

Chip::Chip(const QString &label, ColorRole color, QWidget *parent)
    : QWidget(parent), m_label(label), m_color(color)
{
    setObjectName(u"chip"_s);
    setAccessibleName(label);
    // Presses and moves over a chip are delivered to the card beneath, so the whole tile acts as
    // one button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor Chip::color() const
{
    return AppThemeContext::semanticColors().*m_color;
}

void Chip::set(const QString &label, ColorRole color)
{
    if (label == m_label && color == m_color)
        return;
    m_label = label;
    m_color = color;
    setAccessibleName(label);
    updateGeometry();
    update();
}

QFont Chip::chipFont()
{
    static const QFont font = designFont(FontFamilies::robotoMono, pt(11), 700);
    return font;
}

QSize Chip::sizeHint() const
{
    // A grid refilled at a keystroke asks the size of a few hundred chips of a few dozen labels.
    static QHash<QString, QSize> sizes;
    auto known = sizes.constFind(m_label);
    if (known != sizes.constEnd())
        return *known;
    const QFontMetricsF metrics(chipFont());
    const QSize size(qCeil(metrics.horizontalAdvance(m_label) + px(12)),
                     qCeil(metrics.height() + px(4)));
    // Price labels have no fixed set of values, so the table is emptied once it passes 4096
    // entries; sizes are simply measured again when asked for.
    if (sizes.size() > 4096)
        sizes.clear();
    sizes.insert(m_label, size);
    return size;
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor colour = color();
    CachedFace::draw(painter, *this, u"chip|"_s + rgbaKey(colour) + u'|' + m_label,
                     [&](QPainter &face) {
                         face.setRenderHint(QPainter::Antialiasing);
                         // The half-pixel inset puts the 1-wide outline on whole pixels; on the
                         // bare rectangle half of the line would fall outside the widget.
                         const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
                         face.setPen(QPen(colour, 1));
                         face.setBrush(Qt::NoBrush);
                         face.drawRoundedRect(box, px(4), px(4));
                         face.setFont(chipFont());
                         face.drawText(box, Qt::AlignCenter, m_label);
                     });
}

// --- ProductCard ------------------------------------------------------------------------------

ProductCard::ProductCard(QWidget *parent) : KitButton(parent)
{
    setObjectName(u"productCard"_s);
    // The index is the chip's meaning: layoutChips() sets 0 and 1 from the left and 2 at the
    // right. All stay hidden until a product arrives.
    for (int i = 0; i < 3; ++i) {
        auto *chip = new Chip(QString(), &AppSemanticColors::accent, this);
        chip->hide();
        m_chips.append(chip);
    }
    m_chips[0]->setObjectName(u"trialChip"_s);
    m_chips[1]->setObjectName(u"stockChip"_s);
    m_chips[2]->setObjectName(u"priceChip"_s);
    // m_onTap and m_product are read when the tap comes, so a card given another product or action
    // needs no new connection.
    connect(this, &KitButton::tapped, this, [this] {
        if (m_onTap)
            m_onTap(m_product);
    });
}

ProductCard::ProductCard(const Product &product, TapAction onTap, QWidget *parent)
    : ProductCard(parent)
{
    m_onTap = std::move(onTap);
    setProduct(product);
}

// Compares what is drawn, not the raw record: with a threshold of 10, stock going from 50 to 49
// changes no label and causes no repaint. m_shown makes the first product count as new whatever it
// holds.
void ProductCard::setProduct(const Product &product)
{
    // The same product as shown (a search that keeps it in its place): only the record is
    // taken, for the tap.
    const bool sameLook = m_shown && product.id == m_product.id &&
                          product.name == m_product.name &&
                          product.category == m_product.category &&
                          product.foodType == m_product.foodType &&
                          product.isTrial == m_product.isTrial &&
                          isOutOfStock(product) == isOutOfStock(m_product) &&
                          stockLabel(product) == stockLabel(m_product) &&
                          priceLabel(product) == priceLabel(m_product);
    // Stored before the steps below, since accessibleLabel(), isInteractive() and paintEvent()
    // read m_product and not the argument.
    m_product = product;
    m_shown = true;
    if (sameLook)
        return;
    m_chips[0]->set(u"TRIAL"_s, &AppSemanticColors::info);
    m_chips[0]->setVisible(product.isTrial);
    const QString stock = stockLabel(product);
    m_chips[1]->set(stock, stock == u"OUT"_s ? &AppSemanticColors::error : &AppSemanticColors::warning);
    m_chips[1]->setVisible(!stock.isEmpty());
    m_chips[2]->set(priceLabel(product), &AppSemanticColors::accent);
    m_chips[2]->show();
    setAccessibleName(accessibleLabel());
    setToolTip(BillingLook::plainToolTip(product.name));
    refreshState();
    updateCursor();
    notifyAccessibleState();
    // A reused card may keep its size and then gets no resizeEvent(), yet its chips' widths and
    // visibility can have changed.
    layoutChips();
    update();
}

QString ProductCard::priceLabel(const Product &product)
{
    if (product.hasVariants && !product.variants.isEmpty() &&
        product.minVariantPrice() != product.maxVariantPrice())
        return u"From "_s + Money::format(product.minVariantPrice());
    return Money::format(product.price);
}

bool ProductCard::isOutOfStock(const Product &product)
{
    return product.trackInventory && product.stockQuantity <= 0;
}

QString ProductCard::stockLabel(const Product &product)
{
    // With a threshold of 5, a tracked product shows nothing at 5, "LOW" at 4 and "OUT" at 0 or
    // below. The zero test has to come before the threshold test.
    if (!product.trackInventory)
        return QString();
    if (product.stockQuantity <= 0)
        return u"OUT"_s;
    if (product.stockQuantity < product.lowStockThreshold)
        return u"LOW"_s;
    return QString();
}

QStringList ProductCard::chipLabels() const
{
    QStringList labels;
    for (const Chip *chip : m_chips) {
        // isHidden() reports the chip's own flag; isVisible() would be false for every chip while
        // the card is not on screen.
        if (!chip->isHidden())
            labels.append(chip->label());
    }
    return labels;
}

bool ProductCard::isInteractive() const
{
    return KitButton::isInteractive() && !isOutOfStock(m_product);
}

bool ProductCard::isOutOfView() const
{
    const QPoint centre = rect().center();
    // Needs only geometry, so it also answers for a card that is not shown. visibleRegion() is
    // empty for a hidden widget, hence the isVisible() test before it below.
    if (parentWidget() && !parentWidget()->rect().contains(mapToParent(centre)))
        return true;
    return isVisible() && !visibleRegion().contains(centre);
}

QString ProductCard::accessibleLabel() const
{
    QString label = m_product.name + u", "_s + priceLabel(m_product);
    const QString stock = stockLabel(m_product);
    if (stock == u"OUT"_s)
        label += u", out of stock"_s;
    else if (stock == u"LOW"_s)
        label += u", low stock"_s;
    return label;
}

int ProductCard::cardHeight()
{
    return qRound(px(90));
}

QSize ProductCard::sizeHint() const
{
    return QSize(qRound(px(160)), cardHeight());
}

void ProductCard::resizeEvent(QResizeEvent *event)
{
    KitButton::resizeEvent(event);
    layoutChips();
}

void ProductCard::layoutChips()
{
    const int bottom = height() - qRound(padding * 0.8);
    int x = qRound(stripe + padding);
    const int right = width() - qRound(padding);
    for (int i = 0; i < 2; ++i) {
        Chip *chip = m_chips[i];
        if (chip->isHidden())
            continue;
        const QSize size = chip->sizeHint();
        chip->setGeometry(x, bottom - size.height(), size.width(), size.height());
        x += size.width() + qRound(px(6));
    }
    const QSize price = m_chips[2]->sizeHint();
    // The price is right-aligned unless that would cover the chips on the left. With px(n) = n, a
    // card 160 wide and a stock chip 40 wide, x is 60 and right is 150: a price 70 wide starts at
    // 80, one 100 wide at 60, running into the padding.
    m_chips[2]->setGeometry(std::max(x, right - price.width()), bottom - price.height(),
                            price.width(), price.height());
}

void ProductCard::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const bool out = isOutOfStock(m_product);
    const bool hovered = isHovered() && !out;
    const QColor fill =
        hovered ? lerpColor(c.surface, c.textPrimary, AppThemeContext::isDarkMode() ? 0.06 : 0.03)
                : c.surface;
    const QColor border = hovered ? c.borderStrong : c.border;
    const QColor stripeColour = BillingLook::foodTypeColor(m_product.foodType);
    // Holds each colour and text the lambda draws with; one left out could let an old face stand
    // for a new state. The line break keeps name and category apart.
    const QString key = u"productCard|"_s + rgbaKey(fill) + u'|' + rgbaKey(border) + u'|' +
                        rgbaKey(stripeColour) + u'|' + rgbaKey(c.textPrimary) + u'|' +
                        rgbaKey(c.textSecondary) + (out ? u"|out|"_s : u"|in|"_s) +
                        m_product.name + u'\n' + m_product.category;
    QPainter painter(this);
    CachedFace::draw(painter, *this, key, [&](QPainter &face) {
        face.setRenderHint(QPainter::Antialiasing);
        // Set before the first drawing call, so it fades fill, stripe, border and text alike. The
        // chips are child widgets with their own paintEvent() and are not faded by it.
        if (out)
            face.setOpacity(0.5);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = px(8);
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        face.fillPath(shape, fill);
        // The clip gives the stripe the card's rounded corners. It is lifted before the border is
        // drawn, or the outer half of that line would be cut off.
        face.save();
        face.setClipPath(shape);
        face.fillRect(QRectF(0, 0, stripe, height()), stripeColour);
        face.restore();
        face.setPen(QPen(border, 1));
        face.setBrush(Qt::NoBrush);
        face.drawPath(shape);

        const double left = stripe + padding;
        const double textWidth = width() - left - padding;
        const QFontMetricsF nameMetrics(nameFont());
        face.setFont(nameFont());
        face.setPen(c.textPrimary);
        const QRectF nameBox(left, padding * 0.8, textWidth, nameMetrics.height());
        face.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(m_product.name, Qt::ElideRight, textWidth));
        const QFontMetricsF categoryMetrics(categoryFont());
        face.setFont(categoryFont());
        face.setPen(c.textSecondary);
        face.drawText(QRectF(left, nameBox.bottom() + px(2), textWidth, categoryMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      categoryMetrics.elidedText(m_product.category, Qt::ElideRight, textWidth));
    });
}
