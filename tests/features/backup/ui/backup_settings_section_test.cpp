/*
 * Drives the backup part of the settings screen as a user would, with real widgets on a host
 * window and a fake Google and keychain behind real services. A test stores a sign-in and a
 * password as it needs them, opens the section, starts an action as a coroutine and clicks through
 * its dialogs while the event loop runs, then checks the status card, the toasts, the stored state
 * and the fake's requests. Widgets are found by object name. Further tests call the text functions
 * without a widget, drive the password dialogs alone, and check painting and the button's change
 * of look.
 */
#include "features/backup/ui/backup_settings_section.h"

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/backup/backup_manager.h"
#include "features/backup/backup_passphrase_service.h"
#include "features/backup/drive_backup_repository.h"
#include "features/backup/google_auth_service.h"
#include "features/backup/ui/backup_passphrase_dialogs.h"
#include "design/theme/motion.h"
#include "features/backup/ui/flat_action_button.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "models/audit_log_entry.h"
#include "support/fake_google.h"
#include "support/fake_keychain.h"
#include "support/queued_calls.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One fixed time for the sign-in, the manager and the section, so ages such as "Just now" do not
// depend on how long a test runs.
const QDateTime Now(QDate(2026, 3, 4), QTime(10, 0));

// Holds the whole chain from settings to section. What a member points to is declared before it
// and so destroyed after it; the section is the exception, as a child of `host` that TearDown
// deletes by hand.
class BackupSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        syncWait(HiveService::init());
        syncWait(settings.loadSettings());
        // Built here and not with the other members, because its box is there only after init()
        // has run.
        audit = std::make_unique<AuditLogService>(
            HiveService::requireBox(QString::fromLatin1(AuditLogService::BoxName)), &noCloud);
        host.resize(1100, 860);
        // waitFor() accepts visible widgets only, and a child counts as visible only while its
        // window is shown.
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    void TearDown() override
    {
        // The section goes first, while the manager, the sign-in service and the audit log it was
        // given still exist. For a test that never opened one this deletes a null pointer, which
        // does nothing.
        delete section;
        audit.reset();
        // A test that stopped at a failed assertion can leave a dialog open, and it would be found
        // by the next test's search of the top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != &host && w->isVisible())
                w->close();
        (void)runQueuedCalls(); // what the closes queued
        // Objects released with deleteLater() normally wait for an event loop to come round; this
        // deletes them now, before the stores are reset beneath them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
    }

    // Writes a finished sign-in straight to the settings, with no browser round. Call it before
    // open(), since the section reads the sign-in while it loads.
    void signInToDrive()
    {
        google.validTokens.insert(u"drive-token"_s);
        // The expiry is a day after the fixed clock, far from the point of renewal, so no refresh
        // request mixes with the Drive requests.
        syncWait(settings.saveGoogleAuth(u"drive-token"_s, u"owner@example.com"_s, Now.addDays(1),
                                         u"refresh-1"_s));
    }

    // Builds the section with the fixture's services and returns once it has loaded. The PIN
    // question is replaced by a function that notes the reason and gives `pinAnswer`, so no PIN
    // dialog appears.
    void open()
    {
        BackupSectionDependencies deps;
        deps.manager = &manager;
        deps.auth = &auth;
        deps.context.ownerPin = [this](QWidget *, QString reason) -> QCoro::Task<bool> {
            pinReasons << reason;
            co_return pinAnswer;
        };
        deps.context.audit = audit.get();
        deps.now = [] { return Now; };
        section = new BackupSettingsSection(&host, deps);
        section->resize(800, 600);
        section->show();
        // A failed ASSERT in a helper leaves the helper only; the test itself carries on with its
        // next line.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !section->state().loading; }, 5000));
    }

    // The password dialog has closed.
    bool passwordDialogGone()
    {
        // The inner search gets 0 ms, so it takes little more than one look, and the outer wait
        // does the repeating.
        return QTest::qWaitFor([&] { return waitFor<QLineEdit>(u"backupPassword"_s, 0) == nullptr; },
                               10000);
    }

    // Runs the event loop until a visible descendant of `host` has this name and type, so pending
    // coroutines move on meanwhile. Gives nullptr when the time is up. Hidden matches are passed
    // over, since a closed dialog may stay in the tree until it is deleted.
    template <typename T = QWidget> T *waitFor(const QString &name, int ms = 10000)
    {
        T *found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (T *candidate : host.findChildren<T *>(name))
                if (candidate->isVisible()) {
                    found = candidate;
                    return true;
                }
            return false;
        }, ms);
        return found;
    }
    QString shown(const QString &name)
    {
        auto *label = waitFor<QLabel>(name);
        // A missing label reads as an empty text, so a comparison with an expected text fails
        // cleanly and no null pointer is followed.
        return label ? label->text() : QString();
    }
    // Counts the toasts still in the tree, visible or not. An earlier message may therefore still
    // be listed, which is why tests look for theirs with contains().
    QStringList toasts() const
    {
        QStringList texts;
        for (ScaledAppToast *t : host.findChildren<ScaledAppToast *>())
            texts << t->message();
        return texts;
    }
    void click(const QString &name)
    {
        auto *button = waitFor<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
    }
    // Serves both password dialogs: the one for entering a password has no confirmation field, so
    // that one is looked for during 200 ms only and skipped when absent.
    void typePasswords(const QString &password, const QString &confirmation)
    {
        auto *first = waitFor<QLineEdit>(u"backupPassword"_s);
        ASSERT_NE(first, nullptr);
        QTest::keyClicks(first, password);
        if (auto *second = waitFor<QLineEdit>(u"backupPasswordConfirm"_s, 200))
            QTest::keyClicks(second, confirmation);
    }

    TempDataFolder folder;
    FakeKeychain keychain;
    SettingsService settings;
    FakeGoogle google;
    // Port 0 and an empty launcher are enough, because these tests store their sign-in and never
    // go through the browser.
    GoogleAuthService auth{google.config(0), {}, [] { return Now; }, {}, &settings};
    DriveBackupRepository drive{&auth, {1ms, 2000ms}};
    BackupManager manager{&drive, &auth, nullptr, [] { return Now; }};
    RecordingSync noCloud;
    std::unique_ptr<AuditLogService> audit;
    QWidget host;
    // Owned by `host` as its parent and null until a test opens it.
    BackupSettingsSection *section = nullptr;
    QStringList pinReasons;
    bool pinAnswer = true;
};

} // namespace

