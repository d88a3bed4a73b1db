/*
 * Draws one running order as a kitchen card and keeps its clock, ticket number and accessible
 * names current. Static helpers derive what the card says from the order: which dishes the kitchen
 * has, which were added after it started and which were reduced. The constructor stores the
 * inputs, build() creates the child widgets from them, and setNow() then fills the times. Later
 * calls to setNow, setTicketNumber and setTotals change the card in place without rebuilding the
 * dish rows. Buttons read the stored inputs when tapped, and paintEvent draws the frame from the
 * overdue flag that setNow keeps.
 */
#include "features/orders/ui/order_tile.h"

#include "core/theme/app_semantic_colors.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/theme/app_theme_context.h"
#include "features/billing/cart_service.h"
#include "features/orders/ui/board_cell.h"
#include "features/orders/ui/docket_order_tile.h"
#include "features/orders/ui/order_status_theme.h"
#include "features/orders/ui/scaled_order_details_sheet.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// Asked for again at each call instead of being kept, so the paint code below uses the colours the
// theme context returns at that moment.
const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

// A one-line plain-text label cut with an ellipsis to the width it is given.
class ElidedLabel final : public QLabel
{
public:
    // The Ignored width policy lets a layout shrink the label below its text width; with QLabel's
    // usual policy a long name would widen the whole card instead of being cut.
    ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // The cut applies to the painted string alone. text() keeps the full wording, which is
        // what shownTexts() reads.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignVCenter | (alignment() & Qt::AlignHorizontal_Mask), shown);
    }
};

// Makes the card's labels. With elide off the result is a plain QLabel, which holds its full text
// width in the layout or can wrap. Plain text format matters for both kinds, because names, notes
// and comments are typed in and must not be read as rich text.
QLabel *label(const QString &text, QWidget *parent, const QColor &color, double size, int weight,
              bool elide = true, bool mono = false)
{
    QLabel *l = elide ? new ElidedLabel(text, parent) : new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = mono ? monoFont(size, weight) : uiFont(size, weight);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// A pill: optional icon and the text in the colour, on its tint with a border.
class Pill final : public QWidget
{
public:
    Pill(const QString &text, const QColor &color, AppIcon icon, double fill, double border,
         QWidget *parent)
        : QWidget(parent), m_text(text), m_color(color), m_icon(icon), m_fill(fill),
          m_border(border)
    {
        setAccessibleName(text);
        // Text and icon do not change after construction, so the size is fixed once here.
        setFixedSize(sizeHint());
    }
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override
    {
        // This font must stay equal to the one in paintEvent, or the measured width no longer fits
        // the drawn text. The 14 is 7 pixels of padding at each side, and an icon adds 15: a text
        // 40 wide gives 54 without an icon and 69 with one, where the text then starts at x = 22.
        const QFontMetricsF fm(uiFont(9.5, 700, 0.4));
        return QSize(qCeil(fm.horizontalAdvance(m_text) + 14 + (m_icon.isNull() ? 0 : 15)), 22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(m_color, m_border), 1));
        p.setBrush(withOpacity(m_color, m_fill));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        double x = 7;
        if (!m_icon.isNull()) {
            AppIcons::paint(p, m_icon, QRectF(5, 0, 14, height()), 12, m_color);
            x += 15;
        }
        p.setFont(uiFont(9.5, 700, 0.4));
        p.setPen(m_color);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_text;
    QColor m_color;
    AppIcon m_icon;
    double m_fill;
    double m_border;
};

// The elapsed time, with the warning triangle on an error tint while overdue.
class ElapsedChip final : public QWidget
{
public:
    explicit ElapsedChip(QWidget *parent) : QWidget(parent) { setFixedHeight(22); }
    // Resizes the chip along with the text, since the warning triangle needs 16 more pixels: a
    // text 30 wide gives 44 normally and 60 when overdue. The triangle is decoration to a screen
    // reader, so the accessible name says "Overdue" in words.
    void set(const QString &text, bool overdue)
    {
        m_text = text;
        m_overdue = overdue;
        setAccessibleName(overdue ? u"Overdue, "_s + text : text);
        const QFontMetricsF fm(monoFont(11.5, 600));
        setFixedWidth(qCeil(fm.horizontalAdvance(text) + 14 + (overdue ? 16 : 0)));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppSemanticColors &c = colors();
        if (m_overdue) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.error, 0.12));
            p.drawRoundedRect(QRectF(rect()), 5, 5);
            AppIcons::paint(p, BoardIcons::warning, QRectF(4, 0, 14, height()), 13, c.error);
        }
        p.setFont(monoFont(11.5, 600));
        p.setPen(m_overdue ? c.error : c.textSecondary);
        // Right-aligned with a 7 pixel inset, so the extra width for the triangle opens up at the
        // left and the text needs no separate position for the overdue case.
        p.drawText(QRectF(rect()).adjusted(0, 0, -7, 0), Qt::AlignVCenter | Qt::AlignRight, m_text);
    }

