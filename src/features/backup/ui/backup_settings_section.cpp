/*
 * Draws the settings panel for Google Drive backup and runs its actions: sign in, back up,
 * restore, disconnect and change the backup password. One state record drives the view: a method
 * changes it and then calls rebuild(), which throws the old widgets away and builds new ones from
 * it. Actions are coroutines that refuse to start while another one is marked as running. Backup,
 * restore and sign-in report through finishAction(), which stores the outcome and, on success,
 * rereads the connection through refreshData(). The panel can be destroyed during any wait, so the
 * coroutines hold a QPointer to it and test that before touching state or widgets again.
 */
#include "features/backup/ui/backup_settings_section.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "features/backup/backup_manager.h"
#include "features/backup/backup_passphrase_service.h"
#include "features/backup/google_auth_service.h"
#include "features/backup/ui/backup_passphrase_dialogs.h"
#include "features/backup/ui/backup_ui_parts.h"
#include "features/backup/ui/flat_action_button.h"
#include "features/settings/settings_service.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon section_cloudIcon{0xe2bd};
constexpr AppIcon section_cloudSyncIcon{0xeb5a};
constexpr AppIcon section_cloudOffIcon{0xe2c1};
constexpr AppIcon section_uploadIcon{0xf09b};
constexpr AppIcon section_downloadIcon{0xf090};
constexpr AppIcon section_keyIcon{0xe73c};
constexpr AppIcon section_linkIcon{0xe157};
constexpr AppIcon section_loginIcon{0xea77};

// Joins the store names with a comma and a space, so the stores "a" and "b" put "(a, b)" into the
// sentence. statusCard() calls it only for a non-empty list; an empty one would leave bare
// brackets.
QString setAsideNotice(const QStringList &stores)
{
    return u"Automatic backup is paused: some data on this device could not be read and was set "
           "aside (%1). The backup in Google Drive is kept until you choose Backup."_s
        .arg(stores.join(u", "_s));
}

// Turns a caught exception into text for a toast. It has to be given the exception captured inside
// the catch block, as std::current_exception() is null once the handler has ended.
QString sectionErrorText(const std::exception_ptr &error)
{
    QString message = AppException::from(error).message();
    // The prefix is 11 characters long, counting the colon and the space, so "Exception: Disk
    // full" becomes "Disk full". Only one leading prefix is cut; the same words further on in the
    // message stay.
    if (message.startsWith(u"Exception: "_s))
        message = message.mid(11);
    return message;
}

} // namespace

BackupSettingsSection::BackupSettingsSection(QWidget *parent, BackupSectionDependencies deps)
    : QWidget(parent), m_deps(std::move(deps)), m_pulseController(new QVariantAnimation(this))
{
    setObjectName(u"backupSettingsSection"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);

    // 0 → 1 → 0 every 1.4 s; the badge follows it only while an action runs.
    m_pulseController->setStartValue(0.0);
    m_pulseController->setKeyValueAt(0.5, 1.0);
    m_pulseController->setEndValue(0.0);
    m_pulseController->setDuration(2800);
    // Minus one loops without end, so the animation ticks for the whole life of the section, also
    // when idle. setPulse() decides whether a tick shows on the badge.
    m_pulseController->setLoopCount(-1);
    connect(m_pulseController, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setPulse(v.toDouble()); });
    m_pulseController->start();

    rebuild();
    // The returned task is dropped on purpose of a constructor being unable to await: a QCoro task
    // starts at once and carries on after its handle is gone. The first load therefore finishes
    // later, from the event loop, and refreshData() guards itself against the section dying before
    // that.
    refreshData();
}

BackupSettingsSection::~BackupSettingsSection()
{
    // Stopped while the members still exist: the animation is a child object and would otherwise
    // outlive this destructor body, and each of its ticks calls setPulse(), which reads the state
    // and the badge.
    m_pulseController->stop();
}

// Uses the injected clock when there is one, else the system clock. The ages and the status word
// are worked out from it during a rebuild, so a label such as "5 min ago" stays as drawn until the
// next rebuild.
QDateTime BackupSettingsSection::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

