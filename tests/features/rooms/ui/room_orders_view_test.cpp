/*
 * Tests the page that lists a room stay's orders: loading the folio, showing rows and totals,
 * marking orders paid and naming an attendant, plus the rupee formatting and the order detail
 * dialog. The fixture puts a loopback HTTP server in the cloud account's place and hands the view
 * real local stores, so a test scripts the answers, opens the view, waits for the load and then
 * checks widgets and stored payments. Opening the view starts a load by itself, so answers, delays
 * and stored orders have to be in place first. Payment coroutines pause on dialogs, which a
 * polling timer clicks while the task is being waited for.
 */
#include "core/sync/device_sync_broadcaster.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/rooms/cloud_room_folio_source.h"
#include "features/rooms/room_folio_figures.h"
#include "features/rooms/room_local_folio.h"
#include "features/rooms/rooms_fixture.h"
#include "features/rooms/ui/order_detail_dialog.h"
#include "features/rooms/ui/room_orders_view.h"
#include "features/rooms/ui/waiter_cell.h"
#include "features/settings/settings_service.h"
#include "features/tables/ui/confirm_dialogs.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

class QuietDevices final : public DeviceSyncBroadcaster
{
public:
    // Does nothing, so a settings change made by a test is sent to no other device.
    void broadcastSettingsUpdate(const QJsonObject &) override {}
};

// The cloud's folios, counting the reads that have been answered (a late answer too): once the
// count moves, the reader has been given the answer.
class CountingFolios final : public RoomFolioSource
{
public:
    // Keeps only a reference, so the wrapped source has to outlive this object; TearDown resets
    // the counter before the cloud source for that reason.
    explicit CountingFolios(RoomFolioSource &inner) : m_inner(inner) {}
    QCoro::Task<> flushPendingNow() override { return m_inner.flushPendingNow(); }
    QCoro::Task<QJsonObject> fetchRoomBookingFolio(QString bookingId) override
    {
        QJsonObject folio;
        try {
            folio = co_await m_inner.fetchRoomBookingFolio(std::move(bookingId));
        } catch (...) {
            // A failed read counts as answered too; without this a test waiting on the count would
            // hang until its timeout when the server errs. The exception still goes on to the
            // view.
            ++answered;
            throw;
        }
        // Nothing suspends between this increment and the co_return, so a test polling from the
        // event loop does not catch the count moved with the folio still held here.
        ++answered;
        co_return folio;
    }
    QCoro::Task<QList<QJsonObject>> fetchRoomBookingHistory() override
    {
        return m_inner.fetchRoomBookingHistory();
    }

    int answered = 0;

private:
    RoomFolioSource &m_inner;
};

