/*
 * Collects how a bill is paid and returns the payments as a list of entries. The choice is either
 * one method for the whole bill or, in split mode, a list of rows with a method and an amount
 * each. entries() turns that choice into payments, reconciliation() compares them with the grand
 * total, and refresh() derives the status box, the UPI card and the state of the completion button
 * from the result. Handlers change the choice first and then call refresh(). complete() closes the
 * dialog with entries() only if canComplete() agrees, and show() unpacks that list for the caller.
 */
#include "features/checkout/ui/payment_confirmation_dialog.h"

#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/themed_label.h"
#include "features/billing/ui/numeric_keypad_dialog.h"
#include "features/checkout/amount_text.h"
#include "features/checkout/qr_code_matrix.h"
#include "features/checkout/ui/checkout_chip.h"
#include "features/checkout/ui/checkout_field_label.h"
#include "features/checkout/ui/checkout_text_field.h"
#include "features/checkout/ui/checkout_tint_box.h"
#include "features/checkout/ui/checkout_ui_dependencies.h"
#include "features/printing/upi_payment_link.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon dialpadIcon{0xe0bc};
constexpr int qrSide = 168;
const double quickAmounts[] = {100, 200, 500, 1000};

QFont font(double sizePx, int weight)
{
    return designFont(AppThemeContext::theme().fontFamily, sizePx, weight);
}

// Cash is also the fallback, so a method without a case of its own would be shown as "Cash".
QString methodLabel(PaymentMethod method)
{
    switch (method) {
    case PaymentMethod::upi:
        return u"UPI"_s;
    case PaymentMethod::card:
        return u"Card"_s;
    default:
        return u"Cash"_s;
    }
}

// Used in object names, which therefore do not change when the wording of a label does.
QString methodKey(PaymentMethod method)
{
    return Enums::name(method);
}

// " 10%" after a label when the percent is above 0.
QString percentSuffix(double percent)
{
    // Rounded to a whole number for display, so 12.4 reads " 12%". The leading space joins it to
    // the label before it.
    return percent > 0 ? u" "_s + QString::number(percent, 'f', 0) + u"%"_s : QString();
}

ThemedLabel *label(const QString &text, ThemedLabel::ColorRole role, double size, int weight,
                   QWidget *parent = nullptr)
{
    auto *l = new ThemedLabel(text, role, parent);
    l->setFont(font(size, weight));
    return l;
}

// Text that cannot be read counts as 0, so sums can go on. Code that must tell a bad figure from a
// real 0 has to ask AmountText::isAcceptable(), as canComplete() does.
double readAmount(const QString &text)
{
    return AmountText::read(text).value_or(0.0);
}

QPixmap qrPixmap(const QString &link)
{
    const QImage matrix = QrCodeMatrix::render(link);
    QPixmap pixmap(qrSide, qrSide);
    pixmap.fill(Qt::white);
    // When no matrix could be made the result is a blank white square of the usual size, so the
    // card keeps its layout.
    if (matrix.isNull())
        return pixmap;
    const int quiet = 2;
    // Whole pixels per module keep the squares even. A matrix 33 wide gives 168 / (33 + 4) = 4 px
    // per module, a side of 132 and an offset of 18, so the white margin is wider than the two
    // modules reserved on each side. The lower limit of 1 keeps a very large matrix from shrinking
    // to nothing.
    const int module = std::max(1, qrSide / (matrix.width() + 2 * quiet));
    const int side = module * matrix.width();
    const int offset = (qrSide - side) / 2;
    QPainter painter(&pixmap);
    // Smoothing would blur the edges between dark and light modules when the matrix is scaled up.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(offset, offset, side, side), matrix);
    return pixmap;
}

} // namespace

// Copies the figures as the summary has them and works nothing out again, so the ledger cannot
// drift from the billed order through a second calculation.
PaymentDialogInputs PaymentDialogInputs::fromSummary(const OrderSummary &summary, QString title,
                                                     QString subtitle)
{
    PaymentDialogInputs in;
    in.discountPercent = summary.discountPercent;
    in.discountAmount = summary.discountAmount;
    in.tax = summary.tax;
    in.serviceChargePercent = summary.serviceChargePercent;
    in.serviceChargeAmount = summary.serviceChargeAmount;
    in.grandTotal = summary.grandTotal;
    in.subtotal = summary.subtotal;
    in.gstRate = summary.gstRate;
    in.roundOff = summary.roundOff;
    in.title = std::move(title);
    in.subtitle = std::move(subtitle);
    return in;
}

