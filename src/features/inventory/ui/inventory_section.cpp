/*
 * Shows the products as a grid of stock tiles under a strip of totals, a search and a status
 * filter, and carries out the stock changes chosen in the dialogs. Data flows one way: load()
 * reads and sorts the products, rebuild() derives totals, filter state and visible tiles from
 * them, and the view and its delegate draw the result. A tile's click or Enter starts openItem(),
 * which leads to a restock, a recount or the start of tracking, then back to load(). These flows
 * are coroutines, so after each await the section may be gone and a QPointer is checked before its
 * members are used.
 */
#include "features/inventory/ui/inventory_section.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/theme_controller.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/cloud/cancel_token.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/inventory/cash_reconciliation_record.h"
#include "features/inventory/ui/back_office_kit.h"
#include "features/inventory/ui/inventory_dialogs.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace BackOffice;

// The pull warnings in refresh() go out under this category name, so logging rules for that name
// apply to them.
Q_LOGGING_CATEGORY(stockPullLog, "vendor_data_sync")

namespace {

// One replaceable function shared by all sections in the process. It starts empty, which refresh()
// takes to mean the real sync service. The reference lets the setter write and refresh() read the
// same object.
InventorySection::MovementFetch &fetchSeam()
{
    static InventorySection::MovementFetch fetch;
    return fetch;
}

InventorySection::Clock &clockSeam()
{
    static InventorySection::Clock clock;
    return clock;
}

// Nothing set means that the section's own PullTimeout applies.
std::optional<std::chrono::milliseconds> &timeoutSeam()
{
    static std::optional<std::chrono::milliseconds> timeout;
    return timeout;
}

// Used both for the pull's time window and for the time handed to the detail dialog, so a replaced
// clock moves the two together.
QDateTime now()
{
    return clockSeam() ? clockSeam()() : QDateTime::currentDateTime();
}

// Gives a pointer to a colour member, not a colour, so the delegate can look it up in the colours
// in force at the moment of painting. The last return serves values outside the enum.
ColorRole toneOf(StockStatus status)
{
    switch (status) {
    case StockStatus::notTracked:
        return &AppSemanticColors::inkMuted;
    case StockStatus::outOfStock:
        return &AppSemanticColors::error;
    case StockStatus::lowStock:
        return &AppSemanticColors::warning;
    case StockStatus::inStock:
        return &AppSemanticColors::success;
    }
    return &AppSemanticColors::inkMuted;
}

// Paints a tile straight from the view's product list instead of asking the model for roles. It
// places the tile by the view's tileRect() and ignores option.rect, because the view's cells and
// the tiles do not have the same width.
class TileDelegate final : public QStyledItemDelegate
{
public:
    explicit TileDelegate(InventoryTileView *view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QList<Product> &products = m_view->products();
        // The row and the list are read separately, so the row is checked before it is used as an
        // index.
        if (index.row() < 0 || index.row() >= products.size())
            return;
        const Product &product = products.at(index.row());
        const auto &c = colors();
        const StockStatus status = InventoryLook::statusOf(product);
        const QColor tone = c.*toneOf(status);
        // The half-unit inset centres the 1 wide border on whole pixels; without it antialiasing
        // would smear the line over two.
        const QRectF box = m_view->tileRect(index.row()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool hover = option.state & QStyle::State_MouseOver;
        // The accent border marks the current tile while the view has keyboard focus. It takes
        // priority over the hover border, though the hover background still shows.
        const bool focused = m_view->hasFocus() && m_view->currentIndex() == index;

        QPainter &p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(focused ? c.accent
                      : hover ? c.borderStrong
                              : c.paperHairline,
                      focused ? 1.5 : 1));
        p.setBrush(hover ? c.paperRaised : c.paperCard);
        p.drawRoundedRect(box, 10, 10);

        // The count on a wash of the status colour.
        const qreal d = 46;
        // The badge starts 14 in and is 46 wide, and the text begins 12 after it, at 72. In a box
        // 249 wide this leaves 249 - 12 - 72 = 165 for the name and category.
        const QRectF badge(box.left() + 14, box.center().y() - d / 2, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(tone, AppThemeContext::isDarkMode() ? 0.22 : 0.13));
        p.drawEllipse(badge);
        const QString count =
            product.trackInventory ? QString::number(product.stockQuantity) : u"—"_s;
        // Up to three characters, such as 999, fit the circle at size 15. From four on, such as
        // 1000, the smaller size is used, and the elision below cuts whatever is still wider than
        // 42.
        QFont countFont = monoFont(count.size() > 3 ? 12 : 15, 700);
        p.setFont(countFont);
        p.setPen(tone);
        p.drawText(badge, Qt::AlignCenter,
                   QFontMetrics(countFont).elidedText(count, Qt::ElideRight, int(d) - 4));

        const qreal x = badge.right() + 12;
        // The lower bound of 10 keeps the text rectangles and the elision width positive when the
        // tile is very narrow.
        const qreal w = std::max(10.0, box.right() - 12 - x);
        const QFont nameFont = uiFont(13.5, 700);
        const QFont categoryFont = uiFont(11.5);
        const QFont statusFont = uiFont(11, 600);
        p.setFont(nameFont);
        p.setPen(c.ink);
        p.drawText(QRectF(x, box.top() + 10, w, 20), Qt::AlignVCenter,
                   QFontMetrics(nameFont).elidedText(product.name, Qt::ElideRight, int(w)));
        p.setFont(categoryFont);
        p.setPen(c.inkMuted);
        p.drawText(QRectF(x, box.top() + 30, w, 17), Qt::AlignVCenter,
                   QFontMetrics(categoryFont).elidedText(product.category, Qt::ElideRight, int(w)));
        p.setPen(Qt::NoPen);
        p.setBrush(tone);
        // Centred on the status text beside it: 55 plus half of 7 and 50 plus half of 17 are both
        // 58.5.
        p.drawEllipse(QRectF(x, box.top() + 55, 7, 7));
        p.setFont(statusFont);
        p.setPen(tone);
        p.drawText(QRectF(x + 12, box.top() + 50, w - 12, 17), Qt::AlignVCenter,
                   InventoryLook::statusLabel(status));
        p.restore();
    }