// The folio page over real stores: the stay's orders run here or live only in the cloud
// account, which a loopback server plays; payments are filed in the real history.
class RoomOrdersViewTest : public RoomsFixture
{
protected:
    void SetUp() override
    {
        // Has to come first: the room, dish and order stores used further down belong to the base
        // fixture.
        RoomsFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        // Drops the callbacks it is given, so nothing a toast schedules for later runs and
        // toasts() can still find it after the action has ended.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        // The API root is static, shared by the whole process, so TearDown clears it again.
        ApiClient::setCloudApiRoot(server.apiRoot());
        // Queued answers go out first, one per request, then folioAnswer serves the rest. Delays
        // form a separate queue: with answers {OLD, NEW} and delays {300 ms, 0}, the first request
        // gets OLD after 300 ms and the second gets NEW at once.
        server.route("GET", u"/vendor-data/room-bookings/*/folio"_s,
                     [this](const LoopbackCloudServer::Request &) {
                         LoopbackCloudServer::Reply reply = LoopbackCloudServer::Reply::json(
                             answers.isEmpty() ? folioAnswer : answers.takeFirst());
                         if (!delays.isEmpty())
                             reply.delay = delays.takeFirst();
                         return reply;
                     });
        vendorData = std::make_unique<VendorDataSyncService>(
            nullptr, Outbox::StoreSource{}, []() -> QCoro::Task<bool> { co_return true; });
        // Each wrapper points at the object built just before it, so the order here is fixed and
        // TearDown undoes it in reverse.
        cloud = std::make_unique<CloudRoomFolioSource>(vendorData.get());
        counted = std::make_unique<CountingFolios>(*cloud);
        settingsService = std::make_unique<SettingsService>(nullptr, &devices, nullptr);
        // Waits for the settings to finish loading, so no test begins with that load still under
        // way.
        syncWait(settingsService->loadSettings());
        // The price behind most amounts below: two of these make ₹500, three make ₹750.
        paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 250.0);
        addRoom(u"5"_s, RoomStatus::occupied);
        stack = new QStackedWidget;
        stack->resize(1280, 760);
        // An empty first page, which gives RoomOrdersView::open a widget inside the stack to open
        // from.
        stack->addWidget(new QWidget(stack));
        // The tests rely on keyboard focus and on isVisible(), and both need a window that is on
        // screen.
        stack->show();
    }
    void TearDown() override
    {
        // The widgets go first because the view was given raw pointers to the services reset
        // below.
        delete stack.data();
        // Runs deletions queued with deleteLater() now, while the services those objects may still
        // use exist; otherwise they would wait for an event loop turn after the services are gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
        settingsService.reset();
        // Holds references to the base fixture's bookings, orders and history, so it must be gone
        // before RoomsFixture::TearDown().
        local.reset();
        counted.reset();
        cloud.reset();
        vendorData.reset();
        ApiClient::setCloudApiRoot({});
        RoomsFixture::TearDown();
    }

    // Passes borrowed pointers, so the view must not outlive the fixture. The clock lambda reads
    // `now` at each call, so a test moves time for an open view just by assigning it.
    RoomScreenServices services()
    {
        return {counted.get(), folio.get(), settingsService.get(), [this] { return now; },
                &localFolio()};
    }
    // Built on first use and then shared, so views opened in one test get the same local folio.
    // Clock and settings are read from the fixture at each call, not copied here.
    RoomLocalFolio &localFolio()
    {
        if (!local) {
            local = std::make_unique<RoomLocalFolio>(*bookings, *orders, *history);
            local->setClock([this] { return now; });
            local->setSettingsSource([this] { return settings; });
        }
        return *local;
    }

    // A folio entry of the stay: `qty` Paneer Tikka at 250, with its final total.
    QJsonObject entry(const QString &id, int qty, const QString &status, bool voided = false)
    {
        RestaurantOrder order = RestaurantOrder::create(
            id, OrderContext::roomService(u"b1"_s, u"Ravi Kumar"_s, u"5"_s), now.addDays(-1));
        order = order.copyWith({.items = QList<CartItem>{line(paneer, qty)}});
        QJsonObject map = order.toMap();
        // These inserts overwrite what toMap() wrote. The status is free text rather than an enum
        // value, which lets a test send spellings such as "Paid" or "CANCELLED".
        map.insert(u"status"_s, status);
        map.insert(u"voided"_s, voided);
        map.insert(u"finalTotal"_s, 250.0 * qty);
        return map;
    }
    static QJsonObject folioOf(const QList<QJsonObject> &entries, double roomCharge = 4000)
    {
        QJsonArray list;
        for (const QJsonObject &e : entries)
            list.append(e);
        // ordersDue stays 0 even when open orders are listed, so an orders figure like ₹750 in the
        // summary must have been added up from the entries.
        return {{u"orders"_s, list}, {u"ordersDue"_s, 0}, {u"roomCharge"_s, roomCharge}};
    }

    RoomOrdersView *openView(bool readOnly = false)
    {
        auto *view = RoomOrdersView::open(stack->widget(0), u"b1"_s, u"5"_s, readOnly, services());
        waitLoaded(view);
        return view;
    }
    static void waitLoaded(RoomOrdersView *view)
    {
        // A load that has already ended needs no wait. A timeout records a failure but lets the
        // test run on, so later checks may fail as well.
        if (view->isLoading()) {
            EXPECT_TRUE(QTest::qWaitFor([view] { return !view->isLoading(); }, 5000));
        }
    }

    // Answers every dialog that opens while `task` runs, as a person would.
    void answering(const std::function<void(KavrelDialogShell *)> &answer, QCoro::Task<> task)
    {
        // QCoro tasks start when they are called, so the first dialog may be open before this
        // function is entered. Searching the widget tree on a timer finds it anyway, where waiting
        // for a signal could miss it.
        QTimer clicker;
        clicker.setInterval(5);
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            for (auto *shell : stack->window()->findChildren<KavrelDialogShell *>())
                if (shell->isVisible() && !shell->value() && !handled.contains(shell)) {
                    // Marked before it is answered, so a dialog that stays visible for a while
                    // after the click, or a tick that fires during the click, does not get a
                    // second answer. The list holds QPointers, which turn null when a dialog dies,
                    // so a new dialog at the same address is not mistaken for an old one.
                    handled << shell;
                    answer(shell);
                }
        });
        clicker.start();
        // The timer lives on this stack frame, so the clicking ends once the task is done.
        syncWait(std::move(task));
    }
    // Confirms questions; picks `method` in the method dialog.
    std::function<void(KavrelDialogShell *)> confirmWith(int methodChip = 0)
    {
        return [methodChip](KavrelDialogShell *shell) {
            // A question is itself a ConfirmDialog shell, while the method dialog is found as a
            // child inside its shell, hence the two kinds of lookup. Any other dialog is left
            // open. In the tests below chip 1 files UPI and chip 2 files card.
            if (auto *confirm = qobject_cast<ConfirmDialog *>(shell)) {
                confirm->confirmButton()->click();
            } else if (auto *methods = shell->findChild<PaymentMethodDialog *>()) {
                methods->chips()[methodChip]->click();
                methods->confirmButton()->click();
            }
        };
    }
    QStringList toasts() const
    {
        QStringList messages;
        for (auto *toast : stack->window()->findChildren<ScaledAppToast *>())
            messages << toast->message();
        return messages;
    }
    // Counts requests that reached the server, not answers delivered, so it moves earlier than
    // CountingFolios::answered when a reply is delayed.
    int folioReads() const { return server.countOf(u"/vendor-data/room-bookings/b1/folio"_s); }

    LoopbackCloudServer server;
    std::unique_ptr<VendorDataSyncService> vendorData;
    std::unique_ptr<CloudRoomFolioSource> cloud;
    std::unique_ptr<RoomLocalFolio> local;
    std::unique_ptr<CountingFolios> counted;
    QuietDevices devices;
    std::unique_ptr<SettingsService> settingsService;
    // The standing answer once `answers` is used up; a test that sets neither gets an empty
    // object.
    QJsonObject folioAnswer;
    QList<QJsonObject> answers;
    QList<std::chrono::milliseconds> delays;
    Product paneer;
    QPointer<QStackedWidget> stack;
    QList<QPointer<KavrelDialogShell>> handled;
};

} // namespace

