#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/reports/report_service.h"
#include "features/rooms/cloud_room_folio_source.h"
#include "features/rooms/room_billing.h"
#include "features/rooms/room_checkout_flow.h"
#include "features/rooms/room_folio_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_zone.h"
#include "rooms_fixture.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The room dashboard as the flow sees it: what it was told, in order, and the dialog's answer.
class RecordingCheckoutScreen final : public RoomCheckoutScreen
{
public:
    bool shown = true;
    QStringList events; // "busy", "idle", "dialog", "redraw", "<toast type>: <text>"
    std::optional<CheckoutDialogResult> answer;
    std::optional<CheckoutFigures> figures;
    std::function<void()> whileDialogOpen;

    [[nodiscard]] bool isShown() const override { return shown; }
    void setBusy(bool busy) override { events << (busy ? u"busy"_s : u"idle"_s); }
    void showToast(ToastType type, const QString &message) override
    {
        events << Enums::name(type) + u": "_s + message;
    }
    QCoro::Task<std::optional<CheckoutDialogResult>>
    showCheckoutDialog(const RoomBookingModel &, const CheckoutFigures &shownFigures) override
    {
        figures = shownFigures;
        events << u"dialog"_s;
        if (whileDialogOpen)
            whileDialogOpen();
        const std::optional<CheckoutDialogResult> chosen = answer; // a copy: see co_return
        co_return chosen;
    }
    void redraw() override { events << u"redraw"_s; }
};

class RoomCheckoutFlowTest : public RoomsFixture
{
protected:
    void SetUp() override
    {
        RoomsFixture::SetUp();
        ApiClient::setCloudApiRoot(server.apiRoot());
        server.route("GET", u"/vendor-data/room-bookings/*/folio"_s,
                     [this](const LoopbackCloudServer::Request &) {
                         return LoopbackCloudServer::Reply::json(folioAnswer);
                     });
        // A signed-in account: the flush and the folio read go to the loopback server.
        vendorData = std::make_unique<VendorDataSyncService>(
            nullptr, Outbox::StoreSource{}, []() -> QCoro::Task<bool> { co_return true; });
        cloud = std::make_unique<CloudRoomFolioSource>(vendorData.get());
        flow = std::make_unique<RoomCheckoutFlow>(bookings.get(), folio.get(), orders.get(),
                                                  cloud.get());
        flow->setClock([this] { return now; });
        flow->setSettingsSource([this] { return settings; });
        paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 250.0, 20);
        // Room 5, booked 10 to 12 January 10:00 UTC, checked in on the 10th.
        addRoom(u"5"_s, RoomStatus::reserved);
        now = utc(10, 10);
        bookings->checkIn(addStay(u"b1"_s, u"5"_s, utc(10, 10), utc(12, 10)));
        now = utc(11, 6, 30); // 12:00 on the 11th in India: an early check-out
    }
    void TearDown() override
    {
        flow.reset();
        cloud.reset();
        vendorData.reset();
        ApiClient::setCloudApiRoot({});
        RoomsFixture::TearDown();
    }

    // A room-service order of the stay, running here with `qty` Paneer Tikka.
    RestaurantOrder runningOrder(int qty)
    {
        const RestaurantOrder order = syncWait(active->startRoomOrder(u"5"_s));
        active->replaceOrderItems(order.orderId, {line(paneer, qty)});
        return *orders->getById(order.orderId);
    }
    // A folio entry the cloud knows only.
    QJsonObject cloudOrder(const QString &id, int qty, const QString &status,
                           bool voided = false)
    {
        RestaurantOrder order = RestaurantOrder::create(
            id, OrderContext::roomService(u"b1"_s, u"Ravi Kumar"_s, u"5"_s), now.addDays(-1));
        order = order.copyWith({.items = QList<CartItem>{line(paneer, qty)}});
        QJsonObject map = order.toMap();
        map.insert(u"status"_s, status);
        map.insert(u"voided"_s, voided);
        return map;
    }
    void serveFolio(const QList<QJsonObject> &entries, double ordersDue)
    {
        QJsonArray list;
        for (const QJsonObject &entry : entries)
            list.append(entry);
        folioAnswer = QJsonObject{{u"orders"_s, list},
                                  {u"ordersDue"_s, ordersDue},
                                  {u"roomCharge"_s, 4000}};
    }
    void runCheckout()
    {
        syncWait(flow->checkOut(screen, *bookings->getById(u"b1"_s), *rooms->getRoom(u"5"_s)));
    }
    QString filedStatus(const QString &orderId)
    {
        const std::optional<OrderRecord> record = history->getOrderById(orderId);
        return record ? record->status : QString();
    }

    const LocalZone india{"Asia/Kolkata"};
    LoopbackCloudServer server;
    std::unique_ptr<VendorDataSyncService> vendorData;
    std::unique_ptr<CloudRoomFolioSource> cloud;
    QJsonObject folioAnswer;
    RecordingCheckoutScreen screen;
    std::unique_ptr<RoomCheckoutFlow> flow;
    Product paneer;
};

} // namespace

