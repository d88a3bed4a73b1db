#pragma once

#include "core/enums/enums.h"
#include "features/billing/ui/cart_strips.h"
#include "models/cart_item.h"
#include "models/customer_details_result.h"
#include "models/discount_info.h"
#include "models/restaurant_order.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ActiveOrderService;
class CartItemWidget;
class CartService;
class DiningTakeawayCustomerForm;
class FlatDialogButton;
class OrderRepository;
class QLabel;
class QLineEdit;
class QScrollArea;
class QShortcut;
class QVBoxLayout;
class TableService;

// What the product customisation dialog answers when a line is edited: the chosen variant (or
// none), the add-ons and the quantity (none keeps the line's).
struct LineCustomization
{
    std::optional<ProductVariant> variant;
    QList<ProductAddOn> addOns;
    std::optional<int> quantity;
};

// The inputs the billing screen gives its cart panel.
struct CartPanelParams
{
    RestaurantOrder order; // as it stood when the bill was opened; its status is not re-read
    double gstRate = 0;    // percent while GST is on, else 0
    double billTotal = 0;  // the billing screen's discounted total (the summary's subtotal)
    bool gstEnabled = false;
    bool gstinMissing = false;     // says why no GST is charged
    std::function<void()> refresh; // the billing screen re-reads the order and redraws
    std::function<void(double)> discountPercentChanged;      // the discount percent holder
    double initialDiscountPercent = 0;
    double initialDiscountAmount = 0;
    std::function<void(double)> serviceChargePercentChanged; // the service-charge holder
    std::function<void(int tab, std::optional<int> tabIndex)> navigate; // the home tabs
    QPointer<QWidget> navigator;   // the Billing tab's page stack, where the next bill opens
    std::function<void()> opener;  // handed on when the next bill is opened
    std::function<void()> openItem; // the billing screen's open-item dialog ("Add")
    BillingSource source = BillingSource::newOrder;
    // Opens the product customisation dialog in its update form for a line (the billing
    // screen's dialog); answers nothing when it is cancelled.
    std::function<QCoro::Task<std::optional<LineCustomization>>(QWidget *context, CartItem line)>
        customizeLine;
};

// The services the panel works through; each null one is the process-wide instance.
struct CartPanelServices
{
    CartService *cart = nullptr;
    ActiveOrderService *orders = nullptr;
    OrderRepository *repository = nullptr;
    TableService *tables = nullptr;
    std::function<double()> serviceChargePercent; // the settings' percent, read at each use
};

// The right-hand column of the billing screen: the open order's lines and bill figures, the
// order type, customer, guests, table and comment, clearing the cart, leaving the bill and the
// keys of the order-taking screen. It holds no lines of its own: they are read through the cart
// service, and the order's context and comment through the open-order service. It redraws when
// the running-order store signals a change of its order.
//
// Keys: F4 (clear, while there are lines) and Esc (close the settle panel, else leave the bill)
// are the panel's own; F2, F8
// (only while there are lines) and F9 run the actions set with setKeyAction. They act wherever
// the focus is inside the shortcut scope (the whole billing screen: its search field has the
// focus when a bill opens) while no dialog is open.
//
// The bottom panel leaves three places for the bill's actions: the action strip (shown while
// the bottom is expanded), the settle panel and the button row.
class CartPanelScreen final : public QWidget
{
    Q_OBJECT
public:
    enum class KeyAction
    {
        discount, // F2
        kot,      // F8
        settle    // F9
    };

    CartPanelScreen(CartPanelParams inputs, CartPanelServices services = {},
                    QWidget *parent = nullptr);
    ~CartPanelScreen() override;

    // The billing screen rebuilt the panel: a new order id reloads the comment and the figures.
    void updateParams(CartPanelParams inputs);
    // The bill shown is left for another on the same screen: an empty bill goes as it would
    // when the panel is hidden (see hideEvent).
    void leaveOrder();
    // The next bill on the same screen: the panel shows it as a panel made for it would, with
    // nothing kept from the last bill (forms, guest count, expansion, discount, busy mark,
    // scroll position). What an action of the last bill does after a wait no longer reaches the
    // panel (see PanelOfBill). Emits startedOver, and no figuresChanged meanwhile.
    void startOver(CartPanelParams inputs);
    // Counts the bills the panel has shown; a new one at each startOver.
    [[nodiscard]] quint64 billSerial() const { return m_billSerial; }
    // The widget whose focus (itself or any child) lets the keys act; the panel by default.
    void setShortcutScope(QWidget *scope);
    // Whether the keys of the bill (F2, F8, F9, Esc) reach it from where the focus is now.
    [[nodiscard]] bool keysReachTheBill() const;
    void setKeyAction(KeyAction key, std::function<void()> action);
    // Esc asks this first: it closes what the bill's actions have open on the bill (the settle
    // panel) and answers true, and the bill stays; false lets Esc leave the bill.
    void setEscapeAction(std::function<bool()> action) { m_escapeAction = std::move(action); }

