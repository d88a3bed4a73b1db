#pragma once

// A year of a busy outlet's paid bills for the history benchmarks: ~120,000 bills of ~6 lines in
// 12 month stores, seeded once into the data folder (KAVREL_BENCH_DATA=<dir> keeps it there for
// later runs), with the services start-up opens over it.
#include "support/bench_support.h"

#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/tables/order_repository.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRandomGenerator>

#include <memory>

inline constexpr int StartHour = 11;
inline constexpr int OrdersPerDay = 330;
inline constexpr int Days = 365;
inline constexpr int DishCount = 16;
extern const char *const Dishes[DishCount];

// The moment the year ends: late in today's business day, so today has a full day of bills.
[[nodiscard]] QDateTime seedNow();

// One paid bill of the year (4 to 8 lines, some add-ons, now and then voided or refunded).
[[nodiscard]] QJsonObject paidRecord(const QString &id, const QDateTime &time,
                                     QRandomGenerator &rng);

class NoPush final : public VoidRefundPush
{
public:
    void pushVoidRefundState(const QJsonObject &) override {}
};

// The outlet's running orders beside its year: dine-in orders of 6 lines on tables 1 to
// `count`, started a minute apart before now. Stored as copies from elsewhere; nothing is sent.
// Answers their ids.
QStringList seedRunningOrders(OrderRepository &running, int count = 30);

// Opened once for the whole run; the year is seeded on first use.
struct Year
{
    BenchDataFolder folder{true, qEnvironmentVariable("KAVREL_BENCH_DATA")};
    NoPush push;
    OrderHistoryEvents events;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<OrderRepository> running;

    Year();
    // Services over the stores as start-up opens them: nothing of the history read yet.
    void open();
};

[[nodiscard]] Year &year();
