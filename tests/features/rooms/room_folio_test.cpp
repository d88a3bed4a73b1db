/*
 * Exercises paying, voiding and assigning an attendant to room-service orders, then the helpers
 * that turn order fields into display text. The folio tests share one fixture: an order is started
 * in a checked-in room, its map is handed to the folio service, and the results are read back from
 * the history, order, room and product stores and from a recording of cloud pushes. The clock is
 * the fixture's `now`, moved by hand, and the push recording is cleared where setup traffic would
 * blur a check. The text helper tests need no fixture.
 */
#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"
#include "features/history/past_order_service.h"
#include "features/rooms/room_folio_service.h"
#include "rooms_fixture.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

class RoomFolioTest : public RoomsFixture
{
protected:
    // The base set-up runs first, so the GST values and the dish are laid over a ready fixture.
    // Tests may still change `settings` afterwards, as the GSTIN test does before it bills.
    void SetUp() override
    {
        RoomsFixture::SetUp();
        settings.gstEnabled = true;
        settings.gstRate = 5.0;
        paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 100.0, 10);
    }

    // A room-service order of the stay in room 5, running here, with 2 x Paneer Tikka and a
    // 20.00 dip on each.
    RestaurantOrder roomOrder()
    {
        // The order of steps matters: the room has to exist before the stay is checked in, and the
        // guest is in before the room order starts. startRoomOrder is asynchronous, so syncWait
        // blocks until the order is there.
        addRoom(u"5"_s, RoomStatus::reserved);
        bookings->checkIn(addStay(u"b1"_s, u"5"_s, utc(10, 4), utc(12, 4)));
        const RestaurantOrder order = syncWait(active->startRoomOrder(u"5"_s));
        CartItem item;
        item.product = paneer;
        item.qty = 2;
        item.addOns = {ProductAddOn(u"Mint dip"_s, 20.0)};
        item.specialNotes = u"less spicy"_s;
        active->replaceOrderItems(order.orderId, {item});
        // Read back from the store because `order` was taken before the items were set and does
        // not carry them. The dereference relies on the order still being held.
        return *orders->getById(order.orderId);
    }

    // The record as the month store holds it.
    QJsonObject filed(const QString &orderId)
    {
        // The box is chosen by the month of `now`, so a test must not move the clock into another
        // month between paying and calling this. An absent id gives an empty object, not an error.
        return history->openBoxIfNeeded(OrderStorageService::boxNameForMonth(now))
            .value(orderId)
            .toObject();
    }

    // Reads the current count from the product store; the id must exist, since the result is
    // dereferenced unchecked.
    [[nodiscard]] int stockOf(const QString &id) const
    {
        return products->getById(id)->stockQuantity;
    }

    // A copy taken in SetUp, priced 100.00 with 10 in stock. Later stock changes reach the store
    // and not this copy, so check them through stockOf().
    Product paneer;
};

} // namespace

