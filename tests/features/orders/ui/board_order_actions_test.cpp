// The board's actions over real stores: the kitchen ticket on a loopback printer, the stage
// steps, quick settle through the payment dialog, the rider and cancel dialogs and the PIN typed.
#include "features/checkout/ui/checkout_ui_fixture.h"

#include "core/storage/secure_storage.h"
#include "features/checkout/ui/payment_confirmation_dialog.h"
#include "features/orders/customer_receipt_reprint_service.h"
#include "features/orders/kot_reprint_service.h"
#include "features/orders/order_service.h"
#include "features/orders/ui/active_order_actions.h"
#include "features/orders/ui/active_orders_screen.h"
#include "features/orders/ui/docket_order_tile.h"
#include "features/orders/ui/order_action_dialogs.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/printing/receipt_print_queue.h"
#include "features/printing/tcp_printer_connection.h"
#include "features/printing/ui/widget_print_context.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/employee_pin_service.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/flat_pin_dialog_shell.h"
#include "features/tables/ui/confirm_dialogs.h"
#include "models/audit_log_entry.h"
#include "support/loopback_printer.h"
#include "support/till_authors.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The folio payment of a room-service order: records what it was asked, then pays (the order
// leaves the running store) or fails.
class PayingRooms final : public RoomOrderLink
{
public:
    // Not owned, and needed before a payment succeeds, since the paid order is removed through it;
    // SetUp() fills it in.
    OrderRepository *orders = nullptr;
    bool fail = false;
    QList<RestaurantOrder> paid;
    // The failure is thrown before anything is recorded or removed, so a failed payment leaves
    // both the list and the running store as they were. On success the order is kept exactly as
    // the caller passed it, which lets a test see whether the caller used a fresh copy or an old
    // one.
    bool markFolioOrderPaid(const RestaurantOrder &order, PaymentMethod method) override
    {
        if (fail)
            throw AppException(u"folio store unavailable"_s);
        EXPECT_EQ(method, PaymentMethod::cash);
        paid << order;
        orders->remove(order.orderId);
        return true;
    }
};

