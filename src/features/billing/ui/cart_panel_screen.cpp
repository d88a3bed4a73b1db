/*
 * Shows one order's cart and lets the user edit it: lines, order type, customer, guests, table,
 * comment and totals. A change goes to the cart or order service first; reload() then takes a
 * snapshot of the lines, redraws the rows, computes the figures from that snapshot and tells the
 * screen and the listeners. Changes stored elsewhere arrive through the repository's signal and
 * are folded into one later reload. Actions that wait for a dialog check that the panel still
 * serves their bill before touching it. The same panel can be started over for the next order, and
 * an empty draft is discarded when it is left.
 */
#include "features/billing/ui/cart_panel_screen.h"

#include "features/billing/ui/bill_flow_helper.h"

#include "core/storage/atomic_step.h"
#include "core/theme/text_style.h"
#include "core/utils/indian_phone.h"
#include "core/utils/money.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/forms/dining_takeaway_customer_form.h"
#include "core/theme/theme_controller.h"
#include "design/theme/app_theme_context.h"
#include "features/billing/ui/billing_look.h"
#include "design/widgets/themed_label.h"
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/billing/cart_service.h"
#include "features/billing/ui/cart_item_widget.h"
#include "features/billing/ui/cart_strips.h"
#include "features/billing/ui/special_notes_dialog.h"
#include "features/orders/active_order_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "features/tables/ui/reserve_table_dialog.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace {

// While a pop-up (a drop-down's list, a menu) has the keyboard, Esc is its own: the pop-up
// closes itself and the key never reaches the bill's Esc shortcut. Without this the list
// closes and the shortcut still fires, leaving the bill.
class PopupEscapeGuard final : public QObject
{
public:
    explicit PopupEscapeGuard(QObject *parent) : QObject(parent)
    {
        // The filter sits on the application because the key goes to the pop-up, not to the panel.
        // The guard is a child of the panel, and Qt removes the filter when the guard is
        // destroyed.
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends ShortcutOverride before it tries shortcuts; accepting it makes Qt deliver the
        // key as an ordinary key press to the focused widget instead. The event is not swallowed
        // here, so the pop-up still gets its Esc.
        if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
                event->accept();
        }
        return QObject::eventFilter(watched, event);
    }
};

constexpr AppIcon commentIcon{0xe0b9};
constexpr AppIcon arrowUp{0xe5ce};
constexpr AppIcon arrowDown{0xe5cf};

// Any tab other than 1 and 2 counts as dine-in. Room service has no tab, so it can never come out
// of here; callers that store the type must keep it themselves.
OrderType typeForTab(int tab)
{
    switch (tab) {
    case 1:
        return OrderType::quickBill;
    case 2:
        return OrderType::delivery;
    default:
        return OrderType::dineIn;
    }
}

// Not a full inverse of typeForTab: room service shares tab 0 with dine-in, so roomService turns
// into 0 and 0 turns back into dineIn.
int tabForType(OrderType type)
{
    switch (type) {
    case OrderType::quickBill:
        return 1;
    case OrderType::delivery:
        return 2;
    case OrderType::dineIn:
    case OrderType::roomService:
        break;
    }
    return 0;
}

// A missing text, an empty one and one of spaces alone all count as blank.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// The tab-shaped toggle on the bottom panel's upper edge.
class BottomToggle final : public KitButton
{
public:
    BottomToggle()
    {
        setFixedSize(54, 16);
        setAccessibleName(u"Show more"_s);
    }
    void setPointsDown(bool down)
    {
        m_down = down;
        setAccessibleName(down ? u"Show less"_s : u"Show more"_s);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.moveTo(0, height());
        // The half pixel puts the 1-pixel border on pixel centres, so the top edge is drawn as one
        // sharp line rather than two faint ones.
        path.lineTo(6, 0.5);
        path.lineTo(width() - 6, 0.5);
        path.lineTo(width(), height());
        path.closeSubpath();
        painter.setPen(QPen(c.border, 1));
        painter.setBrush(isHovered() ? c.surfaceElevated.darker(104) : c.surfaceElevated);
        painter.drawPath(path);
        AppIcons::paint(painter, m_down ? arrowDown : arrowUp, rect(), 16, c.textSecondary);
    }

private:
    bool m_down = false;
};

// Makes a hidden place with a layout already in it. redrawBottom() counts the items in that layout
// to tell whether a slot has been filled, so the layout must exist from the start.
QWidget *emptySlot(const QString &name)
{
    auto *slot = new QWidget;
    slot->setObjectName(name);
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    slot->hide(); // shown by whoever fills it
    return slot;
}

QFrame *rule()
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        u"background: %1;"_s.arg(AppThemeContext::semanticColors().border.name()));
    return line;
}

} // namespace

CartPanelScreen::CartPanelScreen(CartPanelParams inputs, CartPanelServices services,
                                 QWidget *parent)
    : QWidget(parent), m_params(std::move(inputs)), m_services(std::move(services))
{
    // The order of these steps matters: build() makes the widgets that startFromInputs() fills,
    // and the repository is listened to only once the first load is done. The panel is its own
    // shortcut scope until a wider one is set.
    setObjectName(u"cartPanel"_s);
    setMinimumWidth(323); // 380 base units
    setFocusPolicy(Qt::StrongFocus);
    build();
    setShortcutScope(this);
    new PopupEscapeGuard(this);
    startFromInputs();
    // Other orders' changes are ignored. The reload is put off, because one action may write the
    // order several times in a row and each write can arrive here.
    connect(&repository(), &OrderRepository::ordersChanged, this, [this](const QString &id) {
        if (id == orderId())
            reloadLater();
    });
}

CartPanelScreen::~CartPanelScreen()
{
    // The shortcuts are children of the scope widget, which may outlive the panel, so they are
    // deleted here. The guarded pointers are null for those the scope has already destroyed, and
    // deleting null does nothing.
    for (const QPointer<QShortcut> &shortcut : std::as_const(m_shortcuts))
        delete shortcut.data();
}

// --- services ----------------------------------------------------------------------------------

