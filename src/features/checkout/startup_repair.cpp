/*
 * Brings the running orders, tables, stock and day summaries back in line with the order history
 * after a bill was left half done. run() works through the bills first, then the tables, then the
 * day summaries, because the later repairs read what the earlier ones leave behind. guarded()
 * turns a failure into a count of 0 so that the next repair still gets its turn. The counts are
 * gathered in a Report, from which notice() makes the message for the user.
 */
#include "features/checkout/startup_repair.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/stored_device_id.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_storage_service.h"
#include "features/orders/room_order_link.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QDebug>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

constexpr int SummaryDays = 7;
constexpr int HistoryMonthsBack = 2; // with this month: the months the start-up preloads

void logRepair(const QString &line)
{
    qInfo().noquote() << u"Start-up check: "_s + line;
}

// Catches whatever the job throws. A job that fails partway reports 0, even if it had already
// committed some of its steps.
template <typename Repair> int guarded(const QString &job, Repair repair)
{
    try {
        return repair();
    } catch (...) {
        qWarning().noquote() << job + u" failed: "_s +
                                    AppException::from(std::current_exception()).message();
        return 0;
    }
}

} // namespace

StartupRepair &StartupRepair::instance()
{
    // Passes no room link, so m_rooms stays null and rooms() looks up the process-wide one when a
    // repair needs it.
    static StartupRepair repair(OrderRepository::instance(), OrderStorageService::instance(),
                                TableService::instance(), ProductService::instance(),
                                StockMovementService::instance(), DailySummaryService::instance());
    return repair;
}

// Keeps only the addresses of the services, so they must outlive this object.
StartupRepair::StartupRepair(OrderRepository &orders, OrderStorageService &history,
                             TableService &tables, ProductService &products,
                             StockMovementService &movements, DailySummaryService &summaries,
                             RoomOrderLink *rooms)
    : m_orders(&orders), m_history(&history), m_tables(&tables), m_products(&products),
      m_movements(&movements), m_summaries(&summaries), m_rooms(rooms)
{
}

// The repairs take their dates from here, so a clock that is set moves the cut-off for voids and
// refunds as well as the days that are recomputed.
QDateTime StartupRepair::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

std::optional<QString> StartupRepair::deviceId() const
{
    return m_deviceId ? m_deviceId() : StoredDeviceId::read();
}

RoomOrderLink &StartupRepair::rooms() const
{
    return m_rooms ? *m_rooms : RoomOrderLink::instance();
}

StartupRepair::Report StartupRepair::run()
{
    Report report;
    report.bills += guarded(u"Finishing paid orders"_s, [this] { return finishPaidOrders(); });
    report.bills += guarded(u"Finishing voids"_s, [this] { return finishVoids(); });
    report.bills += guarded(u"Finishing refunds"_s, [this] { return finishRefunds(); });
    // Comes after the bills: the tables of the orders removed above have been released by then,
    // which leaves the ones that no running order led to.
    report.tables += guarded(u"Freeing tables"_s, [this] { return freeTables(); });
    // Comes last, so that the days are computed from records whose voids have been finished.
    report.days += guarded(u"Recomputing day summaries"_s, [this] { return recomputeDays(); });
    return report;
}

// Looks at bills alone: a run that only freed tables or recomputed days gives no notice and shows
// up just in the log.
std::optional<QString> StartupRepair::notice(const Report &report)
{
    if (report.bills == 0)
        return std::nullopt;
    if (report.bills == 1)
        return u"Kavrel finished 1 bill that was interrupted last time."_s;
    return u"Kavrel finished %1 bills that were interrupted last time."_s.arg(report.bills);
}

// False when there is no record, when it is not paid and when it came from the account.
// finishPaidOrders() and freeTables() share this test, so they agree on which orders count as
// settled here.
bool StartupRepair::paidHere(const QString &orderId)
{
    // A bill the history holds only as the account filed it was paid elsewhere: the account's
    // closed copy closes the running order, keeping aside the lines added here that the bill
    // lacks, and frees its table.
    const std::optional<OrderRecord> record = m_history->getOrderById(orderId);
    return record && record->isPaid() && !record->fromAccount;
}

// Removes running orders that are already closed. An order qualifies by a paid record filed here
// or by a closing mark; one with neither is still in use and stays untouched.
int StartupRepair::finishPaidOrders()
{
    int finished = 0;
    // Paid and cancelled are asked for too, since a copy may have received its final status and
    // still be among the running orders.
    const QList<RestaurantOrder> running =
        m_orders->getByStatus({OrderStatus::open, OrderStatus::billed, OrderStatus::preparing,
                               OrderStatus::ready, OrderStatus::served, OrderStatus::completed,
                               OrderStatus::dispatched, OrderStatus::paid,
                               OrderStatus::cancelled});
    for (const RestaurantOrder &order : running) {
        // Paid here, or closed for good here (its mark written, by this till or from elsewhere)
        // by a step an older build did not finish: the running copy goes.
        const std::optional<OrderStatus> closed = m_orders->closedStatus(order.orderId);
        if (!paidHere(order.orderId) && !closed)
            continue;
        // Removing the order and freeing its tables and rooms form one step, so that an
        // interruption cannot leave a table held by an order that has been removed.
        AtomicStep step;
        m_tables->settleOrder(order.orderId);
        m_tables->releaseTablesForOrder(order.orderId);
        rooms().releaseRoomsForOrder(order.orderId);
        step.commit();
        logRepair(u"order %1 is %2: removed from the running orders, its tables and rooms "
                  "freed"_s.arg(order.orderId, closed ? statusWord(*closed) : u"paid"_s));
        ++finished;
    }
    return finished;
}

