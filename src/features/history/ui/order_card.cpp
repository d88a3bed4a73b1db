/*
 * Draws orders as a wrapping grid of cards and reports which one was opened. The model holds the
 * records and turns a record into an OrderCardInfo, all texts and chips, each time one is asked
 * for; the delegate paints that info, and the model's text roles speak it. Card and cell sizes
 * belong to the list, which works them out from its viewport width, and the delegate and
 * cardRect() read them from there, so painting and geometry agree. A click or Enter on a card ends
 * in orderActivated with the record at that row.
 */
#include "features/history/ui/order_card.h"

#include "core/utils/money.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/history/past_order_service.h"
#include "models/discount_info.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon personIcon{0xe7fd, true};
constexpr AppIcon calendarIcon{0xe935, true};
constexpr AppIcon refundIcon{0xeb70};
constexpr AppIcon tableIcon{0xeac6};
constexpr AppIcon takeawayIcon{0xf1cc};
constexpr AppIcon deliveryIcon{0xea72};
constexpr AppIcon gstIcon{0xe8b0, true};
constexpr AppIcon serviceIcon{0xe56c};
constexpr AppIcon discountIcon{0xe54e, true};

// Rounds for display only: 17.6 reads "18". The chips use it, so a percentage with a fraction is
// shown as a whole number.
QString noDecimals(double v)
{
    return QString::number(v, 'f', 0);
}

// The switch has no default, so compilers that check enum switches can warn when a new kind lacks
// an icon. The return after it serves only values outside the enum.
AppIcon iconOf(OrderCardInfo::ChipKind kind)
{
    switch (kind) {
    case OrderCardInfo::ChipKind::refund: return refundIcon;
    case OrderCardInfo::ChipKind::table: return tableIcon;
    case OrderCardInfo::ChipKind::takeaway: return takeawayIcon;
    case OrderCardInfo::ChipKind::delivery: return deliveryIcon;
    case OrderCardInfo::ChipKind::gst: return gstIcon;
    case OrderCardInfo::ChipKind::serviceCharge: return serviceIcon;
    case OrderCardInfo::ChipKind::discount: return discountIcon;
    }
    return gstIcon;
}

// Table, takeaway and delivery chips share the accent colour through the default, and so would a
// kind added later.
QColor chipColor(OrderCardInfo::ChipKind kind, const AppSemanticColors &c)
{
    switch (kind) {
    case OrderCardInfo::ChipKind::refund: return c.warning;
    case OrderCardInfo::ChipKind::discount: return c.success;
    case OrderCardInfo::ChipKind::gst:
    case OrderCardInfo::ChipKind::serviceCharge: return c.info;
    default: return c.accent;
    }
}