CartService &CartPanelScreen::cart() const
{
    // A service left null in the panel's services falls back to the process-wide instance; the
    // three accessors below work the same way.
    return m_services.cart ? *m_services.cart : CartService::instance();
}

ActiveOrderService &CartPanelScreen::orders() const
{
    return m_services.orders ? *m_services.orders : ActiveOrderService::instance();
}

OrderRepository &CartPanelScreen::repository() const
{
    return m_services.repository ? *m_services.repository : OrderRepository::instance();
}

TableService &CartPanelScreen::tables() const
{
    return m_services.tables ? *m_services.tables : TableService::instance();
}

std::optional<RestaurantOrder> CartPanelScreen::storedOrder() const
{
    return repository().getById(orderId());
}

bool CartPanelScreen::isRoomService() const
{
    // The stored context wins over the one in the params, which is a copy from when the inputs
    // were last read. The copy serves only when the order service has no context.
    const std::optional<OrderContext> context = orders().getOrderContext(orderId());
    return (context ? context->type : m_params.order.context.type) == OrderType::roomService;
}

// --- life cycle ----------------------------------------------------------------------------------

void CartPanelScreen::startFromInputs()
{
    // Loads the panel's own state for the current order. The discount, customer and tab are set
    // before reload(), which computes and draws from them.
    loadOrderComment();
    // A percentage wins over an amount: with 10 % and ₹50 both given, the discount is 10 %. With
    // neither above 0 it becomes 0 %, so a discount from an earlier bill is not carried over.
    if (m_params.initialDiscountPercent > 0)
        m_discount = {m_params.initialDiscountPercent, DiscountType::percentage};
    else if (m_params.initialDiscountAmount > 0)
        m_discount = {m_params.initialDiscountAmount, DiscountType::fixed};
    else
        m_discount = {0, DiscountType::percentage};
    const std::optional<OrderContext> context = orders().getOrderContext(orderId());
    if (context)
        m_customerDetails = CustomerDetailsResult::fromOrderContext(*context);
    else
        m_customerDetails.reset();
    m_orderTypeTab = tabForType(context ? context->type : m_params.order.context.type);
    reload();
}

void CartPanelScreen::updateParams(CartPanelParams inputs)
{
    // Compared before m_params is replaced, while the panel still knows the order it was showing.
    const bool newOrder = inputs.order.orderId != orderId();
    m_params = std::move(inputs);
    if (newOrder)
        loadOrderComment();
    reload();
    // Sent after the reload, so a listener that reads the panel finds the new order's lines and
    // figures.
    if (newOrder)
        emit orderSwitched();
}

void CartPanelScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Undoes the disabling in hideEvent(); a shortcut whose scope is gone is skipped.
    for (const QPointer<QShortcut> &shortcut : std::as_const(m_shortcuts))
        if (shortcut)
            shortcut->setEnabled(true);
    // Focus is taken only when the panel is its own scope, since its keys need the focus inside
    // it. With a wider scope the keys already work from elsewhere, and taking the focus would pull
    // it out of a field such as the search box.
    if (m_scope == this && !hasFocus() && !isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void CartPanelScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The scope can stay visible while the panel is hidden, and the keys would then act on a bill
    // nobody sees.
    for (const QPointer<QShortcut> &shortcut : std::as_const(m_shortcuts))
        if (shortcut)
            shortcut->setEnabled(false);
    // Left by the tab bar: an empty bill goes as Esc lets it go, so a table tapped by mistake
    // is free again. A minimised window leaves nothing.
    if (event->spontaneous())
        return;
    discardIfAbandoned();
}

void CartPanelScreen::leaveOrder()
{
    // A hidden panel let its bill go as it was hidden.
    if (isVisible())
        discardIfAbandoned();
}

void CartPanelScreen::discardIfAbandoned()
{
    // Left for a screen that shows this same bill next (New Order on the empty bill shown):
    // letting it go would leave that screen bound to a bill no longer stored.
    if (BillFlowHelper::isOpening(orderId()))
        return;
    // Nothing may be thrown past this point: it runs inside a hide event, and Qt does not support
    // exceptions leaving an event handler. A failed discard is logged and the order stays as it
    // is.
    try {
        if (isAbandonedDraft())
            discardAbandonedDraft();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Leaving the bill failed: "_s + QString::fromUtf8(error.what());
    }
}

void CartPanelScreen::startOver(CartPanelParams inputs)
{
    // Raised before anything else changes, so the panel already carries a new serial when it takes
    // the new order and when startedOver is sent.
    ++m_billSerial;
    m_params = std::move(inputs);
    // An action begun on the previous bill may still hold the busy mark; left set, it would block
    // the actions of the new bill.
    m_busy = false;
    // A reload queued for the previous bill finds this flag cleared when its timer fires and does
    // nothing.
    m_reloadQueued = false;
    // The view goes back to its first state: bottom panel closed, no top tab chosen, both forms
    // hidden and emptied. Text left in the fields would otherwise belong to the previous customer.
    m_expansion = 0;
    m_selectedTopTab = -1;
    m_customerFormShown = false;
    m_guestFormShown = false;
    m_customerPanel->hide();
    m_guestPanel->hide();
    for (QLineEdit *field : {m_customerForm->name(), m_customerForm->mobile(),
                             m_customerForm->attendant(), m_customerForm->address()})
        field->clear();
    {
        const QSignalBlocker quiet(m_guestCount); // an empty count stores nothing anyway
        m_guestCount->clear();
    }
    m_scroll->verticalScrollBar()->setValue(0);
    {
        const QSignalBlocker quiet(this); // startedOver stands for the figures' change too
        startFromInputs();
    }
    emit startedOver();
}

// --- keys ----------------------------------------------------------------------------------------

bool CartPanelScreen::keysReachTheBill() const
{
    // True when the focused widget is visible and is the scope or sits inside it. With no focus in
    // the application, the answer is false.
    const QWidget *focused = QApplication::focusWidget();
    const QWidget *scope = m_scope ? m_scope.data() : this;
    return focused && focused->isVisible() && (focused == scope || scope->isAncestorOf(focused));
}