    // This is the cell including the gap below it, not the visible tile.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return m_view->gridSize();
    }

private:
    InventoryTileView *m_view;
};

} // namespace

// --- InventoryLook ----------------------------------------------------------------------------

StockStatus InventoryLook::statusOf(const Product &product)
{
    // The order of the tests matters. Tracking that is off wins over any stored number, and a
    // count of zero or below is out of stock before the alert level is looked at. The level itself
    // still counts as in stock: with 10, a stock of 9 is low and 10 is not. With a level of 0
    // nothing can be low.
    if (!product.trackInventory)
        return StockStatus::notTracked;
    if (product.stockQuantity <= 0)
        return StockStatus::outOfStock;
    if (product.stockQuantity < product.lowStockThreshold)
        return StockStatus::lowStock;
    return StockStatus::inStock;
}

QString InventoryLook::statusLabel(StockStatus status)
{
    switch (status) {
    case StockStatus::notTracked:
        return u"Not tracked"_s;
    case StockStatus::outOfStock:
        return u"Out of stock"_s;
    case StockStatus::lowStock:
        return u"Low stock"_s;
    case StockStatus::inStock:
        return u"In stock"_s;
    }
    return {};
}

// Puts the tile into words for the model, as in "Latte, Drinks, 4, Low stock". An untracked
// product leaves the number out, just as its badge shows a dash, so a stale count is not read out.
QString InventoryLook::tileName(const Product &product)
{
    const StockStatus status = statusOf(product);
    QStringList parts{product.name, product.category};
    if (status != StockStatus::notTracked)
        parts << QString::number(product.stockQuantity);
    parts << statusLabel(status);
    return parts.join(u", "_s);
}

