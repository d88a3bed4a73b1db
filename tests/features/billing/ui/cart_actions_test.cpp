#include "features/checkout/checkout_fixture.h"

#include "core/app/url_opener.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/forms/dining_takeaway_customer_form.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/billing/cart_service.h"
#include "features/billing/ui/bill_flow_helper.h"
#include "features/billing/ui/billing_screen.h"
#include "features/billing/ui/cart_panel_actions.h"
#include "features/billing/ui/cart_panel_binding.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/billing/ui/inline_settle_panel.h"
#include "features/checkout/split_bill.h"
#include "features/orders/order_service.h"
#include "features/printing/pdf_receipt_service.h"
#include "features/printing/printer_profile_repository.h"
#include "features/support/whatsapp_share_service.h"
#include "support/queued_calls.h"
#include "support/recording_print_context.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>
#include <QUrlQuery>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// The rooms as the bill's actions see them: what was released and what was marked paid.
class FolioRooms final : public RoomOrderLink
{
public:
    bool answer = true;
    QStringList released;
    QStringList paid; // "<orderId> <method>"
    void releaseRoomsForOrder(const QString &orderId) override { released << orderId; }
    bool markFolioOrderPaid(const RestaurantOrder &order, PaymentMethod method) override
    {
        paid << order.orderId + u' ' + Enums::name(method);
        return answer;
    }
};

// A running order's cart panel with its actions over real stores (running orders, tables,
// history, catalogue, the checkout), the print queue, the preview, the rooms, the dialogs and the
// chat opener recorded; the page stack the next bill opens on.
class CartActionsTest : public CheckoutFixture
{
protected:
    void SetUp() override
    {
        CheckoutFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        cart = std::make_unique<CartService>(orders.get(), products.get());
        cart->setGstRateSource([] { return std::optional<double>(5.0); });
        steps = std::make_unique<OrderService>(*orders, history.get(), nullptr, tables.get(),
                                               active.get());
        steps->setClock([this] { return now; });
        profiles = std::make_unique<PrinterProfileRepository>(
            &box(PrinterProfileRepository::BoxName), [] { return std::optional<PrinterConfig>(); });
        receipts = std::make_unique<PdfReceiptService>(profiles.get(), &queue,
                                                       PdfReceiptService::FolderSource([this]() -> QString { return folder.root() + u"/share"_s; }));
        whatsApp = std::make_unique<WhatsAppShareService>(
            u"https://chat.example"_s, [this](const QString &path) {
                clipboard << path;
                return true;
            });
        UrlOpener::setOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
        BillingDependencies deps;
        deps.products = products.get();
        deps.cart = cart.get();
        deps.orders = orders.get();
        deps.tables = tables.get();
        deps.activeOrders = active.get();
        deps.gstEnabled = [] { return true; };
        BillFlowHelper::setDependencies(deps);

        host = new QWidget;
        host->resize(1200, 800);
        stack = new QStackedWidget(host);
        stack->setGeometry(host->rect());
        stack->addWidget(new QWidget(stack));
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        paneer = dish(u"p"_s, u"Paneer Tikka"_s, 250);
        naan = dish(u"n"_s, u"Butter Naan"_s, 100);
    }
    void TearDown() override
    {
        delete host.data();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UrlOpener::setOpener({});
        BillFlowHelper::setDependencies({});
        ScaledAppToast::setScheduler({});
        steps.reset();
        cart.reset();
        receipts.reset();
        profiles.reset();
        CheckoutFixture::TearDown();
    }

