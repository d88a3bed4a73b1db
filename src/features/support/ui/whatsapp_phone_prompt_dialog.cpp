/*
 * Builds the form that asks for a phone number and runs it as a dialog. show() hands the form to a
 * KavrelDialogShell and waits; the form finds that shell again through KavrelDialogShell::of and
 * closes it, either with the trimmed text or without a value. The form keeps no result of its own,
 * so closing the shell is the only way an answer gets back to the caller.
 */
#include "features/support/ui/whatsapp_phone_prompt_dialog.h"

#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

WhatsappPhonePromptContent::WhatsappPhonePromptContent(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"whatsappPhonePrompt"_s);
    setFixedWidth(380);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(12);
    auto *note = new ThemedLabel(u"No phone number on this order yet"_s, &AppSemanticColors::textSecondary);
    note->setObjectName(u"promptNote"_s);
    note->setTextStyle(13, 400);
    column->addWidget(note);
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"phoneField"_s);
    m_field->setAccessibleName(u"Customer phone number"_s);
    m_field->setPlaceholderText(u"Customer phone number"_s);
    // A hint for input methods such as on-screen keyboards, not a filter: letters typed on a real
    // keyboard or pasted still get in.
    m_field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_field->setFixedHeight(40);
    m_field->setFont(designFont(FontFamilies::plexSans, 14));
    // The colours go in as text read at construction, so the sheet must be built again to follow a
    // later theme change. name() yields "#rrggbb", without alpha.
    m_field->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                           " border-radius: 6px; padding: 4px 10px; }"_s.arg(
                               c.surfaceElevated.name(), c.textPrimary.name(), c.border.name()));
    column->addWidget(m_field);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, this);
    m_cancel->setObjectName(u"cancelButton"_s);
    m_send = new FlatDialogButton(u"Send"_s, FlatDialogButton::Primary, this);
    m_send->setObjectName(u"sendButton"_s);
    column->addLayout(dialogButtonRow(m_cancel, m_send));
    connect(m_cancel, &KitButton::tapped, this, [this] {
        if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
            shell->closeWithoutValue();
    });
    connect(m_send, &KitButton::tapped, this, &WhatsappPhonePromptContent::send);
    connect(m_field, &QLineEdit::returnPressed, this, &WhatsappPhonePromptContent::send);
    // Runs once control is back in the event loop, after the constructor is done. With the field
    // as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

void WhatsappPhonePromptContent::send()
{
    // Outside a shell there is nothing to close, and the tap or Enter has no effect.
    if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
        shell->closeWith(m_field->text().trimmed());
}

QCoro::Task<std::optional<QString>> ScaledWhatsappPhonePromptDialog::show(QWidget *context)
{
    auto *content = new WhatsappPhonePromptContent;
    const QString title = QString::fromLatin1(Title); // named: see KavrelDialogShell::show
    QCoro::Task<std::optional<QString>> dialog =
        KavrelDialogShell::show<QString>(context, content, title, true);
    // An empty optional means dismissed, while an optional holding "" means Send on a blank field;
    // callers must tell the two apart.
    const std::optional<QString> answer = co_await std::move(dialog);
    co_return answer;
}