private:
    QString m_text;
    bool m_overdue = false;
};

// Four dots joined by three bars, lit up to the steps reached.
class ProgressLine final : public QWidget
{
public:
    ProgressLine(int reached, QWidget *parent) : QWidget(parent), m_reached(reached)
    {
        setFixedHeight(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppSemanticColors &c = colors();
        const double d = 10;
        // Distance between the left edges of neighbouring dots. At a width of 100 it is (100 - 10)
        // / 3 = 30, which puts the dots at 0, 30, 60 and 90 and the first bar from 13 to 27, with
        // a gap of 3 to each dot.
        const double step = (width() - d) / 3.0;
        for (int i = 0; i < 3; ++i)
            p.fillRect(QRectF(i * step + d + 3, height() / 2.0 - 1.5, step - d - 6, 3),
                       i < m_reached ? c.accent : c.border);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i) {
            // Dots compare with <= and bars with <, so the first dot is lit even at step 0. With 2
            // steps reached, dots 0 to 2 and the two bars between them are lit.
            p.setBrush(i <= m_reached ? c.accent : c.border);
            p.drawEllipse(QRectF(i * step, (height() - d) / 2.0, d, d));
        }
    }

private:
    int m_reached;
};

// "ADDED" and the line's own timer, on the warning tint, beside a line the kitchen got later.
class AddedTag final : public QWidget
{
public:
    AddedTag(KitchenDish dish, QWidget *parent)
        : QWidget(parent), m_dish(std::move(dish)), m_addedAt(m_dish.addedAt.value_or(QDateTime()))
    {
        setObjectName(u"addedTag"_s);
        setFixedHeight(20);
    }
    [[nodiscard]] QString text() const { return m_text; }
    // Does nothing until the wording changes, which spares the card a new layout at each clock
    // tick. The width is measured with the widget's current font, so setFont must come before the
    // first call; build() sets the font and the constructor calls setNow afterwards.
    void setNow(const QDateTime &now)
    {
        const QString elapsed = DocketOrderTile::formatElapsed(m_addedAt, now);
        const QString text = OrderTile::addedText(m_dish, elapsed);
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(OrderTile::addedName(m_dish, elapsed));
        setFixedWidth(qCeil(QFontMetricsF(font()).horizontalAdvance(text) + 14));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(colors().warning, 0.45), 1));
        p.setBrush(OrderTile::addedTagFill());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.setFont(font());
        p.setPen(OrderTile::addedTagTextColor());
        p.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
    }

private:
    KitchenDish m_dish;
    QDateTime m_addedAt;
    QString m_text;
};

// A small icon before a line of text; the icon mark is painted by IconMarkPainter.
QWidget *iconLine(AppIcon icon, const QColor &iconColor, QLabel *text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Must be created before the label joins the row: build() finds the mark with
    // findChild<QWidget *>(), which returns the first matching child.
    auto *mark = new QWidget(row);
    mark->setFixedSize(16, 16);
    mark->setProperty("iconCode", int(icon.codepoint));
    mark->setProperty("iconColor", iconColor);
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

// Paints the icon marks of iconLine.
class IconMarkPainter final : public QObject
{
public:
    using QObject::QObject;
    // Acts on paint events of widgets that carry an "iconCode" property and lets the rest through.
    // Returning true ends the event here, so the widget's own paintEvent does not run after the
    // icon is drawn.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !w->property("iconCode").isValid())
            return false;
        QPainter p(w);
        AppIcons::paint(p, AppIcon{char16_t(w->property("iconCode").toInt())}, QRectF(w->rect()),
                        14, w->property("iconColor").value<QColor>());
        return true;
    }
};

} // namespace

OrderTile::OrderTile(KitchenCardInputs inputs, const QDateTime &now, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(u"kitchenCard"_s);
    // The card's background comes from paintEvent, not from a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
    // build() has to run before setNow(), which writes to the chip and, through refreshNames(), to
    // the three buttons.
    build();
    setNow(now);
}

