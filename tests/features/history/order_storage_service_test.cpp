#include "history_fixture.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/local_database.h"
#include "core/utils/business_day_helper.h"
#include "features/rooms/local_zone.h"
#include "support/log_capture.h"

#include <QSignalSpy>
#include <QUuid>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

class OrderStorageServiceTest : public HistoryFixture
{
protected:
    QStringList listed() { return history->getAllOrderBoxes(); }
    QStringList ids(const QList<OrderRecord> &records)
    {
        QStringList out;
        for (const OrderRecord &r : records)
            out << r.id;
        return out;
    }
    QJsonObject stored(const QString &box, const QString &id)
    {
        return HiveService::requireBox(box).value(id).toObject();
    }
};

} // namespace

TEST_F(OrderStorageServiceTest, PaidOrdersAreFiledByMonthListedOnceAndCountedOnce)
{
    QSignalSpy bumps(&events, &OrderHistoryEvents::versionChanged);
    history->savePaidOrder(u"A1"_s, at(3, 5, 10), paidRecord(u"A1"_s));
    EXPECT_EQ(listed(), QStringList{u"orders_2026_03"_s});
    EXPECT_TRUE(HiveService::requireBox(u"orders_2026_03"_s).isReadThrough());

    history->savePaidOrder(u"A2"_s, at(3, 5, 11), paidRecord(u"A2"_s, 500.0, 500.0));
    history->savePaidOrder(u"A2"_s, at(3, 5, 11), paidRecord(u"A2"_s, 500.0, 500.0));
    history->savePaidOrder(u"F1"_s, at(2, 1, 9), paidRecord(u"F1"_s));
    EXPECT_EQ(listed(), (QStringList{u"orders_2026_03"_s, u"orders_2026_02"_s}));
    EXPECT_EQ(bumps.size(), 4);

    const QJsonObject day = summaries->day(at(3, 5, 0));
    EXPECT_EQ(day.value(u"date"_s).toString(), u"2026-03-05"_s);
    EXPECT_EQ(day.value(u"totalOrders"_s).toInteger(), 2);
    EXPECT_DOUBLE_EQ(day.value(u"finalTotal"_s).toDouble(), 1550.0);
    EXPECT_DOUBLE_EQ(day.value(u"gstTotal"_s).toDouble(), 100.0);
    const QJsonObject record = stored(u"orders_2026_03"_s, u"A2"_s);
    EXPECT_EQ(record.value(u"status"_s).toString(), u"paid"_s);
    EXPECT_EQ(record.value(u"time"_s).toString(), u"2026-03-05T11:00:00.000"_s);
    EXPECT_TRUE(history->isAlreadyPaid(u"A2"_s, at(3, 1, 0)));
}