    // --- state ------------------------------------------------------------------------------
    [[nodiscard]] const RestaurantOrder &order() const { return m_params.order; }
    [[nodiscard]] QList<CartItem> lines() const;
    [[nodiscard]] double currentSubtotal() const;
    [[nodiscard]] const DiscountInfo &discount() const { return m_discount; }
    [[nodiscard]] double discountAmount() const { return m_discountAmount; }
    [[nodiscard]] double amountAfterDiscount() const { return m_afterDiscount; }
    [[nodiscard]] double tax() const { return m_tax; }
    [[nodiscard]] double serviceChargePercent() const { return m_serviceChargePercent; }
    [[nodiscard]] double serviceChargeAmount() const { return m_serviceChargeAmount; }
    [[nodiscard]] double grandTotal() const { return m_grandTotal; }
    [[nodiscard]] double roundOff() const { return m_roundOff; }
    [[nodiscard]] int orderTypeTab() const { return m_orderTypeTab; }
    [[nodiscard]] int selectedTopTab() const { return m_selectedTopTab; }
    [[nodiscard]] int bottomExpansionLevel() const { return m_expansion; }
    [[nodiscard]] const std::optional<QString> &orderComment() const { return m_comment; }
    [[nodiscard]] const std::optional<CustomerDetailsResult> &customerDetails() const
    {
        return m_customerDetails;
    }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }
    // Sent to the kitchen or billed: the bill opens with the settle panel open.
    [[nodiscard]] bool defaultsToSettling() const;
    [[nodiscard]] bool isHoldable() const;
    // Left with nothing on it: no lines, no payments, still open, and either on a table or
    // without any customer detail or comment. Leaving such a bill discards it.
    [[nodiscard]] bool isAbandonedDraft() const;

    // --- operations ---------------------------------------------------------------------------
    void recalculateAll();
    void saveFinancials();
    void syncOrderType();
    void loadOrderComment();
    void selectOrderType(int tab);
    void selectTopTab(int tab);
    void warnIfDeliveryAddressMissing();
    [[nodiscard]] bool validateCartBeforeAction();
    QCoro::Task<> editCartItem(qsizetype index);
    QCoro::Task<> openTablePicker();
    QCoro::Task<> handleClearCart();
    QCoro::Task<> openOrderComment();
    void saveCustomerForm();
    void handleExit();
    void discardAbandonedDraft();
    void handleNavigation();
    void toggleBottom();
    void collapseBottom();
    // Sets the discount and recalculates (the discount dialog's apply action).
    void applyDiscount(const DiscountInfo &discount);

    // Reads the stored order again and redraws the lines, the header and the figures.
    void reload();

    // --- what it shows (tests and the actions) ------------------------------------------------
    [[nodiscard]] QList<CartItemWidget *> rows() const;
    [[nodiscard]] OrderTypeTabs *orderTypeTabs() const { return m_orderTypeTabs; }
    [[nodiscard]] QLabel *roomBanner() const { return m_roomBanner; }
    [[nodiscard]] CartTopTabs *topTabs() const { return m_topTabs; }
    [[nodiscard]] DiningTakeawayCustomerForm *customerForm() const { return m_customerForm; }
    [[nodiscard]] QWidget *customerFormPanel() const { return m_customerPanel; }
    [[nodiscard]] QWidget *guestFormPanel() const { return m_guestPanel; }
    [[nodiscard]] QLineEdit *guestCountField() const { return m_guestCount; }
    [[nodiscard]] CartEmptyState *emptyState() const { return m_empty; }
    [[nodiscard]] PriceBreakdownPanel *priceBreakdown() const { return m_breakdown; }
    [[nodiscard]] QLabel *totalLabel() const { return m_total; }
    [[nodiscard]] FlatDialogButton *orderCommentButton() const { return m_commentButton; }
    // The places of the bill's actions, empty until the actions fill them.
    [[nodiscard]] QWidget *actionStripSlot() const { return m_actionStrip; }
    [[nodiscard]] QWidget *settleSlot() const { return m_settleSlot; }
    [[nodiscard]] QWidget *buttonRowSlot() const { return m_buttonRow; }

    // --- for the bill's actions ----------------------------------------------------------------
    [[nodiscard]] const CartPanelParams &params() const { return m_params; }
    [[nodiscard]] CartService &cart() const;
    [[nodiscard]] ActiveOrderService &orders() const;
    [[nodiscard]] OrderRepository &repository() const;
    [[nodiscard]] TableService &tables() const;
    [[nodiscard]] std::optional<RestaurantOrder> storedOrder() const;
    [[nodiscard]] QString orderId() const { return m_params.order.orderId; }
    [[nodiscard]] bool isRoomService() const;
    // After a settlement: no discount is carried to whatever the panel shows next.
    void resetDiscount() { m_discount = {0, DiscountType::percentage}; }

