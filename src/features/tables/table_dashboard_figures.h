#pragma once

#include "features/tables/dashboard_cockpit.h"
#include "features/tables/floor.h"
#include "models/table_model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Store;

// The figures the table dashboard, its floor grid and its rail show, worked out from the stored
// tables on every redraw. No state.
namespace TableFigures {

// "<n> TABLES  ·  <r> RUNNING  ·  <s> RESERVED  ·  <p>% OCCUPANCY", p counting running and
// bill-printed tables; "" without tables.
[[nodiscard]] QString occupancyLine(const QList<TableModel> &tables);

struct PaceLine
{
    QString text;
    bool up = true;
};
// Today's revenue against the previous business day's: "↑ ₹750 TODAY · 25% VS YESTERDAY".
[[nodiscard]] PaceLine paceLine(double today, double yesterday);

// The needs-attention entries in ticker order: tables running 45 minutes or more, bill-printed
// tables, reservations due within the hour (each group by ascending number), then the cockpit's
// kitchen, QR and stock items.
[[nodiscard]] QStringList attentionEntries(const QList<TableModel> &tables, const QDateTime &now,
                                           const QList<AttentionItem> &cockpitItems);

// The floors to show: those named by the display order, in its order, then the stored floors it
// does not name (made on another device) in ascending id, so their tables can be opened here.
[[nodiscard]] QList<Floor> floorsInDisplayOrder(const QList<Floor> &stored,
                                                const QStringList &order);

// "0 min" without a start; else whole days " day", under an hour whole minutes " min", else
// whole hours " hr".
[[nodiscard]] QString formatElapsedTime(const std::optional<QDateTime> &start,
                                        const QDateTime &now);

// Grid columns for a width in logical pixels: width / 120.7, held between 3 and 10.
[[nodiscard]] int gridColumns(double width);

// Tables that share one order, shown as one card.
struct TableGroup
{
    QList<TableModel> tables; // ascending number; the first acts for the group
    double amount = 0;        // the largest amount of the group
    TableStatus status = TableStatus::available;

    [[nodiscard]] const TableModel &first() const { return tables.first(); }
    [[nodiscard]] bool isGroup() const { return tables.size() >= 2; }
    [[nodiscard]] bool holds(int tableNumber) const;
};
// The floor's listed tables (ascending, reserved ones already left out) grouped by their group
// order, else their running order; available tables and tables without an order stand alone.
// Groups follow the order of their first tables.
[[nodiscard]] QList<TableGroup> groupTables(const QList<TableModel> &tables);
// "1, 2, 3 +2" for a group, the number for a single table.
[[nodiscard]] QString groupText(const QList<TableModel> &tables);

// The tables as the floor shows them: a table whose copy names a running order of another table
// (its `tableNoOf` answers that order's table number; none when the order is not here) does not
// show that order, and reads as free. A group order keeps its tables.
[[nodiscard]] QList<TableModel>
tablesAsShown(QList<TableModel> tables,
              const std::function<std::optional<QString>(const QString &orderId)> &tableNoOf);

// Whole rupees with no decimals ("₹450").
[[nodiscard]] QString rupees(double amount);

} // namespace TableFigures

// The floors' display order (store `floorOrder`, key "order": a list of floor ids). Kept on this
// device only; written by the table dashboard.
class FloorDisplayOrder final
{
public:
    static constexpr auto BoxName = "floorOrder";

    explicit FloorDisplayOrder(Store &store) : m_store(&store) {}

    // An empty list when absent or unreadable.
    [[nodiscard]] QStringList ids() const;
    [[nodiscard]] bool isEmpty() const { return ids().isEmpty(); }
    void setIds(const QStringList &ids);

private:
    Store *m_store;
};
