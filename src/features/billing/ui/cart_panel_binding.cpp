/*
 * Connects one cart panel to the billing screen that shows it and carries it from bill to bill.
 * The screen's current inputs are copied into a params struct whose callbacks hold guarded
 * pointers, and a signal connection pushes a fresh copy into the panel whenever the inputs change.
 * The panel is handed to the screen with a leave and a take step: leave cuts the connection and
 * lets the old order go, take starts the panel over on the next order and connects again.
 */
#include "features/billing/ui/cart_panel_binding.h"

#include "features/billing/ui/billing_screen.h"
#include "features/billing/ui/billing_screen_state.h"
#include "features/billing/ui/cart_panel_actions.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/billing/ui/scaled_product_customization_dialog.h"

#include <QPointer>
#include <QStackedWidget>

#include <memory>

namespace {

// Opens the customisation dialog in its update form; its answer is the chosen variant, add-ons
// and quantity, none when it is closed without updating.
QCoro::Task<std::optional<LineCustomization>> customizeLine(QWidget *context, CartItem line)
{
    // Shared because the dialog's callback and this coroutine both use it across the wait; the
    // callback holds its own reference, so the slot stays valid as long as either needs it.
    auto chosen = std::make_shared<std::optional<LineCustomization>>();
    auto *dialog = new ScaledProductCustomizationDialog(
        line.product, line.variant, line.addOns, line.qty, {},
        [chosen](const std::optional<ProductVariant> &variant, const QList<ProductAddOn> &addOns,
                 int quantity) {
            *chosen = LineCustomization{variant, addOns, quantity};
            return QVariantMap{{QStringLiteral("quantity"), quantity}};
        },
        context->window());
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    // The answer tells only whether the dialog was confirmed; the typed choice comes from the
    // slot, since the returned map carries just the quantity.
    std::optional<LineCustomization> result;
    if (answer)
        result = *chosen;
    co_return result;
}

CartPanelParams paramsFor(BillingScreen &screen)
{
    const CartPanelInputs inputs = screen.cartPanelInputs();
    QPointer<BillingScreen> self(&screen);
    CartPanelParams params;
    params.order = inputs.order;
    // With GST off the rate is 0 whatever percent is set: 5 % with GST off gives 0.0.
    params.gstRate = inputs.gstEnabled ? inputs.gstPercent : 0.0;
    params.billTotal = inputs.discountedTotal;
    params.gstEnabled = inputs.gstEnabled;
    params.gstinMissing = inputs.gstinMissing;
    params.initialDiscountPercent = inputs.orderDiscountPercent;
    params.initialDiscountAmount = inputs.orderDiscountAmount;
    params.source = inputs.source;
    // The screen outlives the panel's order (the next bill reuses it): a call from a panel whose
    // order the screen no longer shows changes nothing.
    const QString orderId = inputs.order.orderId;
    // The id is fixed now, while the screen's order is asked for at each call: once the screen
    // moves from order A to B, callbacks made for A compare unequal and do nothing.
    const auto showsOrder = [self, orderId] { return self && self->order().orderId == orderId; };
    params.refresh = [self, showsOrder] {
        if (showsOrder())
            self->refresh();
    };
    params.discountPercentChanged = [self, showsOrder](double percent) {
        if (showsOrder())
            self->state()->setDiscountPercent(percent);
    };
    params.serviceChargePercentChanged = [self, showsOrder](double percent) {
        if (showsOrder())
            self->state()->setServiceChargePercent(percent);
    };
    // Checks that the screen exists but not which order it shows, so a panel can still navigate
    // after its order has been left.
    params.navigate = [self](int tab, std::optional<int> tabIndex) {
        if (self)
            self->navigate(tab, tabIndex);
    };
    params.navigator = screen.pageStack();
    params.openItem = [self, showsOrder] {
        if (showsOrder())
            self->handleAddOpenItem();
    };
    params.customizeLine = customizeLine;
    return params;
}

// The panel follows the screen's order and percents as they change.
QMetaObject::Connection followInputs(BillingScreen &screen, CartPanelScreen *panel)
{
    QPointer<CartPanelScreen> guard(panel);
    return QObject::connect(&screen, &BillingScreen::cartPanelInputsChanged, panel,
                            [guard, &screen] {
                                if (guard)
                                    guard->updateParams(paramsFor(screen));
                            });
}

} // namespace

CartPanelScreen *createCartPanel(BillingScreen &screen, QWidget *parent)
{
    return createCartPanel(screen, parent, CartActionServices{});
}

CartPanelScreen *createCartPanel(BillingScreen &screen, QWidget *parent,
                                 const CartActionServices &actions)
{
    const BillingDependencies &deps = screen.state()->dependencies();
    CartPanelServices services;
    services.cart = deps.cart;
    services.orders = deps.activeOrders;
    services.repository = deps.orders;
    services.tables = deps.tables;
    auto *panel = new CartPanelScreen(paramsFor(screen), services, parent);
    panel->setShortcutScope(&screen);
    new CartPanelActions(panel, actions); // the panel owns it
    QPointer<CartPanelScreen> guard(panel);
    // Both steps below share this one handle: take stores the new connection in it, so the next
    // leave cuts that one and not the first.
    auto following = std::make_shared<QMetaObject::Connection>(followInputs(screen, panel));
    // The next bill on the screen starts the panel over: made once, it serves every bill.
    screen.setCartPanelReuse(panel, {.leave =
                                         [guard, following] {
                                             QObject::disconnect(
                                                 *following); // the next order is read without it
                                             if (guard)
                                                 guard->leaveOrder();
                                         },
                                     .take =
                                         [guard, following, &screen] {
                                             if (!guard)
                                                 return;
                                             // The panel moves to the new order before it listens
                                             // again, so no inputs change reaches it while it
                                             // still holds the old one.
                                             guard->startOver(paramsFor(screen));
                                             *following = followInputs(screen, guard);
                                         }});
    return panel;
}