// Tested from the widest down, so the first match wins. A width of 900 fails 1300 and 1040 and
// gives three columns.
int InventoryLook::columnsFor(int width)
{
    if (width >= 1300)
        return 5;
    if (width >= 1040)
        return 4;
    if (width >= 760)
        return 3;
    if (width >= 480)
        return 2;
    return 1;
}

// --- InventoryTileModel / InventoryTileView ---------------------------------------------------

void InventoryTileModel::setProducts(QList<Product> products)
{
    // The reset makes the view drop its current tile and any index it held, so no old row number
    // can point at a different product afterwards.
    beginResetModel();
    m_products = std::move(products);
    endResetModel();
}

// The list is flat: a valid parent is itself a tile and has no children.
int InventoryTileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_products.size());
}

// One text serves display, screen readers and the tooltip. The delegate does not use it, so
// changing it leaves the painted tile as it is.
QVariant InventoryTileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_products.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return InventoryLook::tileName(m_products.at(index.row()));
    return {};
}

// Sets up a wrapping left-to-right list with cells of equal size, which the arithmetic in
// indexAt() and tileRect() depends on.
InventoryTileView::InventoryTileView(QWidget *parent)
    : QListView(parent), m_model(new InventoryTileModel(this))
{
    setObjectName(u"inventoryTiles"_s);
    setAccessibleName(u"Inventory items"_s);
    setModel(m_model);
    // The view does not take ownership through setItemDelegate(); the delegate is freed because
    // its constructor makes the view its parent.
    setItemDelegate(new TileDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Mouse tracking and the hover attribute let the delegate see the hover state while no button
    // is pressed.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    setStyleSheet(u"QListView { background: transparent; }"_s);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(TileHeight / 3);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < products().size())
            emit productActivated(products().at(index.row()));
    });
    // Sets the column count and tile width before the first paint or hit test, without waiting for
    // a resize.
    updateGrid();
}

void InventoryTileView::setProducts(QList<Product> products)
{
    m_model->setProducts(std::move(products));
}

// Takes the row position from the base class and recomputes the horizontal one. It must name
// QListView::visualRect(), because the override below calls back into this method and would
// recurse without end.
QRectF InventoryTileView::tileRect(int row) const
{
    // The view's cells are a little narrower than width / columns; a tile sits where its column
    // and the 12-wide gaps put it.
    const QRect cell = QListView::visualRect(m_model->index(row));
    // Finds the column by rounding. With three columns, cells 294 wide and tiles 292 wide, a cell
    // at 588 gives 588 / 294 = 2, and the tile goes to 2 x (292 + 12) = 608. The lower bound of 1
    // avoids a division by zero and the clamp keeps the column inside the grid.
    const int cellWidth = std::max(1, gridSize().width());
    const int column = std::clamp(
        int(std::lround(double(cell.x() + horizontalOffset()) / cellWidth)), 0, m_columns - 1);
    return QRectF(column * (m_tileWidth + Gap) - horizontalOffset(), cell.y(), m_tileWidth,
                  TileHeight);
}

// Reports the tile instead of the cell, so that repaints and scrolling to an item cover what is
// really drawn. Rounding outwards keeps a tile with a fractional width fully inside the rectangle.
QRect InventoryTileView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return {};
    return tileRect(index.row()).toAlignedRect();
}

// The inverse of tileRect(): it finds the row and column by division in scrolled content
// coordinates. With tiles 292 wide and gaps of 12, x = 310 is 6 into column 1, while x = 298 is
// past the end of column 0 and hits a gap. A change to the tile placement has to be made in both
// methods.
QModelIndex InventoryTileView::indexAt(const QPoint &point) const
{
    const int y = point.y() + verticalOffset();
    const int x = point.x() + horizontalOffset();
    if (y < 0 || x < 0)
        return {};
    const int row = y / (TileHeight + Gap);
    const int column = int(x / (m_tileWidth + Gap));
    if (y - row * (TileHeight + Gap) >= TileHeight || column >= m_columns ||
        x - column * (m_tileWidth + Gap) > m_tileWidth)
        return {}; // a gap
    const int i = row * m_columns + column;
    // The last row may be part empty. With seven products in three columns, row 2 and column 1
    // give index 7, one past the end, so a click there hits nothing.
    return i < m_model->rowCount() ? m_model->index(i) : QModelIndex();
}

