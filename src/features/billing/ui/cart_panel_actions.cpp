/*
 * Runs the cart panel's actions: saving, kitchen tickets, printing, sharing, discounts, splitting,
 * settling and opening the next bill. The constructor fills the panel's slots and keys, and the
 * panel's signals lead back to redraw. The longer actions take a handle on the bill now shown,
 * refuse while the panel is busy, store figures, let the checkout build a receipt, print or share
 * it, and often move to a new bill. Since the panel can change during any wait, the handle is
 * tested again afterwards. The busy flag keeps actions apart; m_settleOpen decides the layout.
 */
#include "features/billing/ui/cart_panel_actions.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/widgets/flow_layout.h"
#include "features/billing/cart_service.h"
#include "features/billing/ui/bill_flow_helper.h"
#include "features/billing/ui/billing_screen.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/billing/ui/inline_settle_panel.h"
#include "features/checkout/checkout_helper.h"
#include "features/checkout/split_bill.h"
#include "features/checkout/ui/discount_dialog.h"
#include "features/checkout/ui/payment_confirmation_dialog.h"
#include "features/checkout/ui/scaled_split_bill_dialog.h"
#include "features/orders/active_order_service.h"
#include "features/orders/kot_reprint_service.h"
#include "features/orders/order_service.h"
#include "features/orders/room_order_link.h"
#include "features/printing/pdf_receipt_service.h"
#include "features/printing/printer_manager.h"
#include "features/printing/ui/widget_print_context.h"
#include "features/settings/settings_service.h"
#include "features/support/ui/whatsapp_phone_prompt_dialog.h"
#include "features/support/whatsapp_share_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr AppIcon reprintIcon{0xe8ad};  // print
constexpr AppIcon whatsAppIcon{0xe0b7}; // chat
constexpr AppIcon splitIcon{0xe6b8};    // call split

// A print's context for one bill on the panel: once the panel shows the next bill, the print
// speaks as from a screen that has gone (no toasts on the bill; failures still on the window).
class BillPrintContext final : public PrintContext
{
public:
    BillPrintContext(std::shared_ptr<PrintContext> screen, PanelOfBill bill)
        : m_screen(std::move(screen)), m_bill(std::move(bill))
    {
    }
    // The bill's handle is asked first: once it tests false the screen counts as gone, even if the
    // panel itself is still visible.
    [[nodiscard]] bool isShown() const override { return m_bill && m_screen->isShown(); }
    void showToast(ToastType type, const QString &message) override
    {
        if (m_bill)
            m_screen->showToast(type, message);
    }
    QCoro::Task<> showReceiptPreview(ReceiptType type, ReceiptData data) override
    {
        return m_screen->showReceiptPreview(type, std::move(data));
    }
    // Passed on without testing the bill, because a failure must be seen even after the panel has
    // moved on. The bill parameter goes along, and showPrintNotice does the same.
    void showPrintFailure(const QString &message, std::function<void()> retry,
                          const QString &againLabel, std::function<void()> printAgain,
                          const QString &bill) override
    {
        m_screen->showPrintFailure(message, std::move(retry), againLabel, std::move(printAgain),
                                   bill);
    }
    void showPrintNotice(ToastType type, const QString &message, const QString &bill) override
    {
        m_screen->showPrintNotice(type, message, bill);
    }

private:
    std::shared_ptr<PrintContext> m_screen;
    PanelOfBill m_bill;
};

QString reasonOf(const std::exception &error)
{
    // The application's own exceptions carry their text in message(); anything else falls back to
    // what(), read as UTF-8.
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

} // namespace

// The panel is the QObject parent, so this object goes when the panel does. The settle form and
// the strip's three buttons are made once here and then only shown, hidden or switched on and off;
// the button row starts empty and is filled by redrawButtonRow.
CartPanelActions::CartPanelActions(CartPanelScreen *panel, CartActionServices services)
    : QObject(panel), m_panel(panel), m_services(std::move(services))
{
    // The settle panel.
    m_settle = new InlineSettlePanel({.onDiscount =
                                          [this] {
                                              if (m_panel && m_panel->validateCartBeforeAction())
                                                  openDiscountDialog();
                                          },
                                      .onSettle = [this] { onSettleAndSave(); }});
    panel->settleSlot()->layout()->addWidget(m_settle);

    // The button row, centred; on a narrow panel the buttons wrap to a second row, each whole.
    m_rowHost = new QWidget;
    m_rowHost->setObjectName(u"buttonRow"_s);
    m_rowHost->setAutoFillBackground(false);
    m_row = new FlowLayout(m_rowHost, 8, 6);
    m_row->setCentered(true);
    m_row->setContentsMargins(10, 6, 10, 8);
    panel->buttonRowSlot()->layout()->addWidget(m_rowHost);
    panel->buttonRowSlot()->show();

    // The action strip.
    auto *strip = new QWidget;
    strip->setObjectName(u"actionStrip"_s);
    m_strip = new QHBoxLayout(strip);
    m_strip->setContentsMargins(10, 4, 10, 4);
    m_strip->setSpacing(8);
    // The order matters: redrawStrip finds Reprint KOT at index 0 and Split Bill at index 2, so a
    // button added in front of either needs those numbers changed.
    const struct
    {
        QString label;
        AppIcon icon;
        std::function<void()> action;
    } stripButtons[] = {
        {u"Reprint KOT"_s, reprintIcon, [this] { reprintKot(); }},
        {u"WhatsApp"_s, whatsAppIcon, [this] { sendBillViaWhatsApp(); }},
        {u"Split Bill"_s, splitIcon, [this] { startSplitBillFlow(); }},
    };
    for (const auto &spec : stripButtons) {
        auto *button = new FlatDialogButton(spec.label, FlatDialogButton::Outlined);
        // remove changes the string it is called on, so it works on a copy of the label: "Reprint
        // KOT" gives the object name "stripReprintKOT".
        button->setObjectName(u"strip"_s + QString(spec.label).remove(u' '));
        button->setIcon(spec.icon);
        button->setOnTap(spec.action);
        m_strip->addWidget(button, 1);
        m_stripButtons.append(button);
    }
    panel->actionStripSlot()->layout()->addWidget(strip);
    // A print failure's toast, which stays until answered, never lies over the bill's actions.
    for (QWidget *actions : {panel->settleSlot(), panel->buttonRowSlot(), panel->actionStripSlot()})
        ScaledAppToast::keepClear(actions);

    panel->setKeyAction(CartPanelScreen::KeyAction::discount, [this] { openDiscountDialog(); });
    panel->setKeyAction(CartPanelScreen::KeyAction::kot, [this] { onKotAndPrint(); });
    panel->setKeyAction(CartPanelScreen::KeyAction::settle, [this] { openSettlePanel(); });
    // Answers whether Esc closed anything, so an Esc with the settle panel already closed is
    // reported as not used.
    panel->setEscapeAction([this] {
        if (!m_settleOpen)
            return false;
        closeSettlePanel();
        return true;
    });

    connect(panel, &CartPanelScreen::figuresChanged, this, &CartPanelActions::onFiguresChanged);
    connect(panel, &CartPanelScreen::orderSwitched, this, &CartPanelActions::onOrderSwitched);
    connect(panel, &CartPanelScreen::startedOver, this, &CartPanelActions::onStartedOver);

    m_settle->setRoomService(isRoomService());
    // A panel that starts out settling has its form filled before the first redraw shows it.
    if (panel->defaultsToSettling()) {
        m_settleOpen = true;
        resetSettleFields();
    }
    // The first redraw also creates the button row, since m_rowShape is still empty and so differs
    // from any set of labels.
    redraw();
}

