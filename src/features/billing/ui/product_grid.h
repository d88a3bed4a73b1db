#pragma once

#include "features/billing/ui/product_card.h"

#include <QAbstractScrollArea>
#include <QList>

// The billing screen's grid of product cards, in rows inside a scrolling area. Only the cards
// that show are widgets: a handful of cards is kept and handed the products of the rows in view
// as the grid scrolls or resizes, so a menu of any size opens as fast as a small one. With no
// products it shows "No products found".
class ProductGrid final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ProductGrid(ProductCard::TapAction onTap, QWidget *parent = nullptr);

    // Shows the products from the top. A list that shares its data with the shown one is taken
    // as unchanged.
    void setProducts(const QList<Product> &products);
    [[nodiscard]] const QList<Product> &products() const { return m_products; }
    // The cards in view, in reading order.
    [[nodiscard]] QList<ProductCard *> visibleCards() const;
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] double cardWidth() const { return m_cardWidth; }
    [[nodiscard]] QWidget *emptyState() const { return m_empty; }
    // Scrolls so that the product at index shows.
    void ensureVisible(qsizetype index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    // A card that takes the focus (Tab) is scrolled into view whole.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    void placeCards();

    ProductCard::TapAction m_onTap;
    QList<Product> m_products;
    QList<ProductCard *> m_pool;
    QList<qsizetype> m_cardIndex; // the product each pooled card shows, -1 for none
    QWidget *m_empty;
    int m_columns = 1;
    double m_cardWidth = 0;
    double m_contentWidth = 0;
};
