/*
 * Drives the Drive backup repository end to end against an in-process fake Google, checking
 * outcomes, progress reports and the requests that reach the server. The fixture stores a
 * signed-in account in settings, the auth service reads it from there, and the repository gets its
 * token from the auth service. Tests plant files or queued failures in the fake, run one transfer
 * to completion with syncWait, then inspect the outcome and the fake's state. Progress values and
 * the request log build up across transfers, so a test that runs several clears them in between.
 */
#include "features/backup/drive_backup_repository.h"

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "features/backup/google_auth_service.h"
#include "features/settings/settings_service.h"
#include "support/fake_google.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Members are built in declaration order and destroyed in reverse. The auth service holds a
// pointer to the settings and the repository one to the auth service, so each must stay declared
// after what it points to.
class DriveBackupRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both storage singletons outlive a single test, so they are reset before use. Storage
        // must be initialised before the settings load, and the settings loaded before the sign-in
        // is saved.
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        syncWait(HiveService::init());
        syncWait(settings.loadSettings());
        // The fake must know the same token that the settings store. The expiry lies a day ahead,
        // so the token stays current for the whole test.
        google.validTokens.insert(u"drive-token"_s);
        syncWait(settings.saveGoogleAuth(u"drive-token"_s, u"owner@example.com"_s,
                                         QDateTime::currentDateTime().addDays(1),
                                         u"refresh-1"_s));
    }
    void TearDown() override
    {
        // This runs before the members are destroyed, so the singletons let go while the temporary
        // folder and fake keychain still exist.
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
    }

    FakeGoogle::DriveFile backupFile(const QString &id, const QByteArray &content)
    {
        return {id, QString::fromLatin1(DriveBackupRepository::FileName), {u"appDataFolder"_s},
                content};
    }

    TempDataFolder folder;
    FakeKeychain keychain;
    SettingsService settings;
    FakeGoogle google;
    GoogleAuthService auth{google.config(0), {}, {}, {}, &settings};
    DriveBackupRepository drive{&auth, {1ms, 200ms}};
    QList<double> progress;
    DriveBackupRepository::Progress record = [this](double p) { progress << p; };
};

} // namespace

TEST(DriveBackupClassify, StatusAndGoogleReason)
{
    using F = DriveBackupRepository::Failure;
    struct Case
    {
        const char *name;
        F failure;
        BackupErrorType type;
    };
    // The status alone does not decide the type: the two 403 rows differ in their reason, and only
    // the storage one counts as quota. Likewise a 400 with invalid_grant means expired sign-in,
    // and status 0 stands for a transfer that got no HTTP answer.
    const Case cases[] = {
        {"storage full", F{403, u"storageQuotaExceeded"_s, u"The user's Drive storage quota has been exceeded."_s},
         BackupErrorType::quotaExceeded},
        {"no permission", F{403, u"insufficientPermissions"_s, u"Insufficient Permission"_s},
         BackupErrorType::unknown},
        {"token refused", F{401, u"authError"_s, u"Invalid Credentials"_s},
         BackupErrorType::authExpired},
        {"grant revoked", F{400, u"invalid_grant"_s, u"Token has been expired or revoked."_s},
         BackupErrorType::authExpired},
        {"dropped", F{0, {}, u"Network error: Connection closed"_s},
         BackupErrorType::networkFailure},
        {"stalled", F{0, {}, u"Drive transfer timeout: no progress for 60 s"_s},
         BackupErrorType::networkFailure},
        {"server error", F{500, u"backendError"_s, u"Backend Error"_s}, BackupErrorType::unknown},
        {"not found", F{404, u"notFound"_s, u"File not found"_s}, BackupErrorType::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DriveBackupRepository::classify(c.failure), c.type);
    }
}