void CartPanelScreen::setShortcutScope(QWidget *scope)
{
    // A null scope means the panel itself. The shortcuts are rebuilt because each belongs to the
    // widget it was made for.
    m_scope = scope ? scope : this;
    buildShortcuts();
}

void CartPanelScreen::setKeyAction(KeyAction key, std::function<void()> action)
{
    // A key that is neither discount nor kot is stored under F9. F4 and Esc are handled in onKey()
    // and cannot be set here.
    const int code = key == KeyAction::discount ? Qt::Key_F2
                     : key == KeyAction::kot    ? Qt::Key_F8
                                                : Qt::Key_F9;
    // Setting a key again replaces its action, and an empty function turns the key off, since
    // onKey() tests it before calling.
    m_keyActions[code] = std::move(action);
}

void CartPanelScreen::buildShortcuts()
{
    // The old ones go first: two enabled shortcuts with the same key and overlapping scopes are
    // ambiguous to Qt, which then does not emit activated for them.
    for (const QPointer<QShortcut> &shortcut : std::as_const(m_shortcuts))
        delete shortcut.data();
    m_shortcuts.clear();
    for (const int key : {Qt::Key_F2, Qt::Key_F4, Qt::Key_F8, Qt::Key_F9, Qt::Key_Escape}) {
        // Bound to the scope with its children, so the keys act wherever the focus is on the
        // billing screen (the search field first of all), and not while a dialog has it.
        auto *shortcut = new QShortcut(QKeySequence(key), m_scope);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Esc leaves the bill, so holding it down must count once. The function keys may repeat.
        shortcut->setAutoRepeat(key != Qt::Key_Escape);
        connect(shortcut, &QShortcut::activated, this, [this, key] { onKey(key); });
        m_shortcuts.append(shortcut);
    }
}

void CartPanelScreen::onKey(int key)
{
    // Read from the cart itself and not from the snapshot, so a key pressed before a queued reload
    // still sees the true state.
    const bool hasLines = !lines().isEmpty();
    switch (key) {
    case Qt::Key_F4:
        if (hasLines)
            handleClearCart();
        return;
    case Qt::Key_Escape:
        // What is open on top (a pop-up, a dialog) takes Esc; the bill is left only from itself.
        if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
            return;
        // The Esc action gets the first say: when it returns true it has used the key, for
        // instance to close something, and the bill stays open.
        if (m_escapeAction && m_escapeAction())
            return;
        handleExit();
        return;
    case Qt::Key_F8:
        // F8 does nothing on an empty cart. F2 and F9 are passed on regardless, so their actions
        // have to deal with an empty cart themselves.
        if (!hasLines)
            return;
        break;
    default:
        break;
    }
    // Taken as a copy, so an action that sets its own key anew while it runs does not destroy the
    // function being executed. A key with no action gives an empty function.
    const auto action = m_keyActions.value(key);
    if (action)
        action();
}

// --- reading -------------------------------------------------------------------------------------

QList<CartItem> CartPanelScreen::lines() const
{
    return cart().items();
}

double CartPanelScreen::currentSubtotal() const
{
    // Sums the snapshot in m_lines, not the live cart, so the total agrees with the rows on the
    // screen. Two units at ₹120 and one at ₹45.50 give 285.50; with no lines it is 0. Call
    // reload() first if the cart has changed.
    double sum = 0;
    for (const CartItem &line : m_lines)
        sum += line.totalUnitPrice() * line.qty;
    return sum;
}

bool CartPanelScreen::defaultsToSettling() const
{
    // True for a status past open that is neither paid nor cancelled: the order is under way and
    // still has to be settled.
    const OrderStatus status = m_params.order.status;
    return status != OrderStatus::open && status != OrderStatus::paid &&
           status != OrderStatus::cancelled;
}

bool CartPanelScreen::isHoldable() const
{
    // An order is held only while it is open and has lines; the cart is asked directly, so the
    // answer does not wait for a reload.
    return !lines().isEmpty() && m_params.order.status == OrderStatus::open;
}

bool CartPanelScreen::isAbandonedDraft() const
{
    // The panel's own view is tested first because it is cheap; only a bill that looks empty and
    // open is looked up in the store.
    if (!lines().isEmpty() || m_params.order.status != OrderStatus::open)
        return false;
    // The order as stored now: lines or payments that arrived meanwhile keep it.
    const std::optional<RestaurantOrder> stored = storedOrder();
    // An order missing from the store gives false as well, since there is nothing to let go. For
    // the same reason an order already discarded is not discarded again.
    if (!stored || !stored->items.isEmpty() || !stored->paymentEntries.isEmpty() ||
        stored->status != OrderStatus::open)
        return false;
    const OrderContext &context = stored->context;
    // A table opened and left with nothing on it is let go, so that the table is free again.
    if (!blank(context.tableNo))
        return true;
    // A bill without a table is kept when a customer or a comment was given on it.
    return blank(context.customerName) && blank(context.customerPhone) &&
           blank(context.customerAddress) && blank(stored->comments);
}

// --- figures -------------------------------------------------------------------------------------

