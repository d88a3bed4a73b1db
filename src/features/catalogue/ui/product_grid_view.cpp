/*
 * Shows products as a scrolling grid of cards and reports the one the user picks by click or by
 * Return or Enter. The model holds the product list, the delegate paints each card straight from
 * that list, and the view works out the size of the cells. updateGrid() runs once in the
 * constructor and again after each resize, and the delegate hands its grid size back as the size
 * of every item. A cell includes the gap to its right and below, which painting and cardRect()
 * both take off.
 */
#include "features/catalogue/ui/product_grid_view.h"

#include "features/catalogue/ui/catalogue_look.h"
#include "features/catalogue/ui/catalogue_product_card.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

using CatalogueLook::px;

namespace {

// Paints from the view's product list by row instead of through model roles, so the row is checked
// against that list first.
class CardDelegate final : public QStyledItemDelegate
{
public:
    CardDelegate(ProductGridView *view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QList<Product> &products = m_view->products();
        if (index.row() < 0 || index.row() >= products.size())
            return;
        const double gap = px(ProductGridView::Spacing);
        const QRectF box = QRectF(option.rect).adjusted(0, 0, -gap, -gap);
        // The focus frame needs the view to hold the keyboard focus as well, so it goes away when
        // the focus moves elsewhere while the current item stays.
        const bool focused = (option.state & QStyle::State_HasFocus) && m_view->hasFocus() &&
                             m_view->currentIndex() == index;
        catalogue::ProductCard(products.at(index.row()))
            .paint(*painter, box, option.state & QStyle::State_MouseOver, focused);
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return m_view->gridSize();
    }

private:
    ProductGridView *m_view;
};

} // namespace

// Replaces the whole list as a model reset, so the view drops its current item and selection even
// if the same products come back.
void ProductGridModel::setProducts(const QList<Product> &products)
{
    beginResetModel();
    m_products = products;
    endResetModel();
}

int ProductGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_products.size());
}

QVariant ProductGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_products.size())
        return {};
    // The card shows its text as painting only, so this name is what screen readers and tooltips
    // get.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return catalogue::ProductCard::accessibleName(m_products.at(index.row()));
    return {};
}

ProductGridView::ProductGridView(QWidget *parent) : QListView(parent), m_model(new ProductGridModel(this))
{
    setObjectName(QStringLiteral("productGrid"));
    setModel(m_model);
    setItemDelegate(new CardDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // Lets the view measure one item and use that for the others, which holds because sizeHint()
    // gives the same size for each row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is pressed, and the pointer shape
    // in mouseMoveEvent() would not follow the mouse.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Items"));
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < products().size())
            emit productActivated(products().at(index.row()));
    });
    // Sets the first tile size, which setProducts() reads for its scroll step.
    updateGrid();
}

void ProductGridView::setProducts(const QList<Product> &products)
{
    m_model->setProducts(products);
    // One scroll step is a third of a card, so a tile 240 high moves by 80; never less than 1.
    verticalScrollBar()->setSingleStep(std::max(1, m_tile.height() / 3));
}

// The card's place in viewport coordinates, without the gap, so it moves as the view scrolls.
QRect ProductGridView::cardRect(int row) const
{
    const int gap = qRound(px(Spacing));
    return visualRect(m_model->index(row)).adjusted(0, 0, -gap, -gap);
}

void ProductGridView::updateGrid()
{
    // As many columns as fit at the widest tile; each cell holds a tile and the gap to its right
    // and below, so the cells fill the width exactly.
    const double gap = px(Spacing);
    const double width = std::max(1, viewport()->width());
    // Rounding up gives the fewest columns whose tiles stay within MaxTileWidth. With a gap of 10
    // and a widest tile of 240, a width of 1000 makes 4 columns with tiles of 240, and 1001 makes
    // 5 with cells of 200 and tiles of 190.
    const int columns = std::max(1, int(std::ceil(width / (px(MaxTileWidth) + gap))));
    const double cell = std::floor(width / columns);
    const double tileWidth = std::max(1.0, cell - gap);
    const double tileHeight = std::floor(tileWidth / AspectRatio);
    m_tile = QSize(int(tileWidth), int(tileHeight));
    const QSize grid(int(cell), int(tileHeight + gap));
    // Set only on a real change, since each new grid size makes the view lay out its items again.
    if (gridSize() != grid)
        setGridSize(grid);
}

void ProductGridView::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, so the grid is worked out after its own handling of the new size.
    QListView::resizeEvent(event);
    updateGrid();
}

void ProductGridView::keyPressEvent(QKeyEvent *event)
{
    // Both keys act like a click on the current card and stop here. Without a current card the key
    // goes on to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QModelIndex index = currentIndex();
        if (index.isValid() && index.row() < products().size()) {
            emit productActivated(products().at(index.row()));
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void ProductGridView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    // The cursor is set on the viewport, the widget that is actually under the mouse.
    viewport()->setCursor(indexAt(event->position().toPoint()).isValid() ? Qt::PointingHandCursor
                                                                          : Qt::ArrowCursor);
}
