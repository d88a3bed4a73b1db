/*
 * Lets the user pick one variant and a count for each add-on, with the running order and total
 * beside them. The constructor builds the fixed frame once; everything that depends on the choice
 * is filled in by redraw. A tap on a chip or a step button changes m_state and then calls redraw,
 * which throws the old chips, rows and summary lines away and builds new ones, so these small
 * widgets hold only a snapshot. handleConfirm reads the choice back from m_state and passes it to
 * one of the two actions.
 */
#include "features/billing/ui/scaled_product_customization_dialog.h"

#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/billing/ui/billing_look.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using BillingLook::pt;
using BillingLook::px;

namespace {

// Every amount of the dialog is written as everywhere else: "₹" and two decimals.
QString rupees(double amount)
{
    return Money::format(amount);
}

// The capitals are made here, once. Text set on the label later has to be put in capitals by the
// caller, as redraw does for the add-ons heading.
ThemedLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text.toUpper(), &AppSemanticColors::textSecondary, parent);
    label->setTextStyle(pt(12), 700, 0.8);
    return label;
}

// Empties a layout together with its widgets, at any depth. The delayed delete matters because
// redraw usually runs inside the tapped signal of a chip or step button that is itself being
// cleared; deleting it at once would destroy the sender in the middle of its own signal.
void clearLayout(QLayout *layout)
{
    // takeAt hands the item over to the caller, so each one has to be deleted here; it returns
    // null once the layout is empty.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide(); // gone from the screen now, deleted once the event loop is back
            w->deleteLater();
        }
        if (QLayout *inner = item->layout()) {
            // The recursion comes first because a layout does not own its widgets: deleting it
            // alone would leave its labels on the screen. The continue then keeps the same object
            // from being deleted a second time as item.
            clearLayout(inner);
            delete inner; // a nested layout is its own item
            continue;
        }
        delete item;
    }
}

// One add-on: name, price, minus, count, plus; tinted red while counted.
class AddOnRow final : public QWidget
{
public:
    // The count and the two permissions are fixed for the life of the row; a change of count shows
    // because redraw makes a new row.
    AddOnRow(const ProductAddOn &addOn, int count, bool canAdd, bool canRemove, QWidget *parent)
        : QWidget(parent), m_count(count)
    {
        setObjectName(u"addOnRow"_s);
        setAccessibleName(u"%1, %2, %3"_s.arg(addOn.name, rupees(addOn.price)).arg(count));
        setFixedHeight(qRound(px(48)));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(qRound(px(12)), 0, qRound(px(8)), 0);
        row->setSpacing(qRound(px(8)));
        auto *name = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, this);
        name->setObjectName(u"addOnName"_s);
        name->setTextStyle(pt(13.5), 500);
        // With the Ignored policy the name's own length does not count in the layout, so a long
        // name cannot push the price and the buttons out of the row.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The text is cut to a fixed width since the row has no final size yet. The style is set
        // before this, because the metrics are taken from the label's font; the tooltip keeps the
        // full name.
        name->setText(QFontMetricsF(name->font())
                          .elidedText(addOn.name, Qt::ElideRight, px(230)));
        name->setToolTip(BillingLook::plainToolTip(addOn.name));
        row->addWidget(name, 1);
        auto *price = new ThemedLabel(rupees(addOn.price), &AppSemanticColors::textSecondary, this);
        price->setTextStyle(pt(13), 500);
        row->addWidget(price);
        minus = new StepButton(BillingIcons::remove, canRemove, this);
        minus->setObjectName(u"addOnMinus"_s);
        minus->setAccessibleName(u"Remove "_s + addOn.name);
        row->addWidget(minus);
        auto *shown = new QLabel(QString::number(count), this);
        shown->setObjectName(u"addOnCount"_s);
        shown->setAlignment(Qt::AlignCenter);
        // Short counts take the same width, so the minus button does not move under the pointer
        // while counting up.
        shown->setMinimumWidth(qRound(px(24)));
        shown->setFont(designFont(FontFamilies::robotoMono, pt(14), 700));
        if (count > 0)
            shown->setStyleSheet(u"color: %1;"_s.arg(BillingLook::firebrick().name()));
        row->addWidget(shown);
        plus = new StepButton(BillingIcons::add, canAdd, this);
        plus->setObjectName(u"addOnPlus"_s);
        plus->setAccessibleName(u"Add "_s + addOn.name);
        row->addWidget(plus);
    }
    // Public so that redraw can connect the taps directly; the row itself has no signals and
    // changes no counts.
    StepButton *minus;
    StepButton *plus;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the one-pixel outline on whole pixels and inside the widget:
        // at a width of 100 the path runs from 0.5 to 99.5 and the line covers 0 to 100.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool counted = m_count > 0;
        painter.setPen(QPen(counted ? BillingLook::firebrick() : c.border, 1));
        painter.setBrush(counted ? withOpacity(BillingLook::firebrick(), 0.07)
                                 : QColor(Qt::transparent));
        painter.drawRoundedRect(box, px(8), px(8));
    }