QCoro::Task<std::optional<QList<PaymentEntry>>>
PaymentConfirmationDialog::show(QWidget *context, PaymentDialogInputs inputs)
{
    auto *dialog = new PaymentConfirmationDialog(std::move(inputs),
                                                 context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    // Closed without payment. Callers must treat this differently from a list of entries: nothing
    // was settled.
    if (!answer)
        co_return std::nullopt;
    co_return answer->value<QList<PaymentEntry>>();
}

QCoro::Task<std::optional<QList<PaymentEntry>>>
PaymentConfirmationDialog::show(QWidget *context, const OrderSummary &summary, QString title,
                                QString subtitle)
{
    // The summary is read before the first wait, so the caller's reference need not live on while
    // the dialog is open; the dialog works on its own copy.
    PaymentDialogInputs inputs =
        PaymentDialogInputs::fromSummary(summary, std::move(title), std::move(subtitle));
    QCoro::Task<std::optional<QList<PaymentEntry>>> dialog = show(context, std::move(inputs));
    co_return co_await std::move(dialog);
}

// The plain subtitle is a marker for "nothing to add" and is left out. Otherwise a title "Payment"
// with a subtitle "Table 4" becomes "Payment · Table 4".
QString PaymentConfirmationDialog::shellTitleFor(const QString &title, const QString &subtitle)
{
    if (subtitle == QLatin1String(PlainSubtitle))
        return title;
    return title + u" · "_s + subtitle;
}

QString PaymentConfirmationDialog::money(double value)
{
    // The minus sign goes before the formatted figure, so -20 is shown as a minus followed by the
    // format of 20. A tiny remainder such as -0.003 rounds to 0, skips this branch and is shown as
    // a plain zero without a sign.
    if (value < 0 && Money::round(value) != 0)
        return u"-"_s + Money::format(-value);
    return Money::format(std::abs(value) < 0.005 ? 0.0 : value);
}

// The title is built from the inputs while they are still intact: the base class is initialised
// first, and only then are they moved into m_inputs.
PaymentConfirmationDialog::PaymentConfirmationDialog(PaymentDialogInputs inputs, QWidget *parent)
    : KavrelDialogShell(shellTitleFor(inputs.title, inputs.subtitle), parent),
      m_inputs(std::move(inputs))
{
    setObjectName(u"paymentConfirmationDialog"_s);
    // Split mode starts from one cash row that covers the whole bill, so the user only lowers it
    // and adds the other payments. removeRow() keeps the list from ever becoming empty.
    m_rows.append({PaymentMethod::cash, QString::number(m_inputs.grandTotal, 'f', 2)});

    auto *content = new QWidget;
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->setSpacing(14);

    auto *panes = new QHBoxLayout;
    panes->setSpacing(18);
    auto *ledger = new CheckoutTintBox(&AppSemanticColors::paperFill, 1.0,
                                       &AppSemanticColors::border, 1.0);
    ledger->setObjectName(u"ledgerPane"_s);
    ledger->setFixedWidth(290);
    auto *ledgerColumn = new QVBoxLayout(ledger);
    ledgerColumn->setContentsMargins(16, 16, 16, 16);
    ledgerColumn->setSpacing(8);
    buildLedger(ledgerColumn);
    panes->addWidget(ledger, 0, Qt::AlignTop);

    auto *tender = new QWidget;
    tender->setObjectName(u"tenderPane"_s);
    tender->setFixedWidth(400);
    auto *tenderColumn = new QVBoxLayout(tender);
    tenderColumn->setContentsMargins(0, 0, 0, 0);
    tenderColumn->setSpacing(10);
    buildTender(tenderColumn);
    panes->addWidget(tender, 0, Qt::AlignTop);
    outer->addLayout(panes);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary);
    cancel->setObjectName(u"cancelPaymentButton"_s);
    cancel->setOnTap([this] { closeWithoutValue(); });
    m_complete = new FlatDialogButton(u"Complete Payment"_s, FlatDialogButton::Primary);
    m_complete->setObjectName(u"completePaymentButton"_s);
    m_complete->setOnTap([this] { complete(); });
    footer->addWidget(cancel);
    footer->addWidget(m_complete);
    outer->addLayout(footer);

    setBodyWidget(content);
    // Needs the widgets of both panes and the footer, so it comes after all of them are built.
    refresh();
}

