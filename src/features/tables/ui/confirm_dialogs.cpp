/*
 * Builds two modal dialogs on KavrelDialogShell and wraps each in a coroutine that opens it and
 * waits for the answer. The buttons close the dialog with or without a value, showModal() hands
 * that back as an optional QVariant, and the coroutine turns it into a bool or an optional string.
 * Callers of the coroutines thus never handle the dialog or the QVariant themselves.
 */
#include "features/tables/ui/confirm_dialogs.h"

#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

ConfirmDialog::ConfirmDialog(const QString &title, const QString &message,
                             const QString &confirmText, QWidget *parent)
    : KavrelDialogShell(title, parent)
{
    setObjectName(u"confirmDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(14);
    column->addWidget(new DialogWarningBadge(56, body()), 0, Qt::AlignHCenter);
    m_message = new ThemedLabel(message, &AppSemanticColors::textPrimary, body());
    m_message->setObjectName(u"confirmMessage"_s);
    m_message->setTextStyle(14, 500);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    column->addSpacing(4);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    // Sends an explicit false, while other ways of closing may send no value; showConfirmDialog()
    // reads both as no.
    m_cancel->setOnTap([this] { closeWith(false); });
    m_confirm = new FlatDialogButton(confirmText, FlatDialogButton::Primary, body());
    m_confirm->setObjectName(u"confirm"_s);
    m_confirm->setOnTap([this] { closeWith(true); });
    column->addLayout(dialogButtonRow(m_cancel, m_confirm));
    // As in the message box: Enter answers a confirmation that destroys nothing ("Import"), and
    // lands on Cancel when the confirm button would delete, cancel or void.
    if (DestructiveAction::isDestructiveLabel(confirmText))
        DestructiveAction::mark(m_confirm);
    else
        m_confirm->setFocus();
}

QString ConfirmDialog::message() const
{
    return m_message->text();
}

QSize ConfirmDialog::panelSize(const QSize &room) const
{
    // The shell works out the height and only the width is fixed here. Both are capped by the
    // room: a natural height of 340 in a room of 360 by 300 gives a panel of 360 by 300.
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(400, room.width()), std::min(natural.height(), room.height()));
}

InputDialog::InputDialog(const QString &title, const QString &hint, const QString &initialValue,
                         InputKeyboard keyboard, QWidget *parent)
    : KavrelDialogShell(title, parent)
{
    setObjectName(u"inputDialog"_s);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(16);
    m_field = new QLineEdit(initialValue, body());
    m_field->setObjectName(u"inputField"_s);
    m_field->setPlaceholderText(hint);
    // A placeholder disappears once there is text, so the hint is also given to screen readers as
    // the field's name.
    m_field->setAccessibleName(hint);
    m_field->setMinimumHeight(40);
    // Only a hint for touch keyboards: whatever is typed stays, the caller checks it.
    if (keyboard == InputKeyboard::number)
        m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    // The four colours fill %1 to %4 in order: background, text, border and the border while
    // focused.
    m_field->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                           " padding: 0 10px; font-size: 15px; }"
                           " QLineEdit:focus { border: 1px solid %4; }"_s.arg(
                               c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(),
                               AppThemeContext::colorScheme().primary.name()));
    column->addWidget(m_field);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_confirm = new FlatDialogButton(u"Confirm"_s, FlatDialogButton::Primary, body());
    m_confirm->setObjectName(u"confirm"_s);
    m_confirm->setOnTap([this] {
        // Surrounding blanks are dropped before the check, so " 7 " closes with "7" while a field
        // of spaces keeps the dialog open.
        const QString text = m_field->text().trimmed();
        if (!text.isEmpty())
            closeWith(text);
    });
    column->addLayout(dialogButtonRow(m_cancel, m_confirm));
}

QSize InputDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(380, room.width()), std::min(natural.height(), room.height()));
}

void InputDialog::showEvent(QShowEvent *event)
{
    // The base class goes first, so that focus it may set while showing does not override the
    // field's. Selecting everything lets the first key typed replace the initial value.
    KavrelDialogShell::showEvent(event);
    m_field->setFocus();
    m_field->selectAll();
}

// The strings are taken by value on purpose: the coroutine's frame then owns them, and they don't
// hang on the caller's temporaries while the dialog is open.
QCoro::Task<bool> showConfirmDialog(QWidget *context, QString title, QString message,
                                    QString confirmText)
{
    // Parented to the whole window rather than to the context widget; without a context the dialog
    // has no parent.
    auto *dialog = new ConfirmDialog(title, message, confirmText,
                                     context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    // No value at all and a value of false both come out as false, so a caller can't tell Cancel
    // from Esc.
    co_return answer && answer->toBool();
}

QCoro::Task<std::optional<QString>> showInputDialog(QWidget *context, QString title, QString hint,
                                                    QString initialValue, InputKeyboard keyboard)
{
    auto *dialog = new InputDialog(title, hint, initialValue, keyboard,
                                   context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    // Keeps "closed without an answer" apart from text. Confirm refuses blank input, so it never
    // sends an empty string.
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}
