/*
 * Builds the billing page: a header over a body that shares its space between categories, products
 * and a cart panel. Input goes to BillingScreenState, whose signals come back to redraw the
 * catalogue, filters and panel inputs, or to leave the page. One screen can serve bill after bill:
 * showOrder lets go of the last bill, reopens the state with the next and only then gives it a
 * cart panel. Dialog answers and some signals arrive later, when another bill may be showing, so
 * their handlers compare order ids before acting.
 */
#include "features/billing/ui/billing_screen.h"

#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/billing/ui/billing_look.h"
#include "features/billing/ui/category_sidebar.h"
#include "features/billing/ui/food_type_filter.h"
#include "features/billing/ui/product_grid.h"
#include "features/billing/ui/scaled_open_item_dialog.h"
#include "features/billing/ui/scaled_product_customization_dialog.h"
#include "features/billing/ui/search_box.h"
#include "features/tables/order_repository.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using BillingLook::pt;
using BillingLook::px;

namespace {

// Holds the one factory shared by all billing screens of the process. As a static inside the
// function it is built at first use, so it is ready however early a setter runs.
BillingScreen::CartPanelFactory &panelFactory()
{
    static BillingScreen::CartPanelFactory factory;
    return factory;
}

constexpr double dividerWidth = 5.1; // two of them: the 10.2 kept out of W
constexpr int TablesTab = 7;         // the home screen's Tables tab
// The cart's fixed height in the narrow layout; there the products give up space, not the cart.
constexpr double narrowCartHeight = 357;

// A drag handle between two panes: a hairline with a column-resize cursor.
class PaneDivider final : public QWidget
{
public:
    // onDrag receives the movement since the previous mouse event, not since the press, so the
    // receiver has to add the steps up.
    PaneDivider(std::function<void(double)> onDrag, QWidget *parent)
        : QWidget(parent), m_onDrag(std::move(onDrag))
    {
        setCursor(Qt::SplitHCursor);
        // 5.1 rounds to 5 pixels, the same width BillingBody::place() works out for it; the two
        // must agree, since a fixed width overrides the geometry set there.
        setFixedWidth(qRound(dividerWidth));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        // The line is one pixel in the middle of the handle: at a width of 5 it runs from 2 to 3,
        // and the rest is only there to be easy to grab.
        painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()),
                         m_dragging ? BillingLook::firebrick() : c.border);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_dragging = true;
        // Global coordinates are needed because the divider moves during the drag; a position
        // relative to the widget would shift with it and make the panes jump back and forth.
        m_last = event->globalPosition().x();
        update();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging)
            return;
        const double x = event->globalPosition().x();
        const double dx = x - m_last;
        // Moves on even if the receiver stops at a limit. Pulling past the limit is therefore not
        // saved up: the divider turns back as soon as the pointer does.
        m_last = x;
        if (m_onDrag && dx != 0)
            m_onDrag(dx);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        m_dragging = false;
        update();
    }

private:
    std::function<void(double)> m_onDrag;
    bool m_dragging = false;
    double m_last = 0;
};

// The order's header: a small red bar, "BILLING", a thin separator, the order id; at the right
// the time and date, following the clock minute by minute.
class HeaderBar final : public QWidget
{
public:
    explicit HeaderBar(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        painter.fillRect(rect(), AppThemeContext::isDarkMode() ? c.surface : c.surface);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), c.border);
    }
};

