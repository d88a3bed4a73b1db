/*
 * Computes a snapshot of the restaurant for the dashboard: floor cells, kitchen tickets, attention
 * items and a revenue comparison. build() walks the tables once, giving each a cell and collecting
 * the overdue, printed, unsent and idle ones in side lists, which it then turns into at most one
 * attention item per kind. Low stock and pace come from two helpers that share the same `now`.
 * Nothing is kept between calls except the dependencies, so each snapshot reads its sources again.
 */
#include "features/reports/dashboard_cockpit_service.h"

#include "core/utils/business_day_helper.h"
#include "features/catalogue/product_service.h"
#include "features/history/order_storage_service.h"
#include "features/history/past_order_service.h"
#include "features/qr_order/waiter_calls.h"
#include "features/reports/report_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 NoEstimate = 1073741824; // sorts after every estimate

// Partial minutes are dropped: 119 s counts as 1.
int wholeMinutes(const QDateTime &from, const QDateTime &to)
{
    return int(from.secsTo(to) / 60);
}

QStringList tableList(const QList<int> &tables)
{
    QStringList out;
    for (const int t : tables)
        out << QString::number(t);
    return out;
}

} // namespace

DashboardCockpitService::DashboardCockpitService() : DashboardCockpitService(Dependencies{}) {}

// The services are resolved once, here, while the start hour and the clock stay functions, so a
// changed setting takes effect at the next build().
DashboardCockpitService::DashboardCockpitService(Dependencies deps) : m_deps(std::move(deps))
{
    if (!m_deps.tables)
        m_deps.tables = &TableService::instance();
    if (!m_deps.orders)
        m_deps.orders = &OrderRepository::instance();
    if (!m_deps.waiterCalls)
        m_deps.waiterCalls = &PendingWaiterCalls::instance();
    if (!m_deps.products)
        m_deps.products = &ProductService::instance();
    if (!m_deps.history)
        m_deps.history = &OrderStorageService::instance();
    if (!m_deps.startHour)
        m_deps.startHour = [] { return SettingsService::instance().getSettings().businessStartHour; };
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTime(); };
}

DashboardCockpitService &DashboardCockpitService::instance()
{
    static DashboardCockpitService service;
    return service;
}

