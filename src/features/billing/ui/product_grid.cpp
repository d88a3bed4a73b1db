/*
 * Shows a scrollable product list with just enough cards to cover the visible rows. A new list or
 * a resize leads to relayout(), which works out columns, card width and scroll range; it and each
 * scroll step end in placeCards(), which hands products to pooled cards and positions them. m_pool
 * and m_cardIndex run in parallel: slot i of the second holds the index of the product last given
 * to card i, or -1 when it must be given one.
 */
#include "features/billing/ui/product_grid.h"

#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/billing/ui/billing_look.h"
#include "features/billing/ui/billing_screen_state.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr double margin = 13.6;
constexpr double columnGap = 13.6;
constexpr double rowGap = 17;

class EmptyIcon final : public QWidget
{
public:
    explicit EmptyIcon(QWidget *parent) : QWidget(parent) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        AppIcons::paint(painter, BillingIcons::search, rect(), 48,
                        withOpacity(AppThemeContext::semanticColors().textSecondary, 0.6));
    }
};

} // namespace

ProductGrid::ProductGrid(ProductCard::TapAction onTap, QWidget *parent)
    : QAbstractScrollArea(parent), m_onTap(std::move(onTap))
{
    setObjectName(u"productGrid"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(u"QAbstractScrollArea { background: transparent; }"_s);
    verticalScrollBar()->setSingleStep(24);

    m_empty = new QWidget(viewport());
    m_empty->setObjectName(u"noProducts"_s);
    auto *column = new QVBoxLayout(m_empty);
    column->addStretch(1);
    column->addWidget(new EmptyIcon(m_empty), 0, Qt::AlignHCenter);
    auto *title = new ThemedLabel(u"No products found"_s, &AppSemanticColors::textPrimary, m_empty);
    title->setTextStyle(16, 600);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *hint = new ThemedLabel(u"Try a different search or category"_s,
                                 &AppSemanticColors::textSecondary, m_empty);
    hint->setTextStyle(13, 400);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addStretch(1);
    m_empty->hide();
}

// Comparing data pointers is enough: QList shares its buffer until written to, and m_products
// keeps the old buffer alive, so its address cannot be reused. An empty list is never taken as the
// same, so the empty notice also appears on a first empty call.
void ProductGrid::setProducts(const QList<Product> &products)
{
    // The same list again (a filter that ends where it began, the next bill): the cards keep
    // what they show.
    const bool same = !products.isEmpty() && products.constData() == m_products.constData() &&
                      products.size() == m_products.size();
    if (same) {
        verticalScrollBar()->setValue(0);
        return;
    }
    m_products = products;
    m_cardIndex.fill(-1); // every card takes its product anew
    verticalScrollBar()->setValue(0);
    relayout();
}

QList<ProductCard *> ProductGrid::visibleCards() const
{
    QList<ProductCard *> cards;
    for (ProductCard *card : m_pool) {
        if (!card->isHidden())
            cards.append(card);
    }
    std::sort(cards.begin(), cards.end(), [](ProductCard *a, ProductCard *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    return cards;
}

void ProductGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ProductGrid::scrollContentsBy(int, int)
{
    // The distance is not needed: positions are computed from the scroll bar's value each time, so
    // rounding errors do not add up.
    placeCards();
}

void ProductGrid::relayout()
{
    const double paneWidth = viewport()->width();
    m_contentWidth = paneWidth - 2 * margin;
    // In a viewport 120 wide the margins would leave 92.8, so they are dropped and the cards get
    // all 120; placeCards() recognises this by the equal widths and starts at 0.
    if (m_contentWidth < 100)
        m_contentWidth = paneWidth;
    const BillingScreenState::GridMetrics metrics = BillingScreenState::gridMetrics(m_contentWidth);
    m_columns = metrics.columns;
    m_cardWidth = metrics.cardWidth;
    const int rows = int((m_products.size() + m_columns - 1) / m_columns);
    const double cardHeight = ProductCard::cardHeight();
    // With 10 products in 4 columns there are 3 rows; at a card height of 90 that is 27.2 + 270 +
    // 34 = 331.2, and a viewport 200 high gets a range of 0 to 132.
    const double total = rows == 0 ? 0 : 2 * margin + rows * cardHeight + (rows - 1) * rowGap;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(total)) - viewport()->height()));
    m_empty->setGeometry(viewport()->rect());
    m_empty->setVisible(m_products.isEmpty());
    placeCards();
}