// The first upload creates the file in the application-data folder; the next replaces its
// content. Progress never passes 0.95 before Drive accepted the bytes.
TEST_F(DriveBackupRepositoryTest, CreatesThenReplacesTheOneFile)
{
    const QByteArray first(200000, 'a');
    ASSERT_TRUE(syncWait(drive.upload(first, record)).success);
    ASSERT_EQ(google.files.size(), 1);
    EXPECT_EQ(google.files[0].name, u"kavrel_backup.tgx"_s);
    EXPECT_EQ(google.files[0].parents, QStringList{u"appDataFolder"_s});
    EXPECT_EQ(google.files[0].content, first);
    ASSERT_GE(progress.size(), 4); // 200000 bytes: at least four chunks and the final 1.0
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    // All bytes are sent at 0.95, and only the accepted upload adds 1.0. The loop below demands
    // strict growth, so a repeated value fails too.
    EXPECT_DOUBLE_EQ(progress[progress.size() - 2], 0.95);
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_LT(progress[i - 1], progress[i]);

    const QByteArray second = "second backup";
    progress.clear();
    ASSERT_TRUE(syncWait(drive.upload(second, record)).success);
    ASSERT_EQ(google.files.size(), 1);
    EXPECT_EQ(google.files[0].content, second);
    // Thirteen bytes go out in one piece, so there is no value before 0.95.
    EXPECT_EQ(progress, (QList<double>{0.95, 1.0}));
    EXPECT_EQ(google.driveRequests().last().method, "PATCH");
    // The log was not cleared between the uploads, so this covers the requests of both.
    for (const FakeGoogle::Request &r : google.driveRequests())
        EXPECT_EQ(r.headers.value("authorization"), "Bearer drive-token");
}

// Two files of the name (another device made one too): both ways take the first listed.
TEST_F(DriveBackupRepositoryTest, TwoFilesFirstListedIsUsed)
{
    google.files = {backupFile(u"one"_s, "first"), backupFile(u"two"_s, "second")};
    const BackupOutcome read = syncWait(drive.download());
    ASSERT_TRUE(read.success);
    EXPECT_EQ(read.data, QByteArray("first"));
    ASSERT_TRUE(syncWait(drive.upload("new")).success);
    EXPECT_EQ(google.files[0].content, QByteArray("new"));
    EXPECT_EQ(google.files[1].content, QByteArray("second"));
}