TEST(BackupSectionText, RelativeTime)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> secondsAgo;
        QString text;
    };
    // Units are cut down, not rounded: 90 s is 1 min, 2 d 23 h is still 2d, and 13 d is one whole
    // week with 6 days left over. A time ahead of the clock reads as "Just now", not as a negative
    // age.
    const Case cases[] = {
        {"none", std::nullopt, u"Never"_s},
        {"ahead", -30, u"Just now"_s},
        {"59 s", 59, u"Just now"_s},
        {"90 s", 90, u"1 min ago"_s},
        {"61 min", 61 * 60, u"1h ago"_s},
        {"2 d 23 h", (2 * 24 + 23) * 3600, u"2d ago"_s},
        {"3 d", 3 * 86400, u"3d ago"_s},
        {"13 d", 13 * 86400, u"1w ago"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QDateTime> at;
        // The sign turns an age into a moment: 90 becomes 09:58:30, and -30 becomes 10:00:30,
        // which is in the future.
        if (c.secondsAgo)
            at = Now.addSecs(-*c.secondsAgo);
        EXPECT_EQ(BackupSettingsSection::relativeTime(at, Now), c.text);
    }
}

TEST(BackupSectionText, StatusWord)
{
    const auto failed = BackupOutcome::failure(BackupErrorType::networkFailure);
    struct Case
    {
        const char *name;
        BackupAction action;
        bool signedIn;
        std::optional<BackupOutcome> last;
        std::optional<qint64> backupSecondsAgo;
        QString word;
    };
    // The cases fix an order of precedence: a running action first, then being signed out, then a
    // failed last outcome, then the age of the backup. The first case has a failure and a recent
    // backup as well, and the action still wins. PROTECTED holds at 255,600 s (2 d 23 h) and is
    // gone at 259,200 s (3 d).
    const Case cases[] = {
        {"running", BackupAction::backup, true, failed, 60, u"BACKUP"_s},
        {"signing in", BackupAction::signIn, false, std::nullopt, std::nullopt, u"SIGNIN"_s},
        {"signed out wins over a failure", BackupAction::none, false, failed, 60,
         u"NOT CONNECTED"_s},
        {"failed", BackupAction::none, true, failed, 60, u"SYNC ERROR"_s},
        {"2 d 23 h", BackupAction::none, true, BackupOutcome::ok(), (2 * 24 + 23) * 3600,
         u"PROTECTED"_s},
        {"3 d", BackupAction::none, true, std::nullopt, 3 * 86400, u"CONNECTED"_s},
        {"never", BackupAction::none, true, std::nullopt, std::nullopt, u"CONNECTED"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The state is filled in by hand, as the word follows from the state and the time alone;
        // no section has to exist.
        BackupSettingsSectionState state;
        state.loading = false;
        state.action = c.action;
        state.signedIn = c.signedIn;
        state.lastOutcome = c.last;
        if (c.backupSecondsAgo)
            state.lastBackupTime = Now.addSecs(-*c.backupSecondsAgo);
        EXPECT_EQ(BackupSettingsSection::statusVisuals(state, Now).word, c.word);
    }
}

TEST_F(BackupSectionTest, SetupDialogRules)
{
    struct Case
    {
        const char *name;
        QString password, confirmation, error;
    };
    // The length is checked before the match, so seven characters with another confirmation report
    // the length. Eight spaces are accepted, which shows that the password is not trimmed.
    const Case cases[] = {
        {"7 characters", u"abcdefg"_s, u"abcdefg"_s, u"Use at least 8 characters"_s},
        {"7 characters, other confirmation", u"abcdefg"_s, u"x"_s, u"Use at least 8 characters"_s},
        {"case differs", u"abcdefgh"_s, u"abcdefgH"_s, u"Passwords do not match"_s},
        {"eight spaces", u"        "_s, u"        "_s, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The task stays pending while the dialog is open; its result is the accepted password, or
        // nullopt after a cancel.
        QCoro::Task<std::optional<QString>> asked = BackupPassphraseSetupDialog::show(&host);
        typePasswords(c.password, c.confirmation);
        // The eye-catching part of the field is an action inside the first line edit, so it is
        // searched for there and not among the buttons.
        auto *show = waitFor<QLineEdit>(u"backupPassword"_s)->findChild<QAction *>(
            u"backupPasswordShow"_s);
        ASSERT_NE(show, nullptr);
        show->trigger(); // one button shows both fields
        EXPECT_EQ(waitFor<QLineEdit>(u"backupPassword"_s)->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(waitFor<QLineEdit>(u"backupPasswordConfirm"_s)->echoMode(), QLineEdit::Normal);
        click(u"backupPasswordSave"_s);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(shown(u"backupPasswordError"_s), c.error);
            // A refused password leaves the dialog open with its message, so it has to be
            // cancelled before the task can end.
            click(u"backupPasswordCancel"_s);
            EXPECT_EQ(syncWait(std::move(asked)), std::nullopt);
        } else {
            EXPECT_EQ(syncWait(std::move(asked)), c.password);
        }
        // The next case uses the same object names and could otherwise type into the dialog that
        // is still closing.
        ASSERT_TRUE(passwordDialogGone());
    }
}

TEST_F(BackupSectionTest, EntryDialogIgnoresAnEmptyPassword)
{
    QCoro::Task<std::optional<QString>> asked = BackupPassphraseEntryDialog::show(&host);
    click(u"backupPasswordRestore"_s);
    // Lets whatever the click queued run first; only then does a task that is still pending show
    // that the empty password was ignored.
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_FALSE(asked.isReady());
    QTest::keyClicks(waitFor<QLineEdit>(u"backupPassword"_s), u" pass "_s);
    // Return in the field does the same as the Restore button, and the password comes back with
    // its outer spaces.
    QTest::keyClick(waitFor<QLineEdit>(u"backupPassword"_s), Qt::Key_Return);
    EXPECT_EQ(syncWait(std::move(asked)), u" pass "_s);
}

// Nothing is stored in the settings, so the section loads as signed out. The fake's configuration
// has a client id, which is what makes the sign-in button usable here.
TEST_F(BackupSectionTest, SignedOutShowsTheConnectCard)
{
    open();
    EXPECT_EQ(shown(u"backupStatusWord"_s), u"NOT CONNECTED"_s);
    EXPECT_EQ(shown(u"backupStatusTitle"_s), u"Cloud Vault"_s);
    EXPECT_EQ(shown(u"backupStatusSubtitle"_s), u"Not connected to Google Drive"_s);
    auto *signInButton = waitFor<FlatActionButton>(u"driveSignInButton"_s);
    ASSERT_NE(signInButton, nullptr);
    EXPECT_TRUE(signInButton->isInteractive());
    EXPECT_EQ(waitFor<QLabel>(u"driveNotSetUpNote"_s, 0), nullptr); // the card is built whole
}

TEST_F(BackupSectionTest, WithoutAGoogleClientSignInIsInactive)
{
    // open() wires in the configured service, so this test builds the section itself around one
    // whose client id is empty.
    GoogleDriveConfig config = google.config(0);
    config.oauth.clientId.clear();
    GoogleAuthService unconfigured(config, {}, {}, {}, &settings);
    BackupSectionDependencies deps;
    deps.auth = &unconfigured;
    deps.manager = &manager;
    section = new BackupSettingsSection(&host, deps);
    section->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !section->state().loading; }, 5000));
    EXPECT_EQ(shown(u"driveNotSetUpNote"_s),
              u"Google Drive backup is not set up for this installation."_s);
    EXPECT_FALSE(waitFor<FlatActionButton>(u"driveSignInButton"_s)->isInteractive());
}