QString OrderTile::headerName(const RestaurantOrder &order)
{
    // Not trimmed: a name of blanks shows as it is.
    const QString name = order.context.customerName.value_or(QString());
    return name.isEmpty() ? u"Guest"_s : name;
}

// The line that says where the order goes. A delivery address made of blanks counts as missing and
// gives "Delivery", while a real address is returned untrimmed. An order with no room or table
// number, and each takeaway, falls back to "KOT #" and the number; refreshNames() compares against
// that exact wording.
QString OrderTile::secondaryIdentifier(const RestaurantOrder &order, const QString &number)
{
    const OrderContext &c = order.context;
    switch (c.type) {
    case OrderType::delivery: {
        const QString address = c.customerAddress.value_or(QString());
        return address.trimmed().isEmpty() ? u"Delivery"_s : address;
    }
    case OrderType::roomService:
        if (!c.roomNo.value_or(QString()).isEmpty())
            return u"Room "_s + *c.roomNo;
        break;
    case OrderType::dineIn:
        if (!c.tableNo.value_or(QString()).isEmpty())
            return u"Table "_s + *c.tableNo;
        break;
    case OrderType::quickBill:
        break;
    }
    return u"KOT #"_s + number;
}

std::optional<QString> OrderTile::ticketNumberOf(const RestaurantOrder &order)
{
    // The order's own kitchen number wins; the counter at the end of the order id is the fallback.
    // The fallback passes through int, so leading zeros are lost: an id ending in "-0042" gives
    // "42".
    if (const std::optional<QString> number = order.kitchenNumber())
        return number;
    if (const std::optional<int> counter = ticketNumberOf(order.orderId))
        return QString::number(*counter);
    return std::nullopt;
}

std::optional<int> OrderTile::ticketNumberOf(const QString &orderId)
{
    const qsizetype dash = orderId.lastIndexOf(u'-');
    const QStringView counter = QStringView(orderId).mid(dash + 1);
    // Nine digits at most, as 999999999 still fits an int while ten digits may not. An id without
    // a dash, or one that ends in a dash, has no counter.
    if (dash < 0 || counter.isEmpty() || counter.size() > 9)
        return std::nullopt;
    // Compares with '0' to '9' directly, so digits of other scripts, signs and spaces are refused
    // and toInt() below gets plain ASCII digits.
    for (const QChar c : counter)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return counter.toInt();
}

namespace {

// The name of a dish no line of the order holds any more.
QString takenOffName(const KitchenCardInputs &inputs, const QString &kind)
{
    // The order no longer has a line to read the name from, so it is looked up by product id.
    // Without a lookup function, or when that returns an empty name, the id itself is shown, so
    // the row is not left blank.
    const QString productId = LineUnits::productIdOf(kind);
    const QString name = inputs.productName ? inputs.productName(productId) : QString();
    return name.isEmpty() ? productId : name;
}

} // namespace

// A line counts as added when it has been sent and came strictly later than the start of
// preparation, and also later than the ready time once there is one. With preparation from 12:00,
// a line of 12:10 is added; after the order turns ready at 12:20 it no longer is, but a line of
// 12:25 would be.
bool OrderTile::isAddedLine(const RestaurantOrder &order, const CartItem &item)
{
    if (item.printedQty <= 0 || !item.addedAt || !order.preparingSince)
        return false;
    return *item.addedAt > *order.preparingSince &&
           (!order.readyAt || *item.addedAt > *order.readyAt);
}

// Lists the kinds from which units already sent were taken off. Kinds that still have a sent line
// come first, in the order of the bill; those with none left follow with line = -1, which build()
// and refreshNames() use to tell the two apart.
QList<ReducedDish> OrderTile::reducedDishes(const RestaurantOrder &order)
{
    QList<ReducedDish> shown;
    QList<ReducedDish> gone;
    for (const QString &kind : order.lineUnits.kinds()) {
        const qint64 takenOff = order.lineUnits.sentTakenOff(kind);
        if (takenOff <= 0)
            continue;
        ReducedDish dish{kind, takenOff, -1};
        // There is no early exit, so with several sent lines of one kind the last index is kept.
        // build() therefore matches it against all positions of a dish and not just the first.
        for (qsizetype i = 0; i < order.items.size(); ++i)
            if (order.items.at(i).printedQty > 0 && LineUnits::kindOf(order.items.at(i)) == kind)
                dish.line = i;
        (dish.line >= 0 ? shown : gone) << dish;
    }
    std::sort(shown.begin(), shown.end(),
              [](const ReducedDish &a, const ReducedDish &b) { return a.line < b.line; });
    return shown + gone;
}

