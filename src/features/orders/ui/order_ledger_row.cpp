/*
 * Draws one order as a table row and supplies the header that goes above such rows. Both take
 * their cell rectangles from columns(), which is what keeps titles, painted text and child buttons
 * aligned at equal widths. New data enters through setInputs(), which stores it, updates the child
 * widgets, restarts the clock and places the children; setNow() then moves only the time along.
 * Text and tags are painted straight from the stored inputs, while taps, the overflow menu and the
 * Enter key call the actions held in those same inputs or open the details sheet.
 */
#include "features/orders/ui/order_ledger_row.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/popup_menu.h"
#include "features/billing/cart_service.h"
#include "features/orders/ui/board_cell.h"
#include "features/orders/ui/docket_order_tile.h"
#include "features/orders/ui/order_id_fit.h"
#include "features/orders/ui/order_status_theme.h"
#include "features/orders/ui/order_tile.h"
#include "features/orders/ui/scaled_order_details_sheet.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace {

// Indexed by the column enum, in the order of LedgerHeader::titles(). The 0 marks the items
// column, whose width columns() works out from what is left.
constexpr double widths[] = {84, 136, 178, 138, 0, 84, 148, 372};
// On a narrower board (a 1280-wide counter screen) the fixed columns give up room so that the
// items keep a readable width and every action stays inside the row.
constexpr double compactWidths[] = {64, 112, 142, 104, 0, 84, 148, 330};
constexpr double pad = 10;
constexpr double minItemsWidth = 300;
const QColor blueGrey(0xFF607D8B);

QString statusText(OrderStatus status)
{
    return OrderStatusTheme::labelFor(status).toUpper();
}

// A small tag painted at x, answering its width.
double paintTag(QPainter &p, const QRectF &box, const QString &text, const QColor &color,
                AppIcon icon = {}, bool centred = false)
{
    const QFont font = uiFont(9.5, 700, 0.4);
    const QFontMetricsF fm(font);
    const double iconWidth = icon.isNull() ? 0 : 15;
    const double natural = fm.horizontalAdvance(text) + 14 + iconWidth;
    const double w = centred ? box.width() : qMin(natural, box.width());
    // The half-pixel inset puts the 1 px outline in the middle of a pixel row, so it is not
    // smeared over two.
    const QRectF r(box.left() + 0.5, box.top() + 0.5, w - 1, box.height() - 1);
    p.setPen(QPen(withOpacity(color, 0.35), 1));
    p.setBrush(withOpacity(color, 0.12));
    p.drawRoundedRect(r, 5, 5);
    p.setFont(font);
    p.setPen(color);
    if (centred) {
        p.drawText(r, Qt::AlignCenter, fm.elidedText(text, Qt::ElideRight, w - 10));
        return w;
    }
    if (!icon.isNull())
        AppIcons::paint(p, icon, QRectF(r.left() + 4, r.top(), 14, r.height()), 12, color);
    const double textWidth = w - 14 - iconWidth;
    p.drawText(QRectF(r.left() + 7 + iconWidth, r.top(), textWidth + 1, r.height()),
               Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, textWidth));
    return w;
}

// 36 device pixels at a ratio of 2 make an 18 x 18 logical pixmap, so the painter works in logical
// units while the icon stays sharp on dense screens.
QIcon menuIcon(AppIcon icon, const QColor &color)
{
    QPixmap pixmap(QSize(36, 36));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    AppIcons::paint(p, icon, QRectF(0, 0, 18, 18), 16, color);
    return QIcon(pixmap);
}