// Works out two widths. Tiles share the full viewport after the gaps: 900 wide with three columns
// gives (900 - 24) / 3 = 292. The cells given to the base class are cut separately so that it
// wraps at the same column count. Both have lower bounds of 1 for a view that has no width yet.
void InventoryTileView::updateGrid()
{
    const int width = std::max(1, viewport()->width());
    m_columns = InventoryLook::columnsFor(width);
    m_tileWidth = std::max(1.0, double(width - (m_columns - 1) * Gap) / m_columns);
    // The view wraps its cells within the widest viewport less room for a scroll bar: the cells
    // are cut to fit `columns` of them there; tiles are placed by column (tileRect).
    const int room = maximumViewportSize().width() -
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const QSize grid(std::max(1, (std::min(room, width) - 1) / m_columns), TileHeight + Gap);
    // Setting the grid size makes the list lay itself out again, and this method runs on every
    // resize, so an unchanged size is not set again.
    if (gridSize() != grid)
        setGridSize(grid);
}

// Also reached when a scroll bar appears or goes, since that changes the viewport's width.
void InventoryTileView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    updateGrid();
}

// Enter on the current tile emits the same signal as a click and stops there, so the base class
// does not handle the key as well. With no current tile, or for other keys, the base class
// decides.
void InventoryTileView::keyPressEvent(QKeyEvent *event)
{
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

// --- InventorySection -------------------------------------------------------------------------

void InventorySection::setMovementFetch(MovementFetch fetch)
{
    // Passing an empty function brings back the real service.
    fetchSeam() = std::move(fetch);
}

void InventorySection::setClock(Clock clock)
{
    // Passing an empty clock brings back the system time.
    clockSeam() = std::move(clock);
}

void InventorySection::setPullTimeout(std::optional<std::chrono::milliseconds> timeout)
{
    timeoutSeam() = timeout;
}

// Compares calendar dates in local time first and counts elapsed days after that, so the two day
// words follow midnight and not a span of 24 hours.
QString InventorySection::relativeDate(const QDateTime &time, const QDateTime &now)
{
    const QDateTime local = time.toLocalTime();
    const QDateTime current = now.toLocalTime();
    // Hours 0 and 12 both become 12, and 21 becomes 9, so 21:05 reads "9:05 PM".
    const int hour12 = local.time().hour() % 12 == 0 ? 12 : local.time().hour() % 12;
    const QString clock = u"%1:%2 %3"_s.arg(hour12)
                              .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
                              .arg(local.time().hour() < 12 ? u"AM"_s : u"PM"_s);
    if (local.date() == current.date())
        return u"Today, "_s + clock;
    // Something done at 23:50 and viewed at 00:10 is "Yesterday" although just twenty minutes have
    // passed.
    if (local.date() == current.addSecs(-86400).date())
        return u"Yesterday, "_s + clock;
    // Whole spans of 24 hours: 49 hours give 2. From seven on, the day, month and year are written
    // out in that order without leading zeros.
    const qint64 days = local.secsTo(current) / 86400;
    if (days < 7)
        return QString::number(days) + u" days ago"_s;
    return u"%1/%2/%3"_s.arg(local.date().day()).arg(local.date().month()).arg(local.date().year());
}

InventorySection::InventorySection(int refreshCounter, QWidget *parent, ProductService *products,
                                   StockMovementService *movements)
    : QWidget(parent), m_productService(products), m_movementService(movements),
      m_refreshCounter(refreshCounter)
{
    setObjectName(u"inventorySection"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *intro = new ThemedLabel(
        u"A visual read on every item's stock health. Tap a tile to restock, recount, or start "
        "tracking it — or bring in opening counts for many at once via the Excel/CSV import in "
        "Menu Management."_s,
        &AppSemanticColors::inkMuted, this);
    intro->setObjectName(u"inventoryIntro"_s);
    intro->setTextStyle(12.5, 400);
    intro->setWordWrap(true);
    header->addWidget(intro, 1);
    m_refresh = new RefreshButton(this);
    m_refresh->setObjectName(u"inventoryRefresh"_s);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { run(refresh()); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    // The figures strip: four equal cells.
    auto *stats = new Card(this);
    stats->setObjectName(u"inventoryStats"_s);
    auto *statsRow = new QHBoxLayout(stats);
    statsRow->setContentsMargins(0, 12, 0, 12);
    statsRow->setSpacing(0);
    // The caption is also the key by which rebuild() finds its number through figure(), so a
    // changed caption has to be changed there too.
    for (const QString &caption :
         {u"Tracked items"_s, u"Low stock"_s, u"Out of stock"_s, u"Stock value"_s}) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(2);
        auto *value = new ThemedLabel(u"0"_s, &AppSemanticColors::ink, stats);
        value->setObjectName(u"figure "_s + caption);
        value->setFont(monoFont(22, 700));
        value->setAlignment(Qt::AlignCenter);
        auto *label = new ThemedLabel(caption, &AppSemanticColors::inkMuted, stats);
        label->setTextStyle(11, 500);
        label->setAlignment(Qt::AlignCenter);
        cell->addWidget(value);
        cell->addWidget(label);
        statsRow->addLayout(cell, 1);
        m_figures.append({caption, value});
    }
    column->addWidget(stats);

    // Toolbar: the search and the stock filter.
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setObjectName(u"inventorySearch"_s);
    m_search->setPlaceholderText(u"Search inventory..."_s);
    m_search->setAccessibleName(u"Search inventory"_s);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        rebuild();
    });
    toolbar->addWidget(m_search, 1);
    auto *switchFrame = new Card(this, 8);
    switchFrame->setObjectName(u"inventoryFilter"_s);
    auto *switchRow = new QHBoxLayout(switchFrame);
    switchRow->setContentsMargins(2, 2, 2, 2);
    switchRow->setSpacing(0);
    // Keep these in the order of the StockFilter values: rebuild() finds the active segment by
    // using the filter's number as an index into m_segments.
    const std::pair<StockFilter, QString> parts[] = {{StockFilter::all, u"All"_s},
                                                     {StockFilter::lowStock, u"Low Stock"_s},
                                                     {StockFilter::outOfStock, u"Out of Stock"_s}};
    for (const auto &[f, label] : parts) {
        auto *segment = new Segment(label, switchFrame);
        segment->setObjectName(u"filter "_s + label);
        connect(segment, &QAbstractButton::clicked, this, [this, f] { setFilter(f); });
        switchRow->addWidget(segment);
        m_segments << segment;
    }
    toolbar->addWidget(switchFrame);
    column->addLayout(toolbar);

    // The tiles, or the empty state.
    m_content = new QStackedWidget(this);
    m_tiles = new InventoryTileView(m_content);
    // openItem() takes the product by value, so its copy stays good while the dialogs are open,
    // even if a reload replaces the list this reference comes from.
    connect(m_tiles, &InventoryTileView::productActivated, this,
            [this](const Product &product) { run(openItem(product)); });
    m_content->addWidget(m_tiles);
    auto *empty = new Card(m_content);
    empty->setObjectName(u"inventoryEmpty"_s);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(20, 36, 20, 36);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch(1);
    auto *title = new ThemedLabel(QString(), &AppSemanticColors::ink, empty);
    title->setObjectName(u"inventoryEmptyTitle"_s);
    title->setTextStyle(14, 700);
    title->setAlignment(Qt::AlignCenter);
    m_emptyTitle = title;
    auto *line = new ThemedLabel(QString(), &AppSemanticColors::inkMuted, empty);
    line->setObjectName(u"inventoryEmptyLine"_s);
    line->setTextStyle(12.5, 400);
    line->setAlignment(Qt::AlignCenter);
    m_emptyLine = line;
    emptyColumn->addWidget(title);
    emptyColumn->addWidget(line);
    emptyColumn->addStretch(2);
    // Added second on purpose: rebuild() switches to this page by its index, 1.
    m_content->addWidget(empty);
    column->addWidget(m_content, 1);

    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { update(); });
    // Has to be last, because it ends in rebuild(), which writes to the figures, segments, tiles
    // and empty-state labels created above.
    load();
}

