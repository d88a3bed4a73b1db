/*
 * Shows the form for reporting a problem and sends it with up to three files. Picked files wait in
 * a list, drawn as one chip each, and are uploaded only on submit; the ticket then goes out with
 * the ids the uploads returned. The busy flag and the error text are the shared state, and
 * refresh() carries both over to the widgets, so it must follow a change to either. Success closes
 * the shell with true, while a failure unlocks the form with its contents kept.
 */
#include "features/support/ui/report_issue_dialog.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_loader_button.h"
#include "design/theme/app_theme_context.h"
#include "features/support/support_attachments.h"
#include "features/support/support_repository.h"
#include "features/support/ui/support_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel *reportCaption(const QString &text, QWidget *parent)
{
    QLabel *label = SupportText::label(text, &AppSemanticColors::textSecondary, 11, 700, parent);
    QFont f = label->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    label->setFont(f);
    return label;
}

// The colours are written into the text as it is built, so a widget keeps those of the theme that
// was current when the style was set.
QString reportFieldStyle()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    return u"QPlainTextEdit, QComboBox { background: %1; color: %2; border: 1px solid %3;"
           " border-radius: 8px; padding: 6px 10px; }"
           " QPlainTextEdit:focus, QComboBox:focus { border: 1px solid %4; }"
           " QPlainTextEdit:disabled, QComboBox:disabled { color: %5; }"
           " QComboBox::drop-down { border: none; width: 28px; }"_s.arg(
               c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(), c.accent.name(),
               c.textSecondary.name());
}

} // namespace

// The chosen wording itself is sent as the ticket's category, so changing an entry here also
// changes what the support desk receives.
QStringList ReportIssueDialog::categories()
{
    return {u"Billing & Subscription"_s, u"Printing"_s, u"Sync & Data"_s,
            u"Orders & Menu"_s,          u"App bug"_s,  u"Other"_s};
}

ReportIssueDialog::ReportIssueDialog(QWidget *parent)
    : QWidget(parent), m_repository(std::make_shared<SupportRepository>())
{
    setObjectName(u"reportIssueDialog"_s);
    setFixedWidth(500);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 20);
    column->setSpacing(8);

    QLabel *intro = SupportText::label(u"We read every report and follow up by email"_s,
                                       &AppSemanticColors::textSecondary, 13, 400, this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addSpacing(6);

    column->addWidget(reportCaption(u"CATEGORY"_s, this));
    m_category = new QComboBox(this);
    m_category->setObjectName(u"reportCategory"_s);
    m_category->setAccessibleName(u"Category"_s);
    m_category->addItems(categories());
    m_category->setMinimumHeight(38);
    m_category->setStyleSheet(reportFieldStyle());
    column->addWidget(m_category);
    column->addSpacing(4);

    column->addWidget(reportCaption(u"WHAT HAPPENED"_s, this));
    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(u"reportMessage"_s);
    m_message->setAccessibleName(u"What happened"_s);
    m_message->setPlaceholderText(u"Describe what happened, as clearly as you can…"_s);
    // Tab moves on to the next control instead of typing a tab character, which keeps the form
    // usable by keyboard.
    m_message->setTabChangesFocus(true);
    m_message->setStyleSheet(reportFieldStyle());
    {
        // Measured after the style sheet is set. The height is five lines plus 22 pixels, of which
        // the style's padding and border take 14; at a line spacing of 17 that makes 107.
        const QFontMetrics metrics(m_message->font());
        m_message->setFixedHeight(metrics.lineSpacing() * 5 + 22);
    }
    column->addWidget(m_message);
    m_counter = SupportText::label(u"0/4000"_s, &AppSemanticColors::textSecondary, 11.5, 500, this);
    m_counter->setObjectName(u"reportCounter"_s);
    column->addWidget(m_counter, 0, Qt::AlignRight);
    connect(m_message, &QPlainTextEdit::textChanged, this, &ReportIssueDialog::limitText);

    m_attach = new SupportLinkButton(u"Attach a file"_s, this, SupportIcons::attach);
    m_attach->setObjectName(u"attachFile"_s);
    connect(m_attach, &KitButton::tapped, this, [this] { pickAttachment(); });
    column->addWidget(m_attach, 0, Qt::AlignLeft);

    // Starts empty and takes no widgets until a file is picked; rebuildChips() is what fills it.
    m_chips = new QVBoxLayout;
    m_chips->setSpacing(6);
    column->addLayout(m_chips);

    m_error = new SupportErrorBox(this);
    column->addWidget(m_error);
    column->addSpacing(8);

    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, this);
    m_cancel->setObjectName(u"reportCancel"_s);
    m_submit = new FlatLoaderButton(u"Submit Report"_s, FlatLoaderButton::Primary, this);
    m_submit->setObjectName(u"reportSubmit"_s);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_submit, 1);
    column->addLayout(buttons);
    // The shell is looked up at the tap, not here, because the form is constructed before it is
    // put into one.
    connect(m_cancel, &KitButton::tapped, this, [this] {
        if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
            shell->closeWithoutValue();
    });
    connect(m_submit, &KitButton::tapped, this, [this] { submit(); });
    // Focus is set from the event loop, once the form has had the chance to be placed in its
    // shell. With the field as context, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, m_message, [field = m_message] { field->setFocus(Qt::OtherFocusReason); });
    refresh();
}