// Sends each order that unfinishedVoids() reports through voidOrder(), so the catch-up needs no
// stock or summary code of its own here.
int StartupRepair::finishVoids()
{
    int finished = 0;
    // addMonths() keeps the day of the month where it can: 15 March gives 15 January, while 30
    // April gives the last day of February.
    const QDate since = now().date().addMonths(-HistoryMonthsBack);
    for (const QString &orderId : m_history->unfinishedVoids(since)) {
        const std::optional<OrderRecord> record = m_history->getOrderById(orderId);
        // Already marked voided: the reason and actor given here are not used.
        m_history->voidOrder(orderId, record ? record->voidReason.value_or(QString()) : QString(),
                             QString());
        logRepair(u"void of order %1 finished: day summary and stock brought in line"_s.arg(
            orderId));
        ++finished;
    }
    return finished;
}

// Compares the units that refunds claim to have returned with the refund movements in the stock
// log, per order and product, and adds just the difference. Because it works from this difference,
// units that did reach stock are not added again.
int StartupRepair::finishRefunds()
{
    const QDate since = now().date().addMonths(-HistoryMonthsBack);
    // Only the refunds this till began: another till's refund gave its units back over there,
    // and its movements reach this till's stock through the account, not this till's log.
    const std::optional<QString> here = deviceId();
    if (!here)
        return 0; // no id yet: no refund can have been made here
    const QHash<QString, QHash<QString, int>> refunded = m_history->refundedUnits(since, here);
    if (refunded.isEmpty())
        return 0;
    const QHash<QString, QHash<QString, int>> moved =
        m_movements->unitsByOrder(StockChangeReason::refundReversal);
    int finished = 0;
    for (auto order = refunded.cbegin(); order != refunded.cend(); ++order) {
        // An order without movements gives an empty hash, so each of its products counts as 0
        // moved and is returned in full.
        const QHash<QString, int> back = moved.value(order.key());
        // One step spans the whole order, so its missing products are given back together or not
        // at all.
        AtomicStep step;
        bool any = false;
        for (auto unit = order->cbegin(); unit != order->cend(); ++unit) {
            // With 3 units refunded and 1 in the log, 2 are missing. Zero or less means that stock
            // already has them.
            const int missing = unit.value() - back.value(unit.key());
            if (missing <= 0)
                continue;
            // Uses the reason that unitsByOrder() is asked for above and the order id that its
            // result is keyed by, which ties the units to this refund.
            m_products->adjustStock(unit.key(), missing, StockChangeReason::refundReversal,
                                    std::nullopt, order.key());
            any = true;
        }
        step.commit();
        // An order with nothing missing also passes through a step, but is neither logged nor
        // counted.
        if (any) {
            logRepair(u"refund of order %1 finished: its returned units given back to stock"_s
                          .arg(order.key()));
            ++finished;
        }
    }
    return finished;
}

// Frees occupied tables that have no live order behind them. Tables in a status other than running
// or print are left as they are.
int StartupRepair::freeTables()
{
    int freed = 0;
    for (const TableModel &table : m_tables->getTables()) {
        if (table.status != TableStatus::running && table.status != TableStatus::print)
            continue;
        // Without an order id there is nothing to release by, so the table is reset by its number.
        if (!table.hasActiveOrder()) {
            m_tables->resetTable(table.tableNumber);
        } else {
            const QString orderId = *table.activeOrderId;
            // The order still exists and is not paid here, so the table is rightly taken. If
            // either check fails, its tables are released.
            if (m_orders->getById(orderId) && !paidHere(orderId))
                continue;
            m_tables->releaseTablesForOrder(orderId);
        }
        logRepair(u"table %1 freed: its order is gone or paid"_s.arg(table.tableNumber));
        ++freed;
    }
    return freed;
}

// Compares each stored day summary with one computed from that day's records and replaces it only
// where the figures differ. The days run from oldest to newest: on 10 March, from 4 March to 10
// March.
int StartupRepair::recomputeDays()
{
    int recomputed = 0;
    const QDate today = now().date();
    for (int back = SummaryDays - 1; back >= 0; --back) {
        const QDate date = today.addDays(-back);
        // The range covers the local day from midnight to its last millisecond.
        const QList<OrderRecord> records = m_history->fetchOrders(
            QDateTime(date, QTime(0, 0)), 0, 1000000, QDateTime(date, QTime(23, 59, 59, 999)));
        const QJsonObject stored = m_summaries->day(QDateTime(date, QTime(12, 0)));
        const QJsonObject computed = DailySummaryService::summarize(date, records);
        // A day with neither a summary nor orders is left without one. If a summary is stored but
        // no orders count, the comparison below still runs, so outdated figures get replaced.
        if (stored.isEmpty() && computed.value(u"totalOrders"_s).toInteger() == 0)
            continue;
        if (DailySummaryService::sameFigures(stored, computed))
            continue;
        m_summaries->replaceDay(date, computed);
        logRepair(u"day summary of %1 recomputed from its paid records"_s.arg(
            date.toString(u"yyyy-MM-dd"_s)));
        ++recomputed;
    }
    return recomputed;
}
