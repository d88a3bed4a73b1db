/*
 * Divides a bill total among guests, evenly or by assigning each line to one guest, and answers
 * the checks that have something to pay. The state is a mode, a guest count and one guest index
 * per line; the setters change it and then call refresh(), which redraws the controls from it. The
 * preview and the answer both come from buildGroups(), so the amounts shown are the amounts
 * returned. Item rows and check rows are discarded and built again rather than updated, which is
 * why removed widgets are deleted late.
 */
#include "features/checkout/ui/scaled_split_bill_dialog.h"

#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/checkout/ui/checkout_chip.h"
#include "features/checkout/ui/checkout_field_label.h"
#include "features/checkout/ui/checkout_tint_box.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

ThemedLabel *label(const QString &text, ThemedLabel::ColorRole role, double size, int weight)
{
    auto *l = new ThemedLabel(text, role);
    l->setFont(designFont(AppThemeContext::theme().fontFamily, size, weight));
    return l;
}

// Empties a layout that holds plain widgets. takeAt() passes ownership of the item to the caller,
// and deleting the item does not delete its widget, so the two are released separately. Tapping a
// guest button leads through assignLine() and refresh() back to here, with that button's handler
// still on the stack; deleteLater() keeps the button alive until control returns to the event
// loop.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) { // a guest button may be running its own tap
            w->hide();
            // Detached at once, so the old row is no longer a child of the panel while its
            // deletion is pending.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

QString lineName(const CartItem &item)
{
    if (item.variant)
        return item.product.name + u" ("_s + item.variant->name + u")"_s;
    return item.product.name;
}

} // namespace

// --- SplitGuestButton -------------------------------------------------------------------------

SplitGuestButton::SplitGuestButton(int guest, bool assigned, QWidget *parent)
    : KitButton(parent), m_guest(guest), m_assigned(assigned)
{
    // Guests are counted from 0 in the code and from 1 on screen: guest 0 shows "1".
    setText(QString::number(guest + 1));
    setFixedSize(30, 30);
}

void SplitGuestButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QColor accent = AppThemeContext::colorScheme().primary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves a 28 by 28 circle inside the 30 by 30 button, so the outline, which is
    // drawn half outside its path, is not cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_assigned) {
        painter.setPen(QPen(accent, 1));
        painter.setBrush(accent);
    } else {
        painter.setPen(QPen(isHovered() ? c.borderStrong : c.border, 1));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(box);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(accent, 0.7), 1.5, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    painter.setFont(designFont(AppThemeContext::theme().fontFamily, 12, 700));
    painter.setPen(m_assigned ? AppThemeContext::colorScheme().onPrimary : c.textSecondary);
    painter.drawText(box, Qt::AlignCenter, text());
}

// --- ScaledSplitBillDialog --------------------------------------------------------------------

