/*
 * Draws the strips around a cart (order type, table and top tabs, list header, empty state, price
 * breakdown) and asks before a clear. The owner pushes state in through setters and taps go out
 * through std::function callbacks. A tap changes neither the selection nor the table number shown
 * here, so the owner has to answer it with the matching setter call. The painted parts read the
 * theme colours on each paint, while the price panel builds its child labels anew on each
 * setFigures call. The clear dialog is awaited as a coroutine and yields a bool; emptying the cart
 * is left to the caller.
 */
#include "features/billing/ui/cart_strips.h"

#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/widgets/accessible_choice.h"
#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "features/billing/ui/billing_look.h"
#include "design/widgets/themed_label.h"

#include <QtMath>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// fromRgb ignores the alpha byte, so both colours are opaque and the translucent uses go through
// withOpacity.
const QColor firebrick = QColor::fromRgb(0xFFB22222);
const QColor amber = QColor::fromRgb(0xFFFFB300);

constexpr AppIcon personOutline{0xe7ff};
constexpr AppIcon groupIcon{0xe7ef};
constexpr AppIcon playlistAdd{0xe03b};
constexpr AppIcon removeShoppingCart{0xe928};
constexpr AppIcon shoppingBag{0xf1cc, true};
constexpr AppIcon deleteIcon{0xe872};

QFont stripFont(double px, int weight, double spacing = 0)
{
    return designFont(FontFamilies::outfit, px, weight, spacing);
}

// Looked up on each call rather than kept in a constant, so a repaint picks up the theme in force
// at that moment.
QColor muted()
{
    return AppThemeContext::semanticColors().textSecondary;
}

} // namespace

// --- OrderTypeTabs -------------------------------------------------------------------------------

