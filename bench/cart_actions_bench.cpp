// The inline settle: "Settle & Save" on a 10-line quick bill paid in cash, without printing,
// from the tap until the next quick bill is on screen and painted (the checkout's stores, the
// release of the running order, the new order and its billing screen). Two ways: the cart panel
// alone on the page stack over a 300-product menu, and the bill as the counter has it - the
// billing screen with its 1,500-product catalogue beside the cart panel, where the next bill
// opens on that screen. Figures only; p50/p99 per settlement.
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "design/buttons/flat_dialog_button.h"
#include "features/billing/cart_service.h"
#include "features/billing/ui/bill_flow_helper.h"
#include "features/billing/ui/billing_screen.h"
#include "features/billing/ui/cart_panel_actions.h"
#include "features/billing/ui/cart_panel_binding.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/billing/ui/inline_settle_panel.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/checkout/checkout_helper.h"
#include "features/checkout/checkout_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/room_order_link.h"
#include "features/printing/print_context.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "support/bench_support.h"

#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace {

// A screen that is always shown and drops its toasts; nothing is printed in this run.
class SilentScreen final : public PrintContext
{
public:
    [[nodiscard]] bool isShown() const override { return true; }
    void showToast(ToastType, const QString &) override {}
    // Finishes at once, so a caller awaiting the preview carries on without anybody having to
    // close it.
    QCoro::Task<> showReceiptPreview(ReceiptType, ReceiptData) override { co_return; }
    // The callbacks are dropped without being called, so a reported failure triggers no further
    // action from here.
    void showPrintFailure(const QString &, std::function<void()>, const QString &,
                          std::function<void()>, const QString &) override
    {
    }
};

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

// Several callbacks capture this, so the fixture has to stay at one address and outlive whatever
// holds them. The plain members, such as the events and the room link, are declared before the
// services that receive pointers to them and are destroyed after them.
struct Fixture
{
    BenchDataFolder folder;
    OrderHistoryEvents events;
    RoomOrderLink rooms;
    // The 5 percent rate is repeated in the tables' source, the cart's source and the panel
    // parameters. Change them together, or the parts would work out the same bill with different
    // tax.
    AppSettings settings{.businessName = u"Spice Route"_s, .gstEnabled = true, .gstRate = 5.0};
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ActiveOrderService> active;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CheckoutService> checkout;
    std::unique_ptr<CheckoutHelper> helper;
    std::unique_ptr<CartService> cart;
    std::unique_ptr<QWidget> window;
    QStackedWidget *stack = nullptr;
    std::shared_ptr<SilentScreen> screen = std::make_shared<SilentScreen>();
    // Copies of the saved products, so that bill lines can be picked by index without asking the
    // product service.
    QList<Product> menu;