// An injected manager wins over the shared instance. The result is a reference to an object this
// class does not create here, so an injected one has to live as long as any action that may still
// use it.
BackupManager &BackupSettingsSection::manager() const
{
    return m_deps.manager ? *m_deps.manager : BackupManager::instance();
}

GoogleAuthService &BackupSettingsSection::auth() const
{
    return m_deps.auth ? *m_deps.auth : GoogleAuthService::instance();
}

// Picks the largest fitting unit and rounds down by integer division. 3599 seconds give "59 min
// ago", 3600 give "1h ago", 90000 give "1d ago", and 10 days give "1w ago". A missing or invalid
// time reads "Never".
QString BackupSettingsSection::relativeTime(const std::optional<QDateTime> &time,
                                            const QDateTime &now)
{
    if (!time || !time->isValid())
        return u"Never"_s;
    const qint64 seconds = time->secsTo(now);
    // A time ahead of the clock gives a negative difference and also lands here, so a device clock
    // set back shows "Just now" and not a negative age.
    if (seconds < 60)
        return u"Just now"_s;
    if (seconds < 3600)
        return u"%1 min ago"_s.arg(seconds / 60);
    if (seconds < 86400)
        return u"%1h ago"_s.arg(seconds / 3600);
    const qint64 days = seconds / 86400;
    if (days < 7)
        return u"%1d ago"_s.arg(days);
    return u"%1w ago"_s.arg(days / 7);
}

// The order of the tests is the priority: a running action hides everything else, being signed out
// hides an earlier failure, and a failure hides a recent backup. The colour is returned as a
// pointer to a member of the semantic colours, so the widget can look it up in the theme by
// itself.
BackupSettingsSection::StatusVisuals
BackupSettingsSection::statusVisuals(const BackupSettingsSectionState &state, const QDateTime &now)
{
    if (state.action != BackupAction::none)
        return {Enums::name(state.action).toUpper(), &AppSemanticColors::warning};
    if (!state.signedIn)
        return {u"NOT CONNECTED"_s, &AppSemanticColors::info};
    if (state.lastOutcome && !state.lastOutcome->success)
        return {u"SYNC ERROR"_s, &AppSemanticColors::error};
    // Fewer than 259200 seconds counts as protected; at exactly three days the word falls back to
    // CONNECTED. With no backup time at all the test is skipped and the result is CONNECTED too.
    if (state.lastBackupTime && state.lastBackupTime->secsTo(now) < 3 * 86400)
        return {u"PROTECTED"_s, &AppSemanticColors::success};
    return {u"CONNECTED"_s, &AppSemanticColors::info};
}

// Called on every animation tick. With no action running it sends 0 instead of the animated value,
// which returns the badge to rest after an action without stopping the animation.
void BackupSettingsSection::setPulse(double value)
{
    if (m_badge)
        m_badge->setPulse(m_state.action == BackupAction::none ? 0 : value);
}

// Stores the values before touching the widgets, because a rebuild makes a new bar and label and
// statusCard() fills them by calling this again with the stored values. Progress reported while no
// bar exists is thus not lost.
void BackupSettingsSection::showProgress(double fraction, const QString &text)
{
    m_state.progress = fraction;
    m_state.progressText = text;
    if (m_progressBar) {
        // The bar counts in thousandths, so 0.256 becomes 256 of 1000. Zero or less sets the range
        // to 0..0, which Qt draws as a busy bar without a known end; actions start that way until
        // a real fraction arrives.
        if (fraction > 0) {
            m_progressBar->setRange(0, 1000);
            m_progressBar->setValue(int(fraction * 1000));
        } else {
            m_progressBar->setRange(0, 0);
        }
    }
    if (m_progressText)
        m_progressText->setText(text);
}

// Builds the frame and heading shared by the cards and hands back the card's column through body,
// so the caller can append its own rows under the heading. The pointer is written unconditionally
// and must not be null.
QWidget *BackupSettingsSection::sectionCard(const QString &title, AppIcon icon, QWidget *parent,
                                            QVBoxLayout **body)
{
    auto *card = new BackupUi::TintedBox(&AppSemanticColors::border, parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(12);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new BackupUi::IconTile(icon, &AppSemanticColors::textSecondary, 26, card));
    heading->addWidget(BackupUi::text(title.toUpper(), &AppSemanticColors::textSecondary, 11.7,
                                      800, card, u"backupCardTitle"_s),
                       1);
    column->addLayout(heading);
    *body = column;
    return card;
}