PaymentConfirmationDialog::~PaymentConfirmationDialog() = default;

void PaymentConfirmationDialog::buildLedger(QVBoxLayout *column)
{
    column->addWidget(new CheckoutFieldLabel(u"Total due"_s));
    // The bill does not change while the dialog is open, so this figure and the rows below are
    // filled in once; of the ledger, refresh() updates only the status box.
    auto *total = label(money(m_inputs.grandTotal), &AppSemanticColors::textPrimary, 30, 700);
    total->setObjectName(u"totalDue"_s);
    column->addWidget(total);
    column->addSpacing(6);

    // Adds one line with the name on the left and the figure on the right. The name label gets the
    // figure's object name with "Label" appended, so the two can be found separately.
    auto row = [column](const QString &name, double value, const QString &objectName) {
        auto *line = new QHBoxLayout;
        auto *left = label(name, &AppSemanticColors::textSecondary, 13, 500);
        auto *right = label(money(value), &AppSemanticColors::textPrimary, 13, 600);
        right->setObjectName(objectName);
        left->setObjectName(objectName + u"Label"_s);
        line->addWidget(left);
        line->addStretch(1);
        line->addWidget(right);
        column->addLayout(line);
    };
    row(u"Subtotal"_s, m_inputs.subtotal, u"ledgerSubtotal"_s);
    // Stored as a positive amount and passed on negated, so that the ledger shows it as a
    // deduction.
    if (m_inputs.discountAmount > 0)
        row(u"Discount"_s + percentSuffix(m_inputs.discountPercent), -m_inputs.discountAmount,
            u"ledgerDiscount"_s);
    // Both the rate and the amount must be above 0; a rate that comes to nothing on this bill gets
    // no line.
    if (m_inputs.serviceChargePercent > 0 && m_inputs.serviceChargeAmount > 0)
        row(u"Service charge"_s + percentSuffix(m_inputs.serviceChargePercent),
            m_inputs.serviceChargeAmount, u"ledgerServiceCharge"_s);
    if (m_inputs.tax > 0)
        row(u"GST"_s + percentSuffix(m_inputs.gstRate), m_inputs.tax, u"ledgerGst"_s);
    // A rounding of a single paisa is not worth a line. The extra 1e-9 absorbs floating-point
    // error, so a 0.01 stored as slightly more stays hidden too, while 0.02 is shown.
    if (std::abs(m_inputs.roundOff) > 0.01 + 1e-9)
        row(u"Round off"_s, m_inputs.roundOff, u"ledgerRoundOff"_s);

    column->addSpacing(8);
    // These colours last only until refresh() sets the roles that fit the payment state.
    m_statusBox = new CheckoutTintBox(&AppSemanticColors::success, 0.12,
                                      &AppSemanticColors::success, 0.5);
    m_statusBox->setObjectName(u"paymentStatus"_s);
    auto *status = new QVBoxLayout(m_statusBox);
    status->setContentsMargins(12, 10, 12, 10);
    status->setSpacing(2);
    m_paidLabel = label(QString(), &AppSemanticColors::success, 16, 700);
    m_paidLabel->setObjectName(u"paymentStatusPaid"_s);
    m_stateLabel = label(QString(), &AppSemanticColors::success, 12.5, 600);
    m_stateLabel->setObjectName(u"paymentStatusState"_s);
    // The status colour keeps the box's tint and border; its words take a readable shade of it.
    for (ThemedLabel *label : {m_paidLabel, m_stateLabel})
        label->setBackdrop([box = m_statusBox] { return box->shownFill(); });
    status->addWidget(m_paidLabel);
    status->addWidget(m_stateLabel);
    column->addWidget(m_statusBox);
    column->addStretch(1);
}

