/*
 * Runs the discount dialog from its controls to its result. Chips and custom fields write a
 * selection, kept separately for the percentage and the fixed amount, and refresh() then redraws
 * the controls from that state. apply() takes the active selection, may wait for a manager PIN and
 * an audit entry, and ends in finish(), which runs the caller's action before it closes the
 * dialog; remove() goes to finish() directly. show() waits for that close and unpacks the value. A
 * handler that changes the selection must end in refresh(), or the chips, messages and preview
 * fall behind.
 */
#include "features/checkout/ui/discount_dialog.h"

#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/checkout/amount_text.h"
#include "features/checkout/ui/checkout_chip.h"
#include "features/checkout/ui/checkout_field_label.h"
#include "features/checkout/ui/checkout_text_field.h"
#include "features/checkout/ui/checkout_tint_box.h"
#include "features/checkout/ui/checkout_ui_dependencies.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/ui/pin_dialogs.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The label is created without a parent; the layout it is added to gives it one.
ThemedLabel *label(const QString &text, ThemedLabel::ColorRole role, double size, int weight)
{
    auto *l = new ThemedLabel(text, role);
    l->setFont(designFont(AppThemeContext::theme().fontFamily, size, weight));
    return l;
}

// Rounds to whole rupees, for example 249.7 to "250". For the quick values, which are whole,
// nothing is lost, so the result also serves in object names.
QString wholeRupees(double value)
{
    return QString::number(value, 'f', 0);
}

// The theme's accent for the chips: its primary colour.
QColor accent()
{
    return AppThemeContext::colorScheme().primary;
}

} // namespace