// Builds the upper card from the current state and renews m_badge, plus the progress bar and label
// while an action runs. Those members point into this card, so they have to be set again each time
// the content is rebuilt.
QWidget *BackupSettingsSection::statusCard(QWidget *parent)
{
    const StatusVisuals visuals = statusVisuals(m_state, now());
    auto *card = new BackupUi::TintedBox(&AppSemanticColors::border, parent);
    card->setObjectName(u"backupStatusCard"_s);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(14);
    m_badge = new BackupUi::IconTile(section_cloudIcon, visuals.color, 52, card);
    m_badge->setObjectName(u"backupStatusBadge"_s);
    top->addWidget(m_badge, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(BackupUi::text(visuals.word, visuals.color, 11.7, 800, card,
                                        u"backupStatusWord"_s));
    statusRow->addStretch(1);
    if (m_state.signedIn) {
        auto *sync = BackupUi::text(u"Last sync: "_s + relativeTime(m_state.lastBackupTime, now()),
                                    &AppSemanticColors::textSecondary, 11.7, 500, card,
                                    u"backupLastSync"_s);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        sync->setFont(mono);
        // Without wrapping, the sync label keeps to one line beside the status word, with the
        // stretch before it pushing it to the right edge.
        sync->setWordWrap(false);
        statusRow->addWidget(sync);
    }
    texts->addLayout(statusRow);
    // The e-mail can be missing while signed in, for instance when refreshData() learned of the
    // sign-in but reading the address threw. The title then reads "Connected".
    texts->addWidget(BackupUi::text(m_state.signedIn ? m_state.email.value_or(u"Connected"_s)
                                                     : u"Cloud Vault"_s,
                                    &AppSemanticColors::textPrimary, 18, 700, card,
                                    u"backupStatusTitle"_s));
    texts->addWidget(BackupUi::text(m_state.signedIn ? u"Google Drive backup"_s
                                                     : u"Not connected to Google Drive"_s,
                                    &AppSemanticColors::textSecondary, 12.6, 400, card,
                                    u"backupStatusSubtitle"_s));
    top->addLayout(texts, 1);
    column->addLayout(top);

    // The list describes this device, but the notice speaks of the copy in Drive, so it appears
    // only while signed in.
    if (m_state.signedIn && !m_state.setAside.isEmpty()) {
        auto *box = new BackupUi::TintedBox(&AppSemanticColors::warning, card);
        box->setObjectName(u"backupSetAsideNotice"_s);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 8, 12, 8);
        auto *message = BackupUi::text(setAsideNotice(m_state.setAside),
                                       &AppSemanticColors::textPrimary, 12, 500, box,
                                       u"backupSetAsideText"_s);
        message->setBackdrop([] { return AppThemeContext::semanticColors().surface; });
        boxLayout->addWidget(message);
        column->addWidget(box);
    }
    // Hidden while an action runs, so an old failure does not sit beside new progress. It does not
    // ask for a sign-in: after a failed sign-in the word stays NOT CONNECTED and this box carries
    // the reason.
    if (m_state.action == BackupAction::none && m_state.lastOutcome &&
        !m_state.lastOutcome->success) {
        auto *box = new BackupUi::TintedBox(&AppSemanticColors::error, card);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 8, 12, 8);
        auto *message = BackupUi::text(m_state.lastOutcome->userMessage(),
                                       &AppSemanticColors::error, 12, 600, box,
                                       u"backupErrorMessage"_s);
        message->setBackdrop([] { return AppThemeContext::semanticColors().surface; });
        boxLayout->addWidget(message);
        column->addWidget(box);
    }
    if (m_state.action != BackupAction::none) {
        m_progressBar = new QProgressBar(card);
        m_progressBar->setObjectName(u"backupProgressBar"_s);
        m_progressBar->setTextVisible(false);
        m_progressBar->setFixedHeight(4);
        m_progressText = BackupUi::text(QString(), &AppSemanticColors::textSecondary, 11.7, 500,
                                        card, u"backupProgressText"_s);
        column->addWidget(m_progressBar);
        column->addWidget(m_progressText);
        // Fills the fresh widgets from the stored state, so a rebuild in the middle of an action
        // continues at the last reported value.
        showProgress(m_state.progress, m_state.progressText);
    }
    return card;
}