// Signed in: the account, the last sync and the two large buttons, named for screen readers and
// reached with Tab and Enter. The first backup asks for a password; cancelling it uploads nothing.
TEST_F(BackupSectionTest, FirstBackupAsksForAPasswordAndCancellingUploadsNothing)
{
    signInToDrive();
    open();
    EXPECT_EQ(shown(u"backupStatusTitle"_s), u"owner@example.com"_s);
    EXPECT_EQ(shown(u"backupLastSync"_s), u"Last sync: Never"_s);
    auto *backupButton = waitFor<FlatActionButton>(u"backupNowButton"_s);
    ASSERT_NE(backupButton, nullptr);
    // The button's title and subtitle are joined into one name, so a screen reader announces both.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(backupButton)->text(QAccessible::Name),
              u"Backup, Upload to cloud"_s);
    EXPECT_EQ(backupButton->focusPolicy(), Qt::StrongFocus);

    backupButton->setFocus();
    // Return on the focused button has to start the same action as a click.
    QTest::keyClick(backupButton, Qt::Key_Return);
    click(u"backupConfirmOk"_s);
    // No password is stored yet, so the confirmed backup stops at the setup dialog.
    ASSERT_NE(waitFor<QLineEdit>(u"backupPassword"_s), nullptr);
    click(u"backupPasswordCancel"_s);
    ASSERT_TRUE(passwordDialogGone());
    // The coroutine goes on after the dialog has closed. Its action must be over and the queued
    // calls done before the checks that nothing was sent can mean anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->state().action == BackupAction::none; }, 10000));
    ASSERT_TRUE(runQueuedCalls());
    EXPECT_TRUE(google.driveRequests().isEmpty());
    EXPECT_FALSE(syncWait(BackupPassphraseService::isConfigured()));
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(section->state().action, BackupAction::none);
}

