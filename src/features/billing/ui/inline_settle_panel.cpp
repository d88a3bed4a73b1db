/*
 * Collects how a bill is paid, either as one amount by one method or split over several rows, and
 * hands the discount and settle taps to callbacks. m_part and m_room decide which layout the
 * amount area has; a change of either rebuilds that area, while the typed amounts are carried
 * over. The single amount lives in its field while that is shown and in m_amountText otherwise,
 * and the split amounts live in the fields kept in m_rows. resetFields loads a total, and
 * collectSettlementEntries reads the fields back as payments. One settle button is moved from
 * layout to layout.
 */
#include "features/billing/ui/inline_settle_panel.h"

#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/themed_label.h"
#include "features/printing/receipt_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The order is that of the method buttons and of the entries in each split row's box. No label
// here may be "Part", which redrawChoices treats as the split mode.
const QList<QPair<QString, PaymentMethod>> &fullMethods()
{
    static const QList<QPair<QString, PaymentMethod>> methods{{u"Cash"_s, PaymentMethod::cash},
                                                              {u"Card"_s, PaymentMethod::card},
                                                              {u"Due"_s, PaymentMethod::due},
                                                              {u"Other"_s, PaymentMethod::other}};
    return methods;
}

const QList<QPair<QString, PaymentMethod>> &roomMethods()
{
    static const QList<QPair<QString, PaymentMethod>> methods{{u"Cash"_s, PaymentMethod::cash},
                                                              {u"UPI"_s, PaymentMethod::upi},
                                                              {u"Card"_s, PaymentMethod::card},
                                                              {u"Other"_s, PaymentMethod::other}};
    return methods;
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// An amount as typed: digits and one point with at most two decimals; no sign.
double readAmount(const QString &text, bool *ok)
{
    // ".5" reads as 0.5 and "12." as 12, while "-5", "1e3" and "1,200" set ok to false. The
    // pattern itself puts no limit on the decimals; the validator in makeAmountField does that.
    const QString trimmed = text.trimmed();
    static const QRegularExpression shape(u"^\\d*\\.?\\d*$"_s);
    if (trimmed.isEmpty() || trimmed == u"."_s || !shape.match(trimmed).hasMatch()) {
        *ok = false;
        return 0;
    }
    const double value = trimmed.toDouble(ok);
    // Catches a run of digits too long for a double, which would come out infinite.
    if (!*ok || !std::isfinite(value)) {
        *ok = false;
        return 0;
    }
    return value;
}

// A rebuilt part goes after the current event: the tapped button may be inside it.
void dropLater(QWidget *widget)
{
    if (!widget)
        return;
    // Hidden at once, since the widget would otherwise stay on screen beside its replacement until
    // the event loop deletes it.
    widget->hide();
    widget->deleteLater();
}

QCheckBox *settleCheckbox(const QString &label)
{
    auto *box = new QCheckBox(QString(label).replace(u'&', u"&&"_s)); // no mnemonic
    box->setAccessibleName(label);
    box->setCursor(Qt::PointingHandCursor);
    box->setFont(designFont(FontFamilies::plexSans, 12.5, 500));
    box->setStyleSheet(u"QCheckBox { color: %1; spacing: 6px; }"_s.arg(
        AppThemeContext::semanticColors().textPrimary.name()));
    return box;
}

} // namespace