TEST(RoomFolioFigures, IndianGroupingAndAmounts)
{
    // Indian grouping keeps the last three digits together and splits the rest into pairs:
    // 12345678.125 becomes 1,23,45,678.125. Decimals show only as far as needed, and 0.1 + 0.2,
    // which a double holds as slightly more than 0.3, must not show its rounding error.
    const struct
    {
        double amount;
        const char16_t *shown;
    } cases[] = {{123456.5, u"₹1,23,456.5"}, {2400, u"₹2,400"},       {1500.25, u"₹1,500.25"},
                 {0, u"₹0"},                 {999, u"₹999"},          {12345678.125, u"₹1,23,45,678.125"},
                 {100000, u"₹1,00,000"},     {-1500.5, u"-₹1,500.5"}, {0.1 + 0.2, u"₹0.3"}};
    for (const auto &c : cases)
        EXPECT_EQ(RoomFolioFigures::indianRupees(c.amount), QString::fromUtf16(c.shown)) << c.amount;

    // finalTotal wins; else lines (variant price over product price, add-ons, qty 1 by default).
    const QJsonObject lines{
        {u"items"_s,
         QJsonArray{QJsonObject{{u"product"_s, QJsonObject{{u"price"_s, 120}}},
                                {u"variant"_s, QJsonObject{{u"name"_s, u"Half"_s}}},
                                {u"qty"_s, 2},
                                {u"addOns"_s, QJsonArray{QJsonObject{{u"price"_s, 30}}}}},
                    QJsonObject{{u"product"_s, QJsonObject{{u"price"_s, 50}}},
                                {u"variant"_s, QJsonObject{{u"price"_s, 80}}}}}}};
    // The first line's variant has no price, so the product's 120 counts, and the add-on is
    // charged per piece: 2 x 120 + 2 x 30 = 300. The second line's variant price of 80 replaces
    // 50, with quantity 1, giving 380 in all.
    EXPECT_DOUBLE_EQ(RoomFolioFigures::displayTotalFor(lines), 2 * 120 + 2 * 30 + 80);
    QJsonObject withTotal = lines;
    // Far from the 380 the lines add up to, so 99.5 can only come from finalTotal.
    withTotal.insert(u"finalTotal"_s, 99.5);
    EXPECT_DOUBLE_EQ(RoomFolioFigures::displayTotalFor(withTotal), 99.5);
}