    // The bill's two prints that carry a kitchen ticket.
    struct TicketPrint
    {
        const char *name;
        std::function<void()> print;
    };
    QList<TicketPrint> ticketPrints()
    {
        return {{"F8", [this] { press(Qt::Key_F8); }},
                {"Save & Print", [this] { tap(actions->button(u"Save & Print"_s)); }}};
    }
    // The counter printer, made the default.
    void addPrinter()
    {
        PrinterProfile profile = PrinterProfile::create();
        profile.value = u"127.0.0.1"_s;
        profiles->saveProfile(profile);
    }
    RestaurantOrder quickBill(const QList<CartItem> &items)
    {
        RestaurantOrder order = syncWait(active->startQuickBillOrder());
        active->replaceOrderItems(order.orderId, items);
        return *orders->getById(order.orderId);
    }
    // Opens the bill of the order on the stack with its panel and actions.
    CartPanelScreen *open(const RestaurantOrder &order, double serviceCharge = 0)
    {
        delete panel.data(); // one bill at a time, as on the billing screen
        cart->bindOrder(order.orderId);
        CartPanelParams params;
        params.order = order;
        params.gstEnabled = true;
        params.gstRate = 5;
        params.navigate = [this](int tab, std::optional<int>) { navigations << tab; };
        params.navigator = stack;
        params.refresh = [this] { ++refreshes; };
        params.source = source;
        panel = new CartPanelScreen(params, {cart.get(), active.get(), orders.get(), tables.get(),
                                             [serviceCharge] { return serviceCharge; }});
        stack->addWidget(panel);
        stack->setCurrentWidget(panel);
        panel->setShortcutScope(stack);
        actions = new CartPanelActions(panel, services());
        settle();
        return panel;
    }
    // The bill's actions over this fixture's stores, queue, preview and recorded dialogs.
    CartActionServices services()
    {
        CartActionServices services;
        services.checkout = helper.get();
        services.receipts = receipts.get();
        services.steps = steps.get();
        services.whatsApp = whatsApp.get();
        services.rooms = &folio;
        services.settings = [this] { return settings; };
        services.pause = [this](std::chrono::milliseconds) -> QCoro::Task<> {
            ++pauses;
            co_return;
        };
        services.printContext = [this](QWidget *) { return printScreen; };
        services.phonePrompt = [this](QWidget *) -> QCoro::Task<std::optional<QString>> {
            ++prompts;
            const std::optional<QString> answer = promptAnswer;
            co_return answer;
        };
        services.discountDialog = [this](QWidget *, DiscountInfo current, double subtotal, QString,
                                         std::function<void(const DiscountInfo &)> onApply)
            -> QCoro::Task<std::optional<DiscountInfo>> {
            discountAsked << QPair<DiscountInfo, double>(current, subtotal);
            const std::optional<DiscountInfo> chosen = discountAnswer;
            if (chosen)
                onApply(*chosen);
            co_return chosen;
        };
        services.splitDialog = [this](QWidget *, double total, QList<CartItem>)
            -> QCoro::Task<std::optional<QList<SplitGroup>>> {
            splitTotals << total;
            const std::optional<QList<SplitGroup>> groups = splitAnswer;
            co_return groups;
        };
        services.paymentDialog = [this](QWidget *, OrderSummary check, QString title, QString subtitle)
            -> QCoro::Task<std::optional<QList<PaymentEntry>>> {
            checks << title + u" · "_s + subtitle;
            std::optional<QList<PaymentEntry>> answer;
            if (!checkAnswers.isEmpty())
                answer = checkAnswers.takeFirst();
            if (answer && answer->isEmpty())
                answer = QList<PaymentEntry>{{PaymentMethod::cash, check.grandTotal}};
            co_return answer;
        };
        return services;
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static void tap(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void press(Qt::Key key)
    {
        QTest::keyClick(stack->currentWidget(), key);
        settle();
    }
    QStringList toasts() const
    {
        QStringList out;
        for (ScaledAppToast *t : host->findChildren<ScaledAppToast *>())
            out << t->message();
        return out;
    }
    // The bill now on the stack when a next one was opened, else nullptr.
    BillingScreen *nextBill() const { return qobject_cast<BillingScreen *>(stack->currentWidget()); }
    int billsOpened() const { return stack->findChildren<BillingScreen *>().size(); }
    [[nodiscard]] RestaurantOrder storedOrder(const QString &id) const { return *orders->getById(id); }
    [[nodiscard]] std::optional<OrderRecord> paidRecord(const QString &id) const
    {
        return history->getOrderById(id);
    }
    void settleWith(const QString &amount)
    {
        InlineSettlePanel *form = actions->settlePanel();
        form->amountField()->setText(amount);
        tap(form->settleButton());
    }

    std::unique_ptr<CartService> cart;
    std::unique_ptr<OrderService> steps;
    std::unique_ptr<PrinterProfileRepository> profiles;
    std::unique_ptr<PdfReceiptService> receipts;
    std::unique_ptr<WhatsAppShareService> whatsApp;
    RecordingPrintQueue queue;
    std::shared_ptr<RecordingPrintContext> printScreen = std::make_shared<RecordingPrintContext>();
    FolioRooms folio;
    QStringList clipboard;
    QList<QUrl> opened;
    std::optional<QString> promptAnswer;
    QList<QPair<DiscountInfo, double>> discountAsked;
    std::optional<DiscountInfo> discountAnswer;
    QList<double> splitTotals;
    std::optional<QList<SplitGroup>> splitAnswer;
    QStringList checks;
    // One answer per check: none cancels it, an empty list pays it in cash in full.
    QList<std::optional<QList<PaymentEntry>>> checkAnswers;
    int prompts = 0;
    int pauses = 0;
    int refreshes = 0;
    QList<int> navigations;
    BillingSource source = BillingSource::newOrder;
    QPointer<QWidget> host;
    QStackedWidget *stack = nullptr;
    QPointer<CartPanelScreen> panel;
    QPointer<CartPanelActions> actions;
    Product paneer, naan;
};

} // namespace

TEST_F(CartActionsTest, ButtonRowsAndStripFollowTheOrder)
{
    RestaurantOrder bill = quickBill({line(paneer, 1)});
    open(bill);
    EXPECT_EQ(actions->buttonLabels(),
              (QStringList{u"Save"_s, u"Save & Print"_s, u"KOT"_s, u"KOT & Print"_s, u"Settle"_s}));
    EXPECT_EQ(actions->stripLabels(), (QStringList{u"WhatsApp"_s, u"Split Bill"_s}));
    EXPECT_EQ(actions->button(u"KOT & Print"_s)->toolTip(), u"Send to Kitchen (F8)"_s);
    press(Qt::Key_F9);
    EXPECT_TRUE(actions->isSettlePanelOpen());
    EXPECT_EQ(actions->buttonLabels(), (QStringList{u"Save"_s, u"Save & Print"_s, u"Save & eBill"_s,
                                                    u"Save & Kot Print"_s, u"Cancel"_s}));
    EXPECT_EQ(actions->settlePanel()->methodLabels(),
              (QStringList{u"Cash"_s, u"Card"_s, u"Due"_s, u"Other"_s, u"Part"_s}));
    EXPECT_EQ(actions->settlePanel()->amountField()->text(), u"262.00"_s); // 262.50 rounded down
    tap(actions->button(u"Cancel"_s));
    EXPECT_FALSE(actions->isSettlePanelOpen());

    // A dine-in order still open: no Settle, and F9 asks for a kitchen ticket first.
    RestaurantOrder dineIn = tableOrder(4, {line(naan, 2)});
    open(dineIn);
    EXPECT_FALSE(actions->buttonLabels().contains(u"Settle"_s));
    press(Qt::Key_F9);
    EXPECT_FALSE(actions->isSettlePanelOpen());
    EXPECT_TRUE(toasts().contains(u"Send to kitchen (KOT) before settling"_s));

    // Sent to the kitchen: the bill opens with the settle form, and Reprint KOT is offered.
    steps->startPreparing(storedOrder(dineIn.orderId));
    open(storedOrder(dineIn.orderId));
    EXPECT_TRUE(actions->isSettlePanelOpen());
    panel->toggleBottom();
    EXPECT_EQ(actions->stripLabels(),
              (QStringList{u"Reprint KOT"_s, u"WhatsApp"_s, u"Split Bill"_s}));

    // An empty cart: every button but Cancel is inert.
    active->replaceOrderItems(dineIn.orderId, {});
    settle();
    for (const QString &label : actions->buttonLabels())
        EXPECT_EQ(actions->button(label)->isInteractive(), label == u"Cancel"_s) << qPrintable(label);
}

TEST_F(CartActionsTest, SaveAndKotOpenOneNextBillEach)
{
    RestaurantOrder bill = quickBill({line(paneer, 2, 1)});
    open(bill);
    FlatDialogButton *save = actions->button(u"Save"_s);
    save->click();
    save->click(); // a double tap
    settle();
    EXPECT_TRUE(toasts().contains(u"Order saved"_s));
    EXPECT_EQ(billsOpened(), 1);
    ASSERT_TRUE(nextBill());
    EXPECT_NE(nextBill()->order().orderId, bill.orderId);
    EXPECT_EQ(storedOrder(bill.orderId).status, OrderStatus::open);

    // "KOT": preparing without a ticket. The kitchen takes the order from its display, which
    // shows what was sent: everything on the bill now counts as sent, so the display has it.
    RestaurantOrder second = quickBill({line(paneer, 2, 1)});
    open(second);
    tap(actions->button(u"KOT"_s));
    EXPECT_TRUE(queue.jobs.isEmpty());
    EXPECT_EQ(storedOrder(second.orderId).status, OrderStatus::preparing);
    int sent = 0;
    for (const CartItem &item : storedOrder(second.orderId).items)
        sent += item.printedQty;
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(pauses, 1);
    ASSERT_TRUE(nextBill());
    EXPECT_NE(nextBill()->order().orderId, second.orderId);
}

// The next bill opened on the same billing screen once took the panel's way back, which leads
// through that screen, as the screen's own: the next Back or Esc went round it until the stack
// ran out.
TEST_F(CartActionsTest, TheNextBillOnTheSameScreenKeepsItsWayBack)
{
    BillingScreen::setCartPanelFactory([this](BillingScreen &screen, QWidget *parent) -> QWidget * {
        return createCartPanel(screen, parent, services());
    });
    const auto closeFactory = qScopeGuard([] { BillingScreen::setCartPanelFactory({}); });
    const auto home = [this](int tab, std::optional<int>) { navigations << tab; };
    for (const char *step : {"Save", "KOT"}) {
        SCOPED_TRACE(step);
        navigations.clear();
        RestaurantOrder bill = quickBill({line(paneer, 2, 1)});
        syncWait(BillFlowHelper::openOrder(stack, home, bill, BillingSource::newOrder));
        BillingScreen *screen = nextBill();
        ASSERT_TRUE(screen);
        auto *billPanel = qobject_cast<CartPanelScreen *>(screen->cartPanel());
        ASSERT_TRUE(billPanel);
        tap(billPanel->findChild<CartPanelActions *>()->button(QString::fromLatin1(step)));
        ASSERT_EQ(nextBill(), screen); // the next bill, on the same screen
        ASSERT_NE(screen->order().orderId, bill.orderId);

        screen->navigate(2);
        EXPECT_EQ(navigations, QList<int>{2});
    }
}

// The billing screen keeps one cart panel from bill to bill. The next bill starts on it as on a
// panel made for it: nothing the cashier left on the last bill shows on the next, and an answer
// the last bill was still waiting for (its discount dialog) does not reach the next.
TEST_F(CartActionsTest, TheNextBillStartsOnTheKeptPanelAsOnANewOne)
{
    std::function<void(const DiscountInfo &)> lateDiscount;
    CartActionServices services = this->services();
    services.discountDialog = [&lateDiscount](QWidget *, DiscountInfo, double, QString,
                                              std::function<void(const DiscountInfo &)> onApply)
        -> QCoro::Task<std::optional<DiscountInfo>> {
        lateDiscount = std::move(onApply); // applied later, as a dialog left open would
        co_return std::nullopt;
    };
    BillingScreen::setCartPanelFactory(
        [services](BillingScreen &screen, QWidget *parent) -> QWidget * {
            return createCartPanel(screen, parent, services);
        });
    const auto closeFactory = qScopeGuard([] { BillingScreen::setCartPanelFactory({}); });
    QList<Product> more; // more than the list shows at once
    for (int i = 0; i < 14; ++i)
        more << dish(u"d%1"_s.arg(i), u"Dish %1"_s.arg(i), 50);
    QList<CartItem> lines{line(paneer, 2), line(naan, 1)};
    for (const Product &product : std::as_const(more))
        lines << line(product, 1);
    RestaurantOrder bill = quickBill(lines);
    active->updateOrderComments(bill.orderId, u"No onion"_s);
    syncWait(BillFlowHelper::openOrder(stack, {}, bill, BillingSource::newOrder));
    settle();
    BillingScreen *screen = nextBill();
    ASSERT_TRUE(screen);
    QPointer<CartPanelScreen> kept = qobject_cast<CartPanelScreen *>(screen->cartPanel());
    ASSERT_TRUE(kept);
    QPointer<CartPanelActions> billActions = kept->findChild<CartPanelActions *>();
    ASSERT_TRUE(billActions);
    ASSERT_EQ(kept->orderComment(), std::optional<QString>(u"No onion"_s));

    // What the cashier leaves on this bill.
    kept->applyDiscount({10, DiscountType::percentage});
    kept->toggleBottom();
    kept->toggleBottom(); // the breakdown shown
    kept->selectTopTab(2);
    kept->guestCountField()->setText(u"4"_s);
    kept->selectTopTab(1);
    kept->customerForm()->name()->setText(u"Asha"_s);
    press(Qt::Key_F9);
    InlineSettlePanel *form = billActions->settlePanel();
    ASSERT_TRUE(billActions->isSettlePanelOpen());
    for (QCheckBox *box : {form->printBillBox(), form->printKotAndBillBox(), form->whatsAppBox()})
        box->setChecked(true);
    form->itsPaidBox()->setChecked(false);
    billActions->openDiscountDialog();
    ASSERT_TRUE(lateDiscount);
    const PanelOfBill lastBill(kept);
    ASSERT_TRUE(lastBill);
    tap(billActions->button(u"Save"_s)); // saved; the next bill opens

    ASSERT_EQ(nextBill(), screen);
    ASSERT_NE(screen->order().orderId, bill.orderId);
    ASSERT_EQ(screen->cartPanel(), kept.data()); // the same panel, started over
    ASSERT_TRUE(billActions);
    EXPECT_FALSE(lastBill);
    lateDiscount({25, DiscountType::percentage});
    cart->addItem(naan); // the next bill's dishes, as many as the last one's
    for (const Product &product : std::as_const(more))
        cart->addItem(product);
    settle();

    const struct
    {
        const char *what;
        bool holds;
    } checks[] = {
        {"its own order", kept->orderId() == screen->order().orderId},
        {"its own dishes", kept->rows().size() == 15},
        {"no discount", kept->discount().value == 0 && kept->discountAmount() == 0 &&
                            screen->state()->discountPercent() == 0},
        {"its own total", kept->grandTotal() == 840},
        {"the bottom collapsed",
         kept->bottomExpansionLevel() == 0 && kept->priceBreakdown()->isHidden()},
        {"no form open", kept->selectedTopTab() == -1 && kept->customerFormPanel()->isHidden() &&
                             kept->guestFormPanel()->isHidden()},
        {"no guest count", kept->guestCountField()->text().isEmpty()},
        {"no customer typed", kept->customerForm()->name()->text().isEmpty()},
        {"no comment", !kept->orderComment()},
        {"not busy", !kept->isBusy()},
        {"the settle form closed",
         !billActions->isSettlePanelOpen() && kept->settleSlot()->isHidden()},
        {"the bill's buttons",
         billActions->buttonLabels() ==
             QStringList({u"Save"_s, u"Save & Print"_s, u"KOT"_s, u"KOT & Print"_s, u"Settle"_s})},
    };
    for (const auto &check : checks)
        EXPECT_TRUE(check.holds) << check.what;

    // The settle form opens as a new one: the amount of this bill, the switches off.
    press(Qt::Key_F9);
    ASSERT_TRUE(billActions->isSettlePanelOpen());
    EXPECT_EQ(form->amountField()->text(), u"840.00"_s);
    EXPECT_TRUE(form->itsPaidBox()->isChecked());
    for (QCheckBox *box : {form->printBillBox(), form->printKotAndBillBox(), form->whatsAppBox()})
        EXPECT_FALSE(box->isChecked()) << box->accessibleName().toStdString();
}

// An empty bill left for another on the same screen goes as it went when its panel was hidden:
// the table tapped by mistake is free again. One with a dish stays.
TEST_F(CartActionsTest, AnEmptyBillLeftForTheNextOnTheKeptPanelIsLetGo)
{
    BillingScreen::setCartPanelFactory([this](BillingScreen &screen, QWidget *parent) -> QWidget * {
        return createCartPanel(screen, parent, services());
    });
    const auto closeFactory = qScopeGuard([] { BillingScreen::setCartPanelFactory({}); });
    for (const bool withDish : {false, true}) {
        SCOPED_TRACE(withDish ? "with a dish" : "empty");
        const int number = withDish ? 8 : 7;
        const RestaurantOrder table =
            tableOrder(number, withDish ? QList<CartItem>{line(paneer, 1)} : QList<CartItem>{});
        syncWait(BillFlowHelper::openOrder(stack, {}, table, BillingSource::tables));
        settle();
        BillingScreen *screen = nextBill();
        ASSERT_TRUE(screen);
        QPointer<QWidget> panelShown = screen->cartPanel();

        syncWait(BillFlowHelper::openOrder(stack, {}, quickBill({}), BillingSource::newOrder));
        settle();
        ASSERT_EQ(screen->cartPanel(), panelShown.data());
        EXPECT_EQ(orders->getById(table.orderId).has_value(), withDish);
        EXPECT_EQ(tables->getTable(number)->activeOrderId.has_value(), withDish);
    }
}

TEST_F(CartActionsTest, KotAndPrintSendsOnlyNewLines)
{
    addPrinter();
    RestaurantOrder bill = quickBill({line(paneer, 2), line(naan, 1)});
    open(bill);
    press(Qt::Key_F8);
    ASSERT_EQ(queue.jobs.size(), 1);
    EXPECT_TRUE(queue.jobs.at(0).startsWith(u"kot "_s + bill.orderId));
    EXPECT_EQ(queue.receipts.at(0).items.size(), 2);
    const RestaurantOrder sent = storedOrder(bill.orderId);
    EXPECT_EQ(sent.status, OrderStatus::preparing);
    EXPECT_EQ(sent.items.at(0).printedQty, 2);
    EXPECT_EQ(sent.items.at(1).printedQty, 1);
    ASSERT_TRUE(nextBill());

    // The same bill again: nothing new for the kitchen, nothing changes, the bill stays.
    open(sent);
    press(Qt::Key_F8);
    EXPECT_EQ(queue.jobs.size(), 1);
    EXPECT_TRUE(printScreen->toasts.contains(u"info: No new items to print"_s));
    EXPECT_EQ(stack->currentWidget(), panel.data());
    EXPECT_EQ(storedOrder(bill.orderId).status, OrderStatus::preparing);
}

// Table 3's second round raised Butter Naan from 3 to 4 and Garlic Naan from 1 to 2, and the
// ticket printed "Butter Naan 4" and "Garlic Naan 2": the kitchen cooked both lines again. Every
// ticket carries only the units not yet sent, and a retry those still unsent when it prints.
TEST_F(CartActionsTest, EveryKitchenTicketCarriesOnlyTheUnitsNotYetSent)
{
    addPrinter();
    const Product garlic = dish(u"g"_s, u"Garlic Naan"_s, 70);
    const PrinterException offline(PrinterErrorType::offline, u"refused"_s);
    const auto kitchen = [](const ReceiptData &receipt) {
        QStringList lines;
        for (const ReceiptItem &item : receipt.kotItems.value_or(receipt.items))
            lines << item.name + u" x"_s + QString::number(item.qty);
        return lines;
    };
    for (const TicketPrint &c : ticketPrints()) {
        SCOPED_TRACE(c.name);
        printScreen = std::make_shared<RecordingPrintContext>();
        queue.jobs.clear();
        queue.receipts.clear();
        RestaurantOrder bill =
            quickBill({line(naan, 4, 3), line(garlic, 2, 1), line(paneer, 1, 1)});
        open(bill);
        queue.answer = PrintResult::failed(offline);
        c.print();
        ASSERT_EQ(queue.receipts.size(), 1);
        EXPECT_EQ(kitchen(queue.receipts.at(0)),
                  (QStringList{u"Butter Naan x1"_s, u"Garlic Naan x1"_s}));

        // Before the retry a waiter adds one more Butter Naan: the retry carries what is unsent
        // now, and a second retry finds nothing left for the kitchen.
        cart->bindOrder(bill.orderId);
        ASSERT_TRUE(cart->addItem(naan));
        queue.answer = PrintResult::ok();
        ASSERT_EQ(printScreen->retries.size(), 1);
        printScreen->retries.first()();
        settle();
        ASSERT_EQ(queue.receipts.size(), 2);
        EXPECT_EQ(kitchen(queue.receipts.at(1)),
                  (QStringList{u"Butter Naan x2"_s, u"Garlic Naan x1"_s}));
        int unsent = 0;
        for (const CartItem &item : storedOrder(bill.orderId).items)
            unsent += item.qty - item.printedQty;
        EXPECT_EQ(unsent, 0);
        if (QString::fromLatin1(c.name) == u"F8"_s) {
            printScreen->retries.first()();
            settle();
            EXPECT_EQ(queue.receipts.size(), 2);
            EXPECT_TRUE(printScreen->toasts.contains(u"info: No new items to print"_s));
        }
    }
}

// Save & Print with the kitchen's ticket printed and the bill dropped: the ticket counted as sent
// only once the receipt preview closed, so a cashier who left by the Tables tab had the dishes
// "not sent to kitchen", and F8 printed them again. A part counts the moment it printed.
TEST_F(CartActionsTest, APrintedPartCountsAtOnceHoweverThePreviewIsLeft)
{
    const PrinterException offline(PrinterErrorType::offline, u"gone"_s);
    struct Case
    {
        const char *name;
        bool printer;
        PrintResult answer;
        std::function<void()> print;
    };
    const Case cases[] = {
        {"F8 without a printer", false, PrintResult::ok(), [this] { press(Qt::Key_F8); }},
        {"Save & Print, bill dropped", true, PrintResult::failed(offline, {ReceiptType::kot}),
         [this] { tap(actions->button(u"Save & Print"_s)); }},
    };
    int table = 11;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.printer)
            addPrinter();
        printScreen = std::make_shared<RecordingPrintContext>();
        printScreen->holdPreviews = true;
        queue.answer = c.answer;
        RestaurantOrder dineIn = tableOrder(table++, {line(paneer, 2), line(naan, 1)});
        open(dineIn);
        c.print();
        ASSERT_EQ(printScreen->previews.size(), 1);
        // The preview is still up, and the cashier leaves it by the tab bar.
        const RestaurantOrder now = storedOrder(dineIn.orderId);
        EXPECT_EQ(now.items.at(0).printedQty, 2);
        EXPECT_EQ(now.items.at(1).printedQty, 1);
        EXPECT_EQ(now.status, OrderStatus::preparing);
        delete panel.data();
        settle();