QCoro::Task<std::optional<QList<SplitGroup>>>
ScaledSplitBillDialog::show(QWidget *context, double total, QList<CartItem> items)
{
    auto *dialog = new ScaledSplitBillDialog(total, std::move(items),
                                             context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    if (!answer)
        co_return std::nullopt;
    // The type asked for must be exactly the one confirm() stores; a QVariant holding an unrelated
    // type would yield an empty list here, not an error.
    co_return answer->value<QList<SplitGroup>>();
}

// Each line starts with guest 0. The index list takes its length from m_items, since the items
// parameter has already been moved from, and it must stay as long as m_items because both are read
// with the same index.
ScaledSplitBillDialog::ScaledSplitBillDialog(double total, QList<CartItem> items, QWidget *parent)
    : KavrelDialogShell(u"Split Bill"_s, parent), m_total(total), m_items(std::move(items)),
      m_itemGuest(m_items.size(), 0)
{
    setObjectName(u"splitBillDialog"_s);
    auto *content = new QWidget;
    content->setFixedWidth(520);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    auto *modes = new QHBoxLayout;
    modes->setSpacing(8);
    m_evenChip = new CheckoutChip(u"Split Evenly"_s, true, AppThemeContext::colorScheme().primary);
    m_evenChip->setObjectName(u"modeEven"_s);
    m_evenChip->setMinimumTileHeight(40);
    m_evenChip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_evenChip->setOnTap([this] { setMode(SplitMode::even); });
    m_itemChip =
        new CheckoutChip(u"Split by Item"_s, false, AppThemeContext::colorScheme().primary);
    m_itemChip->setObjectName(u"modeByItem"_s);
    m_itemChip->setMinimumTileHeight(40);
    m_itemChip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_itemChip->setOnTap([this] { setMode(SplitMode::byItem); });
    modes->addWidget(m_evenChip);
    modes->addWidget(m_itemChip);
    column->addLayout(modes);

    auto *stepper = new QHBoxLayout;
    stepper->setSpacing(10);
    stepper->addWidget(new CheckoutFieldLabel(u"Number of guests"_s));
    stepper->addStretch(1);
    auto *minus =
        new FlatIconButton(AppIcons::remove, AppThemeContext::semanticColors().textPrimary);
    minus->setObjectName(u"fewerGuests"_s);
    minus->setAccessibleName(u"Fewer guests"_s);
    // The stepper buttons pass on the next count without checking it; setGuestCount() ignores a
    // step beyond the limits.
    minus->setOnTap([this] { setGuestCount(m_guestCount - 1); });
    m_count = label(QString(), &AppSemanticColors::textPrimary, 18, 700);
    m_count->setObjectName(u"guestCount"_s);
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setMinimumWidth(32);
    auto *plus = new FlatIconButton(AppIcons::add, AppThemeContext::semanticColors().textPrimary);
    plus->setObjectName(u"moreGuests"_s);
    plus->setAccessibleName(u"More guests"_s);
    plus->setOnTap([this] { setGuestCount(m_guestCount + 1); });
    stepper->addWidget(minus);
    stepper->addWidget(m_count);
    stepper->addWidget(plus);
    column->addLayout(stepper);

    m_itemSection = new QWidget;
    auto *itemColumn = new QVBoxLayout(m_itemSection);
    itemColumn->setContentsMargins(0, 4, 0, 0);
    itemColumn->setSpacing(6);
    itemColumn->addWidget(new CheckoutFieldLabel(u"Assign items to a guest"_s));
    m_itemScroll = new QScrollArea;
    m_itemScroll->setObjectName(u"itemScroll"_s);
    m_itemScroll->setWidgetResizable(true);
    m_itemScroll->setFrameShape(QFrame::NoFrame);
    m_itemScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *itemList = new QWidget;
    m_itemRows = new QVBoxLayout(itemList);
    m_itemRows->setContentsMargins(0, 0, 0, 0);
    m_itemRows->setSpacing(6);
    m_itemScroll->setWidget(itemList);
    m_itemScroll->viewport()->setAutoFillBackground(false);
    itemList->setAutoFillBackground(false);
    itemColumn->addWidget(m_itemScroll);
    column->addWidget(m_itemSection);

    column->addWidget(new CheckoutFieldLabel(u"Checks"_s));
    m_checkRows = new QVBoxLayout;
    m_checkRows->setSpacing(6);
    column->addLayout(m_checkRows);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary);
    cancel->setObjectName(u"cancelSplit"_s);
    cancel->setOnTap([this] { closeWithoutValue(); });
    // Created without text because refresh() writes the caption with the current number of paying
    // checks.
    m_continue = new FlatDialogButton(QString(), FlatDialogButton::Primary);
    m_continue->setObjectName(u"continueToPayment"_s);
    m_continue->setOnTap([this] { confirm(); });
    footer->addWidget(cancel);
    footer->addWidget(m_continue);
    column->addSpacing(4);
    column->addLayout(footer);

    setBodyWidget(content);
    // Has to come last: refresh() uses the chips, the count label, both row layouts and the
    // Continue button, so they must all exist by now.
    refresh();
}