// Builds the board's actions on real services, with a loopback printer at the far end and only the
// folio payment replaced. A test starts an action with start(), answers the dialogs it opens,
// calls waitFor() and then reads the stores, because the action is a coroutine that is usually
// still suspended when start() returns.
class BoardOrderActionsTest : public CheckoutUiFixture
{
protected:
    void SetUp() override
    {
        // Reset here and again at the end of TearDown(), so that what one test keeps in secure
        // storage does not reach the next.
        SecureStorage::resetForTesting();
        CheckoutUiFixture::SetUp();
        settingsService = std::make_unique<SettingsService>(nullptr, &sync, nullptr);
        syncWait(settingsService->loadSettings());
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        // Hands out plain pointers to objects this fixture owns, so they have to be withdrawn in
        // TearDown() before those objects are destroyed.
        StaffDependencies::setForTesting(nullptr, settingsService.get(), audit.get());
        orderService = std::make_unique<OrderService>(*orders, history.get(), audit.get(),
                                                      tables.get(), active.get());
        // The clock stands still unless a test moves it, so times written by the service can be
        // compared with now for equality.
        orderService->setClock([this] { return now; });
        // The callback answers that there is no printer configuration, so a test has no printer
        // until it calls addPrinter().
        profiles = std::make_unique<PrinterProfileRepository>(
            &box(PrinterProfileRepository::BoxName), [] { return std::optional<PrinterConfig>(); });
        PrinterManager::Dependencies printDeps;
        // The address comes from the profile but the port from the loopback printer, so a ticket
        // takes the real socket route and ends in this process.
        printDeps.makeConnection = [port = printer.port()](const PrinterProfile &p) {
            return std::make_shared<TcpPrinterConnection>(p.value, port);
        };
        PrinterManager::Timing timing;
        // Keeps the pause between attempts short, so a test with a refusing printer does not wait
        // for real.
        timing.retryPause = 1ms;
        manager = std::make_unique<PrinterManager>(printDeps, timing);
        queue = std::make_unique<PrinterManagerQueue>(*manager);
        // Settings and time are passed as functions, not values: a test that changes the cashier
        // or the clock after SetUp() is seen by the services.
        const ReprintServices reprints{profiles.get(), queue.get(), audit.get(),
                                       [this] { return settings; }, [this] { return now; }};
        kot = std::make_unique<KotReprintService>(reprints);
        bill = std::make_unique<CustomerReceiptReprintService>(reprints);
        roomLink.orders = orders.get();
        actions = std::make_unique<ActiveOrderActions>(ActiveOrderActionDependencies{
            .orders = orders.get(),
            .orderService = orderService.get(),
            .kot = kot.get(),
            .bill = bill.get(),
            .rooms = &roomLink,
            .settings = [this] { return settings; },
        });
        // The parent handed to the actions for their dialogs, and the place where a test can put a
        // board.
        view = new QWidget(host->window);
        auto *layout = new QVBoxLayout(host->window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        view->show();
        settleEvents();
    }
    void TearDown() override
    {
        // Removes dialogs a test left open. The host window is left out because the base fixture
        // still uses it.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != host->window)
                w->deleteLater();
        settleEvents();
        // Users go before what they use: the actions hold plain pointers to the services below,
        // and the queue refers to the manager. The stores of the base fixture are still alive
        // here, as its TearDown() comes later.
        actions.reset();
        bill.reset();
        kot.reset();
        queue.reset();
        manager.reset();
        profiles.reset();
        orderService.reset();
        // Withdrawn while the audit log and the settings service still exist, so nothing can reach
        // them through StaffDependencies once they are destroyed below.
        StaffDependencies::setForTesting(nullptr, nullptr, nullptr);
        CheckoutUiFixture::TearDown();
        audit.reset();
        settingsService.reset();
        SecureStorage::resetForTesting();
    }

    // Has to be called before the action under test starts; without a profile the action takes the
    // preview route instead of the socket.
    void addPrinter()
    {
        PrinterProfile profile = PrinterProfile::create();
        profile.value = u"127.0.0.1"_s;
        profiles->saveProfile(profile);
    }
    // Runs the event loop until the task is done (a print goes over a real socket).
    template <typename T> void waitFor(const std::shared_ptr<Running<T>> &task)
    {
        // Running out of time is not reported here: the loop simply ends after ten seconds. A test
        // that relies on the action having finished has to assert done itself.
        QDeadlineTimer deadline(10s);
        while (!task->done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        settleEvents();
    }
    std::shared_ptr<Running<bool>> start(QCoro::Task<> task)
    {
        // Wraps a task without a result into one that answers true, because a Running needs a
        // value type. The task is passed as a parameter and not captured: a parameter is moved
        // into the coroutine's own frame, while a capture would die with the temporary lambda as
        // soon as the coroutine suspends.
        return startTask([](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)));
    }
    // Types into the first PIN field that is visible, as the prompt may hold hidden ones too. A
    // failed ASSERT leaves only this helper, so the test body carries on after it.
    void typePin(const QString &pin)
    {
        settleEvents();
        FlatPinDialogShell *prompt = host->open<FlatPinDialogShell>();
        ASSERT_NE(prompt, nullptr) << "no PIN prompt open";
        for (FlatPinField *f : prompt->findChildren<FlatPinField *>())
            if (f->isVisibleTo(prompt)) {
                f->edit()->setFocus();
                QTest::keyClicks(f->edit(), pin);
                break;
            }
        click(prompt->primaryButton());
        settleEvents();
    }
    // The month is fixed in the box name, so this finds only orders filed under March 2026. An
    // order that is not there gives an empty object, whose status reads as an empty string and
    // fails the comparison.
    [[nodiscard]] QJsonObject historyRecord(const QString &orderId) const
    {
        return history->openBoxIfNeeded(u"orders_2026_03"_s).value(orderId).toObject();
    }
    // Only for an order that is still running, since the optional is read unchecked. To show that
    // an order is gone, ask getById() for has_value() instead.
    RestaurantOrder stored(const QString &id) const { return *orders->getById(id); }
    // Only the id of the given order is used; the rest comes from the store, so changes saved
    // since that copy was made are kept. The edit runs after the status is set and can therefore
    // override it.
    RestaurantOrder withStatus(const RestaurantOrder &order, OrderStatus status,
                               std::function<void(RestaurantOrder &)> edit = {})
    {
        RestaurantOrder o = stored(order.orderId);
        o.status = status;
        if (edit)
            edit(o);
        orders->save(o);
        return stored(o.orderId);
    }

    LoopbackPrinter printer;
    PayingRooms roomLink;
    std::unique_ptr<SettingsService> settingsService;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<OrderService> orderService;
    std::unique_ptr<PrinterProfileRepository> profiles;
    std::unique_ptr<PrinterManager> manager;
    std::unique_ptr<PrinterManagerQueue> queue;
    std::unique_ptr<KotReprintService> kot;
    std::unique_ptr<CustomerReceiptReprintService> bill;
    std::unique_ptr<ActiveOrderActions> actions;
    QPointer<QWidget> view;
};

} // namespace