        open(storedOrder(dineIn.orderId));
        press(Qt::Key_F8);
        EXPECT_TRUE(printScreen->toasts.contains(u"info: No new items to print"_s));
        EXPECT_EQ(printScreen->previews.size(), 1) << "nothing printed twice";
    }
}

TEST_F(CartActionsTest, AKitchenTicketThePrinterRefusedStaysUnsentOnTheOpenBill)
{
    addPrinter();
    const PrinterException offline(PrinterErrorType::offline, u"refused"_s);
    // One dish partly in the kitchen already, one new.
    RestaurantOrder bill = quickBill({line(paneer, 3, 1), line(naan, 2)});
    open(bill);
    queue.answer = PrintResult::failed(offline);
    press(Qt::Key_F8);

    ASSERT_EQ(queue.jobs.size(), 1);
    RestaurantOrder after = storedOrder(bill.orderId);
    EXPECT_EQ(after.items.at(0).printedQty, 1);
    EXPECT_EQ(after.items.at(1).printedQty, 0);
    EXPECT_EQ(after.status, OrderStatus::open);
    EXPECT_EQ(printScreen->failures,
              QStringList{u"Could not print on Receipt Printer: "_s + offline.userMessage()});
    // The cashier stays on this bill to send it again.
    ASSERT_TRUE(panel);
    ASSERT_EQ(stack->currentWidget(), panel.data());
    EXPECT_EQ(billsOpened(), 0);
    EXPECT_FALSE(panel->isBusy());

    // The printer is back: the same lines go out, and count as sent once.
    queue.answer = PrintResult::ok();
    press(Qt::Key_F8);
    ASSERT_EQ(queue.jobs.size(), 2);
    EXPECT_TRUE(queue.jobs.at(1).startsWith(u"kot "_s + bill.orderId));
    ASSERT_TRUE(queue.receipts.at(1).kotItems.has_value());
    EXPECT_EQ(queue.receipts.at(1).kotItems->size(), 2);
    EXPECT_EQ(queue.receipts.at(1).kotItems->at(0).qty, 2); // the unit sent before stays sent
    after = storedOrder(bill.orderId);
    int unsent = 0;
    for (const CartItem &item : after.items)
        unsent += item.qty - item.printedQty;
    EXPECT_EQ(unsent, 0);
    EXPECT_EQ(after.items.at(0).printedQty, 1);
    EXPECT_EQ(after.items.at(1).printedQty, 2);
    EXPECT_EQ(after.status, OrderStatus::preparing);
    EXPECT_EQ(printScreen->failures.size(), 1);
    ASSERT_TRUE(nextBill());
}