void PaymentConfirmationDialog::buildTender(QVBoxLayout *column)
{
    column->addWidget(new CheckoutFieldLabel(u"Payment method"_s));
    auto *tiles = new QGridLayout;
    tiles->setSpacing(8);
    const PaymentMethod methods[] = {PaymentMethod::cash, PaymentMethod::upi,
                                     PaymentMethod::card};
    int cell = 0;
    for (PaymentMethod method : methods) {
        auto *tile = new CheckoutChip(methodLabel(method), false);
        tile->setObjectName(u"methodTile_"_s + methodKey(method));
        tile->setMinimumTileHeight(46);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setOnTap([this, method] { selectMethod(method); });
        // Two tiles to a line: cash at (0, 0), UPI at (0, 1) and card at (1, 0). That leaves (1,
        // 1) for the split tile, whose place is fixed below, so a fourth method here would land on
        // top of it.
        tiles->addWidget(tile, cell / 2, cell % 2);
        m_methodTiles.append({method, tile});
        ++cell;
    }
    m_splitTile = new CheckoutChip(u"Split"_s, false);
    m_splitTile->setObjectName(u"methodTile_split"_s);
    m_splitTile->setMinimumTileHeight(46);
    m_splitTile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tile only turns split mode on. The way back is a tap on one of the method tiles, since
    // selectMethod() turns it off.
    m_splitTile->setOnTap([this] { setSplitMode(true); });
    tiles->addWidget(m_splitTile, 1, 1);
    column->addLayout(tiles);

    // The tender calculator (cash, one method).
    m_calculator = new QWidget;
    auto *calc = new QVBoxLayout(m_calculator);
    calc->setContentsMargins(0, 6, 0, 0);
    calc->setSpacing(8);
    calc->addWidget(new CheckoutFieldLabel(u"Amount tendered"_s));
    auto *tenderRow = new QHBoxLayout;
    tenderRow->setSpacing(8);
    m_tendered = new CheckoutTextField(u"0.00"_s, u"₹"_s);
    m_tendered->setObjectName(u"tenderedField"_s);
    m_tendered->edit()->setAccessibleName(u"Amount tendered"_s);
    // The tendered amount has no member of its own: it lives in this field, and changeDue() reads
    // it from there.
    m_tendered->setOnChanged([this](const QString &) { refresh(); });
    // Enter completes, as "Complete Payment" does.
    connect(m_tendered->edit(), &QLineEdit::returnPressed, this, [this] { complete(); });
    auto *keypad = new FlatIconButton(dialpadIcon, AppThemeContext::semanticColors().textPrimary);
    keypad->setObjectName(u"tenderKeypadButton"_s);
    keypad->setAccessibleName(u"Open keypad"_s);
    // Starts a coroutine and does not wait for it; openKeypad() updates the field itself once the
    // keypad has answered.
    keypad->setOnTap([this] { openKeypad(); });
    tenderRow->addWidget(m_tendered, 1);
    tenderRow->addWidget(keypad);
    calc->addLayout(tenderRow);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (double amount : quickAmounts) {
        const QString text = u"+₹"_s + QString::number(amount, 'f', 0);
        auto *chip = new CheckoutChip(text, false);
        chip->setObjectName(u"quickChip_"_s + QString::number(amount, 'f', 0));
        AccessibleChoice::mark(chip, AccessibleChoice::none); // adds to the amount: an action
        chip->setOnTap([this, amount] { addToTendered(amount); });
        chips->addWidget(chip);
    }
    auto *exact = new CheckoutChip(u"Exact"_s, false);
    exact->setObjectName(u"exactChip"_s);
    AccessibleChoice::mark(exact, AccessibleChoice::none);
    exact->setOnTap([this] { setExactTendered(); });
    chips->addWidget(exact);
    chips->addStretch(1);
    calc->addLayout(chips);
    auto *changeRow = new QHBoxLayout;
    changeRow->addWidget(new CheckoutFieldLabel(u"Change due"_s));
    changeRow->addStretch(1);
    m_changeDue = label(QString(), &AppSemanticColors::textPrimary, 18, 700);
    m_changeDue->setObjectName(u"changeDue"_s);
    changeRow->addWidget(m_changeDue);
    calc->addLayout(changeRow);
    column->addWidget(m_calculator);

    // The split rows.
    m_splitSection = new QWidget;
    auto *split = new QVBoxLayout(m_splitSection);
    split->setContentsMargins(0, 6, 0, 0);
    split->setSpacing(8);
    // Stays empty until setSplitMode() or addRow() calls rebuildRows(), which fills it from
    // m_rows.
    m_rowsColumn = new QVBoxLayout;
    m_rowsColumn->setSpacing(8);
    split->addLayout(m_rowsColumn);
    auto *add = new FlatDialogButton(u"+ Add payment method"_s, FlatDialogButton::Outlined);
    add->setObjectName(u"addPaymentMethod"_s);
    add->setOnTap([this] { addRow(); });
    split->addWidget(add, 0, Qt::AlignLeft);
    column->addWidget(m_splitSection);

    // The UPI card.
    m_upiCard = new CheckoutTintBox(&AppSemanticColors::info, 0.08, &AppSemanticColors::info, 0.4);
    m_upiCard->setObjectName(u"upiCard"_s);
    auto *upi = new QVBoxLayout(m_upiCard);
    upi->setContentsMargins(14, 12, 14, 12);
    upi->setSpacing(8);
    m_upiCaption = label(QString(), &AppSemanticColors::textPrimary, 13.5, 600);
    m_upiCaption->setObjectName(u"upiCaption"_s);
    m_upiCaption->setAlignment(Qt::AlignHCenter);
    m_upiQr = new QLabel;
    m_upiQr->setObjectName(u"upiQr"_s);
    m_upiQr->setAccessibleName(u"UPI payment QR code"_s);
    // The same side as the pixmap from qrPixmap(), so the code is shown pixel for pixel and not
    // cropped.
    m_upiQr->setFixedSize(qrSide, qrSide);
    m_upiNote = label(u"Add a UPI ID in Settings to show a scannable QR code"_s,
                      &AppSemanticColors::info, 12.5, 500);
    m_upiNote->setObjectName(u"upiNote"_s);
    m_upiNote->setWordWrap(true);
    upi->addWidget(m_upiCaption);
    upi->addWidget(m_upiQr, 0, Qt::AlignHCenter);
    upi->addWidget(m_upiNote);
    column->addWidget(m_upiCard);
    column->addStretch(1);
}

