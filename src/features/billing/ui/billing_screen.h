#pragma once

#include "core/enums/enums.h"
#include "features/billing/ui/billing_dependencies.h"
#include "features/billing/ui/billing_screen_state.h"
#include "models/restaurant_order.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class BillingBody;
class FoodTypeFilterButton;
class ProductGrid;
class QLabel;
class QScrollArea;
class QStackedWidget;
class ScaledBillCategoryTile;
class ScaledCategorySelectorWithSearch;
class SearchBox;

// What the billing screen hands its cart panel. Read it again on `cartPanelInputsChanged`
// (after every refresh of the order and every change of the two percents).
struct CartPanelInputs
{
    RestaurantOrder order;
    double gstPercent = 0;      // the cart's GST percent while the tax switch is on, else 0
    double discountedTotal = 0; // subtotal less the discount percent, plus tax
    bool gstEnabled = false;
    bool gstinMissing = false;       // no GSTIN is applied, so no till charges GST
    double orderDiscountPercent = 0; // as stored on the order (0 when absent)
    double orderDiscountAmount = 0;
    BillingSource source = BillingSource::newOrder;
};

// The order-taking screen of one running order: a header naming the order, the catalogue pane
// (category sidebar, search, item count, food-type filter, product grid) and, at the right, the
// cart panel of the order. Opened only through BillFlowHelper::openOrder. The next bill reuses
// the screen (showOrder): the catalogue pane stays, and the cart panel either takes the next
// order itself (when it said how, with setCartPanelReuse) or is made anew for it.
//
// The cart panel plugs in through one factory, registered once at start-up:
//
//     BillingScreen::setCartPanelFactory([](BillingScreen &screen, QWidget *parent) {
//         return new CartPanelScreen(screen, parent);
//     });
//
// The panel reads cartPanelInputs() and listens to cartPanelInputsChanged; it calls refresh()
// after each of its own changes, handleAddOpenItem() from its top strip, navigate() to switch
// tabs, and opens the next order with BillFlowHelper::openOrder(pageStack(), navigation(), ...,
// replaceCurrent = true). The two percents live in state() (discountPercent,
// serviceChargePercent, with change signals). Without a factory the right part shows an empty
// placeholder (object name "cartPanelSlot"); setCartPanel replaces whatever is there.
//
// When another device closes or removes the order shown, the cart lets go of it, a toast says
// "This order was closed on another device" and the screen goes back to Tables; the tables are
// left as that device and the account send them.
class BillingScreen final : public QWidget
{
    Q_OBJECT
public:
    using CartPanelFactory = std::function<QWidget *(BillingScreen &screen, QWidget *parent)>;

    BillingScreen(RestaurantOrder order, BillingNavigation onNavigate, BillingSource source,
                  QStackedWidget *pageStack, BillingDependencies dependencies = {},
                  QWidget *parent = nullptr);
    ~BillingScreen() override;

    // The next bill on this screen, shown as a new screen would show it: the order's cart panel,
    // the filters, search and pane widths from the start. The catalogue and its cards are kept
    // (read again only when the menu changed since).
    void showOrder(RestaurantOrder order, BillingNavigation onNavigate, BillingSource source);

    static void setCartPanelFactory(CartPanelFactory factory);
    [[nodiscard]] static CartPanelFactory cartPanelFactory();

    // --- for the cart panel -------------------------------------------------------------------
    [[nodiscard]] CartPanelInputs cartPanelInputs() const;
    [[nodiscard]] BillingScreenState *state() const { return m_state; }
    [[nodiscard]] const RestaurantOrder &order() const { return m_state->order(); }
    [[nodiscard]] BillingSource source() const { return m_source; }
    [[nodiscard]] QStackedWidget *pageStack() const { return m_pageStack; }
    [[nodiscard]] BillingNavigation navigation() const { return m_navigate; }
    void navigate(int tab, std::optional<int> tabIndex = std::nullopt) const;
    // Reloads the order and sets the running amount of its table.
    void refresh();
    // The open-item action: asks for a name and a price, stores the item under "Custom Created"
    // and adds one unit.
    QCoro::Task<> handleAddOpenItem();
    // Replaces the right part (the placeholder or an earlier panel); the screen takes the widget.
    void setCartPanel(QWidget *panel);
    // How a cart panel takes the next bill itself instead of being made anew: `leave` as the
    // last bill goes (before the next order is read), `take` once the next order is read. Set
    // by the factory for the panel it makes; it lasts as long as that panel is the screen's.
    struct CartPanelReuse
    {
        std::function<void()> leave;
        std::function<void()> take;
    };
    void setCartPanelReuse(QWidget *panel, CartPanelReuse reuse);
    [[nodiscard]] QWidget *cartPanel() const { return m_cartPanel; }

