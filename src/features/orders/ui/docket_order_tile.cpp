/*
 * Draws one order as a docket card and supplies the wording helpers for orders. Data enters
 * through setInputs(), which stores it, refreshes the child widgets, restarts the clock and calls
 * setNow(); setNow() can then be called alone to move the time on. paintEvent() paints the card's
 * text and pills, while placeChildren() lays the comment mark, rider pill, action cells and
 * primary button over it. Both must agree on fonts and offsets, so a change to one usually needs
 * the other. Tap handlers read m_inputs when they run and so follow the latest order.
 */
#include "features/orders/ui/docket_order_tile.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "features/billing/cart_service.h"
#include "features/orders/ui/board_cell.h"
#include "features/orders/ui/order_id_fit.h"
#include "features/orders/ui/order_status_theme.h"
#include "features/orders/ui/order_tile.h"
#include "features/orders/ui/scaled_order_details_sheet.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace OrderTileLook {

// msecsTo() gives 0 when either time is invalid, so a missing time reads as no time passed.
Elapsed elapsedBetween(const QDateTime &from, const QDateTime &now)
{
    return elapsedOf(from.msecsTo(now));
}

// An invalid time clears the stored value, so a clock that is started again never keeps the
// previous order's time.
void ElapsedClock::start(const QDateTime &createdAt)
{
    createdMs = createdAt.isValid() ? std::optional<qint64>(createdAt.toMSecsSinceEpoch())
                                    : std::nullopt;
}

// Without a valid time on both sides the span is 0. A creation time later than now gives a
// negative span, which elapsedOf() turns into positive parts.
qint64 ElapsedClock::spanTo(const QDateTime &now) const
{
    return createdMs && now.isValid() ? now.toMSecsSinceEpoch() - *createdMs : 0;
}

// Splits the span by integer division, dropping part seconds: 3,725,900 ms is 3725 s, so 1 h, 2
// min, 5 s. Each part is made positive by itself, so -90,000 ms reads as 1 min 30 s.
Elapsed elapsedOf(qint64 spanMs)
{
    const long long totalSeconds = spanMs / 1000;
    Elapsed e;
    e.hours = qAbs(totalSeconds / 3600);
    e.minutes = int(qAbs((totalSeconds / 60) % 60));
    e.seconds = int(qAbs(totalSeconds % 60));
    return e;
}

QString moreItemsText(int hidden)
{
    return u"+%1 %2 more"_s.arg(hidden).arg(hidden == 1 ? u"item"_s : u"items"_s);
}

QString guestName(const RestaurantOrder &order)
{
    const QString name = order.context.customerName.value_or(QString()).trimmed();
    return name.isEmpty() ? u"Guest"_s : name;
}

QString whereFor(const RestaurantOrder &order)
{
    const OrderContext &c = order.context;
    const QString name = c.customerName.value_or(QString()).trimmed();
    // Adds the customer's name only when there is one, so no comma is left hanging: "Delivery" or
    // "Delivery, Ravi".
    const auto named = [&name](const QString &type) {
        return name.isEmpty() ? type : type + u", "_s + name;
    };
    switch (c.type) {
    case OrderType::dineIn: {
        const QString table = c.tableNo.value_or(QString()).trimmed();
        return table.isEmpty() ? u"Dine-in"_s : u"Table "_s + table;
    }
    case OrderType::roomService: {
        const QString room = c.roomNo.value_or(QString()).trimmed();
        return room.isEmpty() ? u"Room Service"_s : u"Room "_s + room;
    }
    case OrderType::delivery:
        return named(u"Delivery"_s);
    // Quick bills leave the switch and take the Takeaway wording below, which also serves as the
    // result for a value that matches no case.
    case OrderType::quickBill:
        break;
    }
    return named(u"Takeaway"_s);
}