class AccentBar final : public QWidget
{
public:
    explicit AccentBar(QWidget *parent) : QWidget(parent)
    {
        // Rounded to whole pixels: 3.4 by 17 becomes 3 by 17.
        setFixedSize(qRound(px(4)), qRound(px(20)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(BillingLook::firebrick());
        painter.drawRoundedRect(rect(), 2, 2);
    }
};

class VerticalRule final : public QWidget
{
public:
    explicit VerticalRule(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(1, qRound(px(18)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), AppThemeContext::semanticColors().border);
    }
};

// A label that cuts its plain text with an ellipsis to its width.
class ElidedLabel final : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // Ignored lets the layout make the label narrower than its text. Otherwise a long text
        // would set a minimum width for the header and there would be nothing to cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The full text is kept apart because text() holds the cut form; the tooltip and the
    // accessible name get the full one.
    void setFullText(const QString &text)
    {
        m_full = text;
        setToolTip(BillingLook::plainToolTip(text));
        setAccessibleName(text);
        refit();
    }
    [[nodiscard]] QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    // Cuts from m_full and not from the shown text, so letters come back when the label grows. A
    // change of font alone does not run this.
    void refit() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

// The placeholder of the right part until a cart panel is plugged in.
class CartPanelSlot final : public QWidget
{
public:
    explicit CartPanelSlot(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"cartPanelSlot"_s);
        setAccessibleName(u"Cart"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        painter.fillRect(rect(), c.surface);
    }
};

} // namespace

// --- BillingBody ------------------------------------------------------------------------------

BillingBody::BillingBody(QWidget *sidebar, QWidget *categoryBar, QWidget *productPane,
                         QWidget *parent)
    : QWidget(parent), m_sidebar(sidebar), m_categoryBar(categoryBar), m_productPane(productPane)
{
    setObjectName(u"billingBody"_s);
    // The body becomes the owner of the three panes and positions them itself in place(); no
    // layout does it.
    m_sidebar->setParent(this);
    m_categoryBar->setParent(this);
    m_productPane->setParent(this);
    // The dividers are children of the body, so the callbacks cannot outlive the object they
    // capture.
    m_dividers[0] = new PaneDivider([this](double dx) { dragFirstDivider(dx); }, this);
    m_dividers[0]->setObjectName(u"sidebarDivider"_s);
    m_dividers[1] = new PaneDivider([this](double dx) { dragSecondDivider(dx); }, this);
    m_dividers[1]->setObjectName(u"cartDivider"_s);
}

// Takes over the panel and schedules the previous one for deletion, so callers must drop their
// pointers to the old one. Null leaves the cart's space empty, and passing the current panel again
// changes nothing.
void BillingBody::setCartPanel(QWidget *panel)
{
    if (m_cartPanel == panel)
        return;
    if (m_cartPanel) {
        // Hidden at once: its keys stop acting on the screen before it goes.
        m_cartPanel->hide();
        // Deletion waits for the event loop, so a handler of the old panel that led here can still
        // return into a living object.
        m_cartPanel->deleteLater();
    }
    m_cartPanel = panel;
    if (panel) {
        panel->setParent(this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        panel->show();
    }
    place();
}

void BillingBody::dragFirstDivider(double dx)
{
    const double w = width() - 2 * dividerWidth;
    // A body no wider than the two dividers has nothing to share out, and the division below would
    // fail or turn the drag round.
    if (w <= 0)
        return;
    // Pixels become a share of the width: with w = 1000, a drag of 50 to the right takes the
    // sidebar from 0.12 to 0.17. The product share stays as it is, because it counts from what the
    // sidebar leaves.
    m_sidebarFraction = std::clamp(m_sidebarFraction + dx / w, 0.10, 0.36);
    place();
}

void BillingBody::dragSecondDivider(double dx)
{
    const double w = width() - 2 * dividerWidth;
    const double rest = w - w * m_sidebarFraction;
    if (rest <= 0)
        return;
    // The product share is a part of the rest, not of the whole width. With the sidebar at 0.12, a
    // share of 0.80 would leave the cart 0.88 × 0.20 = 0.176, so it is cut to 1 - 0.34 / 0.88,
    // about 0.61. Even at the widest sidebar, 0.36, the cut gives about 0.47, so it cannot push
    // the share below the 0.30 set here.
    double fraction = std::clamp(m_productFraction + dx / rest, 0.30, 0.80);
    // The cart panel keeps at least 34 % of the width.
    if ((1 - m_sidebarFraction) * (1 - fraction) < 0.34)
        fraction = 1 - 0.34 / (1 - m_sidebarFraction);
    m_productFraction = fraction;
    place();
}

void BillingBody::resetFractions()
{
    // With these shares the cart gets 0.88 × 0.44, about 39 % of the width.
    m_sidebarFraction = 0.12;
    m_productFraction = 0.56;
    place();
}

void BillingBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Sets the geometry of every pane. Whatever changes the size, a share or the cart panel has to end
// with this call, or the change stays unseen. The narrow form stacks category bar, products and
// cart; the wide one sets sidebar, products and cart side by side.
void BillingBody::place()
{
    const int h = height();
    if (isNarrow()) {
        // The shares are left alone here, so a window made wide again gets its earlier division
        // back.
        m_sidebar->hide();
        m_dividers[0]->hide();
        m_dividers[1]->hide();
        // Each part is rounded by itself: 52.7 to 53 and 13.6 to 14, together 67 pixels.
        const int barHeight = qRound(px(62)) + qRound(13.6);
        const int cartHeight = qRound(narrowCartHeight);
        m_categoryBar->setGeometry(0, 0, width(), barHeight);
        m_categoryBar->show();
        // Below 67 + 357 = 424 pixels of height the products get none, and max keeps the height
        // from going negative.
        m_productPane->setGeometry(0, barHeight, width(), std::max(0, h - barHeight - cartHeight));
        if (m_cartPanel)
            m_cartPanel->setGeometry(0, h - cartHeight, width(), cartHeight);
        return;
    }
    m_categoryBar->hide();
    m_sidebar->show();
    m_dividers[0]->show();
    m_dividers[1]->show();
    const double w = width() - 2 * dividerWidth;
    // The sidebar's share, but never so narrow that its search hint is cut.
    const double sidebar =
        std::max(w * m_sidebarFraction, double(m_sidebar->minimumSizeHint().width()));
    // Counted from the sidebar's real width, so when its minimum applies, products and cart share
    // the loss.
    const double product = (w - sidebar) * m_productFraction;
    // Each pane starts at the rounded edge where the last one ends, so rounding leaves neither gap
    // nor overlap. At a width of 1000 with shares 0.12 and 0.56, and a sidebar minimum that does
    // not apply, the edges are 119, 124, 612 and 617, which leaves 383 for the cart.
    const int x1 = qRound(sidebar);
    const int x2 = x1 + qRound(dividerWidth);
    const int x3 = qRound(sidebar + dividerWidth + product);
    const int x4 = x3 + qRound(dividerWidth);
    m_sidebar->setGeometry(0, 0, x1, h);
    m_dividers[0]->setGeometry(x1, 0, x2 - x1, h);
    m_productPane->setGeometry(x2, 0, x3 - x2, h);
    m_dividers[1]->setGeometry(x3, 0, x4 - x3, h);
    if (m_cartPanel)
        m_cartPanel->setGeometry(x4, 0, width() - x4, h);
}

// --- BillingScreen ----------------------------------------------------------------------------

void BillingScreen::setCartPanelFactory(CartPanelFactory factory)
{
    // Applies to panels made from now on; a panel already on a screen stays. An empty factory
    // brings the placeholder back.
    panelFactory() = std::move(factory);
}

BillingScreen::CartPanelFactory BillingScreen::cartPanelFactory()
{
    return panelFactory();
}

// The order of the steps matters: the header and the panes read the state while they are built,
// the connections need both sides to exist, and the cart panel comes last so that it finds an
// opened bill.
BillingScreen::BillingScreen(RestaurantOrder order, BillingNavigation onNavigate,
                             BillingSource source, QStackedWidget *pageStack,
                             BillingDependencies dependencies, QWidget *parent)
    : QWidget(parent),
      m_state(new BillingScreenState(std::move(order), std::move(dependencies), this)),
      m_navigate(std::move(onNavigate)), m_source(source), m_pageStack(pageStack)
{
    setObjectName(u"billingScreen"_s);
    setAccessibleName(u"Billing"_s);
    ScaledAppToast::markAsHost(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    m_sidebar = new ScaledCategorySelectorWithSearch(
        m_state->shownCategories(), m_state->selectedCategory(),
        [this](const QString &name) { m_state->onCategorySelected(name); }, this);
    m_categoryBar = new QScrollArea(this);
    m_categoryBar->setObjectName(u"categoryBar"_s);
    m_categoryBar->setFrameShape(QFrame::NoFrame);
    m_categoryBar->setWidgetResizable(true);
    m_categoryBar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryBar->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    auto *barContent = new QWidget(m_categoryBar);
    auto *barRow = new QHBoxLayout(barContent);
    barRow->setContentsMargins(qRound(6.8), qRound(6.8), qRound(6.8), 0);
    barRow->setSpacing(qRound(6.8));
    // This stretch has to stay the last item: rebuildCategoryBar inserts its tiles by index in
    // front of it, which keeps them packed together at the start of the row.
    barRow->addStretch(1);
    m_categoryBar->setWidget(barContent);
    m_categoryBar->hide();

    m_body = new BillingBody(m_sidebar, m_categoryBar, buildProductPane(), this);
    column->addWidget(m_body, 1);

    connect(m_state, &BillingScreenState::warned, this, [this](const QString &message) {
        ScaledAppToast::show(this, message, ToastType::warning);
    });
    // Queued, so the state finishes the work that sent the signal before the page is left. In
    // between the screen may have taken another bill, or the same one open again, which is why
    // both are checked.
    connect(
        m_state, &BillingScreenState::closedElsewhere, this,
        [this](const QString &orderId) {
            if (this->order().orderId != orderId || !m_state->isClosedElsewhere())
                return; // the screen took the next bill meanwhile
            // On the window: the bill's page is left at once, naming the bill by the number
            // the kitchen knows it by and the till by the name its closed copy gave.
            const RestaurantOrder &gone = this->order();
            // These go into the cancelled message only: number 12 and a till named Bar give "Order
            // #12 was cancelled on Bar". Without a number the order id is used.
            const std::optional<QString> number = gone.kitchenNumber();
            const QString name = number ? u"#"_s + *number : gone.orderId;
            const QString till = m_state->closedOn().value_or(u"another till"_s);
            ScaledAppToast::show(window(),
                                 m_state->wasCancelledElsewhere()
                                     ? u"Order "_s + name + u" was cancelled on "_s + till
                                     : u"This order was closed on another device"_s,
                                 ToastType::warning);
            navigate(TablesTab);
        },
        Qt::QueuedConnection);
    // Queued for the same reason: the handler reopens the state, which must not happen while the
    // state is still sending the signal.
    connect(
        m_state, &BillingScreenState::movedTo, this,
        [this](const QString &, const RestaurantOrder &to) {
            if (this->order().orderId != to.orderId)
                return; // the screen took another bill meanwhile
            const QString table = to.context.tableNo.value_or(QString());
            ScaledAppToast::show(window(),
                                 u"Table "_s + table +
                                     u" was also opened on another device: this bill now holds "
                                     u"both orders' items"_s,
                                 ToastType::info);
            // Goes the whole way through showOrder so that the header, the search and the cart
            // panel leave the earlier order together. The arguments are passed by value, so
            // m_navigate is copied before showOrder assigns to it.
            showOrder(m_state->order(), m_navigate, m_source);
        },
        Qt::QueuedConnection);
    connect(m_state, &BillingScreenState::catalogueChanged, this, &BillingScreen::showCatalogue);
    connect(m_state, &BillingScreenState::filtersChanged, this, &BillingScreen::showFilters);
    // Changes of the order, discount and service charge all end in one signal, so a panel can
    // follow that one and read everything anew through cartPanelInputs().
    connect(m_state, &BillingScreenState::orderChanged, this, &BillingScreen::cartPanelInputsChanged);
    // The bill takes its number with its first line, however the line came (the cart, the
    // other till): the header shows it then.
    connect(&m_state->dependencies().orderRepository(), &OrderRepository::ordersChanged, this,
            [this](const QString &orderId) {
                if (orderId == m_state->order().orderId)
                    showKitchenNumber();
            });
    connect(m_state, &BillingScreenState::discountPercentChanged, this,
            &BillingScreen::cartPanelInputsChanged);
    connect(m_state, &BillingScreenState::serviceChargePercentChanged, this,
            &BillingScreen::cartPanelInputsChanged);

    // Comes after the connections so that signals sent while opening are heard. The calls below
    // draw the first view whether or not any were sent.
    m_state->open();
    showCatalogue();
    showFilters();
    makeCartPanel();
}

BillingScreen::~BillingScreen() = default;

// Works on a copy of the factory, so replacing the shared one during the call does no harm. With
// no factory, or one that returns null, the placeholder fills the space.
void BillingScreen::makeCartPanel()
{
    const CartPanelFactory factory = panelFactory();
    QWidget *panel = factory ? factory(*this, m_body) : nullptr;
    setCartPanel(panel ? panel : new CartPanelSlot(m_body));
}

// Puts another bill on the same screen. The panel lets the old bill go before the state changes
// and takes the new one after it, so it never reads a mixture of the two.
void BillingScreen::showOrder(RestaurantOrder order, BillingNavigation onNavigate,
                              BillingSource source)
{
    // The last bill's panel goes first, so nothing below reaches it; a panel that takes the next
    // bill itself lets the last one go and stays.
    // Not across a change of theme: parts of the panel are styled once, when it is built.
    const bool keepPanel = m_cartPanel && m_cartPanel == m_reusedPanel && m_panelReuse.take &&
                           m_reusedPanelDark == ThemeController::instance().isDark();
    // A copy, so that leave and take belong together even if one of them registers a new reuse
    // while it runs.
    const CartPanelReuse reuse = keepPanel ? m_panelReuse : CartPanelReuse{};
    if (keepPanel) {
        // leave may be unset, while take is required: keepPanel is false without it.
        if (reuse.leave)
            reuse.leave();
    } else {
        // Null also drops the reuse registered for the old panel, through setCartPanel.
        setCartPanel(nullptr);
    }
    m_navigate = std::move(onNavigate);
    m_source = source;
    // Keeps the search box's signals quiet until the end of this function; otherwise clearing it
    // would send a search to the state while that still holds the last bill.
    const QSignalBlocker quietSearch(m_search);
    m_search->clear();
    if (!m_sidebar->query().isEmpty())
        m_sidebar->clearSearch();
    if (m_filter->isPanelOpen())
        m_filter->closePanel();
    m_body->resetFractions();
    m_state->reopen(std::move(order));
    showCatalogue(); // "Top Selling" shows only once its load has finished
    // ElidedLabel is known only inside this source, so the member has a wider type. The cast
    // relies on buildHeader being the place that sets it.
    static_cast<ElidedLabel *>(m_orderId)->setFullText(m_state->order().orderId);
    showKitchenNumber();
    if (keepPanel)
        reuse.take();
    else
        makeCartPanel();
    // A hidden screen leaves the focus to showEvent, which gives it to the search once
    // m_focusedOnce is false.
    if (isVisible())
        m_search->field()->setFocus(Qt::OtherFocusReason);
    else
        m_focusedOnce = false;
}

// Needs m_state, and runs once: its call to showClock starts the chain of minute updates.
QWidget *BillingScreen::buildHeader()
{
    auto *header = new HeaderBar(this);
    header->setObjectName(u"billingHeader"_s);
    header->setFixedHeight(qRound(px(44)));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(qRound(px(16)), 0, qRound(px(16)), 0);
    row->setSpacing(qRound(px(10)));
    row->addWidget(new AccentBar(header));
    auto *title = new ThemedLabel(u"BILLING"_s, &AppSemanticColors::textPrimary, header);
    title->setObjectName(u"billingTitle"_s);
    title->setTextStyle(pt(15), 700, 1.2);
    row->addWidget(title);
    row->addWidget(new VerticalRule(header));
    // The number the kitchen, the display and the board know the bill by, once it has one.
    auto *number = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, header);
    number->setObjectName(u"kitchenNumberLabel"_s);
    number->setFont(designFont(FontFamilies::robotoMono, pt(13.5), 700));
    m_kitchenNumber = number;
    row->addWidget(number);
    m_kitchenNumberRule = new VerticalRule(header);
    row->addWidget(m_kitchenNumberRule);
    auto *orderId = new ElidedLabel(header);
    orderId->setObjectName(u"orderIdLabel"_s);
    // Set before the text, because setFullText measures with the current font.
    orderId->setFont(designFont(FontFamilies::robotoMono, pt(13.5), 600));
    orderId->setFullText(m_state->order().orderId);
    orderId->setStyleSheet(u"color: palette(text);"_s);
    m_orderId = orderId;
    // The id takes all the free width, which pushes the time to the right edge.
    row->addWidget(orderId, 1);
    m_time = new QLabel(header);
    m_time->setObjectName(u"orderTimeLabel"_s);
    m_time->setTextFormat(Qt::PlainText);
    m_time->setFont(designFont(FontFamilies::plexSans, pt(13), 500));
    m_time->setStyleSheet(u"color: palette(placeholder-text);"_s);
    row->addWidget(m_time);
    showClock();
    showKitchenNumber();
    return header;
}

// Shows the number as "KOT #12", for example, and hides both the label and its rule while the bill
// has none.
void BillingScreen::showKitchenNumber()
{
    if (!m_kitchenNumber)
        return;
    const QString orderId = m_state->order().orderId;
    // The stored order is asked first, since it may have received its number before the state's
    // copy shows it. The copy serves for a bill that is not stored.
    std::optional<RestaurantOrder> stored =
        m_state->dependencies().orderRepository().getById(orderId);
    const std::optional<QString> number = (stored ? *stored : m_state->order()).kitchenNumber();
    const QString text = number ? u"KOT #"_s + *number : QString();
    if (m_kitchenNumber->text() != text) {
        m_kitchenNumber->setText(text);
        m_kitchenNumber->setAccessibleName(number ? u"Kitchen number "_s + *number : QString());
    }
    // Stays outside the comparison above: at the first call an empty text equals the label's empty
    // text, and a bill without a number would otherwise show a stray rule.
    m_kitchenNumber->setVisible(number.has_value());
    m_kitchenNumberRule->setVisible(number.has_value());
}

// Writes the time and arranges its own next call. Each call from elsewhere would start another
// chain of updates beside the running one.
void BillingScreen::showClock()
{
    const BillingDependencies &deps = m_state->dependencies();
    const QDateTime now = deps.currentTime();
    m_time->setText(BillingScreenState::formatTime(now.time()) + u"  ·  "_s +
                    BillingScreenState::formatDate(now.date()));
    // The next change is at the start of the next minute (a little after, so the clock has
    // surely moved on when it is read).
    const int intoMinute = now.time().second() * 1000 + now.time().msec();
    // At 20.5 seconds into a minute the wait is 60000 - 20500 + 50 = 39550 ms. Counting from the
    // clock each time keeps small delays from adding up.
    deps.runLater(this, std::chrono::milliseconds(60000 - intoMinute + 50),
                  [self = QPointer(this)] {
                      // The schedule function can be handed in from outside, so the callback
                      // checks for itself that the screen still exists.
                      if (self)
                          self->showClock();
                  });
}

// Builds the row of search, count and filter above the product grid. The handlers only pass input
// to the state; showFilters and showCount draw the outcome.
QWidget *BillingScreen::buildProductPane()
{
    auto *pane = new QWidget(this);
    pane->setObjectName(u"productPane"_s);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, qRound(13.6), 0, 0);
    column->setSpacing(0);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(qRound(13.6), 0, qRound(13.6), 0);
    searchRow->setSpacing(qRound(px(12)));
    m_search = new SearchBox(u"Search by name or code..."_s, u"Clear search"_s, px(40), pane);
    m_search->setObjectName(u"productSearch"_s);
    connect(m_search, &SearchBox::textChanged, this,
            [this](const QString &text) { m_state->setSearchText(text); });
    connect(m_search, &SearchBox::returnPressed, this, [this] {
        // Return adds the first product listed at that moment and does nothing when the list is
        // empty. A tap differs: handleProductTap asks about variants and add-ons first.
        const QList<Product> &listed = m_state->filteredProducts();
        if (!listed.isEmpty())
            m_state->onProductAdd(listed.first()); // as it is: no variant, no add-ons
    });
    searchRow->addWidget(m_search, 1);
    m_countListed = new QLabel(pane);
    m_countListed->setObjectName(u"itemCountListed"_s);
    m_countListed->setTextFormat(Qt::PlainText);
    m_countListed->setFont(designFont(FontFamilies::plexSans, pt(13), 700));
    m_countRest = new QLabel(pane);
    m_countRest->setObjectName(u"itemCountRest"_s);
    m_countRest->setTextFormat(Qt::PlainText);
    m_countRest->setFont(designFont(FontFamilies::plexSans, pt(13), 500));
    m_countRest->setStyleSheet(u"color: palette(placeholder-text);"_s);
    auto *count = new QHBoxLayout;
    // No gap between the two labels, because the second text brings its own leading space.
    count->setSpacing(0);
    count->addWidget(m_countListed);
    count->addWidget(m_countRest);
    searchRow->addLayout(count);
    m_filter = new FoodTypeFilterButton(m_state->selectedFoodTypes(),
                                        [this](const FoodTypeSet &types) {
                                            m_state->onFoodTypesChanged(types);
                                        },
                                        pane);
    searchRow->addWidget(m_filter);
    column->addLayout(searchRow);
    m_grid = new ProductGrid([this](const Product &product) { handleProductTap(product); }, pane);
    column->addWidget(m_grid, 1);
    return pane;
}

// Redraws the sidebar, the narrow bar and the count together, then notes the selection drawn, by
// which showFilters later tells whether the categories are out of date.
void BillingScreen::showCatalogue()
{
    // The top sellers are a choice of their own in the state, so their tile's name has to be put
    // in here for the sidebar to mark it.
    const QString selected = m_state->isTopSellingChosen()
                                 ? QString::fromLatin1(BillingScreenState::TopSellingCategory)
                                 : m_state->selectedCategory();
    if (m_sidebar)
        m_sidebar->setCategories(m_state->shownCategories(), selected);
    rebuildCategoryBar();
    m_shownSelection = selected;
    showCount();
}

void BillingScreen::showCount()
{
    if (!m_countListed)
        return;
    // With a total the labels read "12 of 80 items" and the first number turns red; without one
    // they read "80 items" in the normal text colour.
    const BillingScreenState::ItemCount count = m_state->itemCount();
    m_countListed->setText(QString::number(count.listed));
    m_countRest->setText(count.of ? u" of %1 items"_s.arg(*count.of) : u" items"_s);
    // A style sheet is costly to apply: only when the accent comes or goes.
    const QString style = count.of ? u"color: %1;"_s.arg(BillingLook::firebrick().name())
                                   : u"color: palette(text);"_s;
    if (m_countListed->styleSheet() != style)
        m_countListed->setStyleSheet(style);
}

void BillingScreen::showFilters()
{
    if (m_grid)
        m_grid->setProducts(m_state->filteredProducts());
    if (m_filter)
        m_filter->setSelected(m_state->selectedFoodTypes());
    // A search keeps the categories as they are: only a new choice redraws them.
    const QString selected = m_state->isTopSellingChosen()
                                 ? QString::fromLatin1(BillingScreenState::TopSellingCategory)
                                 : m_state->selectedCategory();
    // showCatalogue updates the count as well, so exactly one of the two is needed.
    if (selected != m_shownSelection)
        showCatalogue();
    else
        showCount();
}

// Tiles are reused: the pool grows to the largest number of categories seen, and those left over
// are hidden, not deleted. With 8 tiles and 5 names, the tiles at 5 to 7 are hidden.
void BillingScreen::rebuildCategoryBar()
{
    if (!m_categoryBar)
        return;
    const QStringList names = m_state->shownCategories();
    auto *row = static_cast<QHBoxLayout *>(m_categoryBar->widget()->layout());
    while (m_barTiles.size() < names.size()) {
        auto *tile = new ScaledBillCategoryTile(QString(), false, m_categoryBar->widget());
        tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        tile->setFixedWidth(qRound(110.5));
        // The name is read at the tap and not captured here, because a reused tile may stand for
        // another category by then.
        connect(tile, &KitButton::tapped, this,
                [this, tile] { m_state->onCategorySelected(tile->name()); });
        row->insertWidget(int(m_barTiles.size()), tile);
        m_barTiles.append(tile);
    }
    for (qsizetype i = 0; i < m_barTiles.size(); ++i) {
        if (i < names.size()) {
            m_barTiles[i]->set(names.at(i), m_state->isSelectedCategory(names.at(i)));
            m_barTiles[i]->show();
        } else {
            m_barTiles[i]->hide();
        }
    }
}

QString BillingScreen::itemCountText() const
{
    return m_countListed->text() + m_countRest->text();
}

QString BillingScreen::headerTimeText() const
{
    return m_time->text();
}

bool BillingScreen::isNarrow() const
{
    return m_body->isNarrow();
}

void BillingScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Typing goes to the search when the bill opens, and again when the bill comes back from
    // under another page (the receipt preview) with the keyboard left outside it, so that F8 and
    // the other keys of the bill work at once.
    const QWidget *focused = QApplication::focusWidget();
    // Focus already on a widget inside the screen is left alone. isAncestorOf is false for the
    // screen itself, so focus on the bare screen moves to the search too.
    if (!m_focusedOnce || !focused || !isAncestorOf(focused)) {
        m_focusedOnce = true;
        m_search->field()->setFocus(Qt::OtherFocusReason);
    }
}