TEST_F(RoomOrdersViewTest, TotalIsWhatTheStayOwesAndOpenOrdersOfferMarkPaid)
{
    // The statuses mix upper and lower case, and ORD-V is voided while its status still says
    // served: the void flag has to win over the status.
    folioAnswer = folioOf({entry(u"ORD-A"_s, 1, u"preparing"_s), entry(u"ORD-P"_s, 2, u"Paid"_s),
                           entry(u"ORD-V"_s, 4, u"served"_s, true),
                           entry(u"ORD-C"_s, 3, u"CANCELLED"_s)},
                          1500.25);
    RoomOrdersView *view = openView();

    EXPECT_EQ(view->title(), u"Room 5 — Orders"_s);
    EXPECT_EQ(view->unpaidText(), u"1 unpaid order"_s);
    ASSERT_EQ(view->rows().size(), 4);
    QStringList statuses;
    QStringList markPaid;
    for (OrderTableRow *row : view->rows()) {
        statuses << row->cells()[3];
        // The dash stands for a missing button, so one list comparison checks both which rows
        // offer payment and the amount in the button's name.
        markPaid << (row->markPaidButton() ? row->markPaidButton()->accessibleName() : u"-"_s);
    }
    EXPECT_EQ(statuses, (QStringList{u"PREPARING"_s, u"PAID"_s, u"VOIDED"_s, u"CANCELLED"_s}));
    EXPECT_EQ(markPaid, (QStringList{u"Mark Paid, ₹250"_s, u"-"_s, u"-"_s, u"-"_s}));
    EXPECT_EQ(view->rows()[0]->cells()[5], u"₹250"_s);
    // Voided and cancelled orders are left out: 250 open + 500 paid.
    EXPECT_EQ(view->summaryAmounts(),
              (QStringList{u"₹1,500.25"_s, u"₹750"_s, u"₹2,250.25"_s}));

    // Rows and their buttons take Tab; Enter on a row opens its details.
    EXPECT_EQ(view->rows()[0]->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(view->rows()[0]->waiterCell()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(view->rows()[1]->waiterCell()->focusPolicy(), Qt::NoFocus) << "a closed order's cell";
    // Row 2 is the voided order, so this also shows that a closed order still opens its details.
    view->rows()[2]->setFocus();
    QTest::keyClick(view->rows()[2], Qt::Key_Return);
    OrderDetailDialog *detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (detail = stack->window()->findChild<OrderDetailDialog *>()) != nullptr;
    }, 10000));
    EXPECT_EQ(detail->titleBar()->title(), u"Order #ORD-V"_s);
    detail->closeWithoutValue();
}

TEST_F(RoomOrdersViewTest, AnOpenOrderWithoutAFinalTotalCountsAtWhatMarkPaidCollects)
{
    // The account holds a running order as it was saved: lines, no final total yet.
    QJsonObject running = entry(u"ORD-R"_s, 2, u"pending"_s);
    // With finalTotal gone the amount falls back to the lines, 2 x 250 = ₹500. Adding the paid
    // ₹250 gives ₹750 for orders, and the room charge of ₹5,000 brings the total to ₹5,750.
    running.remove(u"finalTotal"_s);
    folioAnswer = folioOf({running, entry(u"ORD-P"_s, 1, u"paid"_s)}, 5000);
    RoomOrdersView *view = openView();

    ASSERT_EQ(view->rows().size(), 2);
    EXPECT_EQ(view->rows()[0]->cells()[5], u"₹500"_s);
    EXPECT_EQ(view->summaryAmounts(), (QStringList{u"₹5,000"_s, u"₹750"_s, u"₹5,750"_s}));
}