// Throws away the row widgets and builds them again from m_rows, which is the only record of the
// split. Change m_rows first, then call this, then refresh(), because the new fields do not show
// their error state until then.
void PaymentConfirmationDialog::rebuildRows()
{
    // The old rows leave at once (a remove button may be running its own tap): out of the
    // dialog now, deleted from the event loop.
    while (QLayoutItem *item = m_rowsColumn->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller. Deleting the item does not delete the
        // widget it held.
        delete item;
    }
    // The list points into the rows just discarded, so it is emptied before refresh() could reach
    // them.
    m_rowFields.clear();
    // Each row's handlers keep the index they were built with. That is why adding or removing a
    // row rebuilds the whole column: otherwise the handlers of later rows would write to the wrong
    // entry of m_rows.
    for (int i = 0; i < m_rows.size(); ++i) {
        auto *rowWidget = new QWidget;
        rowWidget->setObjectName(u"splitRow_"_s + QString::number(i));
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *number = label(QString::number(i + 1), &AppSemanticColors::textSecondary, 13, 700);
        number->setFixedWidth(18);
        auto *method = new QComboBox;
        method->setObjectName(u"splitRowMethod_"_s + QString::number(i));
        method->setAccessibleName(u"Payment method "_s + QString::number(i + 1));
        const PaymentMethod choices[] = {PaymentMethod::cash, PaymentMethod::upi,
                                         PaymentMethod::card};
        for (PaymentMethod m : choices)
            method->addItem(methodLabel(m), static_cast<int>(m));
        // findData() returns -1 for a method that is not in the box; the lower limit of 0 then
        // selects cash. The index is set before the signal is connected, so building a row does
        // not trigger refresh() halfway.
        method->setCurrentIndex(std::max(0, method->findData(static_cast<int>(m_rows.at(i).method))));
        method->setFixedHeight(42);
        connect(method, &QComboBox::currentIndexChanged, this, [this, i, method](int) {
            // The index was fixed when the row was built, so it is checked against the present
            // length before use.
            if (i < m_rows.size()) {
                m_rows[i].method = static_cast<PaymentMethod>(method->currentData().toInt());
                refresh();
            }
        });
        auto *amount = new CheckoutTextField(u"0.00"_s, u"₹"_s);
        amount->setObjectName(u"splitRowAmount_"_s + QString::number(i));
        amount->edit()->setAccessibleName(u"Amount "_s + QString::number(i + 1));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Silent, and done before the change handler is set, so filling the field does not write
        // back to m_rows.
        amount->setText(m_rows.at(i).amount);
        connect(amount->edit(), &QLineEdit::returnPressed, this, [this] { complete(); });
        amount->setOnChanged([this, i](const QString &text) {
            if (i < m_rows.size()) {
                // The text is kept as typed, not as a number, so a figure that cannot be read
                // stays visible for correction and canComplete() can refuse it.
                m_rows[i].amount = text;
                refresh();
            }
        });
        m_rowFields.append(amount);
        row->addWidget(number);
        row->addWidget(method, 2);
        row->addWidget(amount, 3);
        // A single row gets no remove button, in line with removeRow(), which refuses to take away
        // the last one.
        if (m_rows.size() >= 2) {
            auto *remove =
                new FlatIconButton(AppIcons::close, AppThemeContext::semanticColors().error);
            remove->setObjectName(u"splitRowRemove_"_s + QString::number(i));
            remove->setAccessibleName(u"Remove payment "_s + QString::number(i + 1));
            remove->setOnTap([this, i] { removeRow(i); });
            row->addWidget(remove);
        }
        m_rowsColumn->addWidget(rowWidget);
    }
}