void CartPanelScreen::recalculateAll()
{
    // Turns the line snapshot, the discount and the rates into the figures held in the panel,
    // publishes them to the screen and the table, then redraws. It does not write them to the
    // cart: that is saveFinancials(), which relies on the values set here.
    const double subtotal = currentSubtotal();
    // Read afresh on each run, so a rate changed in the settings shows at the next reload. A
    // provider given with the services takes the place of the settings.
    m_serviceChargePercent = m_services.serviceChargePercent
                                 ? m_services.serviceChargePercent()
                                 : SettingsService::instance().getSettings().serviceChargePercent;
    // The tax input is not rounded here: the checkout builds the bill the same way
    // (OrderSummaryHelper::buildSummary), and a rounded input can lose a rupee on the screen
    // (₹45.50 at 10 % off and 5 % GST would show ₹42 where the checkout bills ₹43).
    const double taxIn = m_params.gstEnabled ? m_params.gstRate / 100.0 * subtotal : 0.0;
    // The tax passed in is on the full subtotal, and the discount is passed beside it: ₹45.50 at 5
    // % gives 2.275 here, before any discount.
    const BillingResult result = BillingCalculator::calculateWithDiscount(
        m_discount, m_params.gstEnabled, taxIn, subtotal, m_serviceChargePercent);
    m_discountAmount = result.discount;
    m_afterDiscount = result.afterDiscount;
    m_serviceChargeAmount = result.serviceCharge;
    m_tax = result.tax;
    // The payable total and the round-off come from the same call, so the breakdown's round-off
    // line belongs to the total shown.
    const RoundOffResult rounded = BillingCalculator::applyRoundOff(result.total);
    m_grandTotal = rounded.rounded;
    m_roundOff = rounded.roundOff;

    // A fixed discount is published as 0 percent: ₹50 off must not reach the screen as 50 %.
    if (m_params.discountPercentChanged)
        m_params.discountPercentChanged(
            m_discount.discountType == DiscountType::percentage ? m_discount.value : 0.0);
    if (m_params.serviceChargePercentChanged)
        m_params.serviceChargePercentChanged(m_serviceChargePercent);
    // A failed sync is only logged, so the panel still shows the new figures and its listeners
    // still hear of them.
    try {
        tables().syncTableAmount(orderId());
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Table amount sync failed: "_s + QString::fromUtf8(error.what());
    }
    redrawFigures();
    emit figuresChanged();
}

void CartPanelScreen::saveFinancials()
{
    // Writes the figures as last computed, so recalculateAll() has to run first; otherwise the
    // cart gets the totals of the previous lines or discount. The percent goes in as 0 for a fixed
    // discount, whose size is in the amount.
    cart().updateFinancials(
        m_discount.discountType, m_discountAmount,
        m_discount.discountType == DiscountType::percentage ? m_discount.value : 0.0, m_grandTotal,
        m_serviceChargeAmount, m_serviceChargePercent);
    // Unlike in recalculateAll(), an error from the sync reaches the caller here.
    tables().syncTableAmount(orderId());
}

void CartPanelScreen::applyDiscount(const DiscountInfo &discount)
{
    // Changes what the panel shows and publishes, but does not store the discount in the cart; a
    // caller that wants it kept calls saveFinancials() afterwards.
    m_discount = discount;
    recalculateAll();
}

// --- order details -------------------------------------------------------------------------------

void CartPanelScreen::syncOrderType()
{
    // Writes the chosen tab's type into the stored order. Room service is left alone, because its
    // tab reads as dine-in and would overwrite the real type.
    const std::optional<OrderContext> context = orders().getOrderContext(orderId());
    const OrderType type = typeForTab(m_orderTypeTab);
    // Stored already: saving it again would only send the same order out once more.
    if (!context || context->type == OrderType::roomService || context->type == type)
        return;
    orders().updateOrderContext(orderId(), context->copyWith({.type = type}));
}

void CartPanelScreen::selectOrderType(int tab)
{
    // The tab moves before the save and stays moved if the save fails, so the choice is still
    // there for a later syncOrderType().
    m_orderTypeTab = tab;
    m_orderTypeTabs->setSelected(tab);
    try {
        syncOrderType();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Order type save failed: "_s + QString::fromUtf8(error.what());
    }
}

void CartPanelScreen::loadOrderComment()
{
    // Keeps a copy, so that redrawing the comment button does not ask the order service each time.
    m_comment = orders().getOrderComments(orderId());
}

void CartPanelScreen::warnIfDeliveryAddressMissing()
{
    // A reminder and no barrier: the caller carries on whether or not the address is there.
    const std::optional<OrderContext> context = orders().getOrderContext(orderId());
    if (context && context->type == OrderType::delivery && blank(context->customerAddress))
        toast(u"No delivery address on this order"_s, ToastType::warning);
}

bool CartPanelScreen::validateCartBeforeAction()
{
    // False means the user has already been told why, so callers just return.
    if (!lines().isEmpty())
        return true;
    toast(u"Please add at least one item to the cart."_s, ToastType::warning);
    return false;
}

void CartPanelScreen::selectTopTab(int tab)
{
    // Tabs 1 and 2 toggle their forms, and opening one closes the other. Tapping tab 1 twice opens
    // and closes the customer form and leaves the selection at -1, meaning none; tab 2 does the
    // same for the guest form.
    if (tab == 1) {
        m_customerFormShown = !m_customerFormShown;
        m_guestFormShown = false;
        m_selectedTopTab = m_customerFormShown ? 1 : -1;
        if (m_customerFormShown)
            openCustomerForm();
    } else if (tab == 2) {
        m_guestFormShown = !m_guestFormShown;
        m_customerFormShown = false;
        m_selectedTopTab = m_guestFormShown ? 2 : -1;
    } else {
        m_selectedTopTab = tab;
        m_customerFormShown = false;
        m_guestFormShown = false;
    }
    m_customerPanel->setVisible(m_customerFormShown);
    m_guestPanel->setVisible(m_guestFormShown);
    m_topTabs->setSelectedTab(m_selectedTopTab);
}

void CartPanelScreen::openCustomerForm()
{
    // Filled anew from the saved details at each opening, so edits left unsaved when the form was
    // closed are dropped. With no details yet, the fields get the defaults of an empty result.
    const CustomerDetailsResult details = m_customerDetails.value_or(CustomerDetailsResult{});
    m_customerForm->name()->setText(details.name);
    m_customerForm->mobile()->setText(details.phone.value_or(QString()));
    m_customerForm->attendant()->setText(details.attendant.value_or(QString()));
    m_customerForm->address()->setText(details.address.value_or(QString()));
}

