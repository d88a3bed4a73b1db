#pragma once

#include "models/product.h"

#include <QAbstractListModel>
#include <QListView>

// The products of the grid as a list model; the display text is each card's accessible name.
class ProductGridModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setProducts(const QList<Product> &products);
    [[nodiscard]] const QList<Product> &products() const { return m_products; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Product> m_products;
};

// The Menu tab's grid of catalogue cards: tiles at most 260 base units wide, 12 apart both ways,
// each 2.2 times as wide as high. Cards are painted (no widget per product), so a menu of
// thousands of items lays out and scrolls at once. A click or Enter on a card opens its product.
class ProductGridView final : public QListView
{
    Q_OBJECT
public:
    static constexpr double MaxTileWidth = 260;
    static constexpr double Spacing = 12;
    static constexpr double AspectRatio = 2.2;

    explicit ProductGridView(QWidget *parent = nullptr);

    void setProducts(const QList<Product> &products);
    [[nodiscard]] const QList<Product> &products() const { return m_model->products(); }
    // The card's box of the product at row (in viewport coordinates).
    [[nodiscard]] QRect cardRect(int row) const;
    [[nodiscard]] QSize tileSize() const { return m_tile; }

signals:
    void productActivated(const Product &product);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void updateGrid();

    ProductGridModel *m_model;
    QSize m_tile;
};