// The kitchen's ticket printing on the retry the failure message offers counts as sent then, so
// F8 does not send the dishes a second time.
TEST_F(CartActionsTest, AKitchenTicketThatPrintsOnTheRetryCountsAsSent)
{
    addPrinter();
    const PrinterException offline(PrinterErrorType::offline, u"refused"_s);
    for (const TicketPrint &c : ticketPrints()) {
        SCOPED_TRACE(c.name);
        printScreen = std::make_shared<RecordingPrintContext>();
        RestaurantOrder bill = quickBill({line(paneer, 2), line(naan, 1)});
        open(bill);
        queue.answer = PrintResult::failed(offline);
        c.print();
        EXPECT_EQ(storedOrder(bill.orderId).items.at(0).printedQty, 0);
        ASSERT_EQ(printScreen->retries.size(), 1);

        // The retry comes a few minutes later: the ticket reads the time it prints, not the
        // time of the attempt that failed.
        const QDateTime failedAt = queue.receipts.last().time;
        now = now.addSecs(240);
        queue.answer = PrintResult::ok();
        printScreen->retries.first()();
        settle();
        const RestaurantOrder after = storedOrder(bill.orderId);
        EXPECT_EQ(after.items.at(0).printedQty, 2);
        EXPECT_EQ(after.items.at(1).printedQty, 1);
        EXPECT_EQ(printScreen->failures.size(), 1);
        EXPECT_EQ(queue.receipts.last().time, now);
        EXPECT_NE(queue.receipts.last().time, failedAt);
    }
}

TEST_F(CartActionsTest, SaveAndPrintMarksTheTablePrinted)
{
    addPrinter();
    RestaurantOrder dineIn = tableOrder(5, {line(paneer, 1)});
    open(dineIn);
    tap(actions->button(u"Save & Print"_s));
    ASSERT_EQ(queue.jobs.size(), 1);
    EXPECT_TRUE(queue.jobs.at(0).startsWith(u"kotAndCustomer "_s + dineIn.orderId));
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::print);
    EXPECT_EQ(storedOrder(dineIn.orderId).status, OrderStatus::preparing);
    EXPECT_EQ(storedOrder(dineIn.orderId).items.at(0).printedQty, 1);
    ASSERT_TRUE(nextBill());
}

TEST_F(CartActionsTest, SaveAndPrintMarksLinesSentOnlyWhenTheKitchenTicketPrinted)
{
    addPrinter();
    const PrinterException offline(PrinterErrorType::offline, u"refused"_s);
    struct Case
    {
        const char *name;
        PrintResult answer;
        int sent;        // the line's units counted as in the kitchen afterwards
        bool told;       // a failure message with a retry
    };
    const Case cases[] = {
        {"printed", PrintResult::ok(), 2, false},
        {"printer off", PrintResult::failed(offline), 0, true},
        {"ticket out, bill not", PrintResult::failed(offline, {ReceiptType::kot}), 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        printScreen = std::make_shared<RecordingPrintContext>();
        queue.answer = c.answer;
        RestaurantOrder bill = quickBill({line(paneer, 2)});
        open(bill);
        const int opened = billsOpened();
        tap(actions->button(u"Save & Print"_s));
        EXPECT_EQ(storedOrder(bill.orderId).items.at(0).printedQty, c.sent);
        EXPECT_EQ(printScreen->failures.size(), c.told ? 1 : 0);
        if (c.told) {
            EXPECT_EQ(printScreen->failures.first(),
                      u"Could not print on Receipt Printer: "_s + offline.userMessage());
            ASSERT_EQ(printScreen->retries.size(), 1);
            EXPECT_TRUE(printScreen->retries.first());
            // What did not print belongs to this bill: the cashier stays on it.
            ASSERT_TRUE(panel);
            EXPECT_EQ(stack->currentWidget(), panel.data());
            EXPECT_EQ(billsOpened(), opened);
        } else {
            ASSERT_TRUE(nextBill()); // the counter goes on with the next bill
        }
    }
}

// After a Save & Print that failed on a takeaway, Esc on the preview opened an empty bill while
// the takeaway's dishes had not gone; after a KOT & Print that failed it came back to the
// takeaway. Both come back to the takeaway now, and a print that went opens the next bill.
TEST_F(CartActionsTest, EscAfterAFailedPrintComesBackToTheTakeaway)
{
    addPrinter();
    const PrinterException offline(PrinterErrorType::offline, u"refused"_s);
    const struct
    {
        const char *action;
        bool fails;
    } cases[] = {
        {"KOT & Print", true},
        {"Save & Print", true},
        {"Save & Print", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.fails ? ", failed" : ", printed"));
        printScreen = std::make_shared<RecordingPrintContext>();
        printScreen->holdPreviews = true;
        queue.answer = c.fails ? PrintResult::failed(offline) : PrintResult::ok();
        const RestaurantOrder takeaway = quickBill({line(paneer, 2)});
        open(takeaway);
        const int opened = billsOpened();
        tap(actions->button(QString::fromUtf8(c.action)));
        if (c.fails) {
            ASSERT_EQ(printScreen->previews.size(), 1);
            printScreen->closePreview(); // Esc on the preview
            settle();
            ASSERT_TRUE(panel);
            EXPECT_EQ(stack->currentWidget(), panel.data());
            EXPECT_EQ(panel->orderId(), takeaway.orderId);
            EXPECT_EQ(billsOpened(), opened);
            EXPECT_FALSE(panel->isBusy());
        } else {
            ASSERT_TRUE(nextBill());
            EXPECT_NE(nextBill()->order().orderId, takeaway.orderId);
        }
    }
}