// Returns a snapshot by value; whoever keeps it has to ask again after cartPanelInputsChanged.
CartPanelInputs BillingScreen::cartPanelInputs() const
{
    CartPanelInputs inputs;
    inputs.order = m_state->order();
    inputs.gstEnabled = m_state->gstEnabled();
    inputs.gstPercent = m_state->gstPercent();
    inputs.gstinMissing = m_state->gstinMissing();
    inputs.discountedTotal = m_state->calculateDiscountedTotal();
    // A missing discount becomes 0 here; the copy in inputs.order still tells missing from zero.
    inputs.orderDiscountPercent = inputs.order.discountPercent.value_or(0.0);
    inputs.orderDiscountAmount = inputs.order.discountAmount.value_or(0.0);
    inputs.source = m_source;
    return inputs;
}

// Does nothing when the screen was given no callback.
void BillingScreen::navigate(int tab, std::optional<int> tabIndex) const
{
    if (m_navigate)
        m_navigate(tab, tabIndex);
}

void BillingScreen::refresh()
{
    m_state->refresh();
}

// Registers how the given panel can stay for the next bill: leave lets the old one go, take picks
// up the new one. The theme is noted as well, because showOrder builds a new panel once it has
// changed.
void BillingScreen::setCartPanelReuse(QWidget *panel, CartPanelReuse reuse)
{
    m_reusedPanel = panel;
    m_panelReuse = std::move(reuse);
    m_reusedPanelDark = ThemeController::instance().isDark();
}

