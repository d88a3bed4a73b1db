/*
 * Joins the billing services to the stores of the base fixture and hands them to the bill flow, so
 * that a test opens bills the way the application does. SetUp builds the services, registers them
 * as global dependencies and shows the window; openBill then runs the flow on the page stack, and
 * the helpers read back stored lines, toasts and open dialogs. The dependencies hold plain
 * pointers and callbacks into this object, so TearDown removes the widgets first, then the global
 * hooks, then the services.
 */
#pragma once

#include "../../orders/orders_fixture.h"

#include "core/theme/theme_controller.h"
#include "design/buttons/flat_icon_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/billing/cart_service.h"
#include "features/billing/ui/bill_flow_helper.h"
#include "features/billing/ui/billing_screen.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include <chrono>
#include <functional>

// Real running-order, table and catalogue stores in a fresh data folder, the cart over them, a
// recorder of what is pushed and broadcast, the tax switch and best sellers the test sets, and a
// shown window holding a page stack whose first page stands for the Billing tab's own page.
class BillingUiFixture : public OrdersFixture
{
protected:
    void SetUp() override
    {
        // Comes first because the boxes, the sync object, the repository and the tables used below
        // belong to the base fixtures.
        OrdersFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        // Toasts stay until the test ends, so they can be counted.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        // Built in the order of the plain pointers: the product service takes the movements, and
        // the cart takes the products. TearDown resets them the other way round.
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        products->setActorSource([] { return QString(); });
        cart = std::make_unique<CartService>(repository.get(), products.get());
        cart->setGstRateSource([this] { return gstRate; });
        deps.products = products.get();
        deps.cart = cart.get();
        deps.orders = repository.get();
        deps.tables = tables.get();
        deps.activeOrders = service.get();
        // These callbacks read the members at each call, so a test can change the tax switch, the
        // best sellers or the clock after SetUp.
        deps.gstEnabled = [this] { return gstEnabled; };
        deps.topSellers = [this] { return topSellers; };
        deps.now = [this] { return localNow; };
        // Nothing runs by itself: the test calls the kept step when it wants the time to have
        // passed. After two requests both delays are listed, but only the second step can be run.
        deps.schedule = [this](QObject *, std::chrono::milliseconds delay, std::function<void()> run) {
            scheduledDelays.append(delay);
            scheduled = std::move(run);
        };
        BillFlowHelper::setDependencies(deps);

        host = new QWidget;
        host->resize(1400, 860);
        stack = new QStackedWidget(host);
        stack->setGeometry(host->rect());
        stack->addWidget(new QWidget(stack)); // the tab's first page
        host->show();
        // A failure here makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        // The pages go while the services they point to still exist; the stack is a child of the
        // host and goes with it.
        delete host.data();
        // Marked for deletion instead of deleted in the loop, because destroying one window can
        // destroy another that is still in this list.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        // deleteLater only posts an event, so it is delivered here to have the widgets gone before
        // the services are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
        // The hooks are static and outlive this object, and the dependencies capture it, so they
        // must not stay set for the next test.
        BillFlowHelper::setDependencies({});
        BillingScreen::setCartPanelFactory({});
        cart.reset();
        products.reset();
        movements.reset();
        OrdersFixture::TearDown();
    }

    // The last delayed step a screen asked for (the header clock's next minute) and every delay.
    std::function<void()> scheduled;
    QList<std::chrono::milliseconds> scheduledDelays;

    static Product dish(const QString &id, const QString &name, double price,
                        const QString &category = QStringLiteral("Starters"),
                        FoodType type = FoodType::veg)
    {
        Product product(name, price, category, QStringLiteral("Food"), type);
        product.id = id;
        product.gstPercent = 5;
        return product;
    }
    static Product tracked(Product product, int stock, int threshold = 10)
    {
        // Works on its own copy, so the dish passed in keeps its settings. A stock of 3 with no
        // threshold given sits under the default of 10.
        product.trackInventory = true;
        product.stockQuantity = stock;
        product.lowStockThreshold = threshold;
        return product;
    }
    static ProductAddOn addOn(const QString &id, const QString &name, double price)
    {
        ProductAddOn a(name, price);
        a.id = id;
        return a;
    }
    static ProductVariant variant(const QString &id, const QString &name, double price)
    {
        ProductVariant v(name, price);
        v.id = id;
        return v;
    }

    // Opens a new quick bill through the bill flow and answers its screen.
    BillingScreen *openBill()
    {
        RestaurantOrder order = syncWait(service->startOrder(OrderContext::quickBill()));
        return openBill(order);
    }
    BillingScreen *openBill(const RestaurantOrder &order, bool replaceCurrent = false)
    {
        syncWait(BillFlowHelper::openOrder(stack, {}, order, BillingSource::newOrder,
                                           replaceCurrent));
        settle();
        // Answers nullptr when the flow left some other page on top.
        return qobject_cast<BillingScreen *>(stack->currentWidget());
    }
    static void settle()
    {
        // Handling one event can queue others, hence several passes. Work waiting on a timer may
        // still be pending afterwards.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QList<CartItem> lines(const BillingScreen *screen) const
    {
        // Reads the stored order, not what the screen shows, so the order must still be in the
        // repository.
        return repository->getById(screen->order().orderId)->items;
    }
    QStringList toasts() const
    {
        QStringList out;
        // The widgets come in no set order, so tests should count or search the messages and not
        // rely on their position.
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *toast = qobject_cast<ScaledAppToast *>(w))
                out << toast->message();
        }
        return out;
    }
    // The dialog shell open now of the given kind, or nullptr.
    template <typename T> T *openDialog() const
    {
        for (QWidget *w : QApplication::allWidgets()) {
            // A closed dialog can linger until its deferred deletion, so hidden ones are passed
            // over. With two visible of the same type, either may be returned.
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CartService> cart;
    // Without a value the cart's rate source answers that there is no rate.
    std::optional<double> gstRate = 5.0;
    bool gstEnabled = true;
    QList<QPair<QString, double>> topSellers;
    BillingDependencies deps;
    // Turns null if a test deletes the window itself, and TearDown then has nothing to delete.
    QPointer<QWidget> host;
    QStackedWidget *stack = nullptr;
};