// A status follows the part that printed: the table reads "bill printed" only once the bill is
// out, and the order is preparing only once the kitchen has its ticket; a retry that prints them
// sets them then.
TEST_F(CartActionsTest, SaveAndPrintStatusesFollowWhatPrinted)
{
    addPrinter();
    const PrinterException offline(PrinterErrorType::offline, u"refused"_s);
    struct Case
    {
        const char *name;
        PrintResult answer;
        TableStatus table;
        OrderStatus order;
    };
    const Case cases[] = {
        {"printed", PrintResult::ok(), TableStatus::print, OrderStatus::preparing},
        {"printer off", PrintResult::failed(offline), TableStatus::running, OrderStatus::open},
        {"ticket out, bill not", PrintResult::failed(offline, {ReceiptType::kot}),
         TableStatus::running, OrderStatus::preparing},
    };
    int table = 7;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        printScreen = std::make_shared<RecordingPrintContext>();
        queue.answer = c.answer;
        RestaurantOrder dineIn = tableOrder(table, {line(paneer, 1)});
        open(dineIn);
        tap(actions->button(u"Save & Print"_s));
        EXPECT_EQ(tables->getTable(table)->status, c.table);
        EXPECT_EQ(storedOrder(dineIn.orderId).status, c.order);

        // The printer is back: whatever was missing prints on the retry and counts then.
        if (!printScreen->retries.isEmpty()) {
            queue.answer = PrintResult::ok();
            printScreen->retries.first()();
            settle();
        }
        EXPECT_EQ(tables->getTable(table)->status, TableStatus::print);
        EXPECT_EQ(storedOrder(dineIn.orderId).status, OrderStatus::preparing);
        ++table;
    }
}

// A kitchen ticket that may not have printed (the printer took it and never confirmed it) does
// not count as sent, however the bill fared: the cashier is told to check the kitchen printer,
// and "Print KOT again" prints the units still unsent, which count then.
TEST_F(CartActionsTest, AKitchenTicketThatMayNotHavePrintedStaysUnsent)
{
    addPrinter();
    const PrinterException finding(PrinterErrorType::partialPrint, u"unconfirmed"_s);
    RestaurantOrder dineIn = tableOrder(9, {line(paneer, 2)});
    open(dineIn);
    queue.answer = PrintResult::failed(finding, {ReceiptType::customer}, {ReceiptType::kot});
    tap(actions->button(u"Save & Print"_s));
    EXPECT_EQ(storedOrder(dineIn.orderId).items.at(0).printedQty, 0);
    EXPECT_EQ(storedOrder(dineIn.orderId).status, OrderStatus::open);
    EXPECT_EQ(tables->getTable(9)->status, TableStatus::print); // the bill did print
    // The cashier checks the kitchen printer first: the KOT is printed again only by name.
    EXPECT_EQ(printScreen->failures,
              QStringList{u"Check the kitchen printer: the KOT may have printed"_s});
    ASSERT_EQ(printScreen->retries.size(), 1);
    EXPECT_FALSE(printScreen->retries.first());
    EXPECT_EQ(printScreen->againLabels.first(), u"Print KOT again"_s);
    ASSERT_TRUE(printScreen->printAgains.first());

    queue.answer = PrintResult::ok();
    printScreen->printAgains.first()();
    settle();
    ASSERT_EQ(queue.jobs.size(), 2);
    EXPECT_TRUE(queue.jobs.at(1).startsWith(u"kot "_s + dineIn.orderId));
    EXPECT_EQ(storedOrder(dineIn.orderId).items.at(0).printedQty, 2);
    EXPECT_EQ(storedOrder(dineIn.orderId).status, OrderStatus::preparing);
}

// The printer took the KOT whole and still holds its stream open (it stalls): the till waits for
// its answer. F8 meanwhile printed the same dishes on a second ticket. While the answer is
// awaited, nothing sends those dishes again: the cashier is told what the till waits for, and a
// Save & Print prints the bill alone. Once the printer has printed the ticket, its dishes count
// as sent and nothing is left to send.
TEST_F(CartActionsTest, DishesAStalledPrinterStillHoldsAreNotSentAgainMeanwhile)
{
    addPrinter();
    const QString waiting = u"info: Waiting for Receipt Printer to finish the KOT"_s;
    const struct
    {
        const char *name;
        std::function<void()> press;
        QString printed; // the job that goes to the printer meanwhile; "" none
    } cases[] = {
        {"F8", [this] { press(Qt::Key_F8); }, QString()},
        {"KOT & Print", [this] { tap(actions->button(u"KOT & Print"_s)); }, QString()},
        {"Save & Print", [this] { tap(actions->button(u"Save & Print"_s)); }, u"customer"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        printScreen = std::make_shared<RecordingPrintContext>();
        queue.jobs.clear();
        const RestaurantOrder bill = quickBill({line(paneer, 2), line(naan, 1)});
        open(bill);
        const auto held = std::make_shared<PendingPrint>();
        PrintResult stalled =
            PrintResult::failed(PrinterException(PrinterErrorType::partialPrint, u"unconfirmed"_s),
                                {}, {ReceiptType::kot});
        stalled.unsureWatches = {held};
        queue.answer = stalled;
        press(Qt::Key_F8);
        ASSERT_EQ(queue.jobs.size(), 1);
        ASSERT_EQ(printScreen->toasts.count(waiting), 1);
        EXPECT_TRUE(printScreen->failures.isEmpty());
        ASSERT_TRUE(panel);
        ASSERT_EQ(panel->orderId(), bill.orderId);

        // The printer still stalls; the cashier asks again.
        queue.answer = PrintResult::ok();
        c.press();
        int kitchenTickets = 0;
        for (const QString &job : queue.jobs)
            kitchenTickets += job.startsWith(u"kot"_s) ? 1 : 0;
        EXPECT_EQ(kitchenTickets, 1) << queue.jobs.join(u" | "_s).toStdString();
        EXPECT_EQ(queue.jobs.size(), c.printed.isEmpty() ? 1 : 2);
        if (!c.printed.isEmpty())
            EXPECT_TRUE(queue.jobs.last().startsWith(c.printed + u' ' + bill.orderId));
        EXPECT_EQ(printScreen->toasts.count(waiting), 2)
            << printScreen->toasts.join(u" | "_s).toStdString();
        EXPECT_TRUE(printScreen->failures.isEmpty());
        EXPECT_EQ(storedOrder(bill.orderId).items.at(0).printedQty, 0);
        // The cashier stays on the bill whose dishes have not reached the kitchen.
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->orderId(), bill.orderId);

        // The stall ends and the printer prints the ticket: its dishes count as sent.
        held->settle(PendingPrint::Outcome::printed);
        settle();
        EXPECT_EQ(storedOrder(bill.orderId).items.at(0).printedQty, 2);
        EXPECT_EQ(storedOrder(bill.orderId).items.at(1).printedQty, 1);
        ASSERT_TRUE(panel);
        if (panel->orderId() == bill.orderId) {
            const qsizetype before = queue.jobs.size();
            press(Qt::Key_F8);
            EXPECT_TRUE(printScreen->toasts.contains(u"info: No new items to print"_s));
            EXPECT_EQ(queue.jobs.size(), before);
        }
    }
}

TEST_F(CartActionsTest, ASettleWhosePrintFailsStaysPaidAndOffersARetry)
{
    addPrinter();
    settings.gstEnabled = false;
    RestaurantOrder bill = quickBill({line(paneer, 1), line(naan, 2)});
    open(bill);
    panel->updateParams([&] {
        CartPanelParams p = panel->params();
        p.gstEnabled = false;
        p.gstRate = 0;
        return p;
    }());
    settle();
    press(Qt::Key_F9);
    actions->settlePanel()->printKotAndBillBox()->setChecked(true);
    queue.answer = PrintResult::failed(PrinterException(PrinterErrorType::offline, u"gone"_s),
                                       {ReceiptType::kot});
    tap(actions->settlePanel()->settleButton());

    ASSERT_TRUE(paidRecord(bill.orderId));
    ASSERT_EQ(printScreen->failures.size(), 1);
    EXPECT_TRUE(
        printScreen->failures.first().startsWith(u"Could not print on Receipt Printer: "_s));
    ASSERT_TRUE(nextBill());

    // The kitchen has its ticket: Retry prints only the bill.
    queue.answer = PrintResult::ok();
    ASSERT_EQ(printScreen->retries.size(), 1);
    printScreen->retries.first()();
    settle();
    ASSERT_EQ(queue.jobs.size(), 2);
    EXPECT_TRUE(queue.jobs.at(1).startsWith(u"customer "_s + bill.orderId));
    EXPECT_EQ(printScreen->failures.size(), 1);
}