// `todaysOrders` feeds the low-stock estimate alone; the pace comparison fetches its own orders.
CockpitMetrics DashboardCockpitService::build(const QList<OrderRecord> &todaysOrders)
{
    // Read once, so the ages in one snapshot refer to the same moment.
    const QDateTime now = m_deps.now();
    QList<TableModel> tables = m_deps.tables->getTables();
    // This order carries over to the floor cells and to the table numbers listed in the attention
    // items.
    std::stable_sort(tables.begin(), tables.end(), [](const TableModel &a, const TableModel &b) {
        return a.tableNumber < b.tableNumber;
    });
    // The latest call of each table; the calls themselves oldest first.
    QList<WaiterCall> calls = m_deps.waiterCalls->pending();
    std::stable_sort(calls.begin(), calls.end(),
                     [](const WaiterCall &a, const WaiterCall &b) { return a.calledAt < b.calledAt; });
    QHash<int, WaiterCall> callByTable;
    // insert() overwrites, so with the calls sorted by time the latest one of each table remains.
    for (const WaiterCall &call : std::as_const(calls))
        callByTable.insert(call.tableNumber, call);

    CockpitMetrics metrics;
    QList<std::pair<int, int>> overdue; // table, minutes
    QList<int> billPrinted;
    QList<int> awaitingSend;
    QList<std::pair<int, int>> idle; // table, minutes
    for (const TableModel &table : std::as_const(tables)) {
        FloorTableStatus cell{table.tableNumber, FloorCellKind::empty, u"Empty"_s};
        // The first match wins. A table with a pending call is shown as such whatever its status,
        // and as it never reaches the running branch it adds no kitchen ticket and no overdue,
        // unsent or idle entry.
        if (callByTable.contains(table.tableNumber)) {
            cell = {table.tableNumber, FloorCellKind::waiterCalled, u"Waiter called"_s};
        } else if (table.status == TableStatus::reserved) {
            cell = {table.tableNumber, FloorCellKind::reserved, u"Reserved"_s};
        } else if (table.status == TableStatus::print) {
            cell = {table.tableNumber, FloorCellKind::billPrinted, u"Bill printed"_s};
            billPrinted << table.tableNumber;
        } else if (table.status == TableStatus::running) {
            std::optional<RestaurantOrder> order;
            if (table.hasActiveOrder())
                order = m_deps.orders->getById(*table.activeOrderId);
            // A missing order counts as one without items, so such a table can still become idle.
            const QList<CartItem> items = order ? order->items : QList<CartItem>();
            const int running = int(table.runningDuration(now).count() / 60000);
            QList<const CartItem *> unsent;
            bool fromQr = false;
            bool anyQr = false;
            for (const CartItem &item : items) {
                // anyQr looks at all lines and marks the cooking ticket; fromQr looks at unsent
                // lines only and marks the waiting ticket and the cell text.
                anyQr = anyQr || item.fromQrOrder;
                // A partly sent line counts as unsent too: with 3 ordered and 1 printed, 2 units
                // are still waiting.
                if (item.printedQty < item.qty) {
                    unsent << &item;
                    fromQr = fromQr || item.fromQrOrder;
                }
            }
            // Requiring the start time here is what allows it to be dereferenced in the next line.
            const bool cooking =
                order && order->status == OrderStatus::preparing && order->preparingSince.has_value();
            const int cookingMinutes = cooking ? wholeMinutes(*order->preparingSince, now) : 0;
            // Both limits are strict on whole minutes: a ticket is overdue from 12 minutes, an
            // empty table idle from 20.
            const bool isOverdue = cooking && cookingMinutes > 11;
            const bool isIdle = items.isEmpty() && running > 19;
            // The order sets the priority: overdue comes before unsent items, and those before
            // idle. An overdue table with unsent items therefore stays out of awaitingSend, though
            // it still gets a waiting ticket below.
            if (isOverdue) {
                cell = {table.tableNumber, FloorCellKind::kitchenOverdue,
                        u"Kitchen "_s + QString::number(cookingMinutes) + u"m"_s};
                overdue.append({table.tableNumber, cookingMinutes});
            } else if (!unsent.isEmpty()) {
                cell = {table.tableNumber, FloorCellKind::awaitingSend,
                        fromQr ? QString(u"QR order · "_s + QString::number(running) + u"m"_s)
                               : u"Order pending"_s};
                awaitingSend << table.tableNumber;
            } else if (isIdle) {
                cell = {table.tableNumber, FloorCellKind::idle,
                        u"Idle "_s + QString::number(running) + u"m"_s};
                idle.append({table.tableNumber, running});
            } else {
                cell = {table.tableNumber, FloorCellKind::occupiedOk,
                        cooking ? QString(u"Cooking · "_s + QString::number(cookingMinutes) + u"m"_s)
                                : QString(QString::number(running) + u"m"_s)};
            }
            // Tickets do not depend on the cell chosen above, so a table that is cooking and has
            // new unsent items yields one ticket in each list.
            if (cooking)
                metrics.cookingTickets.append({table.tableNumber, int(items.size()), anyQr,
                                               cookingMinutes, KitchenTicketGroup::cooking});
            if (!unsent.isEmpty()) {
                int units = 0;
                std::optional<QDateTime> earliest;
                for (const CartItem *item : std::as_const(unsent)) {
                    units += item->qty - item->printedQty;
                    // The wait is measured from the oldest unsent line; lines without an added
                    // time are passed over, and if none has one the ticket carries no minutes.
                    if (item->addedAt && (!earliest || *item->addedAt < *earliest))
                        earliest = item->addedAt;
                }
                metrics.waitingTickets.append(
                    {table.tableNumber, units, fromQr,
                     earliest ? std::optional(wholeMinutes(*earliest, now)) : std::nullopt,
                     KitchenTicketGroup::waitingToSend});
            }
        }
        // Tables that matched no branch keep the empty cell and are left out of the result.
        if (cell.kind != FloorCellKind::empty)
            metrics.floorStatuses << cell;
    }
    // Longest wait first, with a ticket without minutes ranked as 0. The stable sorts leave equal
    // waits in table order.
    const auto byMinutes = [](const KitchenTicket &a, const KitchenTicket &b) {
        return a.minutes.value_or(0) > b.minutes.value_or(0);
    };
    std::stable_sort(metrics.cookingTickets.begin(), metrics.cookingTickets.end(), byMinutes);
    std::stable_sort(metrics.waitingTickets.begin(), metrics.waitingTickets.end(), byMinutes);

    // Attention items, in their fixed order.
    if (!overdue.isEmpty()) {
        std::stable_sort(overdue.begin(), overdue.end(),
                         [](const auto &a, const auto &b) { return a.second > b.second; });
        QStringList detail;
        for (const auto &[t, m] : std::as_const(overdue))
            detail << u"Table %1 (%2m)"_s.arg(t).arg(m);
        const auto n = overdue.size();
        metrics.attentionItems.append(
            {AttentionKind::kitchenOverdue, AttentionSeverity::danger,
             QString::number(n) + u" kitchen ticket"_s + (n >= 2 ? u"s"_s : QString()) + u" overdue"_s,
             detail.join(u", "_s), u"View kitchen queue"_s});
    }
    if (!calls.isEmpty()) {
        // One call per table, but a hash returns its values in no useful order, so they are sorted
        // by time again. A call from a table missing in the table list is counted here as well.
        QList<WaiterCall> latest = callByTable.values();
        std::stable_sort(latest.begin(), latest.end(),
                         [](const WaiterCall &a, const WaiterCall &b) { return a.calledAt < b.calledAt; });
        AttentionItem item{AttentionKind::waiterCalled, AttentionSeverity::warning, {}, {}, u"Open table"_s};
        if (latest.size() == 1) {
            item.title = u"Table %1 called for staff"_s.arg(latest.first().tableNumber);
            item.detail = QString::number(wholeMinutes(latest.first().calledAt, now)) + u" min ago"_s;
        } else {
            QList<int> numbers;
            for (const WaiterCall &c : std::as_const(latest))
                numbers << c.tableNumber;
            item.title = QString::number(latest.size()) + u" tables called for staff"_s;
            item.detail = u"Tables "_s + tableList(numbers).join(u", "_s);
        }
        metrics.attentionItems << item;
    }
    if (!billPrinted.isEmpty())
        metrics.attentionItems.append(
            {AttentionKind::billPrinted, AttentionSeverity::warning,
             billPrinted.size() == 1 ? u"Table %1 bill printed"_s.arg(billPrinted.first())
                                     : QString::number(billPrinted.size()) + u" tables awaiting payment"_s,
             u"Bill printed, not yet settled"_s, u"Open table"_s});
    // Counts tables with unsent items of any origin, not just those ordered by QR.
    if (!awaitingSend.isEmpty()) {
        const auto n = awaitingSend.size();
        metrics.attentionItems.append(
            {AttentionKind::qrOrdersWaiting, AttentionSeverity::info,
             QString::number(n) + u" table"_s + (n >= 2 ? u"s"_s : QString()) + u" waiting to send"_s,
             u"Tables "_s + tableList(awaitingSend).join(u", "_s) + u" — items not sent to kitchen"_s,
             u"Review & send"_s});
    }
    if (std::optional<AttentionItem> stock = buildLowStockAttention(now, todaysOrders))
        metrics.attentionItems << *stock;
    if (!idle.isEmpty()) {
        // Of equal idle times max_element returns the first, which is the lowest table number.
        const auto longest = std::max_element(idle.cbegin(), idle.cend(), [](const auto &a, const auto &b) {
            return a.second < b.second;
        });
        QString title = u"Table %1 idle %2m"_s.arg(longest->first).arg(longest->second);
        if (idle.size() > 1)
            title += u" +"_s + QString::number(idle.size() - 1) + u" more"_s;
        metrics.attentionItems.append({AttentionKind::idleTable, AttentionSeverity::neutral, title,
                                       u"Seated, no order placed yet"_s, u"Check in"_s});
    }
    metrics.pace = buildPaceComparison(now);
    return metrics;
}