TEST_F(RoomFolioTest, PayingFilesTheRecordKeyByKeyAndSettlesTheOrder)
{
    const RestaurantOrder order = roomOrder();
    // Ten minutes pass so that the payment time and the creation time differ and cannot be
    // mistaken for each other below. Clearing the pushes leaves only those the payment causes.
    now = now.addSecs(600);
    sync.clear();

    folio->markFolioOrderPaid(order.toMap(), PaymentMethod::upi);

    const QJsonObject record = filed(order.orderId);
    ASSERT_FALSE(record.isEmpty());
    // The expected money comes from the same helper the billing side uses, with GST settings that
    // must match SetUp: on, at 5 percent.
    const OrderSummary summary =
        OrderSummaryHelper::buildSummary(order, GstSettings{true, 5.0});
    EXPECT_EQ(record.value(u"id"_s).toString(), order.orderId);
    EXPECT_EQ(record.value(u"orderId"_s).toString(), order.orderId);
    EXPECT_EQ(record.value(u"time"_s).toString(), IsoTime::format(now.toLocalTime()));
    EXPECT_FALSE(record.value(u"time"_s).toString().endsWith(u"Z"_s));
    EXPECT_EQ(record.value(u"createdAt"_s).toString(), IsoTime::format(order.createdAt));
    EXPECT_EQ(record.value(u"context"_s).toObject(), order.context.toMap());
    EXPECT_EQ(record.value(u"gstEnabled"_s).toBool(), true);
    EXPECT_DOUBLE_EQ(record.value(u"gstPercent"_s).toDouble(), 5.0);
    EXPECT_EQ(record.value(u"status"_s).toString(), u"paid"_s);

    const QJsonArray items = record.value(u"items"_s).toArray();
    ASSERT_EQ(items.size(), 1);
    const QJsonObject line = items.first().toObject();
    EXPECT_EQ(line.value(u"productId"_s).toString(), u"p-paneer"_s);
    EXPECT_EQ(line.value(u"productName"_s).toString(), u"Paneer Tikka"_s);
    EXPECT_DOUBLE_EQ(line.value(u"basePrice"_s).toDouble(), 100.0);
    // isNull() is false for a missing key, so the key must be present and hold null. With no
    // variant chosen, variantPrice falls back to the base price of 100.
    EXPECT_TRUE(line.value(u"variantName"_s).isNull());
    EXPECT_DOUBLE_EQ(line.value(u"variantPrice"_s).toDouble(), 100.0);
    EXPECT_EQ(line.value(u"quantity"_s).toInt(), 2);
    EXPECT_DOUBLE_EQ(line.value(u"lineTotal"_s).toDouble(), 240.0); // no GST on a line
    EXPECT_EQ(line.value(u"specialNotes"_s).toString(), u"less spicy"_s);
    const QJsonObject addon = line.value(u"addons"_s).toArray().first().toObject();
    EXPECT_EQ(addon.value(u"name"_s).toString(), u"Mint dip"_s);
    EXPECT_DOUBLE_EQ(addon.value(u"unitPrice"_s).toDouble(), 20.0);
    // Add-ons multiply with the dish: one dip per plate on 2 plates gives quantity 2 and 2 x 20 =
    // 40. The line total is then 2 x (100 + 20) = 240.
    EXPECT_EQ(addon.value(u"quantity"_s).toInt(), 2);
    EXPECT_DOUBLE_EQ(addon.value(u"total"_s).toDouble(), 40.0);
    // Pinning the key count makes a key added to the stored format fail here, even though no check
    // names it. The same goes for the two counts further down.
    EXPECT_EQ(line.keys().size(), 9);

    const QJsonObject money = record.value(u"financialSummary"_s).toObject();
    // On a subtotal of 240 the original GST is 12 and the original total 252, both before any
    // discount or rounding; finalTotal is the rounded grand total.
    EXPECT_DOUBLE_EQ(money.value(u"originalSubtotal"_s).toDouble(), summary.subtotal);
    EXPECT_DOUBLE_EQ(money.value(u"originalGst"_s).toDouble(), summary.subtotal * 0.05);
    EXPECT_DOUBLE_EQ(money.value(u"originalTotal"_s).toDouble(), summary.subtotal * 1.05);
    EXPECT_DOUBLE_EQ(money.value(u"discountedSubtotal"_s).toDouble(), summary.afterDiscount);
    EXPECT_DOUBLE_EQ(money.value(u"discountedGst"_s).toDouble(), summary.tax);
    EXPECT_DOUBLE_EQ(money.value(u"finalTotal"_s).toDouble(), summary.grandTotal);
    EXPECT_DOUBLE_EQ(money.value(u"roundOff"_s).toDouble(), summary.roundOff);
    EXPECT_EQ(money.value(u"discountType"_s).toString(), u"percentage"_s);
    EXPECT_TRUE(money.value(u"orderComments"_s).isNull());
    // Mark Paid files the whole grand total as one entry under the chosen method.
    const QJsonObject payment = money.value(u"paymentEntries"_s).toArray().first().toObject();
    EXPECT_EQ(payment.value(u"method"_s).toString(), u"upi"_s);
    EXPECT_DOUBLE_EQ(payment.value(u"amount"_s).toDouble(), summary.grandTotal);
    EXPECT_EQ(money.keys().size(), 16);
    EXPECT_EQ(record.keys().size(), 10);

    // The cloud hears of it as paid; the running order and the room's link are gone.
    const qsizetype pushed = sync.pushed.indexOf(u"order "_s + order.orderId);
    // indexOf gives -1 when nothing was pushed, so this must hold before at() is used. The same
    // index serves both lists, which relies on the fixture recording key and map in step.
    ASSERT_GE(pushed, 0);
    const QJsonObject cloudCopy = sync.pushedMaps.at(pushed);
    EXPECT_EQ(cloudCopy.value(u"status"_s).toString(), u"paid"_s);
    EXPECT_EQ(cloudCopy.value(u"billedAt"_s).toString(), IsoTime::format(now.toLocalTime()));
    EXPECT_EQ(cloudCopy.value(u"updatedAt"_s).toString(), IsoTime::format(now.toUTC()));
    EXPECT_FALSE(orders->getById(order.orderId));
    EXPECT_FALSE(rooms->getRoom(u"5"_s)->activeOrderId);
    // Settling the food bill does not check the guest out: the room loses its order but stays
    // occupied.
    EXPECT_EQ(rooms->getRoom(u"5"_s)->status, RoomStatus::occupied);
}

