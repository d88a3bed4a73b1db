/*
 * Turns a plain list of tables into the cards of one floor and fits them into a grid whose height
 * follows its width. setContent() filters and sorts the tables, has TableFigures group them, asks
 * the grid for one card per group and fills the cards in place. heightForWidth() and place() use
 * the same cell arithmetic, so for a given width the height asked for is the height the rows take
 * up. The menu and tap handlers read the section's state when they fire, so new content needs no
 * rewiring.
 */
#include "features/tables/ui/billing_floor_section.h"

#include "design/widgets/themed_label.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/ui/floor_actions_menu.h"
#include "features/tables/ui/table_card.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int gridSpacing = 12;

// Keeps the 142 to 130 proportion, rounded to whole pixels: a cell 120 wide becomes 110 high
// (109.86 before rounding).
int cellHeight(double cellWidth)
{
    return static_cast<int>(std::lround(cellWidth * 130.0 / 142.0));
}

} // namespace

// --- TableCardGrid ------------------------------------------------------------------------------

TableCardGrid::TableCardGrid(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QList<TableCard *> TableCardGrid::resizeTo(int count)
{
    // Taken before the loops, because they change m_cards.
    const bool changed = count != m_cards.size();
    while (m_cards.size() > count) {
        // Later: the card may be the one whose tap led here.
        TableCard *gone = m_cards.takeLast();
        gone->hide();
        gone->deleteLater();
    }
    while (m_cards.size() < count) {
        auto *card = new TableCard(this);
        card->show();
        m_cards.append(card);
    }
    if (changed) {
        // The wanted height depends on the number of rows, so the parent layout has to ask again.
        // place() runs as well because a new card that fits into the last row leaves the size as
        // it was, and then no resizeEvent() comes.
        updateGeometry();
        place();
    }
    return m_cards;
}

int TableCardGrid::columns() const
{
    return TableFigures::gridColumns(width());
}

int TableCardGrid::heightForWidth(int width) const
{
    if (m_cards.isEmpty())
        return 0;
    const int cols = TableFigures::gridColumns(width);
    // Rounds up so that a part-filled last row counts. With 3 columns, 7 cards give (7 + 3 - 1) /
    // 3 = 3 rows; at width 384 the cells are 120 by 110 and the height is 3 * 110 + 2 * 12 = 354.
    const int rows = (static_cast<int>(m_cards.size()) + cols - 1) / cols;
    const double cell = (width - (cols - 1) * gridSpacing) / double(cols);
    return rows * cellHeight(cell) + (rows - 1) * gridSpacing;
}

QSize TableCardGrid::sizeHint() const
{
    // Before its first layout the grid may be far narrower than it will end up, and a narrow width
    // asks for many rows; the hint therefore assumes at least 600.
    const int w = std::max(width(), 600);
    return QSize(w, heightForWidth(w));
}

QSize TableCardGrid::minimumSizeHint() const
{
    return QSize(3 * 60, 0);
}

void TableCardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void TableCardGrid::place()
{
    const int cols = columns();
    const double cell = (width() - (cols - 1) * gridSpacing) / double(cols);
    const int h = cellHeight(cell);
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / cols;
        const int col = i % cols;
        // Both edges are rounded from the exact position, so rounding errors don't add up across a
        // row and the last card ends at the grid's edge. Width 400 in 3 columns gives cells of
        // 125.33: the cards span 0 to 125, 137 to 263 and 275 to 400, so widths may differ by a
        // pixel.
        const int x = static_cast<int>(std::lround(col * (cell + gridSpacing)));
        const int right = static_cast<int>(std::lround(col * (cell + gridSpacing) + cell));
        m_cards[i]->setGeometry(x, row * (h + gridSpacing), right - x, h);
    }
}

// --- BillingFloorSection ------------------------------------------------------------------------