private:
    // Used only for the tint; the number on screen is the text of the label made in the
    // constructor.
    int m_count;
};

// A thin vertical line between the panes.
class PaneLine final : public QWidget
{
public:
    explicit PaneLine(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is looked up at each paint rather than stored, so a repaint after a theme
        // change uses the new one.
        QPainter(this).fillRect(rect(), AppThemeContext::semanticColors().border);
    }
};

// The line above the total, one pixel high and as wide as its column.
class HorizontalLine final : public QWidget
{
public:
    explicit HorizontalLine(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), AppThemeContext::semanticColors().border);
    }
};

} // namespace

// --- VariantChip ------------------------------------------------------------------------------

VariantChip::VariantChip(const ProductVariant &variant, bool selected, QWidget *parent)
    : KitButton(parent), m_variant(variant), m_selected(selected)
{
    setObjectName(u"variantChip"_s);
    setFixedHeight(qRound(px(52)));
    // Ignoring the width hint, together with the equal stretch given in redraw, makes the chips of
    // a row equally wide whatever their names; a name that does not fit is cut in paintEvent.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(BillingLook::plainToolTip(variant.name));
}

// The name and price are painted, not held in labels, so this text is what describes the chip in
// words.
QString VariantChip::accessibleLabel() const
{
    return m_variant.name + u", "_s + rupees(m_variant.price);
}

QSize VariantChip::sizeHint() const
{
    return QSize(qRound(px(100)), qRound(px(52)));
}

void VariantChip::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A chosen chip looks the same with or without the pointer over it; hover changes only the
    // others.
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(BillingLook::firebrick());
    } else {
        painter.setPen(QPen(isHovered() ? c.borderStrong : c.border, 1));
        painter.setBrush(isHovered() ? withOpacity(c.textPrimary, 0.04) : QColor(Qt::transparent));
    }
    painter.drawRoundedRect(box, px(8), px(8));
    const QColor ink = m_selected ? QColor(Qt::white) : c.textPrimary;
    const QFont nameFont = designFont(FontFamilies::plexSans, pt(13), 600);
    const QFontMetricsF metrics(nameFont);
    // The inner box is split in two halves, the name at the bottom of the upper one and the price
    // at the top of the lower one, so they meet in the middle. If px left its numbers unchanged, a
    // chip 52 high would have a box of 51, an inner box of 43 and halves of 21.5.
    const QRectF inner = box.adjusted(px(6), px(4), -px(6), -px(4));
    painter.setFont(nameFont);
    painter.setPen(ink);
    painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), inner.height() / 2),
                     Qt::AlignHCenter | Qt::AlignBottom,
                     metrics.elidedText(m_variant.name, Qt::ElideRight, inner.width()));
    painter.setFont(designFont(FontFamilies::robotoMono, pt(12), 500));
    painter.setPen(m_selected ? QColor(Qt::white) : c.textSecondary);
    painter.drawText(QRectF(inner.left(), inner.center().y(), inner.width(), inner.height() / 2),
                     Qt::AlignHCenter | Qt::AlignTop, rupees(m_variant.price));
}

// --- StepButton -------------------------------------------------------------------------------

