#pragma once

#include "models/order_record.h"

#include <QList>
#include <QString>

#include <optional>

// The live cockpit of the table dashboard: a status cell per occupied, reserved or called table,
// the kitchen tickets cooking or waiting to be sent, attention items (its ticker shows the
// kitchen, QR and stock ones) and today's sales pace against the same weekday of six weeks.
// DashboardCockpitService (reports) builds it behind DashboardCockpitSource.
enum class FloorCellKind
{
    empty,
    reserved,
    billPrinted,
    kitchenOverdue,
    awaitingSend,
    idle,
    occupiedOk,
    waiterCalled
};

enum class KitchenTicketGroup
{
    cooking,
    waitingToSend
};

enum class AttentionKind
{
    kitchenOverdue,
    waiterCalled,
    billPrinted,
    qrOrdersWaiting,
    lowStock,
    idleTable
};

enum class AttentionSeverity
{
    danger,
    warning,
    info,
    neutral
};

struct FloorTableStatus
{
    int tableNumber = 0;
    FloorCellKind kind = FloorCellKind::empty;
    QString label;
    friend bool operator==(const FloorTableStatus &, const FloorTableStatus &) = default;
};

struct KitchenTicket
{
    int tableNumber = 0;
    int itemCount = 0;
    bool hasQrItems = false;
    std::optional<int> minutes;
    KitchenTicketGroup group = KitchenTicketGroup::cooking;
    friend bool operator==(const KitchenTicket &, const KitchenTicket &) = default;
};

struct AttentionItem
{
    AttentionKind kind = AttentionKind::kitchenOverdue;
    AttentionSeverity severity = AttentionSeverity::neutral;
    QString title;
    QString detail;
    QString actionLabel;
    friend bool operator==(const AttentionItem &, const AttentionItem &) = default;
};

struct PaceComparison
{
    double todayRevenue = 0.0;
    QList<double> pastRevenues; // 1 week back first, 6 weeks back last
    bool isBestPace = false;
};

struct CockpitMetrics
{
    QList<AttentionItem> attentionItems;
    QList<FloorTableStatus> floorStatuses;
    QList<KitchenTicket> cookingTickets;
    QList<KitchenTicket> waitingTickets;
    PaceComparison pace;
};

class DashboardCockpitSource
{
public:
    virtual ~DashboardCockpitSource() = default;
    // The cockpit from today's paid orders and the stored tables and running orders. A failing
    // store read reaches the caller, which keeps its previous cockpit.
    [[nodiscard]] virtual CockpitMetrics build(const QList<OrderRecord> &todaysOrders) = 0;
};
