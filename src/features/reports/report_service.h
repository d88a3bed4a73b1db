#pragma once

#include "core/enums/enums.h"
#include "models/order_record.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

class OrderStorageService;

struct ItemSalesStat
{
    QString name;
    double revenue = 0.0;
    int quantity = 0;
    friend bool operator==(const ItemSalesStat &, const ItemSalesStat &) = default;
};

struct StaffSalesStat
{
    QString name;
    int orders = 0;
    double sales = 0.0;
    friend bool operator==(const StaffSalesStat &, const StaffSalesStat &) = default;
};

struct UpsellStat
{
    QString name;
    int addOnQuantity = 0;
    double addOnTotal = 0.0;
    friend bool operator==(const UpsellStat &, const UpsellStat &) = default;
};

// The refunds of a bill as the bill was made up: the GST they give back and the rest.
struct RefundSplit
{
    double tax = 0.0;
    double net = 0.0;
    friend bool operator==(const RefundSplit &, const RefundSplit &) = default;
};

struct OrderTypeStat
{
    int count = 0;
    double total = 0.0;
    friend bool operator==(const OrderTypeStat &, const OrderTypeStat &) = default;
};

// A small map that keeps its keys in the order they were first met (the breakdown cards and the
// PDF list them in that order).
template <typename Key, typename Value> class FirstSeenMap
{
public:
    using Entry = std::pair<Key, Value>;

    [[nodiscard]] Value &operator[](const Key &key)
    {
        if (const qsizetype i = indexOf(key); i >= 0)
            return m_entries[i].second;
        if constexpr (!std::is_enum_v<Key>)
            m_index.insert(key, m_entries.size());
        m_entries.append({key, Value{}});
        return m_entries.last().second;
    }
    [[nodiscard]] std::optional<Value> value(const Key &key) const
    {
        const qsizetype i = indexOf(key);
        return i >= 0 ? std::optional(m_entries[i].second) : std::nullopt;
    }
    [[nodiscard]] bool contains(const Key &key) const { return indexOf(key) >= 0; }
    [[nodiscard]] qsizetype size() const { return m_entries.size(); }
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }
    [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }
    [[nodiscard]] auto begin() const { return m_entries.cbegin(); }
    [[nodiscard]] auto end() const { return m_entries.cend(); }

private:
    [[nodiscard]] qsizetype indexOf(const Key &key) const
    {
        if constexpr (std::is_enum_v<Key>) { // a handful of values: a scan
            for (qsizetype i = 0; i < m_entries.size(); ++i)
                if (m_entries[i].first == key)
                    return i;
            return -1;
        } else {
            return m_index.value(key, -1);
        }
    }

    QList<Entry> m_entries;
    std::conditional_t<std::is_enum_v<Key>, std::monostate, QHash<Key, qsizetype>> m_index;
};

// The sales figures of a list of completed orders, shared by the reports screen and its cards,
// the PDF sales report, the table-dashboard figures and the status footer. Every function takes
// the list as it is: it filters neither by status nor by void (the callers' lists hold paid,
// unvoided orders). A refund comes off every figure in that figure's own terms: its GST part off
// the GST, the rest off the revenue, the whole off the collection, its method and the order-type
// and staff totals, and the lines it took back off the items sold.
class ReportService final
{
public:
    ReportService() = delete;

    // One page of stored paid (optionally also cancelled) orders, newest first.
    [[nodiscard]] static QList<OrderRecord> getOrders(const std::optional<QDateTime> &start,
                                                      int page, int pageSize,
                                                      const std::optional<QDateTime> &end,
                                                      bool includeCancelled,
                                                      OrderStorageService &history);
    [[nodiscard]] static QList<OrderRecord> getOrders(const std::optional<QDateTime> &start,
                                                      int page, int pageSize,
                                                      const std::optional<QDateTime> &end,
                                                      bool includeCancelled = false);