void CartPanelScreen::saveCustomerForm()
{
    const OrderType tabType = typeForTab(m_orderTypeTab);
    const QString name = m_customerForm->name()->text();
    // The phone is stored in its normalised form, not as typed. This yields an optional, so the
    // order may be saved without a number.
    const std::optional<QString> phone = IndianPhone::normalize(m_customerForm->mobile()->text());
    const QString attendantText = m_customerForm->attendant()->text();
    // An empty attendant field is stored as no attendant, not as an empty name.
    const std::optional<QString> attendant =
        attendantText.isEmpty() ? std::nullopt : std::optional<QString>(attendantText);
    const QString address = m_customerForm->address()->text();
    try {
        const std::optional<OrderContext> context = orders().getOrderContext(orderId());
        if (context) {
            // A room service order keeps its type even though the tabs can only name the other
            // three.
            const OrderType type =
                context->type == OrderType::roomService ? OrderType::roomService : tabType;
            orders().updateOrderContext(orderId(), context->copyWith({.type = type,
                                                                      .customerName = name,
                                                                      .customerPhone = phone,
                                                                      .attendantName = attendant,
                                                                      .customerAddress = address}));
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Customer save failed: "_s + QString::fromUtf8(error.what());
    }
    // The panel's copy is updated even if the save above failed, so reopening the form shows what
    // was typed.
    CustomerDetailsResult details;
    details.name = name;
    details.phone = phone;
    details.attendant = attendant;
    details.address = address;
    // The form gives no value for this, so the earlier one is carried over.
    details.isDining = m_customerDetails ? m_customerDetails->isDining : false;
    details.orderType = tabType;
    m_customerDetails = details;
    m_customerFormShown = false;
    m_customerPanel->hide();
    m_selectedTopTab = -1;
    m_topTabs->setSelectedTab(-1);
}

// --- lines ---------------------------------------------------------------------------------------

void CartPanelScreen::linesChanged()
{
    // Every edit of the lines ends here: the panel catches up first, then the screen is asked to
    // refresh, so both show the same cart.
    reload();
    if (m_params.refresh)
        m_params.refresh();
}

QCoro::Task<> CartPanelScreen::editCartItem(qsizetype index)
{
    // The index counts dishes as they stand in the list, not cart lines, so the lines are grouped
    // here in the same way as in redrawLines().
    const QList<CartDish> current = CartService::dishes(lines());
    if (index < 0 || index >= current.size() || !m_params.customizeLine)
        co_return;
    // Copied, because the list and the cart may both change while the dialog is open.
    const CartDish dish = current.at(index);
    const CartItem line = dish.line;
    const PanelOfBill self(this);
    QCoro::Task<std::optional<LineCustomization>> dialog = m_params.customizeLine(this, line);
    const std::optional<LineCustomization> answer = co_await std::move(dialog);
    // After a wait the panel itself may be gone, so self is tested before any member is used, and
    // the code below goes through self.
    if (!self || !answer)
        co_return;
    try {
        // The dish's lines may have gone or moved while the dialog was open: change nothing then.
        if (!self->cart().stillHolds(dish))
            co_return;
        // A dialog that gives no quantity keeps the number the line had.
        const int quantity = answer->quantity.value_or(line.qty);
        // Only this dish goes; its units come back with the new choice and join an identical
        // line when there is one, whose own units stay.
        self->cart().setDishQuantity(dish, 0);
        // Added one unit at a time, so stock is tested for each. If 5 are asked for and the fourth
        // is refused, three stay in the cart, the toast names the stock and the loop ends.
        for (int i = 0; i < quantity; ++i) {
            if (!self->cart().addItem(line.product, answer->variant, answer->addOns,
                                      line.specialNotes)) {
                self->toast(u"Only %1 %2 in stock"_s.arg(
                                QString::number(line.product.stockQuantity), line.product.name),
                            ToastType::warning);
                break;
            }
        }
        // Also reached after a refusal, since the old dish has already been taken out and the rows
        // must show what is there now.
        self->linesChanged();
    } catch (const std::exception &error) {
        self->toast(QString::fromUtf8(error.what()), ToastType::error);
    }
}

QCoro::Task<> CartPanelScreen::openTablePicker()
{
    const PanelOfBill self(this);
    TablesByFloor available;
    try {
        // The list is read before the dialog opens and can be out of date by the time a table is
        // chosen; assignTableToOrder() below is what decides.
        available = tables().getAvailableTablesByFloor();
    } catch (const std::exception &error) {
        toast(QString::fromUtf8(error.what()), ToastType::error);
        co_return;
    }
    if (available.isEmpty()) {
        toast(u"No available tables"_s, ToastType::info);
        co_return;
    }
    const QString title = u"ASSIGN TABLE"_s;
    const QString confirmLabel = u"Assign"_s;
    QCoro::Task<std::optional<int>> picker =
        showReserveTableDialog(this, available, title, confirmLabel);
    const std::optional<int> number = co_await std::move(picker);
    if (!self || !number)
        co_return;
    try {
        // A table taken in the meantime gets its own message from the exception. That handler has
        // to stand before the general one, which would otherwise catch it first.
        self->orders().assignTableToOrder(self->orderId(), *number);
    } catch (const TableUnavailableException &taken) {
        self->toast(taken.message(), ToastType::warning);
        co_return;
    } catch (const std::exception &) {
        self->toast(u"Could not assign that table. Please try again."_s, ToastType::error);
        co_return;
    }
    // An order with a table is shown as dine-in. The tab is set before linesChanged(), whose
    // redraw of the header reads it.
    self->m_orderTypeTab = 0;
    self->linesChanged();
}

QCoro::Task<> CartPanelScreen::handleClearCart()
{
    const PanelOfBill self(this);
    QCoro::Task<bool> dialog = ScaledClearCartDialog::show(this);
    const bool confirmed = co_await std::move(dialog);
    if (!self || !confirmed)
        co_return;
    try {
        self->cart().clearCart();
        // The discount goes with the lines, so a later item does not start out discounted. It is
        // reset before the reload, which computes with it.
        self->m_discount = {0, DiscountType::percentage};
        self->reload();
        // Stored after reload() has computed the figures of the empty cart; the other way round,
        // the old total would be saved again.
        self->saveFinancials();
        if (self->m_params.refresh)
            self->m_params.refresh();
    } catch (const std::exception &error) {
        self->toast(QString::fromUtf8(error.what()), ToastType::error);
    }
}

QCoro::Task<> CartPanelScreen::openOrderComment()
{
    if (!validateCartBeforeAction())
        co_return;
    const PanelOfBill self(this);
    const QString current = m_comment.value_or(QString());
    QCoro::Task<std::optional<QString>> dialog = ScaledOrderCommentDialog::show(this, current);
    const std::optional<QString> answer = co_await std::move(dialog);
    // No answer means the dialog was cancelled and the comment stays. An empty answer is a real
    // one: it removes the comment.
    if (!self || !answer)
        co_return;
    const std::optional<QString> comment =
        answer->isEmpty() ? std::nullopt : std::optional<QString>(*answer);
    try {
        self->orders().updateOrderComments(self->orderId(), comment);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Order comment save failed: "_s + QString::fromUtf8(error.what());
    }
    // Kept in the panel even when the save failed, so the button and the next opening show what
    // was entered.
    self->m_comment = comment;
    self->redrawBottom();
}

// --- leaving ---------------------------------------------------------------------------------------

void CartPanelScreen::handleExit()
{
    // An open order with lines stays stored and the user is told where to find it; an empty draft
    // is discarded; any other order is left untouched. The page is left in each case, even when
    // one of these steps fails.
    try {
        if (isHoldable())
            // On the window: the bill's page is left at once.
            toast(u"Order held — resume it from Active Orders"_s, ToastType::success);
        else if (isAbandonedDraft())
            discardAbandonedDraft();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Leaving the bill failed: "_s + QString::fromUtf8(error.what());
    }
    // Leaving the page may hide the panel, which tests for an abandoned draft again. That test
    // asks the store, so an order already let go is not taken twice.
    handleNavigation();
}

void CartPanelScreen::discardAbandonedDraft()
{
    // Let go as a discarded draft (its closed copy reaches the account and the other devices);
    // a room or table that still points at it is let go as well, in one step.
    AtomicStep step;
    // An exception here skips the commit below and reaches the caller; both callers log it.
    orders().discardOrder(orderId());
    step.commit();
}

void CartPanelScreen::handleNavigation()
{
    // The user goes back to where the bill was opened from: the tables, the rooms or, for any
    // other source, the active orders.
    int tab = 2; // Active Orders
    if (m_params.source == BillingSource::tables)
        tab = 7;
    else if (m_params.source == BillingSource::rooms)
        tab = 10;
    if (m_params.navigate)
        m_params.navigate(tab, std::nullopt);
}

void CartPanelScreen::toast(const QString &message, ToastType type)
{
    ScaledAppToast::show(window(), message, type);
}

// --- bottom panel --------------------------------------------------------------------------------

void CartPanelScreen::toggleBottom()
{
    // Steps 0, 1, 2, then back and forth between 1 and 2. Stage 1 shows the action strip and stage
    // 2 adds the price breakdown; only collapseBottom() and startOver() go back to 0.
    m_expansion = m_expansion == 0 ? 1 : m_expansion == 1 ? 2 : 1;
    redrawBottom();
}

void CartPanelScreen::collapseBottom()
{
    m_expansion = 0;
    redrawBottom();
}

// --- building and redrawing ------------------------------------------------------------------------

void CartPanelScreen::build()
{
    // Makes each widget once, from top to bottom, and leaves the content to reload(). Widgets are
    // created without a parent and get one when they are added to a layout, so one that is never
    // added would have no owner.
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c.surface);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_orderTypeTabs = new OrderTypeTabs([this](int tab) { selectOrderType(tab); });
    column->addWidget(m_orderTypeTabs);
    m_roomBanner = new QLabel;
    m_roomBanner->setObjectName(u"roomBanner"_s);
    // Plain text, so that a room number containing markup characters is shown as written.
    m_roomBanner->setTextFormat(Qt::PlainText);
    m_roomBanner->setAlignment(Qt::AlignCenter);
    m_roomBanner->setFixedHeight(36);
    m_roomBanner->setFont(designFont(FontFamilies::outfit, 13.5, 700, 0.8));
    m_roomBanner->setStyleSheet(u"QLabel { background: #B22222; color: white; }"_s);
    column->addWidget(m_roomBanner);

    m_topTabs = new CartTopTabs;
    // The clear action starts empty; redrawHeader() sets or removes it as the cart fills and
    // empties.
    m_topTabs->setActions({.onTab = [this](int tab) { selectTopTab(tab); },
                           .onAddItem =
                               [this] {
                                   if (m_params.openItem)
                                       m_params.openItem();
                               },
                           .onClear = {},
                           .onTable = [this] { openTablePicker(); }});
    column->addWidget(m_topTabs);
    column->addWidget(rule());

    // Customer form.
    m_customerPanel = new QWidget;
    m_customerPanel->setObjectName(u"customerFormPanel"_s);
    auto *customerColumn = new QVBoxLayout(m_customerPanel);
    customerColumn->setContentsMargins(12, 10, 12, 10);
    customerColumn->setSpacing(8);
    m_customerForm = new DiningTakeawayCustomerForm;
    customerColumn->addWidget(m_customerForm);
    auto *save = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary);
    save->setObjectName(u"saveCustomer"_s);
    save->setOnTap([this] { saveCustomerForm(); });
    customerColumn->addWidget(save, 0, Qt::AlignRight);
    customerColumn->addWidget(rule());
    m_customerPanel->hide();
    column->addWidget(m_customerPanel);

    // Guest count form.
    m_guestPanel = new QWidget;
    m_guestPanel->setObjectName(u"guestFormPanel"_s);
    auto *guestRow = new QHBoxLayout(m_guestPanel);
    guestRow->setContentsMargins(12, 10, 12, 10);
    auto *guestLabel = new ThemedLabel(u"Total Guests at Table"_s, &AppSemanticColors::textPrimary);
    guestLabel->setTextStyle(13, 600);
    m_guestCount = new QLineEdit;
    m_guestCount->setObjectName(u"guestCount"_s);
    m_guestCount->setPlaceholderText(u"0"_s);
    m_guestCount->setFixedWidth(80);
    m_guestCount->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                " border-radius: 6px; padding: 4px 8px; }"_s.arg(
                                    c.surfaceElevated.name(), c.textPrimary.name(),
                                    c.border.name()));
    // Saved while typing: entering 12 stores 1 and then 12. An empty field, a zero, a negative
    // number or other text stores nothing, so the last good count stays on the order.
    connect(m_guestCount, &QLineEdit::textChanged, this, [this](const QString &text) {
        bool ok = false;
        const int guests = text.trimmed().toInt(&ok);
        if (!ok || guests <= 0)
            return;
        try {
            const std::optional<OrderContext> context = orders().getOrderContext(orderId());
            if (context)
                orders().updateOrderContext(orderId(), context->copyWith({.customerCount = guests}));
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Guest count save failed: "_s + QString::fromUtf8(error.what());
        }
    });
    guestRow->addWidget(guestLabel, 1);
    guestRow->addWidget(m_guestCount);
    m_guestPanel->hide();
    column->addWidget(m_guestPanel);

    // The lines.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"cartLines"_s);
    // The list takes the width of the scroll area, which is why the horizontal bar can be switched
    // off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the dishes' own buttons (the list follows them), never to the bare list.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_listHost = new QWidget;
    m_listHost->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_header = new CartItemsHeader;
    m_list->addWidget(m_header);
    m_empty = new CartEmptyState;
    // The stretch lets the empty message fill the list's height. New rows are inserted in front of
    // this widget, so it also marks where the rows end.
    m_list->addWidget(m_empty, 1);
    m_list->addStretch(0);
    m_scroll->setWidget(m_listHost);
    column->addWidget(m_scroll, 1);

    // The bottom panel.
    auto *bottom = new QWidget;
    bottom->setObjectName(u"bottomPanel"_s);
    auto *bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->setSpacing(0);
    auto *toggle = new BottomToggle;
    toggle->setObjectName(u"bottomToggle"_s);
    toggle->setOnTap([this] { toggleBottom(); });
    m_toggle = toggle;
    bottomColumn->addWidget(rule());
    bottomColumn->addWidget(toggle, 0, Qt::AlignHCenter);
    m_breakdown = new PriceBreakdownPanel;
    bottomColumn->addWidget(m_breakdown);

    auto *totals = new QHBoxLayout;
    totals->setContentsMargins(10, 6, 10, 8);
    totals->setSpacing(10);
    m_commentButton = new FlatDialogButton(u"Order Comment"_s, FlatDialogButton::Outlined);
    m_commentButton->setObjectName(u"orderComment"_s);
    m_commentButton->setOnTap([this] { openOrderComment(); });
    totals->addWidget(m_commentButton);
    auto *totalBox = new QWidget;
    totalBox->setObjectName(u"totalBox"_s);
    totalBox->setStyleSheet(u"QWidget#totalBox { background: %1; border-radius: 8px; }"_s.arg(
        withOpacity(QColor::fromRgb(0xFFB22222), 0.08).name(QColor::HexArgb)));
    auto *totalRow = new QHBoxLayout(totalBox);
    totalRow->setContentsMargins(12, 6, 12, 6);
    auto *totalCaption = new ThemedLabel(u"TOTAL"_s, &AppSemanticColors::textSecondary);
    totalCaption->setTextStyle(12, 700, 0.8);
    m_total = new QLabel;
    m_total->setObjectName(u"grandTotal"_s);
    m_total->setTextFormat(Qt::PlainText);
    m_total->setFont(designFont(FontFamilies::outfit, 22, 800));
    // Large text on the red tint: the red where it reads at 3:1, else a shade of it.
    const auto colourTotal = [total = m_total] {
        const QColor red = BillingLook::firebrick();
        // The 0.08 here matches the opacity of the box's tint above. The two have to change
        // together, or the contrast is measured against a colour that is not on the screen.
        const QColor backdrop = lerpColor(AppThemeContext::semanticColors().surface, red, 0.08);
        total->setStyleSheet(u"color: %1; background: transparent;"_s.arg(
            BillingLook::readableOn(red, backdrop, 3.0).name()));
    };
    colourTotal();
    // The label is the connection's context and the lambda holds only the label, so the connection
    // ends with it.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, m_total, colourTotal);
    totalRow->addWidget(totalCaption);
    totalRow->addStretch(1);
    totalRow->addWidget(m_total);
    totals->addWidget(totalBox, 1);
    bottomColumn->addLayout(totals);

    auto *collapse = new BottomToggle;
    collapse->setObjectName(u"bottomCollapse"_s);
    collapse->setPointsDown(true);
    collapse->setOnTap([this] { collapseBottom(); });
    m_collapse = collapse;
    bottomColumn->addWidget(collapse, 0, Qt::AlignHCenter);
    // The places of the bill's actions.
    m_actionStrip = emptySlot(u"actionStripSlot"_s);
    m_settleSlot = emptySlot(u"settleSlot"_s);
    m_buttonRow = emptySlot(u"buttonRowSlot"_s);
    bottomColumn->addWidget(m_actionStrip);
    bottomColumn->addWidget(m_settleSlot);
    bottomColumn->addWidget(m_buttonRow);
    column->addWidget(bottom);
}