TEST_F(DriveBackupRepositoryTest, DownloadProgressFollowsTheListedSize)
{
    const QByteArray content(150000, 'x');
    google.files = {backupFile(u"f"_s, content)};
    struct Case
    {
        const char *name;
        bool listSize, contentLength;
    };
    const Case cases[] = {
        {"size and length", true, true},
        {"size, chunked", true, false},
        {"no size", false, true},
        {"no size, chunked", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        google.listSizes = c.listSize;
        google.mediaContentLength = c.contentLength;
        progress.clear();
        const BackupOutcome outcome = syncWait(drive.download(record));
        ASSERT_TRUE(outcome.success);
        EXPECT_EQ(outcome.data, content);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_DOUBLE_EQ(progress.last(), 1.0);
        // Progress is measured against the size in the file listing. A Content-Length header does
        // not replace it: the third row has one and still reports just the final 1.0.
        if (!c.listSize)
            EXPECT_EQ(progress, QList<double>{1.0});
        else
            EXPECT_GE(progress.size(), 2);
    }
}

// A file that arrives faster than the UI thread takes it is taken a piece at a time, so no turn
// of the event loop copies most of it at once: with the UI thread held up after the first piece
// while Drive (on a thread of its own) sends the rest, no later piece brings more than a few MB.
TEST_F(DriveBackupRepositoryTest, AFastDownloadIsTakenAPieceAtATime)
{
    const QByteArray content(32 * 1024 * 1024, 'x');
    google.files = {backupFile(u"f"_s, content)};
    QThread serverThread;
    serverThread.start();
    google.moveToThread(&serverThread);
    QThread *const testThread = QThread::currentThread();
    // An object can only be pushed to another thread from the one it lives in, so the fake is sent
    // back by a call run on the server thread, which must still be running. As a guard this also
    // happens when an ASSERT returns early, and before the thread object is destroyed.
    const auto back = qScopeGuard([&] {
        QMetaObject::invokeMethod(
            &google, [&] { google.moveToThread(testThread); }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    });
    // Only the first report sleeps, for 300 ms, which is longer than the fixture's 200 ms limit.
    DriveBackupRepository::Progress heldUp = [this](double p) {
        if (progress.isEmpty())
            QThread::msleep(300);
        progress << p;
    };
    // (Patient: the hold must not count as a stalled transfer.)
    DriveBackupRepository patient{&auth, {1ms, 10s}};
    const BackupOutcome outcome = syncWait(patient.download(heldUp));
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(outcome.data, content);
    ASSERT_GE(progress.size(), 2);
    // The first value counts as a step from zero. Progress is a fraction of 32 MB, so a step of
    // 0.125 is 4 MB, the most allowed.
    double largest = progress.first();
    for (qsizetype i = 1; i < progress.size(); ++i)
        largest = std::max(largest, progress[i] - progress[i - 1]);
    EXPECT_LE(largest, 4.0 / 32) << "one piece brought " << largest * 32 << " MB";
}

TEST_F(DriveBackupRepositoryTest, FailuresAndTheOneRetry)
{
    using F = FakeGoogle::Failure;
    struct Case
    {
        const char *name;
        QList<F> failures;
        bool success;
        std::optional<BackupErrorType> type;
        // A negative count means the number is not checked.
        int driveRequests; // of the download
    };
    // A working download takes two requests, the listing and the content. One stall therefore
    // makes three, while two stalls end it at two because there is no third attempt.
    const Case cases[] = {
        {"401 is not retried", {F{401, u"authError"_s, u"Invalid Credentials"_s}}, false,
         BackupErrorType::authExpired, 1},
        {"quota", {F{403, u"storageQuotaExceeded"_s, u"quota exceeded"_s}}, false,
         BackupErrorType::quotaExceeded, 1},
        {"stalled once, then fine", {F{0, {}, {}, true}}, true, std::nullopt, 3},
        {"stalled twice", {F{0, {}, {}, true}, F{0, {}, {}, true}}, false,
         BackupErrorType::networkFailure, 2},
        // (The network layer itself may resend a request on a dropped connection once.)
        {"connection always dropped", QList<F>(8, F{}), false, BackupErrorType::networkFailure,
         -1},
    };
    google.files = {backupFile(u"f"_s, "content")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        google.requests.clear();
        google.driveFailures = c.failures;
        const BackupOutcome outcome = syncWait(drive.download());
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_EQ(outcome.errorType, c.type);
        if (c.driveRequests >= 0) {
            EXPECT_EQ(google.driveRequests().size(), c.driveRequests);
        }
        // A row may end with failures still queued, which would otherwise hit the next row.
        google.driveFailures.clear();
        if (outcome.errorType == BackupErrorType::networkFailure) {
            EXPECT_TRUE(outcome.message.isEmpty());
        }
        // Stalled requests are let go only once the outcome is known, so they stay stalled for the
        // whole download.
        google.releaseStalls();
    }
    // The same rules hold for an upload.
    google.driveFailures = {F{403, u"storageQuotaExceeded"_s, u"quota exceeded"_s}};
    EXPECT_EQ(syncWait(drive.upload("x")).errorType, BackupErrorType::quotaExceeded);
    // A refused upload leaves the stored backup as it was.
    EXPECT_EQ(google.files[0].content, QByteArray("content"));
}

TEST_F(DriveBackupRepositoryTest, NoFileAndNoSignIn)
{
    // Still signed in here, with no file planted, so the empty Drive is what gets reported.
    EXPECT_EQ(syncWait(drive.download()).errorType, BackupErrorType::noBackupFound);
    syncWait(auth.signOut());
    // Emptied after the sign-out, so the last check sees only what the two refused calls sent:
    // nothing may reach Drive without an account.
    google.requests.clear();
    EXPECT_EQ(syncWait(drive.download()).errorType, BackupErrorType::notSignedIn);
    EXPECT_EQ(syncWait(drive.upload("x")).errorType, BackupErrorType::notSignedIn);
    EXPECT_TRUE(google.driveRequests().isEmpty());
}