CartPanelActions::~CartPanelActions() = default;

// --- services ------------------------------------------------------------------------------------

CheckoutHelper &CartPanelActions::checkout() const
{
    // A service handed in through m_services wins; a null pointer falls back to the shared
    // instance. The choice is made on every call, and the accessors below follow the same rule.
    return m_services.checkout ? *m_services.checkout : CheckoutHelper::instance();
}

PdfReceiptService &CartPanelActions::receipts() const
{
    return m_services.receipts ? *m_services.receipts : PdfReceiptService::instance();
}

OrderService &CartPanelActions::steps() const
{
    return m_services.steps ? *m_services.steps : OrderService::instance();
}

KotReprintService &CartPanelActions::kotReprints() const
{
    return m_services.kotReprint ? *m_services.kotReprint : KotReprintService::instance();
}

WhatsAppShareService &CartPanelActions::whatsApp() const
{
    return m_services.whatsApp ? *m_services.whatsApp : WhatsAppShareService::instance();
}

RoomOrderLink &CartPanelActions::rooms() const
{
    return m_services.rooms ? *m_services.rooms : RoomOrderLink::instance();
}

AppSettings CartPanelActions::settings() const
{
    // Settings come from a function rather than a pointer and are read anew at each call, so an
    // action sees the values of that moment.
    return m_services.settings ? m_services.settings() : SettingsService::instance().getSettings();
}

std::shared_ptr<PrintContext> CartPanelActions::printContext() const
{
    std::shared_ptr<PrintContext> screen = m_services.printContext
                                               ? m_services.printContext(m_panel)
                                               : WidgetPrintContext::of(m_panel);
    // Binds the context to the bill shown at this moment. Actions therefore call printContext
    // before their first wait; taken later, it could speak for the next bill.
    return std::make_shared<BillPrintContext>(std::move(screen), PanelOfBill(m_panel));
}

QCoro::Task<> CartPanelActions::pause()
{
    // The wait can be replaced through the services. Control returns to the event loop meanwhile,
    // so callers test their panel handle again afterwards.
    if (m_services.pause) {
        QCoro::Task<> wait = m_services.pause(120ms);
        co_await std::move(wait);
    } else {
        co_await QCoro::sleepFor(120ms);
    }
}

// --- reading -------------------------------------------------------------------------------------

bool CartPanelActions::canSettle() const
{
    if (!m_panel)
        return false;
    // A quick bill can be settled while it is still open. Other orders must have left the open
    // status first, which sending them to the kitchen does.
    const std::optional<OrderContext> context = m_panel->orders().getOrderContext(m_panel->orderId());
    if (context && context->type == OrderType::quickBill)
        return true;
    const std::optional<RestaurantOrder> stored = m_panel->storedOrder();
    // The stored order comes before the panel's copy, as its status may have moved on since; the
    // copy serves only when nothing is stored.
    return (stored ? stored->status : m_panel->order().status) != OrderStatus::open;
}

OrderSummary CartPanelActions::buildSummary() const
{
    // Without a panel the summary keeps its default values. The figures come from the panel as
    // shown, which completeCheckout also stores before it settles.
    OrderSummary summary;
    if (!m_panel)
        return summary;
    const DiscountInfo &discount = m_panel->discount();
    // Only a percentage discount has a percent: a value of 10 gives 10 for that type, while a
    // fixed 10 gives 0.0 here and shows up in the discount amount alone.
    summary.discountPercent =
        discount.discountType == DiscountType::percentage ? discount.value : 0.0;
    summary.discountAmount = m_panel->discountAmount();
    summary.discountType = discount.discountType;
    summary.afterDiscount = m_panel->amountAfterDiscount();
    summary.tax = m_panel->tax();
    summary.serviceChargePercent = m_panel->serviceChargePercent();
    summary.serviceChargeAmount = m_panel->serviceChargeAmount();
    summary.grandTotal = m_panel->grandTotal();
    summary.subtotal = m_panel->params().billTotal;
    summary.gstRate = m_panel->params().gstRate;
    summary.roundOff = m_panel->roundOff();
    return summary;
}

std::optional<CustomerDetailsResult> CartPanelActions::buildCustomerDetailsFromContext() const
{
    if (!m_panel)
        return std::nullopt;
    const std::optional<OrderContext> context = m_panel->orders().getOrderContext(m_panel->orderId());
    if (!context)
        return std::nullopt;
    return CustomerDetailsResult::fromOrderContext(*context);
}

std::optional<int> CartPanelActions::guestCount() const
{
    if (!m_panel)
        return std::nullopt;
    // A missing context and a context without a count both come out as unset. printCheckout passes
    // that on, while completeCheckout counts it as one guest.
    const std::optional<OrderContext> context = m_panel->orders().getOrderContext(m_panel->orderId());
    return context ? context->customerCount : std::nullopt;
}

bool CartPanelActions::isRoomService() const
{
    return m_panel && m_panel->isRoomService();
}

void CartPanelActions::moveToPreparing()
{
    if (!m_panel)
        return;
    // Reads the order from the store, so the step starts from its current state; with nothing
    // stored it does nothing.
    if (const std::optional<RestaurantOrder> stored = m_panel->storedOrder())
        steps().sendToKitchen(*stored);
}

void CartPanelActions::toast(const QString &message, ToastType type)
{
    // Tied to the panel and not to a bill: the message still appears after the panel has moved to
    // the next one. It is shown on the window, not inside the panel.
    if (m_panel)
        ScaledAppToast::show(m_panel->window(), message, type);
}

