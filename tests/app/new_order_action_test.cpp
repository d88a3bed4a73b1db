/*
 * Runs New Order taps as coroutines and checks what becomes of the order that was open before. The
 * first fixture hands its own services to the action and records each bill it is asked to open;
 * the second builds the action from the home screen alone, over the process-wide services. A tap
 * can suspend on a message box and then on a reason dialog, so the tests start it, turn the event
 * loop, press a button in the visible dialog and turn the loop again until the task is ready. What
 * the stores and recorders hold is then compared with the choice made.
 */
#include "app/home_screen.h"
#include "app/home_tab_bar.h"
#include "app/home_tabs.h"
#include "app/new_order_action.h"
#include "app/tab_page_stack.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/billing/cart_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_storage_service.h"
#include "features/orders/active_order_storage.h"
#include "features/orders/order_service.h"
#include "features/orders/ui/order_action_dialogs.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/staff_dependencies.h"

#include "../features/orders/orders_fixture.h"
#include "app/app_fakes.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A signed-in home screen over real order stores; bills open through a recording opener.
class NewOrderActionTest : public OrdersFixture
{
protected:
    // What the recording opener was given. Comparing the stack with the billing tab's own shows
    // where the bill would go, without building a bill page.
    struct Opened
    {
        QString orderId;
        BillingSource source;
        TabPageStack *stack;
    };

    // The base fixture goes first, since the services below are built over its stores. The home
    // screen follows once the opener and the sign-in are set, and the action comes last because it
    // needs the home screen.
    void SetUp() override
    {
        OrdersFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        HomeTabs::reset();
        // An empty restore keeps the starting home screen from bringing an earlier order back to
        // the cart; RestartedHomeTest leaves this out on purpose.
        HomeTabs::setCartRestore([] {});
        // Finishes at once, so a tap can run to its end with no bill page. The lambda holds the
        // fixture's address, which is why TearDown resets HomeTabs.
        HomeTabs::setBillOpener([this](TabPageStack *stack, HomeTabs::NavigationCallback,
                                       RestaurantOrder order, BillingSource source) -> QCoro::Task<> {
            opened.append({order.orderId, source, stack});
            co_return;
        });
        // Ravi is the staff member at the till: a cancel is filed in his name.
        settings = std::make_unique<SettingsService>(nullptr, &sync, nullptr);
        syncWait(settings->loadSettings());
        // The callback gets the settings by const reference, so the change is made on a copy and
        // handed back.
        settings->updateSettings([](const AppSettings &s) {
            AppSettings at = s;
            at.cashiers = {u"Ravi"_s};
            at.selectedCashier = u"Ravi"_s;
            return at;
        });
        // Built in order of need: the history takes the summaries, and the order service takes the
        // history and the audit log. TearDown frees them in reverse.
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(box(OrderStorageService::MetadataBoxName),
                                                        *summaries);
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        // These are raw pointers kept in a process-wide place; TearDown sets them to null before
        // the objects are freed.
        StaffDependencies::setForTesting(nullptr, settings.get(), audit.get());
        steps = std::make_unique<OrderService>(*repository, history.get(), audit.get(),
                                               tables.get(), service.get(), &rooms);
        // Reads localNow at each call. filed() picks its month box by the same value, so a cancel
        // and the lookup after it agree on the month.
        steps->setClock([this] { return localNow; });
        auth.setStatusForTest(AuthStatus::loggedIn);
        window = new QWidget;
        window->resize(1280, 720);
        home = new HomeScreen(&auth, window);
        home->resize(window->size());
        window->show();
        // A failed assert here ends SetUp and GoogleTest skips the test body, but TearDown still
        // runs, so it has to cope with a half-built fixture.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        action = new NewOrderAction(home, service.get(), repository.get(), steps.get());
    }
    // Widgets go before the services they were given, and the base fixture's stores go last, after
    // everything built over them.
    void TearDown() override
    {
        // Takes the home screen, its child, along. The pointer is null if SetUp stopped early, and
        // deleting null does nothing.
        delete window.data();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        // processEvents() does not deliver deferred deletes, so they are sent by hand. A dialog
        // left over would otherwise reach the next test, where question() looks through every
        // widget.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HomeTabs::reset();
        ScaledAppToast::setScheduler({});
        StaffDependencies::setForTesting(nullptr, nullptr, nullptr);
        steps.reset();
        audit.reset();
        history.reset();
        summaries.reset();
        settings.reset();
        OrdersFixture::TearDown();
    }
    // One resumed step can post the next, so a single pass may not be enough. This waits for no
    // condition; callers that need the tap finished repeat it up to 50 times, at most 250 passes,
    // so a stuck tap fails the test and does not hang it.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Looks through all widgets, so the box is found whether it is a window of its own or a child.
    // The visibility check passes over a box already answered but not yet deleted.
    KavrelMessageBox *question() const
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *box = qobject_cast<KavrelMessageBox *>(w); box && box->isVisible())
                return box;
        return nullptr;
    }
    // The reason question "No" asks before a bill is cancelled, or nullptr.
    static CancelOrderDialog *reasonQuestion()
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *d = qobject_cast<CancelOrderDialog *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    // The cancelled record filed this month for the order, or an empty object.
    QJsonObject filed(const QString &orderId) const
    {
        // A missing box and an unknown id both end as an empty object, so isEmpty() on the result
        // means that nothing was filed for the order in that month.
        const Store *month = HiveService::box(OrderStorageService::boxNameForMonth(localNow));
        return month ? month->value(orderId).toObject() : QJsonObject();
    }
    // The returned order was taken before its line was added. Use it for its id, and read the
    // repository again for the order with the line.
    RestaurantOrder orderWithALine()
    {
        RestaurantOrder order = syncWait(service->startQuickBillOrder());
        CartItem line;
        line.product = Product(u"Tea"_s, 20, u"Drinks"_s, u"Food"_s, FoodType::veg);
        service->replaceOrderItems(order.orderId, {line});
        return order;
    }

    GatedAuth auth;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<OrderService> steps;
    // Owns the home screen through the parent link, so the plain home pointer must not be used
    // once this is deleted.
    QPointer<QWidget> window;
    HomeScreen *home = nullptr;
    NewOrderAction *action = nullptr;
    QList<Opened> opened;
};

} // namespace