// Builds the card for a connected account. While an action runs, the two large buttons get no
// handler and the two links are made non-interactive, and the button of the running action shows
// as busy. The methods behind them test the state again themselves.
QWidget *BackupSettingsSection::backupRestoreContent(QWidget *parent)
{
    QVBoxLayout *body = nullptr;
    QWidget *card = sectionCard(u"Backup & Restore"_s, section_cloudSyncIcon, parent, &body);
    card->setObjectName(u"backupRestoreCard"_s);
    const bool idle = m_state.action == BackupAction::none;
    // The handlers hold this guarded pointer and not the bare one, so a tap that arrives after the
    // section is gone does nothing.
    QPointer self(this);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *backupButton = new FlatActionButton(section_uploadIcon, u"Backup"_s, u"Upload to cloud"_s,
                                              &AppSemanticColors::accent, card);
    backupButton->setObjectName(u"backupNowButton"_s);
    backupButton->setBusy(m_state.action == BackupAction::backup);
    if (idle)
        backupButton->setAction([self] {
            if (self)
                self->backup();
        });
    auto *restoreButton = new FlatActionButton(section_downloadIcon, u"Restore"_s, u"Recover data"_s,
                                               &AppSemanticColors::textSecondary, card);
    restoreButton->setObjectName(u"restoreButton"_s);
    restoreButton->setBusy(m_state.action == BackupAction::restore);
    if (idle)
        restoreButton->setAction([self] {
            if (self)
                self->restore();
        });
    buttons->addWidget(backupButton, 1);
    buttons->addWidget(restoreButton, 1);
    body->addLayout(buttons);

    auto *divider = new BackupUi::TintedBox(&AppSemanticColors::border, card);
    divider->setFixedHeight(1);
    body->addWidget(divider);

    auto *links = new QHBoxLayout;
    links->addStretch(1);
    auto *password = new FlatDialogButton(u"Backup Password"_s, FlatDialogButton::Outlined, card);
    password->setObjectName(u"backupPasswordLink"_s);
    password->setIcon(section_keyIcon);
    password->setInteractive(idle);
    connect(password, &KitButton::tapped, this, [self] {
        if (self)
            self->changeBackupPassword();
    });
    auto *disconnectLink =
        new FlatDialogButton(u"Disconnect Drive"_s, FlatDialogButton::Outlined, card);
    disconnectLink->setObjectName(u"disconnectDriveLink"_s);
    disconnectLink->setIcon(AppIcons::logout);
    disconnectLink->setInteractive(idle);
    connect(disconnectLink, &KitButton::tapped, this, [self] {
        if (self)
            self->disconnect();
    });
    links->addWidget(password);
    links->addWidget(disconnectLink);
    links->addStretch(1);
    body->addLayout(links);
    return card;
}

// Builds the card shown when not connected. The sign-in button gets its handler only if the auth
// service is configured and nothing is running; without configuration the button is still shown,
// with a note under it that explains why it does nothing.
QWidget *BackupSettingsSection::connectCard(QWidget *parent)
{
    QVBoxLayout *body = nullptr;
    QWidget *card = sectionCard(u"Google Drive Connection"_s, section_linkIcon, parent, &body);
    card->setObjectName(u"backupConnectCard"_s);
    auto *icon = new BackupUi::IconTile(section_cloudOffIcon, &AppSemanticColors::textSecondary, 56, card);
    body->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = BackupUi::text(u"Connect to Google Drive"_s, &AppSemanticColors::textPrimary,
                                 15, 700, card);
    title->setAlignment(Qt::AlignHCenter);
    body->addWidget(title);
    auto *subtitle = BackupUi::text(u"Securely backup and sync your data"_s,
                                    &AppSemanticColors::textSecondary, 12.6, 400, card);
    subtitle->setAlignment(Qt::AlignHCenter);
    body->addWidget(subtitle);

    const bool configured = auth().isConfigured();
    auto *signInButton = new FlatActionButton(section_loginIcon, u"Sign in with Google"_s,
                                              u"Connect your account"_s,
                                              &AppSemanticColors::accent, card);
    signInButton->setObjectName(u"driveSignInButton"_s);
    signInButton->setBusy(m_state.action == BackupAction::signIn);
    if (configured && m_state.action == BackupAction::none) {
        QPointer self(this);
        signInButton->setAction([self] {
            if (self)
                self->signIn();
        });
    }
    body->addWidget(signInButton);
    if (!configured) {
        auto *note = BackupUi::text(u"Google Drive backup is not set up for this installation."_s,
                                    &AppSemanticColors::textSecondary, 12, 500, card,
                                    u"driveNotSetUpNote"_s);
        note->setAlignment(Qt::AlignHCenter);
        body->addWidget(note);
    }
    return card;
}