QString itemsBrief(const RestaurantOrder &order, int shown)
{
    if (order.items.isEmpty())
        return u"No items"_s;
    const QList<CartItem> items = CartService::dishLines(order.items);
    QStringList parts;
    // Counts dish lines, not units: with five lines and shown at 3, three are written and the text
    // ends in "+2 items more", whatever the quantities.
    const int count = int(qMin<qsizetype>(items.size(), shown));
    for (int i = 0; i < count; ++i)
        parts << QString::number(items[i].qty) + u"× "_s + items[i].product.name;
    QString brief = parts.join(u", "_s);
    if (items.size() > count)
        brief += u" "_s + moreItemsText(int(items.size() - count));
    return brief;
}

QString actionName(const QString &action, const RestaurantOrder &order)
{
    return action + u" "_s + order.orderId + u", "_s + whereFor(order);
}

} // namespace OrderTileLook

namespace {

// Vertical layout in pixels. The header, badges, first rule and lines are placed from the top; the
// total, cells and primary button are stacked up from the bottom by the functions below. The
// badges end at 62 + 22 = 84, ten above the first rule.
constexpr double inset = 12;
constexpr double stripeHeight = 4;
constexpr double badgesTop = 62;
constexpr double badgeHeight = 22;
constexpr double ruleOneY = 94;
constexpr double itemsTop = 102;
constexpr double lineHeight = 19;
constexpr double primaryHeight = 34;
constexpr double cellHeight = 44;
constexpr int headerLineBottom = 38; // below the title and the elapsed chip

// Start of the upward chain: the button's top is tileHeight - 44, the cells' tileHeight - 96, the
// total's tileHeight - 128 and the second rule tileHeight - 136. Changing one height moves
// everything above it and takes room from the item lines.
double primaryTop()
{
    return DocketOrderTile::tileHeight - 10 - primaryHeight;
}
double cellsTop()
{
    return primaryTop() - 8 - cellHeight;
}
double totalTop()
{
    return cellsTop() - 8 - 24;
}
double ruleTwoY()
{
    return totalTop() - 8;
}

QString lineAmountText(const CartItem &item)
{
    // A variant's price replaces the product's price and is not added to it: two of a 120 variant
    // come to 240, whatever the base price.
    const double unit = item.variant ? item.variant->price : item.product.price;
    return ActiveOrdersScreenState::rupees(unit * item.qty);
}

QString lineNameText(const CartItem &item)
{
    QString name = item.product.name;
    if (item.variant)
        name += u" ("_s + item.variant->name + u")"_s;
    return name;
}

// A pill painted at x: text (and icon) in colour on its 12 % tint with a 32 % border. Answers
// its width.
double paintPill(QPainter &p, double x, double y, const QString &text, const QColor &color,
                 AppIcon icon = {})
{
    const QFont font = uiFont(9.5, 700, 0.4);
    const QFontMetricsF fm(font);
    const double iconWidth = icon.isNull() ? 0 : 15;
    // 14 is 7 of padding on each side, and an icon adds 15. badgesRight() repeats this sum to find
    // where the rider pill starts, so the font and these numbers must change in both places.
    const double w = fm.horizontalAdvance(text) + 14 + iconWidth;
    const QRectF box(x + 0.5, y + 0.5, w - 1, badgeHeight - 1);
    p.setPen(QPen(withOpacity(color, 0.32), 1));
    p.setBrush(withOpacity(color, 0.12));
    p.drawRoundedRect(box, 5, 5);
    if (!icon.isNull())
        AppIcons::paint(p, icon, QRectF(x + 5, y, 14, badgeHeight), 12, color);
    p.setFont(font);
    p.setPen(color);
    // The text box is two pixels wider than the measured text, which leaves room for rounding.
    p.drawText(QRectF(x + 7 + iconWidth, y, w - 14 - iconWidth + 2, badgeHeight),
               Qt::AlignLeft | Qt::AlignVCenter, text);
    return w;
}

} // namespace

// The box's height is the line's thickness, and the line runs through its middle. Dashes are 5
// long and start every 9, leaving gaps of 4; the flat cap matters because a square one would
// lengthen each dash into the gaps. A box 276 wide gets 31 dashes, the last from 270 to 275.
void DashPainter::paint(QPainter &painter, const QRectF &box) const
{
    const double thickness = box.height();
    const double y = box.top() + thickness / 2;
    painter.save();
    painter.setPen(QPen(m_color, thickness, Qt::SolidLine, Qt::FlatCap));
    for (double x = 0; x < box.width(); x += 9)
        painter.drawLine(QPointF(box.left() + x, y), QPointF(box.left() + x + 5, y));
    painter.restore();
}

