#pragma once

#include "models/product.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;

// The catalogue's own card and chip, drawn by the product grid of the Menu tab (the billing screen
// has a card and chip of the same names, for picking products).
namespace catalogue {

// A small outlined label: bold monospaced text in its colour inside a thin border of the same
// colour, no fill.
class Chip final
{
public:
    Chip(QString text, QColor color) : m_text(std::move(text)), m_color(std::move(color)) {}

    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] const QColor &color() const { return m_color; }
    [[nodiscard]] QSizeF size() const;
    void paint(QPainter &painter, const QPointF &topLeft) const;
    [[nodiscard]] static QFont font();

private:
    QString m_text;
    QColor m_color;
};

// One product of the Menu tab's grid: the food-type stripe, the name, the category, and a row of
// chips ("TRIAL", "OUT" or "LOW", the price with two decimals). A tap opens the product.
class ProductCard final
{
public:
    using TapAction = std::function<void(const Product &)>;

    explicit ProductCard(const Product &product, TapAction onTap = {})
        : m_product(product), m_onTap(std::move(onTap))
    {
    }

    [[nodiscard]] const Product &product() const { return m_product; }
    void tap() const
    {
        if (m_onTap)
            m_onTap(m_product);
    }

    // "OUT" at 0 or less, "LOW" below the threshold, for a product that tracks stock; else empty.
    [[nodiscard]] static QString stockLabel(const Product &product);
    // "₹" and the product's own price with two decimals (also for products with variants).
    [[nodiscard]] static QString priceLabel(const Product &product);
    // The chips in order: "TRIAL" for a sample product, the stock chip, the price.
    [[nodiscard]] static QList<Chip> chips(const Product &product);
    // What a screen reader reads: "Paneer Tikka, Starters, ₹250.00, LOW".
    [[nodiscard]] static QString accessibleName(const Product &product);

    // Paints the card into box; hovered and focused add the hover fill and the keyboard ring.
    void paint(QPainter &painter, const QRectF &box, bool hovered, bool focused) const;

private:
    Product m_product;
    TapAction m_onTap;
};

} // namespace catalogue
