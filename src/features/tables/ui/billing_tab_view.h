#pragma once

#include "features/tables/ui/billing_floor_section.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;
class ThemedLabel;

// The BILLING view of the table dashboard: every floor in display order as a section of table
// cards, in one vertical scroll. "No floors configured" without floors. refresh() updates the
// sections and cards it has in place (a section per floor id), so a store change never rebuilds
// the page or loses the scroll position.
class BillingTabView final : public QWidget
{
    Q_OBJECT
public:
    explicit BillingTabView(QWidget *parent = nullptr);

    void setActions(BillingFloorSection::Actions actions);
    void refresh(const QList<Floor> &floors, const QList<TableModel> &allTables,
                 std::optional<int> selectedTable, const QDateTime &now,
                 const QHash<int, int> &otherBills = {}, const QHash<int, int> &awaitingKot = {});

    [[nodiscard]] QList<BillingFloorSection *> sections() const { return m_order; }
    [[nodiscard]] BillingFloorSection *section(const QString &floorId) const;
    // The card showing the table (alone or in a group), or null.
    [[nodiscard]] TableCard *cardFor(int tableNumber) const;
    [[nodiscard]] bool showsNoFloors() const;
    [[nodiscard]] QScrollArea *scrollArea() const { return m_scroll; }

private:
    BillingFloorSection::Actions m_actions;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_column;
    ThemedLabel *m_noFloors;
    QHash<QString, BillingFloorSection *> m_sections;
    QList<BillingFloorSection *> m_order;
};