StepButton::StepButton(AppIcon icon, bool enabled, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_enabled(enabled)
{
    setFixedSize(sizeHint());
    // A click leaves the focus where it was and Tab passes the button by, which suits a widget
    // that redraw replaces after each tap.
    setFocusPolicy(Qt::NoFocus);
    // Done here because the isInteractive override is not yet in effect while the KitButton
    // constructor runs, and m_enabled is not set then.
    updateCursor();
}

QSize StepButton::sizeHint() const
{
    return QSize(qRound(px(30)), qRound(px(30)));
}

void StepButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A button is off when m_enabled is false, even if the widget itself is enabled; it then gets
    // the weaker border, a faded icon and no hover fill.
    const bool on = isInteractive();
    painter.setPen(QPen(on ? c.borderStrong : c.border, 1));
    painter.setBrush(on && isHovered() ? withOpacity(BillingLook::firebrick(), 0.10)
                                       : QColor(Qt::transparent));
    painter.drawRoundedRect(box, px(6), px(6));
    AppIcons::paint(painter, m_icon, box, px(18),
                    on ? c.textPrimary : withOpacity(c.textSecondary, 0.35));
}

// --- dialog -----------------------------------------------------------------------------------

ScaledProductCustomizationDialog::ScaledProductCustomizationDialog(
    const Product &product, const std::optional<ProductVariant> &initialVariant,
    const QList<ProductAddOn> &initialAddOns, int quantity, ConfirmAction onConfirm,
    UpdateAction onUpdate, QWidget *parent)
    : KavrelDialogShell(product.name, parent),
      m_state(product, initialVariant, initialAddOns, quantity, bool(onUpdate)),
      m_onConfirm(std::move(onConfirm)), m_onUpdate(std::move(onUpdate))
{
    // m_state has been given bool(onUpdate) before onUpdate was moved into its member. Members are
    // initialised in the order of their declaration, so m_state has to stay declared ahead of
    // m_onUpdate.
    setObjectName(u"productCustomizationDialog"_s);
    setBarrierDismissible(false);

    auto *content = new QWidget;
    // The size is fixed, so a change of variant never resizes the dialog; a long list of add-ons
    // scrolls instead.
    content->setFixedSize(qRound(px(780)), qRound(px(520)));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(content);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(qRound(px(20)), qRound(px(16)), qRound(px(16)), qRound(px(16)));
    leftColumn->setSpacing(qRound(px(10)));
    leftColumn->addWidget(heading(u"Variations"_s, left));
    m_variantRow = new QWidget(left);
    m_variantRow->setObjectName(u"variantRow"_s);
    auto *chips = new QHBoxLayout(m_variantRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(qRound(px(8)));
    // Keeps the height of one chip even for a product without variants, so the parts below stay in
    // place.
    m_variantRow->setMinimumHeight(qRound(px(52)));
    leftColumn->addWidget(m_variantRow);
    m_addOnsHeading = heading(QString(), left);
    m_addOnsHeading->setObjectName(u"addOnsHeading"_s);
    leftColumn->addWidget(m_addOnsHeading);
    auto *scroll = new QScrollArea(left);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selectors reach the scroll area and the list widget inside its viewport, but not the
    // rows in that list.
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_addOnList = new QWidget(scroll);
    m_addOnList->setObjectName(u"addOnList"_s);
    m_addOnColumn = new QVBoxLayout(m_addOnList);
    m_addOnColumn->setContentsMargins(0, 0, qRound(px(4)), 0);
    m_addOnColumn->setSpacing(qRound(px(6)));
    scroll->setWidget(m_addOnList);
    leftColumn->addWidget(scroll, 1);
    // The panes share the width 3 to 2 beside the one-pixel line: of 779 pixels about 467 go to
    // the left and 312 to the right.
    row->addWidget(left, 3);
    row->addWidget(new PaneLine(content));

    auto *right = new QWidget(content);
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(qRound(px(16)), qRound(px(16)), qRound(px(20)), qRound(px(16)));
    rightColumn->setSpacing(qRound(px(10)));
    rightColumn->addWidget(heading(u"This order"_s, right));
    m_baseLine = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, right);
    m_baseLine->setObjectName(u"baseLine"_s);
    // The member is declared as a QLabel, and setTextStyle belongs to ThemedLabel; the cast holds
    // because the label was created as one just above.
    static_cast<ThemedLabel *>(m_baseLine)->setTextStyle(pt(14), 600);
    m_baseLine->setWordWrap(true);
    rightColumn->addWidget(m_baseLine);
    m_summary = new QWidget(right);
    m_summary->setObjectName(u"addOnSummary"_s);
    m_summaryColumn = new QVBoxLayout(m_summary);
    m_summaryColumn->setContentsMargins(0, 0, 0, 0);
    m_summaryColumn->setSpacing(qRound(px(6)));
    rightColumn->addWidget(m_summary);
    // Takes up the free height, so the total and the button stay at the bottom however many
    // summary lines there are.
    rightColumn->addStretch(1);
    rightColumn->addWidget(new HorizontalLine(right));
    auto *totalRow = new QHBoxLayout;
    auto *totalLabel = new ThemedLabel(u"Total"_s, &AppSemanticColors::textPrimary, right);
    totalLabel->setTextStyle(pt(15), 700);
    totalRow->addWidget(totalLabel);
    totalRow->addStretch(1);
    m_total = new QLabel(right);
    m_total->setObjectName(u"totalAmount"_s);
    m_total->setFont(designFont(FontFamilies::robotoMono, pt(16), 700));
    totalRow->addWidget(m_total);
    rightColumn->addLayout(totalRow);
    m_confirm = new FlatDialogButton(m_state.isEditing() ? u"Update order"_s : u"Save to order"_s,
                                     FlatDialogButton::Primary, right);
    m_confirm->setObjectName(u"confirmButton"_s);
    m_confirm->setFontSize(13);
    m_confirm->setMinimumHeight(qRound(px(44)));
    connect(m_confirm, &KitButton::tapped, this, &ScaledProductCustomizationDialog::handleConfirm);
    rightColumn->addWidget(m_confirm);
    row->addWidget(right, 2);

    setBodyWidget(content);
    // Has to come last: redraw uses the layouts and labels made above, and their pointers have no
    // value before that.
    redraw();
}