BillingFloorSection::BillingFloorSection(QWidget *parent)
    : QWidget(parent), m_title(new ThemedLabel(QString(), &AppSemanticColors::ink, this)),
      m_count(new ThemedLabel(QString(), &AppSemanticColors::inkMuted, this)),
      m_menu(new FloorActionsMenu({}, {}, this)),
      m_empty(new ThemedLabel(u"No tables on this floor."_s, &AppSemanticColors::inkMuted, this)),
      m_grid(new TableCardGrid(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_title->setObjectName(u"floorTitle"_s);
    m_title->setTextStyle(17, 700);
    m_count->setObjectName(u"floorCount"_s);
    m_count->setTextStyle(11, 600, 1.0);
    header->addWidget(m_title);
    header->addWidget(m_count, 0, Qt::AlignBottom);
    header->addStretch(1);
    header->addWidget(m_menu);
    column->addLayout(header);
    m_empty->setObjectName(u"noTables"_s);
    m_empty->setTextStyle(13, 400);
    column->addWidget(m_empty);
    column->addWidget(m_grid);
}

void BillingFloorSection::setActions(Actions actions)
{
    m_actions = std::move(actions);
    // A missing callback goes to the menu as an empty function, since a lambda around it would
    // throw when called. The lambdas look up m_floor on use, so they act on the floor last given
    // to setContent().
    const auto edit = m_actions.edit;
    const auto remove = m_actions.remove;
    m_menu->setActions(edit ? std::function<void()>([this, edit] { edit(m_floor); })
                            : std::function<void()>(),
                       remove ? std::function<void()>([this, remove] { remove(m_floor); })
                              : std::function<void()>());
}

void BillingFloorSection::setContent(const Floor &floor, const QList<TableModel> &allTables,
                                     std::optional<int> selectedTable, const QDateTime &now,
                                     const QHash<int, int> &otherBills,
                                     const QHash<int, int> &awaitingKot)
{
    // Compared before m_floor is overwritten; afterwards the two ids would be equal.
    const bool floorChanged = floor.id != m_floor.id;
    m_floor = floor;
    if (floorChanged)
        setObjectName(u"floorSection_"_s + floor.id);
    QList<TableModel> listed;
    for (const TableModel &t : allTables)
        if (t.floorId == floor.id && t.status != TableStatus::reserved)
            listed.append(t);
    std::sort(listed.begin(), listed.end(),
              [](const TableModel &a, const TableModel &b) { return a.tableNumber < b.tableNumber; });
    // Counts tables, not cards: two running tables that share one card add 2 here.
    const int running = static_cast<int>(std::count_if(
        listed.cbegin(), listed.cend(),
        [](const TableModel &t) { return t.status == TableStatus::running; }));
    m_title->setText(floor.name);
    m_count->setText(u"%1 TABLES · %2 RUNNING"_s.arg(listed.size()).arg(running));
    m_empty->setVisible(listed.isEmpty());
    m_grid->setVisible(!listed.isEmpty());

    const QList<TableFigures::TableGroup> groups = TableFigures::groupTables(listed);
    // One card per group in the same order, so cards[i] belongs to groups[i] below.
    const QList<TableCard *> cards = m_grid->resizeTo(static_cast<int>(groups.size()));
    for (int i = 0; i < groups.size(); ++i) {
        const TableFigures::TableGroup &g = groups[i];
        TableCard::Data data;
        data.table = g.first();
        // Stays empty for a table on its own; BillingTabView::cardFor() therefore checks the
        // card's own table as well as this list.
        if (g.isGroup())
            data.groupTables = g.tables;
        data.amount = g.amount;
        data.status = g.status;
        data.elapsedText = formatElapsedTime(g.first().startedAt, now);
        data.selected = selectedTable && g.holds(*selectedTable);
        // A group's card carries the sums of its tables: 1 and 2 other bills add 3. A table number
        // missing from a hash counts as 0.
        for (const TableModel &t : g.tables) {
            data.otherBills += otherBills.value(t.tableNumber);
            data.unsentUnits += awaitingKot.value(t.tableNumber);
        }
        TableCard *card = cards[i];
        card->setData(data);
        // Cards are reused between updates, so the handler is set once per card. It asks the card
        // for its table at the moment of the tap, which keeps it right after the card has been
        // given another table.
        if (!card->property("wired").toBool()) {
            card->setProperty("wired", true);
            card->setOnTap([this, card] {
                if (m_actions.tap)
                    m_actions.tap(card->table());
            });
        }
    }
}

QString BillingFloorSection::formatElapsedTime(const std::optional<QDateTime> &start,
                                               const QDateTime &now)
{
    return TableFigures::formatElapsedTime(start, now);
}

QList<TableCard *> BillingFloorSection::cards() const
{
    return m_grid->cards();
}

QString BillingFloorSection::title() const
{
    return m_title->text();
}

QString BillingFloorSection::countText() const
{
    return m_count->text();
}

bool BillingFloorSection::showsEmptyText() const
{
    // Asks for the label's own hidden flag, so the answer does not depend on whether the section
    // is on screen.
    return !m_empty->isHidden();
}
