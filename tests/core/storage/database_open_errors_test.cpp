#include "core/storage/database_open_error.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store_cipher.h"
#include "core/utils/sync_wait.h"

#include "support/fake_keychain.h"
#include "support/log_capture.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using Reason = DatabaseOpenError::Reason;

namespace {

// Hashes the whole content, so a single changed byte shows; a file that cannot be opened gives an
// empty array.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QString databasePath(const TempDataFolder &folder)
{
    return folder.dataFolder() + u"/kavrel.db"_s;
}

// A data folder as a day of work leaves it: orders and settings stored, the database closed.
void fillAndClose()
{
    // With this keychain the key goes to a key file in the support folder, which is what the
    // wrong-key case overwrites.
    FakeKeychain failing(false);
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    Store &orders = HiveService::requireBox(u"activeOrdersBox"_s);
    // 200 values with 400 bytes of padding come to at least 80000 bytes, well above the 32768 that
    // the overwritten-page case requires.
    for (int i = 0; i < 200; ++i)
        orders.put(u"ORD-%1"_s.arg(i), R"({"id":")" + QByteArray::number(i) + R"(","pad":")" +
                                           QByteArray(400, 'x') + "\"}");
    HiveService::requireBox(u"settingsBox"_s).put(u"app_settings"_s, R"({"restaurantName":"A"})");
    // Closes the database, so the harm and the digest that follow work on a file nobody holds
    // open.
    HiveService::resetForTesting();
}

struct Outcome
{
    // Empty when the open succeeded, or when a child printed no reason.
    std::optional<Reason> reason;
    QString message;
};

Outcome openOnce()
{
    FakeKeychain failing(false);
    HiveService::resetForTesting();
    // Replaces the pause between retries with one that finishes at once, so a locked database does
    // not slow the test down.
    HiveService::setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    Outcome outcome;
    try {
        syncWait(HiveService::init());
    } catch (const DatabaseOpenError &e) {
        outcome = {e.reason(), e.message()};
    }
    HiveService::resetForTesting();
    return outcome;
}

// Root may write anything; the child drops that power so permissions apply as to a user.
void dropFileAccessOverride()
{
    // Version 3 splits the capability sets over two 32-bit words, hence the array of two; pid 0
    // means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // The division picks the word and the remainder the bit: CAP_FOWNER is 3, so word 0, mask
        // 1u << 3. Both sets are cleared because capset refuses an effective capability that is no
        // longer permitted.
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    syscall(SYS_capset, &header, data);
}

// Runs the open in a child process without the file-access override and reads its answer.
Outcome openAsPlainUser()
{
    // Starts from the parent's environment because the child finds the temporary data folder
    // through it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KAVREL_TEST_CHILD"_s, u"1"_s);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_also_run_disabled_tests"_s,
                 u"--gtest_filter=DatabaseOpenErrors.DISABLED_PlainUserChild"_s});
    child.waitForFinished(120000);
    // The test framework prints to standard output as well, so the answer is picked out by line
    // prefix.
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    Outcome outcome;
    for (const QString &line : lines) {
        // "reason=" is 7 characters long and "message=" 8, so "reason=4" leaves "4". The cast back
        // is sound because both ends are the same program and share the enumeration's numbering.
        if (line.startsWith(u"reason="_s))
            outcome.reason = Reason(line.mid(7).toInt());
        if (line.startsWith(u"message="_s))
            outcome.message = line.mid(8);
    }
    return outcome;
}

} // namespace

// Holds no checks of its own: the DISABLED_ prefix keeps it out of normal runs, and the parent
// judges what it prints. The powers must be dropped before the open, or root would pass the
// permission checks.
TEST(DatabaseOpenErrors, DISABLED_PlainUserChild)
{
    dropFileAccessOverride();
    const Outcome outcome = openOnce();
    if (outcome.reason)
        std::printf("reason=%d\nmessage=%s\n", int(*outcome.reason), qPrintable(outcome.message));
    else
        std::printf("opened\n");
    std::fflush(stdout);
}

