// A restore runs in a child process on a real data folder and is killed at a random moment of it;
// the next start must find every store exactly as before the restore or exactly as the restore
// leaves it, never a mix of the two.
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/backup/backup_manager.h"
#include "features/backup/backup_service.h"
#include "features/cloud/outbox.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = QMap<QString, QMap<QString, QByteArray>>;

const QByteArray Key =
    QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray Salt = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
constexpr int BillsPerMonth = 250;

Store &box(const QString &name)
{
    return *syncWait(HiveService::openBox(name));
}

QString databasePath()
{
    return QDir(HiveService::dataFolder()).filePath(QString::fromLatin1(LocalDatabase::FileName));
}

// The stores of one moment of a device: the file's (`generation` 1) or the device's before the
// restore (0). The months overlap in part and differ in every bill; the device keeps stores that
// no backup carries.
void fill(int generation)
{
    const QString padding(1500, u'x'); // bills of a realistic size, so the restore takes a while
    QStringList months;
    for (int m = 1 + 2 * generation; m <= 6 + 2 * generation; ++m) {
        const QString month = u"orders_2025_%1"_s.arg(m, 2, 10, QChar(u'0'));
        months << month;
        QMap<QString, QByteArray> bills;
        for (int n = 0; n < BillsPerMonth; ++n) {
            const QString id = u"ORD-25%1%2-DEV0A1-%3"_s.arg(m, 2, 10, QChar(u'0'))
                                   .arg(1 + n % 28, 2, 10, QChar(u'0'))
                                   .arg(n, 4, 10, QChar(u'0'));
            bills.insert(
                id,
                u"{\"orderId\":\"%1\",\"generation\":%2,\"total\":%3,\"notes\":\"%4\"}"_s.arg(id)
                    .arg(generation)
                    .arg(100 + n)
                    .arg(padding)
                    .toUtf8());
        }
        box(month).putAll(bills);
    }
    box(u"metadataBox"_s)
        .put(u"orders_boxes"_s, u"[\"%1\"]"_s.arg(months.join(u"\",\""_s)).toUtf8());
    box(u"productsBox"_s)
        .put(u"p-%1"_s.arg(generation),
             u"{\"id\":\"p-%1\",\"name\":\"Dosa %1\",\"price\":90}"_s.arg(generation).toUtf8());
    box(u"activeOrdersBox"_s)
        .putAll({{u"ORD-250810-DEV0A1-%1"_s.arg(generation),
                  u"{\"orderId\":\"ORD-250810-DEV0A1-%1\",\"status\":\"open\"}"_s.arg(generation)
                      .toUtf8()},
                 {u"order_seq_2025-08-10"_s, QByteArray::number(10 + generation)}});
    box(u"dailySummaryBox"_s)
        .put(u"2025-08-10"_s, u"{\"total\":%1}"_s.arg(500 + generation).toUtf8());
    box(u"settingsBox"_s).put(u"app_settings"_s, R"({"businessName":"Anand Bhavan"})");
    box(u"auditLogBox"_s).put(u"a-1"_s, R"({"action":"login"})");
}

// Every store on disk with its whole content, as a start opens them. Throws when the start
// fails.
Snapshot startAndRead()
{
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    syncWait(HiveService::init());
    QStringList names;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM _stores ORDER BY name", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    Snapshot result;
    for (const QString &name : std::as_const(names)) {
        if (name != QString::fromLatin1(SecureStorage::FallbackStoreName))
            result.insert(name, box(name).toMap());
    }
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    return result;
}

// Puts the database file back as it was saved (the journal was folded into it on close).
void putBack(const QByteArray &file)
{
    const QString path = databasePath();
    for (const QString &leftover :
         QStringList{path + u"-wal"_s, path + u"-shm"_s, path + u".new"_s})
        QFile::remove(leftover);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(file), file.size());
}

struct Child
{
    QProcess process;
    QByteArray out;

    explicit Child(const QString &backupFile)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KAVREL_TEST_CHILD"_s, u"1"_s);
        env.insert(u"KAVREL_RESTORE_FILE"_s, backupFile);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      {u"--gtest_also_run_disabled_tests"_s,
                       u"--gtest_filter=RestoreKill.DISABLED_RestoringChild"_s});
    }
    bool waitFor(const QByteArray &line)
    {
        while (!out.contains(line) && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        return out.contains(line);
    }
};

} // namespace

