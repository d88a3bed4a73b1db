#pragma once

#include "features/tables/floor.h"
#include "models/table_model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class FloorActionsMenu;
class TableCard;
class ThemedLabel;

// The cards of one floor in rows: width / 120.7 columns (3 to 10), each cell 142 wide to 130 high.
// It does not scroll; its height follows its width.
class TableCardGrid final : public QWidget
{
    Q_OBJECT
public:
    explicit TableCardGrid(QWidget *parent = nullptr);

    // Shows n cards, reusing the ones it has; answers them in order.
    QList<TableCard *> resizeTo(int count);
    [[nodiscard]] const QList<TableCard *> &cards() const { return m_cards; }
    [[nodiscard]] int columns() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<TableCard *> m_cards;
};

// One floor of the billing grid: a header with the floor's name, "<n> TABLES · <r> RUNNING" and
// the floor actions menu, then a card per table or per group of tables sharing an order.
// Reserved tables are not listed. Updated in place by setContent: a store change repaints the
// cards it has instead of building new ones.
class BillingFloorSection final : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void(const Floor &)> edit;
        std::function<void(const Floor &)> remove;
        std::function<void(const TableModel &)> tap;
    };

    explicit BillingFloorSection(QWidget *parent = nullptr);

    void setActions(Actions actions);
    // allTables: every stored table; the floor's own are picked out here.
    // otherBills: table number -> running orders of it that no table shows.
    void setContent(const Floor &floor, const QList<TableModel> &allTables,
                    std::optional<int> selectedTable, const QDateTime &now,
                    const QHash<int, int> &otherBills = {},
                    const QHash<int, int> &awaitingKot = {});

    [[nodiscard]] static QString
    formatElapsedTime(const std::optional<QDateTime> &start,
                      const QDateTime &now = QDateTime::currentDateTime());

    [[nodiscard]] const Floor &floor() const { return m_floor; }
    [[nodiscard]] QList<TableCard *> cards() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool showsEmptyText() const;
    [[nodiscard]] FloorActionsMenu *actionsMenu() const { return m_menu; }
    [[nodiscard]] TableCardGrid *grid() const { return m_grid; }

private:
    Floor m_floor;
    Actions m_actions;
    ThemedLabel *m_title;
    ThemedLabel *m_count;
    FloorActionsMenu *m_menu;
    ThemedLabel *m_empty;
    TableCardGrid *m_grid;
};