    explicit Fixture(int menuSize = 300)
    {
        // Each service is built after those it is given, ending with the checkout helper and the
        // cart. The destructor depends on this order.
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName));
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *orders);
        tables->setGstSource([] { return GstSettings{true, 5.0}; });
        active = std::make_unique<ActiveOrderService>(*orders, *tables, &rooms);
        active->setDeviceIdSource(
            []() -> QCoro::Task<QString> { co_return u"3f2a9c1e-77aa-4b1c-9d2e-0123456789ab"_s; });
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(box(OrderStorageService::MetadataBoxName),
                                                        *summaries, OrderStorageService::Opener{},
                                                        &events);
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get());
        products->setActorSource([] { return QString(); });
        checkout = std::make_unique<CheckoutService>(*orders, *history, *products);
        // The settings are read through a callback at the time they are asked for, so a change to
        // the member reaches the checkout without rebuilding it.
        checkout->setSettingsSource([this] { return settings; });
        helper = std::make_unique<CheckoutHelper>(*checkout, *orders, *active, *tables, &rooms);
        cart = std::make_unique<CartService>(orders.get(), products.get());
        cart->setGstRateSource([] { return std::optional<double>(5.0); });
        for (int i = 0; i < menuSize; ++i) {
            Product product(u"Dish %1"_s.arg(i), 100 + i % 250, u"Category %1"_s.arg(i % 30),
                            u"Food"_s, FoodType(i % 3));
            product.id = u"p-%1"_s.arg(i, 4, 10, QChar(u'0'));
            product.gstPercent = 5;
            product.trackInventory = i % 3 == 0;
            // A bill sells 19 units, so 60 bills sell 1,140. Even if they all came from one
            // product, its stock would stay far from running out.
            product.stockQuantity = 1'000'000;
            products->save(product);
            menu.append(product);
        }
        BillingDependencies deps;
        deps.products = products.get();
        deps.cart = cart.get();
        deps.orders = orders.get();
        deps.tables = tables.get();
        deps.activeOrders = active.get();
        deps.gstEnabled = [] { return true; };
        deps.topSellers = [] { return QList<QPair<QString, double>>(); };
        // Set before any bill is opened, as the flow is static and takes its services from here.
        // The pointers stay owned by the fixture.
        BillFlowHelper::setDependencies(deps);
        window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        stack = new QStackedWidget(window.get());
        stack->setGeometry(window->rect());
        stack->addWidget(new QWidget(stack));
        window->show();
        QCoreApplication::processEvents();
    }
    ~Fixture()
    {
        // Destroying the window also deletes the stack and its pages through Qt's parent
        // ownership. It comes first so that the panels and screens go while their services are
        // still alive.
        window.reset();
        BillFlowHelper::setDependencies({});
        // The helper refers to the checkout, the orders, the active orders and the tables, and the
        // checkout to the orders, the history and the products. Each user is therefore reset
        // before what it uses.
        cart.reset();
        helper.reset();
        checkout.reset();
        products.reset();
        movements.reset();
        history.reset();
        summaries.reset();
        active.reset();
        tables.reset();
        orders.reset();
    }

    // Both lambdas capture this, so the returned services must not be used after the fixture is
    // gone. Each request for a print context gets the same silent screen, whichever widget asks.
    CartActionServices actionServices()
    {
        CartActionServices services;
        services.checkout = helper.get();
        services.settings = [this] { return settings; };
        services.printContext = [this](QWidget *) -> std::shared_ptr<PrintContext> { return screen; };
        return services;
    }

    QList<CartItem> tenLines(int n) const
    {
        QList<CartItem> lines;
        for (int l = 0; l < 10; ++l) {
            CartItem item;
            // The step of 29 spreads a bill over the menu, and the 37 shifts the start for the
            // next bill. With 300 products, bill 0 takes 0, 29, up to 261; bill 2 starts at 74 and
            // wraps to 6 and 35 for its last two lines. Ten steps cover 290 places, so at both
            // menu sizes used here the ten products differ. The menu must not be empty, because
            // its size is the divisor.
            item.product = menu.at((n * 37 + l * 29) % menu.size());
            // Quantities run 1, 2, 3 and repeat, ending on 1, which makes 19 units a bill.
            item.qty = 1 + l % 3;
            lines.append(item);
        }
        return lines;
    }

    // A 10-line quick bill, open on the stack with its panel and the settle form shown.
    CartPanelActions *openBill(int n)
    {
        RestaurantOrder order = syncWait(active->startQuickBillOrder());
        active->replaceOrderItems(order.orderId, tenLines(n));
        cart->bindOrder(order.orderId);
        // Clears what the previous round left above the blank page at index 0, including the next
        // bill that its settlement opened. removeWidget() takes a page off the stack without
        // destroying it, so the delete is needed as well; doing it directly leaves nothing pending
        // for the timed part.
        while (stack->count() > 1) {
            QWidget *page = stack->widget(1);
            stack->removeWidget(page);
            delete page;
        }
        CartPanelParams params;
        // Read again from the repository, because the local order was returned before the ten
        // lines were added and does not contain them.
        params.order = *orders->getById(order.orderId);
        params.gstEnabled = true;
        params.gstRate = 5;
        // The panel navigates on this same stack, which is where the benchmark afterwards looks
        // for the next bill.
        params.navigator = stack;
        auto *panel = new CartPanelScreen(params, {cart.get(), active.get(), orders.get(),
                                                   tables.get(), [] { return 0.0; }});
        stack->addWidget(panel);
        stack->setCurrentWidget(panel);
        auto *actions = new CartPanelActions(panel, actionServices());
        actions->openSettlePanel();
        // Works off the events queued by showing the panel and the settle form, so the timed click
        // does not pay for them.
        QCoreApplication::processEvents();
        return actions;
    }
};

