/*
 * Runs whole backups and restores against a fake Google, a fake keychain and stores in a temporary
 * data folder, and checks the outcome, the progress, the Drive requests and what the stores hold
 * afterwards. The fixture builds the services in the order they depend on each other, on top of
 * HiveService and SecureStorage, whose shared state it resets before and after. A test signs in
 * and sets a password before it expects a backup to succeed, and moves a settable clock to make
 * the next one due. Stopping and starting the fixture in mid-test stands for a restart, or for a
 * second device when folder and keychain are replaced in between.
 */
#include "features/backup/backup_manager.h"

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/backup/backup_passphrase_service.h"
#include "features/backup/drive_backup_repository.h"
#include "features/backup/google_auth_service.h"
#include "features/cloud/outbox.h"
#include "features/settings/settings_service.h"
#include "support/fake_google.h"
#include "support/fake_keychain.h"
#include "support/log_capture.h"
#include "support/temp_data_folder.h"

#include <QJsonArray>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One progress report as the manager gave it. Equality and stream output let gtest compare whole
// lists and print the stages that differ.
struct ProgressStage
{
    double fraction;
    QString text;
    friend bool operator==(const ProgressStage &a, const ProgressStage &b)
    {
        // Fractions such as 0.9075 come out of floating-point arithmetic, so they are compared
        // with a tolerance instead of bit for bit.
        return std::abs(a.fraction - b.fraction) < 1e-9 && a.text == b.text;
    }
    friend std::ostream &operator<<(std::ostream &out, const ProgressStage &s)
    {
        return out << s.fraction << " " << s.text.toStdString();
    }
};

// Asks HiveService for the store on each call instead of keeping a reference, so it also works
// after stop() and start() have reset everything.
Store &storeOf(const QString &name)
{
    return *syncWait(HiveService::openBox(name));
}

const QString TestPassword = u"tiffin-centre-2024"_s;

// Builds the answer to the password prompt; nullopt stands for a prompt the user cancelled. The
// password is captured by value because this function has returned by the time the prompt is
// answered.
BackupManager::AskPassphrase passwordAnswer(std::optional<QString> password, int *asked = nullptr)
{
    return [password, asked]() -> QCoro::Task<std::optional<QString>> {
        if (asked)
            ++*asked;
        co_return password;
    };
}

// One device: its data folder, its stores, and the backup's services over a fake Google.
class BackupManagerTest : public ::testing::Test
{
protected:
    // The work sits in start() and stop() so that a test can also restart the device halfway
    // through.
    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    // The order matters: the stores are opened before the settings are loaded, and auth, drive and
    // manager each take plain pointers to objects made before them.
    void start()
    {
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        syncWait(HiveService::init());
        settings = std::make_unique<SettingsService>();
        syncWait(settings->loadSettings());
        // The UrlOpener is left empty because tests sign in by saving tokens. The clock is a
        // lambda that reads the member now at each call, so changing now moves the time for auth
        // and manager alike.
        auth = std::make_unique<GoogleAuthService>(google.config(0), GoogleAuthService::UrlOpener{},
                                                   [this] { return now; },
                                                   GoogleAuthService::Options{}, settings.get());
        drive = std::make_unique<DriveBackupRepository>(auth.get(), DriveTransferOptions{1ms, 300ms});
        manager = std::make_unique<BackupManager>(drive.get(), auth.get(), &outbox,
                                                  [this] { return now; });
    }
    // Tears down in reverse, so that no service outlives one it points to. Calling it twice does
    // no harm: resetting an empty unique_ptr does nothing, and the second-device test relies on
    // that.
    void stop()
    {
        manager.reset();
        drive.reset();
        auth.reset();
        settings.reset();
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
    }

    // The token has to be known on both sides: the fake Google accepts it and the settings hand it
    // out. It is valid for one day from now, so a test that moves the clock further has to sign in
    // again.
    void signInToDrive()
    {
        google.validTokens.insert(u"drive-token"_s);
        syncWait(settings->saveGoogleAuth(u"drive-token"_s, u"owner@example.com"_s,
                                          now.addDays(1), u"refresh-1"_s));
    }