// Paints the column titles. It holds no colours of its own but fetches them on each paint, so a
// theme change needs nothing more than a repaint.
class LedgerHeader final : public QWidget
{
public:
    explicit LedgerHeader(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"ledgerHeader"_s);
        setFixedHeight(34);
        connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
                qOverload<>(&QWidget::update));
    }
    [[nodiscard]] static QStringList titles()
    {
        return {u"TIME"_s, u"TYPE"_s, u"TABLE / GUEST"_s, QString(), u"ITEMS"_s,
                u"TOTAL"_s, u"STATUS"_s, u"ACTIONS"_s};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &colors = AppThemeContext::semanticColors();
        QPainter p(this);
        p.fillRect(rect(), colors.surfaceElevated);
        p.fillRect(QRectF(0, height() - 1, width(), 1), colors.border);
        p.setFont(monoFont(10, 700));
        p.setPen(colors.textSecondary);
        // The same call the rows use, so titles sit over their cells as long as header and rows
        // are equally wide. Each column needs an entry in titles(), even an empty one, because the
        // loop indexes both lists together.
        const QList<QRectF> cols = OrderLedgerRow::columns(width(), height());
        const QStringList names = titles();
        for (int i = 0; i < cols.size(); ++i) {
            const Qt::Alignment align = i == OrderLedgerRow::Total ? Qt::AlignRight
                                        : i == OrderLedgerRow::Status ? Qt::AlignHCenter
                                                                      : Qt::AlignLeft;
            p.drawText(cols[i], align | Qt::AlignVCenter, names[i]);
        }
    }
};

} // namespace

// Gives the cells from left to right, separated by pad, with the items column taking the remaining
// width. The wide set needs 1238 px besides the items, so it is used from 1538 px up, where items
// get 300. At 1280 the compact set needs 1082 and leaves 198 for items. Below 1202 px items stay
// at 120 and the last columns run past the given width.
QList<QRectF> OrderLedgerRow::columns(double width, double height)
{
    // Sums the 8 px status edge, each column with its gap, and the gap after the edge. The items
    // entry adds 0 but its gap still counts.
    const auto fixedWidth = [](const double (&set)[ColumnCount]) {
        double fixed = 8; // the status edge
        for (double w : set)
            fixed += w + pad;
        return fixed + pad;
    };
    const bool roomy = width - fixedWidth(widths) >= minItemsWidth;
    const double(&set)[ColumnCount] = roomy ? widths : compactWidths;
    const double itemsWidth = qMax(120.0, width - fixedWidth(set));
    QList<QRectF> cols;
    double x = 8 + pad;
    for (int i = 0; i < ColumnCount; ++i) {
        const double w = i == Items ? itemsWidth : set[i];
        cols << QRectF(x, 0, w, height);
        x += w + pad;
    }
    return cols;
}

QWidget *OrderLedgerRow::header(QWidget *parent)
{
    return new LedgerHeader(parent);
}

QString OrderLedgerRow::formatElapsed(const QDateTime &createdAt, const QDateTime &now)
{
    return formatSpan(createdAt.msecsTo(now));
}

// Hours are left out while they are zero, and minutes are not padded: 0 hours and 45 minutes give
// "45m", 2 hours and 5 minutes give "2h 5m".
QString OrderLedgerRow::formatSpan(qint64 spanMs)
{
    const auto e = OrderTileLook::elapsedOf(spanMs);
    if (e.hours == 0)
        return QString::number(e.minutes) + u"m"_s;
    return QString::number(e.hours) + u"h "_s + QString::number(e.minutes) + u"m"_s;
}

// The bold first line of the TABLE / GUEST cell. An empty table or room number is treated like a
// missing one and falls back to the name of the service; order types without a place are named by
// their guest.
QString OrderLedgerRow::identifier(const RestaurantOrder &order)
{
    switch (order.context.type) {
    case OrderType::dineIn: {
        const QString table = order.context.tableNo.value_or(QString());
        return table.isEmpty() ? u"Dine-in"_s : u"Table "_s + table;
    }
    case OrderType::roomService: {
        const QString room = order.context.roomNo.value_or(QString());
        return room.isEmpty() ? u"Room Service"_s : u"Room "_s + room;
    }
    default: return OrderTileLook::guestName(order);
    }
}