TEST_F(BoardOrderActionsTest, KotAndPrintSendsTheTicketStoresTheFiguresAndF8HasNothingNew)
{
    addPrinter();
    const Product paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 250);
    const Product naan = dish(u"p-naan"_s, u"Butter Naan"_s, 50);
    // Two at 250 and four at 50 make 700, the base of the discount checked below.
    const RestaurantOrder order = withStatus(tableOrder(4, {line(paneer, 2), line(naan, 4)}),
                                             OrderStatus::open, [](RestaurantOrder &o) {
                                                 o.discountPercent = 10;
                                                 o.discountType = DiscountType::percentage;
                                             });
    auto done = start(actions->handleKotAndPrint(view, order));
    waitFor(done);
    ASSERT_TRUE(done->done) << done->error.toStdString();
    // Shows that something reached the printer's socket; the content of the ticket is not looked
    // at.
    EXPECT_TRUE(printer.waitForBytes(1));

    const RestaurantOrder after = stored(order.orderId);
    EXPECT_EQ(after.status, OrderStatus::preparing);
    EXPECT_EQ(after.preparingSince, now);
    // Worked out from the stored order by the shared summary helper, so the saved total has to
    // agree with what that helper gives for the same lines and settings.
    const OrderSummary expected =
        OrderSummaryHelper::buildSummary(after, GstSettings::from(settings));
    // A figure that was never stored turns into -1 and fails the comparison, where reading an
    // empty optional would be undefined.
    EXPECT_DOUBLE_EQ(after.finalTotal.value_or(-1), expected.grandTotal);
    EXPECT_DOUBLE_EQ(after.discountAmount.value_or(-1), 70.0); // 10 % of 700
    EXPECT_DOUBLE_EQ(after.serviceChargeAmount.value_or(-1), 0.0);
    EXPECT_EQ(after.items.at(0).printedQty, 2);
    EXPECT_EQ(after.items.at(1).printedQty, 4);
    EXPECT_TRUE(host->toasts().contains(u"Printing KOT"_s))
        << host->toasts().join(u"|"_s).toStdString();

    // F8 on the billing screen: nothing left for the kitchen.
    const auto f8 = helper->processCheckout(&screen, std::nullopt, true, false, order.orderId,
                                            ReceiptType::kot, paidInCash(order.orderId));
    // Printed and ordered quantities are equal on both lines, 2 of 2 and 4 of 4, so the checkout
    // has no ticket to make and returns no result.
    EXPECT_FALSE(f8.has_value());
    EXPECT_EQ(screen.toasts, QStringList{u"info: No new items to print"_s});
}

TEST_F(BoardOrderActionsTest, KotAndPrintMarksOnlyWhatTheTicketListed)
{
    addPrinter();
    const Product paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 250);
    const Product dal = dish(u"p-dal"_s, u"Dal Makhani"_s, 300);
    const RestaurantOrder order = tableOrder(5, {line(paneer, 2)});
    // The action works from a copy with two paneer. The items are replaced before the event loop
    // runs again, so the change falls between sending the ticket and marking its lines.
    auto done = start(actions->handleKotAndPrint(view, order));
    // While the ticket is on its way: one more paneer and a new dish.
    active->replaceOrderItems(order.orderId, {line(paneer, 3), line(dal, 1)});
    waitFor(done);
    ASSERT_TRUE(done->done) << done->error.toStdString();
    const RestaurantOrder after = stored(order.orderId);
    EXPECT_EQ(after.status, OrderStatus::preparing);
    ASSERT_EQ(after.items.size(), 2);
    EXPECT_EQ(after.items.at(0).qty, 3);
    // Two of three: the ticket listed two, so the third stays unsent. Marking the whole line would
    // keep it from ever reaching the kitchen.
    EXPECT_EQ(after.items.at(0).printedQty, 2);
    EXPECT_EQ(after.items.at(1).printedQty, 0);
    // The bill's figures are the grown order's: (750 + 300) + 5 % GST.
    EXPECT_DOUBLE_EQ(after.finalTotal.value_or(-1), 1102.0);

    // Settled while the ticket printed: the order is not stored again.
    const RestaurantOrder other = tableOrder(6, {line(paneer, 1)});
    auto second = start(actions->handleKotAndPrint(view, other));
    // Settles and releases the order while the second action is still suspended, so the action
    // comes back to an order that has left the running store.
    ASSERT_TRUE(settle(other.orderId, paidInCash(other.orderId)).has_value());
    helper->releaseSettledOrder(other.orderId);
    waitFor(second);
    ASSERT_TRUE(second->done) << second->error.toStdString();
    // Saving the copy the action started with would bring a paid order back onto the board.
    EXPECT_FALSE(orders->getById(other.orderId).has_value());
    EXPECT_EQ(historyRecord(other.orderId).value(u"status"_s).toString(), u"paid"_s);
}

TEST_F(BoardOrderActionsTest, ATicketThePrinterRefusedIsNotMarkedSent)
{
    addPrinter();
    // The profile stays in place, so the action does try the printer; without one it would show
    // the preview and count the lines as sent.
    printer.refuse(); // switched off
    const Product dal = dish(u"p-dal"_s, u"Dal Makhani"_s, 300);
    const RestaurantOrder order = tableOrder(7, {line(dal, 2)});
    auto done = start(actions->handleKotAndPrint(view, order));
    waitFor(done);
    // A refused ticket is an outcome the action deals with itself: it finishes normally, and the
    // failure shows only in the unchanged order.
    ASSERT_TRUE(done->done) << done->error.toStdString();
    const RestaurantOrder after = stored(order.orderId);
    EXPECT_EQ(after.items.at(0).printedQty, 0); // F8 will send it again
    EXPECT_EQ(after.status, OrderStatus::open);
    EXPECT_EQ(printer.connectionCount(), 0);
}