TEST_F(CartActionsTest, WithoutAPrinterThePreviewComesBeforeTheNextBill)
{
    printScreen->holdPreviews = true;
    RestaurantOrder bill = quickBill({line(paneer, 1)});
    open(bill);
    tap(actions->button(u"Save & Print"_s));
    ASSERT_EQ(printScreen->previews.size(), 1);
    EXPECT_EQ(printScreen->previews.at(0).first, ReceiptType::kotAndCustomer);
    EXPECT_EQ(billsOpened(), 0);
    printScreen->closePreview();
    settle();
    EXPECT_EQ(billsOpened(), 1);
}

TEST_F(CartActionsTest, WhatsAppBillAsksForANumberAndKeepsTheBillOpen)
{
    settings.businessName = u"Spice Hub"_s;
    RestaurantOrder bill = quickBill({line(paneer, 1)});
    open(bill);
    promptAnswer = u"+91 98765-43210"_s;
    panel->toggleBottom();
    tap(actions->button(u"WhatsApp"_s));
    EXPECT_EQ(prompts, 1);
    ASSERT_EQ(opened.size(), 1);
    const QByteArray link = opened.at(0).toEncoded();
    EXPECT_TRUE(link.startsWith("https://chat.example/919876543210?text=Thank%20you")) << link.constData();
    EXPECT_TRUE(link.contains(QByteArray(QByteArray("Order%20%23") + bill.orderId.toLatin1()))) << link.constData();
    ASSERT_EQ(clipboard.size(), 1);
    EXPECT_TRUE(clipboard.at(0).endsWith(u"/receipt.pdf"_s));
    EXPECT_TRUE(toasts().contains(u"WhatsApp opened — press Ctrl+V to attach the receipt, then Send"_s));
    EXPECT_EQ(storedOrder(bill.orderId).status, OrderStatus::billed);
    EXPECT_EQ(stack->currentWidget(), panel.data());

    // Cancelling the prompt: nothing opens, the bill stays.
    promptAnswer.reset();
    tap(actions->button(u"WhatsApp"_s));
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(stack->currentWidget(), panel.data());
}

TEST_F(CartActionsTest, SettlingPaysTheBillAndOpensTheNext)
{
    addPrinter();
    struct Case
    {
        const char *name;
        QString amount;                 // typed over the amount (null: untouched)
        QList<PaymentEntry> tenders;    // part payment rows instead
        bool printBill = false, printKotAndBill = false;
        QList<PaymentEntry> paid;       // the stored payments; empty: not paid
        QStringList printed;            // the receipt types sent to the printer
        QString toast;
    };
    const Case cases[] = {
        {"untouched cash", {}, {}, false, false, {{PaymentMethod::cash, 450}}, {}, {}},
        {"emptied amount", u""_s, {}, false, false, {{PaymentMethod::cash, 450}}, {}, {}},
        {"zero", u"0"_s, {}, false, false, {}, {}, u"Enter a settlement amount"_s},
        {"part", {}, {{PaymentMethod::cash, 200}, {PaymentMethod::card, 250}}, false, false,
         {{PaymentMethod::cash, 200}, {PaymentMethod::card, 250}}, {}, {}},
        {"print bill", {}, {}, true, false, {{PaymentMethod::cash, 450}}, {u"customer"_s}, {}},
        {"print kot and bill", {}, {}, false, true, {{PaymentMethod::cash, 450}},
         {u"kotAndCustomer"_s}, {}},
    };
    settings.gstEnabled = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        queue.jobs.clear();
        // ₹450 without tax.
        RestaurantOrder bill = quickBill({line(paneer, 1), line(naan, 2)});
        open(bill);
        panel->updateParams([&] {
            CartPanelParams p = panel->params();
            p.gstEnabled = false;
            p.gstRate = 0;
            return p;
        }());
        settle();
        press(Qt::Key_F9);
        InlineSettlePanel *form = actions->settlePanel();
        ASSERT_EQ(form->amountField()->text(), u"450.00"_s);
        if (c.printBill)
            form->printBillBox()->setChecked(true);
        if (c.printKotAndBill)
            form->printKotAndBillBox()->setChecked(true);
        if (!c.tenders.isEmpty()) {
            tap(form->methodChoice(u"Part"_s));
            for (qsizetype i = 1; i < c.tenders.size(); ++i)
                form->addSettleSplitRow();
            for (qsizetype i = 0; i < c.tenders.size(); ++i) {
                QComboBox *method = form->rowMethod(i);
                method->setCurrentIndex(method->findText(c.tenders.at(i).method == PaymentMethod::cash ? u"Cash"_s : u"Card"_s));
                form->rows().at(i).amount->setText(QString::number(c.tenders.at(i).amount));
            }
            tap(form->settleButton());
        } else if (!c.amount.isNull()) {
            settleWith(c.amount);
        } else {
            tap(form->settleButton());
        }
        const std::optional<OrderRecord> record = paidRecord(bill.orderId);
        if (c.paid.isEmpty()) {
            EXPECT_FALSE(record);
            EXPECT_TRUE(toasts().contains(c.toast));
            EXPECT_TRUE(actions && actions->isSettlePanelOpen());
            continue;
        }
        ASSERT_TRUE(record);
        EXPECT_EQ(record->paymentEntries, c.paid);
        EXPECT_FALSE(orders->getById(bill.orderId));
        QStringList printed;
        for (const QString &job : queue.jobs)
            printed << job.section(u' ', 0, 0);
        EXPECT_EQ(printed, c.printed);
        ASSERT_TRUE(nextBill());
        EXPECT_NE(nextBill()->order().orderId, bill.orderId);
    }
}

// Enter in the settlement amount did nothing: it settles as "Settle & Save" does.
TEST_F(CartActionsTest, EnterInTheSettlementAmountSettles)
{
    RestaurantOrder bill = quickBill({line(paneer, 1)});
    open(bill);
    press(Qt::Key_F9);
    QLineEdit *amount = actions->settlePanel()->amountField();
    ASSERT_NE(amount, nullptr);
    const double total = amount->text().toDouble(); // filled with the bill's total
    ASSERT_GT(total, 0);
    amount->setFocus();
    QTest::keyClick(amount, Qt::Key_Return);
    settle();
    const std::optional<OrderRecord> paid = paidRecord(bill.orderId);
    ASSERT_TRUE(paid);
    ASSERT_EQ(paid->paymentEntries.size(), 1);
    EXPECT_DOUBLE_EQ(paid->paymentEntries.first().amount, total);
    ASSERT_TRUE(nextBill());
}

TEST_F(CartActionsTest, AnUnbalancedSettlementIsRefusedWithItsReason)
{
    settings.gstEnabled = false;
    RestaurantOrder bill = quickBill({line(paneer, 1), line(naan, 2)});
    open(bill);
    panel->updateParams([&] {
        CartPanelParams p = panel->params();
        p.gstEnabled = false;
        p.gstRate = 0;
        return p;
    }());
    press(Qt::Key_F9);
    InlineSettlePanel *form = actions->settlePanel();
    tap(form->methodChoice(u"Part"_s));
    form->addSettleSplitRow();
    form->rows().at(0).amount->setText(u"200"_s);
    form->rows().at(1).amount->setText(u"200"_s);
    tap(form->settleButton());
    EXPECT_FALSE(paidRecord(bill.orderId));
    EXPECT_EQ(storedOrder(bill.orderId).status, OrderStatus::open);
    bool told = false;
    for (ScaledAppToast *t : host->findChildren<ScaledAppToast *>())
        if (t->message().startsWith(u"Operation failed\n"_s) && t->type() == ToastType::error)
            told = t->message().size() > 17;
    EXPECT_TRUE(told) << qPrintable(toasts().join(u" | "_s));
    EXPECT_FALSE(panel->isBusy());
    // The panel stays with the tenders typed, to correct.
    EXPECT_TRUE(actions->isSettlePanelOpen());
    ASSERT_EQ(form->rows().size(), 2);
    EXPECT_EQ(form->rows().at(1).amount->text(), u"200"_s);
}