void CartPanelScreen::reloadLater()
{
    if (m_reloadQueued)
        return;
    // However many changes arrive before the event loop runs again, one timer is started and one
    // reload follows. A direct reload() in between clears the flag, and the timer then finds
    // nothing to do.
    m_reloadQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_reloadQueued)
            reload();
    });
}

void CartPanelScreen::reload()
{
    // The snapshot is taken first because the header, the rows and the subtotal all read it. The
    // bottom comes last, since recalculateAll() prepares the figures the breakdown shows.
    m_reloadQueued = false;
    m_lines = lines();
    redrawHeader();
    redrawLines();
    recalculateAll();
    redrawBottom();
}

void CartPanelScreen::redrawHeader()
{
    const std::optional<OrderContext> context = orders().getOrderContext(orderId());
    // The stored context is preferred, with the params' copy behind it, as in isRoomService().
    const OrderContext shown = context.value_or(m_params.order.context);
    const bool room = shown.type == OrderType::roomService;
    // The banner and the type tabs exclude each other: a room order shows its room and offers no
    // tabs to change its type.
    m_roomBanner->setVisible(room);
    m_orderTypeTabs->setVisible(!room);
    if (room)
        m_roomBanner->setText(u"ROOM SERVICE — ROOM "_s +
                              (blank(shown.roomNo) ? u"—"_s : shown.roomNo->trimmed()));
    m_orderTypeTabs->setSelected(m_orderTypeTab);
    bool ok = false;
    // Only a plain number counts as a table: " 12 " gives 12, while "T5", an empty text or a
    // missing one gives 0.
    const int table = shown.tableNo ? shown.tableNo->trimmed().toInt(&ok) : 0;
    m_topTabs->setTableNumber(ok ? table : 0);
    m_topTabs->setSelectedTab(m_selectedTopTab);
    // With no lines the action is an empty function, so there is nothing to clear and no dialog
    // opens.
    m_topTabs->setClearAction(m_lines.isEmpty() ? std::function<void()>()
                                                : std::function<void()>([this] { handleClearCart(); }));
}

