/*
 * Shows one order in a panel that slides in from the right over a dimmed page. show() picks the
 * host widget, and the constructor builds the content once with build() and then moves it into
 * place. Both the slide and the dimming follow one number, m_progress, which setProgress() sets
 * from 0 (shut) to 1 (open). close() runs it back to 0, after which the sheet emits closed() and
 * deletes itself. The money figures come ready-made from the caller, while the texts come from the
 * OrderDetailsSheetState functions and the dish rows from OrderTile, so the board and the kitchen
 * card word them alike.
 */
#include "features/orders/ui/scaled_order_details_sheet.h"

#include "core/theme/app_semantic_colors.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "design/widgets/accessible_role.h"
#include "features/orders/ui/active_orders_screen_state.h"
#include "features/orders/ui/board_cell.h"
#include "features/orders/ui/docket_order_tile.h"
#include "features/orders/ui/order_status_theme.h"
#include "features/orders/ui/order_tile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

// Index of the step the order stands on, 0 to 3, as TimelineView numbers its squares. A cancelled
// order shares step 0 with an open one and differs in the colour and label of its status. A status
// not named here counts as the last step, so a new one in the middle of the flow needs its own
// case.
int OrderDetailsSheetState::stepReached(OrderStatus status)
{
    switch (status) {
    case OrderStatus::open:
    case OrderStatus::cancelled: return 0;
    case OrderStatus::preparing: return 1;
    case OrderStatus::ready: return 2;
    default: return 3;
    }
}

// Age in the largest whole unit, always cut down: 90 minutes gives "1h ago" and 47 hours "1d ago".
// A creation time later than now, as when two devices' clocks differ, gives a negative span and so
// falls under "Just now".
QString OrderDetailsSheetState::getTimeAgo(const QDateTime &createdAt, const QDateTime &now)
{
    const long long ms = createdAt.msecsTo(now);
    const long long minutes = ms / 60000;
    if (minutes < 1)
        return u"Just now"_s;
    if (minutes < 60)
        return QString::number(minutes) + u"m ago"_s;
    const long long hours = ms / 3600000;
    // The switch to days comes at 24 full hours: 23 h 59 min still has hours = 23 and reads "23h
    // ago", one minute later it reads "1d ago".
    if (hours > 23)
        return QString::number(ms / 86400000) + u"d ago"_s;
    return QString::number(hours) + u"h ago"_s;
}

// Label and value of the first stat cell, chosen by order type. A missing field and an empty one
// are treated alike through value_or(): table "4" gives "T4", no table gives a dash.
OrderDetailsSheetState::Identifier OrderDetailsSheetState::identifierFor(const RestaurantOrder &o)
{
    const OrderContext &c = o.context;
    switch (c.type) {
    case OrderType::dineIn: {
        const QString table = c.tableNo.value_or(QString());
        return {u"Table"_s, table.isEmpty() ? u"—"_s : u"T"_s + table};
    }
    case OrderType::quickBill: return {u"Order"_s, u"Takeaway"_s};
    case OrderType::delivery: {
        const QString address = c.customerAddress.value_or(QString());
        // Blanks alone count as no address, but an address that has text is shown as stored, with
        // its outer spaces.
        return {u"Address"_s, address.trimmed().isEmpty() ? u"No address"_s : address};
    }
    case OrderType::roomService: {
        const QString room = c.roomNo.value_or(QString());
        return {u"Room"_s, room.isEmpty() ? u"—"_s : u"Room "_s + room};
    }
    }
    // Reached just by a value outside the four types. Without a default case the compiler can warn
    // when a type is added and not handled above.
    return {};
}

// Empty for an order that is not a delivery. The phone is added after a dot only when there is a
// name, so a phone without a name still reads as no rider.
QString OrderDetailsSheetState::riderText(const RestaurantOrder &o)
{
    if (o.context.type != OrderType::delivery)
        return {};
    const QString name = o.context.riderName.value_or(QString());
    if (name.isEmpty())
        return u"No rider assigned yet"_s;
    QString text = u"Rider: "_s + name;
    const QString phone = o.context.riderPhone.value_or(QString());
    if (!phone.isEmpty())
        text += u" · "_s + phone;
    return text;
}

// Counts units, not lines or dishes: two lines of 2 and 3 units give 5. The number can therefore
// be larger than the number of rows in the list.
int OrderDetailsSheetState::itemCount(const RestaurantOrder &o)
{
    int count = 0;
    for (const CartItem &item : o.items)
        count += item.qty;
    return count;
}