QList<PaymentEntry> PaymentConfirmationDialog::entries() const
{
    // One method pays the whole bill by definition: UPI on ₹640 gives one entry of 640. The
    // tendered cash is left out, so the entry records the bill and not the notes handed over.
    if (!m_splitMode)
        return {PaymentEntry{m_selectedMethod, m_inputs.grandTotal}};
    QList<PaymentEntry> out;
    out.reserve(m_rows.size());
    // Rows keep their order, and two rows with the same method stay two entries. A row that cannot
    // be read becomes an entry of 0.
    for (const MethodRow &row : m_rows)
        out.append(PaymentEntry{row.method, readAmount(row.amount)});
    return out;
}

ReconciliationResult PaymentConfirmationDialog::reconciliation() const
{
    return PaymentReconciliation::reconcile(entries(), m_inputs.grandTotal);
}

// Built on entries(), so it covers both modes: the grand total when UPI is the one method, and the
// sum of the UPI rows in a split, for example 200 + 140 = 340.
double PaymentConfirmationDialog::upiAmount() const
{
    double sum = 0.0;
    for (const PaymentEntry &entry : entries())
        if (entry.method == PaymentMethod::upi)
            sum += entry.amount;
    return sum;
}

// ₹500 tendered for a bill of ₹440 gives 60. Too little or nothing tendered gives 0, not a
// negative change. The figure is for display and does not enter canComplete().
double PaymentConfirmationDialog::changeDue() const
{
    const double change = readAmount(m_tendered->text()) - m_inputs.grandTotal;
    return change > 0 ? change : 0.0;
}

int PaymentConfirmationDialog::percentPaid() const
{
    // A bill of 0 or less has nothing left to pay, and leaving here also avoids dividing by 0.
    if (m_inputs.grandTotal <= 0)
        return 100;
    // ₹320 paid on a bill of ₹640 gives 50. The upper limit of 999 keeps the status line short
    // when a far too large figure is typed. This percentage is for display only: whether the
    // payment can be completed is decided by the reconciliation, not by a rounded 100.
    const double percent =
        std::clamp(reconciliation().paid / m_inputs.grandTotal * 100.0, 0.0, 999.0);
    return QString::number(percent, 'f', 0).toInt();
}