OrderTypeTab::OrderTypeTab(const QString &label, QWidget *parent)
    : KitButton(parent), m_fill(this, AnimatedReal{0})
{
    setText(label);
    setAccessibleName(label);
    AccessibleChoice::mark(this, AccessibleChoice::oneOf);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The flag flips at once, while m_fill runs towards 1 or 0. In paintEvent the font weight
// therefore changes directly and the colours follow with the animation.
void OrderTypeTab::setSelected(bool selected)
{
    m_selected = selected;
    AccessibleChoice::setChosen(this, selected);
    m_fill.retarget(AnimatedReal{selected ? 1.0 : 0.0}, 200);
    update();
}

QSize OrderTypeTab::sizeHint() const
{
    // The tab expands sideways, so 90 is only a starting width, but its vertical policy is Fixed
    // and the 36 is the height it gets.
    return QSize(90, 36); // 42 base units
}

void OrderTypeTab::paintEvent(QPaintEvent *)
{
    // t is how far the tab is filled, from 0 to 1. At 0.5 the red lies at half opacity and the
    // text colour is halfway between the muted shade and white, so the label stays in step with
    // its background.
    const double t = m_fill.current().value;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (t > 0)
        painter.fillRect(rect(), withOpacity(firebrick, t));
    // The hover wash is for tabs that are not selected. One that was just deselected can show it
    // on top of the fading red.
    if (!m_selected && isHovered())
        painter.fillRect(rect(), withOpacity(firebrick, 0.06));
    if (t > 0)
        painter.fillRect(QRectF(0, height() - 3, width(), 3), firebrick.darker(130));
    painter.setFont(stripFont(13, m_selected ? 700 : 500));
    painter.setPen(lerpColor(muted(), Qt::white, t));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// Each tab's handler keeps its own copy of onSelect together with its position. The callback is
// thus fixed at construction, and an empty one makes taps do nothing.
OrderTypeTabs::OrderTypeTabs(std::function<void(int)> onSelect, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"orderTypeTabs"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    const QString labels[] = {u"Dine In"_s, u"Takeaway"_s, u"Delivery"_s};
    for (int i = 0; i < 3; ++i) {
        auto *tab = new OrderTypeTab(labels[i]);
        tab->setObjectName(u"orderType_%1"_s.arg(i));
        tab->setOnTap([onSelect, i] {
            if (onSelect)
                onSelect(i);
        });
        row->addWidget(tab, 1);
        m_tabs.append(tab);
    }
    // Runs after the loop because it walks m_tabs. It marks the first tab without calling
    // onSelect, so the owner hears of taps only.
    setSelected(0);
}

// Setting every tab, not just the new one, keeps at most one selected. A position outside 0 to 2
// leaves none selected, yet selected() still returns it.
void OrderTypeTabs::setSelected(int position)
{
    m_selected = position;
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs.at(i)->setSelected(i == position);
}

void OrderTypeTabs::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(c.surface);
    // The one-pixel pen is centred on the path, so the half-pixel inset keeps the whole outline
    // inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // Thin rules between the tabs (none after the last).
    for (int i = 0; i + 1 < m_tabs.size(); ++i) {
        // QRect::right() is the last column inside the tab, so one further is the gap left by the
        // layout spacing of 1. At a width of 304 each tab is 100 wide: the first covers columns 1
        // to 100, the rule is drawn in 101 and the second tab starts at 102.
        const int x = m_tabs.at(i)->geometry().right() + 1;
        painter.fillRect(QRect(x, 1, 1, height() - 2), c.border);
    }
}

// --- CartTopTabs ---------------------------------------------------------------------------------

TableChip::TableChip(QWidget *parent) : KitButton(parent)
{
    setObjectName(u"tableChip"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Goes through the setter so that the accessible name and tooltip are filled in from the
    // start; 0 stands for no table.
    setTableNumber(0);
}

// m_number has to be stored first, because shownText reads it. The accessible name comes from that
// same text, so it matches what the chip shows even though paintEvent draws the word and the
// number separately.
void TableChip::setTableNumber(int number)
{
    m_number = number;
    setAccessibleName(shownText());
    setToolTip(number ? u"Change table"_s : u"Assign Table"_s);
    update();
}

QString TableChip::shownText() const
{
    return m_number ? u"Table %1"_s.arg(m_number) : u"Assign Table"_s;
}

QSize TableChip::sizeHint() const
{
    return QSize(78, 49);
}

void TableChip::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the hinted 78 by 49 this leaves a box of 68 by 37; the texts and the icon below are
    // placed relative to it, not to the widget.
    const QRectF box = QRectF(rect()).adjusted(6, 6, -4, -6);
    const QColor tint = m_number ? firebrick : muted();
    painter.setPen(QPen(withOpacity(tint, isHovered() ? 0.8 : 0.45), 1));
    painter.setBrush(withOpacity(tint, isHovered() ? 0.10 : 0.05));
    painter.drawRoundedRect(box, 8, 8);
    if (m_number) {
        painter.setPen(c.textSecondary);
        painter.setFont(stripFont(10, 600, 0.6));
        painter.drawText(box.adjusted(0, 3, 0, 0), Qt::AlignHCenter | Qt::AlignTop, u"Table"_s);
        // The red keeps the chip's tint and border; the number takes a readable shade of it.
        painter.setPen(BillingLook::readableOn(firebrick, lerpColor(c.surface, firebrick, 0.10)));
        painter.setFont(stripFont(18, 800));
        // Taking 10 off the top moves the centre down by 5, which makes room for the word above
        // the number.
        painter.drawText(box.adjusted(0, 10, 0, 0), Qt::AlignCenter, QString::number(m_number));
    } else {
        AppIcons::paint(painter, AppIcons::add, QRectF(box.left(), box.top() + 2, box.width(), 18),
                        16, c.textSecondary);
        painter.setPen(c.textSecondary);
        painter.setFont(stripFont(10, 600));
        // The text gets the part of the box below the icon and may wrap, since the chip's width is
        // fixed.
        painter.drawText(box.adjusted(2, 18, -2, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         u"Assign Table"_s);
    }
}

CartTopTab::CartTopTab(int number, AppIcon icon, const QString &label, const QString &tooltip,
                       QWidget *parent)
    : KitButton(parent), m_number(number), m_icon(icon), m_bar(this, AnimatedReal{0})
{
    setText(label);
    setAccessibleName(label);
    setToolTip(tooltip);
    setObjectName(u"topTab_"_s + label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CartTopTab::setSelected(bool selected)
{
    m_selected = selected;
    refreshState();
}

// The one place that picks the height of the underline: 3 when selected, 1 when only hovered,
// otherwise 0. setSelected comes through here too, so a selected tab keeps its full bar while the
// pointer enters and leaves.
void CartTopTab::refreshState()
{
    KitButton::refreshState();
    m_bar.retarget(AnimatedReal{m_selected ? 3.0 : isHovered() ? 1.0 : 0.0}, 200);
}

QSize CartTopTab::sizeHint() const
{
    return QSize(60, 49); // 58 base units
}

void CartTopTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool lit = m_selected || isHovered();
    const QColor color = lit ? amber : muted();
    AppIcons::paint(painter, m_icon, QRectF(0, 4, width(), 22), 19, color);
    painter.setPen(color);
    painter.setFont(stripFont(11, m_selected ? 700 : 500));
    painter.drawText(QRectF(0, 26, width(), 15), Qt::AlignCenter, text());
    const double bar = m_bar.current().value;
    if (bar > 0) {
        // The bar is 28 wide but never more than half the tab: a tab 60 wide gets 28, one 40 wide
        // gets 20.
        const double w = std::min(28.0, width() * 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_selected ? amber : withOpacity(amber, 0.5));
        // The bottom edge stays 4 above the widget's and the bar grows upwards. At height 49 and
        // full size it covers 42 to 45, just under the label, which ends at 41.
        painter.drawRoundedRect(QRectF((width() - w) / 2, height() - 4 - bar, w, bar), 1, 1);
    }
}

// The chip and tabs are created without a parent; adding them to the row makes them children of
// this widget, which then owns them.
CartTopTabs::CartTopTabs(QWidget *parent) : QWidget(parent), m_chip(new TableChip)
{
    setObjectName(u"cartTopTabs"_s);
    setFixedHeight(49);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The handlers capture this and look in m_actions at tap time, so actions set or replaced
    // after construction take effect without rewiring. Each one is tested first because an unset
    // std::function would throw when called.
    m_chip->setOnTap([this] {
        if (m_actions.onTable)
            m_actions.onTable();
    });
    row->addWidget(m_chip);
    struct Spec
    {
        AppIcon icon;
        QString label;
        QString tooltip;
    };
    const Spec specs[] = {{personOutline, u"Customer"_s, u"Customer Details"_s},
                          {groupIcon, u"Guest"_s, u"Guest Info"_s},
                          {playlistAdd, u"Add"_s, u"Add Item"_s},
                          {removeShoppingCart, u"Clear"_s, u"Clear Cart (F4)"_s}};
    for (int i = 0; i < 4; ++i) {
        // Numbers start at 1 and follow the order of specs. The tap handler branches on them and
        // tab() subtracts 1 to index m_tabs, so reordering the entries changes what each tab does.
        const int number = i + 1;
        auto *tab = new CartTopTab(number, specs[i].icon, specs[i].label, specs[i].tooltip);
        tab->setOnTap([this, number] {
            // Only the first two tabs report a number for selection; the third and fourth are
            // plain commands with their own callbacks.
            if (number <= 2) {
                if (m_actions.onTab)
                    m_actions.onTab(number);
            } else if (number == 3) {
                if (m_actions.onAddItem)
                    m_actions.onAddItem();
            } else if (m_actions.onClear) {
                m_actions.onClear();
            }
        });
        row->addWidget(tab, 1);
        m_tabs.append(tab);
    }
}

// A number that matches no tab, such as 0, clears the selection.
void CartTopTabs::setSelectedTab(int number)
{
    for (CartTopTab *tab : std::as_const(m_tabs))
        tab->setSelected(tab->number() == number);
}

void CartTopTabs::setTableNumber(int number)
{
    m_chip->setTableNumber(number);
}

// --- CartItemsHeader, CartEmptyState ----------------------------------------------------------

CartItemsHeader::CartItemsHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"cartItemsHeader"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CartItemsHeader::sizeHint() const
{
    return QSize(300, 26);
}

void CartItemsHeader::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    // The light theme uses a fixed grey and the dark one the theme's raised surface, the same pair
    // as behind the icon in CartEmptyState.
    const QColor band =
        AppThemeContext::isDarkMode() ? c.surfaceElevated : QColor::fromRgb(0xFFF1F2F4);
    painter.fillRect(rect(), band);
    painter.fillRect(QRect(0, height() - 1, width(), 1), c.border);
    painter.setPen(c.textSecondary);
    painter.setFont(stripFont(11, 700, 0.8));
    // The columns are laid out from the right edge inwards, so extra width goes to the item names.
    // At a width of 300 the price spans 218 to 290, the quantity 123 to 210, and the heading for
    // the names runs from 44 to 117.
    const int right = width() - 10;
    const QRect price(right - CartColumns::priceWidth, 0, CartColumns::priceWidth, height());
    const QRect qty(price.left() - 8 - CartColumns::quantityWidth, 0, CartColumns::quantityWidth,
                    height());
    painter.drawText(QRect(44, 0, qty.left() - 50, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     u"ITEMS"_s);
    painter.drawText(qty, Qt::AlignCenter, u"QTY."_s);
    painter.drawText(price, Qt::AlignRight | Qt::AlignVCenter, u"PRICE"_s);
}

CartEmptyState::CartEmptyState(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"cartEmptyState"_s);
    setAccessibleName(u"Cart is empty"_s);
}

QSize CartEmptyState::sizeHint() const
{
    return QSize(300, 220);
}

void CartEmptyState::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre sits 30 above the middle to leave room for the two lines of text, which are
    // placed from the badge's bottom edge. At 220 high the badge covers 44 to 116, the title
    // starts at 130 and the hint at 156.
    const QPointF centre(width() / 2.0, height() / 2.0 - 30);
    const QRectF badge(centre.x() - 36, centre.y() - 36, 72, 72);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppThemeContext::isDarkMode() ? c.surfaceElevated
                                                   : QColor::fromRgb(0xFFF1F2F4));
    painter.drawEllipse(badge);
    AppIcons::paint(painter, shoppingBag, badge, 34, c.textSecondary);
    painter.setPen(c.textPrimary);
    painter.setFont(stripFont(16, 700));
    painter.drawText(QRectF(0, badge.bottom() + 14, width(), 24), Qt::AlignCenter,
                     u"Cart is empty"_s);
    painter.setPen(c.textSecondary);
    painter.setFont(stripFont(12.5, 400));
    painter.drawText(QRectF(10, badge.bottom() + 40, width() - 20, 20), Qt::AlignCenter,
                     u"Add items from the menu to get started"_s);
}