// Without the account's folio (its server failing, or a route it does not have) the stay's
// orders held here are what is due: the stay is checked out all the same.
TEST_F(RoomCheckoutFlowTest, AFolioThatCannotBeReadChecksOutFromTheOrdersHeldHere)
{
    LoopbackCloudServer bare; // no folio route: 404 "Not found"
    addRoom(u"6"_s, RoomStatus::reserved);
    bookings->checkIn(addStay(u"b2"_s, u"6"_s, utc(10, 10), utc(12, 10)));
    now = now.addSecs(3600); // an hour after room 6's guest came in
    const struct
    {
        const char *name;
        QString bookingId;
        QString room;
    } cases[] = {{"server error", u"b1"_s, u"5"_s}, {"no folio route", u"b2"_s, u"6"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RestaurantOrder order = syncWait(active->startRoomOrder(c.room));
        active->replaceOrderItems(order.orderId, {line(paneer, 1)});
        if (c.bookingId == u"b1"_s)
            server.setMode(LoopbackCloudServer::Mode::serverError);
        else
            ApiClient::setCloudApiRoot(bare.apiRoot());
        screen.events.clear();
        screen.figures.reset();
        screen.answer = CheckoutDialogResult{PaymentMethod::cash, RoomBillingMode::fullStay};
        syncWait(flow->checkOut(screen, *bookings->getById(c.bookingId), *rooms->getRoom(c.room)));

        ASSERT_TRUE(screen.figures);
        EXPECT_TRUE(screen.figures->folioUnread); // the dialog says so
        EXPECT_DOUBLE_EQ(screen.figures->ordersDue, 250.0);
        EXPECT_EQ(screen.events.last(), u"redraw"_s);
        EXPECT_EQ(filedStatus(order.orderId), u"paid"_s);
        EXPECT_EQ(bookings->getById(c.bookingId)->status, RoomBookingStatus::checkedOut);
        EXPECT_EQ(rooms->getRoom(c.room)->status, RoomStatus::dirty);
    }
}

TEST_F(RoomCheckoutFlowTest, OpenOrdersAreCollectedAndTheStayEndsWithTheChosenCharge)
{
    serveFolio({cloudOrder(u"ORD-A"_s, 2, u"preparing"_s),
                cloudOrder(u"ORD-B"_s, 1, u"served"_s),
                cloudOrder(u"ORD-V"_s, 4, u"served"_s, true),
                cloudOrder(u"ORD-C"_s, 3, u"cancelled"_s),
                cloudOrder(u"ORD-P"_s, 5, u"paid"_s)},
               /* the cloud's figure counts the voided and cancelled ones too */ 3750);
    screen.answer = CheckoutDialogResult{PaymentMethod::upi, RoomBillingMode::actualStay};
    runCheckout();

    ASSERT_TRUE(screen.figures);
    EXPECT_FALSE(screen.figures->folioUnread);
    const CheckoutFigures &figures = *screen.figures;
    EXPECT_TRUE(figures.early);
    EXPECT_EQ(figures.fullStayNights, 2);
    EXPECT_EQ(figures.actualNights, 1);
    EXPECT_DOUBLE_EQ(figures.fullStayCharge, 4000.0);
    EXPECT_DOUBLE_EQ(figures.actualStayCharge, 2000.0);
    EXPECT_TRUE(figures.offersBillingChoice());
    ASSERT_EQ(figures.openOrders.size(), 2);
    EXPECT_DOUBLE_EQ(figures.ordersDue, 750.0); // 3 x 250: voided and cancelled left out

    EXPECT_EQ(filedStatus(u"ORD-A"_s), u"paid"_s);
    EXPECT_EQ(filedStatus(u"ORD-B"_s), u"paid"_s);
    EXPECT_EQ(filedStatus(u"ORD-V"_s), QString());
    EXPECT_EQ(filedStatus(u"ORD-C"_s), QString());
    EXPECT_EQ(history->getOrderById(u"ORD-A"_s)->paymentEntries.first().method, PaymentMethod::upi);

    const RoomBookingModel out = *bookings->getById(u"b1"_s);
    EXPECT_EQ(out.status, RoomBookingStatus::checkedOut);
    EXPECT_EQ(out.billingMode, RoomBillingMode::actualStay);
    EXPECT_EQ(out.finalRoomCharge, 2000.0);
    EXPECT_EQ(out.actualCheckOut, now);
    EXPECT_EQ(out.checkOut, utc(12, 10)); // the planned date stays
    EXPECT_EQ(rooms->getRoom(u"5"_s)->status, RoomStatus::dirty);
    EXPECT_EQ(screen.events,
              (QStringList{u"busy"_s, u"idle"_s, u"dialog"_s, u"busy"_s, u"idle"_s,
                           u"info: Checked out — Room 5 marked for cleaning"_s, u"redraw"_s}));
    EXPECT_EQ(server.countOf(u"/vendor-data/room-bookings/b1/folio"_s), 1);
}

TEST_F(RoomCheckoutFlowTest, ALocalOrderMissingFromTheFolioIsCollectedNotCancelled)
{
    const RestaurantOrder local = runningOrder(2); // never reached the cloud
    serveFolio({}, 0);
    screen.answer = CheckoutDialogResult{PaymentMethod::cash, RoomBillingMode::fullStay};
    runCheckout();

    ASSERT_TRUE(screen.figures);
    ASSERT_EQ(screen.figures->openOrders.size(), 1);
    EXPECT_DOUBLE_EQ(screen.figures->ordersDue, 500.0);
    EXPECT_EQ(filedStatus(local.orderId), u"paid"_s);
    EXPECT_FALSE(orders->getById(local.orderId));
    EXPECT_EQ(bookings->getById(u"b1"_s)->status, RoomBookingStatus::checkedOut);
    EXPECT_EQ(bookings->getById(u"b1"_s)->finalRoomCharge, 4000.0);
    EXPECT_EQ(products->getById(u"p-paneer"_s)->stockQuantity, 18);
}

TEST_F(RoomCheckoutFlowTest, CollectionStopsAtTheFirstFailureAndTheStayStaysOpen)
{
    QJsonObject broken = cloudOrder(u"ORD-X"_s, 1, u"served"_s);
    broken.insert(u"orderId"_s, 77); // unreadable id: its payment fails
    serveFolio({cloudOrder(u"ORD-A"_s, 1, u"served"_s), broken,
                cloudOrder(u"ORD-B"_s, 1, u"served"_s)},
               750);
    screen.answer = CheckoutDialogResult{PaymentMethod::card, RoomBillingMode::fullStay};
    runCheckout();

    EXPECT_EQ(filedStatus(u"ORD-A"_s), u"paid"_s);
    EXPECT_EQ(filedStatus(u"ORD-B"_s), QString()); // never reached
    EXPECT_EQ(bookings->getById(u"b1"_s)->status, RoomBookingStatus::checkedIn);
    EXPECT_EQ(rooms->getRoom(u"5"_s)->status, RoomStatus::occupied);
    EXPECT_EQ(screen.events.last(), u"error: Could not collect payment — try again"_s);
    EXPECT_EQ(screen.events.at(screen.events.size() - 2), u"idle"_s);
}

TEST_F(RoomCheckoutFlowTest, ACancelledDialogOrALeftScreenChangesNothing)
{
    const RestaurantOrder local = runningOrder(1);
    serveFolio({local.toMap()}, 250);
    screen.answer.reset();
    runCheckout();
    EXPECT_EQ(screen.events, (QStringList{u"busy"_s, u"idle"_s, u"dialog"_s}));

    screen.events.clear();
    screen.answer = CheckoutDialogResult{PaymentMethod::cash, RoomBillingMode::fullStay};
    screen.whileDialogOpen = [this] { screen.shown = false; };
    runCheckout();
    EXPECT_EQ(screen.events, (QStringList{u"busy"_s, u"idle"_s, u"dialog"_s}));

    EXPECT_TRUE(orders->getById(local.orderId));
    EXPECT_EQ(filedStatus(local.orderId), QString());
    EXPECT_EQ(bookings->getById(u"b1"_s)->status, RoomBookingStatus::checkedIn);
}

TEST_F(RoomCheckoutFlowTest, OnTimeCheckoutBillsTheFullStayWhateverWasChosen)
{
    now = utc(12, 11); // an hour after the planned check-out
    serveFolio({}, 0);
    screen.answer = CheckoutDialogResult{std::nullopt, RoomBillingMode::actualStay};
    runCheckout();
    ASSERT_TRUE(screen.figures);
    EXPECT_FALSE(screen.figures->early);
    EXPECT_FALSE(screen.figures->hasOrdersDue());
    const RoomBookingModel out = *bookings->getById(u"b1"_s);
    EXPECT_EQ(out.billingMode, RoomBillingMode::fullStay);
    EXPECT_EQ(out.finalRoomCharge, 4000.0);
    EXPECT_EQ(screen.events,
              (QStringList{u"busy"_s, u"idle"_s, u"dialog"_s,
                           u"info: Checked out — Room 5 marked for cleaning"_s, u"redraw"_s}));
}

TEST_F(RoomCheckoutFlowTest, AStayChangedWhileTheDialogIsOpenIsCheckedOutAsStoredOrNotAtAll)
{
    const RestaurantOrder local = runningOrder(1);
    serveFolio({local.toMap()}, 250);
    screen.answer = CheckoutDialogResult{PaymentMethod::cash, RoomBillingMode::fullStay};

    // Checked out on another device meanwhile: nothing is collected or checked out again.
    screen.whileDialogOpen = [this] {
        RoomBookingModel elsewhere = *bookings->getById(u"b1"_s);
        elsewhere.status = RoomBookingStatus::checkedOut;
        bookings->save(elsewhere);
    };
    runCheckout();
    EXPECT_EQ(screen.events, (QStringList{u"busy"_s, u"idle"_s, u"dialog"_s,
                                          u"error: Room 5 changed — nothing was saved"_s,
                                          u"redraw"_s}));
    EXPECT_EQ(filedStatus(local.orderId), QString());
    EXPECT_FALSE(bookings->getById(u"b1"_s)->finalRoomCharge);

    // The guest's name corrected meanwhile: the check-out keeps it.
    RoomBookingModel reopened = *bookings->getById(u"b1"_s);
    reopened.status = RoomBookingStatus::checkedIn;
    bookings->save(reopened);
    screen.events.clear();
    screen.whileDialogOpen = [this] {
        RoomBookingModel elsewhere = *bookings->getById(u"b1"_s);
        elsewhere.guestName = u"Ravi K. Sharma"_s;
        bookings->save(elsewhere);
    };
    runCheckout();
    const RoomBookingModel out = *bookings->getById(u"b1"_s);
    EXPECT_EQ(out.status, RoomBookingStatus::checkedOut);
    EXPECT_EQ(out.guestName, u"Ravi K. Sharma"_s);
    EXPECT_EQ(filedStatus(local.orderId), u"paid"_s);
}

// A check-out that is refused takes no payment: the refusal comes before any order is collected.
TEST_F(RoomCheckoutFlowTest, ARefusedCheckOutHasCollectedNothing)
{
    const RestaurantOrder local = runningOrder(2);
    serveFolio({cloudOrder(u"ORD-A"_s, 2, u"preparing"_s)}, 500);
    screen.answer = CheckoutDialogResult{PaymentMethod::cash, RoomBillingMode::fullStay};
    now = utc(10, 9); // before the guest arrived
    runCheckout();

    EXPECT_EQ(screen.events.last(), u"error: Check-out must be after check-in"_s);
    EXPECT_EQ(filedStatus(u"ORD-A"_s), QString());
    EXPECT_EQ(filedStatus(local.orderId), QString());
    EXPECT_TRUE(orders->getById(local.orderId).has_value());
    EXPECT_EQ(products->getById(u"p-paneer"_s)->stockQuantity, 20);
    EXPECT_EQ(bookings->getById(u"b1"_s)->status, RoomBookingStatus::checkedIn);
}

// The folio lags behind this device: an order settled at billing (even in an earlier month),
// cancelled on the board or voided in History is still listed as open. The check-out collects
// none of them, leaves their records as filed and lists them as settled in the dialog; an order
// settled at billing while the dialog is open is not collected either.
TEST_F(RoomCheckoutFlowTest, OrdersTheHistoryHoldsAreNeitherCollectedNorFiledAgain)
{
    const QDateTime checkoutAt = now;
    // Settled at billing on 30 December: filed in December's store, then partly refunded.
    now = QDateTime(QDate(2025, 12, 30), QTime(10, 0), Qt::UTC);
    folio->markFolioOrderPaid(cloudOrder(u"ORD-DEC"_s, 1, u"served"_s), PaymentMethod::cash);
    history->refundOrder(u"ORD-DEC"_s, std::nullopt, u"cash"_s, u"cold food"_s, u"Asha"_s, 100.0);
    now = checkoutAt;
    // Cancelled on the board.
    const RestaurantOrder dropped = runningOrder(1);
    orderService->cancel(dropped, u"Asha"_s, u"guest changed their mind"_s);
    // Paid, then voided in History.
    folio->markFolioOrderPaid(cloudOrder(u"ORD-VOID"_s, 1, u"served"_s), PaymentMethod::cash);
    history->voidOrder(u"ORD-VOID"_s, u"wrong room"_s, u"Asha"_s);

    QJsonObject droppedEntry = dropped.toMap();
    droppedEntry.insert(u"status"_s, u"preparing"_s);
    serveFolio({cloudOrder(u"ORD-DEC"_s, 1, u"served"_s), droppedEntry,
                cloudOrder(u"ORD-VOID"_s, 1, u"served"_s), cloudOrder(u"ORD-A"_s, 2, u"served"_s),
                cloudOrder(u"ORD-B"_s, 1, u"preparing"_s)},
               1500);
    screen.answer = CheckoutDialogResult{PaymentMethod::upi, RoomBillingMode::fullStay};
    // Settled at billing by card while the clerk reads the dialog.
    screen.whileDialogOpen = [this] {
        folio->markFolioOrderPaid(cloudOrder(u"ORD-B"_s, 1, u"preparing"_s), PaymentMethod::card);
    };
    runCheckout();

    ASSERT_TRUE(screen.figures);
    QStringList open;
    for (const QJsonObject &order : screen.figures->openOrders)
        open << order.value(u"orderId"_s).toString();
    EXPECT_EQ(open, (QStringList{u"ORD-A"_s, u"ORD-B"_s}));
    EXPECT_DOUBLE_EQ(screen.figures->ordersDue, 750.0);
    EXPECT_EQ(screen.figures->leftAlone,
              (QList<CheckoutLeftOrder>{
                  {u"ORD-DEC"_s, u"Order #ORD-DEC already settled — not collected again"_s},
                  {dropped.orderId,
                   u"Order #%1 was cancelled — not collected again"_s.arg(dropped.orderId)},
                  {u"ORD-VOID"_s, u"Order #ORD-VOID was voided — not collected again"_s}}));

    // December's bill stays in December with its refund; January holds no copy of it.
    EXPECT_TRUE(history->openBoxIfNeeded(u"orders_2025_12"_s).get(u"ORD-DEC"_s));
    EXPECT_FALSE(history->openBoxIfNeeded(u"orders_2026_01"_s).get(u"ORD-DEC"_s));
    const OrderRecord december = *history->getOrderById(u"ORD-DEC"_s);
    EXPECT_EQ(december.refunds.size(), 1);
    EXPECT_EQ(december.paymentEntries.first().method, PaymentMethod::cash);
    EXPECT_EQ(filedStatus(dropped.orderId), u"cancelled"_s);
    EXPECT_TRUE(history->getOrderById(u"ORD-VOID"_s)->voided);
    EXPECT_EQ(history->getOrderById(u"ORD-B"_s)->paymentEntries.first().method,
              PaymentMethod::card);
    EXPECT_EQ(history->getOrderById(u"ORD-A"_s)->paymentEntries.first().method, PaymentMethod::upi);
    // Each bill took its units once: 20 less December's 1, B's 1 and A's 2 (the void gave back).
    EXPECT_EQ(products->getById(u"p-paneer"_s)->stockQuantity, 16);
    EXPECT_EQ(bookings->getById(u"b1"_s)->status, RoomBookingStatus::checkedOut);
}

// A running order of the room that the folio lists as paid (on another device) or that the
// history holds as paid is not cancelled by the check-out; the dialog says so.
TEST_F(RoomCheckoutFlowTest, ARunningOrderPaidElsewhereIsNotCancelled)
{
    const RestaurantOrder paidThere = runningOrder(2);
    // A second running order of the room whose paid record reached this device's history.
    RestaurantOrder synced = RestaurantOrder::create(
        u"ORD-SYNCED"_s, OrderContext::roomService(u"b1"_s, u"Ravi Kumar"_s, u"5"_s), now);
    synced = synced.copyWith({.items = QList<CartItem>{line(paneer, 1)}});
    orders->save(synced);
    history->savePaidOrder(
        synced.orderId, now,
        RoomFolioService::buildPaidRecord(
            synced, OrderSummaryHelper::buildSummary(synced, GstSettings::from(settings)),
            settings, PaymentMethod::upi, now));

    QJsonObject paidEntry = paidThere.toMap();
    paidEntry.insert(u"status"_s, u"paid"_s);
    serveFolio({paidEntry, synced.toMap()}, 250);
    screen.answer = CheckoutDialogResult{PaymentMethod::cash, RoomBillingMode::fullStay};
    sync.clear();
    runCheckout();

    ASSERT_TRUE(screen.figures);
    EXPECT_TRUE(screen.figures->openOrders.isEmpty());
    EXPECT_FALSE(screen.figures->hasOrdersDue());
    EXPECT_EQ(screen.figures->leftAlone,
              (QList<CheckoutLeftOrder>{
                  {u"ORD-SYNCED"_s, u"Order #ORD-SYNCED already settled — not collected again"_s},
                  {paidThere.orderId,
                   u"Order #%1 is paid on another device — left open here, not cancelled"_s.arg(
                       paidThere.orderId)}}));

    EXPECT_EQ(bookings->getById(u"b1"_s)->status, RoomBookingStatus::checkedOut);
    EXPECT_EQ(rooms->getRoom(u"5"_s)->status, RoomStatus::dirty);
    for (const QString &id : {paidThere.orderId, synced.orderId}) {
        SCOPED_TRACE(id.toStdString());
        const std::optional<RestaurantOrder> left = orders->getById(id);
        ASSERT_TRUE(left);
        EXPECT_NE(left->status, OrderStatus::cancelled);
    }
    EXPECT_FALSE(history->holds(paidThere.orderId)); // no cancelled record to merge into a ₹0 bill
    EXPECT_EQ(history->getOrderById(synced.orderId)->paymentEntries.first().method,
              PaymentMethod::upi);
    for (const QJsonObject &pushed : sync.pushedMaps)
        EXPECT_NE(pushed.value(u"status"_s).toString(), u"cancelled"_s);
}

// What the check-out collects for the nights is money taken: it is filed as paid with the chosen
// method beside the stay's orders, so the day's revenue, collection and payment totals hold the
// whole sum the dialog asked for.
TEST_F(RoomCheckoutFlowTest, TheCollectedRoomChargeReachesTheDaysFigures)
{
    const RestaurantOrder local = runningOrder(2); // ₹500 of room service
    serveFolio({}, 0);
    screen.answer = CheckoutDialogResult{PaymentMethod::upi, RoomBillingMode::fullStay};
    runCheckout();
    ASSERT_EQ(bookings->getById(u"b1"_s)->status, RoomBookingStatus::checkedOut);

    const QDateTime dayStart(now.toLocalTime().date(), QTime(0, 0));
    const QList<OrderRecord> today =
        ReportService::getOrders(dayStart, 0, 100, dayStart.addDays(1), false, *history);
    ASSERT_EQ(today.size(), 2);
    EXPECT_DOUBLE_EQ(ReportService::getCollection(today), 4500.0); // 2 nights x 2000 + 500
    EXPECT_EQ(ReportService::getRevenueByPaymentMethod(today).value(PaymentMethod::upi), 4500.0);
    const std::optional<OrderRecord> room =
        history->getOrderById(RoomFolioService::roomChargeId(u"b1"_s));
    ASSERT_TRUE(room);
    EXPECT_TRUE(room->isPaid());
    EXPECT_EQ(room->roomNo, u"5"_s);
    EXPECT_EQ(room->paymentEntries, (QList<PaymentEntry>{{PaymentMethod::upi, 4000.0}}));

    // A stay that costs nothing files nothing.
    addRoom(u"6"_s, RoomStatus::reserved, 0.0);
    bookings->checkIn(
        addStay(u"b2"_s, u"6"_s, now.addSecs(-3600), std::nullopt, RoomBookingStatus::booked, 0.0));
    now = now.addSecs(3600);
    syncWait(flow->checkOut(screen, *bookings->getById(u"b2"_s), *rooms->getRoom(u"6"_s)));
    EXPECT_EQ(bookings->getById(u"b2"_s)->status, RoomBookingStatus::checkedOut);
    EXPECT_FALSE(history->holds(RoomFolioService::roomChargeId(u"b2"_s)));
}

// The room charge reaches the account as any paid bill: its closed copy carries the figures and
// tenders, so another till files the same bill from it (a void or refund then finds it there).
TEST_F(RoomCheckoutFlowTest, TheRoomChargeTravelsAsAPaidBill)
{
    serveFolio({}, 0);
    sync.clear();
    screen.answer = CheckoutDialogResult{PaymentMethod::upi, RoomBillingMode::fullStay};
    runCheckout();
    const QString id = RoomFolioService::roomChargeId(u"b1"_s);
    const qsizetype pushed = sync.pushed.indexOf(u"order "_s + id);
    ASSERT_GE(pushed, 0) << sync.pushed.join(u", "_s).toStdString();
    const QJsonObject copy = sync.pushedMaps.at(pushed);
    EXPECT_EQ(copy.value(u"status"_s).toString(), u"paid"_s);

    // Another till: only the copy from the account.
    const OrderRecord here = *history->getOrderById(id);
    history->openBoxIfNeeded(u"orders_%1"_s.arg(here.time.toString(u"yyyy_MM"_s))).remove(id);
    ASSERT_FALSE(history->holds(id));
    history->applyRemoteHistoryOrder(copy);
    const std::optional<OrderRecord> there = history->getOrderById(id);
    ASSERT_TRUE(there);
    EXPECT_TRUE(there->isPaid());
    EXPECT_EQ(there->finalTotal, here.finalTotal);
    EXPECT_EQ(there->paymentEntries, here.paymentEntries);
    EXPECT_EQ(there->roomNo, u"5"_s);
    EXPECT_EQ(there->time, here.time);
    EXPECT_FALSE(there->gstEnabled);
}

// A check-out just after midnight in India (the day before in UTC) files its takings on the
// Indian day and month: the stay's UTC times and the history's local ones meet on one clock.
TEST_F(RoomCheckoutFlowTest, AMidnightCheckOutIsFiledOnTheLocalDay)
{
    now = QDateTime(QDate(2026, 1, 31), QTime(19, 0), Qt::UTC); // 1 February, 00:30 IST
    serveFolio({}, 0);
    screen.answer = CheckoutDialogResult{PaymentMethod::cash, RoomBillingMode::fullStay};
    runCheckout();
    ASSERT_EQ(bookings->getById(u"b1"_s)->status, RoomBookingStatus::checkedOut);

    const QString id = RoomFolioService::roomChargeId(u"b1"_s);
    const std::optional<OrderRecord> room = history->getOrderById(id);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->time.date(), QDate(2026, 2, 1));
    EXPECT_TRUE(history->openBoxIfNeeded(u"orders_2026_02"_s).get(id));
    const QDateTime firstOfFebruary(QDate(2026, 2, 1), QTime(0, 0));
    const QList<OrderRecord> day = ReportService::getOrders(
        firstOfFebruary, 0, 100, firstOfFebruary.addDays(1).addMSecs(-1), false, *history);
    ASSERT_EQ(day.size(), 1);
    EXPECT_EQ(day.first().id, id);
    const QList<OrderRecord> january =
        ReportService::getOrders(QDateTime(QDate(2026, 1, 31), QTime(0, 0)), 0, 100,
                                 firstOfFebruary.addMSecs(-1), false, *history);
    EXPECT_TRUE(january.isEmpty());
}