    // Net of GST and refunds (each refund less its GST part).
    [[nodiscard]] static double getRevenue(const QList<OrderRecord> &orders);
    // Billed totals less refunds.
    [[nodiscard]] static double getCollection(const QList<OrderRecord> &orders);
    // The tax contained in the bills less the GST part of their refunds.
    [[nodiscard]] static double getGst(const QList<OrderRecord> &orders);
    // Each refund of the bill split in the bill's proportion: GST = refund x the bill's GST /
    // its total, rounded to paise; the rest is net.
    [[nodiscard]] static RefundSplit refundSplit(const OrderRecord &order);
    // All refunds, and their GST part.
    [[nodiscard]] static double getRefundTotal(const QList<OrderRecord> &orders);
    [[nodiscard]] static double getRefundGst(const QList<OrderRecord> &orders);
    // What the bills hold beyond gross subtotal less discount, service charge and GST: their
    // round-off. With it, gross - discount + service charge + GST (after refunds) - refunds less
    // their GST gives the collection.
    [[nodiscard]] static double getRoundOff(const QList<OrderRecord> &orders);
    [[nodiscard]] static double getAverageOrderValue(const QList<OrderRecord> &orders);
    // The GST over the taxable base of the bills that charged GST; untaxed bills (a room charge
    // filed with GST off) are left out of the base.
    [[nodiscard]] static double getEffectiveGstPercent(const QList<OrderRecord> &orders);
    // The bills sold in the period read: every bill but an earlier period's one read for its
    // refunds (refundsOnly). Counts, averages and lists of bills are over these; the money
    // figures take the refunds of the others too.
    [[nodiscard]] static int getOrderCount(const QList<OrderRecord> &orders);
    [[nodiscard]] static QList<OrderRecord> salesOf(const QList<OrderRecord> &orders);
    [[nodiscard]] static double getDiscountTotal(const QList<OrderRecord> &orders);
    [[nodiscard]] static int getDiscountedOrdersCount(const QList<OrderRecord> &orders);
    [[nodiscard]] static double getServiceChargeTotal(const QList<OrderRecord> &orders);
    [[nodiscard]] static int getServiceChargeOrdersCount(const QList<OrderRecord> &orders);
    // Mean of the percents above 0.
    [[nodiscard]] static double getAverageServiceChargePercent(const QList<OrderRecord> &orders);
    [[nodiscard]] static double getGrossSubtotal(const QList<OrderRecord> &orders);

    // The tendered entries less the refunds, each refund off the method it was paid back by
    // (getRefundsByMethod); a method no tender or refund used has no key.
    [[nodiscard]] static FirstSeenMap<PaymentMethod, double>
    getRevenueByPaymentMethod(const QList<OrderRecord> &orders);
    // The money the refunds gave back, by the method each went back by: the one rule of every
    // figure that takes refunds off a method (reports, the drawer count).
    [[nodiscard]] static FirstSeenMap<PaymentMethod, double>
    getRefundsByMethod(const QList<RefundEntry> &refunds);
    // An order without a type counts as dine-in when it has a table, else as a quick bill; totals
    // are what the bills kept after refunds.
    [[nodiscard]] static FirstSeenMap<OrderType, OrderTypeStat>
    getOrderTypeBreakdown(const QList<OrderRecord> &orders);
    // Index = hour of the order's time (0..23).
    [[nodiscard]] static std::array<int, 24> getHourlyOrderCounts(const QList<OrderRecord> &orders);
    // The 8 items with the highest line revenue; lines a refund took back are not counted.
    [[nodiscard]] static QList<ItemSalesStat> getTopItems(const QList<OrderRecord> &orders);
    // Per attendant (trimmed; orders without one are left out), highest sales (less refunds)
    // first.
    [[nodiscard]] static QList<StaffSalesStat> getStaffPerformance(const QList<OrderRecord> &orders);
    // Add-ons sold per attendant, most add-ons first.
    [[nodiscard]] static QList<UpsellStat> getUpsellPerformance(const QList<OrderRecord> &orders);

    // The effective type of a record: its own, else dine-in with a table and quick bill without.
    [[nodiscard]] static OrderType effectiveType(const OrderRecord &order);
};