TEST_F(RoomOrdersViewTest, AnOrderSettledAfterTheFolioLoadedIsNotPaidAgain)
{
    const RestaurantOrder running = syncWait(active->startRoomOrder(u"5"_s));
    active->replaceOrderItems(running.orderId, {line(paneer, 2)});
    // Read again from the store, because `running` is a copy taken before the order had its items.
    QJsonObject listed = orders->getById(running.orderId)->toMap();
    listed.insert(u"finalTotal"_s, 500);
    folioAnswer = folioOf({listed});
    RoomOrdersView *view = openView();
    ASSERT_EQ(view->openOrders().size(), 1);

    // Meanwhile the order is settled at the counter with UPI.
    folio->markFolioOrderPaid(listed, PaymentMethod::upi);
    // Both baselines are taken after the counter payment, so whatever that payment pushed is not
    // blamed on the view.
    const int pushesBefore = static_cast<int>(sync.pushed.size());
    const int readsBefore = folioReads();

    // `listed` is the outdated entry that still looks open. confirmWith() picks chip 0, and UPI is
    // chip 1, so a second payment would show as a changed method in the history.
    answering(confirmWith(), view->markPaid(listed));
    EXPECT_EQ(sync.pushed.size(), pushesBefore) << "nothing pushed again";
    EXPECT_EQ(history->getOrderById(running.orderId)->paymentEntries.first().method,
              PaymentMethod::upi)
        << "the history keeps the first payment";
    EXPECT_EQ(folioReads(), readsBefore + 1) << "the view reads the folio again";
    EXPECT_TRUE(toasts().isEmpty());

    // Mark-all skips it the same way and pays the rest.
    QJsonObject second = entry(u"ORD-B"_s, 1, u"served"_s);
    answering(confirmWith(2), view->markAllPaid({listed, second}));
    EXPECT_EQ(history->getOrderById(running.orderId)->paymentEntries.first().method,
              PaymentMethod::upi);
    EXPECT_EQ(history->getOrderById(u"ORD-B"_s)->paymentEntries.first().method, PaymentMethod::card);
    // One more read for the whole batch, not one for each order.
    EXPECT_EQ(folioReads(), readsBefore + 2);
}

TEST_F(RoomOrdersViewTest, MarkAllStopsAtTheFirstFailureAndDoesNotReload)
{
    QJsonObject broken = entry(u"ORD-B"_s, 1, u"served"_s);
    broken.remove(u"orderId"_s); // cannot be paid
    // The entry that fails sits in the middle, so the test can tell apart what happens before the
    // failure (ORD-A stays paid) and after it (ORD-C is not touched).
    folioAnswer = folioOf({entry(u"ORD-A"_s, 1, u"served"_s), broken, entry(u"ORD-C"_s, 2, u"ready"_s)});
    RoomOrdersView *view = openView();
    EXPECT_EQ(view->unpaidText(), u"3 unpaid orders"_s);
    const int reads = folioReads();

    QString question;
    answering(
        [&](KavrelDialogShell *shell) {
            if (auto *c = qobject_cast<ConfirmDialog *>(shell))
                question = c->message();
            if (auto *methods = shell->findChild<PaymentMethodDialog *>()) {
                EXPECT_EQ(methods->text(), u"Choose a payment method for 3 unpaid orders."_s);
            }
            // Comes after the texts are read, since this clicks the dialog's button.
            confirmWith(1)(shell);
        },
        view->markAllPaid(view->openOrders()));

    EXPECT_EQ(question, u"Mark all 3 unpaid orders as paid?"_s);
    EXPECT_EQ(history->getOrderById(u"ORD-A"_s)->paymentEntries.first().method, PaymentMethod::upi);
    EXPECT_FALSE(history->getOrderById(u"ORD-C"_s).has_value()) << "the third is not tried";
    EXPECT_EQ(toasts(), QStringList{u"Couldn't mark all as paid — try again"_s});
    EXPECT_EQ(folioReads(), reads);

    // A single Mark Paid asks the way the guest paid, as the check-out does.
    QString asked;
    // The failed run did not reload, so openOrders() still ends with ORD-C, the order that run
    // never reached.
    answering(
        [&](KavrelDialogShell *shell) {
            if (auto *methods = shell->findChild<PaymentMethodDialog *>())
                asked = methods->text();
            confirmWith(1)(shell);
        },
        view->markPaid(view->openOrders().last()));
    EXPECT_EQ(asked, u"Choose a payment method for 1 unpaid order."_s);
    EXPECT_EQ(history->getOrderById(u"ORD-C"_s)->paymentEntries.first().method, PaymentMethod::upi);
}