// The child side: starts on the data folder and restores the file it is given, with what a
// restore leaves owed to the cloud.
// Disabled: only the test below runs it.
TEST(RestoreKill, DISABLED_RestoringChild)
{
    FakeKeychain failing(false);
    QFile file(qEnvironmentVariable("KAVREL_RESTORE_FILE"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    std::printf("ready\n");
    std::fflush(stdout);
    Outbox outbox;
    const bool ok =
        syncWait(BackupService::restore(
                     text, [](QByteArray) -> QCoro::Task<QByteArray> { co_return Key; }, {},
                     [&outbox](const QStringList &products, const QStringList &activeOrders) {
                         return BackupManager::changesOfARestore(outbox, products, activeOrders);
                     }))
            .ok;
    std::printf(ok ? "done\n" : "failed\n");
    std::fflush(stdout);
    HiveService::resetForTesting();
}

TEST(RestoreKill, AKilledRestoreLeavesTheOldStoresOrTheNewNeverAMix)
{
    TempDataFolder folder; // the child inherits LOCALAPPDATA and XDG_CONFIG_HOME
    FakeKeychain failing(false);
    const QString backupFile = QDir(folder.root()).filePath(u"kavrel_backup.tgx"_s);

    // The file: the device as it will be restored to.
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    fill(1);
    {
        QFile out(backupFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(syncWait(BackupService::buildEncryptedBackupString(Key, Salt)));
    }
    HiveService::resetForTesting();
    for (const QString &file : QDir(HiveService::dataFolder()).entryList({u"kavrel.db*"_s}))
        ASSERT_TRUE(QFile::remove(QDir(HiveService::dataFolder()).filePath(file)));

    // The device before the restore, saved to be put back before every round.
    syncWait(HiveService::init());
    fill(0);
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    ASSERT_FALSE(QFile::exists(databasePath() + u"-wal"_s));
    QFile saved(databasePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    const Snapshot oldStores = startAndRead();
    putBack(before);

    // One restore left to finish: the stores it leaves, and how long it takes here.
    QElapsedTimer clock;
    {
        Child child(backupFile);
        ASSERT_TRUE(child.waitFor("ready\n")) << child.process.readAllStandardError().toStdString();
        clock.start();
        ASSERT_TRUE(child.waitFor("done\n")) << child.process.readAllStandardError().toStdString();
        child.process.waitForFinished();
    }
    const qint64 restoreMs = std::max<qint64>(clock.elapsed(), 20);
    const Snapshot newStores = startAndRead();
    ASSERT_NE(newStores, oldStores);
    ASSERT_TRUE(newStores.contains(u"orders_2025_08"_s));
    // What the restore leaves owed lands with it: a kill between the two would show as a mix.
    ASSERT_TRUE(newStores.value(QString::fromLatin1(Outbox::BoxName))
                    .value(QString::fromLatin1(Outbox::RestoredKey))
                    .contains("product:p-1"));
    ASSERT_FALSE(newStores.contains(u"orders_2025_01"_s));

    QRandomGenerator random(20251231);
    QElapsedTimer deadline;
    deadline.start();
    int rounds = 0;
    int oldSeen = 0;
    int newSeen = 0;
    constexpr int MinRounds = 20;
    constexpr int MaxRounds = 120;
    while (rounds < MinRounds || (rounds < MaxRounds && deadline.elapsed() < 40000)) {
        ++rounds;
        SCOPED_TRACE(rounds);
        putBack(before);
        Child child(backupFile);
        ASSERT_TRUE(child.waitFor("ready\n")) << child.process.readAllStandardError().toStdString();
        // Anywhere from the file's reading to the swap and a little after it.
        const int delayMs = int(random.bounded(int(restoreMs * 12 / 10) + 1));
        QElapsedTimer waiting;
        waiting.start();
        while (waiting.elapsed() < delayMs)
            child.process.waitForReadyRead(int(delayMs - waiting.elapsed()) + 1);
        // A child that already ended has no id left (0 would name this whole process group).
        if (const qint64 pid = child.process.processId(); pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        child.process.waitForFinished();

        Snapshot after;
        ASSERT_NO_THROW(after = startAndRead());
        ASSERT_TRUE(after == oldStores || after == newStores) << "a mix of old and new stores";
        (after == oldStores ? oldSeen : newSeen) += 1;
        // What the cut-short build left is gone after the start.
        EXPECT_FALSE(QFile::exists(databasePath() + u".new"_s));
    }
    std::printf("%d rounds: %d found the old stores, %d the new\n", rounds, oldSeen, newSeen);
}