TEST_F(BoardOrderActionsTest, WithoutAPrinterThePreviewStandsInAndTheOrderStillMovesOn)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40);
    const RestaurantOrder order = tableOrder(3, {line(tea, 2)});
    // No addPrinter() before this, which is what selects the preview route. The stored result is
    // the same as for a printed ticket: stage moved on and both units counted.
    auto done = start(actions->handleKotAndPrint(view, order));
    waitFor(done);
    ASSERT_TRUE(done->done) << done->error.toStdString();
    EXPECT_EQ(stored(order.orderId).status, OrderStatus::preparing);
    EXPECT_EQ(stored(order.orderId).items.at(0).printedQty, 2);
    EXPECT_TRUE(host->toasts().contains(u"No printer configured — showing preview instead"_s))
        << host->toasts().join(u"|"_s).toStdString();
    EXPECT_EQ(printer.connectionCount(), 0);
}

// With no printer the preview stands in for the ticket: the lines counted as sent only once the
// preview closed, so a cashier who left it by the tab bar had them "not sent", and F8 printed
// them again. They count the moment the preview stood in.
TEST_F(BoardOrderActionsTest, ATicketCountsAsSentBeforeItsPreviewCloses)
{
    QTimer closed; // never started: the preview stays up until the test says so
    int previews = 0;
    // Stands in for the preview and holds the action at the point where a real one would wait to
    // be closed, so the test can look at the store in between.
    WidgetPrintContext::setPreviewOpener([&](QWidget *, ReceiptType, ReceiptData) -> QCoro::Task<> {
        ++previews;
        const auto timeout = &QTimer::timeout; // named: it must outlive the wait
        co_await qCoro(&closed, timeout);
    });
    // The opener is set for the whole process and refers to local variables of this test. The
    // guard takes it out even when an ASSERT returns early, and it runs before those variables are
    // destroyed, being declared after them.
    const auto noOpener = qScopeGuard([] { WidgetPrintContext::setPreviewOpener({}); });
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40);
    const RestaurantOrder order = tableOrder(8, {line(tea, 2)});
    auto done = start(actions->handleKotAndPrint(view, order));
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews == 1; }, 5000));
    // The action is still waiting for the preview, so the quantities and the stage read next were
    // stored before it closed.
    EXPECT_FALSE(done->done);
    EXPECT_EQ(stored(order.orderId).items.at(0).printedQty, 2);
    EXPECT_EQ(stored(order.orderId).status, OrderStatus::preparing);
    // Fires once, on the next pass of the event loop inside waitFor(), which releases the waiting
    // opener and lets the action end.
    closed.setSingleShot(true);
    closed.start(0); // the preview is closed
    waitFor(done);
    ASSERT_TRUE(done->done) << done->error.toStdString();
}

// A delivery order on the board: "Dispatch Order" in READY, then "Settle" under COMPLETED
// through the payment dialog.
TEST_F(BoardOrderActionsTest, DispatchThenSettleFromTheBoard)
{
    const Product biryani = dish(u"p-biryani"_s, u"Veg Biryani"_s, 220);
    // Starts as a quick bill and gets its type changed, then goes straight into the store as
    // ready, so the test begins at the dispatch step without a kitchen ticket.
    RestaurantOrder order = RestaurantOrder::create(u"ORD-DLV-1"_s, OrderContext::quickBill(), now);
    order.context.type = OrderType::delivery;
    order.context.customerName = u"Ravi"_s;
    order.items = {line(biryani, 2)};
    order.status = OrderStatus::ready;
    orders->save(order);

    ActiveOrdersDependencies deps;
    deps.orders = orders.get();
    deps.settings = [this] { return settings; };
    deps.now = [this] { return now; };
    // No tick and no delayed calls: the board changes here only through clicks and through changes
    // in the store.
    deps.startTicker = [](QObject *, std::function<void()>) {};
    // Answers a cancel function that does nothing but can be called. An empty std::function in its
    // place would throw if the board called it.
    deps.schedule = [](QObject *, int, std::function<void()>) {
        return std::function<void()>([] {});
    };
    deps.actions = actions.get();
    auto *board = new ActiveOrdersScreen(std::move(deps), view);
    view->resize(900, 800);
    board->resize(900, 800);
    board->show();
    // The board is at its narrow width, where stages are chosen one at a time; these inputs bring
    // up stage 2, which holds the ready order.
    board->setInputs(1, 2);
    settleEvents();
    ASSERT_EQ(board->tiles(2).size(), 1);
    FlatDialogButton *dispatch = board->tiles(2).first()->primaryButton();
    EXPECT_EQ(dispatch->text(), u"Dispatch Order"_s);
    click(dispatch);
    settleEvents();
    // Read from the store and not from the tile, so this shows that the click was saved. No dialog
    // is answered in between: dispatching asks nothing.
    EXPECT_EQ(stored(order.orderId).status, OrderStatus::dispatched);

    // A dispatched order belongs to stage 3, so the narrow board has to be turned there before its
    // tile can be clicked.
    board->selectNarrowStage(3);
    settleEvents();
    ASSERT_EQ(board->tiles(3).size(), 1);
    FlatDialogButton *settleButton = board->tiles(3).first()->primaryButton();
    EXPECT_EQ(settleButton->text(), u"Settle"_s);
    click(settleButton);
    settleEvents();
    auto *payment = host->open<PaymentConfirmationDialog>();
    ASSERT_NE(payment, nullptr);
    EXPECT_DOUBLE_EQ(payment->inputs().grandTotal, 462.0); // 440 + 5 % GST
    click(child(payment, u"completePaymentButton"_s));
    settleEvents();
    // Settling moves the order: it leaves the running store and its record turns up in the history
    // as paid.
    EXPECT_FALSE(orders->getById(order.orderId).has_value());
    EXPECT_EQ(historyRecord(order.orderId).value(u"status"_s).toString(), u"paid"_s);
    EXPECT_TRUE(host->toasts().contains(u"Order settled"_s))
        << host->toasts().join(u"|"_s).toStdString();
}