DocketOrderTile::DocketOrderTile(const BoardOrderInputs &inputs, const QDateTime &now,
                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"docketTile"_s);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(tileHeight);
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    m_comment = new CommentMark(this);
    m_rider = new BoardCell(BoardCell::Tag, BoardIcons::twoWheeler, QString(), this);
    m_rider->setObjectName(u"riderPill"_s);
    // The handler looks the action up at tap time, since setInputs() replaces m_inputs while the
    // pill lives on. An absent action makes the tap do nothing.
    m_rider->setOnTap([this] {
        if (m_inputs.actions.assignRiderAction)
            m_inputs.actions.assignRiderAction();
    });
    m_primary = new FlatDialogButton(QString(), FlatDialogButton::Primary, this);
    m_primary->setObjectName(u"primaryAction"_s);
    connect(m_primary, &KitButton::tapped, this, [this] {
        if (m_inputs.actions.primaryAction)
            m_inputs.actions.primaryAction();
    });
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] {
        // The cells' colours depend on the theme but their signature does not, so it is cleared to
        // force a rebuild. The new cells then need their full names again, which
        // refreshButtonNames() gives them.
        m_cellSignature.clear();
        rebuildCells();
        refreshButtonNames();
        update();
    });
    // Must come last: it uses the comment mark, rider pill and primary button made above.
    setInputs(inputs, now);
}

QString DocketOrderTile::formatElapsed(const QDateTime &createdAt, const QDateTime &now)
{
    return formatSpan(createdAt.msecsTo(now));
}

// Leaves the hours out while they are 0: 125,000 ms gives "02:05" and 3,725,000 ms gives
// "01:02:05". Padding only fills up to two digits, so 100 hours keep all three.
QString DocketOrderTile::formatSpan(qint64 spanMs)
{
    const auto e = OrderTileLook::elapsedOf(spanMs);
    const auto two = [](long long v) { return QString::number(v).rightJustified(2, u'0'); };
    if (e.hours == 0)
        return two(e.minutes) + u':' + two(e.seconds);
    return two(e.hours) + u':' + two(e.minutes) + u':' + two(e.seconds);
}

// Picks the icon by the first matching word, ignoring case, so the order of the tests decides for
// labels with several. One with both "print" and "KOT" gets the printer, and the KOT receipt is
// used only when no earlier word matches. An unknown or empty label gets the arrow.
AppIcon DocketOrderTile::primaryIconFor(const QString &primaryLabel)
{
    const QString label = primaryLabel.toLower();
    if (label.contains(u"print"_s))
        return BoardIcons::print;
    if (label.contains(u"ready"_s))
        return BoardIcons::checkCircle;
    if (label.contains(u"settle"_s))
        return BoardIcons::payments;
    if (label.contains(u"serve"_s))
        return BoardIcons::roomService;
    if (label.contains(u"complete"_s))
        return BoardIcons::taskDone;
    if (label.contains(u"dispatch"_s))
        return BoardIcons::truck;
    if (label.contains(u"kot"_s))
        return BoardIcons::receiptLong;
    return BoardIcons::arrowForward;
}

// Only dine-in orders are titled by table. The other types show the customer's name or "Guest", so
// a room order's number does not appear here.
QString DocketOrderTile::titleFor(const RestaurantOrder &order)
{
    if (order.context.type == OrderType::dineIn) {
        const QString table = order.context.tableNo.value_or(QString());
        return table.isEmpty() ? u"Dine-in"_s : u"Table "_s + table;
    }
    return OrderTileLook::guestName(order);
}