InventorySection::~InventorySection() = default;

// A service passed to the constructor is used in place of the shared one and is not owned. It must
// outlive the section and also any action still waiting on a dialog, since those keep a reference
// to it.
ProductService &InventorySection::productService() const
{
    return m_productService ? *m_productService : ProductService::instance();
}

StockMovementService &InventorySection::movementService() const
{
    return m_movementService ? *m_movementService : StockMovementService::instance();
}

// The number itself carries no meaning; a change from the last one is the request to read the
// products again.
void InventorySection::setRefreshCounter(int counter)
{
    if (counter == m_refreshCounter)
        return;
    m_refreshCounter = counter;
    load();
}

// Sorts pairs of lower-cased name and original index, so each name is converted once and the
// products are not moved about during the sort. The stable sort keeps products with equal names in
// the service's order.
void InventorySection::load()
{
    QList<Product> all = productService().getAll();
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(all.size());
    for (qsizetype i = 0; i < all.size(); ++i)
        keys.append({all.at(i).name.toLower(), i});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    m_products.clear();
    m_products.reserve(all.size());
    m_searchKeys.clear();
    m_searchKeys.reserve(all.size());
    // m_products and m_searchKeys are filled side by side. visible() relies on the same index
    // meaning the same product in both, so one must not be changed without the other.
    for (const auto &[name, i] : keys) {
        m_products.append(all.at(i));
        m_searchKeys.append({name, all.at(i).category.toLower()});
    }
    rebuild();
}

