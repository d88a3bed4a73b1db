/*
 * Puts the running-orders board in a real window over a stored set of orders, while time, the
 * tick, delayed calls and order actions are all in the test's hands. A test stores its orders,
 * opens the board, then moves the clock or clicks, and reads the outcome from the tiles or from
 * what the fixture recorded. The board reaches the fixture through callbacks that read its fields
 * when called, so a change to the settings or the clock counts from the next call on. The window
 * owns the board and has to go before the repository does.
 */
#pragma once

#include "../orders_fixture.h"

#include "core/theme/theme_controller.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/orders/ui/active_orders_screen.h"
#include "features/orders/ui/active_orders_screen_state.h"
#include "features/orders/ui/board_cell.h"
#include "features/orders/ui/docket_order_tile.h"
#include "features/orders/ui/order_ledger_row.h"
#include "features/orders/ui/order_status_theme.h"
#include "features/orders/ui/scaled_order_details_sheet.h"

#include "design/buttons/flat_dialog_button.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

// Records what the board's actions were asked to do.
class RecordingRunner final : public BoardOrderActionRunner
{
public:
    // One entry per call, in call order, as verb and order id, for example "kot A1". Nothing is
    // done to the order itself, so its stored status stays as it was after a click.
    QStringList calls;
    void kotAndPrint(QWidget *, const RestaurantOrder &o) override { calls << QStringLiteral("kot ") + o.orderId; }
    void markReady(QWidget *, const RestaurantOrder &o) override { calls << QStringLiteral("ready ") + o.orderId; }
    void serveOrComplete(QWidget *, const RestaurantOrder &o) override
    {
        calls << QStringLiteral("serve ") + o.orderId;
    }
    void quickSettle(QWidget *, const RestaurantOrder &o) override { calls << QStringLiteral("settle ") + o.orderId; }
    void roomServiceSettle(QWidget *, const RestaurantOrder &o) override
    {
        calls << QStringLiteral("room settle ") + o.orderId;
    }
    void reprintKot(QWidget *, const RestaurantOrder &o) override { calls << QStringLiteral("reprint kot ") + o.orderId; }
    void reprintBill(QWidget *, const RestaurantOrder &o) override
    {
        calls << QStringLiteral("reprint bill ") + o.orderId;
    }
    void assignRider(QWidget *, const RestaurantOrder &o) override { calls << QStringLiteral("rider ") + o.orderId; }
    void cancel(QWidget *, const RestaurantOrder &o) override { calls << QStringLiteral("cancel ") + o.orderId; }
};

// Real running-order store in a fresh data folder, the board with a hand-driven clock, ticker and
// flash timer, in a shown window.
class BoardFixture : public OrdersFixture
{
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        // The controller is shared by the whole process; TearDown() sets light again so that a
        // test which switches the mode does not pass it on.
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        host = new QWidget;
        host->resize(1400, 900);
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        host->show();
        // A failed ASSERT in SetUp() makes gtest skip the test body, but TearDown() still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        // Takes the board with it, as the window's child, while the repository the board points at
        // still exists. If a test has already deleted the window, the QPointer is null and this
        // does nothing.
        delete host.data();
        // Deletion is deferred because one top-level widget may own another: deleting at once
        // could leave a dangling pointer in the list being walked.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        // Carries out the deferred deletions now, before the base fixture takes its stores down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        OrdersFixture::TearDown();
    }

    // A delayed call the board asked for. It runs only if the test calls fn, and cancelling merely
    // sets the flag, so the test has to look at cancelled itself.
    struct Scheduled
    {
        int ms;
        std::function<void()> fn;
        bool cancelled = false;
    };

    ActiveOrdersDependencies deps()
    {
        ActiveOrdersDependencies d;
        d.orders = repository.get();
        d.settings = [this] { return settings; };
        d.now = [this] { return localNow; };
        d.startTicker = [this](QObject *, std::function<void()> tick) { ticker = std::move(tick); };
        d.schedule = [this](QObject *, int ms, std::function<void()> fn) {
            // Shared between the list and the cancel function, so cancelling still works after a
            // test has cleared the list.
            auto entry = std::make_shared<Scheduled>(Scheduled{ms, std::move(fn)});
            scheduled.append(entry);
            return std::function<void()>([entry] { entry->cancelled = true; });
        };
        d.openOrder = [this](const RestaurantOrder &o) { opened << o.orderId; };
        d.actions = &runner;
        return d;
    }

    ActiveOrdersScreen *openBoard(int width = 1400, int token = 0, int highlight = 0)
    {
        // Sized before the board is built, so that its first layout already sees the width under
        // test.
        host->resize(width, 900);
        screen = new ActiveOrdersScreen(deps(), host);
        host->layout()->addWidget(screen);
        screen->setInputs(token, highlight);
        settle();
        return screen;
    }

    static void settle()
    {
        // Handling one event can post further ones, such as a layout request followed by a
        // repaint, hence several passes.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // Moves the clock on and lets the one-second tick run.
    void advance(int seconds)
    {
        // Both clocks move by the same amount and so keep their distance. The tick runs once
        // however large the step: advance(90) is one tick that finds the time 90 seconds later.
        localNow = localNow.addSecs(seconds);
        utcNow = utcNow.addSecs(seconds);
        if (ticker)
            ticker();
        settle();
    }

    static CartItem line(const QString &name, double price, int qty)
    {
        CartItem item;
        item.product.id = name;
        item.product.name = name;
        item.product.price = price;
        item.qty = qty;
        return item;
    }

    // A stored order of the given type and status, created minutesAgo before now.
    RestaurantOrder store(const QString &id, OrderContext context, OrderStatus status,
                          int minutesAgo, QList<CartItem> items = {line(QStringLiteral("Tea"), 20, 1)})
    {
        RestaurantOrder o = RestaurantOrder::create(id, std::move(context),
                                                    localNow.addSecs(-60LL * minutesAgo));
        o.status = status;
        o.items = std::move(items);
        repository->save(o);
        // A millisecond passes after each save, so two orders stored in a row do not meet the same
        // utcNow.
        utcNow = utcNow.addMSecs(1);
        // Read back from the repository, so the test compares against what was stored rather than
        // the local copy.
        return *repository->getById(id);
    }

    static OrderContext delivery(const QString &name = QStringLiteral("Ravi"))
    {
        OrderContext c = OrderContext::quickBill();
        c.type = OrderType::delivery;
        c.customerName = name;
        return c;
    }

    // Keeps the order of the list, so comparing the result checks the sorting as well as the
    // contents.
    static QStringList idsOf(const QList<DocketOrderTile *> &tiles)
    {
        QStringList ids;
        for (auto *t : tiles)
            ids << t->inputs().order.orderId;
        return ids;
    }
    static QStringList idsOf(const QList<OrderLedgerRow *> &rows)
    {
        QStringList ids;
        for (auto *r : rows)
            ids << r->inputs().order.orderId;
        return ids;
    }

    QPointer<QWidget> host;
    QPointer<ActiveOrdersScreen> screen;
    AppSettings settings;
    std::function<void()> ticker;
    QList<std::shared_ptr<Scheduled>> scheduled;
    QStringList opened;
    RecordingRunner runner;
};