// Lists at most three dish lines and puts the rest into a separate count, so the painter can keep
// that count visible when the list is elided. Five lines give three names and a count of 2; with
// three or fewer, the count text stays empty.
OrderLedgerRow::ItemsSummary OrderLedgerRow::itemsSummary(const RestaurantOrder &order)
{
    const QList<CartItem> items = CartService::dishLines(order.items);
    QStringList parts;
    const int shown = int(qMin<qsizetype>(items.size(), 3));
    for (int i = 0; i < shown; ++i)
        parts << QString::number(items[i].qty) + u"× "_s + items[i].product.name;
    ItemsSummary summary{parts.join(u", "_s), QString()};
    if (items.size() >= 4)
        summary.more = OrderTileLook::moreItemsText(int(items.size() - 3));
    return summary;
}

// Creates the children once and leaves all that depends on the order to setInputs() at the end.
// The tap handlers look into m_inputs when tapped, so later inputs take effect without
// reconnecting anything.
OrderLedgerRow::OrderLedgerRow(const BoardOrderInputs &inputs, const QDateTime &now,
                               QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"ledgerRow"_s);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(rowHeight);
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    m_comment = new CommentMark(this);
    m_rider = new BoardCell(BoardCell::Tag, BoardIcons::twoWheeler, QString(), this);
    m_rider->setObjectName(u"riderTag"_s);
    m_rider->setOnTap([this] {
        // An action may be unset, and calling an empty std::function throws, hence the test before
        // each call.
        if (m_inputs.actions.assignRiderAction)
            m_inputs.actions.assignRiderAction();
    });
    m_details = new BoardCell(BoardCell::IconBox, BoardIcons::eye, u"DETAILS"_s, this);
    m_details->setObjectName(u"detailsButton"_s);
    m_details->setColor(colors.textSecondary);
    m_details->setOnTap([this] { openDetails(); });
    m_more = new BoardCell(BoardCell::IconBox, BoardIcons::moreVert, u"MORE"_s, this);
    m_more->setObjectName(u"moreButton"_s);
    m_more->setColor(colors.textSecondary);
    m_more->setToolTip(u"More actions"_s);
    m_more->setOnTap([this] {
        QMenu *menu = overflowMenu(this);
        // popup() returns at once, so the menu has to outlive this handler; it deletes itself when
        // it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
    });
    m_cancel = new BoardCell(BoardCell::IconBox, BoardIcons::close, u"CANCEL"_s, this);
    m_cancel->setObjectName(u"cancelButton"_s);
    m_cancel->setColor(colors.error);
    m_cancel->setOnTap([this] {
        if (m_inputs.cancelAction)
            m_inputs.cancelAction();
    });
    m_primary = new FlatDialogButton(QString(), FlatDialogButton::Primary, this);
    m_primary->setObjectName(u"primaryAction"_s);
    connect(m_primary, &KitButton::tapped, this, [this] {
        if (m_inputs.actions.primaryAction)
            m_inputs.actions.primaryAction();
    });
    // The cells were given their colours as values, so these have to be set again. Running
    // setInputs() with the stored data then renews the rider colour and repaints the row with the
    // time unchanged.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        m_details->setColor(c.textSecondary);
        m_more->setColor(c.textSecondary);
        m_cancel->setColor(c.error);
        setInputs(m_inputs, m_now);
    });
    setInputs(inputs, now);
}