// Applies the status filter, then the search, and keeps the sorted order. The query is trimmed and
// lower-cased like the keys, so " COF " finds both a name and a category containing "cof". A blank
// query lets everything through.
QList<Product> InventorySection::visible() const
{
    const QString query = m_query.trimmed().toLower();
    QList<Product> shown;
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const StockStatus status = InventoryLook::statusOf(m_products.at(i));
        if (m_filter == StockFilter::lowStock && status != StockStatus::lowStock)
            continue;
        if (m_filter == StockFilter::outOfStock && status != StockStatus::outOfStock)
            continue;
        if (!query.isEmpty() && !m_searchKeys.at(i).first.contains(query) &&
            !m_searchKeys.at(i).second.contains(query))
            continue;
        shown.append(m_products.at(i));
    }
    return shown;
}

void InventorySection::setFilter(StockFilter filter)
{
    m_filter = filter;
    rebuild();
}

// Returns null for an unknown caption; rebuild() uses the result unchecked, so the captions it
// asks for must exist.
ThemedLabel *InventorySection::figure(const QString &caption) const
{
    for (const auto &[name, label] : m_figures)
        if (name == caption)
            return label;
    return nullptr;
}

// Brings everything on screen in line with m_products, m_filter and m_query. The totals are
// counted over all products, so searching or filtering changes the tiles but not the figures.
void InventorySection::rebuild()
{
    int tracked = 0;
    int low = 0;
    int out = 0;
    double value = 0.0;
    for (const Product &p : std::as_const(m_products)) {
        switch (InventoryLook::statusOf(p)) {
        case StockStatus::notTracked:
            // This continues the loop, not the switch, so an untracked product adds to neither the
            // count nor the value. The breaks below leave just the switch and reach the two sums.
            continue;
        case StockStatus::lowStock:
            ++low;
            break;
        case StockStatus::outOfStock:
            ++out;
            break;
        case StockStatus::inStock:
            break;
        }
        ++tracked;
        // Stock is valued at cost: 12 pieces at 2.50 add 30.
        value += p.costPrice * p.stockQuantity;
    }
    ThemedLabel *trackedLabel = figure(u"Tracked items"_s);
    ThemedLabel *lowLabel = figure(u"Low stock"_s);
    ThemedLabel *outLabel = figure(u"Out of stock"_s);
    trackedLabel->setText(QString::number(tracked));
    lowLabel->setText(QString::number(low));
    lowLabel->setColorRole(low >= 1 ? &AppSemanticColors::warning : &AppSemanticColors::ink);
    outLabel->setText(QString::number(out));
    outLabel->setColorRole(out >= 1 ? &AppSemanticColors::error : &AppSemanticColors::ink);
    figure(u"Stock value"_s)->setText(CashDifference::money(value));

    for (Segment *segment : std::as_const(m_segments)) {
        // The state is set on all segments from m_filter, so a click on the one already active
        // cannot leave it unchecked.
        const bool on = (segment == m_segments.at(int(m_filter)));
        segment->setChecked(on);
        segment->setAccessibleName(on ? segment->text() + u", selected"_s : segment->text());
        segment->update();
    }

    const QList<Product> shown = visible();
    // Done for an empty result too, so the hidden page does not hold on to old tiles.
    m_tiles->setProducts(shown);
    if (!shown.isEmpty()) {
        m_content->setCurrentWidget(m_tiles);
        return;
    }
    m_content->setCurrentIndex(1);
    // Tells an empty menu from a search without hits. The second line is hidden in the latter case
    // and has to be shown again here.
    if (m_products.isEmpty()) {
        m_emptyTitle->setText(u"No items on your menu yet"_s);
        m_emptyLine->setText(u"Add products in Menu Management to see them here"_s);
        m_emptyLine->show();
    } else {
        m_emptyTitle->setText(u"Nothing matches this search or filter"_s);
        m_emptyLine->hide();
    }
}