ScaledSplitBillDialog::~ScaledSplitBillDialog() = default;

// Works from the current state on each call and caches nothing. The result can include guests with
// nothing to pay, which the preview shows and payingGroups() leaves out.
QList<SplitGroup> ScaledSplitBillDialog::buildGroups() const
{
    if (m_mode == SplitMode::byItem)
        return SplitBill::itemSplit(m_total, m_items, m_itemGuest, m_guestCount);
    return SplitBill::evenSplit(m_total, m_guestCount);
}

// Drops groups whose amount is zero or less. Amounts of 250, 0 and 150 give two groups, and the
// third guest's group keeps the label it got in the full split because filtering happens
// afterwards.
QList<SplitGroup> ScaledSplitBillDialog::payingGroups() const
{
    QList<SplitGroup> out;
    for (const SplitGroup &group : buildGroups())
        if (group.amount > 0)
            out.append(group);
    return out;
}

// The line assignments are left alone, so switching to an even split and back brings the same ones
// up again.
void ScaledSplitBillDialog::setMode(SplitMode mode)
{
    m_mode = mode;
    refresh();
}

void ScaledSplitBillDialog::setGuestCount(int n)
{
    // An out-of-range count changes nothing, not even the display.
    if (n < SplitBill::MinGuests || n > SplitBill::MaxGuests)
        return;
    m_guestCount = n;
    // Lines of guests who no longer exist move to the last one left. Going from 4 guests to 3
    // turns index 3 into 2 and leaves 0 to 2 as they are; going back up to 4 does not undo this.
    // It runs in even mode too, so the indices are valid whenever item mode is chosen.
    for (int &guest : m_itemGuest)
        if (guest >= n)
            guest = n - 1;
    refresh();
}

void ScaledSplitBillDialog::assignLine(int line, int guest)
{
    // Keeps each stored index between 0 and m_guestCount - 1, the range for which rebuildItems()
    // draws buttons.
    if (line < 0 || line >= m_itemGuest.size() || guest < 0 || guest >= m_guestCount)
        return;
    m_itemGuest[line] = guest;
    refresh();
}

void ScaledSplitBillDialog::confirm()
{
    const QList<SplitGroup> groups = payingGroups();
    // The same threshold that enables the Continue button in refresh(), so the dialog cannot
    // answer with fewer than two checks by any route through here.
    if (groups.size() < 2)
        return;
    closeWith(QVariant::fromValue(groups));
}

// Builds one row per line, each with a button for every guest. It relies on m_itemGuest and
// m_guestCount being settled already, as the filled button is chosen by comparing the two indices.
void ScaledSplitBillDialog::rebuildItems()
{
    clearLayout(m_itemRows);
    for (int i = 0; i < m_items.size(); ++i) {
        const CartItem &item = m_items.at(i);
        auto *row = new CheckoutTintBox(&AppSemanticColors::surfaceElevated, 1.0,
                                        &AppSemanticColors::border, 1.0);
        row->setObjectName(u"itemRow_"_s + QString::number(i));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 8, 8);
        line->setSpacing(6);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        auto *name = label(QString(), &AppSemanticColors::textPrimary, 13.5, 600);
        name->setObjectName(u"itemName_"_s + QString::number(i));
        name->setMinimumWidth(80);
        // Ignored lets the layout disregard the text's own width, so a long name cannot push the
        // guest buttons out of the fixed-width dialog; the minimum of 80 keeps some of it
        // readable.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const QString full = lineName(item);
        // Measured with the label's own font, which label() has already set. Names wider than 220
        // pixels end in an ellipsis, and the tooltip carries the whole name.
        name->setText(QFontMetrics(name->font()).elidedText(full, Qt::ElideRight, 220));
        name->setToolTip(full);
        text->addWidget(name);
        auto *qty = label(u"Qty "_s + QString::number(item.qty) + u" · "_s +
                              Money::format(SplitBill::lineTotal(item)),
                          &AppSemanticColors::textSecondary, 12, 500);
        qty->setObjectName(u"itemQty_"_s + QString::number(i));
        text->addWidget(qty);
        line->addLayout(text, 1);
        for (int g = 0; g < m_guestCount; ++g) {
            auto *button = new SplitGuestButton(g, m_itemGuest.at(i) == g);
            button->setObjectName(u"assign_"_s + QString::number(i) + u"_"_s + QString::number(g));
            button->setAccessibleName(u"Guest "_s + QString::number(g + 1) + u" for "_s + full);
            // Both indices are captured by value, since the loop variables are gone by the time of
            // the tap. They stay right because the rows are rebuilt whenever the guest count
            // changes.
            button->setOnTap([this, i, g] { assignLine(i, g); });
            line->addWidget(button);
        }
        m_itemRows->addWidget(row);
    }
}