TEST_F(BoardOrderActionsTest, RoomServiceIsMarkedPaidAfterTheQuestion)
{
    const Product soup = dish(u"p-soup"_s, u"Tomato Soup"_s, 120);
    // An empty room leaves the room number unset instead of storing an empty string, which gives
    // the question without a room.
    const auto roomOrder = [&](const QString &id, const QString &room) {
        RestaurantOrder o = RestaurantOrder::create(id, OrderContext::quickBill(), now);
        o.context.type = OrderType::roomService;
        if (!room.isEmpty())
            o.context.roomNo = room;
        o.items = {line(soup, 1)};
        o.status = OrderStatus::served;
        orders->save(o);
        return stored(id);
    };
    const QString tail =
        u". Mark it as paid now — it won't be added to the room bill at checkout."_s;

    // With a room: the question names it; a line added while it is open is paid too.
    const RestaurantOrder withRoom = roomOrder(u"ORD-R1"_s, u"204"_s);
    auto first = start(actions->handleRoomServiceSettle(view, withRoom));
    settleEvents();
    auto *question = host->open<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->message(), u"This is a Room Service order for Room 204"_s + tail);
    EXPECT_EQ(question->confirmButton()->text(), u"Mark as Paid"_s);
    // Changes the stored order while the question is open; the copy given to the action still has
    // one line.
    active->replaceOrderItems(withRoom.orderId, {line(soup, 1), line(soup, 1)});
    click(question->confirmButton());
    waitFor(first);
    ASSERT_EQ(roomLink.paid.size(), 1);
    // Two lines show that the action read the order again after the answer. Paying its first copy
    // would have left out the soup added in the meantime.
    EXPECT_EQ(roomLink.paid.first().items.size(), 2);
    EXPECT_TRUE(host->toasts().contains(u"Order settled"_s));

    // Without a room number; the payment fails.
    roomLink.fail = true;
    const RestaurantOrder noRoom = roomOrder(u"ORD-R2"_s, QString());
    auto second = start(actions->handleRoomServiceSettle(view, noRoom));
    settleEvents();
    question = host->open<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    // With no room number the sentence ends after the order kind, so no empty "for Room" is shown.
    EXPECT_EQ(question->message(), u"This is a Room Service order"_s + tail);
    click(question->confirmButton());
    waitFor(second);
    EXPECT_TRUE(host->toasts().contains(u"Couldn't mark as paid — try again"_s));
    // The link threw before it removed anything, so the order can be tried again from the board.
    EXPECT_TRUE(orders->getById(noRoom.orderId).has_value());

    // Declined: nothing is paid.
    roomLink.fail = false;
    // Uses the same order again, which is possible because the failed payment left it running.
    auto third = start(actions->handleRoomServiceSettle(view, noRoom));
    settleEvents();
    click(host->open<ConfirmDialog>()->cancelButton());
    waitFor(third);
    // Still the one payment from the first part: neither the failed attempt nor the declined
    // question added to it.
    EXPECT_EQ(roomLink.paid.size(), 1);
}