void DocketOrderTile::setInputs(const BoardOrderInputs &inputs, const QDateTime &now)
{
    // Stored first, because the helpers called below read m_inputs and not the argument.
    m_inputs = inputs;
    m_title = titleFor(inputs.order);
    const QString comments = inputs.order.comments.value_or(QString());
    m_comment->setVisible(!comments.trimmed().isEmpty());
    // A comment of blanks only counts as none and hides the mark; otherwise the text is passed on
    // untrimmed.
    m_comment->setComment(comments.trimmed().isEmpty() ? QString() : comments);
    const bool delivery = inputs.order.context.type == OrderType::delivery;
    m_rider->setVisible(delivery);
    if (delivery) {
        const QString rider = inputs.order.context.riderName.value_or(QString());
        const AppSemanticColors &colors = AppThemeContext::semanticColors();
        m_rider->setLabel(rider.isEmpty() ? u"Assign rider"_s : rider);
        // The warning colour marks a delivery that still lacks a rider.
        m_rider->setColor(rider.isEmpty() ? colors.warning : colors.accent);
    }
    m_primary->setText(inputs.actions.primaryLabel);
    m_primary->setIcon(primaryIconFor(inputs.actions.primaryLabel));
    rebuildCells();
    refreshButtonNames();
    // The clock must start before setNow(), which measures from it.
    m_clock.start(OrderStatusTheme::timedFrom(inputs.order));
    // An empty text never equals a formatted time, so setNow() cannot return early and the
    // accessible name is renewed even when the new order shows the same time as the old one.
    m_elapsed.clear(); // drawn afresh below
    setNow(now);
    // Needed although rebuildCells() can place the children too: it returns early when the set of
    // cells is unchanged, while the id line, badges or rider's name may have new widths.
    placeChildren();
    update();
}

// Moves the clock on. A call that changes neither the shown second nor the overdue state stops
// after the comparison, so frequent ticks cost little. The time is stored before that check
// because openDetails() passes it to the sheet.
void DocketOrderTile::setNow(const QDateTime &now)
{
    m_now = now;
    const qint64 span = m_clock.spanTo(now);
    const QString elapsed = formatSpan(span);
    const bool overdue = span >= OrderStatusTheme::overdueAfterMs;
    if (elapsed == m_elapsed && overdue == m_overdue)
        return;
    // Taken before m_overdue is overwritten below, as it compares the old state with the new.
    const bool look = overdue != m_overdue;
    m_elapsed = elapsed;
    m_overdue = overdue;
    refreshAccessibleName();
    // Only the header line shows the time; turning overdue changes the frame as well.
    if (look)
        update();
    else
        update(0, 0, width(), headerLineBottom);
}

void DocketOrderTile::refreshAccessibleName()
{
    // totalText() starts with "TOTAL ", and the same prefix is measured here to cut it off,
    // leaving the amount. The two literals must stay the same.
    QString name = m_title + u", "_s + OrderStatusTheme::labelFor(m_inputs.order.status) + u", "_s +
                   m_elapsed + u", "_s + totalText().mid(u"TOTAL "_s.size());
    if (m_inputs.order.unsentUnits() > 0)
        name += u", awaiting KOT"_s;
    if (name != accessibleName())
        setAccessibleName(name);
}

// Visible labels such as "Open" repeat on every tile, so each button's accessible name adds the
// order id and where the order goes. Must run after rebuildCells(), since new cells start without
// these names.
void DocketOrderTile::refreshButtonNames()
{
    const RestaurantOrder &o = m_inputs.order;
    for (BoardCell *cell : std::as_const(m_cells))
        cell->setAccessibleName(OrderTileLook::actionName(cell->label(), o));
    m_primary->setAccessibleName(OrderTileLook::actionName(m_inputs.actions.primaryLabel, o));
    const QString rider = o.context.riderName.value_or(QString());
    m_rider->setAccessibleName(OrderTileLook::actionName(
        rider.isEmpty() ? u"Assign rider"_s : u"Rider "_s + rider, o));
}