TEST_F(RoomOrdersViewTest, ALaterLoadWinsAndAFailureOffersRetry)
{
    // The first read answers late with an old folio; the second, started after it, is current.
    answers = {folioOf({entry(u"OLD"_s, 1, u"served"_s)}), folioOf({entry(u"NEW"_s, 1, u"paid"_s)})};
    delays = {std::chrono::milliseconds(300), std::chrono::milliseconds(0)};
    // Opened directly, because openView() would wait for the first load to end and the two reads
    // would not overlap.
    auto *view = RoomOrdersView::open(stack->widget(0), u"b1"_s, u"5"_s, false, services());
    // The server hands out answers in order of arrival, so the second load may start only once the
    // first request has taken OLD.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folioReads() == 1; }, 10000)); // the first is asked
    syncWait(view->load());
    // The overtaken answer arrives and is dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted->answered == 2; }, 10000));
    // If the late answer had won, this would be OLD, and its served order would bring back the
    // text "1 unpaid order".
    ASSERT_EQ(view->orders().size(), 1);
    EXPECT_EQ(view->orders()[0].value(u"orderId"_s).toString(), u"NEW"_s);
    EXPECT_TRUE(view->unpaidText().isEmpty());

    // The account answers with an error (and the stay is not held here): its words, not a
    // connection problem; no answer at all is one.
    server.setMode(LoopbackCloudServer::Mode::serverError);
    syncWait(view->load());
    EXPECT_EQ(view->bodyMessage(), u"Couldn't load orders — Internal error"_s);
    server.setMode(LoopbackCloudServer::Mode::drop);
    syncWait(view->load());
    EXPECT_EQ(view->bodyMessage(), u"Couldn't load orders — check your connection."_s);
    // A failed load also takes away the figures shown by the earlier successful one.
    EXPECT_TRUE(view->summaryAmounts().isEmpty());
    ASSERT_NE(view->retryButton(), nullptr);
    server.setMode(LoopbackCloudServer::Mode::normal);
    // Leaves out roomCharge and ordersDue on purpose: the missing fields must read as zero
    // amounts.
    folioAnswer = QJsonObject{{u"orders"_s, QJsonArray{}}};
    view->retryButton()->click();
    // Checked before the event loop turns, so the click itself has to start the load; otherwise
    // waitLoaded() could return at once with the old message still showing.
    EXPECT_TRUE(view->isLoading());
    waitLoaded(view);
    EXPECT_EQ(view->bodyMessage(), u"No room-service orders for this stay"_s);
    EXPECT_EQ(view->summaryAmounts(), (QStringList{u"₹0"_s, u"₹0"_s, u"₹0"_s}));
}