QString OrderTile::reducedText(qint64 takenOff)
{
    return u"REDUCED \u2212"_s + QString::number(takenOff);
}

// Groups the bill into dishes and adds up, for each, its amount and the units the kitchen got
// late. One dish can cover several lines, some from the first ticket and some added, which is why
// addedUnits can be lower than the dish's count.
QList<KitchenDish> OrderTile::kitchenDishes(const RestaurantOrder &order)
{
    QList<KitchenDish> out;
    for (const CartDish &dish : CartService::dishes(order.items)) {
        KitchenDish kitchen;
        kitchen.line = dish.line;
        kitchen.positions = dish.positions;
        for (const CartItem &line : dish.lines) {
            // Counts qty and not printedQty, so units that are on the bill but not yet sent are
            // part of the amount.
            kitchen.amount += line.totalUnitPrice() * line.qty;
            if (!isAddedLine(order, line))
                continue;
            // Limits the count to units both sent and still wanted: 3 sent with 2 left on the line
            // adds 2, and 1 sent of 4 adds 1.
            kitchen.addedUnits += std::clamp(line.printedQty, 0, line.qty);
            // The earliest addition wins, so the tag's timer shows the longest wait among the
            // added units.
            if (!kitchen.addedAt || *line.addedAt < *kitchen.addedAt)
                kitchen.addedAt = line.addedAt;
        }
        out << kitchen;
    }
    return out;
}

qsizetype OrderTile::sentDishCount(const RestaurantOrder &order)
{
    const QList<KitchenDish> dishes = kitchenDishes(order);
    return std::count_if(dishes.cbegin(), dishes.cend(),
                         [](const KitchenDish &dish) { return dish.line.printedQty > 0; });
}

QList<KitchenDish> OrderTile::shownDishes(const RestaurantOrder &order)
{
    const QList<KitchenDish> dishes = kitchenDishes(order);
    const qsizetype added = std::count_if(dishes.cbegin(), dishes.cend(),
                                          [](const KitchenDish &dish) { return dish.isAdded(); });
    // Added dishes are shown even when they alone exceed maxLines; the others share what is left.
    // If maxLines were 5, an order with 2 added and 6 other dishes would show 2 + 3 and leave 3
    // for the "more items" line. The max() keeps the room from going negative.
    qsizetype room = std::max<qsizetype>(0, maxLines - added);
    QList<KitchenDish> shown;
    for (const KitchenDish &dish : dishes) {
        // What is still on the bill only has not reached the kitchen.
        if (dish.line.printedQty <= 0)
            continue;
        // One pass over the dishes keeps the bill's order, so an added dish stays in its place
        // instead of moving to the top.
        if (dish.isAdded())
            shown << dish;
        else if (room > 0) {
            shown << dish;
            --room;
        }
    }
    return shown;
}

QString OrderTile::addedText(const KitchenDish &dish, const QString &elapsed)
{
    const QString tag = u"ADDED "_s + elapsed;
    // A dish that came late as a whole needs no count, since its row already shows one. When 2
    // units joined a dish the kitchen already had, the tag starts with "+2 ADDED".
    return dish.isWhollyAdded() ? tag : u"+"_s + QString::number(dish.addedUnits) + u' ' + tag;
}

QString OrderTile::addedName(const KitchenDish &dish, const QString &elapsed)
{
    return (dish.isWhollyAdded() ? u"Added "_s
                                 : QString::number(dish.addedUnits) + u" more added "_s) +
           elapsed + u" ago"_s;
}

int OrderTile::stepsReached(OrderStatus status)
{
    // Billed counts as the last step together with served, dispatched and paid, so the line is
    // fully lit while payment is still awaited. Cancelled shows the same single dot as a newly
    // placed order.
    switch (status) {
    case OrderStatus::open:
    case OrderStatus::cancelled:
        return 0;
    case OrderStatus::preparing:
        return 1;
    case OrderStatus::ready:
        return 2;
    case OrderStatus::billed:
    case OrderStatus::served:
    case OrderStatus::completed:
    case OrderStatus::dispatched:
    case OrderStatus::paid:
        return 3;
    }
    return 0;
}