// Starts a task without waiting for it and is where its errors end up. The inner coroutine
// captures nothing and gets the task and the pointer as parameters, because parameters live in the
// coroutine's own frame, while captures would be gone with the temporary lambda at its first
// suspension.
void InventorySection::run(QCoro::Task<> task)
{
    // Started from a control: a failed stock change ends the action with its message.
    [](QCoro::Task<> t, QPointer<InventorySection> self) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            const QString message = AppException::from(std::current_exception()).message();
            qWarning().noquote() << u"Stock change failed: "_s + message;
            // The section may have been destroyed during the wait. The failure is logged either
            // way, but the toast needs a living widget.
            if (self)
                ScaledAppToast::show(self, message, ToastType::error);
        }
    }(std::move(task), QPointer<InventorySection>(this));
}

// Pulls recent stock movements, applies them and reloads. Errors of the pull are caught and logged
// here, so they do not reach run() and raise no toast, and the reload takes place regardless.
QCoro::Task<> InventorySection::refresh()
{
    // A second click during a pull ends here, so two pulls of one section do not overlap.
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    m_refresh->setBusy(true);
    // Taken before the first await, while the section surely exists. The loop over the results
    // uses the service reference and not the section, so movements that arrive after it has closed
    // are still applied.
    QPointer<InventorySection> self(this);
    StockMovementService &movements = movementService();

    // The token is shared by the request and the timer. The timer does no more than cancel the
    // token; the await below ends when the fetch itself reacts to that.
    auto cancel = std::make_shared<CancelToken>();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, cancel.get(), [token = cancel.get()] {
        token->cancel(u"Stock movement refresh timed out"_s);
    });
    bound.start(timeoutSeam().value_or(PullTimeout));
    try {
        const QDateTime to = now();
        const QDateTime from = to.addSecs(-PullSpanSeconds);
        // A local copy keeps the callable alive while the coroutine it started is suspended, even
        // if the shared one is replaced meanwhile.
        MovementFetch fetch = fetchSeam();
        if (!fetch)
            fetch = [](QDateTime f, QDateTime t, std::shared_ptr<CancelToken> token) {
                return VendorDataSyncService::instance().fetchStockMovementHistory(
                    std::move(f), std::move(t), std::move(token));
            };
        QCoro::Task<QList<QJsonObject>> reading = fetch(from, to, cancel);
        const QList<QJsonObject> maps = co_await std::move(reading);
        // Applied one by one: if one throws, those before it stay applied and the rest are
        // skipped.
        for (const QJsonObject &map : maps)
            movements.applyRemoteMovement(map);
    } catch (...) {
        // A pull cut off by the bound names the bound rather than the request's fallback text.
        const QString error = cancel->isCancelled()
                                  ? cancel->reason()
                                  : AppException::from(std::current_exception()).message();
        qCWarning(stockPullLog).noquote() << u"Stock movement pull failed: "_s + error;
    }
    bound.stop();
    // Beyond this point members are touched, so a destroyed section must leave here. The busy flag
    // goes with it and needs no reset.
    if (!self)
        co_return;
    load();
    m_refreshing = false;
    m_refresh->setBusy(false);
}