// A room-service bill paid by Mark Paid was filed without the GSTIN and GST switch it was billed
// under, so a tax invoice printed later from the history named the GSTIN in force at printing.
TEST_F(RoomFolioTest, ARoomBillKeepsTheGstinItWasBilledUnder)
{
    // Has to be set before payment, since the record takes its GSTIN from the settings in force at
    // that moment.
    settings.gstin = u"27ABCDE1234F1Z5"_s;
    const RestaurantOrder order = roomOrder();
    folio->markFolioOrderPaid(order.toMap(), PaymentMethod::cash);
    const QJsonObject money = filed(order.orderId).value(u"financialSummary"_s).toObject();
    EXPECT_EQ(money.value(u"gstin"_s).toString(), u"27ABCDE1234F1Z5"_s);
    EXPECT_EQ(money.value(u"gstEnabled"_s), QJsonValue(true));

    // Only the GSTIN differs in this copy, so an invoice that read the current settings instead of
    // the record would show the 29 number.
    AppSettings later = settings;
    later.gstin = u"29ABCDE1234F1Z5"_s;
    const std::optional<OrderRecord> record = history->getOrderById(order.orderId);
    ASSERT_TRUE(record);
    const ReceiptData invoice = PastOrderService::buildReceiptData(*record, true, later);
    EXPECT_EQ(invoice.gstin, u"27ABCDE1234F1Z5"_s);
    EXPECT_TRUE(invoice.gstEnabled);
}

TEST_F(RoomFolioTest, StockLeavesOnceAndAVoidGivesItBackOnce)
{
    const RestaurantOrder order = roomOrder();
    folio->markFolioOrderPaid(order.toMap(), PaymentMethod::cash);
    EXPECT_EQ(stockOf(u"p-paneer"_s), 8);
    // A retry of the same payment (the folio still listing it) files it again, nothing more:
    // no second paid copy, which the account would take for a second settle of the bill.
    const qsizetype paidCopies = sync.pushed.count(u"order "_s + order.orderId);
    // The map passed again dates from before the payment, and the running order is already gone. A
    // cloud-only order looks the same in the order store yet does take stock, so absence there
    // cannot be what decides whether to deduct.
    now = now.addSecs(60);
    folio->markFolioOrderPaid(order.toMap(), PaymentMethod::cash);
    EXPECT_EQ(stockOf(u"p-paneer"_s), 8);
    EXPECT_EQ(history->fetchOrders(std::nullopt, 0, 10, std::nullopt).size(), 1);
    EXPECT_EQ(sync.pushed.count(u"order "_s + order.orderId), paidCopies);

    // Two plates come back, 8 + 2 = 10. Had the second filing counted, the void could have
    // returned 4.
    history->voidOrder(order.orderId, u"Wrong room"_s, actor);
    EXPECT_EQ(stockOf(u"p-paneer"_s), 10); // back where it started, not above
}