QColor OrderTile::aggregatorColor(const QString &platform)
{
    // The match is exact, including case, so build() passes the platform name as stored and
    // uppercases just the badge text. Other names get the neutral grey.
    if (platform == u"Swiggy"_s)
        return QColor(0xFFFC8019);
    if (platform == u"Zomato"_s)
        return QColor(0xFFE23744);
    return QColor(0xFF607D8B);
}

QString OrderTile::addOnsText(const CartItem &item)
{
    QStringList parts;
    for (const ProductAddOn &addOn : item.addOns)
        parts << u"+ "_s + addOn.name;
    return parts.join(u"  "_s);
}

QString OrderTile::moreItemsText(int hidden)
{
    return u"+%1 more %2"_s.arg(hidden).arg(hidden == 1 ? u"item"_s : u"items"_s);
}

// Tells whether a given order is the one already on the card. When both copies have an update
// time, equal times settle it and the contents are not compared, so a change that keeps the status
// must bring a new updatedAt to be noticed. If either time is missing, the full maps are compared.
bool OrderTile::showsSameOrder(const RestaurantOrder &order) const
{
    const RestaurantOrder &mine = m_inputs.order;
    if (mine.orderId != order.orderId || mine.status != order.status)
        return false;
    if (mine.updatedAt && order.updatedAt)
        return *mine.updatedAt == *order.updatedAt;
    return mine.toMap() == order.toMap();
}