void CartPanelActions::refreshBilling()
{
    if (m_panel && m_panel->params().refresh)
        m_panel->params().refresh();
}

std::optional<CheckoutResult> CartPanelActions::printCheckout(PrintContext *context,
                                                             ReceiptType type)
{
    // The fourth argument is false here and true in completeCheckout, which is what tells a print
    // from a settlement. m_panel is used untested, so callers check their handle first. An unset
    // result means there is nothing to print or share.
    return checkout().processCheckout(context, buildCustomerDetailsFromContext(),
                                      m_panel->params().gstEnabled, false, m_panel->orderId(),
                                      type, buildSummary(), guestCount());
}

// --- save and kitchen tickets ----------------------------------------------------------------------

QCoro::Task<> CartPanelActions::onSave()
{
    // The handle stands for the bill now on the panel, not just for the panel. It tests false once
    // that bill has gone, so after a wait it tells whether the flag and the messages are still
    // this action's business.
    const PanelOfBill panel(m_panel);
    // A second tap while the first one is opening the next bill would open two.
    if (!panel || panel->isBusy())
        co_return;
    panel->setBusy(true);
    try {
        panel->syncOrderType();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Order type save failed: "_s + reasonOf(error);
    }
    toast(u"Order saved"_s, ToastType::success);
    co_await startFreshOrderAfterAction();
    // When the next bill is open the handle tests false and the flag is left alone; it is cleared
    // here only if this bill is still showing.
    if (panel)
        panel->setBusy(false);
}

QCoro::Task<> CartPanelActions::onKotOnly()
{
    const PanelOfBill panel(m_panel);
    if (!panel || panel->isBusy())
        co_return;
    panel->setBusy(true);
    // A failure in these preparations is logged and does not hold up the order's way to the
    // kitchen.
    try {
        panel->syncOrderType();
        panel->warnIfDeliveryAddressMissing();
        panel->saveFinancials();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"KOT: saving the order failed: "_s + reasonOf(error);
    }
    co_await pause();
    if (!panel)
        co_return;
    try {
        // No ticket is printed: the kitchen takes the order from its display, so what is on it
        // now has reached the kitchen.
        if (const std::optional<CheckoutResult> sent =
                checkout().kitchenTicketNow(panel->orderId(), ReceiptData{}))
            checkout().markTicketSent(panel->orderId(), *sent);
        // Runs even when kitchenTicketNow had nothing to send, so the order still moves on
        // although no unit was newly marked.
        moveToPreparing();
    } catch (const std::exception &error) {
        // The bill stays on the panel so the cashier can try again; only a kitchen step without
        // errors leads to the next bill.
        panel->setBusy(false);
        toast(reasonOf(error), ToastType::error);
        co_return;
    }
    co_await startFreshOrderAfterAction();
    if (panel)
        panel->setBusy(false);
}

QCoro::Task<bool> CartPanelActions::printKotOnly()
{
    // Prints the kitchen ticket and answers whether the printer delivered it. It refuses while the
    // panel is busy and sets the flag itself, so a caller must not have set it beforehand.
    const PanelOfBill panel(m_panel);
    if (!panel || !panel->validateCartBeforeAction() || panel->isBusy())
        co_return false;
    std::shared_ptr<PrintContext> context = printContext();
    panel->setBusy(true);
    std::optional<CheckoutResult> result;
    try {
        result = printCheckout(context.get(), ReceiptType::kot);
    } catch (...) {
        // The flag is released before the exception goes on to onKotAndPrint, which shows the
        // message; otherwise the panel would stay busy after a failed checkout.
        panel->setBusy(false);
        throw;
    }
    if (!result) {
        panel->setBusy(false);
        co_return false;
    }
    // Held apart from this object: a ticket that printed counts even if its bill closed meanwhile.
    TicketFollowUp follow = followTicket(*result);
    // The result is kept outside the block, so the print's task is destroyed before the panel is
    // touched again.
    PrintResult printed;
    {
        QCoro::Task<PrintResult> step =
            receipts().smartPrint(context, result->receipt, ReceiptType::kot,
                                  std::move(follow.onPrinted), std::move(follow.retryReceipt));
        printed = co_await std::move(step);
    }
    if (panel)
        panel->setBusy(false);
    // A ticket the printer never printed has not reached the kitchen (the print said so itself):
    // its lines stay unsent and the bill stays open for F8 again.
    co_return printed.delivered(ReceiptType::kot);
}

// Builds the two callbacks a print carries with it. A retry can come long after the bill has left
// the panel, so they hold the order id and plain pointers to the services and the repository, not
// this object or the panel. Those services and the repository must therefore outlive any pending
// retry. It reads m_panel directly, so it has to be called while the bill is still there.
CartPanelActions::TicketFollowUp CartPanelActions::followTicket(const CheckoutResult &ticket,
                                                                std::function<void()> billOut)
{
    CheckoutHelper *helper = &checkout();
    OrderService *kitchen = &steps();
    OrderRepository *repository = &m_panel->repository();
    const QString orderId = m_panel->orderId();
    // Shared by both callbacks, so that what is marked as sent is what was last printed. Say a
    // ticket for two units fails and a third is ordered: the retry puts a new ticket for three
    // here, and onPrinted then marks those three.
    auto current = std::make_shared<CheckoutResult>(ticket);
    TicketFollowUp follow;
    follow.onPrinted = [helper, kitchen, repository, orderId, current,
                        billOut = std::move(billOut)](const PrintResult &printed) {
        // The bill and the ticket are judged apart, so a bill that printed counts even if the
        // ticket failed. The bill comes first because the billOut given by onSaveAndPrintOnly
        // looks at whether the order is still open, and sendToKitchen below moves it on.
        if (billOut && printed.delivered(ReceiptType::customer))
            billOut();
        if (!printed.delivered(ReceiptType::kot))
            return;
        helper->markTicketSent(orderId, *current);
        // Read again at the time of printing, since the order may have changed or left the store
        // since the ticket was built.
        if (const std::optional<RestaurantOrder> stored = repository->getById(orderId))
            kitchen->sendToKitchen(*stored);
    };
    follow.retryReceipt = [helper, orderId,
                           current](ReceiptType part,
                                    const ReceiptData &last) -> std::optional<ReceiptData> {
        // A combined type is taken apart into its single receipts. If no kitchen ticket is among
        // them, the last receipt can be printed again unchanged.
        if (!PrinterManager::resolveComposite(part).contains(ReceiptType::kot))
            return last;
        // The ticket is rebuilt from what the kitchen still lacks now, not from what it lacked
        // when the print failed, so units sent in between are not cooked twice.
        if (std::optional<CheckoutResult> now = helper->kitchenTicketNow(orderId, last)) {
            *current = *now;
            return now->receipt;
        }
        // The kitchen has had every unit meanwhile: the bill alone, or nothing.
        if (part == ReceiptType::kot)
            return std::nullopt;
        *current = CheckoutResult{last, {}, {}, false};
        // The bill goes out once more with no kitchen items. *current was replaced as well, so a
        // later mark does not work from the old ticket.
        current->receipt.kotItems = QList<ReceiptItem>{};
        return current->receipt;
    };
    return follow;
}