// Replaces everything the row shows. The order of steps matters: setNow() reads the clock started
// here, and placeChildren() needs the rider's label and visibility to be settled.
void OrderLedgerRow::setInputs(const BoardOrderInputs &inputs, const QDateTime &now)
{
    m_inputs = inputs;
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    const QString comments = inputs.order.comments.value_or(QString());
    m_comment->setVisible(!comments.trimmed().isEmpty());
    // Blank comments are cleared as well as hidden; others are passed on untrimmed.
    m_comment->setComment(comments.trimmed().isEmpty() ? QString() : comments);
    const bool delivery = inputs.order.context.type == OrderType::delivery;
    m_rider->setVisible(delivery);
    if (delivery) {
        const QString rider = inputs.order.context.riderName.value_or(QString());
        m_rider->setLabel(rider.isEmpty() ? u"Assign rider"_s : rider);
        m_rider->setColor(rider.isEmpty() ? colors.warning : colors.accent);
        m_rider->setFontSize(9.5);
    }
    const QString label = inputs.actions.primaryLabel;
    m_primary->setText(label);
    // The button style follows the wording of the label: one containing "kot" in any case gets the
    // secondary look, all others the primary one.
    const bool kot = label.contains(u"kot"_s, Qt::CaseInsensitive);
    m_primary->setPrimary(!kot);
    m_primary->setSecondary(kot);
    refreshButtonNames();
    m_clock.start(OrderStatusTheme::timedFrom(inputs.order));
    // An empty string differs from whatever formatSpan() returns, so setNow() cannot take its
    // early return and the accessible name picks up the new status and total.
    m_elapsed.clear(); // drawn afresh below
    setNow(now);
    placeChildren();
    update();
}

// The visible words are the same on each row, so the accessible names are built from the order
// too. The primary and rider names depend on the inputs, which is why setInputs() calls this each
// time.
void OrderLedgerRow::refreshButtonNames()
{
    const RestaurantOrder &o = m_inputs.order;
    m_details->setAccessibleName(OrderTileLook::actionName(u"Details"_s, o));
    m_more->setAccessibleName(OrderTileLook::actionName(u"More actions"_s, o));
    m_cancel->setAccessibleName(OrderTileLook::actionName(u"Cancel"_s, o));
    m_primary->setAccessibleName(OrderTileLook::actionName(m_inputs.actions.primaryLabel, o));
    const QString rider = o.context.riderName.value_or(QString());
    m_rider->setAccessibleName(OrderTileLook::actionName(
        rider.isEmpty() ? u"Assign rider"_s : u"Rider "_s + rider, o));
}

// Meant to be called repeatedly as time passes. It repaints only when the shown text or the
// overdue state changes, so ticks within the same minute cost little.
void OrderLedgerRow::setNow(const QDateTime &now)
{
    // Stored before the early return, because the details sheet and the theme handler use this
    // time even when the shown text has not moved.
    m_now = now;
    const qint64 span = m_clock.spanTo(now);
    const QString elapsed = formatSpan(span);
    const bool overdue = span >= OrderStatusTheme::overdueAfterMs;
    if (elapsed == m_elapsed && overdue == m_overdue)
        return;
    m_elapsed = elapsed;
    m_overdue = overdue;
    refreshAccessibleName();
    update();
}

// The KOT number is part of the prefix, which fitOrderId() keeps whole while it shortens the id.
// Only if the id's last part does not fit either is the line cut at its right end.
QString OrderLedgerRow::idLine(double width) const
{
    // The number the kitchen and the ticket go by leads, so "number 6 is ready" finds its row.
    const std::optional<QString> number = OrderTile::ticketNumberOf(m_inputs.order);
    return fitOrderId(QFontMetricsF(monoFont(10.5)),
                      number ? u"KOT #"_s + *number + u" · "_s : u"KOT · "_s,
                      m_inputs.order.orderId, {}, width);
}

// Has to use the same width as paintEvent(), cell plus gap, to return the text that is really
// drawn.
QString OrderLedgerRow::shownIdLine() const
{
    const QRectF c = columns(width(), height())[TableGuest];
    return idLine(c.width() + pad);
}

QString OrderLedgerRow::totalText() const
{
    return ActiveOrdersScreenState::rupees(m_inputs.totals.total);
}

