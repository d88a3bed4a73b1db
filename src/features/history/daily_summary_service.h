#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>

class Store;
struct OrderRecord;

// Per-day sales totals (`dailySummaryBox`, key "yyyy-MM-dd" of the payment time's calendar day):
// the count of paid orders and the sums of their bill figures, less refunds. Kept for the
// backup; no screen reads it.
class DailySummaryService final
{
public:
    static constexpr auto BoxName = "dailySummaryBox";
    static constexpr qint64 MaxOrders = 2147483648LL;

    explicit DailySummaryService(Store &box);
    // Over the store opened at start-up.
    static DailySummaryService &instance();

    [[nodiscard]] static QString dayKey(const QDateTime &time);

    // Adds a paid record's figures ("financialSummary") to its day, creating the day.
    void incrementFromOrder(const QDateTime &time, const QJsonObject &record);
    // Takes a voided record's figures off its day (never below 0); a day not stored stays so.
    // `alreadyRefunded` was taken off the gross and final totals by refunds before.
    void adjustForVoid(const QDateTime &time, const QJsonObject &record,
                       double alreadyRefunded = 0.0);
    // Lowers the day's gross and final totals by a refund (never below 0).
    void adjustForRefund(const QDateTime &time, double amount);
    // Changes the day's figures by the difference between two versions of a record's figures
    // (a service charge taken off), leaving the count alone.
    void adjustForChange(const QDateTime &time, const QJsonObject &before,
                         const QJsonObject &after);

    // The stored map of a day (empty when none).
    [[nodiscard]] QJsonObject day(const QDateTime &time) const;

    // The day's map as its closed records make it: each paid record that is not voided counted
    // once with its figures, its refunds off the gross and final totals.
    [[nodiscard]] static QJsonObject summarize(const QDate &date, const QList<OrderRecord> &records);
    // Whether two day maps agree on the count and, to the paisa, on every total.
    [[nodiscard]] static bool sameFigures(const QJsonObject &a, const QJsonObject &b);
    // Stores a day's map as it is (the start-up check's recomputed day).
    void replaceDay(const QDate &date, const QJsonObject &map);

private:
    void adjust(const QDateTime &time, int sign, const QJsonObject &record, double refunded);

    Store *m_box;
};