// ₹400 typed for a ₹378 bill: the refused settle closed the panel and lost the amount, and after
// it, and after Esc, the keys went to the top bar's Menu button, so F9 and Esc did nothing until a
// click in the bill. A refused settle keeps the panel and its amount; a closed panel gives the
// keys back to the bill.
TEST_F(CartActionsTest, TheSettlePanelKeepsTheKeysOnTheBill)
{
    auto *menu = new QPushButton(u"Menu"_s, host);
    menu->setFocusPolicy(Qt::StrongFocus);
    menu->stackUnder(stack);
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host));
    settings.gstEnabled = false;
    RestaurantOrder bill = quickBill({line(paneer, 1), line(naan, 1)});
    open(bill);
    const auto key = [](Qt::Key k) { // where the focus is, as a person presses it
        QWidget *at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        QTest::keyClick(at, k);
        settle();
    };
    press(Qt::Key_F9);
    ASSERT_TRUE(actions->isSettlePanelOpen());
    InlineSettlePanel *form = actions->settlePanel();
    // F9 puts the keys in the amount, its figure selected: what the cashier types replaces it.
    EXPECT_EQ(QApplication::focusWidget(), form->amountField());
    QTest::keyClicks(QApplication::focusWidget(), u"999"_s);
    key(Qt::Key_Return);
    EXPECT_FALSE(paidRecord(bill.orderId));
    EXPECT_TRUE(actions->isSettlePanelOpen());
    EXPECT_EQ(form->amountField()->text(), u"999"_s);
    EXPECT_EQ(QApplication::focusWidget(), form->amountField());

    key(Qt::Key_Escape);
    EXPECT_FALSE(actions->isSettlePanelOpen());
    EXPECT_NE(QApplication::focusWidget(), menu);
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == panel.data());
    key(Qt::Key_F9);
    EXPECT_TRUE(actions->isSettlePanelOpen());
    actions->button(u"Cancel"_s)->setFocus();
    tap(actions->button(u"Cancel"_s));
    EXPECT_FALSE(actions->isSettlePanelOpen());
    EXPECT_NE(QApplication::focusWidget(), menu);
    key(Qt::Key_F9);
    EXPECT_TRUE(actions->isSettlePanelOpen());
}

TEST_F(CartActionsTest, ARepeatedSettleStoresOnePayment)
{
    RestaurantOrder bill = quickBill({line(paneer, 1)});
    open(bill, 5); // with a 5 % service charge
    press(Qt::Key_F9);
    press(Qt::Key_F9);
    FlatDialogButton *settleButton = actions->settlePanel()->settleButton();
    settleButton->click();
    settleButton->click();
    settle();
    const std::optional<OrderRecord> record = paidRecord(bill.orderId);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->paymentEntries.size(), 1);
    EXPECT_EQ(billsOpened(), 1);
}

// A printer that takes its time: each job waits until the test lets it through.
class SlowPrintQueue final : public ReceiptPrintQueue
{
public:
    QStringList jobs;
    bool released = false;
    int answered = 0; // jobs whose answer the caller has been given
    QCoro::Task<PrintResult> printJob(ReceiptData data, PrinterProfile, ReceiptType) override
    {
        jobs << data.orderId;
        while (!released) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(5);
            co_await timer;
        }
        ++answered;
        co_return PrintResult::ok();
    }
};

// The settlement does not depend on its screen: opening another bill while the paid bill is
// still printing (which deletes the paying page) leaves the table free and nothing to settle.
TEST_F(CartActionsTest, ABillOpenedWhileThePaidBillPrintsLeavesItsTableFree)
{
    addPrinter();
    SlowPrintQueue slow;
    receipts = std::make_unique<PdfReceiptService>(
        profiles.get(), &slow,
        PdfReceiptService::FolderSource([this]() -> QString { return folder.root() + u"/share"_s; }));
    RestaurantOrder order = tableOrder(5, {line(paneer, 1, 1), line(naan, 2, 2)});
    orders->save(order.copyWith({.status = OrderStatus::preparing})); // sent to the kitchen
    order = *orders->getById(order.orderId);
    open(order);
    press(Qt::Key_F9);
    actions->settlePanel()->printBillBox()->setChecked(true);
    tap(actions->settlePanel()->settleButton());
    ASSERT_EQ(slow.jobs, QStringList{order.orderId}) << qPrintable(toasts().join(u" | "_s));
    // Still printing.

    open(quickBill({line(naan, 1)})); // another bill: the paying page goes away
    EXPECT_FALSE(panel.isNull());
    EXPECT_EQ(panel->order().context.type, OrderType::quickBill);

    EXPECT_TRUE(paidRecord(order.orderId).has_value());
    EXPECT_FALSE(orders->getById(order.orderId).has_value());
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::available);
    EXPECT_FALSE(tables->getTable(5)->activeOrderId.has_value());
    for (const RestaurantOrder &running : orders->getActiveOrders())
        EXPECT_NE(running.context.tableNo, u"5"_s);

    slow.released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.answered == 1; }, 10000));
    ASSERT_TRUE(runQueuedCalls()); // and what the answer queued has run
    EXPECT_EQ(tables->getTable(5)->status, TableStatus::available);
    EXPECT_EQ(history->getOrderById(order.orderId)->paymentEntries.size(), 1);
}

TEST_F(CartActionsTest, RoomServiceIsPaidNowOrLeftOnTheRoomBill)
{
    source = BillingSource::rooms;
    auto roomOrder = [this] {
        RestaurantOrder order = quickBill({line(paneer, 1)});
        OrderContext context = *active->getOrderContext(order.orderId);
        context.type = OrderType::roomService;
        context.roomNo = u"204"_s;
        active->updateOrderContext(order.orderId, context);
        steps->startPreparing(storedOrder(order.orderId)); // sent to the kitchen
        return storedOrder(order.orderId);
    };

    // Left on the room bill: saved, rooms let go, back to Rooms; no next bill.
    RestaurantOrder left = roomOrder();
    open(left);
    EXPECT_TRUE(actions->isSettlePanelOpen()); // sent to the kitchen: the bill opens settling
    InlineSettlePanel *form = actions->settlePanel();
    EXPECT_EQ(form->methodLabels(), (QStringList{u"Cash"_s, u"UPI"_s, u"Card"_s, u"Other"_s}));
    EXPECT_FALSE(form->itsPaid());
    EXPECT_TRUE(form->roomNote()->text().startsWith(u"This will be added to the room bill."_s));
    tap(form->settleButton());
    EXPECT_EQ(folio.released, QStringList{left.orderId});
    EXPECT_EQ(navigations, QList<int>{10});
    EXPECT_EQ(billsOpened(), 0);
    EXPECT_TRUE(orders->getById(left.orderId));
    EXPECT_FALSE(paidRecord(left.orderId));

    // Paid now by UPI.
    RestaurantOrder paid = roomOrder();
    open(paid);
    press(Qt::Key_F9);
    form = actions->settlePanel();
    form->itsPaidBox()->setChecked(true);
    EXPECT_EQ(form->roomNote()->text(), u"This order is paid now — no need to collect again."_s);
    tap(form->methodChoice(u"UPI"_s));
    tap(form->settleButton());
    EXPECT_EQ(folio.paid, QStringList{paid.orderId + u" upi"_s});
    EXPECT_TRUE(queue.jobs.isEmpty());
    EXPECT_EQ(navigations.size(), 2);

    // The room bill refuses it: told, nothing else changes, the form stays.
    RestaurantOrder refused = roomOrder();
    open(refused);
    EXPECT_TRUE(actions->isSettlePanelOpen());
    actions->settlePanel()->itsPaidBox()->setChecked(true);
    folio.answer = false;
    tap(actions->settlePanel()->settleButton());
    EXPECT_TRUE(toasts().contains(u"Could not mark as paid — try again"_s));
    EXPECT_TRUE(actions->isSettlePanelOpen());
    EXPECT_FALSE(panel->isBusy());
    EXPECT_TRUE(orders->getById(refused.orderId));
    EXPECT_EQ(navigations.size(), 2);

    // Settled elsewhere meanwhile: the panel's own copy is never marked paid.
    folio.answer = true;
    orders->remove(refused.orderId);
    settle();
    tap(actions->settlePanel()->settleButton());
    EXPECT_EQ(folio.paid.size(), 2); // the paid one and the refused attempt only
    EXPECT_FALSE(paidRecord(refused.orderId));
}