// The order is built in memory and never stored here, so the service has only the map to work
// from: items, context and id must all come out of it. One plate sold takes stock from 10 to 9.
TEST_F(RoomFolioTest, AnEntryKnownOnlyToTheCloudIsFiledAndPushed)
{
    RestaurantOrder remote = RestaurantOrder::create(
        u"ORD-260110-cloud-001"_s, OrderContext::roomService(u"b1"_s, u"Ravi"_s, u"5"_s), now);
    CartItem item;
    item.product = paneer;
    item.qty = 1;
    remote = remote.copyWith({.items = QList<CartItem>{item}});
    QJsonObject entry = remote.toMap();
    // An explicit false must read as not voided; the mere presence of the key is not enough to
    // block payment.
    entry.insert(u"voided"_s, false);

    folio->markFolioOrderPaid(entry, PaymentMethod::card);
    EXPECT_EQ(filed(remote.orderId).value(u"status"_s).toString(), u"paid"_s);
    EXPECT_TRUE(sync.pushed.contains(u"order "_s + remote.orderId));
    EXPECT_FALSE(orders->getById(remote.orderId)); // nothing was held, nothing is stored
    EXPECT_EQ(stockOf(u"p-paneer"_s), 9);
}

TEST_F(RoomFolioTest, AnEntryWithoutATextIdChangesNothing)
{
    sync.clear();
    for (const QJsonValue &id : {QJsonValue(), QJsonValue(42), QJsonValue(QJsonValue::Null)}) {
        QJsonObject entry{{u"status"_s, u"open"_s}};
        if (!id.isUndefined())
            entry.insert(u"orderId"_s, id);
        // Both entry points must throw before they write or push. A number such as 42 is refused,
        // not turned into the text "42".
        EXPECT_THROW(folio->markFolioOrderPaid(entry, PaymentMethod::cash), AppException);
        EXPECT_THROW(folio->setRoomOrderAttendant(entry, u"Kiran"_s), AppException);
    }
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(history->fetchOrders(std::nullopt, 0, 10, std::nullopt).isEmpty());
}

TEST_F(RoomFolioTest, TheBillingScreenPaysARoomOrderThroughTheLink)
{
    const RestaurantOrder order = roomOrder();
    // Takes the order itself instead of a map and reports success as a bool, but must end in the
    // same state: record filed as paid, running order removed.
    EXPECT_TRUE(link->markFolioOrderPaid(order, PaymentMethod::cash));
    EXPECT_EQ(filed(order.orderId).value(u"status"_s).toString(), u"paid"_s);
    EXPECT_FALSE(orders->getById(order.orderId));
}

TEST_F(RoomFolioTest, TheAttendantIsSavedHereOrSentToTheCloud)
{
    const RestaurantOrder held = roomOrder();
    sync.clear();
    // Moves the clock past the order's last change, so the updatedAt check proves that this save
    // stamped it.
    now = now.addSecs(60);
    folio->setRoomOrderAttendant(held.toMap(), u"Kiran"_s);
    EXPECT_EQ(orders->getById(held.orderId)->context.attendantName, u"Kiran"_s);
    EXPECT_EQ(orders->getById(held.orderId)->updatedAt, now.toUTC());

    RestaurantOrder remote = RestaurantOrder::create(
        u"ORD-cloud-2"_s, OrderContext::roomService(u"b1"_s, u"Ravi"_s, u"5"_s), now);
    // Drops what the first half pushed, so the exact list comparison below proves one push for the
    // remote order and nothing else.
    sync.clear();
    folio->setRoomOrderAttendant(remote.toMap(), u"Sunil"_s);
    EXPECT_FALSE(orders->getById(remote.orderId));
    ASSERT_EQ(sync.pushed, QStringList{u"order ORD-cloud-2"_s});
    EXPECT_EQ(sync.pushedMaps.first()[u"context"_s].toObject()[u"attendantName"_s].toString(),
              u"Sunil"_s);
}