ReportIssueDialog::~ReportIssueDialog() = default;

QCoro::Task<bool> ReportIssueDialog::show(QWidget *context)
{
    auto *shell = new KavrelDialogShell(u"Report an Issue"_s, context ? context->window() : nullptr);
    // A click beside the dialog must not throw away a half-written report.
    shell->setBarrierDismissible(false);
    shell->setBodyWidget(new ReportIssueDialog);
    const std::optional<QVariant> answer = co_await shell->showModal(context);
    // Closing without a value gives an empty answer, which counts as not sent, just like false.
    co_return answer && answer->toBool();
}

QString ReportIssueDialog::category() const
{
    return m_category->currentText();
}

// Runs on every text change. With a limit of 4000, a paste that brings the text to 4100 characters
// loses the last 100 of the whole text, not the end of the pasted part.
void ReportIssueDialog::limitText()
{
    const QString text = m_message->toPlainText();
    // The blocker keeps setPlainText() from calling this method again. Replacing the text also
    // moves the cursor to the start, so its position is saved first, capped at the limit, and put
    // back.
    if (text.size() > MaxLength) {
        // Typing stops at the limit; a paste keeps what fits.
        const QSignalBlocker block(m_message);
        QTextCursor cursor = m_message->textCursor();
        const int position = std::min<int>(cursor.position(), MaxLength);
        m_message->setPlainText(text.left(MaxLength));
        cursor = m_message->textCursor();
        cursor.setPosition(position);
        m_message->setTextCursor(cursor);
    }
    m_counter->setText(u"%1/%2"_s.arg(m_message->toPlainText().size()).arg(MaxLength));
}

QCoro::Task<> ReportIssueDialog::pickAttachment()
{
    if (m_submitting)
        co_return;
    // Checked before the dialog opens, so nobody chooses a file only to have it refused.
    if (m_pending.size() >= MaxFiles) {
        m_errorText = u"You can attach up to 3 files"_s;
        refresh();
        co_return;
    }
    // The form may be destroyed while the file dialog is open, so members are touched again only
    // after this pointer has been checked.
    QPointer self(this);
    std::optional<PendingAttachment> picked;
    QString refusal;
    try {
        picked = co_await pickSupportAttachment();
    } catch (const SupportAttachmentPickError &e) {
        refusal = e.message();
    } catch (...) {
        refusal = SupportText::shown(AppException::from(std::current_exception()).message());
    }
    if (!self)
        co_return;
    if (!refusal.isEmpty()) {
        m_errorText = refusal;
    } else if (picked) {
        // Counted again, since the list may have changed during the wait.
        if (m_pending.size() >= MaxFiles) {
            m_errorText = u"You can attach up to 3 files"_s;
        } else {
            m_pending.append(*picked);
            m_errorText.clear();
            rebuildChips();
        }
    }
    refresh();
}

