/*
 * Sets up the history tests: order and day-summary stores, an order service over them, and
 * recorders in place of the cloud push and the stock return. Tests build bills with paidRecord,
 * file them through history, then compare what the stores, summaries, push.states and stock.calls
 * hold. SetUp has to initialise the storage before it builds the two services on its boxes, and
 * TearDown goes the opposite way.
 */
#pragma once

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/iso_time.h"
#include "core/utils/sync_wait.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

class RecordingVoidRefundPush final : public VoidRefundPush
{
public:
    QList<QJsonObject> states;
    void pushVoidRefundState(const QJsonObject &state) override { states << state; }
};

class RecordingStockReturn final : public VoidStockReturn
{
public:
    QStringList calls; // "<productId> <quantity> <orderId>"
    // Compared with the number of calls recorded so far, so it counts from zero: with 1, the first
    // return is recorded and the second throws. A call that throws is not recorded, so calls keeps
    // its size and the next call throws as well.
    int failAfter = -1; // throw on the call with this index
    void returnToStock(const QString &productId, int quantity, const QString &orderId) override
    {
        if (failAfter >= 0 && calls.size() == failAfter)
            throw std::runtime_error("stock store failed");
        calls << QStringLiteral("%1 %2 %3").arg(productId).arg(quantity).arg(orderId);
    }
};

// The real history stores in a fresh data folder, the service over them with a set clock, and
// recorders for the cloud push and the stock returns.
class HistoryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(
            box(OrderStorageService::MetadataBoxName), *summaries, OrderStorageService::Opener{},
            &events, &push, &stock);
        // The lambda reads now each time it is called, so a test that assigns now later on moves
        // the service's clock without setting it again.
        history->setClock([this] { return now; });
    }
    void TearDown() override
    {
        // history was built on a reference to *summaries, so it goes first; the storage under both
        // is reset last.
        history.reset();
        summaries.reset();
        HiveService::resetForTesting();
    }

    static Store &box(const char *name)
    {
        return HiveService::requireBox(QString::fromLatin1(name));
    }
    static QDateTime at(int month, int day, int hour, int minute = 0, int second = 0, int ms = 0)
    {
        // The result is in local time, so the instant it stands for depends on the zone in force.
        return QDateTime(QDate(2026, month, day), QTime(hour, minute, second, ms));
    }

    // A paid record as the checkout files it, with two lines.
    static QJsonObject paidRecord(const QString &id, double finalTotal = 1050.0,
                                  double originalTotal = 1050.0)
    {
        // The arguments change only the two totals; the subtotal of 1000, the GST of 50 and the
        // lines stay the same. Two bills of 1050 and 500 on one day therefore sum to 1550 with GST
        // 100. createdAt is fixed too, so a bill is placed by the time passed to savePaidOrder.
        return QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("orderId"), id},
            {QStringLiteral("createdAt"), QStringLiteral("2026-03-01T09:00:00.000")},
            {QStringLiteral("context"), QJsonObject{{QStringLiteral("orderType"),
                                                     QStringLiteral("quickBill")}}},
            {QStringLiteral("items"),
             QJsonArray{QJsonObject{{QStringLiteral("productId"), QStringLiteral("p1")},
                                    {QStringLiteral("productName"), QStringLiteral("Tea")},
                                    {QStringLiteral("quantity"), 2},
                                    {QStringLiteral("lineTotal"), 40.0}},
                        QJsonObject{{QStringLiteral("productId"), QStringLiteral("p2")},
                                    {QStringLiteral("productName"), QStringLiteral("Cake")},
                                    {QStringLiteral("quantity"), 3},
                                    {QStringLiteral("lineTotal"), 300.0}}}},
            {QStringLiteral("financialSummary"),
             QJsonObject{{QStringLiteral("originalSubtotal"), 1000.0},
                         {QStringLiteral("originalGst"), 50.0},
                         {QStringLiteral("originalTotal"), originalTotal},
                         {QStringLiteral("discountedSubtotal"), 1000.0},
                         {QStringLiteral("discountedGst"), 50.0},
                         {QStringLiteral("discountAmount"), 0.0},
                         {QStringLiteral("serviceChargeAmount"), 0.0},
                         {QStringLiteral("finalTotal"), finalTotal}}},
            {QStringLiteral("gstEnabled"), true},
            {QStringLiteral("gstPercent"), 5.0},
        };
    }

    // Members are destroyed in reverse order, so the folder outlasts everything declared below it.
    TempDataFolder folder;
    FakeKeychain keychain{false};
    OrderHistoryEvents events;
    RecordingVoidRefundPush push;
    RecordingStockReturn stock;
    QDateTime now = at(3, 10, 12);
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
};