// No order with lines is open here, so the tap reaches the opener without a question.
TEST_F(NewOrderActionTest, OpensAQuickBillOnTheBillingTab)
{
    // A QCoro task starts running on the call itself, so the action is already busy before the
    // event loop turns.
    QCoro::Task<> tap = action->handleNewOrderTap();
    EXPECT_TRUE(action->isRunning());
    for (int i = 0; i < 50 && !tap.isReady(); ++i)
        settle();
    ASSERT_TRUE(tap.isReady());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].source, BillingSource::newOrder);
    EXPECT_EQ(opened[0].stack, home->pageStack(HomeTab::billing));
    EXPECT_EQ(home->currentTab(), HomeTab::billing);
    EXPECT_EQ(service->currentOrderId(), opened[0].orderId);
    EXPECT_FALSE(action->isRunning());

    // The empty draft is taken again rather than a second order made.
    QCoro::Task<> again = action->handleNewOrderTap();
    for (int i = 0; i < 50 && !again.isReady(); ++i)
        settle();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].orderId, opened[0].orderId);
}

// A bill with lines leaves this till only as a filed cancel: "No" asks why and cancels it with
// that reason (its closed copy goes to the account and the other tills). A local delete came
// back from the other till a moment later, or left the tills apart for good while it was
// offline. Kept when asked why, the bill stays and New Order ends there.
TEST_F(NewOrderActionTest, AnOrderWithLinesLeavesOnlyByACancelWithItsReason)
{
    // What happens at the reason dialog: it never appears, it is filled in and confirmed, or its
    // keep button is pressed.
    enum class Reason
    {
        none,
        given,
        kept
    };
    // Cancelling and going on are separate outcomes: the first two rows keep the order and still
    // open a new bill, the third cancels and opens one, the last does neither.
    struct Case
    {
        const char *name;
        const char *button; // nullptr: the question is closed
        Reason reason;
        bool cancelled;
        bool goesOn;
    };
    const Case cases[] = {
        {"yes keeps it", "Yes", Reason::none, false, true},
        {"closed keeps it", nullptr, Reason::none, false, true},
        {"no with a reason cancels it", "No", Reason::given, true, true},
        {"no, then keep, keeps it", "No", Reason::kept, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so the records are emptied for each; the count of one opened
        // bill and the search for a cancelled copy then speak of this row only.
        opened.clear();
        sync.clear();
        const RestaurantOrder left = orderWithALine();
        // Read back after the line was added. A kept order is compared with it field by field
        // through toMap(), so any change made along the way shows.
        const RestaurantOrder before = *repository->getById(left.orderId);
        QCoro::Task<> tap = action->handleNewOrderTap();
        settle();
        KavrelMessageBox *box = question();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->message(), u"This order has items which are not saved."_s);
        EXPECT_EQ(box->titleBar()->title(), u"Unsaved Order"_s);
        EXPECT_EQ(box->shownDetail(), u"Do you want to save it?"_s);
        // A second tap while the question is open does nothing.
        QCoro::Task<> second = action->handleNewOrderTap();
        // Ready with no turn of the event loop: the second tap is dropped, not queued behind the
        // first.
        EXPECT_TRUE(second.isReady());
        if (c.button)
            box->button(QString::fromLatin1(c.button))->click();
        else
            box->closeWithoutValue();
        settle();
        // Looked up only after the first question is answered, because the reason dialog opens as
        // a result of that answer.
        CancelOrderDialog *why = reasonQuestion();
        if (c.reason == Reason::none) {
            EXPECT_EQ(why, nullptr);
        } else {
            ASSERT_NE(why, nullptr);
            EXPECT_TRUE(why->subject().startsWith(left.orderId)) << why->subject().toStdString();
            // The action stays busy through the second question too, not just the first.
            EXPECT_TRUE(action->isRunning());
            if (c.reason == Reason::given) {
                // Typed with spaces around it; the filed record and the pushed copy are both
                // expected to hold "guest left" without them.
                QTest::keyClicks(why->reasonField(), u"  guest left "_s);
                QTest::mouseClick(why->confirmButton(), Qt::LeftButton);
            } else {
                QTest::mouseClick(why->keepButton(), Qt::LeftButton);
            }
        }
        for (int i = 0; i < 50 && !tap.isReady(); ++i)
            settle();
        ASSERT_TRUE(tap.isReady());
        EXPECT_FALSE(action->isRunning());

        // Read for every row: a cancel must have filed a record, and a kept order must not have.
        const QJsonObject record = filed(left.orderId);
        if (c.cancelled) {
            // A cancel shows in three places: the order is gone from the open ones, its closed
            // status is cancelled, and the month's record has the reason and the cashier chosen in
            // SetUp.
            EXPECT_FALSE(repository->getById(left.orderId).has_value());
            EXPECT_EQ(repository->closedStatus(left.orderId), OrderStatus::cancelled);
            EXPECT_EQ(record.value(u"status"_s).toString(), u"cancelled"_s);
            EXPECT_EQ(record.value(u"voidReason"_s).toString(), u"guest left"_s);
            EXPECT_EQ(record.value(u"voidedBy"_s).toString(), u"Ravi"_s);
            // The closed copy, with its reason, is handed to the account's push.
            const auto closedCopy = std::find_if(
                sync.pushedMaps.cbegin(), sync.pushedMaps.cend(), [](const QJsonObject &m) {
                    return m.value(u"status"_s).toString() == u"cancelled"_s;
                });
            ASSERT_NE(closedCopy, sync.pushedMaps.cend())
                << sync.pushed.join(u", "_s).toStdString();
            // The copy above is found by status alone; this ties the push to the order that was
            // left.
            EXPECT_TRUE(sync.pushed.contains(u"order "_s + left.orderId));
            EXPECT_EQ(closedCopy->value(u"voidReason"_s).toString(), u"guest left"_s);
        } else {
            // Kept means untouched everywhere: the same content, no closed status, no tombstone
            // and no filed record.
            const std::optional<RestaurantOrder> kept = repository->getById(left.orderId);
            ASSERT_TRUE(kept.has_value());
            EXPECT_EQ(kept->toMap(), before.toMap());
            EXPECT_FALSE(repository->closedStatus(left.orderId).has_value());
            EXPECT_FALSE(repository->hasTombstone(left.orderId));
            EXPECT_TRUE(record.isEmpty());
        }
        if (c.goesOn) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_NE(opened[0].orderId, left.orderId);
        } else {
            // Keeping the bill at the reason dialog ends the tap, so nothing was opened and the
            // same order is still the current one.
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(service->currentOrderId(), left.orderId);
        }
    }
}