    // Two closed months, two products and one running order. The orders_boxes entry must name the
    // month stores written here, as the restore tests compare that list.
    static void populate()
    {
        storeOf(u"orders_2026_02"_s).putAll({{u"ORD-1"_s, R"({"orderId":"ORD-1","total":120})"}});
        storeOf(u"orders_2026_03"_s).putAll({{u"ORD-2"_s, R"({"orderId":"ORD-2","total":80})"}});
        storeOf(u"metadataBox"_s).put(u"orders_boxes"_s, R"(["orders_2026_02","orders_2026_03"])");
        storeOf(u"productsBox"_s).putAll({{u"p-1"_s, R"({"id":"p-1","name":"Masala Dosa"})"},
                                      {u"p-2"_s, R"({"id":"p-2","name":"Filter Coffee"})"}});
        storeOf(u"activeOrdersBox"_s).put(u"ORD-3"_s, R"({"orderId":"ORD-3","status":"open"})");
    }

    // Appends to stages and never clears it; a test that records several runs has to empty the
    // list in between.
    BackupManager::Progress recorder()
    {
        return [this](double f, QString text) { stages.append({f, text}); };
    }

    // A key that was never written reads as undefined, which is how the tests tell "nothing
    // recorded" from a stored value.
    QJsonValue setting(const char *key) { return storeOf(u"settingsBox"_s).value(QString::fromLatin1(key)); }

    // Members are destroyed from the bottom up, so folder, keychain, google and outbox outlive the
    // services that use them.
    TempDataFolder folder;
    FakeKeychain keychain;
    FakeGoogle google;
    Outbox outbox;
    // A fixed start, so that results do not depend on the day the tests run.
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<GoogleAuthService> auth;
    std::unique_ptr<DriveBackupRepository> drive;
    std::unique_ptr<BackupManager> manager;
    QList<ProgressStage> stages;
};

} // namespace

TEST_F(BackupManagerTest, BackupWithoutAPasswordUploadsNothing)
{
    signInToDrive();
    const BackupOutcome outcome = syncWait(manager->backupNow(recorder()));
    EXPECT_EQ(outcome.errorType, BackupErrorType::passphraseNotConfigured);
    EXPECT_EQ(outcome.userMessage(), u"Set a backup password first"_s);
    // The first stage is reported before the missing password is noticed, and nothing after it.
    EXPECT_EQ(stages, (QList<ProgressStage>{{0, u"Preparing data…"_s}}));
    EXPECT_TRUE(google.driveRequests().isEmpty());
    EXPECT_TRUE(setting(BackupManager::LastBackupTimeKey).isUndefined());
}

TEST_F(BackupManagerTest, BackupStagesAndWhatASuccessRecords)
{
    signInToDrive();
    populate();
    syncWait(BackupPassphraseService::setPassphrase(TestPassword));

    // A failure records nothing.
    google.driveFailures = {{403, u"storageQuotaExceeded"_s, u"quota"_s}};
    // The queued 403 is used up by this run, so the same call further down succeeds.
    EXPECT_EQ(syncWait(manager->backupNow()).errorType, BackupErrorType::quotaExceeded);
    EXPECT_TRUE(setting(BackupManager::LastBackupTimeKey).isUndefined());
    EXPECT_TRUE(setting(BackupManager::SchedulerEnabledKey).isUndefined());
    EXPECT_EQ(manager->getLastBackupTime(), std::nullopt);

    const BackupOutcome outcome = syncWait(manager->backupNow(recorder()));
    ASSERT_TRUE(outcome.success) << outcome.message.toStdString();
    // The upload fills the span from 0.1 to 0.95. The report at 0.9075 lies 95 % of the way along
    // it: 0.1 + 0.95 × 0.85.
    EXPECT_EQ(stages, (QList<ProgressStage>{{0, u"Preparing data…"_s},
                                    {0.1, u"Uploading…"_s},
                                    {0.9075, u"Uploading…"_s},
                                    {0.95, u"Uploading…"_s},
                                    {1.0, u"Done"_s}}));
    EXPECT_EQ(google.files.size(), 1);
    EXPECT_EQ(manager->getLastBackupTime(), now);
    // The first success also switches the schedule on; the failed attempt above left this key
    // unset.
    EXPECT_EQ(setting(BackupManager::SchedulerEnabledKey), QJsonValue(true));
}