// Replaces the whole content with a spinner while loading, else with the status card and one of
// the two lower cards. Any pointer to a widget of the old content is out of date after this call.
void BackupSettingsSection::rebuild()
{
    if (m_content) {
        // A rebuild can be started by a click on a button inside this very content, so deleting it
        // directly would destroy the button while its handler still runs. It is hidden and
        // detached at once, and deleteLater() frees it when control is back in the event loop.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setObjectName(u"backupSectionContent"_s);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    if (m_state.loading) {
        auto *spinner = new QProgressBar(m_content);
        spinner->setObjectName(u"backupLoading"_s);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 4);
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        column->addWidget(statusCard(m_content));
        column->addWidget(m_state.signedIn ? backupRestoreContent(m_content)
                                           : connectCard(m_content));
        column->addStretch(1);
    }
    m_column->addWidget(m_content);
}

// Reads the connection and the backup facts anew and redraws twice: first with the spinner, then
// with the result. It changes neither the running action nor the last outcome, which belong to the
// callers.
QCoro::Task<> BackupSettingsSection::refreshData()
{
    QPointer self(this);
    m_state.loading = true;
    rebuild();
    bool signedIn = false;
    std::optional<QString> email;
    // A failure here is not reported. If the first call throws, the section counts as signed out;
    // if only the e-mail lookup throws, signedIn is already true and stays so, with no address.
    // The results go into locals first, because the section may be gone after either wait.
    try {
        signedIn = co_await auth().isSignedIn();
        if (signedIn)
            email = co_await auth().getUserEmail();
    } catch (...) {
    }
    if (!self)
        co_return;
    m_state.signedIn = signedIn;
    m_state.email = email;
    m_state.lastBackupTime = manager().getLastBackupTime();
    try {
        m_state.setAside = manager().setAsideSinceLastBackup();
    } catch (...) {
        // If the list cannot be read it is treated as empty, so no notice is shown and the rest of
        // the panel still loads.
        m_state.setAside.clear();
    }
    m_state.loading = false;
    rebuild();
}

// Shows a yes/no dialog and resumes with the answer. It is called from a lambda that captures no
// this, so it must stay usable without an object. The strings are taken by value because a
// coroutine can outlive the caller's temporaries.
QCoro::Task<bool> BackupSettingsSection::confirm(QWidget *context, QString title, QString message,
                                                 QString confirmLabel)
{
    auto *content = new QWidget;
    content->setObjectName(u"backupConfirm"_s);
    content->setMinimumWidth(400);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(17, 14, 17, 14);
    column->setSpacing(14);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // The icon follows the wording of the button: "Secure Backup" and "Replace Backup" contain
    // "Backup" and get the upload icon, "Restore Data" gets the download icon. Rewording a label
    // can therefore change the icon.
    row->addWidget(new BackupUi::IconTile(confirmLabel.contains(u"Backup"_s) ? section_uploadIcon
                                                                             : section_downloadIcon,
                                          &AppSemanticColors::accent, 40, content),
                   0, Qt::AlignTop);
    row->addWidget(BackupUi::text(message, &AppSemanticColors::textPrimary, 12.6, 400, content,
                                  u"backupConfirmMessage"_s),
                   1);
    column->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, content);
    cancel->setObjectName(u"backupConfirmCancel"_s);
    auto *ok = new FlatDialogButton(confirmLabel, FlatDialogButton::Primary, content);
    ok->setObjectName(u"backupConfirmOk"_s);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    QObject::connect(cancel, &QAbstractButton::clicked, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(false);
    });
    QObject::connect(ok, &QAbstractButton::clicked, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(true);
    });
    QCoro::Task<std::optional<bool>> shown = KavrelDialogShell::show<bool>(context, content, title);
    const std::optional<bool> answer = co_await std::move(shown);
    // A dialog closed without either button gives no value, and that counts as no.
    co_return answer.value_or(false);
}