// The three changes below follow one pattern: m_state decides what the new choice is, then redraw
// shows it. Changing m_state without the redraw would leave old counts and an old total on screen.
void ScaledProductCustomizationDialog::increment(const ProductAddOn &addOn)
{
    m_state.increment(addOn);
    redraw();
}

void ScaledProductCustomizationDialog::decrement(const ProductAddOn &addOn)
{
    m_state.decrement(addOn);
    redraw();
}

void ScaledProductCustomizationDialog::onVariantChanged(const ProductVariant &variant)
{
    m_state.onVariantChanged(variant);
    redraw();
}

// Passes the choice to the confirm action if there is one, otherwise to the update action; with
// neither, a tap does nothing. The two differ in order: confirm runs after the dialog has closed,
// while update runs first because its result is the value the dialog closes with.
void ScaledProductCustomizationDialog::handleConfirm()
{
    // These are copies, so they stay valid when closing takes the dialog and m_state away.
    const std::optional<ProductVariant> variant = m_state.selectedVariant();
    const QList<ProductAddOn> addOns = m_state.selectedAddOnsList();
    const int quantity = m_state.quantity();
    if (m_onConfirm) {
        // The action is copied for the same reason; after closeWithoutValue nothing here may touch
        // a member.
        const ConfirmAction confirm = m_onConfirm; // the dialog is gone while the adds run
        closeWithoutValue();
        confirm(variant, addOns, quantity);
        return;
    }
    if (m_onUpdate)
        closeWith(m_onUpdate(variant, addOns, quantity));
}

QString ScaledProductCustomizationDialog::totalText() const
{
    // Reads the label, so it gives the total as of the last redraw.
    return m_total->text();
}

// Worked out from m_state rather than read from the labels, by the same rules as the summary in
// redraw; the two have to be changed together. A price of 30 counted twice gives "×2" and the
// amount for 60, and a single one gets no "×1".
QStringList ScaledProductCustomizationDialog::summaryLines() const
{
    QStringList lines;
    for (const auto &[addOn, count] : m_state.groupedSelectedAddOns()) {
        QString line = addOn.name;
        if (count > 1)
            line += u" ×%1"_s.arg(count);
        lines.append(line + u"  "_s + rupees(addOn.price * count));
    }
    return lines;
}

