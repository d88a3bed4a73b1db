/*
 * Builds the two password dialogs of the backup, one to choose a password and one to enter it for
 * a restore. Small builders make the parts they share: header, password field, show or hide
 * button, column and footer. Each dialog puts these into one content widget and hands it to
 * KavrelDialogShell, whose task ends with the typed password or with nothing on cancel. The
 * confirming button and the Enter key run the same check, and the dialog closes with a value only
 * when that check passes.
 */
#include "features/backup/ui/backup_passphrase_dialogs.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/backup/ui/backup_ui_parts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon keyIcon{0xe73c};
constexpr AppIcon lockIcon{0xe897};
constexpr AppIcon visibleIcon{0xe8f4};
constexpr AppIcon hiddenIcon{0xe8f5};

// Colours are given as pointers to members of AppSemanticColors: they say which colour to use, not
// its present value.
QWidget *header(AppIcon icon, const QString &caption, const QString &title, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new BackupUi::IconTile(icon, &AppSemanticColors::accent, 40, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(BackupUi::text(caption, &AppSemanticColors::textSecondary, 10.8, 800, row));
    texts->addWidget(BackupUi::text(title, &AppSemanticColors::textPrimary, 16, 700, row));
    layout->addLayout(texts, 1);
    return row;
}

// The placeholder doubles as the accessible name, since it is no longer visible once something is
// typed.
QLineEdit *passwordField(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setEchoMode(QLineEdit::Password);
    field->setMinimumHeight(36);
    return field;
}

// The show or hide button at the end of a field; it switches every field given.
QAction *visibilityToggle(QLineEdit *host, QList<QLineEdit *> fields)
{
    // The action belongs to `host`. It starts without an icon, and paintIcon() below supplies it.
    auto *toggle = host->addAction(QIcon(), QLineEdit::TrailingPosition);
    toggle->setObjectName(u"backupPasswordShow"_s);
    toggle->setText(u"Show password"_s);
    toggle->setToolTip(u"Show password"_s);
    toggle->setCheckable(true);
    // Icon and text name what a click will do, not the present state: while the password is shown
    // they offer to hide it. The pixmap has 40 x 40 pixels at ratio 2, so painting uses 20 x 20
    // units and stays sharp on dense screens.
    auto paintIcon = [toggle](bool shown) {
        QPixmap pixmap(QSize(20, 20) * 2);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        AppIcons::paint(p, shown ? hiddenIcon : visibleIcon, QRectF(0, 0, 20, 20), 18,
                        AppThemeContext::semanticColors().textSecondary);
        // The painter has to let go of the pixmap before the icon takes it.
        p.end();
        toggle->setIcon(QIcon(pixmap));
        toggle->setText(shown ? u"Hide password"_s : u"Show password"_s);
        toggle->setToolTip(toggle->text());
    };
    // `toggled` fires only on a change, so the first icon is painted by hand.
    paintIcon(false);
    // The connection ends with `host`. The other fields are held as plain pointers, so they must
    // live as long as it does; here they share one parent.
    QObject::connect(toggle, &QAction::toggled, host, [fields, paintIcon](bool shown) {
        for (QLineEdit *field : fields)
            field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        paintIcon(shown);
    });
    return toggle;
}

// The dialog's column: its margins and spacing, and the header.
QVBoxLayout *dialogColumn(QWidget *content, const QString &objectName, int minimumWidth,
                          QWidget *header)
{
    content->setObjectName(objectName);
    content->setMinimumWidth(minimumWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(17, 14, 17, 14);
    column->setSpacing(12);
    column->addWidget(header);
    return column;
}

// The footer: "Cancel", which closes without a value, and the confirming button, returned.
FlatDialogButton *addFooter(QWidget *content, QVBoxLayout *column, const QString &confirmLabel,
                            const QString &confirmName)
{
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, content);
    cancel->setObjectName(u"backupPasswordCancel"_s);
    auto *confirm = new FlatDialogButton(confirmLabel, FlatDialogButton::Primary, content);
    confirm->setObjectName(confirmName);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addLayout(row);
    // The shell is looked up at the click, because the content is not inside one yet when the
    // footer is built.
    QObject::connect(cancel, &QAbstractButton::clicked, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWithoutValue();
    });
    return confirm;
}

// Shows the dialog with the password field focused: the password typed, or nothing on cancel.
QCoro::Task<std::optional<QString>> showWithFocus(QWidget *context, QWidget *content,
                                                  QLineEdit *password, const QString &title)
{
    // Runs once control is back in the event loop, after the dialog has been put up. It has to be
    // queued first, as the wait below lasts until the dialog closes. With the field as context,
    // the call is dropped if the field is gone.
    QTimer::singleShot(0, password, [password] { password->setFocus(); });
    // `title` refers to a caller's temporary that ends once this function hands back its task, so
    // it must not be read after the wait.
    QCoro::Task<std::optional<QString>> shown =
        KavrelDialogShell::show<QString>(context, content, title, false);
    co_return co_await std::move(shown);
}

} // namespace