// Speaks the row as one sentence: place or guest, status, elapsed time and total. It uses
// m_elapsed, so that has to be up to date first.
void OrderLedgerRow::refreshAccessibleName()
{
    QString name = identifier(m_inputs.order) + u", "_s +
                   OrderStatusTheme::labelFor(m_inputs.order.status) + u", "_s + m_elapsed +
                   u", "_s + totalText();
    if (m_inputs.order.unsentUnits() > 0)
        name += u", awaiting KOT"_s;
    // Skips the setter for an unchanged name, so assistive tools are not told of a change that did
    // not happen.
    if (name != accessibleName())
        setAccessibleName(name);
}

bool OrderLedgerRow::showsPlatformTag() const
{
    return m_inputs.order.context.isAggregatorOrder();
}

// Finds a cell by its visible word, in exact upper case. Any other word gives null; the rider tag
// and the primary button cannot be reached this way.
BoardCell *OrderLedgerRow::button(const QString &word) const
{
    if (word == u"DETAILS"_s)
        return m_details;
    if (word == u"MORE"_s)
        return m_more;
    if (word == u"CANCEL"_s)
        return m_cancel;
    return nullptr;
}

// "Open in Billing" is offered on every row; the other entries appear only while their action is
// set. overflowMenu() recognises the entries by these exact texts.
QStringList OrderLedgerRow::menuLabels() const
{
    const OrderActions &a = m_inputs.actions;
    QStringList labels{u"Open in Billing"_s};
    if (a.kotReprintAction)
        labels << u"Reprint KOT"_s;
    if (a.billReprintAction)
        labels << u"Reprint Bill"_s;
    if (a.assignRiderAction)
        labels << (m_inputs.order.context.riderName.value_or(QString()).isEmpty()
                       ? u"Assign Rider"_s
                       : u"Reassign Rider"_s);
    return labels;
}

// Builds the menu without showing it or arranging its deletion; the parent owns it until the
// caller decides otherwise.
QMenu *OrderLedgerRow::overflowMenu(QWidget *parent)
{
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    auto *menu = new QMenu(parent);
    PopupMenus::closeOnChoice(menu);
    menu->setObjectName(u"ledgerMenu"_s);
    // The selection colour is written with its alpha, since the plain name() would drop it and
    // give a solid accent bar.
    menu->setStyleSheet(u"QMenu { background: %1; border: 1px solid %2; color: %3; padding: 4px; }"
                        "QMenu::item { padding: 6px 18px 6px 8px; }"
                        "QMenu::item:selected { background: %4; }"_s.arg(
                            colors.surfaceElevated.name(), colors.border.name(),
                            colors.textPrimary.name(), withOpacity(colors.accent, 0.14).name(QColor::HexArgb)));
    // A copy, and each entry captures its own function, so an open menu keeps its actions even if
    // setInputs() replaces the row's data meanwhile.
    const OrderActions a = m_inputs.actions;
    const QStringList labels = menuLabels();
    for (const QString &label : labels) {
        // The defaults belong to "Open in Billing". A label added to menuLabels() without a branch
        // below would therefore open billing as well.
        AppIcon icon = BoardIcons::editNote;
        std::function<void()> run = a.openAction;
        if (label == u"Reprint KOT"_s) {
            icon = BoardIcons::print;
            run = a.kotReprintAction;
        } else if (label == u"Reprint Bill"_s) {
            icon = BoardIcons::receiptLong;
            run = a.billReprintAction;
        } else if (label.endsWith(u"Rider"_s)) {
            icon = BoardIcons::twoWheeler;
            run = a.assignRiderAction;
        }
        QAction *action = menu->addAction(menuIcon(icon, colors.textSecondary), label);
        QObject::connect(action, &QAction::triggered, menu, [run] {
            if (run)
                run();
        });
    }
    return menu;
}