InlineSettlePanel::InlineSettlePanel(Actions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(u"settlePanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(8);

    auto *discountRow = new QHBoxLayout;
    discountRow->setSpacing(8);
    m_discountChip = new FlatDialogButton(u"Discount"_s, FlatDialogButton::Outlined);
    m_discountChip->setObjectName(u"discountChip"_s);
    m_discountChip->setOnTap([this] {
        if (m_actions.onDiscount)
            m_actions.onDiscount();
    });
    m_discountNote = new QLabel;
    m_discountNote->setObjectName(u"discountNote"_s);
    m_discountNote->setTextFormat(Qt::PlainText);
    m_discountNote->setStyleSheet(u"color: #2E7D32; font-weight: 600;"_s);
    m_discountNote->hide();
    discountRow->addWidget(m_discountChip);
    discountRow->addWidget(m_discountNote);
    discountRow->addStretch(1);
    column->addLayout(discountRow);

    m_methodRow = new QWidget;
    m_methodRow->setObjectName(u"methodRow"_s);
    auto *methods = new QHBoxLayout(m_methodRow);
    methods->setContentsMargins(0, 0, 0, 0);
    methods->setSpacing(6);
    column->addWidget(m_methodRow);

    // Made once and not placed here: rebuildAmountArea puts it into the row that the current mode
    // calls for, and moves it again on each rebuild.
    m_settle = new FlatDialogButton(u"Settle & Save"_s, FlatDialogButton::Primary);
    m_settle->setObjectName(u"settleAndSave"_s);
    m_settle->setOnTap([this] {
        if (m_hasLines && m_actions.onSettle)
            m_actions.onSettle();
    });

    m_amountArea = new QWidget;
    m_amountArea->setObjectName(u"amountArea"_s);
    m_amountLayout = new QVBoxLayout(m_amountArea);
    m_amountLayout->setContentsMargins(0, 0, 0, 0);
    m_amountLayout->setSpacing(6);
    column->addWidget(m_amountArea);

    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(14);
    boxes->addStretch(1);
    m_itsPaid = settleCheckbox(u"It's Paid"_s);
    m_whatsApp = settleCheckbox(u"Send Bill via WhatsApp"_s);
    m_printBill = settleCheckbox(u"Print Bill"_s);
    m_printKotBill = settleCheckbox(u"Print KOT & Bill"_s);
    for (QCheckBox *box : {m_itsPaid, m_whatsApp, m_printBill, m_printKotBill})
        boxes->addWidget(box);
    boxes->addStretch(1);
    column->addLayout(boxes);
    connect(m_itsPaid, &QCheckBox::toggled, this, [this] { redrawRoomNote(); });

    m_roomNote = new QLabel;
    m_roomNote->setObjectName(u"roomNote"_s);
    m_roomNote->setTextFormat(Qt::PlainText);
    m_roomNote->setWordWrap(true);
    m_roomNote->setAlignment(Qt::AlignCenter);
    m_roomNote->setStyleSheet(u"color: %1;"_s.arg(
        AppThemeContext::semanticColors().textSecondary.name()));
    column->addWidget(m_roomNote);

    rebuildMethods();
    rebuildAmountArea();
    redrawRoomNote();
}

void InlineSettlePanel::setRoomService(bool roomService)
{
    if (roomService == m_room)
        return;
    m_room = roomService;
    rebuildMethods();
    rebuildAmountArea();
    redrawRoomNote();
}

// Puts the panel back to one cash payment of the whole total, in the single field and in a single
// split row, so either mode starts with the full amount. The two print boxes keep their ticks;
// startOver is what clears them.
void InlineSettlePanel::resetFields(double grandTotal)
{
    m_part = false;
    m_method = PaymentMethod::cash;
    m_itsPaid->setChecked(!m_room);
    m_whatsApp->setChecked(false);
    m_amountText = twoDecimals(grandTotal);
    // The field is set along with m_amountText because rebuildAmountArea copies the field's text
    // back into m_amountText; an old text there would undo the new total.
    if (m_amount)
        m_amount->setText(m_amountText);
    // The split rows' fields may have no parent while split mode is off, so they are deleted by
    // hand before their rows are dropped.
    for (const SettleSplitRow &row : std::as_const(m_rows))
        delete row.amount.data();
    m_rows.clear();
    m_rows.append({PaymentMethod::cash, nullptr});
    m_rows.last().amount = makeAmountField(twoDecimals(grandTotal));
    rebuildAmountArea();
    redrawChoices();
    redrawRoomNote();
}

void InlineSettlePanel::startOver()
{
    // As a new panel starts: paid unless it is a room's bill.
    m_itsPaid->setChecked(!m_room);
    for (QCheckBox *box : {m_whatsApp, m_printBill, m_printKotBill})
        box->setChecked(false);
}

void InlineSettlePanel::setSettlementAmount(double grandTotal)
{
    m_amountText = twoDecimals(grandTotal);
    if (m_amount)
        m_amount->setText(m_amountText);
}

void InlineSettlePanel::setDiscount(const DiscountInfo &discount, double discountAmount)
{
    // An amount of zero or less hides the note and leaves the plain chip. A discount of 10 percent
    // reads "Discount 10%"; other types of discount show their amount only in the note.
    const bool shown = discountAmount > 0;
    m_discountChip->setText(shown && discount.discountType == DiscountType::percentage
                                ? u"Discount "_s + QString::number(discount.value, 'f', 0) + u"%"_s
                                : u"Discount"_s);
    m_discountNote->setVisible(shown);
    if (shown)
        m_discountNote->setText(u"− ₹"_s + ReceiptHelpers::money(discountAmount) +
                                u" off"_s); // as the bill prints it
}

// The flag is kept besides the button's own state because Enter in an amount field settles too,
// and that does not go through the button.
void InlineSettlePanel::setCanSettle(bool hasLines)
{
    m_hasLines = hasLines;
    m_settle->setInteractive(hasLines);
}

// Turns the fields into payments without comparing their sum to grandTotal. In split mode, rows
// that are empty, unreadable or zero are left out: "300", "" and "200" give two entries, and the
// list may also come back empty.
QList<PaymentEntry> InlineSettlePanel::collectSettlementEntries(double grandTotal) const
{
    QList<PaymentEntry> entries;
    if (m_part && !m_room) {
        for (const SettleSplitRow &row : m_rows) {
            bool ok = false;
            const double amount = row.amount ? readAmount(row.amount->text(), &ok) : 0.0;
            if (ok && amount > 0)
                entries.append({row.method, amount});
        }
        return entries;
    }
    bool ok = false;
    // A room's bill has no amount field, so the remembered text is read instead. Text that is not
    // an amount falls back to grandTotal, but a typed 0 is a valid amount and yields no entry.
    double amount = readAmount(m_amount ? m_amount->text() : m_amountText, &ok);
    if (!ok)
        amount = grandTotal;
    if (amount > 0)
        entries.append({m_method, amount});
    return entries;
}

// The amount area is rebuilt only on leaving split mode; going from Cash to Card keeps the field
// and whatever is typed in it. The split rows stay in m_rows and come back when split mode is
// chosen again.
void InlineSettlePanel::chooseMethod(PaymentMethod method)
{
    const bool wasPart = m_part;
    m_part = false;
    m_method = method;
    if (wasPart)
        rebuildAmountArea();
    redrawChoices();
}

void InlineSettlePanel::choosePart()
{
    if (m_room || m_part)
        return;
    m_part = true;
    if (m_rows.isEmpty())
        addSettleSplitRow();
    rebuildAmountArea();
    redrawChoices();
}

bool InlineSettlePanel::itsPaid() const
{
    return m_itsPaid->isChecked();
}

bool InlineSettlePanel::sendViaWhatsApp() const
{
    return m_whatsApp->isChecked();
}

bool InlineSettlePanel::printBill() const
{
    return m_printBill->isChecked();
}

bool InlineSettlePanel::printKotAndBill() const
{
    return m_printKotBill->isChecked();
}

// Returns null for an index out of range, and for any index outside split mode, as
// rebuildAmountArea empties m_rowBoxes.
QComboBox *InlineSettlePanel::rowMethod(qsizetype index) const
{
    return index >= 0 && index < m_rowBoxes.size() ? m_rowBoxes.at(index).data() : nullptr;
}

void InlineSettlePanel::addSettleSplitRow()
{
    m_rows.append({PaymentMethod::cash, makeAmountField(QString())});
    if (m_part)
        rebuildAmountArea();
}

void InlineSettlePanel::removeSettleSplitRow(qsizetype index)
{
    // The last row cannot be removed, so split mode keeps a row to fill in.
    if (index < 0 || index >= m_rows.size() || m_rows.size() <= 1)
        return;
    delete m_rows.takeAt(index).amount.data();
    // Rebuilding gives the remaining rows fresh indices: with rows 0, 1 and 2, removing 1 turns
    // the old 2 into 1, and its box and remove button must act on that.
    rebuildAmountArea();
}

QStringList InlineSettlePanel::methodLabels() const
{
    QStringList labels;
    for (const auto &[label, button] : m_choices)
        labels << label;
    return labels;
}

FlatDialogButton *InlineSettlePanel::methodChoice(const QString &label) const
{
    for (const auto &[name, button] : m_choices)
        if (name == label)
            return button;
    return nullptr;
}

QLineEdit *InlineSettlePanel::makeAmountField(const QString &text)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // Made without a parent; the frame it is laid out in adopts it. For split rows,
    // rebuildAmountArea undoes that before it drops the frames.
    auto *field = new QLineEdit(text);
    field->setObjectName(u"amountField"_s);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Allows up to seven digits and two decimals: "1234567.89" fits, "12.345" does not. An empty
    // field and "12." match as well, so Enter works there too, as QLineEdit sends returnPressed
    // only for acceptable text.
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(u"^\\d{0,7}(\\.\\d{0,2})?$"_s), field));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setFixedHeight(32);
    field->setFont(designFont(FontFamilies::plexSans, 14, 600));
    // Enter settles, as "Settle & Save" does.
    connect(field, &QLineEdit::returnPressed, this, [this] {
        if (m_hasLines && m_actions.onSettle)
            m_actions.onSettle();
    });
    field->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                         " border-radius: 6px; padding: 2px 8px; }"_s.arg(
                             c.surfaceElevated.name(), c.textPrimary.name(), c.border.name()));
    return field;
}