// A bill is paid wherever it is filed: asked in a later month, the earlier month's record is
// found, and filing it again there does not count it a second time.
TEST_F(OrderStorageServiceTest, AlreadyPaidFindsTheBillInAnyMonthStore)
{
    history->savePaidOrder(u"FEB-PAID"_s, at(2, 27, 21), paidRecord(u"FEB-PAID"_s));
    history->savePaidOrder(u"FEB-VOID"_s, at(2, 20, 13), paidRecord(u"FEB-VOID"_s));
    history->voidOrder(u"FEB-VOID"_s, u"wrong table"_s, u"Asha"_s);
    history->saveCancelledOrder(u"Asha"_s, u"FEB-CANC"_s, at(2, 10, 12), u"guest left"_s,
                                paidRecord(u"FEB-CANC"_s));
    history->savePaidOrder(u"MAR-PAID"_s, at(3, 2, 9), paidRecord(u"MAR-PAID"_s));

    struct Case
    {
        const char *id;
        QDateTime askedAt;
        bool paid;
        bool held;
    };
    const Case cases[] = {
        {"FEB-PAID", at(3, 5, 10), true, true},  // filed a month earlier
        {"FEB-PAID", at(2, 28, 10), true, true}, // in the month asked
        {"FEB-VOID", at(4, 1, 0), true, true},   // a voided bill was paid
        {"FEB-CANC", at(3, 5, 10), false, true}, // cancelled, never paid
        {"MAR-PAID", at(1, 31, 23), true, true}, // filed in a later month than asked
        {"NEVER", at(3, 5, 10), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(history->isAlreadyPaid(QString::fromLatin1(c.id), c.askedAt), c.paid);
        EXPECT_EQ(history->holds(QString::fromLatin1(c.id)), c.held);
    }

    // Filed again in March (a lagging copy settled twice): March's day does not count it.
    history->savePaidOrder(u"FEB-PAID"_s, at(3, 5, 10), paidRecord(u"FEB-PAID"_s));
    EXPECT_EQ(summaries->day(at(3, 5, 0)).value(u"totalOrders"_s).toInteger(), 0);
    EXPECT_EQ(summaries->day(at(2, 27, 0)).value(u"totalOrders"_s).toInteger(), 1);
}

TEST_F(OrderStorageServiceTest, FetchOrdersPagesNewestFirstWithInclusiveBounds)
{
    for (int i = 1; i <= 5; ++i)
        history->savePaidOrder(u"260305-%1"_s.arg(i), at(3, 5, 9 + i),
                              paidRecord(u"260305-%1"_s.arg(i)));
    history->saveCancelledOrder(u"Asha"_s, u"260305-6"_s, at(3, 5, 16), u"guest left"_s,
                                paidRecord(u"260305-6"_s));
    QJsonObject voided = paidRecord(u"260305-7"_s);
    voided.insert(u"voided"_s, true);
    history->savePaidOrder(u"260305-7"_s, at(3, 5, 17), voided);
    // A record kept as JSON text of the map is read like a map.
    QJsonObject asText = paidRecord(u"260305-0"_s);
    asText.insert(u"status"_s, u"paid"_s);
    asText.insert(u"time"_s, u"2026-03-05T08:00:00.000"_s);
    HiveService::requireBox(u"orders_2026_03"_s)
        .putValue(u"260305-0"_s, QString::fromUtf8(Store::toJsonText(asText)));

    EXPECT_EQ(ids(history->fetchOrders(std::nullopt, 0, 2, std::nullopt)),
              (QStringList{u"260305-5"_s, u"260305-4"_s}));
    EXPECT_EQ(ids(history->fetchOrders(std::nullopt, 2, 2, std::nullopt)),
              (QStringList{u"260305-1"_s, u"260305-0"_s}));
    EXPECT_EQ(ids(history->fetchOrders(std::nullopt, 0, 3, std::nullopt, true)),
              (QStringList{u"260305-6"_s, u"260305-5"_s, u"260305-4"_s}));

    // 260305-3 was paid at exactly 12:00:00.000.
    auto within = [&](QDateTime start, QDateTime end) {
        return ids(history->fetchOrders(start, 0, 100, end));
    };
    EXPECT_EQ(within(at(3, 5, 10), at(3, 5, 12)),
              (QStringList{u"260305-3"_s, u"260305-2"_s, u"260305-1"_s}));
    EXPECT_EQ(within(at(3, 5, 12, 0, 0, 1), at(3, 5, 23)),
              (QStringList{u"260305-5"_s, u"260305-4"_s}));
    EXPECT_TRUE(within(at(4, 1, 0), at(4, 30, 0)).isEmpty());

    EXPECT_EQ(ids(history->fetchVoided(at(3, 1, 0), std::nullopt)), QStringList{u"260305-7"_s});
}

TEST_F(OrderStorageServiceTest, TodayEndsAtTheLastWholeSecond)
{
    history->savePaidOrder(u"L1"_s, at(3, 10, 23, 59, 59, 500), paidRecord(u"L1"_s));
    history->savePaidOrder(u"L2"_s, at(3, 10, 23, 59, 59, 0), paidRecord(u"L2"_s));
    history->savePaidOrder(u"L3"_s, at(3, 10, 0, 0, 0, 0), paidRecord(u"L3"_s));
    EXPECT_EQ(ids(OrderQueryService::getTodayOrders(at(3, 10, 12), *history)),
              (QStringList{u"L3"_s, u"L2"_s}));
}

TEST_F(OrderStorageServiceTest, UpdateOrderMergesFiguresOrSaysTheOrderIsMissing)
{
    try {
        history->updateOrder(u"NOPE"_s, {});
        FAIL() << "no error";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Order not found: NOPE"_s);
    }
    QJsonObject bare = paidRecord(u"B1"_s);
    bare.remove(u"financialSummary"_s);
    history->savePaidOrder(u"B1"_s, at(3, 2, 9), bare);
    history->updateOrder(u"B1"_s, {{u"finalTotal"_s, 99.0}});
    EXPECT_EQ(stored(u"orders_2026_03"_s, u"B1"_s).value(u"financialSummary"_s).toObject(),
              (QJsonObject{{u"finalTotal"_s, 99.0}}));
}

TEST_F(OrderStorageServiceTest, RemovingTheServiceChargeRecomputesTheBillAndTheDay)
{
    QJsonObject record = paidRecord(u"S1"_s, 1155.0, 1150.0);
    QJsonObject summary = record.value(u"financialSummary"_s).toObject();
    summary.insert(u"serviceChargePercent"_s, 10.0);
    summary.insert(u"serviceChargeAmount"_s, 100.0);
    summary.insert(u"discountedGst"_s, 55.0);
    record.insert(u"financialSummary"_s, summary);
    history->savePaidOrder(u"S1"_s, at(3, 3, 9), record);

    QSignalSpy bumps(&events, &OrderHistoryEvents::versionChanged);
    history->removeServiceCharge(*history->getOrderById(u"S1"_s));
    const OrderRecord after = *history->getOrderById(u"S1"_s);
    EXPECT_DOUBLE_EQ(after.serviceChargeAmount, 0.0);
    EXPECT_DOUBLE_EQ(after.discountedSubtotal, 1000.0);
    EXPECT_DOUBLE_EQ(after.discountedGst, 50.0);
    EXPECT_DOUBLE_EQ(after.finalTotal, 1050.0);
    EXPECT_EQ(bumps.size(), 1);
    const QJsonObject day = summaries->day(at(3, 3, 0));
    EXPECT_DOUBLE_EQ(day.value(u"serviceChargeTotal"_s).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(day.value(u"gstTotal"_s).toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(day.value(u"finalTotal"_s).toDouble(), 1050.0);
    EXPECT_DOUBLE_EQ(day.value(u"grossTotal"_s).toDouble(), 1150.0);
}

// Another till's bill pulled from the account used to show the time its table was opened: it
// shows the time it was paid, in the month it was paid.
TEST_F(OrderStorageServiceTest, APulledBillShowsTheTimeItWasPaid)
{
    history->applyRemoteHistoryOrder(QJsonObject{
        {u"orderId"_s, u"B1"_s},
        {u"createdAt"_s, u"2026-02-28T23:10:00.000"_s},
        {u"billedAt"_s, u"2026-03-01T00:25:00.000"_s},
        {u"status"_s, u"paid"_s},
        {u"finalTotal"_s, 300.0},
    });
    const std::optional<OrderRecord> b1 = history->getOrderById(u"B1"_s);
    ASSERT_TRUE(b1);
    EXPECT_EQ(b1->time, QDateTime(QDate(2026, 3, 1), QTime(0, 25)));
    EXPECT_EQ(listed(), QStringList{u"orders_2026_03"_s});

    // A copy without a paid time keeps the time it has.
    history->applyRemoteHistoryOrder(QJsonObject{{u"orderId"_s, u"B2"_s},
                                                 {u"createdAt"_s, u"2026-03-02T09:00:00.000"_s},
                                                 {u"status"_s, u"paid"_s},
                                                 {u"finalTotal"_s, 100.0}});
    ASSERT_TRUE(history->getOrderById(u"B2"_s));
    EXPECT_EQ(history->getOrderById(u"B2"_s)->time, QDateTime(QDate(2026, 3, 2), QTime(9, 0)));

    // A bill another till cancelled is listed at the time it was cancelled, as that till lists
    // it (it showed the time it was opened, so the two tills listed it apart).
    history->applyRemoteHistoryOrder(QJsonObject{
        {u"orderId"_s, u"B3"_s},
        {u"createdAt"_s, u"2026-03-02T20:50:00.000"_s},
        {u"voidedAt"_s, u"2026-03-02T20:54:00.000"_s},
        {u"voidReason"_s, u"Customer changed mind"_s},
        {u"status"_s, u"cancelled"_s},
        {u"items"_s, QJsonArray{QJsonObject{{u"product"_s, QJsonObject{{u"id"_s, u"p1"_s}}},
                                            {u"qty"_s, 1}}}},
    });
    ASSERT_TRUE(history->getOrderById(u"B3"_s));
    EXPECT_EQ(history->getOrderById(u"B3"_s)->time, QDateTime(QDate(2026, 3, 2), QTime(20, 54)));
}

TEST_F(OrderStorageServiceTest, CloudCopiesFileNewOrdersAndNeverUndoAPendingLocalVoid)
{
    history->applyRemoteHistoryOrder(QJsonObject{
        {u"orderId"_s, u"C1"_s},
        {u"createdAt"_s, u"2026-02-14T10:00:00.000"_s},
        {u"status"_s, u"paid"_s},
        {u"finalTotal"_s, 420.0},
        {u"items"_s, QJsonArray{QJsonObject{
                         {u"product"_s, QJsonObject{{u"id"_s, u"p9"_s}, {u"name"_s, u"Dosa"_s},
                                                    {u"price"_s, 70.0}}},
                         {u"qty"_s, 6}}}},
    });
    const OrderRecord c1 = *history->getOrderById(u"C1"_s);
    EXPECT_EQ(listed(), QStringList{u"orders_2026_02"_s});
    EXPECT_DOUBLE_EQ(c1.originalSubtotal, 420.0);
    EXPECT_DOUBLE_EQ(c1.finalTotal, 420.0);
    EXPECT_DOUBLE_EQ(c1.discountedGst, 0.0);
    ASSERT_TRUE(c1.items && c1.items->size() == 1);
    EXPECT_DOUBLE_EQ(c1.items->first().lineTotal, 420.0);
    history->applyRemoteHistoryOrder({{u"orderId"_s, u"C2"_s}, {u"createdAt"_s, u"soon"_s}});
    EXPECT_FALSE(history->getOrderById(u"C2"_s).has_value());

    history->savePaidOrder(u"V1"_s, at(3, 4, 9), paidRecord(u"V1"_s));
    history->refundOrder(u"V1"_s, std::nullopt, u"cash"_s, u"cold"_s, u"Asha"_s, 0.0);
    history->voidOrder(u"V1"_s, u"wrong table"_s, u"Asha"_s);
    const QJsonObject olderCopy{{u"orderId"_s, u"V1"_s},
                                {u"createdAt"_s, u"2026-03-04T08:00:00.000"_s},
                                {u"status"_s, u"paid"_s},
                                {u"refunds"_s, QJsonArray{}}};
    history->applyRemoteHistoryOrder(olderCopy);
    OrderRecord v1 = *history->getOrderById(u"V1"_s);
    EXPECT_TRUE(v1.voided);
    EXPECT_EQ(v1.voidReason, u"wrong table"_s);
    EXPECT_EQ(v1.refunds.size(), 1);

    // Once the cloud has the state, its copies win again.
    history->markVoidRefundSynced(u"V1"_s);
    history->applyRemoteHistoryOrder(olderCopy);
    v1 = *history->getOrderById(u"V1"_s);
    EXPECT_FALSE(v1.voided);
    EXPECT_FALSE(v1.voidReason.has_value());
    EXPECT_TRUE(v1.refunds.isEmpty());
}

// The till that took the money keeps "paid" whatever the cloud's copy says (another till
// cancelled the same bill): the cloud's word stays beside it, logged when it first shows, until
// the cloud agrees again. The void state still merges as before.
TEST_F(OrderStorageServiceTest, APullNeverChangesTheStatusOfABillPaidHere)
{
    history->savePaidOrder(u"P1"_s, at(3, 4, 9), paidRecord(u"P1"_s));
    struct Case
    {
        const char *name;
        const char *cloud; // the cloud copy's status
        bool voided;       // and its void
        std::optional<QString> kept;
        int logLines; // conflict lines so far
    };
    const Case cases[] = {
        {"the other till cancelled it", "cancelled", false, u"cancelled"_s, 1},
        {"the same answer again", "cancelled", false, u"cancelled"_s, 1},
        {"the cloud voided it as well", "cancelled", true, u"cancelled"_s, 1},
        {"the cloud agrees again", "paid", false, std::nullopt, 1},
        {"cancelled once more", "cancelled", false, u"cancelled"_s, 2},
        {"the same word in capitals", "PAID", false, std::nullopt, 2},
    };
    LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        history->applyRemoteHistoryOrder(QJsonObject{{u"orderId"_s, u"P1"_s},
                                                     {u"createdAt"_s, u"2026-03-04T03:30:00Z"_s},
                                                     {u"status"_s, QString::fromLatin1(c.cloud)},
                                                     {u"voided"_s, c.voided}});
        const QJsonObject record = stored(u"orders_2026_03"_s, u"P1"_s);
        EXPECT_EQ(record.value(u"status"_s).toString(), u"paid"_s);
        const OrderRecord read = *history->getOrderById(u"P1"_s);
        EXPECT_TRUE(read.isPaid());
        EXPECT_EQ(read.cloudStatus, c.kept);
        EXPECT_EQ(read.voided, c.voided);
        EXPECT_EQ(log.matching(u"History pull: order P1 is paid here but cancelled at the cloud; "
                               "kept paid"_s)
                      .size(),
                  c.logLines);
    }

    // A bill not stored as paid takes the cloud's status, as any other field.
    history->applyRemoteHistoryOrder(QJsonObject{{u"orderId"_s, u"C7"_s},
                                                 {u"createdAt"_s, u"2026-03-05T03:30:00Z"_s},
                                                 {u"status"_s, u"cancelled"_s}});
    history->applyRemoteHistoryOrder(QJsonObject{{u"orderId"_s, u"C7"_s},
                                                 {u"createdAt"_s, u"2026-03-05T03:30:00Z"_s},
                                                 {u"status"_s, u"paid"_s}});
    const OrderRecord c7 = *history->getOrderById(u"C7"_s);
    EXPECT_EQ(c7.status, u"paid"_s);
    EXPECT_FALSE(c7.cloudStatus.has_value());
}

TEST_F(OrderStorageServiceTest, VoidTakesOffWhatRefundsLeftAndReturnsOnlyUnreturnedUnits)
{
    struct Case
    {
        const char *name;
        double refund;                    // 0: no refund before the void
        QHash<QString, int> refundUnits;  // units the refund gave back
        double dayFinalAfter;             // of the two orders' 1050 + 500
        QStringList stockCalls;
    };
    const Case cases[] = {
        {"no refund", 0.0, {}, 500.0, {u"p1 2 V"_s, u"p2 3 V"_s}},
        {"refund of one cake", 100.0, {{u"p2"_s, 1}}, 500.0, {u"p1 2 V"_s, u"p2 2 V"_s}},
        {"everything refunded", 1050.0, {{u"p1"_s, 2}, {u"p2"_s, 3}}, 500.0, {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime paidAt = at(3, 10 + n++, 9);
        history->savePaidOrder(u"V"_s, paidAt, paidRecord(u"V"_s));
        history->savePaidOrder(u"W"_s, paidAt, paidRecord(u"W"_s, 500.0, 500.0));
        if (c.refund > 0)
            history->refundOrder(u"V"_s, std::nullopt, u"cash"_s, u"r"_s, u"Asha"_s, c.refund,
                                 u"ref-1"_s, c.refundUnits);
        stock.calls.clear();
        push.states.clear();
        history->voidOrder(u"V"_s, u"mistake"_s, u"Asha"_s);
        const QJsonObject day = summaries->day(paidAt);
        EXPECT_EQ(day.value(u"totalOrders"_s).toInteger(), 1);
        EXPECT_DOUBLE_EQ(day.value(u"finalTotal"_s).toDouble(), c.dayFinalAfter);
        EXPECT_DOUBLE_EQ(day.value(u"grossTotal"_s).toDouble(), c.dayFinalAfter);
        EXPECT_EQ(stock.calls, c.stockCalls);
        ASSERT_EQ(push.states.size(), 1);
        EXPECT_TRUE(push.states.first().value(u"voided"_s).toBool());

        // Voiding again changes and sends nothing.
        history->voidOrder(u"V"_s, u"again"_s, u"Asha"_s);
        EXPECT_EQ(push.states.size(), 1);
        EXPECT_EQ(summaries->day(paidAt), day);
        // Start the next case from fresh records in another month.
        HiveService::requireBox(u"orders_2026_03"_s).clear();
    }
}

// A void whose stock return fails stores nothing: the record, the day and the cloud stay as they
// were, and a retry voids it whole.
TEST_F(OrderStorageServiceTest, AVoidThatCannotReturnItsStockStoresNothing)
{
    history->savePaidOrder(u"V"_s, at(3, 6, 9), paidRecord(u"V"_s));
    const QJsonObject dayBefore = summaries->day(at(3, 6, 0));
    stock.failAfter = 1; // the second product's return fails
    EXPECT_ANY_THROW(history->voidOrder(u"V"_s, u"mistake"_s, u"Asha"_s));
    EXPECT_FALSE(history->getOrderById(u"V"_s)->voided);
    EXPECT_EQ(summaries->day(at(3, 6, 0)), dayBefore);
    EXPECT_TRUE(push.states.isEmpty());

    stock.failAfter = -1;
    stock.calls.clear(); // the recorder is no store: the first return was given up with the step
    history->voidOrder(u"V"_s, u"mistake"_s, u"Asha"_s);
    EXPECT_EQ(stock.calls, (QStringList{u"p1 2 V"_s, u"p2 3 V"_s}));
    EXPECT_TRUE(history->getOrderById(u"V"_s)->voided);
    EXPECT_EQ(summaries->day(at(3, 6, 0)).value(u"totalOrders"_s).toInteger(), 0);
    EXPECT_DOUBLE_EQ(summaries->day(at(3, 6, 0)).value(u"finalTotal"_s).toDouble(), 0.0);
    EXPECT_EQ(push.states.size(), 1);
}

// What an older version left after a void cut off between its record and its stock return is
// finished by the next void of that order, without counting or returning anything twice.
TEST_F(OrderStorageServiceTest, AVoidAnOlderVersionLeftHalfWayIsFinishedOnce)
{
    history->savePaidOrder(u"V"_s, at(3, 6, 9), paidRecord(u"V"_s));
    QJsonObject record = HiveService::requireBox(u"orders_2026_03"_s).value(u"V"_s).toObject();
    record.insert(u"voided"_s, true);
    record.insert(u"voidSettled"_s, false);
    record.insert(u"voidSummaryAdjusted"_s, true);
    record.insert(u"voidStockReturned"_s, QJsonObject{{u"p1"_s, 2}});
    HiveService::requireBox(u"orders_2026_03"_s).putValue(u"V"_s, record);
    summaries->adjustForVoid(at(3, 6, 9), record);

    EXPECT_EQ(history->unfinishedVoids(QDate(2026, 1, 1)), QStringList{u"V"_s});
    history->voidOrder(u"V"_s, u"again"_s, u"Asha"_s);
    EXPECT_EQ(stock.calls, QStringList{u"p2 3 V"_s});
    EXPECT_EQ(summaries->day(at(3, 6, 0)).value(u"totalOrders"_s).toInteger(), 0);
    EXPECT_TRUE(history->unfinishedVoids(QDate(2026, 1, 1)).isEmpty());
    history->voidOrder(u"V"_s, u"again"_s, u"Asha"_s);
    EXPECT_EQ(stock.calls, QStringList{u"p2 3 V"_s});
}

TEST_F(OrderStorageServiceTest, RefundsAreCheckedStoredOnceAndLowerTheDay)
{
    history->savePaidOrder(u"R"_s, at(3, 7, 9), paidRecord(u"R"_s, 100.0, 100.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {-1.0, nan, inf, 100.01}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(history->refundOrder(u"R"_s, std::nullopt, u"cash"_s, u"r"_s, u"A"_s, bad),
                     AppException);
    }
    EXPECT_THROW(history->refundOrder(u"NOPE"_s, std::nullopt, u"cash"_s, u"r"_s, u"A"_s, 1.0),
                 AppException);
    EXPECT_TRUE(push.states.isEmpty());

    history->refundOrder(u"R"_s, std::nullopt, u"cash"_s, u"r"_s, u"A"_s, 0.0);
    EXPECT_DOUBLE_EQ(summaries->day(at(3, 7, 0)).value(u"finalTotal"_s).toDouble(), 100.0);
    now = at(3, 8, 10);
    history->refundOrder(u"R"_s, u"1 x Tea"_s, u"upi"_s, u"cold"_s, u"A"_s, 60.0, u"req-1"_s);
    history->refundOrder(u"R"_s, u"1 x Tea"_s, u"upi"_s, u"cold"_s, u"A"_s, 60.0, u"req-1"_s);
    EXPECT_EQ(history->getOrderById(u"R"_s)->refunds.size(), 2);
    EXPECT_DOUBLE_EQ(summaries->day(at(3, 7, 0)).value(u"finalTotal"_s).toDouble(), 40.0);
    EXPECT_THROW(history->refundOrder(u"R"_s, std::nullopt, u"cash"_s, u"r"_s, u"A"_s, 40.5),
                 AppException);
    EXPECT_EQ(push.states.size(), 2);

    const auto refunds = history->fetchRefundsInRange(at(3, 8, 0), at(3, 8, 10));
    ASSERT_EQ(refunds.size(), 1); // exactly at the end is included; the one of the 10th is not
    EXPECT_DOUBLE_EQ(refunds.first().amount, 60.0);
    EXPECT_EQ(refunds.first().method, PaymentMethod::upi);
}

TEST_F(OrderStorageServiceTest, DaySummaryNeverGoesNegativeAndAVoidCreatesNoDay)
{
    QJsonObject record = paidRecord(u"D"_s, 100.0, 100.0);
    summaries->incrementFromOrder(at(3, 9, 9), record);
    summaries->adjustForRefund(at(3, 9, 9), 150.0);
    EXPECT_DOUBLE_EQ(summaries->day(at(3, 9, 0)).value(u"grossTotal"_s).toDouble(), 0.0);
    summaries->adjustForVoid(at(3, 20, 9), record);
    EXPECT_TRUE(summaries->day(at(3, 20, 0)).isEmpty());
    summaries->adjustForVoid(at(3, 9, 9), record);
    summaries->adjustForVoid(at(3, 9, 9), record);
    EXPECT_EQ(summaries->day(at(3, 9, 0)).value(u"totalOrders"_s).toInteger(), 0);
}

TEST_F(OrderStorageServiceTest, MonthStoresAreReadFromDiskAfterReopening)
{
    history->savePaidOrder(u"P1"_s, at(3, 5, 10), paidRecord(u"P1"_s));
    HiveService::requireBox(u"orders_2026_03"_s).close();
    EXPECT_EQ(history->getOrderById(u"P1"_s)->id, u"P1"_s);
    EXPECT_EQ(ids(history->fetchOrders(std::nullopt, 0, 10, std::nullopt)), QStringList{u"P1"_s});
}

TEST_F(OrderStorageServiceTest, ReadsFollowChangesMadeAfterTheFirstRead)
{
    history->savePaidOrder(u"A"_s, at(3, 5, 10), paidRecord(u"A"_s));
    history->savePaidOrder(u"B"_s, at(3, 6, 10), paidRecord(u"B"_s));
    const auto all = [this] { return ids(history->fetchOrders(std::nullopt, 0, 10, std::nullopt)); };
    ASSERT_EQ(all(), QStringList({u"B"_s, u"A"_s}));

    // Filed, voided, moved in time and removed after the month was first read.
    history->savePaidOrder(u"C"_s, at(3, 7, 10), paidRecord(u"C"_s));
    history->voidOrder(u"A"_s, u"mistake"_s, u"Asha"_s);
    EXPECT_EQ(all(), QStringList({u"C"_s, u"B"_s}));
    EXPECT_EQ(ids(history->fetchVoided(at(3, 1, 0), std::nullopt)), QStringList{u"A"_s});
    QJsonObject moved = stored(u"orders_2026_03"_s, u"B"_s);
    moved.insert(u"time"_s, u"2026-03-20T10:00:00.000"_s);
    HiveService::requireBox(u"orders_2026_03"_s).putValue(u"B"_s, moved);
    EXPECT_EQ(ids(history->fetchOrders(at(3, 1, 0), 0, 10, at(3, 10, 0))), QStringList{u"C"_s});
    HiveService::requireBox(u"orders_2026_03"_s).remove(u"C"_s);
    EXPECT_EQ(all(), QStringList{u"B"_s});

    // Emptied whole (as a restore replaces a store): nothing is listed from it any more.
    HiveService::requireBox(u"orders_2026_03"_s).clear();
    EXPECT_TRUE(all().isEmpty());

    // Replaced whole as a restore writes it (the store says so once, not per bill): what it
    // holds now is listed.
    Store &march = HiveService::requireBox(u"orders_2026_03"_s);
    HiveService::database().applyAtomically(
        {{StoreChange::Kind::Replace, march.name(), {{u"B"_s, Store::toJsonText(moved)}}}},
        march.cipher());
    EXPECT_EQ(all(), QStringList{u"B"_s});
}

TEST_F(OrderStorageServiceTest, BillsWithAZoneAreListedInTheirLocalDayAcrossTheMonthStores)
{
    // Bills built by the cloud account carry a zone; each is filed in the month of its UTC time.
    struct Bill
    {
        const char *id;
        const char *createdAt;
        bool voided;
    };
    struct Case
    {
        const char *name;
        const char *zone;
        int startHour;               // of the business day
        QTime moment;                // local, on `day`: the business day that holds it is read
        int month;
        int day;
        QList<Bill> bills;
        QStringList listed;          // newest first
        QStringList voided;          // in store order
    };
    const QList<Bill> aroundFebruary{
        {"J1", "2026-01-31T23:30:00+05:30", false}, // orders_2026_01
        {"J2", "2026-02-01T01:30:00+05:30", false}, // orders_2026_01: 20:00 on the 31st in UTC
        {"J3", "2026-02-01T02:00:00+05:30", true},  // orders_2026_01, voided
        {"F1", "2026-02-01T06:00:00+05:30", false}, // orders_2026_02
        {"F2", "2026-02-01T10:30:00+05:30", false}, // orders_2026_02
        {"F3", "2026-02-01T12:00:00+05:30", false}, // orders_2026_02
    };
    const Case cases[] = {
        {"day from 00:00 on the 1st", "Asia/Kolkata", 0, QTime(12, 0), 2, 1,
         aroundFebruary, {u"F3"_s, u"F2"_s, u"F1"_s, u"J2"_s}, {u"J3"_s}},
        {"day from 11:00 on the 31st", "Asia/Kolkata", 11, QTime(1, 30), 2, 1,
         aroundFebruary, {u"F2"_s, u"F1"_s, u"J2"_s, u"J1"_s}, {u"J3"_s}},
        {"day from 11:00 on the 1st", "Asia/Kolkata", 11, QTime(12, 0), 2, 1,
         aroundFebruary, {u"F3"_s}, {}},
        // West of UTC the month store of a bill of the 31st is the next one.
        {"day from 00:00 on the 31st, west of UTC", "America/Sao_Paulo", 0, QTime(12, 0), 1,
         31,
         {{"W1", "2026-01-31T22:30:00-03:00", false}, // orders_2026_02
          {"W2", "2026-01-31T20:30:00-03:00", true},  // orders_2026_01
          {"W3", "2026-02-01T00:30:00-03:00", false}},
         {u"W1"_s}, {u"W2"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalZone zone(c.zone);
        for (const QString &name : listed())
            HiveService::requireBox(name).clear();
        for (const Bill &bill : c.bills) {
            history->applyRemoteHistoryOrder(QJsonObject{
                {u"orderId"_s, QString::fromLatin1(bill.id)},
                {u"createdAt"_s, QString::fromLatin1(bill.createdAt)},
                {u"status"_s, u"paid"_s},
                {u"finalTotal"_s, 100.0},
                {u"voided"_s, bill.voided},
            });
        }
        // Made after the zone is set: a local time takes the zone of its making.
        const QDateTime moment = at(c.month, c.day, c.moment.hour(), c.moment.minute());
        const BusinessDayRange day = BusinessDayHelper::range(moment, c.startHour);
        const QDateTime last = day.end.addMSecs(999);
        EXPECT_EQ(ids(history->fetchOrders(day.start, 0, 100, last)), c.listed);
        EXPECT_EQ(ids(history->fetchVoided(day.start, last)), c.voided);
        if (c.startHour == 0) { // the footer's today is the calendar day
            EXPECT_EQ(ids(OrderQueryService::getTodayOrders(moment, *history)), c.listed);
        }
    }
}

TEST_F(OrderStorageServiceTest, ACloudCopyOfARefundWrittenAnotherWayIsTheSameRefund)
{
    LocalZone india("Asia/Kolkata");
    const auto refundsOf = [this](const QString &id) {
        return stored(u"orders_2026_03"_s, id).value(u"refunds"_s).toArray();
    };
    const auto cloudCopy = [](const QString &id, const QJsonArray &refunds) {
        return QJsonObject{{u"orderId"_s, id},
                           {u"createdAt"_s, u"2026-03-07T08:00:00.000"_s},
                           {u"status"_s, u"paid"_s},
                           {u"refunds"_s, refunds}};
    };
    // How the cloud may write back the refund made at 10:00:00.456 on the 8th (local).
    struct Case
    {
        const char *name;
        QJsonObject cloud; // the refund's entry in the cloud copy
    };
    const Case cases[] = {
        {"time in UTC, no returned units",
         {{u"amount"_s, 100}, {u"reason"_s, u"cold"_s}, {u"refundedBy"_s, u"Asha"_s},
          {u"method"_s, u"cash"_s}, {u"refundedAt"_s, u"2026-03-08T04:30:00Z"_s}}},
        {"time with an offset, no giver",
         {{u"amount"_s, 100.0}, {u"reason"_s, u"cold"_s}, {u"method"_s, u"cash"_s},
          {u"refundedAt"_s, u"2026-03-08T10:00:00.456+05:30"_s},
          {u"itemsDescription"_s, u"1 x Cake"_s}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = u"R%1"_s.arg(++n);
        now = at(3, 8, 10, 0, 0, 456);
        history->savePaidOrder(id, at(3, 7, 9), paidRecord(id));
        history->refundOrder(id, u"1 x Cake"_s, u"cash"_s, u"cold"_s, u"Asha"_s, 100.0, {},
                             {{u"p2"_s, 1}}, QList<int>{1});
        const QJsonObject made = refundsOf(id).at(0).toObject();
        const QString refundId = made.value(u"refundId"_s).toString();
        EXPECT_EQ(QUuid::fromString(refundId).version(), QUuid::Random) << refundId.toStdString();

        // While the refund is pending, and after the cloud has confirmed it.
        for (const bool synced : {false, true}) {
            SCOPED_TRACE(synced ? "confirmed" : "pending");
            if (synced)
                history->markVoidRefundSynced(id);
            QJsonObject cloud = c.cloud;
            if (synced)
                cloud.insert(u"refundId"_s, refundId);
            history->applyRemoteHistoryOrder(cloudCopy(id, {cloud}));
            const QJsonArray refunds = refundsOf(id);
            ASSERT_EQ(refunds.size(), 1);
            EXPECT_EQ(refunds.at(0).toObject().value(u"refundId"_s).toString(), refundId);
            EXPECT_EQ(refunds.at(0).toObject().value(u"returnedUnits"_s).toObject(),
                      (QJsonObject{{u"p2"_s, 1}}));
            // The line it took back stays known to the reports.
            EXPECT_EQ(history->getOrderById(id)->refunds.at(0).lines, QList<int>{1});
            EXPECT_DOUBLE_EQ(history->getOrderById(id)->totalRefunded(), 100.0);
            // A later void gives back only the two cakes the refund did not.
            EXPECT_EQ(history->unitsLeftToReturn(id),
                      (std::vector<std::pair<QString, int>>{{u"p1"_s, 2}, {u"p2"_s, 2}}));
        }
        double cash = 0.0;
        for (const RefundEntry &r : history->fetchRefundsInRange(at(3, 8, 0), at(3, 8, 23)))
            cash += r.amount;
        EXPECT_DOUBLE_EQ(cash, 100.0);
        HiveService::requireBox(u"orders_2026_03"_s).clear();
    }
}

TEST_F(OrderStorageServiceTest, RefundsWithoutAnIdAreMatchedOnAmountSecondAndReason)
{
    LocalZone india("Asia/Kolkata");
    // A refund stored before refunds had ids, still waiting for the cloud.
    QJsonObject record = paidRecord(u"O"_s);
    record.insert(u"refunds"_s,
                  QJsonArray{QJsonObject{{u"amount"_s, 60.0}, {u"reason"_s, u"late"_s},
                                         {u"refundedAt"_s, u"2026-03-08T10:00:00.900"_s},
                                         {u"method"_s, u"upi"_s},
                                         {u"returnedUnits"_s, QJsonObject{{u"p1"_s, 1}}}}});
    record.insert(u"voidRefundPending"_s, true);
    history->savePaidOrder(u"O"_s, at(3, 7, 9), record);

    const auto entry = [](double amount, const QString &reason, const QString &at) {
        return QJsonObject{{u"amount"_s, amount}, {u"reason"_s, reason}, {u"refundedAt"_s, at},
                           {u"method"_s, u"upi"_s}};
    };
    history->applyRemoteHistoryOrder(QJsonObject{
        {u"orderId"_s, u"O"_s},
        {u"createdAt"_s, u"2026-03-07T08:00:00.000"_s},
        {u"refunds"_s,
         QJsonArray{entry(60, u"late"_s, u"2026-03-08T04:30:00Z"_s),       // the same refund
                    entry(60, u"late"_s, u"2026-03-08T04:30:01Z"_s),       // a second later
                    entry(60, u"cold"_s, u"2026-03-08T04:30:00.200Z"_s)}}, // another reason
    });
    const QJsonArray refunds =
        stored(u"orders_2026_03"_s, u"O"_s).value(u"refunds"_s).toArray();
    ASSERT_EQ(refunds.size(), 3);
    EXPECT_EQ(refunds.at(0).toObject().value(u"returnedUnits"_s).toObject(),
              (QJsonObject{{u"p1"_s, 1}}));
    EXPECT_FALSE(refunds.at(1).toObject().contains(u"returnedUnits"_s));
    EXPECT_FALSE(refunds.at(2).toObject().contains(u"returnedUnits"_s));
}

TEST_F(OrderStorageServiceTest, ARefundWithoutAReadableTimeCountsOnItsBillsDayAndIsLoggedOnce)
{
    QJsonObject record = paidRecord(u"U"_s);
    record.insert(u"refunds"_s,
                  QJsonArray{QJsonObject{{u"amount"_s, 50.0}, {u"method"_s, u"cash"_s},
                                         {u"refundedAt"_s, u"yesterday"_s}},
                             QJsonObject{{u"amount"_s, 20.0}, {u"method"_s, u"cash"_s},
                                         {u"refundedAt"_s, u"2026-03-10T09:00:00.000"_s}}});
    history->savePaidOrder(u"U"_s, at(3, 5, 9, 30), record);
    const auto sum = [this](const QDateTime &start, const QDateTime &end) {
        double total = 0.0;
        for (const RefundEntry &r : history->fetchRefundsInRange(start, end))
            total += r.amount;
        return total;
    };

    LogCapture log;
    for (const QDateTime &day : {at(3, 10, 0), at(3, 11, 0)}) {
        now = day.addSecs(12 * 3600); // read on later days
        EXPECT_DOUBLE_EQ(sum(at(3, 10, 0), at(3, 10, 23, 59, 59)), 20.0);
        EXPECT_DOUBLE_EQ(sum(at(3, 11, 0), at(3, 11, 23, 59, 59)), 0.0);
    }
    EXPECT_DOUBLE_EQ(sum(at(3, 5, 0), at(3, 5, 23, 59, 59)), 50.0);
    EXPECT_EQ(log.matching(u"has no readable time"_s),
              QStringList{u"⚠️ Refund 1 of order U has no readable time: counted on the bill's "
                          u"day"_s});
}

// A voided bill gave everything back: it takes no refund, whoever asks.
TEST_F(OrderStorageServiceTest, AVoidedBillTakesNoRefund)
{
    history->savePaidOrder(u"V"_s, at(3, 6, 9), paidRecord(u"V"_s));
    history->voidOrder(u"V"_s, u"mistake"_s, u"Asha"_s);
    const QJsonObject day = summaries->day(at(3, 6, 0));
    push.states.clear();
    try {
        history->refundOrder(u"V"_s, std::nullopt, u"cash"_s, u"late"_s, u"Asha"_s, 50.0,
                             u"ref-9"_s, {{u"p1"_s, 1}});
        ADD_FAILURE() << "refunded";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"This bill was voided"_s);
    }
    EXPECT_TRUE(history->getOrderById(u"V"_s)->refunds.isEmpty());
    EXPECT_EQ(summaries->day(at(3, 6, 0)), day);
    EXPECT_TRUE(push.states.isEmpty());
}

// A drawer count asks for one business day's refunds: they are found through the days kept in
// each month store's index, whichever month holds the bill and however late it was refunded.
TEST_F(OrderStorageServiceTest, ADaysRefundsAreFoundInEveryMonthWithoutReadingTheOtherBills)
{
    history->savePaidOrder(u"JAN"_s, at(1, 10, 12), paidRecord(u"JAN"_s, 500.0, 500.0));
    history->savePaidOrder(u"MAR5"_s, at(3, 5, 12), paidRecord(u"MAR5"_s, 500.0, 500.0));
    history->savePaidOrder(u"MAR7"_s, at(3, 7, 12), paidRecord(u"MAR7"_s, 500.0, 500.0));
    const auto refund = [this](const QString &id, const QDateTime &when, double amount) {
        now = when;
        history->refundOrder(id, std::nullopt, u"cash"_s, u"r"_s, u"A"_s, amount);
    };
    refund(u"JAN"_s, at(3, 8, 10), 10.0);   // a bill of January refunded in March
    refund(u"MAR5"_s, at(3, 8, 23, 30), 20.0);
    refund(u"MAR7"_s, at(3, 9, 0, 30), 40.0); // after midnight: the next calendar day
    refund(u"MAR7"_s, at(3, 12, 9), 80.0);
    const auto amounts = [this](const QDateTime &start, const QDateTime &end) {
        QList<double> out;
        for (const RefundEntry &r : history->fetchRefundsInRange(start, end))
            out << r.amount;
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Range
    {
        QDateTime start, end;
        QList<double> expected;
    };
    const QList<Range> ranges = {
        {at(3, 8, 0), at(3, 8, 23, 59, 59), {10.0, 20.0}},
        {at(3, 8, 11), at(3, 9, 10, 59, 59), {20.0, 40.0}}, // a business day from 11:00
        {at(3, 9, 1), at(3, 11, 23), {}},
        {at(3, 1, 0), at(3, 31, 23), {10.0, 20.0, 40.0, 80.0}},
        {at(3, 9, 0), at(3, 8, 0), {}}, // an empty range
    };
    for (const Range &r : ranges) {
        SCOPED_TRACE(r.start.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(amounts(r.start, r.end), r.expected);
    }

    // A cloud copy bringing a refund, and a refund taken out again, move with their bill.
    QJsonObject copy = stored(u"orders_2026_03"_s, u"MAR5"_s);
    copy.insert(u"refunds"_s,
                QJsonArray{QJsonObject{{u"amount"_s, 5.0},
                                       {u"method"_s, u"cash"_s},
                                       {u"refundedAt"_s, u"2026-03-12T10:00:00.000"_s},
                                       {u"refundId"_s, u"cloud-1"_s}}});
    copy.remove(u"voidRefundPending"_s);
    HiveService::requireBox(u"orders_2026_03"_s).putValue(u"MAR5"_s, copy);
    EXPECT_EQ(amounts(at(3, 8, 0), at(3, 8, 23, 59, 59)), QList<double>{10.0});
    EXPECT_EQ(amounts(at(3, 12, 0), at(3, 12, 23, 59, 59)), (QList<double>{5.0, 80.0}));
}

// History written before the month stores kept an index: the index is built on the first read
// after the upgrade, once, and is then read as kept.
TEST_F(OrderStorageServiceTest, AMonthFromBeforeTheIndexIsIndexedOnceAndThenKept)
{
    QJsonObject refunded = paidRecord(u"OLD2"_s, 300.0, 300.0);
    refunded.insert(u"status"_s, u"paid"_s);
    refunded.insert(u"time"_s, u"2026-03-04T12:00:00.000"_s);
    refunded.insert(u"refunds"_s,
                    QJsonArray{QJsonObject{{u"amount"_s, 30.0},
                                           {u"method"_s, u"cash"_s},
                                           {u"refundedAt"_s, u"2026-03-06T10:00:00.000"_s}}});
    QJsonObject plain = paidRecord(u"OLD1"_s, 200.0, 200.0);
    plain.insert(u"status"_s, u"paid"_s);
    plain.insert(u"time"_s, u"2026-03-03T12:00:00.000"_s);
    // Written as an older version did: straight into the month store, which keeps no index.
    Store &month = HiveService::openReadThroughBox(u"orders_2026_03"_s);
    month.putValue(u"OLD1"_s, plain);
    month.putValue(u"OLD2"_s, refunded);
    box(OrderStorageService::MetadataBoxName)
        .putValue(QString::fromLatin1(OrderStorageService::OrderBoxesKey),
                  QJsonArray{u"orders_2026_03"_s});

    const auto read = [this] {
        EXPECT_EQ(ids(history->fetchOrders(at(3, 1, 0), 0, 10, at(3, 31, 0))),
                  (QStringList{u"OLD2"_s, u"OLD1"_s}));
        const auto refunds = history->fetchRefundsInRange(at(3, 6, 0), at(3, 6, 23, 59, 59));
        ASSERT_EQ(refunds.size(), 1);
        EXPECT_DOUBLE_EQ(refunds.first().amount, 30.0);
    };
    {
        LogCapture log;
        read();
        EXPECT_EQ(log.matching(u"Index of box"_s),
                  QStringList{u"🗂️ Index of box \"orders_2026_03\" built (2 entries)"_s});
    }

    // The next start reads the index it finds.
    history.reset();
    summaries.reset();
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
    history = std::make_unique<OrderStorageService>(
        box(OrderStorageService::MetadataBoxName), *summaries, OrderStorageService::Opener{},
        &events, &push, &stock);
    LogCapture log;
    read();
    EXPECT_TRUE(log.matching(u"Index of box"_s).isEmpty());
}

TEST_F(OrderStorageServiceTest, OnlyTheAcceptedVoidRefundStateClearsThePendingMark)
{
    history->savePaidOrder(u"V2"_s, at(3, 4, 9), paidRecord(u"V2"_s));
    history->refundOrder(u"V2"_s, std::nullopt, u"cash"_s, u"cold"_s, u"Asha"_s, 50.0);
    ASSERT_EQ(push.states.size(), 1);
    const QJsonObject firstSent = push.states.last();
    // A second refund is made while the first state travels.
    history->refundOrder(u"V2"_s, std::nullopt, u"cash"_s, u"late"_s, u"Asha"_s, 20.0);
    ASSERT_EQ(push.states.size(), 2);
    const QJsonObject secondSent = push.states.last();
    const QJsonObject olderCloudCopy{{u"orderId"_s, u"V2"_s},
                                     {u"createdAt"_s, u"2026-03-04T08:00:00.000"_s},
                                     {u"status"_s, u"paid"_s},
                                     {u"refunds"_s, firstSent.value(u"refunds"_s)}};

    history->markVoidRefundSynced(u"V2"_s, firstSent);
    history->applyRemoteHistoryOrder(olderCloudCopy);
    EXPECT_EQ(history->getOrderById(u"V2"_s)->refunds.size(), 2); // still pending

    history->markVoidRefundSynced(u"V2"_s, secondSent);
    history->applyRemoteHistoryOrder(olderCloudCopy);
    EXPECT_EQ(history->getOrderById(u"V2"_s)->refunds.size(), 1); // the cloud's copy wins again
}

// A paid copy from another till carries that till's record: it is filed as that till filed it
// (its billed time, figures, lines and tenders), and a record filed before from a copy without
// tenders takes them.
TEST_F(OrderStorageServiceTest, APaidCopyFromAnotherTillIsFiledWithThatTillsFiguresAndTenders)
{
    QJsonObject record = paidRecord(u"S9"_s, 1440.0, 1440.0);
    QJsonObject figures = record.value(u"financialSummary"_s).toObject();
    const QJsonArray tenders{QJsonObject{{u"method"_s, u"cash"_s}, {u"amount"_s, 520.0}},
                             QJsonObject{{u"method"_s, u"upi"_s}, {u"amount"_s, 920.0}}};
    figures.insert(u"paymentEntries"_s, tenders);
    const QJsonObject copy{
        {u"orderId"_s, u"S9"_s},
        {u"createdAt"_s, u"2026-02-28T23:40:00.000"_s},
        {u"billedAt"_s, u"2026-03-01T00:10:00.000"_s},
        {u"status"_s, u"paid"_s},
        {u"finalTotal"_s, 1440.0},
        {u"paymentEntries"_s, tenders},
        {u"financialSummary"_s, figures},
        {u"billItems"_s, record.value(u"items"_s)},
        {u"gstEnabled"_s, true},
        {u"gstPercent"_s, 5.0},
    };
    history->applyRemoteHistoryOrder(copy);
    const OrderRecord s9 = *history->getOrderById(u"S9"_s);
    EXPECT_EQ(listed(), QStringList{u"orders_2026_03"_s}); // the month it was billed in
    EXPECT_EQ(s9.time, at(3, 1, 0, 10));
    ASSERT_EQ(s9.paymentEntries.size(), 2);
    EXPECT_EQ(s9.paymentEntries.at(1).method, PaymentMethod::upi);
    EXPECT_DOUBLE_EQ(s9.paymentEntries.at(1).amount, 920.0);
    EXPECT_DOUBLE_EQ(s9.finalTotal, 1440.0);
    EXPECT_TRUE(s9.gstEnabled);
    EXPECT_EQ(s9.items, OrderRecord::fromMap(JsonDocument::fromObject(record).root()).items);

    // Filed earlier from a copy without tenders: the settling till's figures replace the
    // made-up ones; a record with tenders keeps its own.
    history->applyRemoteHistoryOrder(QJsonObject{{u"orderId"_s, u"S8"_s},
                                                 {u"createdAt"_s, u"2026-03-02T09:00:00.000"_s},
                                                 {u"status"_s, u"paid"_s},
                                                 {u"finalTotal"_s, 1440.0}});
    ASSERT_TRUE(history->getOrderById(u"S8"_s)->paymentEntries.isEmpty());
    QJsonObject again = copy;
    again.insert(u"orderId"_s, u"S8"_s);
    history->applyRemoteHistoryOrder(again);
    EXPECT_EQ(history->getOrderById(u"S8"_s)->paymentEntries.size(), 2);
    QJsonObject paidHere = paidRecord(u"S7"_s);
    QJsonObject hereFigures = paidHere.value(u"financialSummary"_s).toObject();
    hereFigures.insert(u"paymentEntries"_s,
                       QJsonArray{QJsonObject{{u"method"_s, u"card"_s}, {u"amount"_s, 1050.0}}});
    paidHere.insert(u"financialSummary"_s, hereFigures);
    history->savePaidOrder(u"S7"_s, at(3, 2, 9), paidHere);
    again.insert(u"orderId"_s, u"S7"_s);
    history->applyRemoteHistoryOrder(again);
    const QList<PaymentEntry> kept = history->getOrderById(u"S7"_s)->paymentEntries;
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().method, PaymentMethod::card);
}

// A bill the account holds as settled on two tills: each till's record names the other settle,
// a till that settled neither names the second one; a bill settled once names none.
TEST_F(OrderStorageServiceTest, ABillSettledOnTwoTillsNamesTheOtherSettleOnEach)
{
    const QString first = u"2026-03-04T12:03:10.250"_s;
    const QString second = u"2026-03-04T12:03:10.900"_s; // within the same second
    const QJsonObject account{
        {u"createdAt"_s, u"2026-03-04T11:30:00.000"_s},
        {u"billedAt"_s, first},
        {u"status"_s, u"paid"_s},
        {u"context"_s, QJsonObject{{u"tableNo"_s, u"5"_s}}},
        {u"alsoSettled"_s, QJsonArray{QJsonObject{{u"billedAt"_s, second}}}},
    };
    struct Case
    {
        const char *name;
        std::optional<QDateTime> filedHere; // this till's own settle
        bool twice;                         // the account lists another settle
        std::optional<QDateTime> named;
    };
    const Case cases[] = {
        {"the till whose settle stands", at(3, 4, 12, 3, 10, 250), true, at(3, 4, 12, 3, 10, 900)},
        {"the till whose settle was refused", at(3, 4, 12, 3, 10, 900), true,
         at(3, 4, 12, 3, 10, 250)},
        {"a till that settled neither", std::nullopt, true, at(3, 4, 12, 3, 10, 900)},
        {"a bill settled once", at(3, 4, 12, 3, 10, 250), false, std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = u"T%1"_s.arg(++n);
        if (c.filedHere)
            history->savePaidOrder(id, *c.filedHere, paidRecord(id));
        QJsonObject copy = account;
        copy.insert(u"orderId"_s, id);
        if (!c.twice)
            copy.remove(u"alsoSettled"_s);
        history->applyRemoteHistoryOrder(copy);
        const OrderRecord read = *history->getOrderById(id);
        EXPECT_EQ(read.alsoSettledAt, c.named);
    }
    // Told by the account's refusal, before any pull.
    history->savePaidOrder(u"T9"_s, at(3, 4, 12, 4), paidRecord(u"T9"_s));
    history->markSettledTwice(u"T9"_s, at(3, 4, 12, 3));
    EXPECT_EQ(history->getOrderById(u"T9"_s)->alsoSettledAt, at(3, 4, 12, 3));
}

// A bill cancelled here keeps the reason filed with its cancel ("Moved to order ...", the table
// check's note of where its lines went) when the account's copy, which carries none, is pulled.
TEST_F(OrderStorageServiceTest, ThePulledCopyOfABillCancelledHereKeepsItsReason)
{
    history->saveCancelledOrder(u"Owner"_s, u"X1"_s, at(3, 4, 9),
                                u"Moved to order Y1: table 5 was opened on two devices"_s,
                                QJsonObject{{u"orderId"_s, u"X1"_s}, {u"items"_s, QJsonArray{}}});
    history->applyRemoteHistoryOrder({{u"orderId"_s, u"X1"_s},
                                      {u"createdAt"_s, u"2026-03-04T08:00:00.000"_s},
                                      {u"status"_s, u"cancelled"_s}});
    const OrderRecord x1 = *history->getOrderById(u"X1"_s);
    EXPECT_EQ(x1.voidReason, u"Moved to order Y1: table 5 was opened on two devices"_s);
    EXPECT_FALSE(x1.voided);

    // Another till settled the bill without hearing of the cancel: it is paid with that till's
    // lines and tenders, and the reason still says where this till's lines went.
    const QJsonObject paid = paidRecord(u"X2"_s);
    const QJsonArray paidLines{paid.value(u"items"_s).toArray().first()};
    history->saveCancelledOrder(u"Owner"_s, u"X2"_s, at(3, 4, 9),
                                u"Moved to order Y2: table 6 was opened on two devices"_s, paid);
    QJsonObject figures = paid.value(u"financialSummary"_s).toObject();
    const QJsonArray tenders{QJsonObject{{u"method"_s, u"upi"_s}, {u"amount"_s, 40.0}}};
    figures.insert(u"paymentEntries"_s, tenders);
    figures.insert(u"finalTotal"_s, 40.0);
    const QJsonObject paidElsewhere{{u"orderId"_s, u"X2"_s},
                                    {u"createdAt"_s, u"2026-03-04T08:00:00.000"_s},
                                    {u"billedAt"_s, u"2026-03-04T09:05:00.000"_s},
                                    {u"status"_s, u"paid"_s},
                                    {u"finalTotal"_s, 40.0},
                                    {u"paymentEntries"_s, tenders},
                                    {u"financialSummary"_s, figures},
                                    {u"billItems"_s, paidLines}};
    history->applyRemoteHistoryOrder(paidElsewhere);
    history->applyRemoteHistoryOrder(paidElsewhere); // pulled again later
    const OrderRecord x2 = *history->getOrderById(u"X2"_s);
    EXPECT_TRUE(x2.isPaid());
    EXPECT_EQ(x2.voidReason, u"Moved to order Y2: table 6 was opened on two devices"_s);
    EXPECT_EQ(x2.items, OrderRecord::fromMap(JsonDocument::fromObject(
                                                 QJsonObject{{u"items"_s, paidLines}})
                                                 .root())
                            .items);
    ASSERT_EQ(x2.paymentEntries.size(), 1);
    EXPECT_DOUBLE_EQ(x2.paymentEntries.first().amount, 40.0);
}