// Positions the child widgets by the same columns the painter uses. It runs after each resize and
// each change of inputs, since both can move them.
void OrderLedgerRow::placeChildren()
{
    const QList<QRectF> cols = columns(width(), height());
    const QRectF actions = cols[Actions];
    double x = actions.left();
    for (BoardCell *b : {m_details, m_more, m_cancel}) {
        b->setGeometry(int(x), 11, 62, 40);
        x += 68;
    }
    // Takes what the three 68 px steps leave: 372 - 204 = 168 px with the wide columns, 126 with
    // the compact ones. Its top of 13 and height of 36 centre it on the same line, y = 31, as the
    // 40 px cells.
    m_primary->setGeometry(int(x), 13, int(actions.right() - x), 36);

    const QRectF who = cols[TableGuest];
    // Has to be the font paintEvent() uses for the identifier, or the comment mark would not sit
    // right behind the text. The cap of 20 px keeps room for the mark when the identifier is long.
    const QFontMetricsF fm(uiFont(13, 700));
    const double idWidth = qMin(fm.horizontalAdvance(identifier(m_inputs.order)),
                                who.width() - 20);
    m_comment->move(int(who.left() + idWidth + 4), 11);

    // isHidden() rather than isVisible(): the first call comes from the constructor, when the row
    // is not on screen yet and isVisible() would be false for each child.
    if (!m_rider->isHidden()) {
        const QRectF tags = cols[Tags];
        const bool platform = showsPlatformTag();
        m_rider->setMaxWidth(int(tags.width()));
        const int w = qMin(m_rider->sizeHint().width(), int(tags.width()));
        // Under the platform tag when there is one: the tags wrap.
        m_rider->setGeometry(int(tags.left()), platform ? 32 : 20, w, 22);
    }
}

void OrderLedgerRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

// Hands over m_now, the time last given to the row, rather than reading the system clock.
void OrderLedgerRow::openDetails()
{
    const OrderTotals &t = m_inputs.totals;
    ScaledOrderDetailsSheet::show(this, m_inputs.gstEnabled, m_inputs.order, t.gst,
                                  m_inputs.gstRate, t.serviceCharge, t.subtotal, t.total, t.roundOff,
                                  m_now);
}

