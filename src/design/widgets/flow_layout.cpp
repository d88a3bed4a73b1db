/*
 * Wraps layout items into rows. place() serves both of Qt's questions: heightForWidth() runs it as
 * a dry run to learn the height, and setGeometry() runs it to position the items, so measuring and
 * placing follow the same rules. The layout owns its items until takeAt() hands one over.
 */
#include "design/widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) returns null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself to its parent.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by counting up until it gets null, so an index past the end must be
    // answered, not asserted.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    // The height of 0 does not matter, as place() uses only the left, top and width.
    return place(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // Wide enough for the widest item alone in a row; the height of wrapped rows comes from
    // heightForWidth().
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::place(const QRect &outer, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect rect = outer.marginsRemoved(m);
    // Rows first, then each row placed (centred when asked).
    QList<QList<QLayoutItem *>> rows(1);
    QList<int> rowWidths(1, 0);
    int x = rect.x();
    for (QLayoutItem *item : m_items) {
        const QSize hint = item->sizeHint();
        // QRect::right() is one less than the true edge, hence the + 1. With width 100, spacing 10
        // and three items of 40, the second ends at 90 and fits; the third would end at 140 and
        // wraps. The first test keeps an item wider than the row from leaving an empty row before
        // it.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            rows.append(QList<QLayoutItem *>());
            rowWidths.append(0);
        }
        rows.last().append(item);
        // Leaves out the trailing spacing, so centring is exact: a row of 90 in 100 shifts by 5.
        rowWidths.last() = x + hint.width() - rect.x();
        x += hint.width() + m_hSpacing;
    }
    int y = rect.y();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (rows[r].isEmpty())
            continue;
        int left = rect.x();
        if (m_centered)
            left += std::max(0, (rect.width() - rowWidths[r]) / 2);
        int rowHeight = 0;
        for (QLayoutItem *item : rows[r]) {
            const QSize hint = item->sizeHint();
            if (apply)
                item->setGeometry(QRect(QPoint(left, y), hint));
            left += hint.width() + m_hSpacing;
            rowHeight = std::max(rowHeight, hint.height());
        }
        // Spacing goes between rows only: two rows of 20 with spacing 8 make 48.
        y += rowHeight + (r + 1 < rows.size() ? m_vSpacing : 0);
    }
    return y - rect.y() + m.top() + m.bottom();
}
