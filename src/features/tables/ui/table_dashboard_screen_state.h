#pragma once

#include "features/reports/dashboard_service.h"
#include "features/tables/dashboard_cockpit.h"
#include "features/tables/floor.h"
#include "features/tables/ui/table_dashboard_dependencies.h"
#include "models/table_model.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class TableDashboardScreen;

// The table dashboard's mutable state and its actions. Every action re-reads the table it works
// on from the store, and after every wait (a dialog, the bill opening, the payment) goes on only
// while the screen still exists.
class TableDashboardScreenState final : public QObject
{
    Q_OBJECT
public:
    enum View
    {
        billing = 0,
        reservations = 1
    };

    TableDashboardScreenState(TableDashboardDependencies deps, TableDashboardScreen &screen);

    [[nodiscard]] const TableDashboardDependencies &deps() const { return m_deps; }
    [[nodiscard]] View view() const { return m_view; }
    void setView(View view);
    [[nodiscard]] const std::optional<DashboardMetrics> &dayMetrics() const { return m_dayMetrics; }
    [[nodiscard]] const std::optional<CockpitMetrics> &cockpitMetrics() const { return m_cockpit; }
    [[nodiscard]] int refreshCounter() const { return m_refreshCounter; }

    // The selected table as stored now; none when nothing is selected or it no longer exists.
    [[nodiscard]] std::optional<TableModel> currentSelected() const;
    [[nodiscard]] std::optional<int> selectedNumber() const { return m_selected; }
    void select(const TableModel &table);
    void clearSelection();

    // Opening: the default floors and their display order, the day figures, the 30-second tick
    // and, after the first frame, the clean-ups.
    QCoro::Task<> open();
    // A new configuration from the home screen: back to BILLING; on a new counter the clean-ups
    // run again and the day figures are reloaded.
    void configure(int refreshCounter);
    // The 30-second tick: the cockpit figures again from the loaded day's orders.
    void tick();
    void runCleanups();
    void loadFigures();

    // A card of the grid: an available table is opened, any other one selected.
    QCoro::Task<> handleCardTap(TableModel table);
    // The table's main action: opens its running order, or starts one.
    QCoro::Task<> handleTap(TableModel table);
    QCoro::Task<> handleTapCheckout(TableModel table);
    QCoro::Task<> cancelEmptyOrder(TableModel table);
    QCoro::Task<> openViaUnifiedFlow(RestaurantOrder order);
    QCoro::Task<> showEmptyMenuPrompt();
    void showMessage(const QString &text);

    // Floor administration. Each asks what it needs (owner PIN, input, confirmation), then reads
    // the floor and its tables again and changes those records, never the copy the control was
    // built with. Store failures are shown as an error toast.
    QCoro::Task<> addFloor();
    QCoro::Task<> showEditFloorDialog(Floor floor);
    QCoro::Task<> deleteFloor(Floor floor);
    QCoro::Task<> renameFloor(Floor floor);
    QCoro::Task<> addTableToFloor(Floor floor);
    QCoro::Task<> deleteTableFromFloor(TableModel table, Floor floor);
    QCoro::Task<> editTableNumber(TableModel table, Floor floor);
    // Compares trimmed, case-folded names; the floor with the given id is left out.
    [[nodiscard]] bool isFloorNameUsed(const QString &name,
                                       const std::optional<QString> &exceptId = std::nullopt) const;
    // The floor-management audit entry, by the cashier on record (else "Owner").
    QCoro::Task<> logFloorAction(QString details);

    // Reservations. Each flow reads its tables again after its dialogs and changes nothing when
    // one of them changed meanwhile.
    QCoro::Task<> openReserveTableDialog();
    // groupId: the card's group key; tables: the group's tables in card order.
    QCoro::Task<> editReservationGroup(QString groupId, QList<TableModel> tables);
    QCoro::Task<> handleDeleteReservation(TableModel table);
    // The load pass over the stored reservations (see loadReservations in reservation_service.h).
    QCoro::Task<> loadReservations();
    // The reservation history page on the dashboard's page stack; completes when it is closed.
    QCoro::Task<> openHistory();
    // The member at the till.
    [[nodiscard]] QString actorName() const;

signals:
    void changed(); // redraw

private:
    QCoro::Task<> seedDefaultLayout();
    [[nodiscard]] QString newFloorId() const;
    void showError(const std::exception &e);

    TableDashboardDependencies m_deps;
    QPointer<TableDashboardScreen> m_screen;
    View m_view = billing;
    std::optional<int> m_selected;
    std::optional<DashboardMetrics> m_dayMetrics;
    std::optional<CockpitMetrics> m_cockpit;
    int m_refreshCounter = 0;
    bool m_configured = false;
};