// A backup, then a failed one: the failure stays in the status card; signed out, the status
// reads NOT CONNECTED all the same.
TEST_F(BackupSectionTest, BackupResultsAndDisconnect)
{
    signInToDrive();
    // With a password already set, the backup goes from the confirmation straight to the upload.
    syncWait(BackupPassphraseService::setPassphrase(u"tiffin-centre-2024"_s));
    open();

    // Kept as a task and not passed to syncWait(): it is suspended at the confirmation, which the
    // next line has to click.
    QCoro::Task<> running = section->backup();
    click(u"backupConfirmOk"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 10000));
    EXPECT_EQ(google.files.size(), 1);
    EXPECT_TRUE(toasts().contains(u"Backup completed"_s));
    // The backup was made at the fixed time, so its age is zero: PROTECTED, and "Just now" below.
    EXPECT_EQ(shown(u"backupStatusWord"_s), u"PROTECTED"_s);
    EXPECT_EQ(shown(u"backupLastSync"_s), u"Last sync: Just now"_s);

    // The next Drive request is answered with 403 and this reason, which the user sees as full
    // storage and not as a general network error.
    google.driveFailures = {{403, u"storageQuotaExceeded"_s, u"quota"_s}};
    running = section->backup();
    click(u"backupConfirmOk"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 10000));
    EXPECT_TRUE(toasts().contains(u"Google Drive storage is full"_s));
    // The earlier backup is just as recent as before, but the failed outcome takes precedence over
    // its age.
    EXPECT_EQ(shown(u"backupStatusWord"_s), u"SYNC ERROR"_s);
    EXPECT_EQ(shown(u"backupErrorMessage"_s), u"Google Drive storage is full"_s);

    waitFor<QAbstractButton>(u"disconnectDriveLink"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().contains(u"Disconnected from Drive"_s); }));
    // After a disconnect the section loads its state anew, so the checks wait until that has
    // finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->state().loading; }));
    EXPECT_FALSE(section->state().signedIn);
    EXPECT_FALSE(section->state().lastOutcome->success); // kept
    // The kept failure would read SYNC ERROR, but being signed out ranks above it.
    EXPECT_EQ(shown(u"backupStatusWord"_s), u"NOT CONNECTED"_s);
    EXPECT_FALSE(manager.isSchedulerEnabled());
}