TEST_F(BoardOrderActionsTest, TheRiderIsSetOnTheStoredOrder)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40);
    const Product cake = dish(u"p-cake"_s, u"Carrot Cake"_s, 120);
    RestaurantOrder order = RestaurantOrder::create(u"ORD-DLV-2"_s, OrderContext::quickBill(), now);
    order.context.type = OrderType::delivery;
    order.items = {line(tea, 1)};
    order.status = OrderStatus::ready;
    orders->save(order);
    // The action is given the order as the repository returns it, the way a board reading the
    // store would.
    order = stored(order.orderId);

    auto first = start(actions->handleAssignRider(view, order));
    settleEvents();
    auto *dialog = host->open<RiderDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), u"Assign Rider"_s);
    EXPECT_TRUE(dialog->nameField()->hasFocus());
    // A line added on the billing screen while the dialog is open stays.
    active->replaceOrderItems(order.orderId, {line(tea, 1), line(cake, 1)});
    // The blanks around the name are dropped before saving, and a phone number of blanks only is
    // stored as no value at all, as the checks below expect.
    QTest::keyClicks(dialog->nameField(), u" Suresh "_s);
    QTest::keyClicks(dialog->phoneField(), u"   "_s);
    click(dialog->saveButton());
    waitFor(first);
    RestaurantOrder after = stored(order.orderId);
    EXPECT_EQ(after.context.riderName, u"Suresh"_s);
    EXPECT_FALSE(after.context.riderPhone.has_value());
    // The rider is written onto the order as it is now, not onto the copy from before the dialog,
    // which would have lost the cake.
    EXPECT_EQ(after.items.size(), 2);
    ASSERT_EQ(audit->getRecent().size(), 1);
    EXPECT_EQ(audit->getRecent().first().actorName, u"Owner"_s);
    EXPECT_EQ(audit->getRecent().first().details, u"Suresh"_s);

    // Reassigning with a blank name does nothing.
    auto second = start(actions->handleAssignRider(view, after));
    settleEvents();
    dialog = host->open<RiderDialog>();
    ASSERT_NE(dialog, nullptr);
    // The title follows from the order handed in: it already has a rider, so the dialog offers a
    // change and starts with the present name.
    EXPECT_EQ(dialog->windowTitle(), u"Reassign Rider"_s);
    EXPECT_EQ(dialog->nameField()->text(), u"Suresh"_s);
    dialog->nameField()->setText(u"  "_s);
    click(dialog->saveButton());
    waitFor(second);
    EXPECT_EQ(stored(order.orderId).context.riderName, u"Suresh"_s);
    // A save that changes nothing leaves no entry in the audit log, so the count stays at the one
    // from the first assignment.
    EXPECT_EQ(audit->getRecent().size(), 1);
}

TEST_F(BoardOrderActionsTest, CancellingAsksAReasonAndThePin)
{
    // With a PIN set and enabled, confirming the reason is not enough: the action opens a PIN
    // prompt next, which typePin() answers.
    syncWait(EmployeePinService::setPin(u"2468"_s));
    syncWait(EmployeePinService::setEnabled(true));
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40);
    const RestaurantOrder order = tableOrder(7, {line(tea, 2)});

    auto first = start(actions->handleCancel(view, order));
    settleEvents();
    auto *dialog = host->open<CancelOrderDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->subject(), order.orderId + u" · Table 7"_s);
    EXPECT_EQ(dialog->items(), u"2× Masala Tea"_s);
    EXPECT_EQ(dialog->message(), u"This order will be cancelled and kept in history for audit."_s);
    EXPECT_TRUE(dialog->reasonField()->hasFocus());
    // Blanks alone do not count as a reason. They stay in the field when the words are typed after
    // them, so the record checked below also shows that the reason is trimmed.
    QTest::keyClicks(dialog->reasonField(), u"   "_s);
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    QTest::keyClicks(dialog->reasonField(), u"guest left"_s);
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    click(dialog->confirmButton());
    typePin(u"2468"_s);
    waitFor(first);
    ASSERT_TRUE(first->done) << first->error.toStdString();
    EXPECT_FALSE(orders->getById(order.orderId).has_value());
    const QJsonObject record = historyRecord(order.orderId);
    EXPECT_EQ(record.value(u"status"_s).toString(), u"cancelled"_s);
    EXPECT_EQ(record.value(u"voidReason"_s).toString(), u"guest left"_s);
    EXPECT_EQ(record.value(u"voidedBy"_s).toString(), u"Owner"_s);
    // Cancelling frees the table as well; otherwise it would stay taken with no order on it.
    EXPECT_EQ(tables->getTable(7)->status, TableStatus::available);

    // "Keep" leaves the order alone.
    const RestaurantOrder kept = tableOrder(8, {line(tea, 1)});
    auto second = start(actions->handleCancel(view, kept));
    settleEvents();
    click(host->open<CancelOrderDialog>()->keepButton());
    waitFor(second);
    EXPECT_TRUE(orders->getById(kept.orderId).has_value());
    // The PIN is still enabled here, so this shows that declining the first question ends the
    // action before any prompt.
    EXPECT_EQ(host->open<FlatPinDialogShell>(), nullptr);
}