    // --- the catalogue pane -------------------------------------------------------------------
    // A product card was tapped: the customisation dialog for a product with variants or
    // add-ons, else one unit at once.
    void handleProductTap(const Product &product);
    [[nodiscard]] SearchBox *searchBox() const { return m_search; }
    [[nodiscard]] ProductGrid *grid() const { return m_grid; }
    [[nodiscard]] FoodTypeFilterButton *filterButton() const { return m_filter; }
    [[nodiscard]] ScaledCategorySelectorWithSearch *sidebar() const { return m_sidebar; }
    [[nodiscard]] QString itemCountText() const;
    [[nodiscard]] QString headerTimeText() const;
    // Whether the narrow (column) layout is used now.
    [[nodiscard]] bool isNarrow() const;
    [[nodiscard]] BillingBody *body() const { return m_body; }

signals:
    void cartPanelInputsChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    // Shows the current time and date in the header and schedules the next minute's.
    void showClock();
    QWidget *buildProductPane();
    void showCatalogue();
    void showFilters();
    void showCount();
    void rebuildCategoryBar();
    void makeCartPanel();
    // The header's kitchen number, as the bill stored now has it.
    void showKitchenNumber();

    BillingScreenState *m_state;
    BillingNavigation m_navigate;
    BillingSource m_source;
    QPointer<QStackedWidget> m_pageStack;
    BillingBody *m_body = nullptr;
    QLabel *m_orderId = nullptr;
    QLabel *m_kitchenNumber = nullptr; // "KOT #A-12"; hidden until the bill has a number
    QWidget *m_kitchenNumberRule = nullptr;
    QLabel *m_time = nullptr;
    ScaledCategorySelectorWithSearch *m_sidebar = nullptr;
    QScrollArea *m_categoryBar = nullptr;
    QList<ScaledBillCategoryTile *> m_barTiles;
    SearchBox *m_search = nullptr;
    QLabel *m_countListed = nullptr;
    QLabel *m_countRest = nullptr;
    FoodTypeFilterButton *m_filter = nullptr;
    ProductGrid *m_grid = nullptr;
    QWidget *m_cartPanel = nullptr;
    QPointer<QWidget> m_reusedPanel; // the panel m_panelReuse is for
    bool m_reusedPanelDark = false;  // the theme it was built under
    CartPanelReuse m_panelReuse;
    bool m_focusedOnce = false;
    QString m_shownSelection; // the category chosen when the categories were last drawn
};

// The area below the header: sidebar, divider, product pane, divider, cart panel side by side
// from 600 wide; below that a column of category bar, product pane and the cart panel (357 high).
// The dividers can be dragged; the fractions last while the screen is open.
class BillingBody final : public QWidget
{
    Q_OBJECT
public:
    BillingBody(QWidget *sidebar, QWidget *categoryBar, QWidget *productPane, QWidget *parent);

    void setCartPanel(QWidget *panel);
    [[nodiscard]] double sidebarFraction() const { return m_sidebarFraction; }
    [[nodiscard]] double productFraction() const { return m_productFraction; }
    // A drag of the first or second divider by dx.
    void dragFirstDivider(double dx);
    void dragSecondDivider(double dx);
    // The fractions a new screen starts with.
    void resetFractions();
    [[nodiscard]] bool isNarrow() const { return width() < 600; }
    [[nodiscard]] QWidget *firstDivider() const { return m_dividers[0]; }
    [[nodiscard]] QWidget *secondDivider() const { return m_dividers[1]; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *m_sidebar;
    QWidget *m_categoryBar;
    QWidget *m_productPane;
    QWidget *m_cartPanel = nullptr;
    QWidget *m_dividers[2];
    double m_sidebarFraction = 0.12;
    double m_productFraction = 0.56;
};