// Shows the details, then runs the follow-up the user chose. The movements are read once, when the
// dialog opens.
QCoro::Task<> InventorySection::openItem(Product product)
{
    QPointer<InventorySection> self(this);
    QCoro::Task<std::optional<ItemDetailDialog::Action>> asking =
        ItemDetailDialog::show(this, product, movementService().getForProduct(product.id), now());
    const std::optional<ItemDetailDialog::Action> action = co_await std::move(asking);
    // The follow-ups are called on this object, so a living section is required as well as an
    // answer.
    if (!self || !action)
        co_return;
    // The conditional evaluates one branch, so a single dialog is opened. Awaiting its task passes
    // an exception from the service on to run().
    QCoro::Task<> next = *action == ItemDetailDialog::Action::restock   ? restock(product)
                         : *action == ItemDetailDialog::Action::recount ? recount(product)
                                                                        : track(product);
    co_await std::move(next);
}

// Asks for the quantity and hands it to the service under the product's id. The service reference
// is taken before the await, so a confirmed restock is still recorded when the section has closed
// in the meantime; only the reload depends on it.
QCoro::Task<> InventorySection::restock(Product product)
{
    QPointer<InventorySection> self(this);
    ProductService &products = productService();
    QCoro::Task<std::optional<StockActionResult>> asking =
        StockActionDialog::show(this, StockActionMode::restock, product);
    const std::optional<StockActionResult> answer = co_await std::move(asking);
    if (!answer)
        co_return;
    products.receiveStock(product.id, answer->quantity, answer->note);
    if (self)
        self->load();
}

// Follows the same steps as restock(), but the number typed is passed on as the count itself, not
// as an amount received or a difference.
QCoro::Task<> InventorySection::recount(Product product)
{
    QPointer<InventorySection> self(this);
    ProductService &products = productService();
    QCoro::Task<std::optional<StockActionResult>> asking =
        StockActionDialog::show(this, StockActionMode::recount, product);
    const std::optional<StockActionResult> answer = co_await std::move(asking);
    if (!answer)
        co_return;
    products.recordCount(product.id, answer->quantity, answer->note);
    if (self)
        self->load();
}

QCoro::Task<> InventorySection::track(Product product)
{
    QPointer<InventorySection> self(this);
    ProductService &products = productService();
    QCoro::Task<std::optional<TrackingResult>> asking = EnableTrackingDialog::show(this, product);
    const std::optional<TrackingResult> answer = co_await std::move(asking);
    if (!answer)
        co_return;
    // The alert level goes before the opening stock here, the reverse of the order in
    // TrackingResult. If the call throws, the reload is skipped and the error goes up to run().
    products.enableTracking(product.id, answer->lowStockThreshold, answer->openingStock);
    if (self)
        self->load();
}