// Brings every state-dependent control in line with the fields. The setters call it after each
// accepted change and the constructor calls it once, so it must work before the dialog is shown.
void ScaledSplitBillDialog::refresh()
{
    m_evenChip->setSelected(m_mode == SplitMode::even);
    m_itemChip->setSelected(m_mode == SplitMode::byItem);
    m_count->setText(QString::number(m_guestCount));
    m_count->setAccessibleName(u"Guests: "_s + QString::number(m_guestCount));

    m_itemSection->setVisible(m_mode == SplitMode::byItem);
    if (m_mode == SplitMode::byItem) {
        rebuildItems();
        // The new rows are not shown yet (the layout shows them from the event loop), so the
        // layout would measure them as empty: add up their own heights.
        int height = 0;
        // Spacing is added before every row but the first. Three rows of 50 with the spacing of 6
        // come to 50 + 56 + 56 = 162 and fit in full; six come to 330, so the area stops at 260
        // and scrolls.
        for (int i = 0; i < m_itemRows->count(); ++i)
            if (QWidget *row = m_itemRows->itemAt(i)->widget())
                height += row->sizeHint().height() + (i > 0 ? m_itemRows->spacing() : 0);
        m_itemScroll->setFixedHeight(std::min(260, height));
    }

    clearLayout(m_checkRows);
    const QList<SplitGroup> groups = buildGroups();
    int paying = 0;
    for (int g = 0; g < groups.size(); ++g) {
        const SplitGroup &group = groups.at(g);
        // The same test as in payingGroups(), so the number on the button equals the number of
        // checks confirm() would answer.
        const bool pays = group.amount > 0;
        paying += pays ? 1 : 0;
        auto *row = new CheckoutTintBox(pays ? &AppSemanticColors::accent : &AppSemanticColors::textSecondary,
                                        pays ? 0.08 : 0.04, nullptr, 0.0);
        row->setObjectName(u"check_"_s + QString::number(g));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        auto *name = label(group.label, &AppSemanticColors::textPrimary, 13.5, 600);
        name->setObjectName(u"checkLabel_"_s + QString::number(g));
        auto *amount = pays ? label(Money::format(group.amount), &AppSemanticColors::textPrimary, 14, 700)
                            : label(u"No items"_s, &AppSemanticColors::textSecondary, 13, 500);
        amount->setObjectName(u"checkAmount_"_s + QString::number(g));
        line->addWidget(name);
        line->addStretch(1);
        line->addWidget(amount);
        m_checkRows->addWidget(row);
    }
    m_continue->setText(u"Continue to Payment ("_s + QString::number(paying) + u")"_s);
    // With a total of zero no group has a positive amount, and the button stays disabled in either
    // mode.
    m_continue->setInteractive(paying >= 2);
    // Rows may have been added or removed, so an open panel is laid out again. During construction
    // the dialog is not visible yet and this is skipped.
    if (isVisible())
        layoutPanel();
}