TEST_F(BackupSectionTest, PasswordChangeAsksTheOwnerAndIsAudited)
{
    signInToDrive();
    syncWait(BackupPassphraseService::setPassphrase(u"tiffin-centre-2024"_s));
    // The derived key stands in for the password: it shows a change without the password itself
    // being readable.
    const auto oldKey = syncWait(BackupPassphraseService::getCachedDerivedKey());
    open();

    pinAnswer = false;
    // A refused PIN ends the coroutine before any dialog opens, so it can be awaited directly with
    // nothing to click.
    syncWait(section->changeBackupPassword());
    EXPECT_EQ(pinReasons, QStringList{u"Enter the Owner PIN to change the backup password"_s});

    pinAnswer = true;
    QCoro::Task<> changing = section->changeBackupPassword();
    typePasswords(u"new password 1"_s, u"new password 1"_s);
    click(u"backupPasswordSave"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changing.isReady(); }, 10000));
    EXPECT_NE(syncWait(BackupPassphraseService::getCachedDerivedKey()), oldKey);
    EXPECT_TRUE(toasts().contains(u"Backup password updated"_s));
    const QList<AuditLogEntry> entries = audit->getRecent();
    // Exactly one entry: the attempt with the refused PIN has left none.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].details, u"Changed backup passphrase"_s);
    EXPECT_EQ(entries[0].actorName, u"Owner"_s);

    // The pair cannot be stored: an error toast and no audit entry.
    keychain.failWritesOf = {u"backup_derived_key"_s};
    // The PIN is granted and the password is valid, so the failed write is the only thing that can
    // stop this change.
    changing = section->changeBackupPassword();
    typePasswords(u"another password"_s, u"another password"_s);
    click(u"backupPasswordSave"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changing.isReady(); }, 10000));
    EXPECT_TRUE(toasts().contains(u"The backup password could not be saved. Please try again."_s));
    EXPECT_EQ(audit->getRecent().size(), 1);
}

namespace {

// A grab of the widget as shown: its own size, and painted (text, borders and fills), not one
// flat fill. Kept under KAVREL_GRAB_DIR when that is set, to be looked at.
QImage expectPainted(QWidget *widget, const QString &name)
{
    // grab() renders the widget itself, so this works offscreen. The image is in device pixels,
    // hence the factor in the size check: 800 x 600 at a ratio of 2 gives 1600 x 1200.
    const QImage image = widget->grab().toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_EQ(image.size(), widget->size() * widget->devicePixelRatio()) << name.toStdString();
    // Looks at every second pixel of every second row, a quarter of the image. Smoothed text and
    // borders bring many shades, whereas a flat fill has one.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << name.toStdString() << " looks unpainted";
    if (const QString dir = qEnvironmentVariable("KAVREL_GRAB_DIR"); !dir.isEmpty())
        image.save(QDir(dir).filePath(name + u".png"_s));
    return image;
}

// Texts of the labels that would be seen if `root` were shown. isVisibleTo() leaves out those
// hidden below `root` and does not depend on the windows above it.
QStringList labelTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

} // namespace