// Runs in a fixed order: ask for consent, make sure a backup password exists, then upload. The
// action is marked as running only after the questions, so backing out of any of them leaves the
// state untouched and needs no redraw.
QCoro::Task<> BackupSettingsSection::backup()
{
    if (m_state.action != BackupAction::none)
        co_return;
    QPointer self(this);
    // After data was set aside the Drive copy may be the only whole one: the question says so,
    // and only a yes lets this backup replace it.
    const bool replace = !m_state.setAside.isEmpty();
    bool go = false;
    if (replace) {
        QCoro::Task<bool> replacing = confirmReplaceDrive(m_state.setAside);
        go = co_await std::move(replacing);
    } else {
        // (Tasks are named before they are awaited: GCC 12 miscompiles temporaries in a co_await.)
        QCoro::Task<bool> asking = confirm(this, u"Backup Now"_s,
                                           u"Upload your data to Google Drive securely. Existing "
                                           "backup will be replaced."_s,
                                           u"Secure Backup"_s);
        go = co_await std::move(asking);
    }
    if (!self || !go)
        co_return;
    const bool configured = co_await BackupPassphraseService::isConfigured();
    if (!self)
        co_return;
    // Happens when no password has been stored yet. Cancelling the dialog or failing to store the
    // password ends the backup before anything is uploaded.
    if (!configured) {
        QCoro::Task<std::optional<QString>> setup = BackupPassphraseSetupDialog::show(this);
        const std::optional<QString> password = co_await std::move(setup);
        if (!self || !password)
            co_return;
        try {
            QCoro::Task<> storing = BackupPassphraseService::setPassphrase(*password);
            co_await std::move(storing);
        } catch (...) {
            if (self)
                ScaledAppToast::show(this, sectionErrorText(std::current_exception()), ToastType::error);
            co_return;
        }
        if (!self)
            co_return;
    }
    m_state.action = BackupAction::backup;
    m_state.progress = 0;
    m_state.progressText = u"Preparing data…"_s;
    rebuild();
    // Passed on as a copy and not moved, because the second attempt further down needs the same
    // callback. It holds the guarded pointer, so reports that come after the section is gone are
    // dropped.
    BackupManager::Progress progress = [self](double p, QString text) {
        if (self)
            self->showProgress(p, text);
    };
    QCoro::Task<BackupOutcome> running = manager().backupNow(progress, replace);
    BackupOutcome outcome = co_await std::move(running);
    if (!self)
        co_return;
    // The build itself found a store unreadable and set its entries aside: asked now.
    if (!outcome.success && outcome.errorType == BackupErrorType::dataSetAside) {
        // The list is read again because the question names the stores, and the copy taken before
        // the run does not yet hold the ones just set aside.
        m_state.setAside = manager().setAsideSinceLastBackup();
        QCoro::Task<bool> replacing = confirmReplaceDrive(m_state.setAside);
        const bool agreed = co_await std::move(replacing);
        if (!self)
            co_return;
        // A no returns to idle without finishAction(), so no error is recorded and the previous
        // outcome stays. The refreshed list remains in the state, so the redraw now shows the
        // set-aside notice.
        if (!agreed) {
            m_state.action = BackupAction::none;
            rebuild();
            co_return;
        }
        // The second run passes true, as the user has just agreed to the replacement. Its outcome
        // is final: whatever it reports goes to finishAction(), with no third attempt.
        QCoro::Task<BackupOutcome> again = manager().backupNow(progress, true);
        outcome = co_await std::move(again);
        if (!self)
            co_return;
    }
    QCoro::Task<> finishing = finishAction(outcome, u"Backup completed"_s);
    co_await std::move(finishing);
}