TEST_F(BackupManagerTest, AutomaticBackupEveryFourHours)
{
    signInToDrive();
    syncWait(BackupPassphraseService::setPassphrase(TestPassword));
    // This backup puts the device in the state the schedule starts from: a recorded time and the
    // scheduler enabled.
    ASSERT_TRUE(syncWait(manager->backupNow()).success);
    const QDateTime last = now;
    struct Case
    {
        const char *name;
        std::chrono::seconds since;
        bool backsUp;
    };
    // The limit is inclusive: one minute short of four hours does nothing, exactly four hours
    // backs up.
    const Case cases[] = {
        {"3 h 59 min", 3h + 59min, false},
        {"4 h", 4h, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each case, so that both measure from the same moment whatever an earlier
        // case recorded.
        storeOf(u"settingsBox"_s).putValue(u"last_backup_time"_s, last.toString(Qt::ISODateWithMs));
        now = last.addSecs(c.since.count());
        const qsizetype uploads = google.driveRequests().size();
        syncWait(manager->checkAndBackupIfNeeded());
        // Only an increase is checked, as one backup may take more than one Drive request.
        EXPECT_EQ(google.driveRequests().size() > uploads, c.backsUp);
        EXPECT_EQ(manager->getLastBackupTime(), c.backsUp ? now : last);
    }

    // After a disconnect nothing runs, however old the last backup.
    syncWait(manager->disconnectDrive());
    EXPECT_FALSE(syncWait(auth->isSignedIn()));
    // Three days are 72 hours, far beyond the four-hour limit, so the clock cannot be what holds
    // the backup back.
    now = now.addDays(3);
    const qsizetype requests = google.driveRequests().size();
    syncWait(manager->checkAndBackupIfNeeded());
    EXPECT_EQ(google.driveRequests().size(), requests);
    EXPECT_TRUE(syncWait(BackupPassphraseService::isConfigured())); // the key material stays

    // A failed scheduled backup is only logged.
    signInToDrive();
    // signInToDrive only saves the tokens, so the schedule is switched on by hand here.
    storeOf(u"settingsBox"_s).putValue(u"backup_scheduler_enabled"_s, true);
    google.driveFailures = {{401, u"authError"_s, u"Invalid Credentials"_s}};
    LogCapture log;
    syncWait(manager->checkAndBackupIfNeeded());
    EXPECT_EQ(log.matching(u"Scheduled backup skipped (BackupErrorType.authExpired)"_s).size(), 1);
}

TEST_F(BackupManagerTest, RestoreStagesQuestionAndOutbox)
{
    signInToDrive();
    populate();
    syncWait(BackupPassphraseService::setPassphrase(TestPassword));
    ASSERT_TRUE(syncWait(manager->backupNow()).success);
    const QDateTime backupTime = now;
    // Meanwhile the device changes.
    storeOf(u"productsBox"_s).put(u"p-1"_s, R"({"id":"p-1","name":"Changed"})");
    // A month the backup does not know, entered in the list below so that the device is consistent
    // before the restore.
    storeOf(u"orders_2026_04"_s).put(u"ORD-9"_s, R"({"orderId":"ORD-9"})");
    storeOf(u"metadataBox"_s)
        .put(u"orders_boxes"_s, R"(["orders_2026_02","orders_2026_03","orders_2026_04"])");

    struct Case
    {
        const char *name;
        std::optional<QString> password;
        bool confirm;
        // nullopt means that the restore is expected to succeed.
        std::optional<BackupErrorType> type;
    };
    // The refusals come first because each one checks that the device still holds its changed
    // data. The case that restores overwrites that data and has to stay last.
    const Case cases[] = {
        {"prompt cancelled", std::nullopt, true, BackupErrorType::cancelled},
        {"empty password", u""_s, true, BackupErrorType::cancelled},
        {"wrong password", u"wrong password"_s, true, BackupErrorType::passphraseRequired},
        {"question declined", TestPassword, false, BackupErrorType::cancelled},
        {"restored", TestPassword, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves only the last case's stages for the checks after the loop, which describe a
        // complete restore.
        stages.clear();
        QDateTime asked;
        const BackupOutcome outcome = syncWait(manager->restoreNow(
            recorder(), passwordAnswer(c.password),
            [&asked, c](QDateTime at) -> QCoro::Task<bool> {
                asked = at;
                co_return c.confirm;
            }));
        EXPECT_EQ(outcome.success, !c.type);
        EXPECT_EQ(outcome.errorType, c.type);
        // A refused restore must leave no trace: the product keeps its changed name and nothing is
        // queued for the cloud.
        if (c.type) {
            EXPECT_EQ(storeOf(u"productsBox"_s).value(u"p-1"_s).toObject().value(u"name"_s),
                      u"Changed"_s);
            EXPECT_TRUE(outbox.pending().isEmpty());
        }
    }
    EXPECT_EQ(stages.first(), (ProgressStage{0, u"Downloading…"_s}));
    EXPECT_TRUE(stages.contains(ProgressStage{0.7, u"Downloading…"_s}));
    // Only the start, the end of the download and the last two stages are pinned; reports in
    // between may vary in number.
    EXPECT_EQ(stages.mid(stages.size() - 2),
              (QList<ProgressStage>{{0.75, u"Verifying…"_s}, {1.0, u"Done"_s}}));

    EXPECT_EQ(storeOf(u"productsBox"_s).value(u"p-1"_s).toObject().value(u"name"_s),
              u"Masala Dosa"_s);
    // The later month is gone (as the question said) and the list names what was written.
    EXPECT_EQ(storeOf(u"metadataBox"_s).value(u"orders_boxes"_s).toArray(),
              (QJsonArray{u"orders_2026_02"_s, u"orders_2026_03"_s}));
    // The restored menu and running orders are owed to the cloud account.
    const QStringList pending = outbox.pending();
    // Keys are the kind and the id. Only their presence is checked, so further pending entries do
    // not fail the test.
    for (const QString &key : {u"product:p-1"_s, u"product:p-2"_s, u"order:ORD-3"_s})
        EXPECT_TRUE(pending.contains(key)) << key.toStdString();
}

// A restore asked while a backup runs waits for it and then restores; a second backup shares
// the running one.
TEST_F(BackupManagerTest, RestoreDuringABackupRestores)
{
    signInToDrive();
    populate();
    syncWait(BackupPassphraseService::setPassphrase(TestPassword));
    ASSERT_TRUE(syncWait(manager->backupNow()).success);
    storeOf(u"productsBox"_s).put(u"p-1"_s, R"({"id":"p-1","name":"Changed"})");
    // Forgets the first backup's requests, so that the counts below cover only the three
    // overlapping calls.
    google.requests.clear();

    // A QCoro task starts running when it is called, so the backup is already under way when the
    // next two lines ask for theirs.
    QCoro::Task<BackupOutcome> backup = manager->backupNow();
    QCoro::Task<BackupOutcome> again = manager->backupNow(recorder());
    QCoro::Task<BackupOutcome> restore = manager->restoreNow({}, passwordAnswer(TestPassword));
    // A task can only be moved, hence std::move.
    const BackupOutcome backedUp = syncWait(std::move(backup));
    const BackupOutcome shared = syncWait(std::move(again));
    const BackupOutcome restored = syncWait(std::move(restore));
    EXPECT_TRUE(backedUp.success);
    EXPECT_TRUE(shared.success);
    EXPECT_TRUE(stages.isEmpty()); // the shared backup reports nothing of its own
    ASSERT_TRUE(restored.success) << restored.message.toStdString();
    EXPECT_FALSE(restored.data.has_value());

    int uploads = 0;
    int downloads = 0;
    for (const FakeGoogle::Request &r : google.driveRequests()) {
        // Each comparison adds 0 or 1. Drive uploads go to paths under /upload/, and a file's
        // content is fetched with alt=media.
        uploads += r.path.startsWith(u"/upload/"_s);
        downloads += r.query.queryItemValue(u"alt"_s) == u"media"_s;
    }
    // Two backupNow calls and a single upload: the second joined the first.
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(downloads, 1);
    // The backup ran first and took "Changed" along; the restore brought it back.
    EXPECT_EQ(storeOf(u"productsBox"_s).value(u"p-1"_s).toObject().value(u"name"_s), u"Changed"_s);
}

// A Drive that stops answering fails the backup as a network failure and frees the mark: the
// next backup runs.
TEST_F(BackupManagerTest, StalledUploadFreesTheMark)
{
    signInToDrive();
    syncWait(BackupPassphraseService::setPassphrase(TestPassword));
    // The last field marks a request that is left without an answer until releaseStalls(). Two are
    // queued, so a second attempt in the same run stalls as well.
    google.driveFailures = {FakeGoogle::Failure{0, {}, {}, true},
                            FakeGoogle::Failure{0, {}, {}, true}};
    EXPECT_EQ(syncWait(manager->backupNow()).errorType, BackupErrorType::networkFailure);
    google.releaseStalls();
    // With the mark still set, this call would be tied to the stalled run instead of starting its
    // own.
    EXPECT_TRUE(syncWait(manager->backupNow()).success);
}

// One data folder's backup restored into a second gives equal stores.
TEST_F(BackupManagerTest, BackupRestoredOnASecondDevice)
{
    signInToDrive();
    populate();
    syncWait(BackupPassphraseService::setPassphrase(TestPassword));
    ASSERT_TRUE(syncWait(manager->backupNow()).success);
    // metadataBox is left out here and only its list of months is compared. The last two stores
    // are not filled by populate() and are compared as they are.
    const QStringList stores = {u"orders_2026_02"_s, u"orders_2026_03"_s, u"productsBox"_s,
                                u"activeOrdersBox"_s, u"customCategoriesBox"_s,
                                u"dailySummaryBox"_s};
    // Copies of the stored bytes, taken while the first device is still running; equality later is
    // therefore byte for byte.
    QMap<QString, QMap<QString, QByteArray>> first;
    for (const QString &name : stores)
        first.insert(name, storeOf(name).toMap());
    const QJsonValue months = storeOf(u"metadataBox"_s).value(u"orders_boxes"_s);

    // The first device closes its stores before the second folder and keychain take over. The fake
    // Google stays, and its Drive file is what passes from one to the other.
    stop();
    TempDataFolder second;
    FakeKeychain secondKeychain;
    start();
    signInToDrive();
    // The second keychain holds neither salt nor key, so the password alone has to open the
    // backup.
    ASSERT_TRUE(syncWait(manager->restoreNow({}, passwordAnswer(TestPassword))).success);
    for (const QString &name : stores)
        EXPECT_EQ(storeOf(name).toMap(), first.value(name)) << name.toStdString();
    EXPECT_EQ(storeOf(u"metadataBox"_s).value(u"orders_boxes"_s), months);
    // second and secondKeychain go out of scope before TearDown runs, so the services using them
    // are shut down here.
    stop();
}

// Entries set aside as unreadable (a store salvaged at start-up, a month store first opened by
// the backup itself) never replace the Drive copy unasked: the due automatic backup keeps it, and
// only a backup the user agreed to replaces it, after which the schedule runs again.
TEST_F(BackupManagerTest, SetAsideDataKeepsTheDriveCopy)
{
    signInToDrive();
    populate();
    syncWait(BackupPassphraseService::setPassphrase(TestPassword));
    ASSERT_TRUE(syncWait(manager->backupNow()).success);

    struct Case
    {
        const char *name;
        QString store;
        const char *key;
    };
    const Case cases[] = {
        {"salvaged at start-up", u"productsBox"_s, "p-1"},
        {"salvaged by the backup's own open", u"orders_2026_02"_s, "ORD-1"},
    };
    // The cases run one after the other on the same device; the second starts from the copy the
    // first one finally agreed to.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new backup replaces the file instead of adding one, so first() is the Drive copy
        // throughout.
        ASSERT_EQ(google.files.size(), 1);
        const QByteArray good = google.files.first().content;
        // The database has to be closed by the services before it is edited directly.
        stop();
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open((folder.dataFolder() + u"/kavrel.db"_s).toUtf8().constData(), &db),
                      SQLITE_OK);
            // Each store is a table named store_ plus the store's name. Overwriting the value of
            // one row leaves the other entries readable.
            const QByteArray damage = "UPDATE \"store_" + c.store.toUtf8() +
                                      "\" SET value = X'00112233445566778899' WHERE key = '" +
                                      c.key + "'";
            // sqlite3_exec also answers OK when no row matches; a wrong key would only show later,
            // when no store is reported as set aside.
            EXPECT_EQ(sqlite3_exec(db, damage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        start();
        // Five hours make the backup due. The two cases move the clock by 20 hours together, which
        // stays within the token's one day.
        now = now.addSecs(5 * 3600);

        syncWait(manager->checkAndBackupIfNeeded());
        EXPECT_EQ(google.files.first().content, good);
        // The store stays listed until a backup has gone through, so the user can be told what is
        // affected.
        EXPECT_EQ(manager->setAsideSinceLastBackup(), QStringList{c.store});

        // Asking by hand is not yet consent: without the second argument the manager refuses with
        // an error type of its own.
        const BackupOutcome unasked = syncWait(manager->backupNow());
        EXPECT_EQ(unasked.errorType, BackupErrorType::dataSetAside);
        EXPECT_EQ(google.files.first().content, good);

        // true is the user's agreement to replace the good copy; a success also clears the list of
        // set-aside stores.
        ASSERT_TRUE(syncWait(manager->backupNow({}, true)).success);
        EXPECT_NE(google.files.first().content, good);
        EXPECT_TRUE(manager->setAsideSinceLastBackup().isEmpty());
        const QByteArray agreed = google.files.first().content;
        now = now.addSecs(5 * 3600);
        syncWait(manager->checkAndBackupIfNeeded());
        // No store was edited since the agreed backup, so different content shows that the
        // schedule has uploaded again.
        EXPECT_NE(google.files.first().content, agreed);
    }
}