// Makes three to five cells: Open, Details and Cancel are always there, KOT and Bill only when
// their action is set. Cells are kept while that set stays the same, so an ordinary refresh does
// not destroy the one that has keyboard focus.
void DocketOrderTile::rebuildCells()
{
    const OrderActions &a = m_inputs.actions;
    // Two digits, KOT then Bill: "10" means a KOT reprint without a bill reprint. A further
    // optional cell needs its own digit, or its coming and going would go unnoticed.
    const QString signature = QString::number(bool(a.kotReprintAction))
                              + QString::number(bool(a.billReprintAction));
    if (signature == m_cellSignature)
        return;
    m_cellSignature = signature;
    qDeleteAll(m_cells);
    m_cells.clear();
    const bool dark = AppThemeContext::isDarkMode();
    // Lightens the fixed base colours on a dark theme and darkens them slightly on a light one, so
    // they stand out from the surface. Cancel takes the theme's error colour as it is.
    const auto shade = [dark](QColor base) { return dark ? base.lighter(150) : base.darker(115); };
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    struct Spec
    {
        QString label;
        AppIcon icon;
        QColor color;
        std::function<void()> run;
    };
    QList<Spec> specs;
    // The handlers capture the tile and not the action, because a kept cell must run the action of
    // the latest inputs.
    specs.append({u"Open"_s, BoardIcons::editNote, shade(QColor(0xFF3F51B5)),
                  [this] { if (m_inputs.actions.openAction) m_inputs.actions.openAction(); }});
    if (a.kotReprintAction)
        specs.append({u"KOT"_s, BoardIcons::print, shade(QColor(0xFF00897B)), [this] {
                          if (m_inputs.actions.kotReprintAction)
                              m_inputs.actions.kotReprintAction();
                      }});
    if (a.billReprintAction)
        specs.append({u"Bill"_s, BoardIcons::receiptLong, shade(QColor(0xFF6D4C41)), [this] {
                          if (m_inputs.actions.billReprintAction)
                              m_inputs.actions.billReprintAction();
                      }});
    specs.append({u"Details"_s, BoardIcons::eye, shade(QColor(0xFF546E7A)),
                  [this] { openDetails(); }});
    specs.append({u"Cancel"_s, BoardIcons::close, colors.error,
                  [this] { if (m_inputs.cancelAction) m_inputs.cancelAction(); }});
    QWidget *previous = this;
    for (const Spec &s : specs) {
        auto *cell = new BoardCell(BoardCell::ActionCell, s.icon, s.label, this);
        cell->setObjectName(u"cell"_s + s.label);
        cell->setColor(s.color);
        cell->setOnTap(s.run);
        // Qt does not show a child added to a parent that is already visible, so cells made in a
        // later rebuild need this call.
        cell->show();
        // Links Tab step by step from the tile through the cells, left to right, and then to the
        // primary button. Each call relies on the one before, so the order of the list is the
        // order of focus.
        setTabOrder(previous, cell);
        previous = cell;
        m_cells.append(cell);
    }
    setTabOrder(previous, m_primary);
    placeChildren();
}

void DocketOrderTile::placeChildren()
{
    const double w = width();
    if (!m_cells.isEmpty()) {
        const double gap = 6;
        // Shares the inner width evenly with gaps of 6. At width 300 five cells get (300 - 24 -
        // 24) / 5 = 50.4 each, and the last ends at 288, the right inset. Positions are rounded
        // one by one from the exact value, so errors do not add up.
        const double cellWidth = (w - 2 * inset - gap * (m_cells.size() - 1)) / m_cells.size();
        for (int i = 0; i < m_cells.size(); ++i)
            m_cells[i]->setGeometry(qRound(inset + i * (cellWidth + gap)), qRound(cellsTop()),
                                    qRound(cellWidth), int(cellHeight));
    }
    m_primary->setGeometry(int(inset), int(primaryTop()), int(w - 2 * inset), int(primaryHeight));
    // The comment mark follows the id line.
    const QFontMetricsF fm(monoFont(10.5));
    // Must use the same font and width as the id line in paintEvent(). The 22 held back leave room
    // for the 18 px mark.
    const double idWidth = fm.horizontalAdvance(shownIdLine(w - 2 * inset - 22));
    // The mark sits 6 after the text but no further right than the inset allows: at width 300 its
    // left edge stops at 270 and its right edge at 288.
    m_comment->move(qRound(inset + qMin(idWidth + 6, w - 2 * inset - 18)), 39);
    // isHidden() reads the pill's own state. isVisible() would be false until the tile itself is
    // shown, and the first layout in the constructor would be skipped.
    if (!m_rider->isHidden()) {
        const double x = badgesRight();
        // The rider pill gets what the painted badges leave, but its limit never drops below 40.
        // With badges ending at 230 on a 300 wide tile, it may take 58. The limit is set before
        // sizeHint() is read because the hint applies it.
        const int maxWidth = int(qMax(40.0, w - inset - x));
        m_rider->setMaxWidth(maxWidth);
        const QSize hint = m_rider->sizeHint();
        m_rider->setGeometry(int(x), int(badgesTop), qMin(hint.width(), maxWidth),
                             int(badgeHeight));
    }
}