// Asks the stronger question used when data was set aside, both before a backup and after a run
// that discovered it. The list is copied, so a refresh of the state during the wait cannot alter
// it.
QCoro::Task<bool> BackupSettingsSection::confirmReplaceDrive(QStringList stores)
{
    QCoro::Task<bool> asking =
        confirm(this, u"Replace Drive Backup?"_s,
                u"Some data on this device could not be read and was set aside (%1). Backing "
                "up now replaces the backup in Google Drive with what remains on this device, "
                "and the set-aside data cannot be restored from Drive afterwards."_s
                    .arg(stores.join(u", "_s)),
                u"Replace Backup"_s);
    co_return co_await std::move(asking);
}

// Asks once before the download and hands the manager two callbacks for the questions that depend
// on the file: its password and its date. The action stays marked as running while those dialogs
// are open.
QCoro::Task<> BackupSettingsSection::restore()
{
    if (m_state.action != BackupAction::none)
        co_return;
    QPointer self(this);
    QCoro::Task<bool> asking = confirm(this, u"Restore"_s,
                                       u"This will replace all current data with the cloud "
                                       "backup. This action is permanent."_s,
                                       u"Restore Data"_s);
    const bool go = co_await std::move(asking);
    if (!self || !go)
        co_return;
    m_state.action = BackupAction::restore;
    m_state.progress = 0;
    m_state.progressText = u"Downloading…"_s;
    rebuild();
    // A coroutine lambda keeps its captures in the lambda object and not in the coroutine frame,
    // so the object must still exist whenever the body reads self. Here self is read only before
    // the wait; code added after the wait would depend on the callback still being alive.
    BackupManager::AskPassphrase ask = [self]() -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        QCoro::Task<std::optional<QString>> asked = BackupPassphraseEntryDialog::show(self);
        co_return co_await std::move(asked);
    };
    // Restoring an older backup removes the bills filed since it: asked once the file is known.
    BackupManager::ConfirmRestore question = [self](QDateTime made) -> QCoro::Task<bool> {
        // With the section gone nobody can be asked, so the answer is no.
        if (!self)
            co_return false;
        const QString when = made.isValid()
                                 ? QLocale(QLocale::English).toString(made, u"d MMM yyyy, h:mm ap"_s)
                                 : u"an unknown date"_s;
        QCoro::Task<bool> asked = confirm(
            self, u"Restore Backup"_s,
            u"This backup was made on "_s + when +
                u". Bills saved after it will be removed from this device."_s,
            u"Restore Data"_s);
        co_return co_await std::move(asked);
    };
    BackupManager::Progress progress = [self](double p, QString text) {
        if (self)
            self->showProgress(p, text);
    };
    QCoro::Task<BackupOutcome> running =
        manager().restoreNow(std::move(progress), std::move(ask), std::move(question));
    const BackupOutcome outcome = co_await std::move(running);
    if (!self)
        co_return;
    // A declined question or a cancelled password prompt changed nothing and is no failure.
    if (!outcome.success && outcome.errorType == BackupErrorType::cancelled) {
        m_state.action = BackupAction::none;
        rebuild();
        co_return;
    }
    QString done = u"Data restored successfully"_s;
    // Zero adds nothing, 1 uses the singular sentence and 3 gives "(3 orders …". The text is built
    // before success is tested, since finishAction() ignores it for a failed outcome.
    if (outcome.closedOrdersLeftOut == 1)
        done += u" (1 order paid or cancelled on this device since the backup was left closed)"_s;
    else if (outcome.closedOrdersLeftOut > 1)
        done += u" (%1 orders paid or cancelled on this device since the backup were left "
                "closed)"_s.arg(outcome.closedOrdersLeftOut);
    QCoro::Task<> finishing = finishAction(outcome, done);
    co_await std::move(finishing);
}

