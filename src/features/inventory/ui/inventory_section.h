#pragma once

#include "models/product.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class CancelToken;
class ProductService;
class QLabel;
class QLineEdit;
class StockMovementService;
class ThemedLabel;
class QStackedWidget;

namespace BackOffice {
class RefreshButton;
class Segment;
} // namespace BackOffice

// How a product's stock stands, for its tile, the filters and the figures.
enum class StockStatus
{
    notTracked,
    outOfStock, // tracked, 0 or below
    lowStock,   // tracked, above 0 and below the alert level
    inStock,
};

namespace InventoryLook {
[[nodiscard]] StockStatus statusOf(const Product &product);
[[nodiscard]] QString statusLabel(StockStatus status);
// "Dal Makhani, Main Course, 3, Low stock"; an untracked product leaves out the count.
[[nodiscard]] QString tileName(const Product &product);
// Columns of the tile grid for an available width: 5 from 1300, 4 from 1040, 3 from 760, 2 from
// 480, else 1.
[[nodiscard]] int columnsFor(int width);
} // namespace InventoryLook

// The products of the tile grid; each row's display text is its tile's accessible name.
class InventoryTileModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setProducts(QList<Product> products);
    [[nodiscard]] const QList<Product> &products() const { return m_products; }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Product> m_products;
};

// The tiles of the Inventory section, painted (no widget per product): columns by the width
// (InventoryLook::columnsFor), each tile (width - (columns - 1) x 12) / columns wide, 12 apart
// both ways. A click, or Enter on the current tile, activates it.
class InventoryTileView final : public QListView
{
    Q_OBJECT
public:
    static constexpr int Gap = 12;
    static constexpr int TileHeight = 78;

    explicit InventoryTileView(QWidget *parent = nullptr);

    void setProducts(QList<Product> products);
    [[nodiscard]] const QList<Product> &products() const { return m_model->products(); }
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] qreal tileWidth() const { return m_tileWidth; }
    // The tile of row `row`, in viewport coordinates.
    [[nodiscard]] QRectF tileRect(int row) const;

    [[nodiscard]] QRect visualRect(const QModelIndex &index) const override;
    [[nodiscard]] QModelIndex indexAt(const QPoint &point) const override;

signals:
    void productActivated(const Product &product);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateGrid();

    InventoryTileModel *m_model;
    int m_columns = 1;
    qreal m_tileWidth = 0;
};

// The "Inventory" page of the Operations screen: figures over every catalogue product, a search
// and a stock filter, and one tile per product that opens its item dialog (restock, recount,
// start tracking, its stock movements). Stock changes go through ProductService only; the
// refresh button pulls the account's movements of the last 90 days, bounded by 10 seconds.
class InventorySection final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int refreshCounter READ refreshCounter WRITE setRefreshCounter)
public:
    enum class StockFilter
    {
        all,
        lowStock,
        outOfStock
    };

    using MovementFetch = std::function<QCoro::Task<QList<QJsonObject>>(
        QDateTime from, QDateTime to, std::shared_ptr<CancelToken> cancel)>;
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds PullTimeout{10000};
    static constexpr qint64 PullSpanSeconds = 7776000; // 90 days

    // Null services: the process-wide ones.
    explicit InventorySection(int refreshCounter = 0, QWidget *parent = nullptr,
                              ProductService *products = nullptr,
                              StockMovementService *movements = nullptr);
    ~InventorySection() override;

    // Test seams: the cloud read of movements, "now" (local) and the pull's bound. Unset: the
    // vendor-data service, the clock, 10 seconds.
    static void setMovementFetch(MovementFetch fetch);
    static void setClock(Clock clock);
    static void setPullTimeout(std::optional<std::chrono::milliseconds> timeout);

    // "Today, 9:05 PM", "Yesterday, 9:05 PM", "3 days ago", else "3/2/2025" (day first).
    [[nodiscard]] static QString relativeDate(const QDateTime &time, const QDateTime &now);

    [[nodiscard]] int refreshCounter() const { return m_refreshCounter; }
    // Reloads the products when the counter differs from the last one.
    void setRefreshCounter(int counter);

    void load();
    [[nodiscard]] const QList<Product> &products() const { return m_products; }
    [[nodiscard]] QList<Product> visible() const;
    [[nodiscard]] StockFilter filter() const { return m_filter; }
    void setFilter(StockFilter filter);
    [[nodiscard]] bool isRefreshing() const { return m_refreshing; }

    // The refresh button's work; a tap while one runs does nothing.
    QCoro::Task<> refresh();
    // A tile's work: the item dialog, then the action chosen in it.
    QCoro::Task<> openItem(Product product);
    QCoro::Task<> restock(Product product);
    QCoro::Task<> recount(Product product);
    QCoro::Task<> track(Product product);

    [[nodiscard]] InventoryTileView *tiles() const { return m_tiles; }
    [[nodiscard]] QLineEdit *searchField() const { return m_search; }
    [[nodiscard]] BackOffice::RefreshButton *refreshButton() const { return m_refresh; }
    // The figure under a caption ("Tracked items", "Low stock", "Out of stock", "Stock value").
    [[nodiscard]] ThemedLabel *figure(const QString &caption) const;

private:
    ProductService &productService() const;
    StockMovementService &movementService() const;
    void rebuild();
    void run(QCoro::Task<> task);

    ProductService *m_productService;
    StockMovementService *m_movementService;
    int m_refreshCounter;
    QList<Product> m_products;                       // by name, ignoring case
    QList<std::pair<QString, QString>> m_searchKeys; // lower-cased name and category, likewise
    StockFilter m_filter = StockFilter::all;
    QString m_query;
    bool m_refreshing = false;

    BackOffice::RefreshButton *m_refresh = nullptr;
    QList<std::pair<QString, ThemedLabel *>> m_figures;
    QLineEdit *m_search = nullptr;
    QList<BackOffice::Segment *> m_segments;
    QStackedWidget *m_content = nullptr;
    InventoryTileView *m_tiles = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyLine = nullptr;
};