// --- PriceBreakdownPanel ---------------------------------------------------------------------------

PriceBreakdownPanel::PriceBreakdownPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"priceBreakdown"_s);
    setFixedHeight(136); // 160 base units
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // This is the layout of the scrolled inner widget, not of the panel. setFigures empties and
    // refills it, while the scroll area around it stays.
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(12, 8, 12, 8);
    m_column->setSpacing(4);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}

QString PriceBreakdownPanel::amountText(double amount)
{
    const QString magnitude = QString::number(Money::round(std::abs(amount)), 'f', 2);
    // The sign is decided on the formatted text, so a tiny negative such as -0.001 does not appear
    // as minus zero. With the sign put before the currency mark, -12.5 becomes -₹12.50.
    const bool negative = amount < 0 && magnitude != u"0.00"_s;
    return (negative ? u"-"_s : QString()) + u"₹"_s + magnitude;
}

// Adds one label and amount pair to the layout and records the same texts in m_rows, so rows()
// matches what is on screen. Colours are written into style sheets from the theme at this moment.
// The total flag adds padding, larger type and a tinted box.
void PriceBreakdownPanel::addRow(const QString &label, double amount, const QColor &color,
                                 bool total)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QString text = amountText(amount);
    m_rows.append({label, text});
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(total ? 10 : 0, total ? 6 : 0, total ? 10 : 0, total ? 6 : 0);
    auto *name = new QLabel(label);
    // Plain text stops QLabel from reading a label that looks like markup as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(stripFont(total ? 14 * 1.15 : 13 * 1.15, total ? 700 : 500));
    name->setStyleSheet(u"color: %1; background: transparent;"_s.arg(c.textPrimary.name()));
    auto *value = new QLabel(text);
    // The name contains the full label, so a discount row's name changes with its value, as in
    // "amount_Discount (10%)".
    value->setObjectName(u"amount_"_s + label);
    value->setTextFormat(Qt::PlainText);
    value->setFont(stripFont(total ? 16 * 1.15 : 13.5 * 1.15, 700));
    value->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color.name()));
    line->addWidget(name, 1);
    line->addWidget(value);
    if (total) {
        row->setObjectName(u"totalBox"_s);
        // The selector names the box itself, so the background does not cascade to the labels
        // inside. HexArgb is needed because the default colour name drops the alpha and would give
        // a solid fill.
        row->setStyleSheet(u"QWidget#totalBox { background: %1; border-radius: 8px; }"_s.arg(
            withOpacity(AppThemeContext::colorScheme().primary, 0.08).name(QColor::HexArgb)));
    }
    m_column->addWidget(row);
}