TEST(RoomOrderTextTest, StatusLabelsAndColours)
{
    const AppSemanticColors &colors = AppSemanticColors::light();
    struct Case
    {
        QJsonObject order;
        bool open;
        QString label;
        QColor color;
    };
    // The first row shows that voided outranks a paid status. The others show that case is
    // ignored, that an empty or missing status counts as pending, and that paid, cancelled and
    // voided orders are closed while preparing and pending ones are open.
    const Case cases[] = {
        {{{u"voided"_s, true}, {u"status"_s, u"paid"_s}}, false, u"VOIDED"_s, colors.error},
        {{{u"status"_s, u"PaId"_s}}, false, u"PAID"_s, colors.success},
        {{{u"status"_s, u"Cancelled"_s}}, false, u"CANCELLED"_s, colors.error},
        {{{u"status"_s, u"preparing"_s}}, true, u"PREPARING"_s, colors.warning},
        {{{u"status"_s, u""_s}}, true, u"PENDING"_s, colors.warning},
        {{}, true, u"PENDING"_s, colors.warning},
    };
    for (const Case &c : cases) {
        const RoomOrderStatusInfo info = resolveRoomOrderStatus(c.order, colors);
        EXPECT_EQ(isRoomOrderOpen(c.order), c.open) << c.label.toStdString();
        EXPECT_EQ(info.label, c.label);
        EXPECT_EQ(info.color, c.color) << c.label.toStdString();
    }
}

TEST(RoomOrderTextTest, HumanisedFields)
{
    // Words split at underscores only and just the first letter of each is raised, so roomService
    // keeps its inner capital and stays one word. Blank text gives the default "Room Service",
    // while a caller's fallback replaces that default.
    EXPECT_EQ(humanizeRoomOrderField(u"room_service"_s), u"Room Service"_s);
    EXPECT_EQ(humanizeRoomOrderField(u"roomService"_s), u"RoomService"_s);
    EXPECT_EQ(humanizeRoomOrderField(u"upi"_s), u"Upi"_s);
    EXPECT_EQ(humanizeRoomOrderField(u"bank_transfer"_s), u"Bank Transfer"_s);
    EXPECT_EQ(humanizeRoomOrderField(u"  "_s), u"Room Service"_s);
    EXPECT_EQ(humanizeRoomOrderField(std::nullopt, u"—"_s), u"—"_s);
}

TEST(RoomOrderTextTest, TimestampsInLocalTime)
{
    const QByteArray oldTz = qgetenv("TZ");
    // Pins the zone so the result does not depend on the machine; tzset() makes the C library
    // reread TZ. The checks are EXPECTs, so a failure still reaches the restore at the end and
    // later tests keep their zone.
    qputenv("TZ", "Asia/Kolkata");
    tzset();
    // India is 5:30 ahead of UTC, so 08:37 becomes 14:07 on the same day, written day first. Text
    // that does not parse is shown as it came, and no value gives a dash.
    EXPECT_EQ(formatRoomOrderTimestamp(u"2025-03-05T08:37:00Z"_s), u"05/03/2025 14:07"_s);
    EXPECT_EQ(formatRoomOrderTimestamp(u"yesterday"_s), u"yesterday"_s);
    EXPECT_EQ(formatRoomOrderTimestamp(std::nullopt), u"—"_s);
    if (oldTz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}