void ReportIssueDialog::removeAttachment(qsizetype index)
{
    // The index arrives through a queued call, so it is checked against the list as it is now, and
    // a submit begun in between wins.
    if (m_submitting || index < 0 || index >= m_pending.size())
        return;
    m_pending.removeAt(index);
    rebuildChips();
    refresh();
}

void ReportIssueDialog::rebuildChips()
{
    // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
    // here. The loop ends when takeAt() returns null.
    while (QLayoutItem *item = m_chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Each chip remembers its position in the list. Removing the first of three shifts the others
    // from 1 and 2 to 0 and 1, which is why all chips are built anew after a change.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        auto *chip = new PendingAttachmentChip(m_pending[i].name, this);
        connect(chip, &PendingAttachmentChip::removeRequested, this, [this, i] {
            // Deleting the chip from inside its own signal is left to the event loop.
            QTimer::singleShot(0, this, [this, i] { removeAttachment(i); });
        });
        m_chips->addWidget(chip);
    }
}

void ReportIssueDialog::refresh()
{
    m_error->setMessage(m_errorText);
    m_category->setEnabled(!m_submitting);
    m_message->setReadOnly(m_submitting);
    m_message->setEnabled(!m_submitting);
    m_attach->setEnabled(!m_submitting);
    m_cancel->setEnabled(!m_submitting);
    m_submit->setLoading(m_submitting);
    // Chips are made by rebuildChips() and not held in members, so they are reached through the
    // layout.
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto *chip = qobject_cast<PendingAttachmentChip *>(m_chips->itemAt(i)->widget()))
            chip->removeButton()->setEnabled(!m_submitting);
}

QCoro::Task<> ReportIssueDialog::submit()
{
    // Stops a second tap from sending the same report twice while the first is still under way.
    if (m_submitting)
        co_return;
    const QString message = m_message->toPlainText().trimmed();
    // Text that is only spaces counts as empty, but a file alone is enough for a report.
    if (message.isEmpty() && m_pending.isEmpty()) {
        m_errorText = u"Please describe the issue or attach a file"_s;
        refresh();
        co_return;
    }
    m_submitting = true;
    m_errorText.clear();
    refresh();

    QPointer self(this);
    // Everything needed after the first await is copied into the coroutine. If the form is
    // destroyed meanwhile, the uploads and the ticket still go through, since the shared pointer
    // keeps the repository alive.
    const std::shared_ptr<SupportRepository> repository = m_repository;
    const QList<PendingAttachment> files = m_pending; // removing is locked while this runs
    const QString category = this->category();
    bool failed = false;
    QString failure;
    try {
        QList<qint64> ids;
        // Files go up one after another, so the ids keep the order of the chips. An upload that
        // throws ends the loop, and no ticket is sent with only some of its files.
        for (const PendingAttachment &file : files) {
            const SupportAttachment uploaded =
                co_await repository->uploadAttachment(file.path, file.name);
            ids.append(uploaded.id);
        }
        co_await repository->submitTicket(ids, category, message);
    } catch (...) {
        failed = true;
        failure = SupportText::shown(AppException::from(std::current_exception()).message());
        // A failure without words is still a failure, never a thank-you.
        if (failure.trimmed().isEmpty())
            failure = QString::fromLatin1(AppException::GenericMessage);
    }
    // Only past this check may members be used again; without the form there is nothing to close
    // or to show the error in.
    if (!self)
        co_return;
    if (!failed) {
        if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
            shell->closeWith(true);
        co_return;
    }
    // Unlocks the form before refresh() draws the error, so the user can correct the report and
    // submit again.
    m_submitting = false;
    m_errorText = failure;
    refresh();
}