void BillingScreen::setCartPanel(QWidget *panel)
{
    // The old panel lives on until its deferred deletion and would still answer the next bill's
    // signals. This cuts only connections whose receiver is the panel itself, not those made to
    // one of its children.
    if (m_cartPanel && m_cartPanel != panel)
        disconnect(this, nullptr, m_cartPanel, nullptr); // it follows no later order
    // A factory may register reuse for its panel before returning it, so the registration survives
    // when the panels match. Any other panel clears it, and showOrder cannot call into a panel
    // that is gone.
    if (panel != m_reusedPanel) {
        m_reusedPanel = nullptr;
        m_panelReuse = {};
    }
    m_cartPanel = panel;
    m_body->setCartPanel(panel);
}

// A product without variants and add-ons is added at once; the others open a dialog, whose answer
// is added later.
void BillingScreen::handleProductTap(const Product &product)
{
    if (!product.hasVariants && !product.hasAddOns) {
        m_state->onProductAdd(product);
        return;
    }
    // The dialog can answer after the screen is gone, so it holds a guarded pointer. The product
    // is captured by value, as the reference passed in need not last that long.
    QPointer<BillingScreen> self(this);
    const QString orderId = order().orderId; // the screen may show the next bill by the answer
    auto *dialog = new ScaledProductCustomizationDialog(
        product, std::nullopt, {}, 1,
        [self, product, orderId](const std::optional<ProductVariant> &variant,
                                 const QList<ProductAddOn> &addOns, int quantity) {
            if (self && self->order().orderId == orderId)
                self->m_state->addUnits(product, variant, addOns, quantity);
        },
        {}, window());
    dialog->openOver(this);
}

// Everything used after the wait is a local of the coroutine. The screen may be deleted while the
// dialog is open, so members are reached through self and not through this.
QCoro::Task<> BillingScreen::handleAddOpenItem()
{
    QPointer<BillingScreen> self(this);
    const QString orderId = order().orderId;
    const std::optional<OpenItemAnswer> answer = co_await ScaledOpenItemDialog::show(this);
    // self is tested before it is used to read the order. No answer, a deleted screen or another
    // bill all end here without adding anything.
    if (!answer || !self || self->order().orderId != orderId)
        co_return;
    self->m_state->addOpenItem(answer->name, answer->price);
}