// An empty answer means the password is accepted. Length comes first: "abc" with "abd" reports the
// length, not the mismatch. Eight characters are enough, and spaces count since nothing is
// trimmed.
QString BackupPassphraseSetupDialog::check(const QString &password, const QString &confirmation)
{
    if (password.size() < 8)
        return u"Use at least 8 characters"_s;
    if (password != confirmation)
        return u"Passwords do not match"_s;
    return {};
}

QCoro::Task<std::optional<QString>> BackupPassphraseSetupDialog::show(QWidget *context)
{
    auto *content = new QWidget;
    QVBoxLayout *column = dialogColumn(
        content, u"backupPassphraseSetup"_s, 420,
        header(keyIcon, u"SET BACKUP PASSWORD"_s, u"Protect Your Backup"_s, content));

    auto *warningBox = new BackupUi::TintedBox(&AppSemanticColors::error, content);
    auto *warningLayout = new QVBoxLayout(warningBox);
    warningLayout->setContentsMargins(12, 10, 12, 10);
    auto *warning = BackupUi::text(
        u"This password protects your Google Drive backups. We cannot recover it if you lose it "
        "— write it down and store it somewhere safe."_s,
        &AppSemanticColors::error, 11.7, 500, warningBox, u"backupPassphraseWarning"_s);
    // A function rather than a colour, so the surface colour is read whenever the label asks for
    // it.
    warning->setBackdrop([] { return AppThemeContext::semanticColors().surface; });
    warningLayout->addWidget(warning);
    column->addWidget(warningBox);

    auto *password = passwordField(u"Backup password"_s, u"backupPassword"_s, content);
    auto *confirmation = passwordField(u"Confirm password"_s, u"backupPasswordConfirm"_s, content);
    // The button sits in the first field but switches both, so the two entries can be compared by
    // eye.
    visibilityToggle(password, {password, confirmation});
    column->addWidget(password);
    column->addWidget(confirmation);
    auto *error = BackupUi::text(QString(), &AppSemanticColors::error, 11.7, 600, content,
                           u"backupPasswordError"_s);
    // Takes no room in the column until trySave shows it.
    error->hide();
    column->addWidget(error);

    FlatDialogButton *save = addFooter(content, column, u"Save"_s, u"backupPasswordSave"_s);

    // A problem keeps the dialog open with what was typed, so only a password that passed check()
    // is handed out. The plain pointers hold because the connections below use `content`, the
    // parent of these widgets, as context.
    const auto trySave = [content, password, confirmation, error] {
        const QString problem = check(password->text(), confirmation->text());
        if (!problem.isEmpty()) {
            error->setText(problem);
            error->show();
            return;
        }
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(password->text());
    };
    QObject::connect(save, &QAbstractButton::clicked, content, trySave);
    QObject::connect(confirmation, &QLineEdit::returnPressed, content, trySave);
    QCoro::Task<std::optional<QString>> shown =
        showWithFocus(context, content, password, QString::fromLatin1(Title));
    co_return co_await std::move(shown);
}

// Applies no length rule and asks for no confirmation: the password has to match an existing
// backup, and whether it does is not decided here.
QCoro::Task<std::optional<QString>> BackupPassphraseEntryDialog::show(QWidget *context)
{
    auto *content = new QWidget;
    QVBoxLayout *column =
        dialogColumn(content, u"backupPassphraseEntry"_s, 400,
                     header(lockIcon, u"ENTER BACKUP PASSWORD"_s, u"Restore Data"_s, content));
    auto *password = passwordField(u"Backup password"_s, u"backupPassword"_s, content);
    visibilityToggle(password, {password});
    column->addWidget(password);

    FlatDialogButton *restore =
        addFooter(content, column, u"Restore"_s, u"backupPasswordRestore"_s);

    const auto tryRestore = [content, password] {
        // An empty field is ignored without a message and the dialog stays open, so a caller never
        // gets an empty password; no value means cancelled.
        if (password->text().isEmpty())
            return;
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(password->text());
    };
    QObject::connect(restore, &QAbstractButton::clicked, content, tryRestore);
    QObject::connect(password, &QLineEdit::returnPressed, content, tryRestore);
    QCoro::Task<std::optional<QString>> shown =
        showWithFocus(context, content, password, QString::fromLatin1(Title));
    co_return co_await std::move(shown);
}