// Estimates for each low product how long its stock lasts at today's rate of sale, and names the
// one that runs out first. Gives nothing when no product is low.
std::optional<AttentionItem>
DashboardCockpitService::buildLowStockAttention(const QDateTime &now,
                                                const QList<OrderRecord> &todaysOrders) const
{
    const QList<Product> low = m_deps.products->getLowStockProducts();
    if (low.isEmpty())
        return std::nullopt;
    const QDateTime dayStart = BusinessDayHelper::range(now, m_deps.startHour()).start;
    // Built on whole minutes, so it is 0 during the first minute of the business day, and no
    // estimate is made then.
    const double hours = wholeMinutes(dayStart, now) / 60.0;
    QHash<QString, double> sold;
    for (const OrderRecord &order : todaysOrders) {
        const QList<OrderRecordItem> lines = order.items.value_or(QList<OrderRecordItem>());
        const QSet<int> refunded = PastOrderFormat::refundedLines(order); // back in stock
        // Refunded lines are identified by their index in the order, hence the loop by index.
        // Lines without a product id cannot be assigned to any stock and are skipped.
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].productId && !refunded.contains(int(i)))
                sold[*lines[i].productId] += lines[i].quantity;
    }
    struct Entry
    {
        const Product *product;
        std::optional<qint64> minutes;
    };
    QList<Entry> entries;
    for (const Product &p : low) {
        const double s = sold.value(p.id);
        std::optional<qint64> minutes;
        // With 20 sold in 4 hours the rate is 5 an hour, so 10 left last 2 hours, or 120 minutes.
        // Without sales or elapsed time the estimate stays unset, which also avoids dividing by
        // zero.
        if (hours > 0 && s > 0 && s / hours > 0)
            minutes = std::llround(p.stockQuantity / (s / hours) * 60.0);
        // Entries point into `low`, so that list must stay unchanged and alive until the texts are
        // built.
        entries.append({&p, minutes});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.minutes.value_or(NoEstimate) < b.minutes.value_or(NoEstimate);
    });
    // `low` was not empty, so there is a first entry. If no product has an estimate, it is the
    // first one the product service listed.
    const Entry &first = entries.first();
    QString title = first.product->name + u" low"_s;
    if (entries.size() > 1)
        title += u" +"_s + QString::number(entries.size() - 1) + u" more"_s;
    QString detail = QString::number(first.product->stockQuantity) + u" left"_s;
    if (first.minutes)
        detail += u" · sells out in ~"_s + QString::number(*first.minutes) + u"m at today's pace"_s;
    return AttentionItem{AttentionKind::lowStock, AttentionSeverity::warning, title, detail,
                         u"86 this item"_s};
}