// Which order the cancel question is about, for every kind of order: eleven alike on the board,
// and the question used to name none of them.
TEST_F(BoardOrderActionsTest, TheCancelQuestionNamesTheOrderItsPlaceAndItsItems)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40);
    const Product naan = dish(u"p-naan"_s, u"Butter Naan"_s, 50);
    const Product dal = dish(u"p-dal"_s, u"Dal Makhani"_s, 220);
    const Product lassi = dish(u"p-lassi"_s, u"Sweet Lassi"_s, 90);
    // Builds the order without saving it: the dialog takes its text from the order it is given, so
    // no store is involved.
    const auto made = [&](const QString &id, OrderType type, const QList<CartItem> &items) {
        RestaurantOrder order = RestaurantOrder::create(id, OrderContext::quickBill(), now);
        order.context.type = type;
        order.items = items;
        return order;
    };
    struct Case
    {
        const char *name;
        RestaurantOrder order;
        QString subject;
        QString items;
    };
    // The blanks around the customer's name should not appear in the subject line, and the second
    // line of tea is there to be merged with the first.
    RestaurantOrder takeaway = made(u"ORD-260309-7E3D9F-007"_s, OrderType::quickBill,
                                    {line(tea, 1), line(naan, 2), line(dal, 1), line(lassi, 3),
                                     line(tea, 1)});
    takeaway.context.customerName = u"  Ravi "_s;
    RestaurantOrder room = made(u"ORD-260309-7E3D9F-008"_s, OrderType::roomService, {line(dal, 1)});
    room.context.roomNo = u"204"_s;
    RestaurantOrder table = made(u"ORD-260309-7E3D9F-009"_s, OrderType::dineIn,
                                 {line(tea, 2), line(naan, 1), line(dal, 1), line(lassi, 1)});
    table.context.tableNo = u"2"_s;
    // Dishes are merged first and the first three named; what is left is counted in dishes, not
    // units. In the takeaway order tea is 1 + 1 = 2, then come naan and dal, and the three lassi
    // are the "+1 item more".
    const Case cases[] = {
        // Its two lines of tea are one dish of two, as the bill lists it.
        {"takeaway with a name and five lines", takeaway,
         u"ORD-260309-7E3D9F-007 · Takeaway, Ravi"_s,
         u"2× Masala Tea, 2× Butter Naan, 1× Dal Makhani +1 item more"_s},
        {"room service", room, u"ORD-260309-7E3D9F-008 · Room 204"_s, u"1× Dal Makhani"_s},
        {"a table's four lines", table, u"ORD-260309-7E3D9F-009 · Table 2"_s,
         u"2× Masala Tea, 1× Butter Naan, 1× Dal Makhani +1 item more"_s},
        {"dine-in without a table", made(u"ORD-A"_s, OrderType::dineIn, {line(naan, 1)}),
         u"ORD-A · Dine-in"_s, u"1× Butter Naan"_s},
        {"an empty delivery", made(u"ORD-B"_s, OrderType::delivery, {}), u"ORD-B · Delivery"_s,
         u"No items"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Opens the dialog directly, without the cancel action around it, so there is no PIN step
        // and nothing is cancelled whatever the answer.
        auto asking = startTask(CancelOrderDialog::ask(view, c.order));
        settleEvents();
        auto *dialog = host->open<CancelOrderDialog>();
        ASSERT_NE(dialog, nullptr);
        // As shown, not only as kept: the labels are on the dialog, above the Part's sentence.
        auto *subject = dialog->findChild<QLabel *>(u"cancelOrderSubject"_s);
        auto *items = dialog->findChild<QLabel *>(u"cancelOrderItems"_s);
        ASSERT_TRUE(subject && items);
        EXPECT_TRUE(subject->isVisible() && items->isVisible());
        EXPECT_EQ(subject->text(), c.subject);
        EXPECT_EQ(items->text(), c.items);
        EXPECT_EQ(dialog->message(),
                  u"This order will be cancelled and kept in history for audit."_s);
        click(dialog->keepButton());
        waitFor(asking);
        ASSERT_TRUE(asking->done && asking->value.has_value());
        // Two optionals are nested here: the outer one is filled when the task has finished, the
        // inner one holds the reason and stays empty when the order is kept.
        EXPECT_FALSE(asking->value->has_value()) << "kept";
    }
}

// The board's audited actions name who is at the till: with no staff member chosen that is the
// owner, never a "Manager" nobody signed in as.
TEST_F(BoardOrderActionsTest, TheBoardsActionsAreSignedByWhoeverIsAtTheTill)
{
    addPrinter();
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40);
    int n = 0;
    // A new id for each call, as the audit log keeps growing through the whole test and entries
    // are told apart by the order id.
    const auto delivery = [&] {
        RestaurantOrder order = RestaurantOrder::create(u"ORD-DLV-S"_s + QString::number(++n),
                                                        OrderContext::quickBill(), now);
        order.context.type = OrderType::delivery;
        order.items = {line(tea, 1)};
        order.status = OrderStatus::ready;
        orders->save(order);
        return stored(order.orderId);
    };
    // Each action runs on a fresh order and answers the audit entry it is checked by.
    struct Action
    {
        const char *name;
        AuditActionType audited;
        // Returns nothing so that ASSERT can be used inside. A failed one leaves only this
        // function, and the checks on the signer still run afterwards.
        std::function<void(const RestaurantOrder &)> run;
    };
    const Action board[] = {
        {"KOT & Print", AuditActionType::kotPrinted, // the first ticket is a KOT, not a reprint
         [&](const RestaurantOrder &order) {
             auto done = start(actions->handleKotAndPrint(view, order));
             waitFor(done);
             ASSERT_TRUE(done->done) << done->error.toStdString();
         }},
        {"assign rider", AuditActionType::riderAssigned,
         [&](const RestaurantOrder &order) {
             auto done = start(actions->handleAssignRider(view, order));
             settleEvents();
             auto *dialog = host->open<RiderDialog>();
             ASSERT_NE(dialog, nullptr);
             QTest::keyClicks(dialog->nameField(), u"Suresh"_s);
             click(dialog->saveButton());
             waitFor(done);
         }},
        {"cancel", AuditActionType::orderCancelled,
         [&](const RestaurantOrder &order) {
             auto done = start(actions->handleCancel(view, order));
             settleEvents();
             auto *dialog = host->open<CancelOrderDialog>();
             ASSERT_NE(dialog, nullptr);
             QTest::keyClicks(dialog->reasonField(), u"guest left"_s);
             click(dialog->confirmButton()); // no employee PIN set
             waitFor(done);
             ASSERT_TRUE(done->done) << done->error.toStdString();
             EXPECT_FALSE(orders->getById(order.orderId).has_value());
         }},
    };
    for (const TillAuthorCase &c : tillAuthorCases) {
        // Takes effect at once, because the services ask for the settings through a function each
        // time they need them.
        settings.assignedCashier = c.assigned;
        settings.selectedCashier = c.selected;
        for (const Action &a : board) {
            SCOPED_TRACE(std::string(c.name) + " / " + a.name);
            const RestaurantOrder order = delivery();
            a.run(order);
            // Collects the names from matching entries, and the comparison wants exactly one. An
            // action logged twice, or not at all, fails just as a wrong name does.
            QStringList signers;
            for (const AuditLogEntry &e : audit->getRecent())
                if (e.actionType == a.audited && e.orderId == order.orderId)
                    signers << e.actorName;
            EXPECT_EQ(signers, QStringList{c.author});
            // A cancelled order also carries the name in its history record, which has to agree
            // with the audit log.
            if (a.audited == AuditActionType::orderCancelled) {
                EXPECT_EQ(historyRecord(order.orderId).value(u"voidedBy"_s).toString(), c.author);
            }
        }
    }
}

