/*
 * Takes one stored order from its bill to a finished checkout in a single coroutine. The order is
 * loaded afresh and turned into a summary, the payment dialog is awaited, and the entries it
 * answers go with that summary to the checkout helper. The calling widget can be destroyed during
 * the wait, so it is held through guarded pointers and tested again afterwards. The exits ahead of
 * the checkout call answer false without reaching the helper.
 */
#include "features/checkout/ui/quick_settle_service.h"

#include "core/app/screen_context.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/checkout/checkout_helper.h"
#include "features/checkout/ui/checkout_ui_dependencies.h"
#include "features/checkout/ui/payment_confirmation_dialog.h"
#include "features/tables/order_repository.h"
#include "models/customer_details_result.h"

#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// The calling screen as the checkout sees it: shown while the widget is, toasts on it.
class WidgetScreenContext final : public ScreenContext
{
public:
    explicit WidgetScreenContext(QWidget *screen) : m_screen(screen) {}
    [[nodiscard]] bool isShown() const override { return m_screen && m_screen->isVisible(); }
    void showToast(ToastType type, const QString &message) override
    {
        if (isShown())
            ScaledAppToast::show(m_screen, type, message);
    }

private:
    // Qt clears this pointer when the widget is destroyed, so isShown() then turns false instead
    // of reading a dangling address.
    QPointer<QWidget> m_screen;
};

} // namespace

QCoro::Task<bool> QuickSettleService::settle(QWidget *context, RestaurantOrder order)
{
    const CheckoutUiDependencies &deps = CheckoutUiDependencies::current();
    QPointer<QWidget> screen(context);
    const QString orderId = order.orderId;

    // The caller's copy may be stale: the bill is made from the order as stored now.
    const std::optional<RestaurantOrder> stored = deps.orderRepository().getById(orderId);
    if (!stored)
        co_return false;
    const OrderSummary summary =
        OrderSummaryHelper::buildSummary(*stored, GstSettings::from(deps.currentSettings()));

    PaymentDialogInputs inputs = PaymentDialogInputs::fromSummary(
        summary, u"Confirm Payment"_s, QString::fromLatin1(PaymentConfirmationDialog::PlainSubtitle));
    QCoro::Task<std::optional<QList<PaymentEntry>>> dialog =
        PaymentConfirmationDialog::show(context, std::move(inputs));
    const std::optional<QList<PaymentEntry>> entries = co_await std::move(dialog);
    // A closed dialog gives an empty optional. The screen is tested as well because it may have
    // died during the wait, and then nothing is settled.
    if (!screen || !entries)
        co_return false;

    // The payment entries join the summary made before the wait, so the checkout gets the figures
    // the dialog displayed.
    const OrderSummary paid = summary.copyWith(*entries);
    WidgetScreenContext screenContext(screen);
    const std::optional<CustomerDetailsResult> customer =
        CustomerDetailsResult::fromOrderContext(stored->context);
    const AppSettings settings = deps.currentSettings();
    CheckoutHelper &helper = deps.checkoutHelper();
    const std::optional<CheckoutResult> result =
        helper.processCheckout(&screenContext, customer, settings.gstEnabled, true, orderId,
                               ReceiptType::customer, paid);
    if (result)
        co_return true; // the settlement freed the order's tables and rooms
    // With the screen hidden or gone the toast is skipped and the caller still gets false.
    if (screenContext.isShown())
        ScaledAppToast::show(screen, ToastType::error, u"Checkout failed. Please try again."_s);
    co_return false;
}