QCoro::Task<> CartPanelActions::onKotAndPrint()
{
    const PanelOfBill panel(m_panel);
    if (!panel || !panel->validateCartBeforeAction() || panel->isBusy())
        co_return;
    bool printed = false;
    try {
        panel->syncOrderType();
        panel->warnIfDeliveryAddressMissing();
        // The busy flag is not set yet, on purpose: printKotOnly sets it for its own run and would
        // answer false if it found it set.
        QCoro::Task<bool> ticket = printKotOnly();
        printed = co_await std::move(ticket);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"KOT & Print failed: "_s + reasonOf(error);
        toast(reasonOf(error), ToastType::error);
        co_return;
    }
    // Without a delivered ticket the action ends with the bill still open and no further step
    // taken.
    if (!printed || !panel)
        co_return;
    panel->setBusy(true); // until the next bill is open
    co_await pause();
    if (!panel)
        co_return;
    // The ticket is already out by now, so a failure here is only logged and the next bill opens
    // all the same.
    try {
        moveToPreparing();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"KOT & Print: status step failed: "_s + reasonOf(error);
    }
    co_await startFreshOrderAfterAction();
    if (panel)
        panel->setBusy(false);
}

QCoro::Task<> CartPanelActions::onSaveAndPrintOnly()
{
    const PanelOfBill panel(m_panel);
    if (!panel || !panel->validateCartBeforeAction() || panel->isBusy())
        co_return;
    // Copied before the print, because the callback below may run once the panel shows another
    // order.
    const QString orderId = panel->orderId();
    std::shared_ptr<PrintContext> context = printContext();
    panel->setBusy(true);
    try {
        panel->syncOrderType();
        const std::optional<CheckoutResult> result =
            printCheckout(context.get(), ReceiptType::kotAndCustomer);
        if (!result) {
            panel->setBusy(false);
            co_return;
        }
        // Each status follows the part that printed, the moment it printed: "bill printed" only
        // once the bill is out, preparing only once the kitchen has its ticket, on the retry the
        // user makes if need be.
        TableService *tables = &panel->tables();
        OrderRepository *repository = &panel->repository();
        // Captures the repository, the tables and the id, but not the panel, as it may run on a
        // late retry. An order still open is marked as printed; one that is further along, or no
        // longer stored, only has its tables marked, so its status is not touched.
        const auto billIsOut = [tables, repository, orderId] {
            const std::optional<RestaurantOrder> stored = repository->getById(orderId);
            if (stored && stored->status == OrderStatus::open)
                tables->markOrderPrinted(orderId);
            else
                tables->markTablesPrinted(orderId);
        };
        TicketFollowUp follow = followTicket(*result, billIsOut);
        PrintResult printed;
        {
            QCoro::Task<PrintResult> step =
                receipts().smartPrint(context, result->receipt, ReceiptType::kotAndCustomer,
                                      std::move(follow.onPrinted), std::move(follow.retryReceipt));
            printed = co_await std::move(step);
        }
        if (!panel)
            co_return;
        // Refreshed after a failed print too, since one of the two parts may have gone through and
        // changed the order or its tables.
        refreshBilling();
        if (!printed.success) {
            // What did not print belongs to this bill: the cashier comes back to it, as after
            // a KOT & Print that failed, not to an empty one.
            panel->setBusy(false);
            co_return;
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Save & Print failed: "_s + reasonOf(error);
        // The error belongs to this bill, so it is shown only while the bill is still on the
        // panel; the log gets it either way.
        if (panel) {
            panel->setBusy(false);
            toast(reasonOf(error), ToastType::error);
        }
        co_return;
    }
    co_await startFreshOrderAfterAction();
    if (panel)
        panel->setBusy(false);
}

QCoro::Task<> CartPanelActions::reprintKot()
{
    const PanelOfBill panel(m_panel);
    if (!panel || !panel->validateCartBeforeAction())
        co_return;
    // The stored order is preferred, and the panel's own copy stands in when there is none. The
    // value is a copy, so it stays whole while the reprint waits.
    const RestaurantOrder order = panel->storedOrder().value_or(panel->order());
    const QString actor = settings().memberAtTill();
    std::shared_ptr<PrintContext> context = printContext();
    QCoro::Task<bool> reprint = kotReprints().reprint(context, actor, order);
    co_await std::move(reprint);
}

// --- WhatsApp ------------------------------------------------------------------------------------

QCoro::Task<> CartPanelActions::sendBillViaWhatsApp()
{
    const PanelOfBill panel(m_panel);
    if (!panel || !panel->validateCartBeforeAction() || panel->isBusy())
        co_return;
    std::shared_ptr<PrintContext> context = printContext();
    panel->setBusy(true);
    try {
        panel->syncOrderType();
        // Nothing goes to a printer here: the receipt from this checkout is what
        // shareReceiptViaWhatsApp turns into a PDF.
        const std::optional<CheckoutResult> result =
            printCheckout(context.get(), ReceiptType::customer);
        if (!result) {
            panel->setBusy(false);
            co_return;
        }
        co_await pause();
        if (!panel)
            co_return;
        // The order is marked billed before the share begins, so it stays billed even if the phone
        // prompt is then dismissed or WhatsApp does not open. No next bill is opened afterwards.
        if (const std::optional<RestaurantOrder> stored = panel->storedOrder())
            steps().markBilled(*stored);
        {
            QCoro::Task<> step = shareReceiptViaWhatsApp(result->receipt);
            co_await std::move(step);
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"WhatsApp bill failed: "_s + reasonOf(error);
        toast(reasonOf(error), ToastType::error);
    }
    if (panel)
        panel->setBusy(false);
}

// The receipt is taken by value because the coroutine uses it again after its waits, when a
// reference to the caller's object might no longer hold.
QCoro::Task<> CartPanelActions::shareReceiptViaWhatsApp(ReceiptData receipt)
{
    const PanelOfBill panel(m_panel);
    if (!panel)
        co_return;
    QString path;
    try {
        // The PDF is created and saved before a number is asked for, so a failure here ends the
        // share without bothering the cashier with a prompt.
        const QByteArray pdf =
            receipts().generateInvoicePdf(panel->serviceChargePercent() > 0, receipt);
        path = receipts().savePdf(pdf);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Receipt PDF failed: "_s + reasonOf(error);
        toast(u"Could not generate receipt PDF"_s, ToastType::error);
        co_return;
    }
    QString phone = receipt.customerPhone.value_or(QString()).trimmed();
    // The prompt appears only when the receipt has no number; one made of blanks counts as none
    // after trimming.
    if (phone.isEmpty()) {
        QCoro::Task<std::optional<QString>> prompt = promptForWhatsAppNumber();
        const std::optional<QString> answer = co_await std::move(prompt);
        // A dismissed prompt, an empty answer and a bill that has left the panel all end the share
        // without a message.
        if (!answer || answer->isEmpty() || !panel)
            co_return;
        phone = *answer;
    }
    // Shown before the share starts, so the instruction is already there when WhatsApp comes to
    // the front. If the share answers false, the error toast follows.
    toast(u"WhatsApp opened — press Ctrl+V to attach the receipt, then Send"_s, ToastType::info);
    QCoro::Task<bool> share = whatsApp().shareBill(path, phone, receipt);
    const bool opened = co_await std::move(share);
    if (!opened)
        toast(u"Could not open WhatsApp"_s, ToastType::error);
}

QCoro::Task<std::optional<QString>> CartPanelActions::promptForWhatsAppNumber()
{
    const PanelOfBill panel(m_panel);
    std::optional<QString> answer;
    if (!panel)
        co_return answer;
    // A prompt handed in through the services takes the dialog's place. In both cases an unset
    // answer is passed back as it is, and the caller checks the bill again.
    if (m_services.phonePrompt) {
        QCoro::Task<std::optional<QString>> prompt = m_services.phonePrompt(panel);
        answer = co_await std::move(prompt);
    } else {
        QCoro::Task<std::optional<QString>> prompt = ScaledWhatsappPhonePromptDialog::show(panel);
        answer = co_await std::move(prompt);
    }
    co_return answer;
}

// --- discount ------------------------------------------------------------------------------------

void CartPanelActions::openDiscountDialog()
{
    const PanelOfBill panel(m_panel);
    if (!panel)
        return;
    // Two separate guards go into the callback: self for this object, which may be deleted while
    // the dialog is open, and panel for the bill, which may have been replaced.
    QPointer<CartPanelActions> self(this);
    // An answer that comes once the panel shows the next bill changes nothing.
    auto apply = [self, panel](const DiscountInfo &discount) {
        if (self && panel)
            self->applyDiscount(discount);
    };
    // The dialog applies the discount itself (through `apply`) before it closes.
    if (m_services.discountDialog)
        m_services.discountDialog(panel, panel->discount(), panel->currentSubtotal(),
                                  panel->orderId(), apply);
    else
        DiscountDialog::show(panel, panel->discount(), panel->currentSubtotal(), panel->orderId(),
                             apply);
}

QCoro::Task<> CartPanelActions::applyDiscount(DiscountInfo discount)
{
    const PanelOfBill panel(m_panel);
    if (!panel)
        co_return;
    // The panel takes the discount before saveFinancials, which stores the panel's figures; the
    // other way round the old figures would be written.
    panel->applyDiscount(discount); // the settle amount follows through figuresChanged
    try {
        panel->saveFinancials();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Saving the discount failed: "_s + reasonOf(error);
        toast(reasonOf(error), ToastType::error);
    }
    // Runs whether or not the save worked, as the panel already shows the new discount.
    refreshBilling();
}

// --- split bill ----------------------------------------------------------------------------------

QCoro::Task<> CartPanelActions::startSplitBillFlow()
{
    const PanelOfBill panel(m_panel);
    if (!panel || !panel->validateCartBeforeAction())
        co_return;
    const std::optional<RestaurantOrder> stored = panel->storedOrder();
    // Checked before the dialog opens, so a paid order is not divided and collected a second time.
    if ((stored ? stored->status : panel->order().status) == OrderStatus::paid) {
        toast(u"Order already paid"_s, ToastType::info);
        co_return;
    }
    try {
        panel->syncOrderType();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Order type save failed: "_s + reasonOf(error);
    }
    // Taken once before the dialogs. The split, the guests' checks and the final settlement all
    // work from these figures, even though the cashier may spend a while on them.
    const OrderSummary summary = buildSummary();

    std::optional<QList<SplitGroup>> groups;
    if (m_services.splitDialog) {
        QCoro::Task<std::optional<QList<SplitGroup>>> split =
            m_services.splitDialog(panel, summary.grandTotal, panel->lines());
        groups = co_await std::move(split);
    } else {
        QCoro::Task<std::optional<QList<SplitGroup>>> split =
            ScaledSplitBillDialog::show(panel, summary.grandTotal, panel->lines());
        groups = co_await std::move(split);
    }
    if (!groups || groups->isEmpty() || !panel)
        co_return;

    // Payments are only gathered here while the guests pay one after another. Nothing is settled
    // until the last check is done, so cancelling the third of three also drops the first two.
    QList<PaymentEntry> entries;
    const qsizetype count = groups->size();
    for (qsizetype i = 0; i < count; ++i) {
        const SplitGroup &group = groups->at(i);
        // One guest's check: only its amount, with the bill's GST rate.
        OrderSummary check;
        // Discount, tax and charges keep their defaults on a guest's check, because the amount is
        // already a share of the grand total. A bill of 600 split three ways gives three checks of
        // 200.
        check.grandTotal = group.amount;
        check.subtotal = group.amount;
        check.gstRate = summary.gstRate;
        const QString title = group.label + u" — Payment"_s;
        // i counts from 0 and the cashier's label from 1, so with three groups the first reads
        // "Check 1 of 3".
        const QString subtitle = u"Check %1 of %2"_s.arg(i + 1).arg(count);
        std::optional<QList<PaymentEntry>> paid;
        if (m_services.paymentDialog) {
            QCoro::Task<std::optional<QList<PaymentEntry>>> pay =
                m_services.paymentDialog(panel, check, title, subtitle);
            paid = co_await std::move(pay);
        } else {
            QCoro::Task<std::optional<QList<PaymentEntry>>> pay =
                PaymentConfirmationDialog::show(panel, check, title, subtitle);
            paid = co_await std::move(pay);
        }
        if (!panel)
            co_return;
        if (!paid) {
            toast(u"Split payment cancelled"_s, ToastType::info);
            co_return;
        }
        entries += *paid;
    }
    // The gathered payments settle the whole order in a single checkout with one customer receipt:
    // in the example, one settlement of 600 holding every guest's entries.
    QCoro::Task<bool> settle =
        completeCheckout(summary.copyWith(entries), ReceiptType::customer);
    co_await std::move(settle);
}

// --- final checkout and the next bill ------------------------------------------------------------

QCoro::Task<bool> CartPanelActions::completeCheckout(OrderSummary summary, ReceiptType type,
                                                     bool skipReceipt, bool shareViaWhatsApp,
                                                     bool startNewOrderAfter)
{
    // Settles the order and answers whether it was settled. The answer stays true if a later step
    // fails, such as the print or opening the next bill, so the caller does not ask for the money
    // again.
    const PanelOfBill panel(m_panel);
    if (!panel)
        co_return false;
    const QString orderId = panel->orderId();
    const std::optional<CustomerDetailsResult> customer = buildCustomerDetailsFromContext();
    const int guests = guestCount().value_or(1);
    std::shared_ptr<PrintContext> context = printContext();
    panel->setBusy(true);
    bool settled = false;
    try {
        // The checkout rebuilds the bill from the stored order and refuses one that differs
        // from what this screen shows: the figures go to the store first, in the same step.
        std::optional<CheckoutResult> result;
        {
            // The step lives only in this block, so it is over before the print below starts
            // waiting.
            AtomicStep step;
            panel->saveFinancials();
            result = checkout().processCheckout(context.get(), customer, panel->params().gstEnabled,
                                                true, orderId, type, summary, guests);
            // Also reached when the checkout returned nothing, so the saved figures stay in that
            // case; an exception leaves the block without the commit.
            step.commit();
        }
        if (!result) {
            panel->setBusy(false);
            co_return false;
        }
        // Set right after the commit and before anything else can throw, so the catch below cannot
        // turn a settled bill into an unsettled one.
        settled = true;
        // An order that was already paid gets no second receipt, but the clean-up and the move to
        // the next bill still follow.
        if (!skipReceipt && !result->alreadyPaid) {
            // A failed print tells the cashier itself, with a retry; the bill stays settled.
            QCoro::Task<PrintResult> step = receipts().smartPrint(context, result->receipt, type);
            co_await std::move(step);
        }
        // If the bill has left the panel, the clean-up is skipped: the current order and the cart
        // may by now belong to the next one.
        if (!panel)
            co_return settled;
        if (shareViaWhatsApp) {
            QCoro::Task<> step = shareReceiptViaWhatsApp(result->receipt);
            co_await std::move(step);
            if (!panel)
                co_return settled;
        }
        // The settlement already removed the order and freed its tables and rooms.
        panel->orders().clearCurrentOrder();
        // The order is let go before the cart is emptied; wherever both calls are made here, they
        // keep this sequence.
        panel->cart().clear();
        panel->resetDiscount();
        // Either the next quick bill opens, or the panel goes back to where it came from. The
        // first can replace the bill, so the handle is tested once more after it.
        if (startNewOrderAfter)
            co_await startFreshOrderAfterSettle();
        else if (panel)
            panel->handleNavigation();
        if (panel) // the next bill, when it opened here, has been read as it opened
            refreshBilling();
    } catch (const std::exception &error) {
        const QString reason = reasonOf(error);
        qWarning().noquote() << u"Checkout failed: "_s + reason;
        toast(u"Operation failed\n"_s + reason, ToastType::error);
    }
    if (panel)
        panel->setBusy(false);
    co_return settled;
}

QCoro::Task<> CartPanelActions::startFreshOrderAfterAction()
{
    const PanelOfBill panel(m_panel);
    if (!panel)
        co_return;
    try {
        // For a bill that was saved but not settled: it is only detached from the panel and stays
        // in the store. After a settlement completeCheckout does this itself and calls
        // startFreshOrderAfterSettle directly.
        panel->orders().clearCurrentOrder();
        panel->cart().clear();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Next bill failed: "_s + reasonOf(error);
        toast(u"Could not start a new order. Please try again."_s, ToastType::error);
        co_return;
    }
    co_await startFreshOrderAfterSettle();
}

QCoro::Task<> CartPanelActions::startFreshOrderAfterSettle()
{
    const PanelOfBill panel(m_panel);
    if (!panel)
        co_return;
    // Copied before the waits, because the navigator and the way back are needed after them.
    const CartPanelParams params = panel->params();
    bool started = false;
    try {
        QCoro::Task<RestaurantOrder> next = checkout().openNextQuickBill();
        const RestaurantOrder order = co_await std::move(next);
        if (!panel)
            co_return;
        // The navigator may be missing or not a stacked widget. Then nothing is opened, started
        // stays false and the fallback at the end takes over.
        auto *stack = qobject_cast<QStackedWidget *>(params.navigator.data());
        if (stack) {
            // On a billing screen the panel's way back leads through that screen: the screen,
            // which shows the next bill, keeps its own (else each Back would come round to it).
            BillingNavigation navigate = params.navigate;
            // Walks up the parents to the nearest billing screen; without one, the panel's own way
            // back is kept.
            for (QWidget *w = panel->parentWidget(); w; w = w->parentWidget()) {
                if (auto *screen = qobject_cast<BillingScreen *>(w)) {
                    navigate = screen->navigation();
                    break;
                }
            }
            QCoro::Task<> open = BillFlowHelper::openOrder(stack, std::move(navigate), order,
                                                           BillingSource::newOrder, true);
            co_await std::move(open);
            started = true;
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Next bill failed: "_s + reasonOf(error);
    }
    // Covers an exception as well as a missing stack. If this bill is still showing, the cashier
    // is told and taken back, so as not to be left on a bill that is finished.
    if (!started && panel) {
        toast(u"Could not start a new order. Please try again."_s, ToastType::error);
        panel->handleNavigation();
    }
}

// --- the settle panel ------------------------------------------------------------------------------

void CartPanelActions::openSettlePanel()
{
    if (!m_panel || !m_panel->validateCartBeforeAction())
        return;
    const std::optional<RestaurantOrder> stored = m_panel->storedOrder();
    // Must come before canSettle, which only asks whether the order has left the open status and
    // would therefore let a paid one through.
    if ((stored ? stored->status : m_panel->order().status) == OrderStatus::paid) {
        toast(u"Order already paid"_s, ToastType::info);
        return;
    }
    if (!canSettle()) {
        toast(u"Send to kitchen (KOT) before settling"_s, ToastType::warning);
        return;
    }
    // The form is filled while still hidden and redraw then shows it; the focus below needs the
    // field to be visible already.
    m_settleOpen = true;
    resetSettleFields();
    redraw();
    // The keys go to the amount at once, selected, so the cashier types what was handed over.
    QLineEdit *amount = m_settle->amountField();
    // Without a single amount field the first payment row's field is used. Either may be missing,
    // so the pointer is tested again before use.
    if (!amount && !m_settle->rows().isEmpty())
        amount = m_settle->rows().constFirst().amount.data();
    if (amount && amount->isVisible()) {
        amount->setFocus(Qt::ShortcutFocusReason);
        amount->selectAll();
    }
}

void CartPanelActions::closeSettlePanel()
{
    m_settleOpen = false;
    redraw();
    // The closed panel's field (or its Cancel) had the keys: they go back to the bill, where F9
    // and Esc act, not to whatever comes next in the window.
    if (m_panel && !m_panel->keysReachTheBill())
        m_panel->setFocus(Qt::OtherFocusReason);
}

void CartPanelActions::resetSettleFields()
{
    m_settle->setRoomService(isRoomService());
    // Remembers the total the form was filled with. onFiguresChanged compares against it to tell a
    // real change from a mere refresh.
    m_settledTotal = m_panel ? m_panel->grandTotal() : 0.0;
    m_settle->resetFields(m_settledTotal);
}

// Takes one of three ways: an unpaid bill is only saved, a room order is marked paid on its folio,
// and any other bill goes through completeCheckout with the entered payments.
QCoro::Task<> CartPanelActions::onSettleAndSave()
{
    const PanelOfBill panel(m_panel);
    // The form is used again after the checkout's wait, so this object needs its own guard beside
    // the bill's handle.
    QPointer<CartPanelActions> self(this);
    if (!panel || !panel->validateCartBeforeAction() || panel->isBusy())
        co_return;
    panel->setBusy(true);
    const QString orderId = panel->orderId();
    const bool room = isRoomService();
    try {
        panel->syncOrderType();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Order type save failed: "_s + reasonOf(error);
    }

    if (!m_settle->itsPaid()) {
        if (room) {
            // Left on the room bill: saved as it is, its rooms let go, back to where the bill
            // came from. No next bill is opened first: clearing the cart would unbind it.
            toast(u"Order saved"_s, ToastType::success);
            rooms().releaseRoomsForOrder(orderId);
            panel->orders().clearCurrentOrder();
            panel->cart().clear();
            closeSettlePanel();
            panel->setBusy(false);
            panel->handleNavigation();
            co_return;
        }
        toast(u"Order saved"_s, ToastType::success);
        closeSettlePanel();
        co_await startFreshOrderAfterAction();
        if (panel)
            panel->setBusy(false);
        co_return;
    }

    // A paid room order skips the checkout and its receipt options, and is followed by the way
    // back instead of a next bill.
    if (room) {
        bool paid = false;
        try {
            panel->saveFinancials();
            // Only the order as stored now: one settled elsewhere is not paid a second time.
            if (const std::optional<RestaurantOrder> stored = panel->storedOrder())
                paid = rooms().markFolioOrderPaid(*stored, m_settle->method());
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Marking the room order paid failed: "_s + reasonOf(error);
        }
        // A refusal, an exception and an order no longer in the store all end here. The settle
        // panel stays open and the bill is kept, so the cashier can try again.
        if (!paid) {
            toast(u"Could not mark as paid — try again"_s, ToastType::error);
            panel->setBusy(false);
            co_return;
        }
        panel->orders().clearCurrentOrder();
        panel->cart().clear();
        closeSettlePanel();
        panel->setBusy(false);
        panel->handleNavigation();
        co_return;
    }

    // The entries are collected against the total shown now. None at all means no amount was
    // entered, and the action ends before anything is stored as paid.
    const QList<PaymentEntry> entries = m_settle->collectSettlementEntries(panel->grandTotal());
    if (entries.isEmpty()) {
        toast(u"Enter a settlement amount"_s, ToastType::warning);
        panel->setBusy(false);
        co_return;
    }
    const OrderSummary summary = buildSummary().copyWith(entries);
    // Printing both already includes the bill. With only the bill chosen the type is customer and
    // the receipt is printed; with neither chosen, print is false and the checkout skips it.
    const bool printBoth = m_settle->printKotAndBill();
    const bool print = printBoth || m_settle->printBill();
    const bool share = m_settle->sendViaWhatsApp();
    panel->setBusy(false); // the checkout sets it for its own run
    QCoro::Task<bool> settle = completeCheckout(
        summary, printBoth ? ReceiptType::kotAndCustomer : ReceiptType::customer, !print, share,
        true);
    const bool settled = co_await std::move(settle);
    if (panel)
        panel->setBusy(false);
    // The next bill on the panel has its own settle form and focus.
    if (!self || !panel)
        co_return;
    // Settled with this bill still on the panel, for instance because no next bill could be
    // opened: only the form has to be closed.
    if (settled) {
        closeSettlePanel();
        co_return;
    }
    // Refused (the tenders do not make the bill): the panel stays with the amount to correct.
    QLineEdit *amount = m_settle->amountField();
    if (!amount && !m_settle->rows().isEmpty())
        amount = m_settle->rows().constFirst().amount.data();
    if (amount) {
        amount->setFocus(Qt::OtherFocusReason);
        amount->selectAll();
    } else if (m_panel) {
        m_panel->setFocus(Qt::OtherFocusReason);
    }
}

// --- drawing -------------------------------------------------------------------------------------

void CartPanelActions::onFiguresChanged()
{
    // A new total replaces the amount; the same one (the bill saved again, a refused settle)
    // leaves what the cashier typed.
    if (m_panel && m_settleOpen && m_panel->grandTotal() != m_settledTotal) {
        // Say the form was filled at 500 and the cashier typed 600 as handed over. Another refresh
        // at 500 leaves the 600 alone, while a discount that brings the total to 450 replaces it
        // with 450. Remembering the new total first keeps the next refresh from replacing it
        // again.
        m_settledTotal = m_panel->grandTotal();
        m_settle->setSettlementAmount(m_settledTotal);
    }
    redraw();
}

void CartPanelActions::onOrderSwitched()
{
    if (!m_panel)
        return;
    // Whether the settle panel was open for the previous order does not carry over; the panel's
    // default decides again.
    m_settleOpen = m_panel->defaultsToSettling();
    if (m_settleOpen)
        resetSettleFields();
    redraw();
}

void CartPanelActions::onStartedOver()
{
    if (!m_panel)
        return;
    // As the actions of a panel made for the next bill start.
    m_settle->startOver();
    m_settle->setRoomService(isRoomService());
    // Forgets the previous bill's total. If the panel opens settling, resetSettleFields puts in
    // the new one just below.
    m_settledTotal = 0.0;
    m_settleOpen = m_panel->defaultsToSettling();
    if (m_settleOpen)
        resetSettleFields();
    redraw();
}

// Brings everything drawn here in line with the panel. It alone shows or hides the settle slot, so
// each change of m_settleOpen has to be followed by a call to it.
void CartPanelActions::redraw()
{
    if (!m_panel)
        return;
    m_settle->setDiscount(m_panel->discount(), m_panel->discountAmount());
    m_settle->setCanSettle(!m_panel->lines().isEmpty());
    m_panel->settleSlot()->setVisible(m_settleOpen);
    redrawButtonRow();
    redrawStrip();
}

void CartPanelActions::redrawButtonRow()
{
    const bool hasLines = m_panel && !m_panel->lines().isEmpty();
    // alwaysOn marks a button that works on an empty cart. Cancel needs it, or an open settle
    // panel could not be closed with its button once the last line is gone.
    struct Spec
    {
        QString label;
        QString tip;
        int style;
        std::function<void()> action;
        bool alwaysOn = false;
    };
    QList<Spec> specs;
    if (m_settleOpen) {
        specs = {{u"Save"_s, {}, FlatDialogButton::Primary, [this] { onSave(); }},
                 {u"Save & Print"_s, {}, FlatDialogButton::Primary, [this] { onSaveAndPrintOnly(); }},
                 {u"Save & eBill"_s, u"Share bill via WhatsApp"_s, FlatDialogButton::Primary,
                  [this] { sendBillViaWhatsApp(); }},
                 {u"Save & Kot Print"_s, {}, FlatDialogButton::Secondary, [this] { onKotAndPrint(); }},
                 {u"Cancel"_s, {}, FlatDialogButton::Outlined, [this] { closeSettlePanel(); }, true}};
    } else {
        specs = {{u"Save"_s, u"Save order"_s, FlatDialogButton::Primary, [this] { onSave(); }},
                 {u"Save & Print"_s, {}, FlatDialogButton::Primary, [this] { onSaveAndPrintOnly(); }},
                 {u"KOT"_s, u"Mark preparing, no kitchen ticket"_s, FlatDialogButton::Secondary,
                  [this] { onKotOnly(); }},
                 {u"KOT & Print"_s, u"Send to Kitchen (F8)"_s, FlatDialogButton::Secondary,
                  [this] { onKotAndPrint(); }}};
        // Settle joins the row only when the order can be settled, which changes the list of
        // labels and so has the row rebuilt.
        if (canSettle())
            specs.append({u"Settle"_s, u"Settle (F9)"_s, FlatDialogButton::Primary,
                          [this] { openSettlePanel(); }});
    }
    QStringList labels;
    for (const Spec &spec : specs)
        labels << spec.label;
    // The joined labels stand for the row's make-up, such as "Save|Save & Print|KOT|KOT & Print".
    // While they stay the same the buttons are kept, so a mere change of figures does not take the
    // focus from one of them.
    const QString shape = labels.join(u'|');
    if (shape != m_rowShape) {
        m_rowShape = shape;
        // Later: the tapped button may be the one asking for this redraw.
        for (FlatDialogButton *old : std::as_const(m_buttons)) {
            // deleteLater acts only once control is back in the event loop; hiding keeps the old
            // button from showing beside the new ones until then.
            old->hide();
            old->deleteLater();
        }
        m_buttons.clear();
        // takeAt hands the layout item to the caller, so it is deleted here. The item does not own
        // its button, which is already due for deletion.
        while (QLayoutItem *item = m_row->takeAt(0))
            delete item;
        for (const Spec &spec : specs) {
            auto *button = new FlatDialogButton(spec.label, spec.style);
            // Spaces and ampersands are dropped from the name: "Save & Kot Print" becomes
            // "actionSaveKotPrint".
            button->setObjectName(u"action"_s + QString(spec.label).remove(u' ').remove(u'&'));
            button->setToolTip(spec.tip);
            button->setOnTap(spec.action);
            // Kept on the button itself, because the loop below also runs for buttons that an
            // earlier call created.
            button->setProperty("alwaysOn", spec.alwaysOn);
            m_row->addWidget(button);
            m_buttons.append(button);
        }
    }
    for (FlatDialogButton *button : std::as_const(m_buttons))
        button->setInteractive(button->property("alwaysOn").toBool() || hasLines);
}

void CartPanelActions::redrawStrip()
{
    if (!m_panel)
        return;
    const bool hasLines = !m_panel->lines().isEmpty();
    // As in canSettle, the stored status counts before the panel's copy.
    const std::optional<RestaurantOrder> stored = m_panel->storedOrder();
    const OrderStatus status = stored ? stored->status : m_panel->order().status;
    // Reprint KOT appears once the order has left the open status, and Split Bill stays until it
    // is paid. WhatsApp is not touched here and stays visible; all three work only with lines in
    // the cart.
    m_stripButtons.at(0)->setVisible(status != OrderStatus::open);
    m_stripButtons.at(2)->setVisible(status != OrderStatus::paid);
    for (FlatDialogButton *button : std::as_const(m_stripButtons))
        button->setInteractive(hasLines);
}

FlatDialogButton *CartPanelActions::button(const QString &label) const
{
    // The button row is searched before the strip, and a hidden strip button counts as absent. The
    // pointer is good only until the row is next rebuilt.
    for (FlatDialogButton *b : m_buttons)
        if (b->text() == label)
            return b;
    for (FlatDialogButton *b : m_stripButtons)
        if (b->text() == label && !b->isHidden())
            return b;
    return nullptr;
}

QStringList CartPanelActions::buttonLabels() const
{
    QStringList labels;
    for (FlatDialogButton *b : m_buttons)
        labels << b->text();
    return labels;
}

QStringList CartPanelActions::stripLabels() const
{
    QStringList labels;
    // isHidden tells whether the button itself was hidden, so the labels come out right even
    // before the window is on screen, when isVisible would be false for all of them.
    for (FlatDialogButton *b : m_stripButtons)
        if (!b->isHidden())
            labels << b->text();
    return labels;
}