// Settled at the counter while the PIN prompt was open: the paid record is not overwritten by a
// cancelled one and the order is not stored again.
TEST_F(BoardOrderActionsTest, AnOrderSettledDuringTheCancelKeepsItsPaidRecord)
{
    syncWait(EmployeePinService::setPin(u"2468"_s));
    syncWait(EmployeePinService::setEnabled(true));
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40);
    const RestaurantOrder order = tableOrder(9, {line(tea, 2)});
    auto done = start(actions->handleCancel(view, order));
    settleEvents();
    auto *dialog = host->open<CancelOrderDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->reasonField(), u"wrong table"_s);
    click(dialog->confirmButton());
    settleEvents();
    // The reason is confirmed and the prompt is open, so the cancel is halfway through when the
    // order is paid and released.
    ASSERT_TRUE(settle(order.orderId, paidInCash(order.orderId)).has_value());
    helper->releaseSettledOrder(order.orderId);
    // The PIN is the right one, so a refused prompt cannot be why the paid record survives: the
    // action has to notice that the order is gone.
    typePin(u"2468"_s);
    waitFor(done);
    ASSERT_TRUE(done->done) << done->error.toStdString();
    EXPECT_EQ(historyRecord(order.orderId).value(u"status"_s).toString(), u"paid"_s);
    EXPECT_FALSE(orders->getById(order.orderId).has_value());
    for (const AuditLogEntry &e : audit->getRecent())
        EXPECT_NE(e.actionType, AuditActionType::orderCancelled);
}

// Checks the marking rule alone, without stores or a printer: a line that still holds the ticket's
// dish counts the ticket's units, up to its present quantity and never below what it had already
// counted.
TEST(MarkTicketLinesSent, CountsTheTicketsUnitsOnTheLinesStillInPlace)
{
    const auto item = [](const QString &id, int qty, int printed = 0) {
        CartItem c;
        c.product.id = id;
        c.qty = qty;
        c.printedQty = printed;
        return c;
    };
    struct Case
    {
        const char *name;
        QList<CartItem> current, ticket;
        // The expected printed quantity for the lines of current, in the same order.
        QList<int> printed;
    };
    // Grown from 2 to 3 gives 2, and the added dish 0. Shrunk from 2 to 1 gives 1, as no more can
    // be sent than is ordered. Another dish in the same place gives 0. With 3 already sent, a
    // ticket of 2 leaves 3.
    const Case cases[] = {
        {"as printed",
         {item(u"a"_s, 2), item(u"b"_s, 1)},
         {item(u"a"_s, 2), item(u"b"_s, 1)},
         {2, 1}},
        {"grown and added", {item(u"a"_s, 3), item(u"c"_s, 1)}, {item(u"a"_s, 2)}, {2, 0}},
        {"shrunk", {item(u"a"_s, 1)}, {item(u"a"_s, 2)}, {1}},
        {"replaced in place", {item(u"x"_s, 2)}, {item(u"a"_s, 2)}, {0}},
        {"never marked back", {item(u"a"_s, 4, 3)}, {item(u"a"_s, 2)}, {3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<CartItem> out = markTicketLinesSent(c.current, c.ticket);
        // Comparing the whole list also catches a line that was lost, added or moved by the
        // marking.
        QList<int> printed;
        for (const CartItem &line : out)
            printed << line.printedQty;
        EXPECT_EQ(printed, c.printed);
    }
}