void CartPanelScreen::redrawLines()
{
    const bool empty = m_lines.isEmpty();
    m_header->setVisible(!empty);
    m_empty->setVisible(empty);
    // The empty message takes three tenths of the window's height but at least 160 pixels: a
    // 900-pixel window gives 270, a 400-pixel one would give 120 and gets 160.
    if (empty && window())
        m_empty->setMinimumHeight(std::max(160, window()->height() * 3 / 10));
    const QList<CartDish> dishes = CartService::dishes(m_lines);
    // Rows are kept and given their new dishes, so a change does not rebuild the list.
    const bool made = m_rows.size() < dishes.size();
    // Rows are added up to the largest number of dishes seen and are not removed; those left over
    // are hidden below.
    while (m_rows.size() < dishes.size()) {
        auto *row = new CartItemWidget(
            cart(), [this] { linesChanged(); }, [this](qsizetype index) { editCartItem(index); });
        auto *divider = new QFrame;
        divider->setFixedHeight(1);
        divider->setStyleSheet(
            u"background: %1;"_s.arg(AppThemeContext::semanticColors().border.name()));
        // Looked up on each pass because the empty message moves down as rows go in, which keeps
        // the rows in order.
        const int at = m_list->indexOf(m_empty);
        m_list->insertWidget(at, row);
        m_list->insertWidget(at + 1, divider);
        m_rows.append(row);
        m_dividers.append(divider);
    }
    // Tab reaches the dishes right after the header's buttons, in the order they are listed,
    // and the panel's foot after them (rows are made after the foot).
    if (made) {
        // A part's buttons in the order they were made, which is the order they stand in.
        const auto buttonsOf = [](QWidget *within) {
            QList<QWidget *> out;
            for (QWidget *w : within->findChildren<QWidget *>())
                if (w->focusPolicy() & Qt::TabFocus)
                    out << w;
            return out;
        };
        QList<QWidget *> order = buttonsOf(m_topTabs);
        const qsizetype header = order.size();
        for (CartItemWidget *row : std::as_const(m_rows))
            order += buttonsOf(row);
        // Links each button to the one before it, starting with the last header button and the
        // first dish button. With 3 header buttons and 4 dish buttons, i runs from 3 to 6. The
        // lower bound of 1 keeps i - 1 valid when the header has none.
        for (qsizetype i = std::max<qsizetype>(header, 1); i < order.size(); ++i)
            QWidget::setTabOrder(order.at(i - 1), order.at(i));
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const bool shown = i < dishes.size();
        // Each shown row gets its dish and its current index, which is the index editCartItem()
        // receives. A hidden row keeps its old dish until it is needed again.
        if (shown)
            m_rows.at(i)->setDish(dishes.at(i), i);
        m_rows.at(i)->setVisible(shown);
        // A divider stands between two shown rows and not after the last: three dishes show two
        // dividers.
        m_dividers.at(i)->setVisible(shown && i + 1 < dishes.size());
    }
    m_shownRows = dishes.size();
}