// Adds up the painted pills without painting them. Conditions, texts, font and padding must match
// the badge row in paintEvent(), or the rider pill would overlap a badge or leave a gap.
double DocketOrderTile::badgesRight() const
{
    // Status pill, type badge and platform pill as painted, then 6 apart.
    const QFontMetricsF fm(uiFont(9.5, 700, 0.4));
    const RestaurantOrder &o = m_inputs.order;
    double x = inset;
    x += fm.horizontalAdvance(OrderStatusTheme::labelFor(o.status).toUpper()) + 14 + 6;
    x += fm.horizontalAdvance(OrderTypeLook::badgeLabel(o.context.type)) + 14 + 15 + 6;
    const QString platform = o.context.aggregatorPlatform.value_or(QString());
    if (!platform.isEmpty())
        x += fm.horizontalAdvance(platform.toUpper()) + 14 + 6;
    if (o.unsentUnits() > 0)
        x += fm.horizontalAdvance(QString::fromLatin1(AwaitingKotText)) + 14 + 6;
    return x;
}

// The cells, button, mark and rider pill all depend on the width, and no layout object moves them.
void DocketOrderTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

QString DocketOrderTile::kotText() const
{
    // The number the kitchen display and the ticket go by (the bill's number of the day, else
    // the id's counter), so that a runner
    // reads one number for the order everywhere; an id without one shows its place.
    return u" · KOT #"_s +
           OrderTile::ticketNumberOf(m_inputs.order).value_or(QString::number(m_inputs.position));
}

// The full line; shownIdLine() gives the form fitted to a width, which is what gets painted.
QString DocketOrderTile::idLine() const
{
    return m_inputs.order.orderId + kotText();
}

QString DocketOrderTile::shownIdLine(double width) const
{
    return fitOrderId(QFontMetricsF(monoFont(10.5)), {}, m_inputs.order.orderId, kotText(), width);
}

// The item lines as text, with a tab between name and amount. It uses the same limit and closing
// "more" line as paintEvent(), so a change to one belongs in the other.
QStringList DocketOrderTile::itemLines() const
{
    QStringList lines;
    const QList<CartItem> items = CartService::dishLines(m_inputs.order.items);
    const int shown = int(qMin<qsizetype>(items.size(), maxLines));
    for (int i = 0; i < shown; ++i)
        lines << QString::number(items[i].qty) + u"× "_s + lineNameText(items[i]) + u'\t'
                     + lineAmountText(items[i]);
    if (items.size() > maxLines)
        lines << OrderTileLook::moreItemsText(int(items.size() - maxLines));
    return lines;
}

QString DocketOrderTile::totalText() const
{
    return u"TOTAL "_s + ActiveOrdersScreenState::rupees(m_inputs.totals.total);
}

QStringList DocketOrderTile::cellLabels() const
{
    QStringList labels;
    for (BoardCell *cell : m_cells)
        labels << cell->label();
    return labels;
}

// Finds a cell by its exact label and gives null when the tile has none, as for "Bill" while that
// action is absent. The pointer is good only until rebuildCells() next replaces the cells.
BoardCell *DocketOrderTile::cell(const QString &label) const
{
    for (BoardCell *cell : m_cells)
        if (cell->label() == label)
            return cell;
    return nullptr;
}

