#pragma once

#include "features/tables/ui/table_dashboard_dependencies.h"
#include "models/table_model.h"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <QWidget>

#include <qcoro/qcorotask.h>

class AttentionTicker;
class BillingTabView;
class DashboardViewTab;
class QStackedWidget;
class ReservationHistoryScreen;
class ScaledReservationTabView;
class TableBarButton;
class TableDashboardScreenState;
class TableDetailRail;
class ThemedLabel;

// The Tables tab (tab 7, shown at start): the floor manager's cockpit. A top bar with the
// occupancy of all floors and today's sales pace, the BILLING / RESERVATIONS switch, the
// needs-attention ticker, the billing floor grid and, at the right, the detail rail of the
// selected table. Redrawn on every change of the tables or floors store (once per turn of the
// event loop) and by the 30-second tick; the cards and texts are updated in place.
class TableDashboardScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit TableDashboardScreen(TableDashboardDependencies deps = {}, QWidget *parent = nullptr);
    ~TableDashboardScreen() override;

    [[nodiscard]] TableDashboardScreenState *state() const { return m_state; }

    // The home screen's refresh counter of the Tables tab (a new configuration).
    void setRefreshCounter(int counter);

    // Redraws now from the stores.
    void refresh();
    // Redraws once the current event is handled (store notifications come key by key).
    void scheduleRefresh();

    [[nodiscard]] QString occupancyText() const;
    [[nodiscard]] QString paceText() const;
    [[nodiscard]] bool paceIsUp() const { return m_paceUp; }
    [[nodiscard]] AttentionTicker *ticker() const { return m_ticker; }
    [[nodiscard]] BillingTabView *billingView() const { return m_billing; }
    [[nodiscard]] TableDetailRail *rail() const { return m_rail; }
    [[nodiscard]] ScaledReservationTabView *reservationsView() const { return m_reservations; }
    // The reservation history over the dashboard until its BACK; completes when it is closed.
    QCoro::Task<> showReservationHistory();
    // The history page while it is shown, else null.
    [[nodiscard]] ReservationHistoryScreen *historyPage() const;
    [[nodiscard]] TableBarButton *barButton(const QString &label) const;
    [[nodiscard]] DashboardViewTab *viewTab(int view) const;
    [[nodiscard]] int shownView() const;
    // How many times the screen was redrawn (tests: a store change redraws, once per turn).
    [[nodiscard]] int refreshCount() const { return m_refreshCount; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Table number -> its running orders that no table shows.
    [[nodiscard]] QHash<int, int> otherBills() const;
    // Table number -> units its running bill holds that the kitchen was not sent.
    [[nodiscard]] QHash<int, int> awaitingKot() const;
    void buildTopBar(QWidget *bar);
    void elidePace();
    void buildRail(const QList<TableModel> &tables, const std::optional<TableModel> &selected,
                   const QDateTime &now);

    TableDashboardScreenState *m_state;
    ThemedLabel *m_occupancy = nullptr;
    ThemedLabel *m_pace = nullptr;
    QString m_paceText;
    bool m_paceUp = true;
    DashboardViewTab *m_tabs[2] = {nullptr, nullptr};
    AttentionTicker *m_ticker = nullptr;
    QStackedWidget *m_views = nullptr;
    BillingTabView *m_billing = nullptr;
    ScaledReservationTabView *m_reservations = nullptr;
    QStackedWidget *m_pages = nullptr;
    TableDetailRail *m_rail = nullptr;
    bool m_refreshPending = false;
    // Table number -> running orders of it that no table shows, as last drawn.
    QHash<int, int> m_otherBills;
    QHash<int, int> m_awaitingKot;
    bool m_opened = false;
    int m_refreshCount = 0;
};