TEST_F(CartActionsTest, SplitBillPaysEachCheckOrNothing)
{
    settings.gstEnabled = false;
    RestaurantOrder bill = quickBill({line(paneer, 1), line(naan, 2)}); // ₹450
    open(bill);
    panel->updateParams([&] {
        CartPanelParams p = panel->params();
        p.gstEnabled = false;
        p.gstRate = 0;
        return p;
    }());
    panel->toggleBottom();
    splitAnswer = QList<SplitGroup>{{u"Guest 1"_s, 150}, {u"Guest 2"_s, 150}, {u"Guest 3"_s, 150}};

    // The second check is cancelled: nothing is stored.
    checkAnswers = {QList<PaymentEntry>{}, std::nullopt};
    tap(actions->button(u"Split Bill"_s));
    EXPECT_EQ(splitTotals, QList<double>{450});
    EXPECT_EQ(checks, (QStringList{u"Guest 1 — Payment · Check 1 of 3"_s,
                                   u"Guest 2 — Payment · Check 2 of 3"_s}));
    EXPECT_TRUE(toasts().contains(u"Split payment cancelled"_s));
    EXPECT_FALSE(paidRecord(bill.orderId));
    EXPECT_EQ(storedOrder(bill.orderId).status, OrderStatus::open);

    // All three paid: one settlement with the three checks' tenders, back to the source's tab.
    checks.clear();
    checkAnswers = {QList<PaymentEntry>{}, QList<PaymentEntry>{{PaymentMethod::card, 150}},
                    QList<PaymentEntry>{{PaymentMethod::upi, 100}, {PaymentMethod::cash, 50}}};
    tap(actions->button(u"Split Bill"_s));
    const std::optional<OrderRecord> record = paidRecord(bill.orderId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->paymentEntries,
              (QList<PaymentEntry>{{PaymentMethod::cash, 150}, {PaymentMethod::card, 150},
                                   {PaymentMethod::upi, 100}, {PaymentMethod::cash, 50}}));
    EXPECT_EQ(navigations, QList<int>{2});
    EXPECT_EQ(billsOpened(), 0);
}

TEST_F(CartActionsTest, TheDiscountDialogAppliesToTheFiguresAndTheSettleAmount)
{
    RestaurantOrder bill = quickBill({line(paneer, 2)}); // ₹500 + 5 % GST
    open(bill);
    press(Qt::Key_F9);
    discountAnswer = DiscountInfo{10, DiscountType::percentage};
    press(Qt::Key_F2);
    ASSERT_EQ(discountAsked.size(), 1);
    EXPECT_DOUBLE_EQ(discountAsked.at(0).second, 500.0);
    EXPECT_DOUBLE_EQ(panel->discountAmount(), 50.0);
    EXPECT_EQ(actions->settlePanel()->amountField()->text(), u"472.00"_s); // 472.50 rounded down
    EXPECT_EQ(actions->settlePanel()->discountChip()->text(), u"Discount 10%"_s);
    EXPECT_EQ(actions->settlePanel()->discountNote()->text(), u"− ₹50.00 off"_s);
    EXPECT_EQ(storedOrder(bill.orderId).discountPercent, 10.0);
    EXPECT_GE(refreshes, 1);
}

// The cart said "− ₹72 off" for a discount the bill printed as -71.50: it shows the bill's figure.
TEST_F(CartActionsTest, TheDiscountNoteShowsTheFigureTheBillPrints)
{
    const struct
    {
        const char *name;
        DiscountInfo discount;
        QString note;
    } cases[] = {
        {"14.3 % of 500", DiscountInfo{14.3, DiscountType::percentage}, u"− ₹71.50 off"_s},
        {"a fixed 12.25", DiscountInfo{12.25, DiscountType::fixed}, u"− ₹12.25 off"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RestaurantOrder bill = quickBill({line(paneer, 2)}); // ₹500
        open(bill);
        press(Qt::Key_F9);
        discountAnswer = c.discount;
        press(Qt::Key_F2);
        EXPECT_EQ(actions->settlePanel()->discountNote()->text(), c.note);
    }
}

// The bill shared by chat link carried only the order number and the total. It lists the dishes
// as the printed bill does: one line per dish however many kitchen rounds it came in, its amount,
// its variant and add-ons under it.
TEST(WhatsAppShare, TheMessageListsTheDishesAsTheBillPrintsThem)
{
    ReceiptData receipt{.orderId = u"ORD-240501-ABC123-009"_s,
                        .restaurantName = u"Spice Hub"_s,
                        .finalTotal = 391.5};
    receipt.items = {
        ReceiptItem{.name = u"Butter Naan"_s, .qty = 3, .price = 40},
        ReceiptItem{.name = u"Paneer Tikka"_s,
                    .qty = 1,
                    .price = 210.5,
                    .variant = u"Full"_s,
                    .addons = QList<SelectedAddOn>{SelectedAddOn(u"a1"_s, u"Extra Cheese"_s, 30, 1,
                                                                 true, 5)}},
        ReceiptItem{.name = u"Butter Naan"_s, .qty = 1, .price = 40}, // the second round
    };
    EXPECT_EQ(WhatsAppShareService::buildMessage(receipt).split(u'\n'),
              (QStringList{u"Thank you for choosing *Spice Hub* today!"_s,
                           u"Here's your receipt for Order #ORD-240501-ABC123-009 — ₹391.50."_s,
                           u"4 x Butter Naan — ₹160.00"_s, u"1 x Paneer Tikka — ₹210.50"_s,
                           u"   Full"_s, u"   1 x Extra Cheese"_s,
                           u"It was a pleasure having you — we hope to welcome you back soon!"_s}));
}

TEST(WhatsAppShare, PhoneMessageLinkAndClipboardBlock)
{
    const struct
    {
        QString typed;
        QString digits;
    } phones[] = {{u"+91 98765-43210"_s, u"919876543210"_s},
                  {u"9876543210"_s, u"919876543210"_s},
                  {u"12345"_s, u""_s},
                  {u""_s, u""_s}};
    for (const auto &p : phones)
        EXPECT_EQ(WhatsAppShareService::normalizePhone(p.typed), p.digits) << qPrintable(p.typed);

    ReceiptData receipt{.orderId = u"ORD-240501-ABC123-007"_s, .restaurantName = u"Spice Hub"_s,
                        .finalTotal = 1250.5};
    const QString message = WhatsAppShareService::buildMessage(receipt);
    EXPECT_EQ(message.split(u'\n'),
              (QStringList{u"Thank you for choosing *Spice Hub* today!"_s,
                           u"Here's your receipt for Order #ORD-240501-ABC123-007 — ₹1250.50."_s,
                           u"It was a pleasure having you — we hope to welcome you back soon!"_s}));

    QStringList copied;
    QList<QUrl> opened;
    UrlOpener::setOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    WhatsAppShareService service(u"https://chat.example"_s, [&copied](const QString &path) {
        copied << path;
        return false; // the clipboard is held elsewhere: the chat still opens
    });
    EXPECT_FALSE(syncWait(service.shareBill(u"/tmp/receipt.pdf"_s, u"12345"_s, receipt)));
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(syncWait(service.shareBill(u"/tmp/receipt.pdf"_s, u"+91 98765-43210"_s, receipt)));
    UrlOpener::setOpener({});
    ASSERT_EQ(opened.size(), 1);
    const QByteArray link = opened.at(0).toEncoded();
    EXPECT_TRUE(link.startsWith("https://chat.example/919876543210?text=")) << link.constData();
    EXPECT_TRUE(link.contains("%0AHere's%20your%20receipt%20for%20Order%20%23ORD-240501-ABC123-007%20%E2%80%94%20%E2%82%B91250.50.%0A"))
        << link.constData();
    EXPECT_EQ(QUrlQuery(opened.at(0)).queryItemValue(u"text"_s, QUrl::FullyDecoded), message);

    // The CF_HDROP block: header, the path code unit by code unit, two zero units.
    const QString path = u"C:\\Users\\राम\\receipt.pdf"_s;
    const QByteArray block = dropFilesBlock(path);
    ASSERT_EQ(block.size(), 2 * path.size() + 24);
    EXPECT_EQ(block.left(20), QByteArray::fromHex("1400000000000000000000000000000001000000"));
    for (qsizetype i = 0; i < path.size(); ++i)
        EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 20 + 2 * i), path.at(i).unicode());
    EXPECT_EQ(block.right(4), QByteArray(4, '\0'));
}

TEST_F(CartActionsTest, EscClosesOnlyWhatIsOpenOnTop)
{
    RestaurantOrder bill = quickBill({line(paneer, 1), line(naan, 2)});
    open(bill);
    press(Qt::Key_F9);
    InlineSettlePanel *form = actions->settlePanel();
    tap(form->methodChoice(u"Part"_s));
    QComboBox *method = form->rowMethod(0);
    ASSERT_NE(method, nullptr);
    method->setFocus();
    method->showPopup();
    settle();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);

    // The key goes where the keyboard is: the open method list.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
    settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(navigations.isEmpty());
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->isSettlePanelOpen());

    // The settle panel is open on the bill: Esc closes it and the bill stays.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(navigations.isEmpty());
    ASSERT_TRUE(actions);
    EXPECT_FALSE(actions->isSettlePanelOpen());
    EXPECT_EQ(stack->currentWidget(), panel.data());
    EXPECT_TRUE(actions->buttonLabels().contains(u"KOT & Print"_s)); // the default row is back

    // Nothing open on top: Esc leaves the bill, which is held.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigations, QList<int>{2});
    EXPECT_EQ(storedOrder(bill.orderId).items.size(), 2);
}