void CartPanelScreen::redrawFigures()
{
    // The breakdown is filled only while it is open. The figures are kept as pending in any case,
    // and redrawBottom() hands them over when it opens.
    PriceBreakdownPanel::Figures f;
    f.subtotal = currentSubtotal();
    f.discount = m_discount;
    f.discountAmount = m_discountAmount;
    f.subtotalAfterDiscount = m_afterDiscount;
    f.gstEnabled = m_params.gstEnabled;
    f.gstinMissing = m_params.gstinMissing;
    f.gstPercent = m_params.gstRate;
    f.gstAmount = m_tax;
    f.serviceChargePercent = m_serviceChargePercent;
    f.serviceChargeAmount = m_serviceChargeAmount;
    f.roundOff = m_roundOff;
    f.total = m_grandTotal;
    if (m_expansion == 2)
        m_breakdown->setFigures(f);
    m_pendingFigures = f;
    m_total->setText(Money::format(m_grandTotal));
}

void CartPanelScreen::redrawBottom()
{
    const bool hasLines = !m_lines.isEmpty();
    // The cast holds because build() stores a BottomToggle in m_toggle.
    static_cast<BottomToggle *>(m_toggle)->setPointsDown(m_expansion == 2);
    m_breakdown->setVisible(m_expansion == 2);
    if (m_expansion == 2)
        m_breakdown->setFigures(m_pendingFigures);
    m_collapse->setVisible(m_expansion > 0);
    // An action strip that nobody has filled stays hidden even when the panel is expanded, so it
    // leaves no gap.
    m_actionStrip->setVisible(m_expansion > 0 && m_actionStrip->layout()->count() > 0);
    // A comment needs at least one line, the same rule validateCartBeforeAction() applies when the
    // button is used.
    m_commentButton->setInteractive(hasLines);
    const bool hasComment = m_comment && !m_comment->isEmpty();
    m_commentButton->setIcon(hasComment ? commentIcon : AppIcon{});
    m_commentButton->setHighlight(hasComment);
}

QList<CartItemWidget *> CartPanelScreen::rows() const
{
    return m_rows.mid(0, m_shownRows); // the rows that show a dish now
}
