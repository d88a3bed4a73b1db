#pragma once

#include "core/enums/enums.h"
#include "features/checkout/checkout_result.h"
#include "models/cart_item.h"
#include "models/customer_details_result.h"
#include "models/discount_info.h"
#include "models/order_summary.h"
#include "models/payment_entry.h"
#include "models/receipt_data.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CartPanelScreen;
class CheckoutHelper;
class FlatDialogButton;
class FlowLayout;
class InlineSettlePanel;
class KotReprintService;
class OrderService;
class PdfReceiptService;
class PrintContext;
struct PrintResult;
class QHBoxLayout;
class RoomOrderLink;
class WhatsAppShareService;
struct AppSettings;
struct SplitGroup;

// The services and dialogs the bill's actions work through; each null or empty one is the
// process-wide service or the real dialog.
struct CartActionServices
{
    CheckoutHelper *checkout = nullptr;
    PdfReceiptService *receipts = nullptr;
    OrderService *steps = nullptr;
    KotReprintService *kotReprint = nullptr;
    WhatsAppShareService *whatsApp = nullptr;
    RoomOrderLink *rooms = nullptr;
    std::function<AppSettings()> settings{};
    // The short waits between a print and the status step (120 ms).
    std::function<QCoro::Task<>(std::chrono::milliseconds)> pause{};
    // Where prints and the checkout report: toasts, the preview, whether the bill is still shown.
    std::function<std::shared_ptr<PrintContext>(QWidget *panel)> printContext{};

    using DiscountDialog = std::function<QCoro::Task<std::optional<DiscountInfo>>(
        QWidget *context, DiscountInfo current, double subtotal, QString orderId,
        std::function<void(const DiscountInfo &)> onApply)>;
    using SplitDialog = std::function<QCoro::Task<std::optional<QList<SplitGroup>>>(
        QWidget *context, double total, QList<CartItem> lines)>;
    using PaymentDialog = std::function<QCoro::Task<std::optional<QList<PaymentEntry>>>(
        QWidget *context, OrderSummary summary, QString title, QString subtitle)>;
    using PhonePrompt = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;
    DiscountDialog discountDialog{};
    SplitDialog splitDialog{};
    PaymentDialog paymentDialog{};
    PhonePrompt phonePrompt{};
};

// The bill's actions on a cart panel: the button rows ("Save", "Save & Print", "KOT", "KOT &
// Print", "Settle"; in settle mode "Save", "Save & Print", "Save & eBill", "Save & Kot Print",
// "Cancel"), the action strip ("Reprint KOT", "WhatsApp", "Split Bill"), the inline settle panel
// and the keys F2 (discount), F8 (KOT & Print) and F9 (settle). Each action turns the open order
// into kitchen tickets, printed bills, a bill shared over WhatsApp or a settled order, and then
// opens the next bill. Lives as long as its panel.
//
// The busy mark of the panel keeps a second tap (or key) from starting a second ticket, bill,
// save or settle while one runs. After every wait an action checks that its panel still exists.
class CartPanelActions final : public QObject
{
    Q_OBJECT
public:
    explicit CartPanelActions(CartPanelScreen *panel, CartActionServices services = {});
    ~CartPanelActions() override;

    // --- the actions --------------------------------------------------------------------------
    QCoro::Task<> onSave();
    QCoro::Task<> onSaveAndPrintOnly();
    QCoro::Task<> onKotOnly();
    QCoro::Task<> onKotAndPrint();
    // The kitchen ticket of the lines not sent yet; true when it printed (or, with no printer,
    // the preview stood in), and only then do its lines count as sent.
    QCoro::Task<bool> printKotOnly();
    QCoro::Task<> sendBillViaWhatsApp();
    QCoro::Task<> shareReceiptViaWhatsApp(ReceiptData receipt);
    QCoro::Task<std::optional<QString>> promptForWhatsAppNumber();
    QCoro::Task<> reprintKot();
    void openDiscountDialog();
    QCoro::Task<> applyDiscount(DiscountInfo discount);
    QCoro::Task<> startSplitBillFlow();
    // True when the order was settled.
    QCoro::Task<bool> completeCheckout(OrderSummary summary, ReceiptType type,
                                       bool skipReceipt = false, bool shareViaWhatsApp = false,
                                       bool startNewOrderAfter = false);
    QCoro::Task<> startFreshOrderAfterAction();
    QCoro::Task<> startFreshOrderAfterSettle();

    // --- the settle panel -----------------------------------------------------------------------
    void openSettlePanel();
    void closeSettlePanel();
    [[nodiscard]] bool isSettlePanelOpen() const { return m_settleOpen; }
    QCoro::Task<> onSettleAndSave();

    // --- reading ------------------------------------------------------------------------------
    // A quick bill settles at once; any other order only once it has left `open`.
    [[nodiscard]] bool canSettle() const;
    [[nodiscard]] OrderSummary buildSummary() const;
    [[nodiscard]] std::optional<CustomerDetailsResult> buildCustomerDetailsFromContext() const;
    [[nodiscard]] InlineSettlePanel *settlePanel() const { return m_settle; }
    // The buttons shown now in the button row and the action strip, by label.
    [[nodiscard]] FlatDialogButton *button(const QString &label) const;
    [[nodiscard]] QStringList buttonLabels() const;
    [[nodiscard]] QStringList stripLabels() const;

private:
    [[nodiscard]] CheckoutHelper &checkout() const;
    [[nodiscard]] PdfReceiptService &receipts() const;
    [[nodiscard]] OrderService &steps() const;
    [[nodiscard]] KotReprintService &kotReprints() const;
    [[nodiscard]] WhatsAppShareService &whatsApp() const;
    [[nodiscard]] RoomOrderLink &rooms() const;
    [[nodiscard]] AppSettings settings() const;
    [[nodiscard]] std::shared_ptr<PrintContext> printContext() const;
    QCoro::Task<> pause();
    // A checkout that prints and stores the figures and customer, not a settlement: none when it
    // stopped (it told the context why). Errors reach the caller.
    std::optional<CheckoutResult> printCheckout(PrintContext *context, ReceiptType type);
    [[nodiscard]] std::optional<int> guestCount() const;
    [[nodiscard]] bool isRoomService() const;
    void moveToPreparing();
    // A print carrying this kitchen ticket: what follows the moment its parts printed (the
    // ticket's units count as sent and the order goes to the kitchen; `billOut` runs when the
    // bill part printed), and the ticket a retry prints (only the units still unsent then).
    struct TicketFollowUp
    {
        std::function<void(const PrintResult &)> onPrinted;
        std::function<std::optional<ReceiptData>(ReceiptType, const ReceiptData &)> retryReceipt;
    };
    [[nodiscard]] TicketFollowUp followTicket(const CheckoutResult &ticket,
                                              std::function<void()> billOut = {});
    void toast(const QString &message, ToastType type);
    void refreshBilling();
    void redraw();
    void redrawButtonRow();
    void redrawStrip();
    void onFiguresChanged();
    void onOrderSwitched();
    void onStartedOver();
    void resetSettleFields();

    QPointer<CartPanelScreen> m_panel;
    CartActionServices m_services;
    bool m_settleOpen = false;
    double m_settledTotal = 0.0; // the grand total the settle amount was last set to
    InlineSettlePanel *m_settle = nullptr;
    QWidget *m_rowHost = nullptr;
    FlowLayout *m_row = nullptr;
    QHBoxLayout *m_strip = nullptr;
    QList<FlatDialogButton *> m_buttons;
    QList<FlatDialogButton *> m_stripButtons;
    QString m_rowShape; // what the button row shows now, so a redraw keeps the same buttons
};