// Enter on the focused row opens the details, like the DETAILS cell. Auto-repeat is left out so
// that holding the key does not open the sheet again and again; other keys go to the base class.
void OrderLedgerRow::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !event->isAutoRepeat()) {
        openDetails();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// paintEvent() draws the focus frame from hasFocus(), so gaining and losing focus both ask for a
// repaint.
void OrderLedgerRow::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void OrderLedgerRow::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// Paints from the back to the front: surface, a faint red wash when overdue, status edge,
// separator, focus frame, then the cells. The buttons, the rider tag and the comment mark are
// child widgets and paint themselves.
void OrderLedgerRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    const RestaurantOrder &o = m_inputs.order;
    const QColor statusColor = OrderStatusTheme::colorFor(o.status);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), colors.surface);
    if (m_overdue)
        p.fillRect(rect(), withOpacity(colors.error, 0.05));
    p.fillRect(QRectF(0, 0, 4, height()), statusColor);
    p.fillRect(QRectF(0, height() - 1, width(), 1), withOpacity(colors.textSecondary, 0.18));
    if (hasFocus()) {
        p.setPen(QPen(colors.accent, 2));
        p.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on this rectangle, so the insets keep the frame just clear of
        // the 4 px status edge on the left and the 1 px separator at the bottom.
        p.drawRect(QRectF(rect()).adjusted(5, 1, -1, -2));
    }

    const QList<QRectF> cols = columns(width(), height());
    const double mid = height() / 2.0;

    // TIME
    {
        const QRectF c = cols[Time];
        double x = c.left();
        const QColor color = m_overdue ? colors.error : colors.textSecondary;
        // The warning icon moves the time 18 px to the right, so lateness is shown by more than
        // colour.
        if (m_overdue) {
            AppIcons::paint(p, BoardIcons::warning, QRectF(x, mid - 9, 16, 18), 15, colors.error);
            x += 18;
        }
        p.setFont(monoFont(12.5, 600));
        p.setPen(color);
        p.drawText(QRectF(x, 0, c.right() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_elapsed);
    }
    // TYPE
    {
        const QRectF c = cols[Type];
        const OrderType type = o.context.type;
        paintTag(p, QRectF(c.left(), mid - 11, c.width(), 22), OrderTypeLook::badgeLabel(type),
                 OrderTypeLook::colorFor(type), OrderTypeLook::iconFor(type));
    }
    // TABLE / GUEST
    {
        const QRectF c = cols[TableGuest];
        const QFont idFont = uiFont(13, 700);
        p.setFont(idFont);
        p.setPen(colors.textPrimary);
        // Leaves 22 px for the comment mark that placeChildren() puts behind the identifier.
        const double room = !m_comment->isHidden() ? c.width() - 22 : c.width();
        p.drawText(QRectF(c.left(), 9, room, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(idFont).elidedText(identifier(o), Qt::ElideRight, room));
        p.setFont(monoFont(10.5));
        p.setPen(colors.textSecondary);
        // The id line may run into the gap after the cell, which gives a long id 10 px more before
        // it is shortened.
        p.drawText(QRectF(c.left(), 32, c.width() + pad, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   idLine(c.width() + pad));
    }
    // Tags
    if (showsPlatformTag()) {
        const QRectF c = cols[Tags];
        // With a rider tag below, this one covers y 7 to 29 and the rider's starts at 32; alone it
        // sits at 20. The platform is read without a test, so isAggregatorOrder() has to imply
        // that it is set.
        paintTag(p, QRectF(c.left(), !m_rider->isHidden() ? 7 : 20, c.width(), 22),
                 o.context.aggregatorPlatform->toUpper(), blueGrey);
    } else if (o.unsentUnits() > 0) {
        // Dishes the kitchen does not have yet, whatever column the bill stands in.
        const QRectF c = cols[Tags];
        paintTag(p, QRectF(c.left(), !m_rider->isHidden() ? 7 : 20, c.width(), 22),
                 QString::fromLatin1(DocketOrderTile::AwaitingKotText), colors.warning);
    }
    // ITEMS
    {
        const QRectF c = cols[Items];
        const ItemsSummary summary = itemsSummary(o);
        const QFont moreFont = uiFont(11.5, 600);
        // Reserves the count's width plus an 8 px gap before the dishes are elided. In a 300 px
        // cell with a 60 px count the dishes get 232 px, so the count still fits.
        const double moreWidth = summary.more.isEmpty()
                                     ? 0
                                     : QFontMetricsF(moreFont).horizontalAdvance(summary.more) + 8;
        const QFont font = uiFont(12, 500);
        p.setFont(font);
        p.setPen(colors.textPrimary);
        const QString text = QFontMetricsF(font).elidedText(summary.text, Qt::ElideRight,
                                                            c.width() - moreWidth);
        p.drawText(QRectF(c.left(), 0, c.width() - moreWidth, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
        if (!summary.more.isEmpty()) {
            // Measured on the elided text, so the count follows directly after the dishes instead
            // of standing at the cell's right edge.
            const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
            p.setFont(moreFont);
            p.setPen(colors.accent);
            p.drawText(QRectF(c.left() + textWidth + 8, 0, moreWidth, height()),
                       Qt::AlignLeft | Qt::AlignVCenter, summary.more);
        }
    }
    // TOTAL
    p.setFont(monoFont(13.5, 700));
    p.setPen(colors.textPrimary);
    p.drawText(cols[Total], Qt::AlignRight | Qt::AlignVCenter, totalText());
    // STATUS
    {
        const QRectF c = cols[Status];
        // Centred, so the tag fills the whole column and status tags are equally wide from row to
        // row.
        paintTag(p, QRectF(c.left(), mid - 12, c.width(), 24), statusText(o.status), statusColor,
                 {}, true);
    }
}