// The order moved on while a question was open (sent to the kitchen elsewhere): No leaves it.
// Still open when the reason is given, it is cancelled and its table is free again.
TEST_F(NewOrderActionTest, NoCancelsOnlyAnOrderThatIsStillOpen)
{
    // The moment the order changes, measured against the two questions: before the first is
    // answered, while the second is open, or not at all.
    enum class Moved
    {
        beforeNo,
        whileAskedWhy,
        never
    };
    // Each row has a table of its own, because the first two leave theirs running with the order
    // still on it.
    struct Case
    {
        const char *name;
        Moved moved;
        int table;
    };
    const Case cases[] = {
        {"sent to the kitchen before No", Moved::beforeNo, 6},
        {"sent to the kitchen while asked why", Moved::whileAskedWhy, 7},
        {"still open", Moved::never, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        addTable(c.table);
        const RestaurantOrder atTable = syncWait(service->startTableOrder(c.table));
        CartItem line;
        line.product = Product(u"Tea"_s, 20, u"Drinks"_s, u"Food"_s, FoodType::veg);
        service->replaceOrderItems(atTable.orderId, {line});
        // The tap asks about the current order. One that is merely open raises no question, as the
        // restart test at the end shows.
        service->setCurrentOrder(atTable.orderId);
        // Saves straight to the repository, past the service and the action, so the tap can learn
        // of the change only by reading the order again.
        const auto sendToKitchen = [&] {
            RestaurantOrder moved = *repository->getById(atTable.orderId);
            moved.status = OrderStatus::preparing;
            repository->save(moved);
        };

        QCoro::Task<> tap = action->handleNewOrderTap();
        settle();
        ASSERT_TRUE(question());
        // The box is already on screen, so the order's state when the question was put no longer
        // counts; it has to be looked at after No.
        if (c.moved == Moved::beforeNo)
            sendToKitchen();
        question()->button(u"No"_s)->click();
        settle();
        if (c.moved == Moved::beforeNo) {
            EXPECT_EQ(reasonQuestion(), nullptr) << "asked why for an order no longer open";
        } else {
            ASSERT_NE(reasonQuestion(), nullptr);
            // Here the reason dialog is open before the order moves. The reason is still typed and
            // confirmed below, yet the order must stay as the kitchen has it, so the state is read
            // once more before cancelling.
            if (c.moved == Moved::whileAskedWhy)
                sendToKitchen();
            QTest::keyClicks(reasonQuestion()->reasonField(), u"guest left"_s);
            QTest::mouseClick(reasonQuestion()->confirmButton(), Qt::LeftButton);
        }
        for (int i = 0; i < 50 && !tap.isReady(); ++i)
            settle();
        ASSERT_TRUE(tap.isReady());
        // All three rows go on to a new bill, even where nothing was cancelled. Only keeping the
        // order at the reason dialog stops the tap.
        EXPECT_EQ(opened.size(), 1);

        const TableModel table = *tables->getTable(c.table);
        if (c.moved == Moved::never) {
            EXPECT_FALSE(repository->getById(atTable.orderId).has_value());
            EXPECT_EQ(repository->closedStatus(atTable.orderId), OrderStatus::cancelled);
            // The cancel also frees the table and tells the room recorder to release the order.
            EXPECT_EQ(table.status, TableStatus::available);
            EXPECT_TRUE(rooms.calls.contains(u"release "_s + atTable.orderId));
        } else {
            ASSERT_TRUE(repository->getById(atTable.orderId).has_value());
            EXPECT_EQ(repository->getById(atTable.orderId)->status, OrderStatus::preparing);
            EXPECT_FALSE(repository->closedStatus(atTable.orderId).has_value());
            // The table must still be running and point at the order; freeing it would part the
            // two while the kitchen is at work.
            EXPECT_EQ(table.status, TableStatus::running);
            EXPECT_EQ(table.activeOrderId, atTable.orderId);
        }
    }
}

namespace {

// The home screen as it starts after a restart: the process-wide cart, order store and open-order
// service over the real stores of a fresh data folder, and the cart restore of the application.
class RestartedHomeTest : public OrdersFixture
{
protected:
    // Does not build the home screen. The test stores its orders first and then calls startHome(),
    // as a restart would find them.
    void SetUp() override
    {
        OrdersFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        HomeTabs::reset(); // the application's own cart restore
        HomeTabs::setBillOpener([this](TabPageStack *, HomeTabs::NavigationCallback,
                                       RestaurantOrder order, BillingSource) -> QCoro::Task<> {
            opened.append(order.orderId);
            co_return;
        });
        // Gives the process-wide service a fixed device id, so it does not depend on the machine
        // the test runs on.
        ActiveOrderService::instance().setDeviceIdSource(
            []() -> QCoro::Task<QString> { co_return u"9b1e77c0-0000"_s; });
        auth.setStatusForTest(AuthStatus::loggedIn);
    }
    // The window is null when a test never called startHome(); the rest follows the same order as
    // in the first fixture.
    void TearDown() override
    {
        delete window.data();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HomeTabs::reset();
        ScaledAppToast::setScheduler({});
        OrdersFixture::TearDown();
    }
    void startHome()
    {
        window = new QWidget;
        window->resize(1280, 720);
        home = new HomeScreen(&auth, window);
        home->resize(window->size());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The same search as question() in the first fixture, reduced to whether a box is showing.
    static bool asked()
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *box = qobject_cast<KavrelMessageBox *>(w); box && box->isVisible())
                return true;
        return false;
    }

    GatedAuth auth;
    QPointer<QWidget> window;
    HomeScreen *home = nullptr;
    QStringList opened;
};

} // namespace

