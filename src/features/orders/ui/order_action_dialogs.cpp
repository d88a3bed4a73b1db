/*
 * Builds two modal dialogs about one order and runs each as an awaitable question. A static ask()
 * creates the dialog, suspends on showModal() and turns the way it closed into an optional: a
 * value to act on, or nothing. The buttons end the wait through closeWith() or
 * closeWithoutValue(), and typed text is trimmed before it is handed back. Neither dialog changes
 * the order itself; acting on the answer is left to the caller.
 */
#include "features/orders/ui/order_action_dialogs.h"

#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/orders/ui/board_order_inputs.h"

#include <QBoxLayout>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// The label doubles as the accessible name because a placeholder disappears once text is typed.
// Colours are read once and written into the style sheet, so the field carries those of the theme
// in force when it was built.
QLineEdit *field(const QString &label, QWidget *parent)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(label);
    edit->setAccessibleName(label);
    edit->setMinimumHeight(40);
    edit->setStyleSheet(
        u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
        " padding: 0 10px; font-size: 14px; }"
        " QLineEdit:focus { border: 1px solid %4; }"_s.arg(
            c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(), c.accent.name()));
    return edit;
}

} // namespace

CancelOrderDialog::CancelOrderDialog(const RestaurantOrder &order, QWidget *parent)
    : KavrelDialogShell(u"Cancel Order"_s, parent)
{
    setObjectName(u"cancelOrderDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    column->addWidget(new DialogWarningBadge(52, body()), 0, Qt::AlignHCenter);
    // Which order: the board shows many alike, and the cancel button is far from its tile.
    auto *which = new QVBoxLayout;
    which->setSpacing(4);
    m_subject = new ThemedLabel(order.orderId + u" · "_s + OrderTileLook::whereFor(order),
                                &AppSemanticColors::textPrimary, body());
    m_subject->setObjectName(u"cancelOrderSubject"_s);
    m_subject->setTextStyle(15, 700);
    m_subject->setAlignment(Qt::AlignCenter);
    m_subject->setWordWrap(true);
    which->addWidget(m_subject);
    m_items = new ThemedLabel(OrderTileLook::itemsBrief(order), &AppSemanticColors::textSecondary,
                              body());
    m_items->setObjectName(u"cancelOrderItems"_s);
    m_items->setTextStyle(13, 500);
    m_items->setAlignment(Qt::AlignCenter);
    m_items->setWordWrap(true);
    which->addWidget(m_items);
    column->addLayout(which);
    m_message = new ThemedLabel(u"This order will be cancelled and kept in history for audit."_s,
                                &AppSemanticColors::textPrimary, body());
    m_message->setTextStyle(14, 500);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    m_reason = field(u"Reason (required)"_s, body());
    m_reason->setObjectName(u"reasonField"_s);
    column->addWidget(m_reason);
    m_keep = new FlatDialogButton(u"Keep"_s, FlatDialogButton::Secondary, body());
    m_keep->setObjectName(u"keep"_s);
    m_keep->setOnTap([this] { closeWithoutValue(); });
    m_confirm = new FlatDialogButton(u"Cancel Order"_s, FlatDialogButton::Primary, body());
    m_confirm->setObjectName(u"confirm"_s);
    DestructiveAction::mark(m_confirm);
    // The field starts empty and textChanged has not fired yet, so the disabled state has to be
    // set by hand here.
    m_confirm->setEnabled(false);
    // Tests the text again at tap time, so a blank reason cannot close the dialog with a value
    // whatever state the button is in.
    m_confirm->setOnTap([this] {
        const QString reason = m_reason->text().trimmed();
        if (!reason.isEmpty())
            closeWith(reason);
    });
    connect(m_reason, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_confirm->setEnabled(!text.trimmed().isEmpty()); });
    column->addLayout(dialogButtonRow(m_keep, m_confirm));
    // Reads the texts back from the three labels, so it has to run after they are built.
    setAccessibleDescription(subject() + u". "_s + items() + u". "_s + message());
}

QString CancelOrderDialog::subject() const
{
    return m_subject->text();
}

QString CancelOrderDialog::items() const
{
    return m_items->text();
}

QString CancelOrderDialog::message() const
{
    return m_message->text();
}

// The width ignores the natural one: 420, or the room if that is narrower. The height is the
// natural one, capped by the room. With a room of 360 x 700 and a natural height of 380 the panel
// is 360 x 380.
QSize CancelOrderDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(420, room.width()), std::min(natural.height(), room.height()));
}

void CancelOrderDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    m_reason->setFocus();
}

// The order is taken by value, so the coroutine holds its own copy. "Keep" closes without a value,
// which arrives here as an empty optional; a blank reason gives the same result, so a caller that
// gets a string can rely on it having visible text.
QCoro::Task<std::optional<QString>> CancelOrderDialog::ask(QWidget *context, RestaurantOrder order)
{
    auto *dialog = new CancelOrderDialog(order, context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    if (!answer)
        co_return std::nullopt;
    const QString reason = answer->toString().trimmed();
    if (reason.isEmpty())
        co_return std::nullopt;
    co_return reason;
}

// The title is chosen in the base initialiser, before any field exists, so it reads the order
// directly. A rider name that is set but empty counts as no rider.
RiderDialog::RiderDialog(const RestaurantOrder &order, QWidget *parent)
    : KavrelDialogShell(order.context.riderName.value_or(QString()).isEmpty() ? u"Assign Rider"_s
                                                                              : u"Reassign Rider"_s,
                        parent)
{
    setObjectName(u"riderDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(12);
    m_name = field(u"Rider name"_s, body());
    m_name->setObjectName(u"riderName"_s);
    m_name->setText(order.context.riderName.value_or(QString()));
    column->addWidget(m_name);
    m_phone = field(u"Rider phone (optional)"_s, body());
    m_phone->setObjectName(u"riderPhone"_s);
    // A hint for on-screen keyboards; it does not validate what is typed.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setText(order.context.riderPhone.value_or(QString()));
    column->addWidget(m_phone);
    column->addSpacing(4);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    // Both buttons close with a value here, a bool, and ask() treats false like a dialog closed
    // without one.
    m_cancel->setOnTap([this] { closeWith(false); });
    m_save = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, body());
    m_save->setObjectName(u"save"_s);
    m_save->setOnTap([this] { closeWith(true); });
    column->addLayout(dialogButtonRow(m_cancel, m_save));
}

QSize RiderDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(400, room.width()), std::min(natural.height(), room.height()));
}

void RiderDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    m_name->setFocus();
}

QCoro::Task<std::optional<RiderDialog::Answer>> RiderDialog::ask(QWidget *context,
                                                                 RestaurantOrder order)
{
    auto *dialog = new RiderDialog(order, context ? context->window() : nullptr);
    // Read the fields when the dialog closes: it deletes itself afterwards.
    Answer answer;
    // Connected before showModal() so that the close cannot be missed. The lambda writes into a
    // local of the suspended coroutine, which is still there when the signal arrives.
    QObject::connect(dialog, &KavrelDialogShell::closed, dialog, [dialog, &answer] {
        answer.name = dialog->m_name->text().trimmed();
        answer.phone = dialog->m_phone->text().trimmed();
    });
    const std::optional<QVariant> saved = co_await dialog->showModal(context);
    // "Save" stays enabled with a blank name, so that case is sorted out here and ends like
    // "Cancel". A blank phone is let through.
    if (!saved || !saved->toBool() || answer.name.isEmpty())
        co_return std::nullopt;
    co_return answer;
}
