#pragma once

#include "models/order_summary.h"
#include "models/restaurant_order.h"
#include "models/table_model.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class KitButton;
class QScrollArea;
class QVBoxLayout;

// The fixed-width rail at the right of the table dashboard. Without a selected table it gives
// the floor overview (tables per status, the running amount of the open tables, the tables that
// need attention); with one, that table's detail: a new order for an available table, the
// running order with open, settle and cancel for a table holding one, the reservation for a
// reserved table. It draws what the dashboard hands it and acts only through the given actions;
// it reads no store. Rebuilt on every redraw of the dashboard.
class TableDetailRail final : public QWidget
{
    Q_OBJECT
public:
    using Action = std::function<void()>;

    struct Inputs
    {
        std::optional<TableModel> selectedTable{};
        std::optional<RestaurantOrder> order{}; // the selected table's running order, when stored
        OrderSummary bill{}; // the order's bill as the cart computes it (zero when unknown)
        QList<TableModel> tables{};             // every table, for the overview
        Action openOrder{};
        Action settle{};
        Action customerArrived{};
        Action startOrder{};
        Action cancelOrder{};
        Action close{}; // the close bar shows only with it
        std::function<void(const TableModel &)> selectTable{};
        QDateTime now{};
    };

    explicit TableDetailRail(QWidget *parent = nullptr);

    void build(Inputs inputs);
    [[nodiscard]] const Inputs &inputs() const { return m_inputs; }

    // No order, or an order without lines whose final total (0 when unset) is 0.
    [[nodiscard]] static bool orderIsEmpty(const std::optional<RestaurantOrder> &order);
    [[nodiscard]] static int countOf(const QList<TableModel> &tables, TableStatus status);
    // Running or bill printed.
    [[nodiscard]] static int openTableCount(const QList<TableModel> &tables);
    [[nodiscard]] static double openRevenue(const QList<TableModel> &tables);
    // Running 45 whole minutes or more, or bill printed; longest running first, at most six.
    [[nodiscard]] static QList<TableModel> attentionTables(const QList<TableModel> &tables,
                                                           const QDateTime &now);

    // Every text shown, top to bottom (tests, accessibility checks).
    [[nodiscard]] QStringList shownTexts() const;
    // The button of that label, or null.
    [[nodiscard]] KitButton *button(const QString &label) const;
    [[nodiscard]] KitButton *closeButton() const { return m_close; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildTable(QVBoxLayout *column, const TableModel &table);
    void buildOrderDetail(QVBoxLayout *column, const TableModel &table);
    void buildReservationDetail(QVBoxLayout *column, const TableModel &table);
    void buildIdleDetail(QVBoxLayout *column);
    void buildOverview(QVBoxLayout *column);
    // What the content shows, to skip a rebuild that would show the same.
    [[nodiscard]] QString contentKey() const;

    Inputs m_inputs;
    QWidget *m_bar;
    KitButton *m_close;
    QScrollArea *m_scroll;
    QWidget *m_content = nullptr;
    QString m_contentKey;
};