// A table order with lines was the open bill when the application closed. After the restart the
// cart is bound to it again, but it is not the current order: "New Order" opens a fresh quick bill
// without asking about that order's lines, so no "No" can delete a running table order.
TEST_F(RestartedHomeTest, TheOpenOrderComesBackToTheCartNotAsTheCurrentOrder)
{
    addTable(4);
    const RestaurantOrder atTable = syncWait(service->startTableOrder(4));
    CartItem line;
    line.product = Product(u"Tea"_s, 20, u"Drinks"_s, u"Food"_s, FoodType::veg);
    service->replaceOrderItems(atTable.orderId, {line});
    // Without a stored id there would be nothing to restore, and the checks after the start would
    // prove nothing.
    ASSERT_EQ(ActiveOrderStorage::restoreActiveOrderId(), atTable.orderId);

    startHome();
    settle();
    // The two are separate: the cart is bound to the table order while the service has no current
    // order, and New Order goes by the latter.
    EXPECT_EQ(CartService::instance().boundOrderId(), atTable.orderId);
    EXPECT_FALSE(ActiveOrderService::instance().currentOrderId().has_value());

    // No services are passed, so the action works with the process-wide ones, as in the
    // application.
    auto *action = new NewOrderAction(home);
    QCoro::Task<> tap = action->handleNewOrderTap();
    for (int i = 0; i < 50 && !tap.isReady(); ++i) {
        settle();
        // An open question would keep the tap from ever getting ready, so the loop stops early and
        // the check below names the cause.
        if (asked())
            break;
    }
    EXPECT_FALSE(asked()) << "New Order asked about the old table order";
    ASSERT_TRUE(tap.isReady());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_NE(opened[0], atTable.orderId);
    // The old order must still be stored and still hold its table, besides not being the one
    // opened.
    EXPECT_TRUE(repository->getById(atTable.orderId).has_value());
    EXPECT_EQ(tables->getTable(4)->activeOrderId, atTable.orderId);
}
