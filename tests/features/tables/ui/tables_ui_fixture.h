/*
 * Lets tests drive the dashboard and see what it asked of the outside. deps() wires the fixture's
 * services, clock and recording callbacks together, showDashboard puts a screen over them into
 * host, and settle turns the event loop until queued work is done. Tests steer by changing shared
 * members such as localNow, dayMetrics or cockpit.items, and read calls back from the counters and
 * lists. Services must exist before deps() is called and must outlive the window.
 */
#pragma once

#include "../../orders/orders_fixture.h"

#include "core/theme/theme_controller.h"
#include "design/dialogs/dialog_title_bar_close_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/ui/table_dashboard_screen.h"
#include "features/tables/ui/table_dashboard_screen_state.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

// Settles by what the real quick settle does to the stores once paid, and records each call.
class RecordingSettler final : public TableSettler
{
public:
    explicit RecordingSettler(TableService &tables) : m_tables(tables) {}
    QCoro::Task<bool> settle(QWidget *, RestaurantOrder order) override
    {
        // Recorded before the answer is looked at, so a settle that ends unpaid is listed too.
        calls << order.orderId;
        if (answer)
            m_tables.settleOrder(order.orderId);
        co_return answer;
    }
    QStringList calls;
    // Set to false to play a payment that did not go through: the call is recorded, the stores
    // stay as they are and the dashboard gets false.
    bool answer = true;

private:
    TableService &m_tables;
};

// Gives back the items set by the test whatever the orders are; of those it notes only how many
// came.
class RecordingCockpit final : public DashboardCockpitSource
{
public:
    CockpitMetrics build(const QList<OrderRecord> &orders) override
    {
        ++builds;
        lastOrderCount = static_cast<int>(orders.size());
        CockpitMetrics metrics;
        metrics.attentionItems = items;
        return metrics;
    }
    QList<AttentionItem> items;
    int builds = 0;
    // Starts at -1 to tell "not built yet" from a build with 0 orders.
    int lastOrderCount = -1;
};

// Real stores in a fresh data folder (tables, floors, running orders, catalogue), the dashboard's
// seams recorded (quick settle, the cockpit, the day figures, the tick, navigation and the bill
// opening), and a shown window to put the dashboard in.
class TablesUiFixture : public OrdersFixture
{
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        // Without animations a few turns of the event loop are enough to reach the final look.
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        // The controller is one instance for the whole process, so the mode is set again in case
        // an earlier test left it dark.
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds,
                                        std::function<void()>) {}); // toasts stay to be read
        // The products are given a pointer to the movements, and the cart one to the products,
        // which fixes the order here and the reverse order in TearDown.
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        products->setActorSource([] { return QString(); });
        cart = std::make_unique<CartService>(repository.get(), products.get());
        settler = std::make_unique<RecordingSettler>(*tables);
        // A window without a parent. The QPointer does not own it, so TearDown deletes it.
        host = new QWidget;
        host->resize(1500, 900);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        // The window goes first, since the screen inside it holds plain pointers to the services
        // reset below.
        delete host.data();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        // deleteLater only queues the deletions. Sending them here destroys leftover dialogs and
        // toasts now, while the services are still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The scheduler belongs to the class and not to one toast, so the one from SetUp would
        // otherwise carry over into later tests.
        ScaledAppToast::setScheduler({});
        settler.reset();
        cart.reset();
        products.reset();
        movements.reset();
        OrdersFixture::TearDown();
    }

    // Holds plain pointers and callbacks that capture this, so the result is good only until
    // TearDown.
    TableDashboardDependencies deps()
    {
        TableDashboardDependencies d;
        d.tables = tables.get();
        d.floors = floors.get();
        d.orders = repository.get();
        d.activeOrders = service.get();
        d.products = products.get();
        d.cart = cart.get();
        d.floorOrder = &box(FloorDisplayOrder::BoxName);
        d.cockpit = &cockpit;
        d.settler = settler.get();
        // Returns the figures as they are at the time of the call, so a test can change dayMetrics
        // and see the new values at the next load.
        d.loadDayMetrics = [this] {
            ++dayLoads;
            return dayMetrics;
        };
        d.now = [this] { return localNow; };
        // No timer is started. The tick is kept, and a test calls ticker() when it wants one,
        // usually after moving localNow.
        d.startTicker = [this](QObject *, std::function<void()> tick) { ticker = std::move(tick); };
        d.navigate = [this](int tab) { navigations << tab; };
        d.openOrder = [this](RestaurantOrder order) -> QCoro::Task<> {
            opened << order.orderId;
            co_return;
        };
        return d;
    }

    // The dashboard over `d`, shown in the window; it opens once the event loop turns.
    TableDashboardScreen *showDashboard(const TableDashboardDependencies &d)
    {
        screen = new TableDashboardScreen(d, host);
        screen->setRefreshCounter(0);
        // A widget has room for one layout, so this is meant to be called once in a test.
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        screen->show();
        return screen;
    }
    // The dashboard, shown in the window and opened (floors seeded, figures loaded).
    TableDashboardScreen *openDashboard()
    {
        showDashboard(deps());
        settle();
        return screen;
    }

    // One round is often not enough, because handling an event can queue another, such as a
    // resumed coroutine or a repaint. It does not wait for time to pass, so a timer with a delay
    // may still be pending afterwards.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    void addDish()
    {
        Product dish(QStringLiteral("Masala Dosa"), 120, QStringLiteral("Mains"), QStringLiteral("Food"), FoodType::veg);
        dish.id = QStringLiteral("dosa");
        products->save(dish);
    }

    // A running order on the table with the given lines, started minutesAgo.
    RestaurantOrder runningOrder(int number, int minutesAgo, int lines = 0, double amount = 0)
    {
        RestaurantOrder order = RestaurantOrder::create(
            QStringLiteral("ORD-T%1").arg(number), OrderContext::dineIn(QString::number(number)),
            localNow.addSecs(-60 * minutesAgo));
        for (int i = 0; i < lines; ++i) {
            CartItem item;
            item.product.id = QStringLiteral("p%1").arg(i);
            item.product.name = QStringLiteral("Dish %1").arg(i);
            item.product.price = 100;
            order.items << item;
        }
        // The order is stored before a table points to it, so a dashboard that reacts to the link
        // can find it.
        repository->save(order);
        tables->linkOrderToTable(order, number);
        if (amount > 0) {
            // Read again after the linking, as saving a copy from before would undo the link. With
            // an amount of 0 the table keeps what linking gave it.
            TableModel t = *tables->getTable(number);
            t.amount = amount;
            tables->save(t);
        }
        return order;
    }

    QStringList toasts() const
    {
        QStringList out;
        // Looks through all widgets of the application, as a toast need not be a child of host.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *toast = qobject_cast<ScaledAppToast *>(w))
                out << toast->message();
        return out;
    }
    // The first visible dialog of the type, or null if there is none. The visibility check passes
    // over dialogs that are closed but not yet deleted.
    template <typename T> T *openDialog() const
    {
        QCoreApplication::processEvents();
        for (QWidget *w : QApplication::allWidgets())
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // The widget must not be null, as its rectangle is read for the centre point.
    static void click(QWidget *w)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CartService> cart;
    std::unique_ptr<RecordingSettler> settler;
    RecordingCockpit cockpit;
    DashboardMetrics dayMetrics;
    int dayLoads = 0;
    std::function<void()> ticker;
    QList<int> navigations;
    QStringList opened;
    // Both become null by themselves when the window is deleted, because the screen is a child of
    // host.
    QPointer<QWidget> host;
    QPointer<TableDashboardScreen> screen;
};