// Shows the figures as given and works out none of them; subtotal, discount, tax and total have to
// agree before they arrive here. Rows that do not apply are left out, so their number varies from
// call to call.
void PriceBreakdownPanel::setFigures(const Figures &f)
{
    // takeAt hands the item over without deleting its widget, so both are deleted here, the widget
    // first because it is reached through the item. The stretch at the end has no widget, and
    // deleting the null pointer does nothing.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Cleared along with the layout, otherwise rows() would still list the previous bill. The
    // heading, the rule and the GST note bypass addRow and never appear in it.
    m_rows.clear();
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *heading = new ThemedLabel(u"PRICE BREAKDOWN"_s, &AppSemanticColors::textSecondary);
    heading->setTextStyle(11, 700, 0.9);
    m_column->addWidget(heading);
    auto *rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setStyleSheet(u"background: %1;"_s.arg(c.border.name()));
    m_column->addWidget(rule);

    addRow(u"Subtotal"_s, f.subtotal, c.textPrimary);
    // Tests the discount's entered value, not the amount taken off. A 10 percent discount with a
    // discountAmount of 20 gives the label "Discount (10%)" and, through the minus sign below,
    // -₹20.00.
    if (f.discount.value != 0) {
        const QString value = QString::number(Money::round(f.discount.value, 0), 'f', 0);
        const QString label = f.discount.discountType == DiscountType::percentage
                                  ? u"Discount (%1%)"_s.arg(value)
                                  : u"Discount (₹%1)"_s.arg(value);
        addRow(label, -f.discountAmount, c.error);
        addRow(u"Subtotal after Discount"_s, f.subtotalAfterDiscount, c.textPrimary);
    }
    // gstEnabled comes first: with it set, the GST row appears even if gstinMissing is true. With
    // both false the panel says nothing about GST.
    if (f.gstEnabled) {
        addRow(u"GST (%1%)"_s.arg(QString::number(Money::round(f.gstPercent, 0), 'f', 0)),
               f.gstAmount, c.textPrimary);
    } else if (f.gstinMissing) {
        // A bill without GST says why, so nobody takes it for a till that forgot the tax.
        auto *why = new QLabel(QString::fromUtf8(NoGstinNote));
        why->setObjectName(u"noGstinNote"_s);
        why->setTextFormat(Qt::PlainText);
        why->setWordWrap(true);
        why->setFont(stripFont(11.5 * 1.15, 500));
        why->setStyleSheet(u"color: %1; background: transparent;"_s.arg(c.textSecondary.name()));
        m_column->addWidget(why);
    }
    // The percentage decides whether the row appears, so a charge whose amount is 0 is still
    // listed.
    if (f.serviceChargePercent > 0)
        addRow(u"Service Charge"_s, f.serviceChargeAmount, c.textPrimary);
    // Rounding can go either way; a negative value shows with a minus sign.
    if (f.roundOff != 0)
        addRow(u"Round Off"_s, f.roundOff, c.warning);
    addRow(u"TOTAL"_s, f.total, AppThemeContext::colorScheme().primary, true);
    // Takes up spare height so that a short list stays at the top instead of spreading out.
    m_column->addStretch(1);
}