// Each failure names the data folder in one sentence of its own and leaves the file as it was.
// Before, damage was blamed on the key, a full disk was retried as a lock, and a read-only file
// started silently and saved nothing.
TEST(DatabaseOpenErrors, EachCauseIsToldApartAndNothingIsChanged)
{
    struct Case
    {
        const char *name;
        std::function<void(const TempDataFolder &)> harm;
        Reason reason;
        // The trailing " in " matters: it keeps "The Kavrel data in " from also matching "The
        // Kavrel database in ".
        QString sentenceStart;
        bool asPlainUser = false;
    };
    const Case cases[] = {
        {"key file of other data",
         [](const TempDataFolder &f) {
             // A well-formed random key, so the open fails because the key does not fit the data
             // and not because it is unreadable.
             QFile key(f.supportDirectory() + u"/.kavrel_db_key"_s);
             ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
             key.write(StoreCipher::randomKey().toBase64());
         },
         Reason::WrongKey, u"The Kavrel data in "_s},
        {"truncated file",
         [](const TempDataFolder &f) {
             QFile db(databasePath(f));
             ASSERT_TRUE(db.resize(db.size() / 2));
         },
         Reason::Damaged, u"The Kavrel database in "_s},
        {"page overwritten",
         [](const TempDataFolder &f) {
             QFile db(databasePath(f));
             ASSERT_TRUE(db.open(QIODevice::ReadWrite));
             ASSERT_GT(db.size(), 8 * 4096);
             // Offset 16384 is the start of the fifth 4096-byte page; the file header in the first
             // page stays intact, so the damage lies deeper in.
             db.seek(4 * 4096);
             db.write(QByteArray(4096, '\x5a'));
         },
         Reason::Damaged, u"The Kavrel database in "_s},
        {"not a database at all",
         [](const TempDataFolder &f) {
             QFile db(databasePath(f));
             ASSERT_TRUE(db.open(QIODevice::ReadWrite));
             // Covers exactly the 100-byte SQLite header and leaves the length and the remaining
             // bytes as they were.
             db.write(QByteArray(100, 'n'));
         },
         Reason::Damaged, u"The Kavrel database in "_s},
        {"read-only database file",
         [](const TempDataFolder &f) {
             QFile::setPermissions(databasePath(f), QFileDevice::ReadOwner);
         },
         Reason::NoWriteAccess, u"Kavrel cannot write to its data folder "_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        fillAndClose();
        c.harm(folder);
        // Taken after the harm, so the later comparison shows what the failed open did and not
        // what the harm did.
        const QByteArray before = digestOf(databasePath(folder));

        LogCapture log;
        const Outcome outcome = c.asPlainUser ? openAsPlainUser() : openOnce();
        ASSERT_TRUE(outcome.reason.has_value());
        EXPECT_EQ(*outcome.reason, c.reason) << outcome.message.toStdString();
        EXPECT_TRUE(outcome.message.startsWith(c.sentenceStart)) << outcome.message.toStdString();
        EXPECT_TRUE(outcome.message.contains(folder.dataFolder())) << outcome.message.toStdString();
        EXPECT_EQ(digestOf(databasePath(folder)), before);
        // A retry for a lock logs this text, so no match means the failure was not mistaken for
        // one.
        EXPECT_TRUE(log.matching(u"locked (attempt"_s).isEmpty());
        QFile::setPermissions(databasePath(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

TEST(DatabaseOpenErrors, DataFolderThatCannotBeCreated)
{
    TempDataFolder folder;
    const QString parent = folder.root() + u"/local"_s;
    ASSERT_TRUE(QDir().mkpath(parent));
    // Without write permission the directory can be entered and listed, but nothing can be created
    // in it.
    QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const Outcome outcome = openAsPlainUser();
    // Restored before the first ASSERT, which may leave the test early and would otherwise leave
    // the folder locked against cleanup.
    QFile::setPermissions(parent,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(outcome.reason.has_value());
    EXPECT_EQ(*outcome.reason, Reason::NoWriteAccess);
    EXPECT_TRUE(outcome.message.contains(folder.dataFolder())) << outcome.message.toStdString();
}

// A full disk is not a lock: no retries, its own sentence, and the file is not grown or changed.
TEST(DatabaseOpenErrors, FullDiskIsNotRetriedAsALock)
{
    TempDataFolder folder;
    {
        // A database from before the newer stores: opening them needs new pages.
        ASSERT_TRUE(QDir().mkpath(folder.dataFolder()));
        FakeKeychain failing(false);
        HiveService::resetForTesting();
        syncWait(HiveService::openBox(u"activeOrdersBox"_s));
        HiveService::resetForTesting();
    }
    const QByteArray before = digestOf(databasePath(folder));
    // The limit equals the pages already in use, for example 40960 / 4096 = 10, so the first new
    // page is refused as on a full disk.
    const qint64 pages = QFileInfo(databasePath(folder)).size() / 4096;
    LocalDatabase::setMaxPageCountForTesting(int(pages));
    LogCapture log;
    const Outcome outcome = openOnce();
    // Lifted before the checks, since the limit would carry over into later tests if an ASSERT
    // returned first.
    LocalDatabase::setMaxPageCountForTesting(0);
    ASSERT_TRUE(outcome.reason.has_value());
    EXPECT_EQ(*outcome.reason, Reason::DiskFull);
    EXPECT_TRUE(outcome.message.startsWith(u"The disk that holds the Kavrel data folder "_s));
    EXPECT_TRUE(outcome.message.contains(folder.dataFolder()));
    EXPECT_TRUE(log.matching(u"locked (attempt"_s).isEmpty());
    EXPECT_EQ(digestOf(databasePath(folder)), before);
}

TEST(DatabaseOpenErrors, DatabaseHeldByAnotherProgram)
{
    TempDataFolder folder;
    fillAndClose();
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(databasePath(folder).toUtf8().constData(), &other), SQLITE_OK);
    // In exclusive locking mode the lock outlasts the COMMIT and goes only when the connection
    // closes, so the close below is what frees the file.
    sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr,
                 nullptr);
    const Outcome outcome = openOnce();
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(outcome.reason.has_value());
    EXPECT_EQ(*outcome.reason, Reason::Locked) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.startsWith(u"Another program is using the Kavrel database in "_s));
}

// Entries that cannot be read are set aside once and named; the rest opens.
TEST(DatabaseOpenErrors, EntriesSetAsideAreReportedOnce)
{
    TempDataFolder folder;
    fillAndClose();
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(databasePath(folder).toUtf8().constData(), &db), SQLITE_OK);
        // Swap two sealed values: each is bound to its own key and no longer opens.
        ASSERT_EQ(sqlite3_exec(db,
                               "UPDATE store_activeOrdersBox SET value = (SELECT value FROM "
                               "store_activeOrdersBox WHERE key = 'ORD-2') WHERE key = 'ORD-1'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    FakeKeychain failing(false);
    HiveService::resetForTesting();
    ASSERT_NO_THROW(syncWait(HiveService::init()));
    EXPECT_EQ(HiveService::takeSetAsideStores(), QStringList{u"activeOrdersBox"_s});
    // Taking the list empties it, so a second call has nothing to report.
    EXPECT_TRUE(HiveService::takeSetAsideStores().isEmpty());
    // The value is copied one way: ORD-2 keeps its own and only ORD-1 becomes unreadable, which
    // leaves 200 - 1 = 199.
    EXPECT_EQ(HiveService::requireBox(u"activeOrdersBox"_s).length(), 199);
    HiveService::resetForTesting();
    // A second start finds the bad entry already moved out of the store, so it is not reported
    // again.
    syncWait(HiveService::init());
    EXPECT_TRUE(HiveService::takeSetAsideStores().isEmpty());
    HiveService::resetForTesting();
}
