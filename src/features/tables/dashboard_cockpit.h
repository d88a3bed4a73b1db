#pragma once

#include "models/order_record.h"

#include <QList>
#include <QString>

// What the table dashboard needs of the cockpit figures: the attention items it lists in its
// ticker. The service that builds them (kitchen tickets, QR orders waiting, low stock) plugs in
// behind DashboardCockpitSource.
enum class AttentionKind
{
    kitchenOverdue,
    qrOrdersWaiting,
    lowStock,
    other
};

struct AttentionItem
{
    AttentionKind kind = AttentionKind::other;
    int severity = 0;
    QString title;
    QString detail;
    QString actionLabel;
};

struct CockpitMetrics
{
    QList<AttentionItem> attentionItems;
};

class DashboardCockpitSource
{
public:
    virtual ~DashboardCockpitSource() = default;
    // The cockpit figures from today's paid orders and the stored tables and running orders.
    [[nodiscard]] virtual CockpitMetrics build(const QList<OrderRecord> &todaysOrders) = 0;
};

// Until the cockpit service exists: no attention items.
class NoCockpitFigures final : public DashboardCockpitSource
{
public:
    [[nodiscard]] CockpitMetrics build(const QList<OrderRecord> &) override { return {}; }
};