TEST_F(RoomOrdersViewTest, AttendantPickerListsWaitersAndSavesAName)
{
    // Meena is a cashier, so the picker should leave her out, and the lower-case "anil" shows how
    // names are sorted.
    settingsService->updateSettings([](const AppSettings &s) {
        AppSettings c = s;
        c.cashiers = {u"anil"_s, u"Meena"_s, u"Ravi"_s};
        c.cashierRoles = {{u"anil"_s, StaffRole::waiter},
                          {u"Meena"_s, StaffRole::cashier},
                          {u"Ravi"_s, StaffRole::waiter}};
        return c;
    });
    const RestaurantOrder running = syncWait(active->startRoomOrder(u"5"_s));
    QJsonObject listed = running.toMap();
    folioAnswer = folioOf({listed, entry(u"ORD-P"_s, 1, u"paid"_s)});
    RoomOrdersView *view = openView();
    WaiterCell *cell = view->rows()[0]->waiterCell();
    EXPECT_EQ(cell->shownText(), u"Add attendant"_s);
    EXPECT_TRUE(view->rows()[1]->waiterCell()->isPlainLabel()) << "no picker on a paid order";

    cell->setFocus();
    QTest::keyClick(cell, Qt::Key_Return);
    WaiterPickerCard *card = cell->picker();
    ASSERT_NE(card, nullptr);
    // Asks the cell for its picker and rows afresh at each call, since the rows change with the
    // search text.
    auto labels = [&] {
        QStringList texts;
        for (auto *row : cell->picker()->rows())
            texts << row->text();
        return texts;
    };
    // Plain character order puts capitals before small letters, so Ravi comes ahead of anil.
    EXPECT_EQ(labels(), (QStringList{u"Ravi"_s, u"anil"_s}));
    const struct
    {
        const char16_t *typed;
        // Matching ignores case: "ra" finds Ravi but is not a full name, so adding it is offered
        // too, while "RAVI" equals a listed waiter and gets no add row. Meena is on the staff but
        // not a waiter, so the picker offers to add her.
        QStringList shown;
    } searches[] = {{u"ra", {u"Add \"ra\""_s, u"Ravi"_s}},
                    {u"RAVI", {u"Ravi"_s}},
                    {u"Meena", {u"Add \"Meena\""_s}}};
    for (const auto &s : searches) {
        card->field()->setText(QString::fromUtf16(s.typed));
        EXPECT_EQ(labels(), s.shown) << QString::fromUtf16(s.typed).toStdString();
    }
    // The spaces around the name must be trimmed, or the order would store them and the settings
    // would gain a second Meena.
    card->field()->setText(u"  Meena "_s);
    QTest::keyClick(card->field(), Qt::Key_Return);
    EXPECT_EQ(cell->picker(), nullptr);
    EXPECT_EQ(orders->getById(running.orderId)->context.attendantName, u"Meena"_s);
    const AppSettings after = settingsService->getSettings();
    // Adding a name already on the staff neither duplicates it nor turns the cashier into a
    // waiter.
    EXPECT_EQ(after.cashiers.count(u"Meena"_s), 1);
    EXPECT_EQ(after.cashierRoles.value(u"Meena"_s), StaffRole::cashier);
    // Lets any load still running after the save finish before a second view is opened.
    waitLoaded(view);

    // Read-only (from the stay history): plain labels, while Mark Paid stays.
    RoomOrdersView *readOnly = openView(true);
    EXPECT_TRUE(readOnly->rows()[0]->waiterCell()->isPlainLabel());
    EXPECT_EQ(readOnly->rows()[1]->waiterCell()->shownText(), u"—"_s);
    EXPECT_NE(readOnly->rows()[0]->markPaidButton(), nullptr);
}