bool PaymentConfirmationDialog::canComplete() const
{
    if (m_splitMode) {
        // A figure that is not a plain non-negative number (pasted, or set from outside) never
        // counts as paid: the bill stays open until it is corrected.
        for (const MethodRow &row : m_rows)
            if (!AmountText::isAcceptable(row.amount))
                return false;
    }
    // With one method the rows are not looked at, so a bad figure left behind in a split does not
    // block the payment.
    return reconciliation().balanced;
}

QString PaymentConfirmationDialog::upiLink() const
{
    const AppSettings settings = CheckoutUiDependencies::current().currentSettings();
    const QString vpa = settings.upiVpaId.trimmed();
    // No link means no QR code: refresh() then shows the note about Settings in its place.
    if (vpa.isEmpty())
        return {};
    // A business name made of spaces counts as missing and gets the default payee.
    const QString payee =
        settings.businessName.trimmed().isEmpty() ? u"Kavrel"_s : settings.businessName;
    // The link asks for the UPI share only: in a split of ₹640 with ₹340 by UPI, the code is for
    // 340.
    return UpiPaymentLink::build(u"Order payment"_s, payee, vpa, upiAmount());
}

void PaymentConfirmationDialog::selectMethod(PaymentMethod method)
{
    // The split rows are kept in m_rows, so turning split mode on again brings back what was
    // entered.
    m_splitMode = false;
    m_selectedMethod = method;
    refresh();
}

void PaymentConfirmationDialog::setSplitMode(bool on)
{
    // Already in the wanted mode: rebuilding now would replace the field the user may be typing
    // in.
    if (m_splitMode == on)
        return;
    m_splitMode = on;
    // The rows need building only when they are about to be shown. Leaving split mode just hides
    // the section.
    if (on)
        rebuildRows();
    refresh();
}

void PaymentConfirmationDialog::addRow()
{
    // The new row starts without a figure. It does not take over the open remainder; the user
    // types it.
    m_rows.append({PaymentMethod::cash, QString()});
    rebuildRows();
    refresh();
    // The fields are in row order, so the last one belongs to the new row. Focus goes there after
    // refresh(), when the section is already up to date.
    if (!m_rowFields.isEmpty())
        m_rowFields.last()->setFocus();
}

void PaymentConfirmationDialog::removeRow(int index)
{
    // At least one row always remains, and an index outside the list is ignored.
    if (m_rows.size() < 2 || index < 0 || index >= m_rows.size())
        return;
    m_rows.removeAt(index);
    rebuildRows();
    refresh();
}

void PaymentConfirmationDialog::addToTendered(double amount)
{
    // Adds to what the field holds, with unreadable text counted as 0: "250" and a tap on "+₹100"
    // give "350.00".
    const double sum = readAmount(m_tendered->text()) + amount;
    m_tendered->setText(QString::number(sum, 'f', 2));
    // setText() sends no change notification, so the change due has to be updated here.
    refresh();
}

void PaymentConfirmationDialog::setExactTendered()
{
    // Uses two decimals, like the first split row, so the field shows the total in the form a
    // cashier would type.
    m_tendered->setText(QString::number(m_inputs.grandTotal, 'f', 2));
    refresh();
}

void PaymentConfirmationDialog::complete()
{
    // Enter in an amount field comes here without passing the button, so the button's disabled
    // state alone would not stop an unbalanced payment.
    if (!canComplete())
        return;
    // The entries are worked out again at this moment, from the same state canComplete() has just
    // checked.
    closeWith(QVariant::fromValue(entries()));
}

QCoro::Task<> PaymentConfirmationDialog::openKeypad()
{
    // The dialog may be closed and destroyed while the keypad is open; the guard becomes null
    // then.
    QPointer<PaymentConfirmationDialog> self(this);
    const QString title = u"Amount tendered"_s;
    const QString prefix = u"₹ "_s;
    // The keypad opens with the figure already in the field, or with 0 if that cannot be read.
    const double start = readAmount(m_tendered->text());
    QCoro::Task<std::optional<double>> keypad =
        ScaledNumericKeypadDialog::show(this, title, start, true, std::nullopt, prefix);
    const std::optional<double> answer = co_await std::move(keypad);
    // Either the dialog is gone or the keypad was cancelled. In the second case the field keeps
    // its old figure.
    if (!self || !answer)
        co_return;
    self->m_tendered->setText(QString::number(*answer, 'f', 2));
    self->refresh();
}