QCoro::Task<std::optional<DiscountInfo>> DiscountDialog::show(QWidget *context,
                                                              DiscountInfo current,
                                                              double subtotal, QString orderId,
                                                              ApplyAction onApply)
{
    auto *dialog = new DiscountDialog(current, std::move(onApply), subtotal, std::move(orderId),
                                      context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    // Without a value the dialog was closed by some way other than finish(). A removal does carry
    // a value, a discount of 0, so callers can tell the two apart.
    if (!answer)
        co_return std::nullopt;
    co_return answer->value<DiscountInfo>();
}

DiscountDialog::DiscountDialog(DiscountInfo current, ApplyAction onApply, double subtotal,
                               QString orderId, QWidget *parent)
    : KavrelDialogShell(u"Apply Discount"_s, parent), m_current(current),
      m_onApply(std::move(onApply)), m_subtotal(subtotal), m_orderId(std::move(orderId)),
      m_selectedType(current.discountType)
{
    setObjectName(u"discountDialog"_s);
    // Only the type in force receives the stored value. The other one stays at 0, so switching to
    // it shows "None" until something is chosen there.
    if (current.discountType == DiscountType::percentage)
        m_selectedPercent = current.value;
    else
        m_selectedAmount = current.value;

    auto *content = new QWidget;
    content->setFixedWidth(440);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    // Type chips.
    auto *types = new QHBoxLayout;
    types->setSpacing(8);
    m_percentType = new CheckoutChip(u"Percentage"_s, false, accent());
    m_percentType->setObjectName(u"typePercentage"_s);
    m_percentType->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_percentType->setMinimumTileHeight(40);
    m_percentType->setOnTap([this] { selectType(DiscountType::percentage); });
    m_fixedType = new CheckoutChip(u"Fixed Amount"_s, false, accent());
    m_fixedType->setObjectName(u"typeFixed"_s);
    m_fixedType->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fixedType->setMinimumTileHeight(40);
    m_fixedType->setOnTap([this] { selectType(DiscountType::fixed); });
    types->addWidget(m_percentType);
    types->addWidget(m_fixedType);
    column->addLayout(types);

    // Percentage.
    m_percentSection = new QWidget;
    auto *percent = new QVBoxLayout(m_percentSection);
    percent->setContentsMargins(0, 6, 0, 0);
    percent->setSpacing(8);
    percent->addWidget(new CheckoutFieldLabel(u"Quick percentages"_s));
    auto *percentChips = new QHBoxLayout;
    percentChips->setSpacing(6);
    m_nonePercent = new CheckoutChip(u"None"_s, false, accent());
    m_nonePercent->setObjectName(u"percentNone"_s);
    m_nonePercent->setOnTap([this] { selectPercent(0); });
    percentChips->addWidget(m_nonePercent);
    // Chips are appended in the order of quickPercents because refresh() pairs the two lists by
    // index. The value is captured by copy, since the loop variable is gone when the tap comes.
    for (double p : quickPercents) {
        auto *chip = new CheckoutChip(Money::decimalText(p) + u"%"_s, false, accent());
        chip->setObjectName(u"percentChip_"_s + wholeRupees(p));
        chip->setOnTap([this, p] { selectPercent(p); });
        percentChips->addWidget(chip);
        m_percentChips.append(chip);
    }
    percentChips->addStretch(1);
    percent->addLayout(percentChips);
    percent->addWidget(new CheckoutFieldLabel(u"Custom percentage"_s));
    m_customPercent = new CheckoutTextField(u"e.g., 12.5"_s, QString(), u"%"_s);
    m_customPercent->setObjectName(u"customPercent"_s);
    m_customPercent->edit()->setAccessibleName(u"Custom percentage"_s);
    // Runs for typing but not for setText(), which sends no notification. The quick chips and the
    // amount cap rely on that difference.
    m_customPercent->setOnChanged([this](const QString &text) { editCustomPercent(text); });
    percent->addWidget(m_customPercent);
    m_percentMessage = label(QString(), &AppSemanticColors::error, 12, 500);
    m_percentMessage->setObjectName(u"percentMessage"_s);
    percent->addWidget(m_percentMessage);
    column->addWidget(m_percentSection);

    // Fixed amount.
    m_amountSection = new QWidget;
    auto *amount = new QVBoxLayout(m_amountSection);
    amount->setContentsMargins(0, 6, 0, 0);
    amount->setSpacing(8);
    amount->addWidget(new CheckoutFieldLabel(u"Quick amounts"_s));
    auto *amountChips = new QHBoxLayout;
    amountChips->setSpacing(6);
    m_noneAmount = new CheckoutChip(u"None"_s, false, accent());
    m_noneAmount->setObjectName(u"amountNone"_s);
    m_noneAmount->setOnTap([this] { selectAmount(0); });
    amountChips->addWidget(m_noneAmount);
    // Same pairing by index as the percentage chips, here between m_amountChips and quickAmounts.
    for (double a : quickAmounts) {
        auto *chip = new CheckoutChip(u"₹"_s + wholeRupees(a), false, accent());
        chip->setObjectName(u"amountChip_"_s + wholeRupees(a));
        chip->setOnTap([this, a] { selectAmount(a); });
        amountChips->addWidget(chip);
        m_amountChips.append(chip);
    }
    amountChips->addStretch(1);
    amount->addLayout(amountChips);
    amount->addWidget(new CheckoutFieldLabel(u"Custom amount"_s));
    m_customAmount = new CheckoutTextField(u"e.g., 75.50"_s, u"₹ "_s);
    m_customAmount->setObjectName(u"customAmount"_s);
    m_customAmount->edit()->setAccessibleName(u"Custom amount"_s);
    m_customAmount->setOnChanged([this](const QString &text) { editCustomAmount(text); });
    amount->addWidget(m_customAmount);
    m_amountMessage = label(QString(), &AppSemanticColors::error, 12, 500);
    m_amountMessage->setObjectName(u"amountMessage"_s);
    amount->addWidget(m_amountMessage);
    column->addWidget(m_amountSection);

    // The custom fields start with a value that no quick chip shows.
    if (m_selectedPercent > 0 && !quickPercents.contains(m_selectedPercent))
        m_customPercent->setText(Money::decimalText(m_selectedPercent));
    // A stored fixed discount of 75 is not a quick amount and fills the field, while 50 only
    // lights its chip. Because setText() is silent, the edit handlers do not run here, where the
    // preview and the apply button they would refresh do not exist yet.
    if (m_selectedAmount > 0 && !quickAmounts.contains(m_selectedAmount))
        m_customAmount->setText(Money::decimalText(m_selectedAmount));

    // Preview.
    m_preview = new CheckoutTintBox(&AppSemanticColors::success, 0.10,
                                    &AppSemanticColors::success, 0.45);
    m_preview->setObjectName(u"discountPreview"_s);
    auto *preview = new QHBoxLayout(m_preview);
    preview->setContentsMargins(14, 10, 14, 10);
    m_previewText = label(QString(), &AppSemanticColors::success, 14, 700);
    m_previewText->setObjectName(u"previewText"_s);
    m_pinBadge = label(u"PIN required"_s, &AppSemanticColors::warning, 11.5, 700);
    m_pinBadge->setObjectName(u"pinBadge"_s);
    preview->addWidget(m_previewText, 1);
    preview->addWidget(m_pinBadge);
    column->addSpacing(4);
    column->addWidget(m_preview);

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    // A value of 0 counts as no discount whatever its type: there is no "Remove" button then, and
    // the main button reads "Apply" instead of "Update".
    const bool hasDiscount = m_current.value != 0;
    if (hasDiscount) {
        auto *removeButton = new FlatDialogButton(u"Remove"_s, FlatDialogButton::Outlined);
        removeButton->setObjectName(u"removeDiscount"_s);
        DestructiveAction::mark(removeButton);
        removeButton->setOnTap([this] { remove(); });
        footer->addWidget(removeButton);
    }
    footer->addStretch(1);
    m_applyButton =
        new FlatDialogButton(hasDiscount ? u"Update"_s : u"Apply"_s, FlatDialogButton::Primary);
    m_applyButton->setObjectName(u"applyDiscount"_s);
    // The returned task is dropped on purpose of fire and forget: a QCoro task starts at once and
    // runs on to its end without its task object.
    m_applyButton->setOnTap([this] { apply(); });
    footer->addWidget(m_applyButton);
    column->addSpacing(4);
    column->addLayout(footer);

    setBodyWidget(content);
    // Must come last, since refresh() uses the widgets built above without null checks.
    refresh();
}

DiscountDialog::~DiscountDialog() = default;

double DiscountDialog::currentValue() const
{
    return m_selectedType == DiscountType::percentage ? m_selectedPercent : m_selectedAmount;
}

DiscountInfo DiscountDialog::selectedDiscount() const
{
    return DiscountInfo{currentValue(), m_selectedType};
}

// A percentage is worked out on the subtotal: 12.5 % of ₹400 gives 50. Without a positive subtotal
// there is nothing to take a share of, so the result is 0.
double DiscountDialog::previewAmount() const
{
    if (m_selectedType == DiscountType::percentage)
        return m_subtotal > 0 ? m_subtotal * m_selectedPercent / 100.0 : 0.0;
    return m_selectedAmount;
}

// Without a threshold no PIN is needed. The comparison is strict: at a threshold of 10, a 10 %
// discount passes and 10.5 % needs the PIN. A fixed amount is judged by its share of the subtotal,
// so ₹60 off ₹400 counts as 15 %. apply() makes the same test for itself; change both together, or
// the badge and the prompt will disagree.
bool DiscountDialog::pinRequired() const
{
    const std::optional<double> threshold =
        CheckoutUiDependencies::current().currentSettings().discountPinThresholdPercent;
    return threshold && currentValue() > 0 &&
           selectedDiscount().effectivePercentOf(m_subtotal) > *threshold;
}

// Judges the text of the field, not the stored selection, because an invalid entry has already
// been stored as 0. Empty text is no error: that is the state after a quick chip was tapped.
std::optional<QString> DiscountDialog::percentError() const
{
    const QString text = m_customPercent->text();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<double> value = AmountText::read(text);
    if (!value || *value <= 0)
        return u"Must be greater than 0"_s;
    // 100 itself is allowed, which matches the range editCustomPercent() accepts.
    if (*value > 100)
        return u"Must be 100 or less"_s;
    return std::nullopt;
}

// Has no upper limit, unlike the percentage, because editCustomAmount() lowers a figure above the
// subtotal instead of refusing it.
std::optional<QString> DiscountDialog::amountError() const
{
    const QString text = m_customAmount->text();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<double> value = AmountText::read(text);
    if (!value || *value <= 0)
        return u"Must be greater than 0"_s;
    return std::nullopt;
}

void DiscountDialog::selectType(DiscountType type)
{
    // Both selections are left alone, so going back to the other type finds its value, and any
    // text in its field, as it was.
    m_selectedType = type;
    refresh();
}

void DiscountDialog::selectPercent(double percent)
{
    m_selectedPercent = percent;
    // Clears a custom figure together with its error. The silent setText() matters: a notification
    // would run editCustomPercent() with no text and set the percentage just chosen back to 0.
    m_customPercent->setText(QString());
    refresh();
}

void DiscountDialog::selectAmount(double amount)
{
    m_selectedAmount = amount;
    m_customAmount->setText(QString());
    // The note explained a figure that was typed, so it must not stay beside a quick amount.
    m_capNote.reset();
    refresh();
}

void DiscountDialog::editCustomPercent(const QString &text)
{
    const std::optional<double> value = AmountText::read(text);
    // Whatever is unreadable or outside the range selects 0, which disables the apply button:
    // "12.5" selects 12.5, "150" selects 0 while percentError() gives the reason from the text.
    m_selectedPercent = value && *value > 0 && *value <= 100 ? *value : 0.0;
    refresh();
}

void DiscountDialog::editCustomAmount(const QString &text)
{
    // Dropped on every edit and set again below if needed, so the note describes the latest figure
    // only.
    m_capNote.reset();
    const std::optional<double> value = AmountText::read(text);
    if (!value || *value <= 0) {
        m_selectedAmount = 0.0;
    } else if (m_subtotal > 0 && *value > m_subtotal) {
        // With a subtotal of ₹640, typing 900 selects 640, sets the note and rewrites the field to
        // "640". Since setText() is silent, the rewrite does not enter this handler again, which
        // would wipe the note. Without a positive subtotal there is no cap.
        m_selectedAmount = m_subtotal;
        m_capNote = u"Capped to the bill subtotal (₹"_s + wholeRupees(m_subtotal) + u")"_s;
        m_customAmount->setText(wholeRupees(m_subtotal));
    } else {
        m_selectedAmount = *value;
    }
    refresh();
}

QCoro::Task<> DiscountDialog::apply()
{
    // m_applying is set while the PIN prompt is open, so a second tap cannot open a second prompt.
    if (m_applying || currentValue() <= 0)
        co_return;
    // Copied before any wait, so the discount the manager approves, the one written to the log and
    // the one applied are the same.
    const DiscountInfo discount = selectedDiscount();
    // The dialog may be destroyed while the prompt is open. This guard is tested after the wait,
    // before any member is touched.
    QPointer<DiscountDialog> self(this);
    if (discount.value != 0) {
        const CheckoutUiDependencies &deps = CheckoutUiDependencies::current();
        // One copy of the settings serves the whole run: the threshold tested here and the staff
        // member named in the audit entry come from the same moment.
        const AppSettings settings = deps.currentSettings();
        const double effective = discount.effectivePercentOf(m_subtotal);
        const std::optional<double> threshold = settings.discountPinThresholdPercent;
        if (threshold && effective > *threshold) {
            m_applying = true;
            const QString reason =
                u"Approve "_s + QString::number(effective, 'f', 0) + u"% discount?"_s;
            QCoro::Task<bool> prompt = ManagerPinDialog::show(this, reason);
            const bool approved = co_await std::move(prompt);
            if (!self)
                co_return;
            // Reset before the answer is looked at, so a refused PIN leaves the dialog open and
            // ready for another try.
            m_applying = false;
            if (!approved)
                co_return;
            // The audit entry gives the discount as it was entered. A fixed amount also gets its
            // share of the bill, since that share is what crossed the threshold: ₹60 off ₹400 ends
            // in "(15.0% of bill)".
            const QString actor = settings.memberAtTill();
            QString details;
            if (discount.discountType == DiscountType::percentage)
                details = Money::decimalText(discount.value) + u"% discount"_s;
            else
                details = u"₹"_s + Money::decimalText(discount.value) + u" discount ("_s +
                          QString::number(effective, 'f', 1) + u"% of bill)"_s;
            try {
                deps.auditLog().record(AuditActionType::discountOverride, actor, details,
                                       m_orderId);
            } catch (const std::exception &error) {
                // Not applied: an approved override must leave its audit entry.
                ScaledAppToast::show(this, ToastType::error, QString::fromUtf8(error.what()));
                // Leaves before finish(), so the caller's action does not run and the dialog stays
                // open. m_applying is already false, and another tap starts over with a new PIN
                // prompt.
                co_return;
            }
        }
    }
    // Reached at once when no approval is needed, otherwise only after both the approval and the
    // audit entry.
    finish(discount);
}

void DiscountDialog::remove()
{
    // A removal is reported as a 0 % percentage even if the discount was a fixed amount. It needs
    // no PIN and writes no audit entry here.
    finish(DiscountInfo{0.0, DiscountType::percentage});
}

void DiscountDialog::finish(const DiscountInfo &discount)
{
    // The action runs before closeWith(), so its work is done by the time show() hands the
    // discount to its caller.
    if (m_onApply)
        m_onApply(discount);
    closeWith(QVariant::fromValue(discount));
}

// Derives what is shown from the selections and the field texts and changes neither, so it may be
// called at any time once the widgets exist.
void DiscountDialog::refresh()
{
    const bool percentMode = m_selectedType == DiscountType::percentage;
    m_percentType->setSelected(percentMode);
    m_fixedType->setSelected(!percentMode);
    m_percentSection->setVisible(percentMode);
    m_amountSection->setVisible(!percentMode);

    // Exact comparison of doubles works here because a chip stores the very value from its list. A
    // custom 12.5 lights no chip, not even "None", which stands for 0.
    m_nonePercent->setSelected(m_selectedPercent == 0);
    for (int i = 0; i < m_percentChips.size(); ++i)
        m_percentChips.at(i)->setSelected(m_selectedPercent == quickPercents.at(i));
    m_noneAmount->setSelected(m_selectedAmount == 0);
    for (int i = 0; i < m_amountChips.size(); ++i)
        m_amountChips.at(i)->setSelected(m_selectedAmount == quickAmounts.at(i));

    const std::optional<QString> pError = percentError();
    m_customPercent->setErrorText(pError);
    m_percentMessage->setText(pError.value_or(QString()));
    m_percentMessage->setVisible(pError.has_value());

    const std::optional<QString> aError = amountError();
    m_customAmount->setErrorText(aError);
    // An error takes the label before the cap note does. With neither, the old text stays in the
    // label, but the label is hidden below.
    if (aError) {
        m_amountMessage->setColorRole(&AppSemanticColors::error);
        m_amountMessage->setText(*aError);
    } else if (m_capNote) {
        m_amountMessage->setColorRole(&AppSemanticColors::warning);
        m_amountMessage->setText(*m_capNote);
    }
    m_amountMessage->setVisible(aError || m_capNote);

    const double value = currentValue();
    m_preview->setVisible(value > 0);
    if (value > 0) {
        // A saving can be worked out only on a positive subtotal; otherwise the discount itself is
        // described.
        m_previewText->setText(m_subtotal > 0
                                   ? QString(u"Customer saves "_s + Money::format(previewAmount()))
                                   : QString(u"Discount value: "_s + selectedDiscount().toString()));
    }
    m_pinBadge->setVisible(pinRequired());
    m_applyButton->setInteractive(value > 0);
    // The constructor calls this before the dialog is on screen, when there is no shown panel to
    // adjust. Later, a section or message that appears or goes changes the height of the body, so
    // the panel is laid out again.
    if (isVisible())
        layoutPanel();
}