TEST(RoomOrderDetail, ChargesVoidAndPayments)
{
    QWidget host;
    host.resize(1000, 760);
    host.show();
    // Each field sets up a fallback: a percentage without an amount shows a ₹0 discount, a zero
    // service charge gets no row despite its 5 percent, a product without a name becomes "Item",
    // and blank notes are dropped. This dialog rounds to whole rupees, so 450.4 shows as ₹450.
    const QJsonObject percentOnly{{u"orderId"_s, u"ORD-9"_s},
                                  {u"discountPercent"_s, 10},
                                  {u"serviceChargePercent"_s, 5},
                                  {u"serviceChargeAmount"_s, 0},
                                  {u"finalTotal"_s, 450.4},
                                  {u"voided"_s, true},
                                  {u"voidedBy"_s, u"Manager"_s},
                                  {u"paymentEntries"_s,
                                   QJsonArray{QJsonObject{{u"method"_s, u"cash"_s}, {u"amount"_s, 450.4}}}},
                                  {u"items"_s,
                                   QJsonArray{QJsonObject{{u"product"_s, QJsonObject{{u"price"_s, 120}}},
                                                          {u"variant"_s, QJsonObject{{u"name"_s, u"Half"_s}}},
                                                          {u"qty"_s, 2},
                                                          {u"specialNotes"_s, u"   "_s}}}}};
    auto *dialog = new OrderDetailDialog(percentOnly, &host);
    using Rows = QList<QPair<QString, QString>>;
    EXPECT_EQ(dialog->chargeRows(), (Rows{{u"Discount (10.0%)"_s, u"- ₹0"_s}, {u"Total"_s, u"₹450"_s}}));
    EXPECT_EQ(dialog->voidText(), u"by Manager"_s);
    // Counts lines, not pieces: the single line has quantity 2.
    EXPECT_EQ(dialog->itemsCaption(), u"ITEMS (1)"_s);
    EXPECT_EQ(dialog->itemTexts(), QStringList{u"Item (Half) | 2 × ₹120"_s});
    EXPECT_EQ(dialog->paymentTexts(), (QStringList{u"Cash ₹450"_s, u"Status VOIDED"_s}));
    delete dialog;

    // With both given, the discount amount wins over the percentage in the label. There is no
    // order id, so the title ends at "#", and a voided order without payments still reads "Not yet
    // settled".
    const QJsonObject amount{{u"discountAmount"_s, 50}, {u"discountPercent"_s, 12.5}, {u"voidReason"_s, u"Wrong table"_s},
                             {u"voided"_s, true}, {u"voidedBy"_s, u"Manager"_s}};
    dialog = new OrderDetailDialog(amount, &host);
    EXPECT_EQ(dialog->titleBar()->title(), u"Order #"_s);
    EXPECT_EQ(dialog->chargeRows().first(), (QPair<QString, QString>{u"Discount (₹50)"_s, u"- ₹50"_s}));
    EXPECT_EQ(dialog->voidText(), u"Wrong table — by Manager"_s);
    EXPECT_EQ(dialog->paymentTexts(), QStringList{u"Not yet settled"_s});
    EXPECT_EQ(OrderDetailDialog::discountLabel(0, 12.5), u"Discount (12.5%)"_s);
    delete dialog;
}

// Without the account's folio (a route it does not have, or no connection) the page shows the
// stay's orders as this device holds them: one settled at billing, one still running, and the
// room charge; the room charge filed at a check-out is not one of the orders.
TEST_F(RoomOrdersViewTest, WithoutTheCloudTheStaysOrdersHeldHereAreShown)
{
    // The clock is moved before each step, so the settled order starts two hours ahead of the
    // running one, the order in which the rows are expected.
    now = utc(10, 10);
    bookings->checkIn(addStay(u"b1"_s, u"5"_s, utc(10, 10), utc(12, 10)));
    now = utc(10, 14);
    const RestaurantOrder settled = syncWait(active->startRoomOrder(u"5"_s));
    active->replaceOrderItems(settled.orderId, {line(paneer, 2)});
    folio->markFolioOrderPaid(orders->getById(settled.orderId)->toMap(), PaymentMethod::upi);
    now = utc(10, 16);
    const RestaurantOrder running = syncWait(active->startRoomOrder(u"5"_s));
    active->replaceOrderItems(running.orderId, {line(paneer, 1)});
    // Only part of the stay has passed, yet the room charge expected below covers both booked
    // nights.
    now = utc(11, 6);

    LoopbackCloudServer bare; // no folio route: 404 "Not found"
    ApiClient::setCloudApiRoot(bare.apiRoot());
    RoomOrdersView *view = openView();
    // Only the load above is meant to meet the bare server. That server is destroyed when the test
    // body ends, so the root must not keep pointing at it.
    ApiClient::setCloudApiRoot(server.apiRoot());

    EXPECT_TRUE(view->bodyMessage().isEmpty()) << view->bodyMessage().toStdString();
    ASSERT_EQ(view->orders().size(), 2);
    EXPECT_EQ(view->orders()[0].value(u"orderId"_s).toString(), settled.orderId);
    EXPECT_EQ(view->orders()[1].value(u"orderId"_s).toString(), running.orderId);
    EXPECT_EQ(view->rows()[0]->cells()[3], u"PAID"_s);
    // One line of two pieces shows as 1, so this column counts lines as well.
    EXPECT_EQ(view->rows()[0]->cells()[2], u"1"_s);
    EXPECT_EQ(view->unpaidText(), u"1 unpaid order"_s);
    // Room charge 2 nights x 2000, orders 500 + 250.
    EXPECT_EQ(view->summaryAmounts(), (QStringList{u"₹4,000"_s, u"₹750"_s, u"₹4,750"_s}));
}