void ProductGrid::placeCards()
{
    const double cardHeight = ProductCard::cardHeight();
    const double rowStep = cardHeight + rowGap;
    const double top = verticalScrollBar()->value();
    const double left = m_contentWidth == viewport()->width() ? 0 : margin;
    const int rows = int((m_products.size() + m_columns - 1) / m_columns);
    // At a row step of 107, a scroll value of 250 and a height of 200, rows 2 to 4 are filled:
    // 236.4 / 107 and 436.4 / 107, rounded down. At value 0 the first quotient is negative, hence
    // the lower bound.
    const int firstRow = std::max(0, int(std::floor((top - margin) / rowStep)));
    const int lastRow =
        std::min(rows - 1, int(std::floor((top + viewport()->height() - margin) / rowStep)));
    qsizetype used = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < m_columns; ++col) {
            const qsizetype index = qsizetype(row) * m_columns + col;
            if (index >= m_products.size())
                break;
            if (used == m_pool.size()) {
                auto *card = new ProductCard(viewport());
                card->setTapAction(m_onTap);
                card->installEventFilter(this);
                m_pool.append(card);
                m_cardIndex.append(-1);
            }
            ProductCard *card = m_pool.at(used);
            // Slots are filled from the first visible row on, so scrolling within the same rows
            // only moves the cards; setProduct() runs when a slot's index changes.
            if (m_cardIndex.at(used) != index) {
                card->setProduct(m_products.at(index));
                m_cardIndex[used] = index;
            }
            ++used;
            const double x = left + col * (m_cardWidth + columnGap);
            const double y = margin + row * rowStep - top;
            // The width is the difference of two rounded edges, so both stay within half a pixel
            // of their exact place: at 150.8 the first card is 164 - 14 = 150 wide, the second 329
            // - 178 = 151.
            card->setGeometry(qRound(x), qRound(y), qRound(x + m_cardWidth) - qRound(x),
                              int(cardHeight));
            card->show();
        }
    }
    for (qsizetype i = used; i < m_pool.size(); ++i)
        m_pool.at(i)->hide();
}

bool ProductGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        const qsizetype slot = m_pool.indexOf(static_cast<ProductCard *>(watched));
        const qsizetype index = slot >= 0 ? m_cardIndex.at(slot) : -1;
        if (index >= 0) {
            ensureVisible(index);
            // Scrolling hands the products to the cards anew: the focus follows its product.
            const qsizetype now = m_cardIndex.indexOf(index);
            // The original focus reason is passed on, so that focus gained by Tab is still seen as
            // such by the card that takes over.
            if (now >= 0 && now != slot)
                m_pool.at(now)->setFocus(static_cast<QFocusEvent *>(event)->reason());
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ProductGrid::ensureVisible(qsizetype index)
{
    if (index < 0 || index >= m_products.size())
        return;
    const double rowStep = ProductCard::cardHeight() + rowGap;
    const int row = int(index / m_columns);
    const double y = margin + row * rowStep;
    // A row cut off on either side is brought in with its margin. With a card height of 90 and a
    // viewport of 200 at value 0, row 4 starts at 441.6 and the value becomes 545 - 200 = 345.
    QScrollBar *bar = verticalScrollBar();
    if (y < bar->value())
        bar->setValue(int(y - margin));
    else if (y + ProductCard::cardHeight() > bar->value() + viewport()->height())
        bar->setValue(int(y + ProductCard::cardHeight() + margin) - viewport()->height());
}