void OrderTile::build()
{
    const AppSemanticColors &c = colors();
    const RestaurantOrder &order = m_inputs.order;
    // One filter serves the marks of every tile. Its parent is the application object, so it
    // outlives single cards and the pointer stays usable when later tiles are built.
    static IconMarkPainter *marks = new IconMarkPainter(qApp);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    // Header: name and id line at the left; elapsed chip, type and platform at the right.
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    QLabel *name = label(headerName(order), this, c.textPrimary, 15, 700);
    name->setObjectName(u"cardName"_s);
    who->addWidget(name);
    // Created empty here, like m_secondary below; setTicketNumber() at the end of build() fills
    // both.
    m_idLine = label(QString(), this, c.textSecondary, 10.5, 500, true, true);
    m_idLine->setObjectName(u"cardIdLine"_s);
    who->addWidget(m_idLine);
    who->addStretch(1);
    header->addLayout(who, 1);
    auto *badges = new QVBoxLayout;
    badges->setSpacing(4);
    badges->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto *chip = new ElapsedChip(this);
    m_chip = chip;
    badges->addWidget(chip, 0, Qt::AlignRight);
    const OrderType type = order.context.type;
    badges->addWidget(new Pill(OrderTypeLook::badgeLabel(type), OrderTypeLook::colorFor(type, true),
                               OrderTypeLook::iconFor(type), 0.12, 0.32, this),
                      0, Qt::AlignRight);
    const QString platform = order.context.aggregatorPlatform.value_or(QString());
    if (!platform.isEmpty()) {
        m_aggregator =
            new Pill(platform.toUpper(), aggregatorColor(platform), {}, 0.14, 0.40, this);
        m_aggregator->setObjectName(u"aggregatorBadge"_s);
        badges->addWidget(m_aggregator, 0, Qt::AlignRight);
    }
    header->addLayout(badges);
    column->addLayout(header);

    // Progress line, status and where it goes.
    column->addWidget(new ProgressLine(stepsReached(order.status), this));
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    QLabel *status = label(OrderStatusTheme::labelFor(order.status), this,
                           OrderStatusTheme::colorFor(order.status), 11.5, 700, false);
    status->setObjectName(u"cardStatus"_s);
    statusRow->addWidget(status);
    m_secondary = label(QString(), this, c.textSecondary, 11.5, 500);
    m_secondary->setAlignment(Qt::AlignRight);
    m_secondary->setObjectName(u"cardSecondary"_s);
    statusRow->addWidget(m_secondary, 1);
    column->addLayout(statusRow);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, c.border);
    divider->setPalette(dp);
    column->addWidget(divider);

    // Lines: what to cook, with add-ons and notes; no prices.
    const QList<KitchenDish> shown = shownDishes(order);
    const QList<ReducedDish> reducedList = reducedDishes(order);
    for (const KitchenDish &dish : shown) {
        const CartItem &item = dish.line;
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // The sent count, not the billed one, since units still waiting on the bill are not for
        // the kitchen to cook.
        QLabel *qty = label(QString::number(item.printedQty) + u" x"_s, this, c.textSecondary, 13,
                            600, false, true);
        qty->setObjectName(u"itemQty"_s);
        row->addWidget(qty, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QString itemName = item.product.name;
        if (item.variant)
            itemName += u" ("_s + item.variant->name + u")"_s;
        QLabel *nameLabel = label(itemName, this, c.textPrimary, 13.5, 600);
        nameLabel->setObjectName(u"itemName"_s);
        // Matched by line position: d.line is an index into the order's items and a dish knows the
        // indexes it covers. A dish taken off whole has -1 and is handled by its own loop further
        // down.
        const auto reduced =
            std::find_if(reducedList.cbegin(), reducedList.cend(),
                         [&dish](const ReducedDish &d) { return dish.positions.contains(d.line); });
        if (reduced != reducedList.cend()) {
            // Units the kitchen has were taken off: the count is what is still wanted.
            auto *nameRow = new QHBoxLayout;
            nameRow->setSpacing(6);
            nameRow->addWidget(nameLabel, 1);
            // Never elided: the name beside it gives way, not the tag the cook must read.
            QLabel *tag = label(reducedText(reduced->takenOff), this, c.error, 10.5, 700, false);
            tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            tag->setObjectName(u"reducedTag"_s);
            tag->setAccessibleName(u"Reduced by "_s + QString::number(reduced->takenOff));
            nameRow->addWidget(tag, 0, Qt::AlignVCenter);
            if (dish.isAdded()) {
                auto *added = new AddedTag(dish, this);
                // Set before the tag's first setNow(), which measures its width in this font.
                added->setFont(monoFont(10, 700));
                nameRow->addWidget(added, 0, Qt::AlignVCenter);
                m_addedTags << added;
            }
            texts->addLayout(nameRow);
        } else if (dish.isAdded()) {
            auto *nameRow = new QHBoxLayout;
            nameRow->setSpacing(6);
            nameRow->addWidget(nameLabel, 1);
            auto *tag = new AddedTag(dish, this);
            tag->setFont(monoFont(10, 700));
            nameRow->addWidget(tag, 0, Qt::AlignVCenter);
            m_addedTags << tag;
            texts->addLayout(nameRow);
        } else {
            texts->addWidget(nameLabel);
        }
        if (!item.addOns.isEmpty()) {
            QLabel *addOns = label(addOnsText(item), this, c.accent, 11.5, 500);
            addOns->setObjectName(u"itemAddOns"_s);
            texts->addWidget(addOns);
        }
        const QString notes = item.specialNotes.value_or(QString());
        if (!notes.isEmpty()) {
            QLabel *noteLabel = label(notes, this, c.textSecondary, 11.5, 400);
            QFont f = noteLabel->font();
            f.setItalic(true);
            noteLabel->setFont(f);
            noteLabel->setObjectName(u"itemNotes"_s);
            QWidget *line = iconLine(BoardIcons::comment, c.textSecondary, noteLabel, this);
            line->findChild<QWidget *>()->installEventFilter(marks);
            texts->addWidget(line);
        }
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
    // A dish taken off whole stays, struck through, so the kitchen stops cooking it.
    for (const ReducedDish &dish : reducedList) {
        if (dish.line >= 0)
            continue;
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel *qty = label(QString::number(dish.takenOff) + u" x"_s, this, c.textSecondary, 13,
                            600, false, true);
        qty->setObjectName(u"takenOffQty"_s);
        QLabel *nameLabel =
            label(takenOffName(m_inputs, dish.kind), this, c.textSecondary, 13.5, 600);
        nameLabel->setObjectName(u"takenOffName"_s);
        for (QLabel *struck : {qty, nameLabel}) {
            QFont f = struck->font();
            f.setStrikeOut(true);
            struck->setFont(f);
        }
        QLabel *tag = label(reducedText(dish.takenOff), this, c.error, 10.5, 700, false);
        tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        tag->setObjectName(u"reducedTag"_s);
        tag->setAccessibleName(u"Taken off"_s);
        row->addWidget(qty, 0, Qt::AlignTop);
        row->addWidget(nameLabel, 1);
        row->addWidget(tag, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    // The shown dishes are a subset of the sent ones, so the difference cannot be negative. Dishes
    // taken off whole are in neither number, as they have rows of their own.
    if (const qsizetype hidden = sentDishCount(order) - shown.size(); hidden > 0) {
        QLabel *more = label(moreItemsText(int(hidden)), this, c.accent, 11.5, 600);
        more->setObjectName(u"moreItems"_s);
        column->addWidget(more);
    }

    if (type == OrderType::delivery) {
        const QString rider = order.context.riderName.value_or(QString());
        QLabel *riderLabel =
            label(rider.isEmpty() ? u"No rider assigned"_s : u"Rider: "_s + rider, this,
                  rider.isEmpty() ? c.textSecondary : c.textPrimary, 12, 500);
        riderLabel->setObjectName(u"riderLine"_s);
        QWidget *line = iconLine(BoardIcons::twoWheeler, c.textSecondary, riderLabel, this);
        line->findChild<QWidget *>()->installEventFilter(marks);
        column->addWidget(line);
    }
    const QString comments = order.comments.value_or(QString());
    if (!comments.trimmed().isEmpty()) {
        QLabel *comment = label(comments, this, c.textPrimary, 12, 400, false);
        comment->setObjectName(u"commentLine"_s);
        comment->setWordWrap(true);
        // Room for two wrapped lines and 2 spare pixels; a longer comment is cut here and does not
        // stretch the card.
        comment->setMaximumHeight(comment->fontMetrics().lineSpacing() * 2 + 2);
        QWidget *line = iconLine(BoardIcons::comment, c.accent, comment, this);
        line->findChild<QWidget *>()->installEventFilter(marks);
        column->addWidget(line);
    }

    // Footer: details and cancel, then the next step.
    column->addSpacing(2);
    auto *tools = new QHBoxLayout;
    tools->setSpacing(4);
    tools->addStretch(1);
    m_details = new FlatIconButton(BoardIcons::eye, c.textSecondary, this);
    m_details->setObjectName(u"viewDetails"_s);
    m_details->setToolTip(u"View Details"_s);
    m_details->setOnTap([this] { openDetails(); });
    tools->addWidget(m_details);
    m_cancel = new FlatIconButton(BoardIcons::close, c.error, this);
    m_cancel->setObjectName(u"cancelOrder"_s);
    m_cancel->setToolTip(u"Cancel Order"_s);
    // The lambda looks up the action at the moment of the tap, and a card without one ignores the
    // tap. The primary button works the same way.
    m_cancel->setOnTap([this] {
        if (m_inputs.cancelAction)
            m_inputs.cancelAction();
    });
    tools->addWidget(m_cancel);
    column->addLayout(tools);
    m_primary = new FlatDialogButton(m_inputs.primaryLabel, FlatDialogButton::Primary, this);
    m_primary->setObjectName(u"primaryAction"_s);
    m_primary->setIcon(DocketOrderTile::primaryIconFor(m_inputs.primaryLabel));
    m_primary->setMinimumHeight(38);
    m_primary->setOnTap([this] {
        if (m_inputs.primaryAction)
            m_inputs.primaryAction();
    });
    column->addWidget(m_primary);
    // Has to stay last: it fills the two empty labels and then calls refreshNames(), which uses
    // all three buttons.
    setTicketNumber(m_inputs.ticketNumber, m_inputs.numberShared);
}

// Rebuilds the spoken names of the card and its buttons. Each button name ends with the place or
// ticket, as "Cancel Order" alone would sound the same on every card. Added and reduced dishes are
// read from the whole order, so those hidden behind the "more items" line are named too.
void OrderTile::refreshNames()
{
    const RestaurantOrder &order = m_inputs.order;
    QString who = secondaryIdentifier(order, m_inputs.ticketNumber);
    // When the number is shared, "KOT #12" alone would not tell two cards apart, so the order id
    // is appended. A table, room or address needs no such help, hence the comparison with the
    // fallback wording of secondaryIdentifier().
    if (m_inputs.numberShared && who == u"KOT #"_s + m_inputs.ticketNumber)
        who += u", "_s + order.orderId;
    m_primary->setAccessibleName(m_inputs.primaryLabel + u", "_s + who);
    m_details->setAccessibleName(u"View Details, "_s + who);
    m_cancel->setAccessibleName(u"Cancel Order, "_s + who);
    QString name = headerName(order) + u", "_s + who + u", "_s +
                   OrderStatusTheme::labelFor(order.status) + u", "_s + m_elapsed;
    QStringList added;
    for (const KitchenDish &dish : kitchenDishes(order))
        if (dish.isAdded())
            added << QString::number(dish.addedUnits) + u" x "_s + dish.line.product.name;
    if (!added.isEmpty())
        name += u", added: "_s + added.join(u", "_s);
    QStringList reduced;
    for (const ReducedDish &dish : reducedDishes(order))
        reduced << QString::number(dish.takenOff) + u" x "_s +
                       (dish.line >= 0 ? order.items.at(dish.line).product.name
                                       : takenOffName(m_inputs, dish.kind)) +
                       (dish.line >= 0 ? u" taken off"_s : u" taken off, none left"_s);
    if (!reduced.isEmpty())
        name += u", reduced: "_s + reduced.join(u", "_s);
    setAccessibleName(name);
}

void OrderTile::setTicketNumber(const QString &number, bool shared)
{
    m_inputs.ticketNumber = number;
    m_inputs.numberShared = shared;
    const QString id = m_inputs.order.orderId + u" · KOT #"_s + number;
    m_idLine->setText(id);
    m_secondary->setText(secondaryIdentifier(m_inputs.order, number));
    refreshNames();
}

// Stores without repainting, because the card shows no prices; openDetails() passes the values on
// to the sheet.
void OrderTile::setTotals(const OrderTotals &totals, bool gstEnabled, double gstRate)
{
    m_inputs.totals = totals;
    m_inputs.gstEnabled = gstEnabled;
    m_inputs.gstRate = gstRate;
}

void OrderTile::setNow(const QDateTime &now)
{
    if (now == m_now)
        return;
    m_now = now;
    // Runs before the early return below: an added line counts from its own time, so its tag can
    // change while the order's elapsed text stays the same. The cast holds because build() puts
    // nothing but AddedTag widgets into this list.
    for (QWidget *tag : std::as_const(m_addedTags))
        static_cast<AddedTag *>(tag)->setNow(now);
    const QString elapsed =
        DocketOrderTile::formatElapsed(OrderStatusTheme::timedFrom(m_inputs.order), now);
    const bool overdue = OrderStatusTheme::isOverdue(m_inputs.order, now);
    if (elapsed == m_elapsed && overdue == m_overdue)
        return;
    const bool look = overdue != m_overdue;
    m_elapsed = elapsed;
    m_overdue = overdue;
    static_cast<ElapsedChip *>(m_chip)->set(elapsed, overdue);
    refreshNames();
    // The chip repaints itself in set(); the card needs a repaint just when the overdue state
    // flips, as that changes the colour and thickness of its border.
    if (look)
        update();
}

QStringList OrderTile::shownTexts() const
{
    QStringList texts;
    for (QLabel *l : findChildren<QLabel *>())
        texts << l->text();
    for (QWidget *w : findChildren<QWidget *>()) {
        // Pill and AddedTag have no Q_OBJECT macro, so Qt's own lookup cannot tell them from other
        // widgets and dynamic_cast has to. The elapsed chip is neither a label nor one of these,
        // so its text is not in the list.
        if (auto *pill = dynamic_cast<Pill *>(w))
            texts << pill->text();
        else if (auto *tag = dynamic_cast<AddedTag *>(w))
            texts << tag->text();
    }
    return texts;
}

QColor OrderTile::addedTagTextColor()
{
    return colors().warning;
}

QColor OrderTile::addedTagFill()
{
    return colors().warningContainer;
}

QColor OrderTile::aggregatorBadgeColor() const
{
    // An invalid colour means that the order came without a platform and has no badge.
    return m_aggregator ? static_cast<Pill *>(m_aggregator)->color() : QColor();
}

QColor OrderTile::borderColor() const
{
    const AppSemanticColors &c = colors();
    return m_overdue ? withOpacity(c.error, 0.40) : c.border;
}

void OrderTile::openDetails()
{
    const OrderTotals &t = m_inputs.totals;
    // Passes m_now, so the sheet opens with the same moment the card was last set to.
    ScaledOrderDetailsSheet::show(this, m_inputs.gstEnabled, m_inputs.order, t.gst,
                                  m_inputs.gstRate, t.serviceCharge, t.subtotal, t.total, t.roundOff,
                                  m_now);
}

void OrderTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppSemanticColors &c = colors();
    // Moved in by half a pixel so that the one-pixel border is centred on pixels and stays sharp
    // and inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(borderColor(), m_overdue ? 1.4 : 1.0));
    p.setBrush(c.surface);
    p.drawRoundedRect(frame, 6, 6);
    // The footer's top border.
    const double y = m_details->geometry().top() - 5.5;
    p.setPen(QPen(c.border, 1));
    p.drawLine(QPointF(1, y), QPointF(width() - 1, y));
}