namespace {

// Plain text format keeps QLabel from reading names and addresses as rich text, so angle brackets
// in them appear as typed. The colour goes in through the palette, which leaves the label without
// a style sheet of its own.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// The four steps with their connectors and the status label under them.
class TimelineView final : public QWidget
{
public:
    TimelineView(OrderStatus status, QWidget *parent) : QWidget(parent), m_status(status)
    {
        // The painting below uses fixed offsets: squares from 4 to 20, step names from 22 to 38,
        // the status from 42 to 60. Change this height together with them.
        setFixedHeight(62);
        setObjectName(u"timeline"_s);
        // The texts are painted, not child labels, so a screen reader gets the status from this
        // name.
        setAccessibleName(OrderStatusTheme::labelFor(status));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        static const QString names[] = {u"New"_s, u"Preparing"_s, u"Ready"_s, u"Completed"_s};
        const AppSemanticColors &colors = AppThemeContext::semanticColors();
        const int reached = OrderDetailsSheetState::stepReached(m_status);
        const QColor statusColor = OrderStatusTheme::colorFor(m_status);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Each step sits in the middle of a quarter of the width. At 400 px a slot is 100, the
        // first square spans 42 to 58 and its connector 64 to 136, which leaves 6 px before the
        // next square at 142.
        const double slot = width() / 4.0;
        const double square = 16;
        for (int i = 0; i < 4; ++i) {
            const double cx = slot * i + slot / 2;
            // Passed steps take the accent, the current one the status colour, later ones the
            // border colour. For a ready order (reached = 2) squares 0 and 1 are accent, 2 has the
            // status colour and 3 is an outline.
            const QColor c = i == reached ? statusColor : i < reached ? colors.accent : colors.border;
            const QRectF box(cx - square / 2, 4, square, square);
            if (i < 3) // a connector takes its step's colour once that step is reached
                p.fillRect(QRectF(cx + square / 2 + 6, 11, slot - square - 12, 2),
                           i <= reached ? c : withOpacity(colors.textSecondary, 0.25));
            p.setPen(QPen(c, 1.5));
            p.setBrush(i <= reached ? c : QColor(Qt::transparent));
            p.drawRoundedRect(box, 3, 3);
            p.setFont(uiFont(10.5, i <= reached ? 700 : 400));
            p.setPen(i <= reached ? colors.textPrimary : colors.textSecondary);
            p.drawText(QRectF(cx - slot / 2, 22, slot, 16), Qt::AlignCenter, names[i]);
        }
        p.setFont(uiFont(12, 700));
        p.setPen(statusColor);
        p.drawText(QRectF(0, 42, width(), 18), Qt::AlignCenter, OrderStatusTheme::labelFor(m_status));
    }

private:
    OrderStatus m_status;
};

// A framed block with a tinted fill.
class Block final : public QWidget
{
public:
    Block(QColor fill, QColor border, QWidget *parent)
        : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_border, 1));
        p.setBrush(m_fill);
        // The half-pixel inset puts the centre of the 1 px pen on pixel centres, so the frame
        // stays sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor m_fill, m_border;
};

// Finds the nearest TabPageStack, starting with the context itself, so that the sheet covers the
// page area; without one it covers the whole window. The class is matched by its name as a string:
// renaming it would still compile but silently move the sheet to the window. A null context gives
// null.
QWidget *sheetHostFor(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget())
        if (w->inherits("TabPageStack"))
            return w;
    return context ? context->window() : nullptr;
}

} // namespace

// Returns null when there is no host to cover. Otherwise the host owns the sheet as its parent,
// and the sheet deletes itself after closed(), so a caller must not use the pointer beyond that.
// Six of the arguments are plain doubles, so a swapped pair compiles without a word.
ScaledOrderDetailsSheet *ScaledOrderDetailsSheet::show(QWidget *context, bool gstEnabled,
                                                       const RestaurantOrder &order, double gst,
                                                       double gstRate, double serviceCharge,
                                                       double subtotal, double total,
                                                       double roundOff, const QDateTime &now)
{
    QWidget *host = sheetHostFor(context);
    if (!host)
        return nullptr;
    auto *sheet = new ScaledOrderDetailsSheet(host, gstEnabled, order, gst, gstRate, serviceCharge,
                                              subtotal, total, roundOff, now);
    // The static show() of this class hides the inherited one, hence the qualified call. raise()
    // then puts the sheet above its siblings, and the focus lets Escape reach keyPressEvent().
    sheet->QWidget::show();
    sheet->raise();
    sheet->setFocus(Qt::OtherFocusReason);
    return sheet;
}