// Rebuilds all that depends on the choice, from m_state alone. It can be called at any time after
// the constructor has made the frame, and calling it twice shows the same thing.
void ScaledProductCustomizationDialog::redraw()
{
    const Product &product = m_state.product();
    const std::optional<ProductVariant> &selected = m_state.selectedVariant();

    clearLayout(m_variantRow->layout());
    for (const ProductVariant &variant : product.variants) {
        // Variants are compared by id; with none selected no chip is filled.
        auto *chip = new VariantChip(variant, selected && selected->id == variant.id, m_variantRow);
        // The variant is captured by value, because the tap comes long after this loop has ended.
        // The add-on buttons below do the same.
        connect(chip, &KitButton::tapped, this,
                [this, variant] { onVariantChanged(variant); });
        static_cast<QHBoxLayout *>(m_variantRow->layout())->addWidget(chip, 1);
    }

    // A product without a chosen variant stands in with its own name. With "Large" chosen the
    // heading ends in "LARGE", while the base line below keeps "Large".
    const QString owner = selected ? selected->name : product.name;
    m_addOnsHeading->setText((u"Add-ons · "_s + owner).toUpper());

    clearLayout(m_addOnColumn);
    const QList<ProductAddOn> offered = m_state.currentVariantAddOns();
    if (offered.isEmpty()) {
        auto *none = new ThemedLabel(u"No add-ons available for this variant"_s,
                                     &AppSemanticColors::textSecondary, m_addOnList);
        none->setObjectName(u"noAddOns"_s);
        none->setTextStyle(pt(13), 400);
        none->setAlignment(Qt::AlignCenter);
        // One stretch above and one below the message centre it in the list's height.
        m_addOnColumn->addStretch(1);
        m_addOnColumn->addWidget(none);
        m_addOnColumn->addStretch(1);
    } else {
        for (const ProductAddOn &addOn : offered) {
            auto *row = new AddOnRow(addOn, m_state.countOf(addOn.id), m_state.canIncrement(addOn),
                                     m_state.canDecrement(addOn), m_addOnList);
            connect(row->plus, &KitButton::tapped, this, [this, addOn] { increment(addOn); });
            connect(row->minus, &KitButton::tapped, this, [this, addOn] { decrement(addOn); });
            m_addOnColumn->addWidget(row);
        }
        // The rows have a fixed height; this stretch takes the rest, so a few of them stay
        // together at the top.
        m_addOnColumn->addStretch(1);
    }

    m_baseLine->setText(owner + u" · "_s + rupees(m_state.basePrice()));
    clearLayout(m_summaryColumn);
    const auto grouped = m_state.groupedSelectedAddOns();
    if (grouped.isEmpty()) {
        auto *none = new ThemedLabel(u"No add-ons selected"_s, &AppSemanticColors::textSecondary,
                                     m_summary);
        none->setObjectName(u"noAddOnsSelected"_s);
        none->setTextStyle(pt(13), 400);
        m_summaryColumn->addWidget(none);
    } else {
        for (const auto &[addOn, count] : grouped) {
            // Each line is a nested layout whose labels belong to m_summary, the case clearLayout
            // handles by going into inner layouts.
            auto *line = new QHBoxLayout;
            auto *name = new ThemedLabel(count > 1 ? u"%1 ×%2"_s.arg(addOn.name).arg(count)
                                                   : addOn.name,
                                         &AppSemanticColors::textPrimary, m_summary);
            name->setObjectName(u"summaryName"_s);
            name->setTextStyle(pt(13), 500);
            name->setWordWrap(true);
            line->addWidget(name, 1);
            auto *amount = new ThemedLabel(rupees(addOn.price * count),
                                           &AppSemanticColors::textSecondary, m_summary);
            amount->setObjectName(u"summaryAmount"_s);
            amount->setTextStyle(pt(13), 500);
            line->addWidget(amount);
            m_summaryColumn->addLayout(line);
        }
    }
    // The total is taken from m_state, not added up from the lines above.
    m_total->setText(rupees(m_state.total()));
}