void InlineSettlePanel::rebuildMethods()
{
    auto *row = static_cast<QHBoxLayout *>(m_methodRow->layout());
    // takeAt hands over only the layout item, so the two are disposed of separately: the item now,
    // its widget after the current event.
    while (QLayoutItem *item = row->takeAt(0)) {
        dropLater(item->widget());
        delete item;
    }
    m_choices.clear();
    const auto &methods = m_room ? roomMethods() : fullMethods();
    for (const auto &[label, method] : methods) {
        auto *choice = new FlatDialogButton(label, FlatDialogButton::Outlined);
        choice->setObjectName(u"method"_s + label);
        choice->setAccessibleName(label);
        AccessibleChoice::mark(choice, AccessibleChoice::oneOf);
        choice->setOnTap([this, method] { chooseMethod(method); });
        row->addWidget(choice, 1);
        m_choices.append({label, choice});
    }
    if (!m_room) {
        auto *part = new FlatDialogButton(u"Part"_s, FlatDialogButton::Outlined);
        part->setObjectName(u"methodPart"_s);
        part->setAccessibleName(u"Part"_s);
        AccessibleChoice::mark(part, AccessibleChoice::oneOf);
        part->setOnTap([this] { choosePart(); });
        row->addWidget(part, 1);
        m_choices.append({u"Part"_s, part});
    }
    redrawChoices();
}