ScaledOrderDetailsSheet::ScaledOrderDetailsSheet(QWidget *host, bool gstEnabled,
                                                 const RestaurantOrder &order, double gst,
                                                 double gstRate, double serviceCharge,
                                                 double subtotal, double total,
                                                 double roundOff, const QDateTime &now)
    : QWidget(host), m_host(host), m_gstEnabled(gstEnabled), m_order(order), m_gst(gst),
      m_gstRate(gstRate), m_serviceCharge(serviceCharge), m_subtotal(subtotal), m_total(total),
      m_roundOff(roundOff), m_now(now)
{
    setObjectName(u"orderDetailsSheet"_s);
    setAccessibleName(u"Order Details"_s);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(host->rect());
    // The sheet is not in a layout of the host, so it has to watch the host's resizes itself to
    // keep covering it.
    host->installEventFilter(this);
    // Must come before the first setProgress(), which places the panel that build() creates.
    build();
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setProgress(v.toDouble()); });
    // This signal ends both the opening and the closing run; m_closing tells them apart, and just
    // the closing one removes the sheet.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_closing) {
            emit closed();
            deleteLater();
        }
    });
    const int ms = Motion::duration(350);
    // With a duration of 0 the animation is never started, so the end position has to be set by
    // hand. In the other branch progress 0 puts the panel out of view before the first paint.
    if (ms == 0) {
        setProgress(1.0);
    } else {
        setProgress(0.0);
        m_animation->setDuration(ms);
        m_animation->setEasingCurve(QEasingCurve::OutQuart);
        m_animation->start();
    }
}

// Places the panel and repaints the dimming for one moment of the slide. At 1 the panel's right
// edge meets the sheet's, at 0 the panel starts where the sheet ends, and at 0.25 three quarters
// of it are still outside.
void ScaledOrderDetailsSheet::setProgress(double t)
{
    m_progress = t;
    if (m_panel) {
        const int x = width() - sheetWidth + int((1.0 - t) * sheetWidth);
        m_panel->setGeometry(x, 0, sheetWidth, height());
    }
    setWindowOpacity(t);
    update();
}

// The close button, Escape and a press beside the panel all end here. The flag makes repeated
// calls harmless, for instance a second press during the slide, so closed() is emitted once per
// closing.
void ScaledOrderDetailsSheet::close()
{
    if (m_closing)
        return;
    m_closing = true;
    const int ms = Motion::duration(350);
    if (ms == 0) {
        // No animation runs here, so finished() will not come and its work is done on the spot.
        hide();
        emit closed();
        deleteLater();
        return;
    }
    // stop() does not emit finished(). That matters because m_closing is already set: the signal
    // at this point would delete the sheet before it has slid out.
    m_animation->stop();
    m_animation->setDuration(ms);
    m_animation->setEasingCurve(QEasingCurve::InQuart);
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(0.0);
    m_animation->start();
}

// Follows the host's size. Applying the current progress again moves the panel to the new right
// edge and height, in the middle of a slide too. The event is passed on, so the host still handles
// its own resize.
bool ScaledOrderDetailsSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        setProgress(m_progress);
    }
    return QWidget::eventFilter(watched, event);
}

void ScaledOrderDetailsSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(Qt::black, 0.6 * m_progress));
    if (m_panel) {
        // Shadow along the sheet's left edge.
        const QRect g = m_panel->geometry();
        // Twelve strips 1 px wide, weaker with distance: at full progress the one next to the
        // panel has opacity 0.16, the twelfth 0.16 / 12, about 0.013.
        for (int i = 1; i <= 12; ++i)
            p.fillRect(QRect(g.left() - i, 0, 1, height()),
                       withOpacity(Qt::black, 0.16 * m_progress * (13 - i) / 12.0));
    }
}

// Presses on empty parts of the panel also arrive here, since child widgets pass on what they do
// not handle, hence the geometry test. Accepting the event in both cases keeps it from travelling
// on to the page under the sheet.
void ScaledOrderDetailsSheet::mousePressEvent(QMouseEvent *event)
{
    if (m_panel && !m_panel->geometry().contains(event->position().toPoint()))
        close();
    event->accept();
}

void ScaledOrderDetailsSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

int ScaledOrderDetailsSheet::stepReached() const
{
    return OrderDetailsSheetState::stepReached(m_order.status);
}