signals:
    // The figures were recalculated (after every change of the lines, discount or settings).
    void figuresChanged();
    // updateParams brought another order.
    void orderSwitched();
    // startOver showed the next bill.
    void startedOver();

protected:
    void showEvent(QShowEvent *event) override;
    // The keys act only while the panel shows: a panel replaced on a kept screen stops at once.
    void hideEvent(QHideEvent *event) override;

private:

    void build();
    void buildShortcuts();
    void redrawHeader();
    void redrawLines();
    void redrawFigures();
    void redrawBottom();
    void openCustomerForm();
    void linesChanged();
    void reloadLater();
    void onKey(int key);
    void toast(const QString &message, ToastType type);
    void startFromInputs();
    void discardIfAbandoned();

    CartPanelParams m_params;
    CartPanelServices m_services;
    QList<CartItem> m_lines;

    DiscountInfo m_discount;
    double m_discountAmount = 0;
    double m_afterDiscount = 0;
    double m_tax = 0;
    double m_serviceChargePercent = 0;
    double m_serviceChargeAmount = 0;
    double m_grandTotal = 0;
    double m_roundOff = 0;
    int m_orderTypeTab = 0;
    bool m_busy = false;
    int m_expansion = 0;
    std::optional<QString> m_comment;
    int m_selectedTopTab = -1;
    bool m_customerFormShown = false;
    std::optional<CustomerDetailsResult> m_customerDetails;
    bool m_guestFormShown = false;
    bool m_reloadQueued = false;
    PriceBreakdownPanel::Figures m_pendingFigures;
    quint64 m_billSerial = 0;

    QPointer<QWidget> m_scope;
    QList<QPointer<QShortcut>> m_shortcuts; // on the scope, which may outlive the panel
    QHash<int, std::function<void()>> m_keyActions;
    std::function<bool()> m_escapeAction;

    OrderTypeTabs *m_orderTypeTabs = nullptr;
    QLabel *m_roomBanner = nullptr;
    CartTopTabs *m_topTabs = nullptr;
    QWidget *m_customerPanel = nullptr;
    DiningTakeawayCustomerForm *m_customerForm = nullptr;
    QWidget *m_guestPanel = nullptr;
    QLineEdit *m_guestCount = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listHost = nullptr;
    QVBoxLayout *m_list = nullptr;
    CartItemsHeader *m_header = nullptr;
    CartEmptyState *m_empty = nullptr;
    QList<CartItemWidget *> m_rows;
    qsizetype m_shownRows = 0;
    QList<QWidget *> m_dividers;
    QWidget *m_toggle = nullptr;
    PriceBreakdownPanel *m_breakdown = nullptr;
    FlatDialogButton *m_commentButton = nullptr;
    QLabel *m_total = nullptr;
    QWidget *m_collapse = nullptr;
    QWidget *m_actionStrip = nullptr;
    QWidget *m_settleSlot = nullptr;
    QWidget *m_buttonRow = nullptr;
};

// The cart panel as long as it shows one bill: null once the panel is gone or has started over
// on the next bill, so that what an action does after a wait reaches only the bill it began on.
class PanelOfBill
{
public:
    explicit PanelOfBill(CartPanelScreen *panel)
        : m_panel(panel), m_bill(panel ? panel->billSerial() : 0)
    {
    }
    [[nodiscard]] CartPanelScreen *get() const
    {
        return m_panel && m_panel->billSerial() == m_bill ? m_panel.data() : nullptr;
    }
    operator CartPanelScreen *() const { return get(); }
    CartPanelScreen *operator->() const { return get(); }

private:
    QPointer<CartPanelScreen> m_panel;
    quint64 m_bill;
};
