/*
 * Keeps a scrolling column of floor sections in step with the floors handed to refresh(). A
 * section is found again by its floor id in m_sections and reused, while m_order holds the same
 * sections in display order for the layout and for lookups. The actions are stored too, so that
 * sections created later get the same ones as those already there.
 */
#include "features/tables/ui/billing_tab_view.h"

#include "design/widgets/themed_label.h"
#include "features/tables/ui/table_card.h"

#include <QBoxLayout>
#include <QScrollArea>

using namespace Qt::StringLiterals;

BillingTabView::BillingTabView(QWidget *parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_content(new QWidget),
      m_noFloors(new ThemedLabel(u"No floors configured"_s, &AppSemanticColors::inkMuted))
{
    setObjectName(u"billingTabView"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, and the sections grow in height to suit it; only
    // vertical scrolling is needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content->setObjectName(u"billingFloors"_s);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(20, 16, 20, 24);
    m_column->setSpacing(28);
    m_noFloors->setObjectName(u"noFloors"_s);
    m_noFloors->setTextStyle(14, 500);
    m_noFloors->setAlignment(Qt::AlignCenter);
    // The label keeps index 0 and the stretch stays last. refresh() relies on this when it inserts
    // sections from index 1.
    m_column->addWidget(m_noFloors);
    m_column->addStretch(1);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // setWidget turns it on: the screen's ground shows
    outer->addWidget(m_scroll);
}

void BillingTabView::setActions(BillingFloorSection::Actions actions)
{
    m_actions = std::move(actions);
    for (BillingFloorSection *section : std::as_const(m_order))
        section->setActions(m_actions);
}

void BillingTabView::refresh(const QList<Floor> &floors, const QList<TableModel> &allTables,
                             std::optional<int> selectedTable, const QDateTime &now,
                             const QHash<int, int> &otherBills, const QHash<int, int> &awaitingKot)
{
    QList<BillingFloorSection *> order;
    QHash<QString, BillingFloorSection *> kept;
    for (const Floor &floor : floors) {
        // A repeated id would find its section already taken and build a second one; the first
        // floor with the id wins.
        if (kept.contains(floor.id))
            continue;
        // Taking the section out means that whatever is left in m_sections after the loop belongs
        // to floors that are gone.
        BillingFloorSection *section = m_sections.take(floor.id);
        if (!section) {
            section = new BillingFloorSection(m_content);
            section->setActions(m_actions);
        }
        section->setContent(floor, allTables, selectedTable, now, otherBills, awaitingKot);
        kept.insert(floor.id, section);
        order.append(section);
    }
    for (BillingFloorSection *gone : std::as_const(m_sections)) {
        // Hidden at once but deleted later, as a handler inside the section may be what led here.
        // A removed section also makes order differ from m_order, so the old pointer is replaced
        // below.
        gone->hide();
        gone->deleteLater();
    }
    m_sections = kept;
    // With the same sections in the same order the layout is not touched. Otherwise all are taken
    // out first, so that the insert positions are not shifted by sections still in their old
    // places.
    if (order != m_order) {
        for (BillingFloorSection *section : std::as_const(order))
            m_column->removeWidget(section);
        for (int i = 0; i < order.size(); ++i) {
            m_column->insertWidget(i + 1, order[i]);
            order[i]->show();
        }
        m_order = order;
    }
    m_noFloors->setVisible(floors.isEmpty());
}

BillingFloorSection *BillingTabView::section(const QString &floorId) const
{
    return m_sections.value(floorId);
}

TableCard *BillingTabView::cardFor(int tableNumber) const
{
    for (BillingFloorSection *section : m_order)
        for (TableCard *card : section->cards()) {
            if (card->table().tableNumber == tableNumber)
                return card;
            // A card for a group also answers for its other tables: one showing 4 and 5 is found
            // by either number.
            for (const TableModel &t : card->data().groupTables)
                if (t.tableNumber == tableNumber)
                    return card;
        }
    return nullptr;
}

bool BillingTabView::showsNoFloors() const
{
    return !m_noFloors->isHidden();
}