// The signed-in section at rest and while a backup runs (status word, pulsing badge, progress
// bar and stage), and both password dialogs, grabbed offscreen.
TEST_F(BackupSectionTest, SignedInSectionItsProgressAndBothDialogsAreGrabbed)
{
    signInToDrive();
    syncWait(BackupPassphraseService::setPassphrase(u"tiffin-centre-2024"_s));
    open();
    // Taken before the backup starts, to be compared with the grab made while it runs. No backup
    // exists yet, so the status word is CONNECTED and not PROTECTED.
    const QImage idle = expectPainted(section, u"backup_section_signed_in"_s);
    QStringList texts = labelTexts(section);
    for (const QString &text : {u"CONNECTED"_s, u"owner@example.com"_s,
                                u"Google Drive backup"_s, u"BACKUP & RESTORE"_s})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    for (const QString &name : {u"backupNowButton"_s, u"restoreButton"_s})
        EXPECT_TRUE(waitFor<FlatActionButton>(name)->isInteractive()) << name.toStdString();
    EXPECT_EQ(waitFor<QProgressBar>(u"backupProgressBar"_s, 50), nullptr);

    // Drive holds the upload: the section shows the running backup until it ends.
    google.driveFailures = {FakeGoogle::Failure{0, {}, {}, true},
                            FakeGoogle::Failure{0, {}, {}, true}};
    QCoro::Task<> running = section->backup();
    click(u"backupConfirmOk"_s);
    // The upload cannot finish while it is held, so the section stays in this stage for all the
    // checks that follow.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(u"backupProgressText"_s) == u"Uploading…"_s; }, 10000));
    auto *bar = waitFor<QProgressBar>(u"backupProgressBar"_s);
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->value(), bar->minimum());
    const QImage progress = expectPainted(section, u"backup_section_progress"_s);
    EXPECT_NE(progress, idle);
    texts = labelTexts(section);
    EXPECT_TRUE(texts.contains(u"BACKUP"_s));
    // The two buttons differ during a backup: the one that started it shows as busy, the other is
    // merely inactive.
    EXPECT_TRUE(waitFor<FlatActionButton>(u"backupNowButton"_s)->isBusy());
    EXPECT_FALSE(waitFor<FlatActionButton>(u"restoreButton"_s)->isInteractive());
    // Only now may the requests finish; without this the backup task would not become ready.
    google.releaseStalls();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 15000));
    EXPECT_EQ(waitFor<QProgressBar>(u"backupProgressBar"_s, 50), nullptr);

    // Both dialogs have the same signature for show(), so one loop can open, grab and cancel them;
    // only the names and texts differ.
    struct Dialog
    {
        const char *name;
        std::function<QCoro::Task<std::optional<QString>>(QWidget *)> show;
        QString content;
        QStringList texts;
    };
    const Dialog dialogs[] = {
        {"backup_password_setup", &BackupPassphraseSetupDialog::show,
         u"backupPassphraseSetup"_s,
         {u"SET BACKUP PASSWORD"_s, u"Protect Your Backup"_s,
          u"This password protects your Google Drive backups. We cannot recover it if you lose "
          "it — write it down and store it somewhere safe."_s}},
        {"backup_password_entry", &BackupPassphraseEntryDialog::show, u"backupPassphraseEntry"_s,
         {u"ENTER BACKUP PASSWORD"_s, u"Restore Data"_s}},
    };
    for (const Dialog &d : dialogs) {
        SCOPED_TRACE(d.name);
        QCoro::Task<std::optional<QString>> asked = d.show(&host);
        QWidget *content = waitFor(d.content);
        ASSERT_NE(content, nullptr);
        // The content is found by name and the dialog is its window. When the dialog is drawn
        // inside the host, that window is the host itself, which was exposed in SetUp.
        QWidget *dialog = content->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog) || dialog == &host);
        // Typed before the grab, so the image shows a filled field, which must be masked as
        // checked below.
        QTest::keyClicks(waitFor<QLineEdit>(u"backupPassword"_s), u"secret pass"_s);
        (void)expectPainted(dialog, QString::fromLatin1(d.name));
        texts = labelTexts(content);
        for (const QString &text : d.texts)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString();
        EXPECT_EQ(waitFor<QLineEdit>(u"backupPassword"_s)->echoMode(), QLineEdit::Password);
        click(u"backupPasswordCancel"_s);
        // Text had been typed, and cancelling must still give no password.
        EXPECT_EQ(syncWait(std::move(asked)), std::nullopt);
        ASSERT_TRUE(passwordDialogGone());
    }
}