// Texts of the panel's labels in the order of the widget tree, not by position. isHidden() looks
// at the label's own flag, so rows scrolled out of view are included. Icon labels give their
// glyph, and the painted timeline gives nothing.
QStringList ScaledOrderDetailsSheet::shownTexts() const
{
    QStringList texts;
    const auto labels = m_panel->findChildren<QLabel *>();
    for (QLabel *label : labels)
        if (!label->text().isEmpty() && !label->isHidden())
            texts << label->text();
    return texts;
}

// Creates the whole content from top to bottom. It runs once and reads m_now and the figures at
// that moment; nothing made here is kept up to date afterwards, apart from the layout.
void ScaledOrderDetailsSheet::build()
{
    using namespace ActiveOrdersScreenState;
    const AppSemanticColors &colors = AppThemeContext::semanticColors();
    const RestaurantOrder &o = m_order;
    const OrderType type = o.context.type;
    const QColor typeColor = OrderTypeLook::colorFor(type, true);

    m_panel = new QWidget(this);
    m_panel->setObjectName(u"sheetPanel"_s);
    m_panel->setAutoFillBackground(true);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, colors.surface);
    m_panel->setPalette(pal);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(14);

    // Left border of the sheet.
    auto *edge = new QWidget(m_panel);
    edge->setAutoFillBackground(true);
    QPalette edgePal = edge->palette();
    edgePal.setColor(QPalette::Window, colors.border);
    edge->setPalette(edgePal);
    // The edge is not in the column layout, so nothing resizes it. The panel clips the surplus
    // length, which makes one fixed size do for panels up to 4000 px high.
    edge->setGeometry(0, 0, 1, 4000);

    // Header.
    auto *header = new QHBoxLayout;
    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(6);
    auto *title = plainLabel(u"Order #"_s + o.orderId, monoFont(17, 700), colors.textPrimary,
                             m_panel);
    title->setObjectName(u"sheetTitle"_s);
    titleColumn->addWidget(title);
    auto *badges = new QHBoxLayout;
    badges->setSpacing(6);
    auto *typeBadge = new BoardCell(BoardCell::Tag, OrderTypeLook::iconFor(type),
                                    OrderTypeLook::badgeLabel(type), m_panel);
    typeBadge->setColor(typeColor);
    // The badge uses the same class as the close button but is just a mark: it stays out of the
    // tab order and lets presses through to the panel.
    typeBadge->setFocusPolicy(Qt::NoFocus);
    typeBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badges->addWidget(typeBadge);
    if (OrderStatusTheme::isOverdue(o, m_now)) {
        auto *overdue = new BoardCell(BoardCell::Tag, BoardIcons::warning, u"OVERDUE"_s, m_panel);
        overdue->setObjectName(u"overdueBadge"_s);
        overdue->setColor(colors.error);
        overdue->setFocusPolicy(Qt::NoFocus);
        overdue->setAttribute(Qt::WA_TransparentForMouseEvents);
        badges->addWidget(overdue);
    }
    badges->addStretch(1);
    titleColumn->addLayout(badges);
    header->addLayout(titleColumn, 1);
    auto *closeButton = new BoardCell(BoardCell::IconBox, BoardIcons::close, u"Close"_s, m_panel);
    closeButton->setObjectName(u"sheetClose"_s);
    // close() ends in deleteLater() and not in a direct delete, so the button still exists when
    // its own callback returns.
    closeButton->setOnTap([this] { close(); });
    header->addWidget(closeButton, 0, Qt::AlignTop);
    column->addLayout(header);

    column->addWidget(new TimelineView(o.status, m_panel));

    // Stat strip.
    auto *strip = new Block(colors.surfaceElevated, colors.border, m_panel);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(12, 10, 12, 10);
    // Adds one cell to the strip: icon and caption above, value below. The equal stretch shares
    // the width between the cells, so a long address wraps, and the tooltip repeats it.
    const auto stat = [&](const QString &label, const QString &value, AppIcon icon, QColor iconColor,
                          const QString &name) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(3);
        auto *top = new QHBoxLayout;
        top->setSpacing(4);
        auto *iconLabel = new QLabel(strip);
        iconLabel->setFont(AppIcons::font(icon, 14));
        // The icon is a character of the icon font. A single QChar holds 16 bits, so the code
        // point has to fit in them.
        iconLabel->setText(QString(QChar(icon.codepoint)));
        QPalette ip = iconLabel->palette();
        ip.setColor(QPalette::WindowText, iconColor);
        iconLabel->setPalette(ip);
        top->addWidget(iconLabel);
        top->addWidget(plainLabel(label.toUpper(), uiFont(9.5, 700, 0.8), colors.textSecondary,
                                  strip));
        top->addStretch(1);
        cell->addLayout(top);
        auto *valueLabel = plainLabel(value, uiFont(14, 700), colors.textPrimary, strip);
        valueLabel->setObjectName(name);
        valueLabel->setWordWrap(true);
        valueLabel->setToolTip(plainToolTip(value));
        cell->addWidget(valueLabel);
        stripRow->addLayout(cell, 1);
    };
    const auto identifier = OrderDetailsSheetState::identifierFor(o);
    const AppIcon identifierIcon = type == OrderType::dineIn        ? BoardIcons::restaurant
                                   : type == OrderType::quickBill   ? BoardIcons::shoppingBag
                                   : type == OrderType::delivery    ? BoardIcons::location
                                                                    : BoardIcons::hotel;
    stat(identifier.label, identifier.value, identifierIcon, typeColor, u"identifierValue"_s);
    stat(u"Time"_s, OrderDetailsSheetState::getTimeAgo(o.createdAt, m_now), BoardIcons::schedule,
         colors.textSecondary, u"timeValue"_s);
    stat(u"Items"_s, QString::number(OrderDetailsSheetState::itemCount(o)), BoardIcons::items,
         colors.textSecondary, u"itemsValue"_s);
    column->addWidget(strip);

    if (type == OrderType::delivery) {
        const bool hasRider = !o.context.riderName.value_or(QString()).isEmpty();
        auto *rider = plainLabel(OrderDetailsSheetState::riderText(o), uiFont(12.5, hasRider ? 600 : 400),
                                 hasRider ? colors.textPrimary : colors.textSecondary, m_panel);
        rider->setObjectName(u"riderLine"_s);
        column->addWidget(rider);
    }

    // Lines.
    auto *linesHeader = new QHBoxLayout;
    const QFont headFont = monoFont(10, 700);
    linesHeader->addWidget(plainLabel(u"ITEM"_s, headFont, colors.textSecondary, m_panel), 1);
    auto *qtyHead = plainLabel(u"QTY"_s, headFont, colors.textSecondary, m_panel);
    // The widths 44 and 80 are repeated in the dish rows below. Heading and rows are separate
    // layouts, so equal widths are what lines up the columns; change them together. The heading
    // stays outside the scroll area and so does not scroll away.
    qtyHead->setFixedWidth(44);
    qtyHead->setAlignment(Qt::AlignCenter);
    linesHeader->addWidget(qtyHead);
    auto *priceHead = plainLabel(u"PRICE"_s, headFont, colors.textSecondary, m_panel);
    priceHead->setFixedWidth(80);
    priceHead->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    linesHeader->addWidget(priceHead);
    column->addLayout(linesHeader);

    auto *scroll = new QScrollArea(m_panel);
    scroll->setObjectName(u"sheetLines"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows take the width of the viewport, so names wrap instead of running out sideways,
    // where no scroll bar would reach them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *lines = new QWidget(scroll);
    lines->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() below switches the automatic background fill of its widget on again, so the
    // style sheet is what keeps the list transparent over the panel's colour. Its selector depends
    // on the object name set above.
    scroll->setStyleSheet(u"QScrollArea#sheetLines, QScrollArea#sheetLines > QWidget > QWidget "
                          u"{ background: transparent; }"_s);
    auto *lineColumn = new QVBoxLayout(lines);
    lineColumn->setContentsMargins(0, 0, 0, 0);
    lineColumn->setSpacing(8);
    // One row per dish, however many kitchen tickets its units came on.
    for (const KitchenDish &dish : OrderTile::kitchenDishes(o)) {
        const CartItem &item = dish.line;
        auto *rowWidget = new QWidget(lines);
        rowWidget->setObjectName(u"sheetLine"_s);
        AccessibleRole::set(rowWidget, QAccessible::ListItem);
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        auto *nameColumn = new QVBoxLayout;
        nameColumn->setSpacing(3);
        auto *name =
            plainLabel(item.product.name, uiFont(12.5, 500), colors.textPrimary, rowWidget);
        name->setObjectName(u"sheetLineName"_s);
        name->setWordWrap(true);
        // Room for two lines of text plus 2 px. A longer name is cut on screen but stays complete
        // in the row's accessible name.
        name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2 + 2);
        nameColumn->addWidget(name);
        // The row as a screen reader hears it: units, name and amount, followed by the added units
        // if there are any. It is set on the row after the branch below, so that it holds both
        // parts.
        QString spoken = QString::number(item.qty) + u" x "_s + item.product.name + u", "_s +
                         rupees(dish.amount);
        if (dish.isAdded()) {
            // Reading addedAt without a check relies on kitchenDishes() setting it whenever
            // addedUnits is above 0. The elapsed text is made once, so the tag and the spoken name
            // agree.
            const QString elapsed = DocketOrderTile::formatElapsed(*dish.addedAt, m_now);
            // The display's own tag, so the board and the kitchen read added units alike.
            auto *added = plainLabel(OrderTile::addedText(dish, elapsed), monoFont(10, 700),
                                     OrderTile::addedTagTextColor(), rowWidget);
            added->setObjectName(u"sheetLineAdded"_s);
            added->setAutoFillBackground(true);
            QPalette fill = added->palette();
            fill.setColor(QPalette::Window, OrderTile::addedTagFill());
            added->setPalette(fill);
            added->setContentsMargins(6, 2, 6, 2);
            // Keeps the filled tag as small as its text; otherwise the fill could grow with the
            // column.
            added->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            nameColumn->addWidget(added, 0, Qt::AlignLeft);
            spoken += u", "_s + OrderTile::addedName(dish, elapsed);
        }
        rowWidget->setAccessibleName(spoken);
        row->addLayout(nameColumn, 1);
        auto *qty =
            plainLabel(QString::number(item.qty), monoFont(12), colors.textSecondary, rowWidget);
        qty->setObjectName(u"sheetLineQty"_s);
        qty->setFixedWidth(44);
        qty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        row->addWidget(qty, 0, Qt::AlignTop);
        auto *price =
            plainLabel(rupees(dish.amount), monoFont(12, 600), colors.textPrimary, rowWidget);
        price->setFixedWidth(80);
        price->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(price, 0, Qt::AlignTop);
        lineColumn->addWidget(rowWidget);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    lineColumn->addStretch(1);
    scroll->setWidget(lines);
    // The list is the one part of the column with a stretch: it takes the free height and scrolls,
    // while the totals stay in view at the bottom.
    column->addWidget(scroll, 1);

    // Totals.
    auto *totals = new QGridLayout;
    totals->setVerticalSpacing(6);
    int r = 0;
    // The row number is captured by reference and moves on with each call, so a charge that is
    // left out leaves no gap in the grid.
    const auto totalRow = [&](const QString &label, double value, const QString &name) {
        totals->addWidget(plainLabel(label, uiFont(12.5), colors.textSecondary, m_panel), r, 0);
        auto *v = plainLabel(rupees(value), monoFont(12.5, 600), colors.textPrimary, m_panel);
        v->setObjectName(name);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        totals->addWidget(v, r, 1);
        ++r;
    };
    totalRow(u"Subtotal"_s, m_subtotal, u"subtotalValue"_s);
    // A service charge of zero is left out, whereas the GST row depends on the setting alone and
    // appears even when its amount is 0.
    if (m_serviceCharge > 0)
        totalRow(u"Service Charge"_s, m_serviceCharge, u"serviceChargeValue"_s);
    if (m_gstEnabled)
        totalRow(u"GST ("_s + QString::number(m_gstRate, 'f', 0) + u"%)"_s, m_gst, u"gstValue"_s);
    // The total is the rounded bill: the lines above it add up to it only with the round-off.
    if (m_roundOff != 0.0)
        totalRow(u"Round Off"_s, m_roundOff, u"roundOffValue"_s);
    column->addLayout(totals);

    auto *totalBlock = new Block(withOpacity(colors.accent, 0.10), withOpacity(colors.accent, 0.35),
                                 m_panel);
    auto *totalLine = new QHBoxLayout(totalBlock);
    totalLine->setContentsMargins(14, 10, 14, 10);
    totalLine->addWidget(plainLabel(u"TOTAL"_s, uiFont(13, 800, 1.2), colors.accent, totalBlock));
    totalLine->addStretch(1);
    // Shown as the caller passed it, not added up from the rows above, so the figures handed to
    // show() must belong to the same bill.
    auto *totalValue = plainLabel(rupees(m_total), monoFont(18, 800), colors.accent, totalBlock);
    totalValue->setObjectName(u"totalValue"_s);
    totalLine->addWidget(totalValue);
    column->addWidget(totalBlock);
}