// Compares today's revenue so far with that of six earlier business days, each cut off after the
// same elapsed time.
PaceComparison DashboardCockpitService::buildPaceComparison(const QDateTime &now) const
{
    const int hour = m_deps.startHour();
    const QDateTime start = BusinessDayHelper::range(now, hour).start;
    const qint64 elapsedMs = start.msecsTo(now);
    PaceComparison pace;
    pace.todayRevenue = ReportService::getRevenue(
        OrderQueryService::getOrders(start, 0, PacePageSize, now, *m_deps.history));
    for (int k = 1; k <= 6; ++k) {
        // 604800 seconds are 7 days, so k steps back k weeks from today's start, and range()
        // yields the business day around that moment.
        const BusinessDayRange day = BusinessDayHelper::range(start.addSecs(-qint64(k) * 604800), hour);
        // At 3 h 20 min into today, each past day counts its first 3 h 20 min. The minimum keeps
        // the window from running past that day's end.
        const QDateTime end = std::min(day.end, day.start.addMSecs(elapsedMs));
        pace.pastRevenues << ReportService::getRevenue(
            m_deps.history->fetchOrders(day.start, 0, PacePageSize, end, false));
    }
    // A tie with a past day still counts as best, while a day without revenue never does, even if
    // the past days were at zero too.
    pace.isBestPace = pace.todayRevenue > 0 &&
                      std::all_of(pace.pastRevenues.cbegin(), pace.pastRevenues.cend(),
                                  [&](double r) { return r <= pace.todayRevenue; });
    return pace;
}