void InlineSettlePanel::redrawChoices()
{
    const auto &methods = m_room ? roomMethods() : fullMethods();
    for (const auto &[label, button] : std::as_const(m_choices)) {
        bool chosen = false;
        // Part stands for no PaymentMethod, so it follows m_part. While split mode is on no method
        // button is lit, even though m_method keeps its last value.
        if (label == u"Part"_s) {
            chosen = m_part;
        } else {
            for (const auto &[name, method] : methods)
                if (name == label)
                    chosen = !m_part && method == m_method;
        }
        button->setPrimary(chosen);
        AccessibleChoice::setChosen(button, chosen);
    }
}

void InlineSettlePanel::rebuildAmountArea()
{
    // The typed amount is saved before its field goes down with the old row, so it survives a
    // switch to split mode or to a room's bill and back.
    if (m_amount)
        m_amountText = m_amount->text();
    // The row fields live on; only the rows' frames are rebuilt.
    for (SettleSplitRow &row : m_rows)
        if (row.amount)
            row.amount->setParent(nullptr);
    // The settle button is taken out of the old row first; left there, it would be deleted with
    // that row's frame.
    m_settle->setParent(nullptr);
    while (QLayoutItem *item = m_amountLayout->takeAt(0)) {
        dropLater(item->widget());
        delete item;
    }
    m_amount = nullptr;
    m_rowBoxes.clear();

    const AppSemanticColors &c = AppThemeContext::semanticColors();
    if (m_room) {
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(m_settle);
        m_amountLayout->addWidget(line);
        return;
    }
    if (!m_part) {
        auto *line = new QWidget;
        line->setObjectName(u"amountRow"_s);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *label = new ThemedLabel(u"Settlement Amount"_s, &AppSemanticColors::textSecondary);
        label->setTextStyle(12.5, 600);
        auto *rupee = new QLabel(u"₹"_s);
        rupee->setStyleSheet(u"color: %1; font-weight: 700;"_s.arg(c.textPrimary.name()));
        m_amount = makeAmountField(m_amountText);
        m_amount->setAccessibleName(u"Settlement Amount"_s);
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(rupee);
        row->addWidget(m_amount);
        row->addWidget(m_settle);
        m_amountLayout->addWidget(line);
        return;
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        auto *line = new QWidget;
        line->setObjectName(u"tenderRow"_s);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *method = new QComboBox;
        method->setObjectName(u"rowMethod"_s);
        method->setProperty("row", QVariant::fromValue(i));
        method->setAccessibleName(u"Payment method"_s);
        for (const auto &[label, value] : fullMethods())
            method->addItem(label, QVariant::fromValue(int(value)));
        // Set before the signal is connected, so filling the box does not write to m_rows.
        // findData gives -1 for an unlisted method, and max turns that into the first entry.
        method->setCurrentIndex(std::max(0, method->findData(int(m_rows.at(i).method))));
        m_rowBoxes.append(method);
        // i is fixed when the row is built, which holds because adding or removing a row in split
        // mode rebuilds them all. The bounds check covers a box still waiting for deletion after
        // its row is gone.
        connect(method, &QComboBox::currentIndexChanged, this, [this, i, method](int at) {
            if (i < m_rows.size() && at >= 0)
                m_rows[i].method = PaymentMethod(method->itemData(at).toInt());
        });
        auto *rupee = new QLabel(u"₹"_s);
        rupee->setStyleSheet(u"color: %1; font-weight: 700;"_s.arg(c.textPrimary.name()));
        row->addWidget(method, 1);
        row->addWidget(rupee);
        if (m_rows.at(i).amount) {
            m_rows.at(i).amount->setAccessibleName(u"Amount"_s);
            row->addWidget(m_rows.at(i).amount, 1);
        }
        if (m_rows.size() > 1) {
            auto *remove = new FlatDialogButton(u"×"_s, FlatDialogButton::Outlined);
            remove->setObjectName(u"removeRow"_s);
            remove->setAccessibleName(u"Remove payment"_s);
            remove->setFixedWidth(32);
            remove->setOnTap([this, i] { removeSettleSplitRow(i); });
            row->addWidget(remove);
        }
        m_amountLayout->addWidget(line);
    }
    auto *footer = new QWidget;
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    auto *add = new FlatDialogButton(u"+ Add payment method"_s, FlatDialogButton::Outlined);
    add->setObjectName(u"addPaymentRow"_s);
    add->setOnTap([this] { addSettleSplitRow(); });
    row->addWidget(add);
    row->addStretch(1);
    row->addWidget(m_settle);
    m_amountLayout->addWidget(footer);
}

void InlineSettlePanel::redrawRoomNote()
{
    // Outside room service the label is hidden, so its text can stay as it was; it is written
    // again when the mode changes back.
    m_roomNote->setVisible(m_room);
    if (!m_room)
        return;
    m_roomNote->setText(m_itsPaid->isChecked()
                            ? u"This order is paid now — no need to collect again."_s
                            : u"This will be added to the room bill. Collect it at checkout, or "
                              u"mark it paid later from Room Orders."_s);
}
