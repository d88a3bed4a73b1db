/*
 * Keeps one JSON map of sales totals per calendar day, either by small corrections or by
 * recomputing the day from its records. Sales and voids share one signed path, while refunds and
 * changed bills edit the stored map directly; each reads the day's map, alters it and writes it
 * back whole. Corrections other than a sale do nothing when the day has no stored map. The
 * recomputing side builds and compares maps without touching the store, and only replacing a day
 * writes its result.
 */
#include "features/history/daily_summary_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "models/order_record.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A missing or non-numeric value counts as 0, so an incomplete map or record still adds up.
double number(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    return v.isDouble() ? v.toDouble() : 0.0;
}

// Paired by index with Figures: entry i of a record's summary feeds entry i of the day. Code below
// relies on 0 being the gross and 4 the final total, so reorder both together.
const QString Money[] = {u"grossTotal"_s, u"discountTotal"_s, u"serviceChargeTotal"_s,
                         u"gstTotal"_s, u"finalTotal"_s};
const QString Figures[] = {u"originalTotal"_s, u"discountAmount"_s, u"serviceChargeAmount"_s,
                           u"discountedGst"_s, u"finalTotal"_s};

} // namespace

DailySummaryService::DailySummaryService(Store &box) : m_box(&box) {}

DailySummaryService &DailySummaryService::instance()
{
    static DailySummaryService service(HiveService::requireBox(QString::fromLatin1(BoxName)));
    return service;
}

// Takes the date as the given time expresses it, without converting the time zone.
QString DailySummaryService::dayKey(const QDateTime &time)
{
    return time.date().toString(u"yyyy-MM-dd"_s);
}

QJsonObject DailySummaryService::day(const QDateTime &time) const
{
    return m_box->value(dayKey(time)).toObject();
}

void DailySummaryService::incrementFromOrder(const QDateTime &time, const QJsonObject &record)
{
    adjust(time, +1, record, 0.0);
}

void DailySummaryService::adjustForVoid(const QDateTime &time, const QJsonObject &record,
                                        double alreadyRefunded)
{
    adjust(time, -1, record, alreadyRefunded);
}

void DailySummaryService::adjust(const QDateTime &time, int sign, const QJsonObject &record,
                                 double refunded)
{
    const QString key = dayKey(time);
    const QJsonValue stored = m_box->value(key);
    if (!stored.isObject() && sign < 0)
        return;
    const QJsonObject map = stored.toObject();
    const QJsonValue count = map.value(u"totalOrders"_s);
    // A stored count that is missing or has a fraction, such as 2.5, restarts from 0.
    const qint64 orders =
        count.isDouble() && count.toDouble() == double(count.toInteger()) ? count.toInteger() : 0;
    const QJsonValue summaryValue = record.value(u"financialSummary"_s);
    const QJsonObject summary = summaryValue.isObject() ? summaryValue.toObject() : QJsonObject{};

    // Built afresh rather than copied, so any other key in the stored map is dropped here.
    QJsonObject next{{u"date"_s, key},
                     {u"totalOrders"_s, std::clamp<qint64>(orders + sign, 0, MaxOrders)}};
    for (int i = 0; i < 5; ++i) {
        // With a gross of 500 and 100 refunded earlier, the day holds 400 for this order; taking
        // off the full 500 would eat 100 of other orders' sales.
        double figure = number(summary, Figures[i]);
        // The refunds of a voided order came off the gross and final totals already.
        if (sign < 0 && (i == 0 || i == 4))
            figure = std::max(0.0, figure - refunded);
        next.insert(Money[i], std::max(0.0, number(map, Money[i]) + figure * sign));
    }
    m_box->putValue(key, next);
}

void DailySummaryService::adjustForRefund(const QDateTime &time, double amount)
{
    // Written as a negation so that NaN is turned away along with zero and negative amounts.
    if (!(amount > 0))
        return;
    const QString key = dayKey(time);
    const QJsonValue stored = m_box->value(key);
    if (!stored.isObject())
        return;
    QJsonObject map = stored.toObject();
    for (const QString &total : {u"grossTotal"_s, u"finalTotal"_s})
        map.insert(total, std::max(0.0, number(map, total) - amount));
    m_box->putValue(key, map);
}

void DailySummaryService::adjustForChange(const QDateTime &time, const QJsonObject &before,
                                          const QJsonObject &after)
{
    const QString key = dayKey(time);
    const QJsonValue stored = m_box->value(key);
    if (!stored.isObject())
        return;
    QJsonObject map = stored.toObject();
    // The day's gross total is of the bills before discount and charges: it does not change.
    for (int i = 1; i < 5; ++i) {
        // Removing a charge of 50 from a bill of 550 gives -50 for both the service charge and the
        // final total.
        const double delta = number(after, Figures[i]) - number(before, Figures[i]);
        map.insert(Money[i], std::max(0.0, number(map, Money[i]) + delta));
    }
    m_box->putValue(key, map);
}

QJsonObject DailySummaryService::summarize(const QDate &date, const QList<OrderRecord> &records)
{
    qint64 orders = 0;
    double totals[5] = {0, 0, 0, 0, 0};
    for (const OrderRecord &record : records) {
        // The date test lets callers pass records of several days.
        if (!record.isPaid() || record.voided || record.time.date() != date)
            continue;
        ++orders;
        const double figures[5] = {record.originalTotal, record.discountAmount,
                                   record.serviceChargeAmount, record.discountedGst,
                                   record.finalTotal};
        for (int i = 0; i < 5; ++i)
            totals[i] += figures[i];
        const double refunded = record.totalRefunded();
        totals[0] -= refunded;
        totals[4] -= refunded;
    }
    QJsonObject map{{u"date"_s, date.toString(u"yyyy-MM-dd"_s)}, {u"totalOrders"_s, orders}};
    // Floored once after summing, whereas the step-by-step corrections floor at each write.
    for (int i = 0; i < 5; ++i)
        map.insert(Money[i], std::max(0.0, totals[i]));
    return map;
}

bool DailySummaryService::sameFigures(const QJsonObject &a, const QJsonObject &b)
{
    if (a.value(u"totalOrders"_s).toInteger(0) != b.value(u"totalOrders"_s).toInteger(0))
        return false;
    for (const QString &total : Money) {
        // The tolerance absorbs floating-point drift: 100.004 agrees with 100, 100.01 does not.
        if (std::abs(number(a, total) - number(b, total)) > 0.005)
            return false;
    }
    return true;
}

void DailySummaryService::replaceDay(const QDate &date, const QJsonObject &map)
{
    m_box->putValue(date.toString(u"yyyy-MM-dd"_s), map);
}