void settleAndSaveATenLineBill(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        // Preparing the bill and finding its button are left out of the timing; the measured part
        // begins with the click.
        state.PauseTiming();
        CartPanelActions *actions = f.openBill(n++);
        FlatDialogButton *settle = actions->settlePanel()->settleButton();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        settle->click();
        QCoreApplication::processEvents(); // the next bill's queued work
        f.window->repaint();               // and painted
        micros.push_back(microsSince(start));
        // Confirms that the settlement really led on to a new billing screen, as a click that did
        // nothing would otherwise give very good figures. It runs after the sample is taken, so
        // the check is not part of it.
        if (!qobject_cast<BillingScreen *>(f.stack->currentWidget()))
            state.SkipWithError("no next bill");
    }
    reportPercentiles(state, micros);
}
// The fixed count bounds how many orders one run writes to the stores, and gives the percentiles
// 60 samples.
BENCHMARK(settleAndSaveATenLineBill)->Unit(benchmark::kMillisecond)->Iterations(60);

// The bill on its billing screen: each round the open bill gets its 10 lines and the settle form
// (not timed), then "Settle & Save" until the next bill is painted.
void settleAndSaveOnTheBillingScreen(benchmark::State &state)
{
    Fixture f(1500);
    // Installed before the first bill is opened, so that its screen already gets a cart panel. The
    // factory is static and captures the local fixture by reference, so it has to be removed
    // before this function returns.
    BillingScreen::setCartPanelFactory([&f](BillingScreen &screen, QWidget *parent) -> QWidget * {
        return createCartPanel(screen, parent, f.actionServices());
    });
    // Just this first bill is opened by hand. From then on, each settlement leaves the bill that
    // the next round fills and settles.
    syncWait(BillFlowHelper::openOrder(f.stack, {}, syncWait(f.active->startQuickBillOrder()),
                                       BillingSource::newOrder));
    QCoreApplication::processEvents();
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Looked up afresh each round, since a settlement changes what is on screen. Each step
        // passes a null on to the next, so the single check below covers a wrong page, an absent
        // panel and absent actions.
        auto *bill = qobject_cast<BillingScreen *>(f.stack->currentWidget());
        auto *panel = bill ? qobject_cast<CartPanelScreen *>(bill->cartPanel()) : nullptr;
        auto *actions = panel ? panel->findChild<CartPanelActions *>() : nullptr;
        if (!actions) {
            state.SkipWithError("no bill on screen");
            // Leaves the loop at once, because the lines below use the bill and its actions. The
            // cleanup after the loop still runs.
            break;
        }
        f.active->replaceOrderItems(bill->order().orderId, f.tenLines(n++));
        // The lines were changed in the order service, behind the screen, so the screen is told to
        // take them in before the settle form opens.
        bill->refresh();
        actions->openSettlePanel();
        QCoreApplication::processEvents();
        // Painting the filled bill now leaves the timed repaint with just the changes that the
        // settlement makes.
        f.window->repaint();
        FlatDialogButton *settle = actions->settlePanel()->settleButton();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        settle->click();
        QCoreApplication::processEvents(); // the next bill's queued work
        f.window->repaint();               // and painted
        micros.push_back(microsSince(start));
    }
    // Removes the factory while the fixture it refers to is still alive; both the normal end and
    // the early break come through here.
    BillingScreen::setCartPanelFactory({});
    reportPercentiles(state, micros);
}
BENCHMARK(settleAndSaveOnTheBillingScreen)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