// Brings the widgets in line with the mode, the rows and the tendered text. It changes none of
// these, so a handler can call it without setting off another round.
void PaymentConfirmationDialog::refresh()
{
    const ReconciliationResult result = reconciliation();
    // Not the same as result.balanced. With a total of 640, a row of "640" and a row of "abc" add
    // up to 640 and balance, yet the second row keeps the payment from being completed.
    const bool ok = canComplete();

    // Status box.
    const ThemedLabel::ColorRole role =
        result.balanced ? &AppSemanticColors::success : &AppSemanticColors::error;
    m_statusBox->setRoles(role, 0.10, role, 0.45);
    m_paidLabel->setColorRole(role);
    m_stateLabel->setColorRole(role);
    m_paidLabel->setText(money(result.paid) + u" paid"_s);
    QString state;
    // The difference is positive when too much was paid: ₹700 entered for ₹640 reads 60 over, and
    // ₹600 reads 40 short. The sign is turned round for the second case, since the word already
    // says the direction.
    if (result.balanced)
        state = u"Paid in full"_s;
    else if (result.difference >= 0)
        state = money(result.difference) + u" over"_s;
    else
        state = money(-result.difference) + u" short"_s;
    m_stateLabel->setText(state + u" · "_s + QString::number(percentPaid()) + u"%"_s);
    // Gives the box both lines as one name, so assistive technology can announce the status as a
    // whole.
    m_statusBox->setAccessibleName(m_paidLabel->text() + u", "_s + m_stateLabel->text());

    // Tiles.
    for (const auto &[method, tile] : m_methodTiles)
        tile->setSelected(!m_splitMode && m_selectedMethod == method);
    // In split mode no method tile is lit, so exactly one of the four tiles is shown as selected.
    m_splitTile->setSelected(m_splitMode);

    // Calculator and rows.
    m_calculator->setVisible(!m_splitMode && m_selectedMethod == PaymentMethod::cash);
    // Worked out even while the calculator is hidden, so the figure is right as soon as cash is
    // chosen again.
    const double change = changeDue();
    m_changeDue->setText(money(change));
    m_changeDue->setColorRole(change > 0 ? &AppSemanticColors::success : &AppSemanticColors::textPrimary);
    m_splitSection->setVisible(m_splitMode);
    // Checks both lengths because the lists can differ: before split mode is first used, m_rows
    // holds its opening row but there are no fields yet. The error carries no text, as only the
    // field's border is meant to change.
    for (int i = 0; i < m_rowFields.size() && i < m_rows.size(); ++i)
        m_rowFields.at(i)->setErrorText(AmountText::isAcceptable(m_rows.at(i).amount)
                                            ? std::nullopt
                                            : std::optional<QString>(QString()));

    // UPI card.
    const double upi = upiAmount();
    m_upiCard->setVisible(upi > 0);
    if (upi > 0) {
        const QString link = upiLink();
        // The caption and the code go together, and the note takes their place when there is no
        // link.
        m_upiCaption->setVisible(!link.isEmpty());
        m_upiQr->setVisible(!link.isEmpty());
        m_upiNote->setVisible(link.isEmpty());
        if (!link.isEmpty()) {
            m_upiCaption->setText(u"Scan to pay "_s + money(upi) + u" via UPI"_s);
            // This runs on every keystroke, so the code is drawn again only when the link differs
            // from the one on screen, for example after the UPI share has changed.
            if (link != m_shownLink) {
                m_upiQr->setPixmap(qrPixmap(link));
                m_shownLink = link;
            }
        }
    }

    // Follows canComplete() and not just the balance, so the button agrees with the check in
    // complete().
    m_complete->setInteractive(ok);
    // Sections that appear or go change the size of the body. During construction the dialog is
    // not on screen yet, so there is nothing to lay out again.
    if (isVisible())
        layoutPanel();
}