// --- ScaledClearCartDialog -------------------------------------------------------------------------

namespace {

// The round badge at the top of the clear dialog: the bin icon in the theme's error colour over a
// faint disc of the same colour.
class DeleteBadge final : public QWidget
{
public:
    DeleteBadge() { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor error = AppThemeContext::semanticColors().error;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(error, 0.12));
        painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
        AppIcons::paint(painter, deleteIcon, rect(), 30, error);
    }
};

} // namespace

ScaledClearCartDialog::ScaledClearCartDialog(QWidget *parent)
    : KavrelDialogShell(u"Clear Cart"_s, parent)
{
    setObjectName(u"clearCartDialog"_s);
    auto *content = new QWidget;
    content->setFixedWidth(323); // 380 base units
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 16);
    column->setSpacing(8);
    column->addWidget(new DeleteBadge, 0, Qt::AlignHCenter);
    auto *line1 = new ThemedLabel(u"This will remove all items from your cart."_s,
                                  &AppSemanticColors::textPrimary);
    line1->setTextStyle(13.5, 500);
    line1->setAlignment(Qt::AlignCenter);
    line1->setWordWrap(true);
    auto *line2 = new ThemedLabel(u"You can’t undo this action."_s,
                                  &AppSemanticColors::textSecondary);
    line2->setTextStyle(12.5, 400);
    line2->setAlignment(Qt::AlignCenter);
    column->addWidget(line1);
    column->addWidget(line2);
    column->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary);
    cancel->setObjectName(u"cancel"_s);
    cancel->setOnTap([this] { closeWithoutValue(); });
    auto *del = new FlatDialogButton(u"Delete"_s, FlatDialogButton::Primary);
    del->setObjectName(u"delete"_s);
    DestructiveAction::mark(del);
    // The only place in this class that closes with true; Cancel closes without a value, which
    // show() turns into false.
    del->setOnTap([this] { closeWith(true); });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(del, 1);
    column->addLayout(buttons);
    setBodyWidget(content);
}

// Resumes the caller once the dialog has been answered. The context's top-level window is passed
// as parent, or none when context is null.
QCoro::Task<bool> ScaledClearCartDialog::show(QWidget *context)
{
    auto *dialog = new ScaledClearCartDialog(context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    // No answer counts as a refusal, so a caller can clear the cart on true and needs no third
    // case.
    co_return answer.has_value() && answer->toBool();
}