// A change of look is a transition from what is shown, not a jump: right after the button loses
// its action it still shows the active look, and it ends on the inert one.
TEST(FlatActionButtonLook, ChangesByATransition)
{
    // The switch is shared by the whole process, so its value is kept and put back at the end for
    // the tests that follow.
    const bool animated = Motion::animationsEnabled();
    // Without animations a change of action takes effect at once, which gives the two final looks
    // to compare with.
    Motion::setAnimationsEnabled(false);
    const AppIcon upload{0xf09b};
    FlatActionButton inert(upload, u"Backup"_s, u"Upload to cloud"_s, &AppSemanticColors::accent);
    FlatActionButton active(upload, u"Backup"_s, u"Upload to cloud"_s, &AppSemanticColors::accent);
    active.setAction([] {});
    // If the two looks were equal, the checks below would pass without any transition.
    ASSERT_NE(active.look(), inert.look());

    Motion::setAnimationsEnabled(true);
    const ButtonLook before = active.look();
    active.setAction({});
    // No event loop has run since the change, so the transition has not advanced and the look must
    // still be the old one.
    EXPECT_EQ(active.look(), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return active.look() == inert.look(); }, 2000));
    Motion::setAnimationsEnabled(animated);
}

// Outcomes that are no failure stay out of the status card: a cancelled password prompt and a
// declined restore question. A disconnect the credential store refuses says so and stays
// connected.
TEST_F(BackupSectionTest, CancelledRestoreAndRefusedDisconnect)
{
    signInToDrive();
    syncWait(BackupPassphraseService::setPassphrase(u"tiffin-centre-2024"_s));
    // Puts a backup on the fake Drive for the restore to find. It goes through the manager and not
    // the section, so the section starts with no last outcome.
    ASSERT_TRUE(syncWait(manager.backupNow()).success);
    open();

    // A restore asks three things in turn: a confirmation, the password, and a second question
    // once the password has been entered. The two rounds stop at the second and at the third.
    for (const bool atPassword : {true, false}) {
        SCOPED_TRACE(atPassword ? "password prompt cancelled" : "restore question declined");
        QCoro::Task<> running = section->restore();
        click(u"backupConfirmOk"_s);
        if (atPassword) {
            click(u"backupPasswordCancel"_s);
        } else {
            auto *field = waitFor<QLineEdit>(u"backupPassword"_s);
            ASSERT_NE(field, nullptr);
            // This is the password the backup was made with; the restore has to get past it to
            // reach the last question.
            QTest::keyClicks(field, u"tiffin-centre-2024"_s);
            click(u"backupPasswordRestore"_s);
            ASSERT_NE(waitFor<QLabel>(u"backupConfirmMessage"_s), nullptr);
            click(u"backupConfirmCancel"_s);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 10000));
        EXPECT_EQ(section->state().action, BackupAction::none);
        // Neither way of stopping may be recorded as an outcome, or the card would show SYNC ERROR
        // from then on.
        EXPECT_FALSE(section->state().lastOutcome.has_value());
        EXPECT_NE(shown(u"backupStatusWord"_s), u"SYNC ERROR"_s);
        EXPECT_TRUE(toasts().isEmpty()) << toasts().join(u"; "_s).toStdString();
    }

    // The stored sign-in can no longer be removed, so the disconnect has to fail.
    keychain.failRemoves = true;
    waitFor<QAbstractButton>(u"disconnectDriveLink"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return toasts().contains(u"Could not disconnect from Drive — please try again"_s); }));
    EXPECT_FALSE(toasts().contains(u"Disconnected from Drive"_s));
    // The section loads again after the refusal too; what it then reads must still be a sign-in,
    // with the scheduler left running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->state().loading; }));
    EXPECT_TRUE(section->state().signedIn);
    EXPECT_TRUE(manager.isSchedulerEnabled());
}