// Hands over the figures already worked out for the tile and the time of its last tick, so the
// sheet starts from what the tile shows.
void DocketOrderTile::openDetails()
{
    const OrderTotals &t = m_inputs.totals;
    ScaledOrderDetailsSheet::show(this, m_inputs.gstEnabled, m_inputs.order, t.gst,
                                  m_inputs.gstRate, t.serviceCharge, t.subtotal, t.total, t.roundOff,
                                  m_now);
}

void DocketOrderTile::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is left out so that holding the key down does not open the sheet again and
    // again.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !event->isAutoRepeat()) {
        openDetails();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DocketOrderTile::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The focus ring runs round the whole frame, so the header strip alone would not be enough.
    update();
}

void DocketOrderTile::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void DocketOrderTile::paintEvent(QPaintEvent *event)
{
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    const RestaurantOrder &order = m_inputs.order;
    const QColor statusColor = OrderStatusTheme::colorFor(order.status);
    const double w = width();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Frame: square corners, a light shadow below, the overdue border in the error colour.
    p.fillRect(QRectF(1, 2, w - 1, height() - 2), withOpacity(Qt::black, 0.05));
    // Stops short of the right and bottom edges so that the shadow painted before it shows there.
    // The half pixels keep the border sharp.
    const QRectF frame(0.5, 0.5, w - 2, height() - 3);
    p.fillRect(frame, colors.surface);
    const double border = m_overdue ? 1.4 : 1.0;
    p.setPen(QPen(m_overdue ? withOpacity(colors.error, 0.55) : colors.border, border));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    if (hasFocus()) {
        p.setPen(QPen(colors.accent, 2));
        p.drawRect(frame.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    // Painted after the frame so that it covers the border along the top edge.
    p.fillRect(QRectF(0, 0, w - 1, stripeHeight), statusColor);

    // Header: title and elapsed chip.
    const QFont chipFont = monoFont(11.5, 600);
    const QFontMetricsF chipMetrics(chipFont);
    const double chipTextWidth = chipMetrics.horizontalAdvance(m_elapsed);
    // 14 is the side padding; an overdue chip adds 16 for the warning icon. The chip is anchored
    // on the right, so it grows to the left and the title gives way.
    const double chipWidth = chipTextWidth + 14 + (m_overdue ? 16 : 0);
    const QRectF chip(w - inset - chipWidth, 13, chipWidth, 22);
    if (m_overdue) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors.error, 0.12));
        p.drawRoundedRect(chip, 5, 5);
        AppIcons::paint(p, BoardIcons::warning, QRectF(chip.left() + 4, chip.top(), 14, 22), 13,
                        colors.error);
    }
    p.setFont(chipFont);
    p.setPen(m_overdue ? colors.error : colors.textSecondary);
    p.drawText(QRectF(chip.right() - 7 - chipTextWidth, chip.top(), chipTextWidth + 1, 22),
               Qt::AlignVCenter | Qt::AlignLeft, m_elapsed);

    const QFont titleFont = uiFont(15, 700);
    p.setFont(titleFont);
    p.setPen(colors.textPrimary);
    // The title ends 8 before the chip and is shortened with an ellipsis when longer.
    const double titleWidth = chip.left() - inset - 8;
    p.drawText(QRectF(inset, 13, titleWidth, 22), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(titleFont).elidedText(m_title, Qt::ElideRight, titleWidth));
    // A strip of height 38 from the top has its bottom row at 37, so it stops here. If Qt has
    // merged it with a larger update, the bottom is lower and the whole tile is painted.
    if (event->rect().bottom() < headerLineBottom)
        return; // the clock's step: only the header line changed

    p.setFont(monoFont(10.5));
    p.setPen(colors.textSecondary);
    p.drawText(QRectF(inset, 38, w - 2 * inset - 22, 18), Qt::AlignVCenter | Qt::AlignLeft,
               shownIdLine(w - 2 * inset - 22));

    // Badges: status pill, type badge, platform pill (the rider pill is a child).
    p.save();
    // Pills are not shortened, so a row that is too long is cut off at the right inset. The extra
    // pixel above and below spares the borders.
    p.setClipRect(QRectF(inset, badgesTop - 1, w - 2 * inset, badgeHeight + 2));
    double x = inset;
    x += paintPill(p, x, badgesTop, OrderStatusTheme::labelFor(order.status).toUpper(),
                   statusColor) + 6;
    const OrderType type = order.context.type;
    x += paintPill(p, x, badgesTop, OrderTypeLook::badgeLabel(type), OrderTypeLook::colorFor(type),
                   OrderTypeLook::iconFor(type)) + 6;
    const QString platform = order.context.aggregatorPlatform.value_or(QString());
    if (!platform.isEmpty())
        x += paintPill(p, x, badgesTop, platform.toUpper(), QColor(0xFF607D8B)) + 6;
    // Last in the row, so its width is not needed here; badgesRight() still counts it when placing
    // the rider pill.
    if (order.unsentUnits() > 0)
        paintPill(p, x, badgesTop, QString::fromLatin1(AwaitingKotText), colors.warning);
    p.restore();

    const DashPainter dash(colors.border);
    dash.paint(p, QRectF(inset, ruleOneY, w - 2 * inset, 0.85));

    // Lines.
    const QFont lineFont = uiFont(12.5, 500);
    const QFontMetricsF lineMetrics(lineFont);
    const QFont amountFont = monoFont(11.5, 500);
    const QFontMetricsF amountMetrics(amountFont);
    const QList<CartItem> items = CartService::dishLines(order.items);
    const int shown = int(qMin<qsizetype>(items.size(), maxLines));
    double y = itemsTop;
    for (int i = 0; i < shown; ++i) {
        const CartItem &item = items[i];
        const QString qty = QString::number(item.qty) + u"×"_s;
        const QString amount = lineAmountText(item);
        const double amountWidth = amountMetrics.horizontalAdvance(amount);
        p.setFont(amountFont);
        p.setPen(colors.textSecondary);
        p.drawText(QRectF(inset, y, 30, lineHeight), Qt::AlignVCenter | Qt::AlignLeft, qty);
        p.drawText(QRectF(w - inset - amountWidth - 1, y, amountWidth + 1, lineHeight),
                   Qt::AlignVCenter | Qt::AlignRight, amount);
        p.setFont(lineFont);
        p.setPen(colors.textPrimary);
        // What remains after the quantity column (32), the amount and a gap of 8. At width 300
        // with an amount of 50 the name gets 300 - 24 - 32 - 50 - 8 = 186.
        const double nameWidth = w - 2 * inset - 32 - amountWidth - 8;
        p.drawText(QRectF(inset + 32, y, nameWidth, lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   lineMetrics.elidedText(lineNameText(item), Qt::ElideRight, nameWidth));
        y += lineHeight;
    }
    // y already stands below the last line drawn, so this takes the next row and lines up with the
    // names.
    if (items.size() > maxLines) {
        p.setFont(uiFont(11.5, 600));
        p.setPen(colors.accent);
        p.drawText(QRectF(inset + 32, y, w - 2 * inset - 32, lineHeight - 2),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   OrderTileLook::moreItemsText(int(items.size() - maxLines)));
    }

    dash.paint(p, QRectF(inset, ruleTwoY(), w - 2 * inset, 0.85));

    p.setFont(uiFont(12, 700, 1.2));
    p.setPen(colors.textSecondary);
    p.drawText(QRectF(inset, totalTop(), 100, 24), Qt::AlignVCenter | Qt::AlignLeft, u"TOTAL"_s);
    p.setFont(monoFont(16, 700));
    p.setPen(colors.textPrimary);
    // Right-aligned across the inner width, so the total ends at the same edge as the line
    // amounts.
    p.drawText(QRectF(inset, totalTop(), w - 2 * inset, 24), Qt::AlignVCenter | Qt::AlignRight,
               ActiveOrdersScreenState::rupees(m_inputs.totals.total));
}