// A rate with paise: the dialog's figure is the whole rupees a bill would collect, and that very
// figure is filed and paid, the paise in the round-off. The line read "1 × ₹1499.50 = ₹1499.00"
// with no round-off row: it is the night at its rate, and the round-off its own figure.
TEST_F(RoomCheckoutFlowTest, ARoomChargeWithPaiseIsCollectedAsTheDialogShowsIt)
{
    addRoom(u"7"_s, RoomStatus::reserved, 1499.50);
    bookings->checkIn(addStay(u"b7"_s, u"7"_s, now.addSecs(-3600), std::nullopt,
                              RoomBookingStatus::booked, 1499.50));
    now = now.addSecs(3600);
    serveFolio({}, 0);
    screen.answer = CheckoutDialogResult{PaymentMethod::card, RoomBillingMode::fullStay};
    syncWait(flow->checkOut(screen, *bookings->getById(u"b7"_s), *rooms->getRoom(u"7"_s)));

    ASSERT_TRUE(screen.figures);
    EXPECT_EQ(collectedRoomCharge(screen.figures->fullStayCharge), 1499.0);
    const std::optional<OrderRecord> room =
        history->getOrderById(RoomFolioService::roomChargeId(u"b7"_s));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->finalTotal, 1499.0);
    EXPECT_EQ(room->paymentEntries, (QList<PaymentEntry>{{PaymentMethod::card, 1499.0}}));
    // The stay keeps the charge it collected: every screen shows that one figure.
    EXPECT_EQ(bookings->getById(u"b7"_s)->finalRoomCharge, 1499.0);
    ASSERT_TRUE(room->items && !room->items->isEmpty());
    EXPECT_EQ(room->items->first().quantity, 1.0);
    EXPECT_EQ(room->items->first().unitPrice, 1499.50);
    EXPECT_EQ(room->items->first().lineTotal, 1499.50);
    EXPECT_EQ(room->originalSubtotal, 1499.50);
    EXPECT_EQ(room->roundOff, -0.50);
    EXPECT_EQ(room->finalTotal, room->items->first().lineTotal + room->roundOff);
}