// Pixel sizes are whole numbers in QFont, so halves round up: 8.5 becomes 9 and 13.5 becomes 14.
// Measure text with the same font object that draws it, or eliding will be off.
QFont textFont(double px, int weight)
{
    QFont f(AppThemeContext::theme().fontFamily);
    f.setPixelSize(int(std::round(px)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Keeps a plain pointer to the list, which is also its QObject parent and so outlives it in normal
// use. It stores nothing per card; each paint asks the model afresh.
class OrderCardDelegate final : public QStyledItemDelegate
{
public:
    explicit OrderCardDelegate(OrderCardList *list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // infoAt() does not check its row, so an index outside the model must stop here.
        if (index.row() < 0 || index.row() >= m_list->cards()->rowCount())
            return;
        const OrderCardInfo info = m_list->cards()->infoAt(index.row());
        const auto &c = AppThemeContext::semanticColors();
        const QSize card = m_list->cardSize();
        // The item's rectangle spans a whole grid cell, gap included. Taking only its top left
        // corner and the card's own size leaves the gap free to the right and below.
        const QRectF box(QPointF(option.rect.topLeft()), QSizeF(card));
        const bool hovered = option.state & QStyle::State_MouseOver;
        const bool focused = m_list->hasFocus() && m_list->currentIndex() == index;

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        // The half pixel inset centres a one pixel pen on the pixel row, which keeps the border
        // crisp and inside the card.
        outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p->fillPath(outline, c.surface);
        if (hovered)
            p->fillPath(outline, QColor(c.accent.red(), c.accent.green(), c.accent.blue(), 14));
        p->setPen(QPen(focused ? c.accent : c.border, focused ? 1.6 : 1.0));
        p->drawPath(outline);

        // Left strip: serial number, and the status at its foot.
        const QColor status = info.cancelled ? c.error : c.success;
        const QRectF strip(box.left(), box.top(), 50, box.height());
        // The strip is a square-cornered rectangle, so it is clipped to the rounded outline. The
        // inner save and restore end the clip before the texts are drawn.
        p->save();
        p->setClipPath(outline);
        p->fillRect(strip, QColor(status.red(), status.green(), status.blue(), 22));
        p->restore();
        p->setPen(c.textPrimary);
        p->setFont(textFont(17, QFont::Bold));
        p->drawText(QRectF(strip.left(), strip.top() + 14, strip.width(), 26), Qt::AlignCenter,
                    QString::number(info.serial));
        p->fillRect(QRectF(strip.center().x() - 12, strip.bottom() - 32, 24, 3), status);
        p->setPen(status);
        p->setFont(textFont(8.5, QFont::Bold));
        p->drawText(QRectF(strip.left(), strip.bottom() - 26, strip.width(), 16),
                    Qt::AlignCenter, info.statusLabel);

        const double left = strip.right() + 12;
        const double right = box.right() - 12;
        // First line: id and amount.
        const QFont amountFont = textFont(15.5, QFont::Bold);
        const QString amount = info.amount;
        // The amount is measured first because it is never shortened; the id gets what is left
        // minus a 10 px space. On a 300 px line with an 80 px amount, the id is elided at 210 px.
        const double amountWidth = QFontMetricsF(amountFont).horizontalAdvance(amount);
        p->setFont(amountFont);
        p->setPen(c.textPrimary);
        const QRectF line1(left, box.top() + 10, right - left, 24);
        p->drawText(line1, Qt::AlignRight | Qt::AlignVCenter, amount);
        const QFont idFont = textFont(13.5, QFont::DemiBold);
        p->setFont(idFont);
        p->drawText(QRectF(left, line1.top(), line1.width() - amountWidth - 10, 24),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(idFont).elidedText(info.id, Qt::ElideRight,
                                                     line1.width() - amountWidth - 10));

        // Second line: customer and time.
        const QFont small = textFont(11.5, QFont::Normal);
        const QRectF line2(left, line1.bottom() + 4, right - left, 20);
        // The customer gets 45% of the line and the time the rest. The name starts 19 px in, after
        // its icon, and is cut at half - 22, which ends it 3 px before the calendar icon.
        const double half = line2.width() * 0.45;
        AppIcons::paint(*p, personIcon, QRectF(left, line2.top(), 16, 20), 14, c.textSecondary);
        p->setFont(small);
        p->setPen(c.textSecondary);
        p->drawText(QRectF(left + 19, line2.top(), half - 22, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(small).elidedText(info.customer, Qt::ElideRight, half - 22));
        AppIcons::paint(*p, calendarIcon, QRectF(left + half, line2.top(), 16, 20), 13,
                        c.textSecondary);
        p->drawText(QRectF(left + half + 19, line2.top(), line2.width() - half - 19, 20),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(small).elidedText(info.when, Qt::ElideRight,
                                                    line2.width() - half - 19));

        // Chips, wrapping inside the card.
        const QFont chipFont = textFont(10.5, QFont::DemiBold);
        const QFontMetricsF fm(chipFont);
        double x = left;
        double y = line2.bottom() + 8;
        p->setFont(chipFont);
        for (const OrderCardInfo::Chip &chip : info.chips) {
            // Left padding, icon, space, text and right padding: a 60 px text makes a 94 px chip.
            // The text is drawn from 24 px in, so these numbers must change together with the
            // offsets below.
            const double w = 8 + 14 + 4 + fm.horizontalAdvance(chip.text) + 8;
            // A chip that is first in its row never wraps, since a new row would give it no more
            // room; its pill is narrowed to the space left instead.
            if (x + w > right && x > left) {
                x = left;
                y += 24;
            }
            // Chip rows start 66 px below the card's top and follow every 24 px. The first row
            // that would come within 4 px of the bottom ends the loop, so the remaining chips are
            // not drawn.
            if (y + 20 > box.bottom() - 4)
                break;
            const QColor tint = chipColor(chip.kind, c);
            QPainterPath pill;
            const QRectF r(x, y, std::min(w, right - x), 20);
            pill.addRoundedRect(r, 6, 6);
            p->fillPath(pill, QColor(tint.red(), tint.green(), tint.blue(), 30));
            AppIcons::paint(*p, iconOf(chip.kind), QRectF(r.left() + 6, r.top(), 14, 20), 12,
                            tint);
            // The pill is only a faint wash of the tint, so the text is shifted lighter on dark
            // themes and darker on light ones to stand out from it.
            p->setPen(AppThemeContext::isDarkMode() ? tint.lighter(130) : tint.darker(125));
            p->drawText(r.adjusted(24, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, chip.text);
            x += w + 6;
        }
        p->restore();
    }

    // Returns the cell rather than the card, so that the view's item rectangles include the gap
    // paint() leaves open.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return m_list->gridSize();
    }

private:
    OrderCardList *m_list;
};

} // namespace

// Tables that point at this order now, directly or through a group, win over the number stored in
// the record. Tables 4 and 5 sharing the order give "Tables 4, 5", in list order; with no match
// the stored number is used, and without that the label is "Dining".
QString OrderCardInfo::tableLabel(const OrderRecord &record, const QList<TableModel> &tables)
{
    QStringList numbers;
    for (const TableModel &t : tables)
        if (t.activeOrderId == record.id || t.groupOrderId == record.id)
            numbers << QString::number(t.tableNumber);
    if (numbers.size() > 1)
        return u"Tables "_s + numbers.join(u", "_s);
    if (numbers.size() == 1)
        return u"Table "_s + numbers.first();
    if (record.tableNo && !record.tableNo->isEmpty())
        return u"Table "_s + *record.tableNo;
    return u"Dining"_s;
}

OrderCardInfo OrderCardInfo::of(const OrderRecord &record, int serial,
                                const QList<TableModel> &tables, const QDateTime &now)
{
    OrderCardInfo info;
    info.serial = serial;
    // The letter case of the stored status does not matter, and every status other than cancelled
    // is labelled PAID.
    info.cancelled = record.status.toLower() == u"cancelled";
    info.statusLabel = info.cancelled ? u"CANCELLED"_s : u"PAID"_s;
    info.id = record.id;
    // The total is calculated again from the record's original subtotal, GST and discount rather
    // than read from a stored total.
    const BillingResult bill = BillingCalculator::calculateWithDiscount(
        DiscountInfo::fromStored(record.discountType, record.discountAmount,
                                 record.discountPercent),
        record.gstEnabled, record.originalGst, record.originalSubtotal,
        record.serviceChargePercent);
    // The figure the bill collected: its grand total after the round-off when it was rounded.
    const double amount = record.roundOff != 0.0
                              ? std::max(0.0, BillingCalculator::applyRoundOff(bill.total).rounded)
                              : bill.total;
    // roundOff serves above only as a sign that the bill was rounded; its value is not added. The
    // rounded total cannot fall below zero.
    info.amount = Money::format(amount);
    const QString name = record.customerName.value_or(QString()).trimmed();
    info.customer = name.isEmpty() ? u"Guest"_s : name;
    info.when = PastOrderFormat::formatFullDateTime(record.time, now, false);
    // The order of appending is the order of painting, and chips that do not fit are dropped from
    // the end, so a refund has the best chance to be seen.
    if (record.isRefunded())
        info.chips.append({ChipKind::refund,
                           record.isFullyRefunded() ? u"Refunded"_s : u"Partially refunded"_s});
    // A stored order type decides; records without one fall back to isDineIn and become either
    // dine-in or takeaway. Delivery therefore needs a stored type.
    const bool dineIn = record.orderType ? *record.orderType == OrderType::dineIn
                                         : record.isDineIn;
    const bool takeaway = record.orderType ? *record.orderType == OrderType::quickBill
                                           : !record.isDineIn;
    if (dineIn)
        info.chips.append({ChipKind::table, tableLabel(record, tables)});
    else if (takeaway)
        info.chips.append({ChipKind::takeaway, u"Takeaway"_s});
    else if (record.orderType == OrderType::delivery)
        info.chips.append({ChipKind::delivery, u"Delivery"_s});
    if (record.gstPercent > 0)
        info.chips.append({ChipKind::gst, u"GST "_s + noDecimals(record.gstPercent) + u"%"_s});
    if (record.serviceChargePercent > 0)
        info.chips.append({ChipKind::serviceCharge,
                           u"SC "_s + noDecimals(record.serviceChargePercent) + u"%"_s});
    // One discount chip at most, and the amount wins: a record with both 10% and ₹45 shows "₹45
    // off".
    if (record.discountAmount > 0)
        info.chips.append({ChipKind::discount, u"₹"_s + noDecimals(record.discountAmount) +
                                                   u" off"_s});
    else if (record.discountPercent > 0)
        info.chips.append({ChipKind::discount, noDecimals(record.discountPercent) + u"% off"_s});
    return info;
}

QColor OrderCardInfo::chipColor(ChipKind kind)
{
    // The leading :: is needed because this member hides the free function of the same name;
    // without it the call would not find the two-argument version.
    return ::chipColor(kind, AppThemeContext::semanticColors());
}

// Blank parts are left out so that no empty pause or double comma is spoken. Chip texts are not
// part of it.
QString OrderCardInfo::spokenText() const
{
    QStringList parts;
    for (const QString &part : QStringList{statusLabel + u' ' + id, amount, customer, when}) {
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    }
    return parts.join(u", "_s);
}

QStringList OrderCardInfo::chipTexts() const
{
    QStringList out;
    for (const Chip &c : chips)
        out << c.text;
    return out;
}

// A longer list that begins with the same ids in the same order is treated as another page: going
// from 50 to 100 orders inserts rows 50 to 99, and the view keeps its scroll position and current
// card. Anything else, including a list of equal length, resets the model.
void OrderCardModel::setOrders(const QList<OrderRecord> &orders)
{
    const qsizetype old = m_orders.size();
    bool extends = orders.size() > old;
    for (qsizetype i = 0; extends && i < old; ++i)
        extends = orders.at(i).id == m_orders.at(i).id;
    if (extends) {
        // The rows must be announced before m_orders changes, because views may still ask for the
        // old count until then.
        beginInsertRows({}, int(old), int(orders.size() - 1));
        m_orders = orders;
        endInsertRows();
        if (old > 0)
            emit dataChanged(index(0), index(int(old - 1))); // a reopened record may differ
        return;
    }
    beginResetModel();
    m_orders = orders;
    endResetModel();
}

int OrderCardModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_orders.size());
}

// The row must be in range, which callers check. Serial numbers follow the position, starting at
// 1. Without the tables or now callbacks it uses no tables and the system clock.
OrderCardInfo OrderCardModel::infoAt(int row) const
{
    return OrderCardInfo::of(m_orders.at(row), row + 1, tables ? tables() : QList<TableModel>{},
                             now ? now() : QDateTime::currentDateTime());
}

QVariant OrderCardModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_orders.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return infoAt(index.row()).spokenText();
    }
    return {};
}