// The guard repeats the configuration test of connectCard(), so a call from elsewhere is also
// refused. With progress 0 and no text the card shows only a busy bar, as signing in reports no
// steps.
QCoro::Task<> BackupSettingsSection::signIn()
{
    if (m_state.action != BackupAction::none || !auth().isConfigured())
        co_return;
    QPointer self(this);
    m_state.action = BackupAction::signIn;
    m_state.progress = 0;
    m_state.progressText = QString();
    rebuild();
    QCoro::Task<BackupOutcome> signingIn = auth().signIn();
    const BackupOutcome outcome = co_await std::move(signingIn);
    if (!self)
        co_return;
    QCoro::Task<> finishing = finishAction(outcome, u"Connected to Google Drive"_s);
    co_await std::move(finishing);
}

// Common end of backup, restore and sign-in. It frees the action first, so the following redraw
// has working buttons, and stores the outcome that statusCard() shows. The arguments are values
// because they are still needed after the wait.
QCoro::Task<> BackupSettingsSection::finishAction(BackupOutcome outcome, QString done)
{
    QPointer self(this);
    m_state.action = BackupAction::none;
    m_state.lastOutcome = outcome;
    if (!outcome.success) {
        // A failure redraws from the state already held and does not reload, so the last backup
        // time and the connection stay as they were.
        rebuild();
        ScaledAppToast::show(this, outcome.userMessage(), ToastType::error);
        co_return;
    }
    // The success toast waits for the reload, so by the time it appears the panel already shows
    // the new connection and backup time.
    QCoro::Task<> refreshing = refreshData();
    co_await std::move(refreshing);
    if (self)
        ScaledAppToast::show(this, done, ToastType::success);
}

// Signs out of Drive and reloads whatever the outcome. The name hides QObject::disconnect inside
// this class, so an unqualified call here starts the sign-out and does not remove signal
// connections.
QCoro::Task<> BackupSettingsSection::disconnect()
{
    if (m_state.action != BackupAction::none)
        co_return;
    QPointer self(this);
    m_state.action = BackupAction::signOut;
    rebuild();
    // The credential store may refuse to let go of the sign-in: then Drive stays connected, and
    // the section says so.
    bool failed = false;
    try {
        QCoro::Task<> disconnecting = manager().disconnectDrive();
        co_await std::move(disconnecting);
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the failure is only noted here and
        // the reload and the toast follow after it.
        failed = true;
    }
    if (!self)
        co_return;
    // The reload asks the auth service for the actual state, so after a failed attempt the panel
    // shows what it reports and does not assume a sign-out. The action stays marked until the
    // reload is over, which keeps other actions from starting meanwhile.
    co_await refreshData();
    if (!self)
        co_return;
    m_state.action = BackupAction::none;
    rebuild();
    if (failed)
        ScaledAppToast::show(this, u"Could not disconnect from Drive — please try again"_s,
                             ToastType::error);
    else
        ScaledAppToast::show(this, u"Disconnected from Drive"_s, ToastType::info);
}

// Asks for the Owner PIN first and opens the password dialog only if it is accepted. It never
// marks an action as running, so the panel is not redrawn and the result appears only as a toast.
QCoro::Task<> BackupSettingsSection::changeBackupPassword()
{
    if (m_state.action != BackupAction::none)
        co_return;
    QPointer self(this);
    QCoro::Task<bool> pin =
        m_deps.context.askOwnerPin(this, u"Enter the Owner PIN to change the backup password"_s);
    const bool allowed = co_await std::move(pin);
    if (!self || !allowed)
        co_return;
    QCoro::Task<std::optional<QString>> setup = BackupPassphraseSetupDialog::show(this);
    const std::optional<QString> password = co_await std::move(setup);
    if (!self || !password)
        co_return;
    // Read after both dialogs, so the change works with the settings as they are at that moment
    // and not as they were when the button was tapped.
    const AppSettings settings =
        m_deps.settings ? m_deps.settings() : SettingsService::instance().getSettings();
    try {
        QCoro::Task<> changing = BackupPassphraseService::changePassphrase(
            *password, m_deps.context.auditLog(), settings);
        co_await std::move(changing);
    } catch (...) {
        if (self)
            ScaledAppToast::show(this, sectionErrorText(std::current_exception()), ToastType::error);
        co_return;
    }
    if (self)
        ScaledAppToast::show(this, u"Backup password updated"_s, ToastType::success);
}