OrderCardList::OrderCardList(OrderCardModel *model, QWidget *parent)
    : QListView(parent), m_model(model)
{
    setObjectName(u"orderCards"_s);
    setModel(m_model);
    // The delegate reads its sizes from this list, so updateGrid() at the end of the constructor
    // gives it usable ones before the first resize.
    setItemDelegate(new OrderCardDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    // Nothing gets selected, yet the current index still moves with the arrow keys; the focus
    // border and Enter rely on that.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Hover events on the viewport make the view repaint the card under the pointer with the
    // mouse-over state that paint() tests.
    viewport()->setAttribute(Qt::WA_Hover);
    setAccessibleName(u"Orders"_s);
    setStyleSheet(u"QListView { background: transparent; }"_s);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < m_model->rowCount())
            emit orderActivated(m_model->orders().at(index.row()));
    });
    updateGrid();
}

// In viewport coordinates, so the result changes with scrolling. It covers the card without the
// gap around it.
QRect OrderCardList::cardRect(int row) const
{
    return QRect(visualRect(m_model->index(row)).topLeft(), m_card);
}

// One column per full 340 px, from 1 to 4, with card widths held between 300 and 440. A 1100 px
// viewport gives 3 columns and (1100 - 24) / 3 = 358.67, hence a 358 px card; at 1000 px, 2
// columns would give 494, which is cut to 440.
void OrderCardList::updateGrid()
{
    const double w = std::max(1, viewport()->width());
    m_columns = std::clamp(int(std::floor(w / 340)), 1, 4);
    const double cardWidth = std::clamp((w - 12 * (m_columns - 1)) / m_columns, 300.0, 440.0);
    m_card = QSize(int(std::floor(cardWidth)), int(CardHeight));
    const QSize grid(int(std::floor(cardWidth + Gap)), int(std::round(CardHeight + Gap)));
    // Setting the grid size makes the view lay out all items again, so an unchanged size is
    // skipped while resizing.
    if (gridSize() != grid)
        setGridSize(grid);
}

void OrderCardList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    updateGrid();
}

void OrderCardList::keyPressEvent(QKeyEvent *event)
{
    // Handled here without reaching the base class. With no current card, Enter goes on to
    // QListView like the other keys, which include the arrows that move between cards.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QModelIndex index = currentIndex();
        if (index.isValid() && index.row() < m_model->rowCount()) {
            emit orderActivated(m_model->orders().at(index.row()));
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void OrderCardList::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    // The cursor is set on the viewport, the widget that is actually under the pointer, and the
    // event's position is already in its coordinates.
    viewport()->setCursor(indexAt(event->position().toPoint()).isValid() ? Qt::PointingHandCursor
                                                                          : Qt::ArrowCursor);
}
