/*
 * Drives HiveService through first starts, restarts and failures, with a temporary data folder and
 * a FakeKeychain in place of the system's credential store. The master key comes from a private
 * key file or from the credential store; init() gets it and then opens the boxes encrypted under
 * it. Service state is static, so a restart is played by resetting it while the files on disk and
 * the FakeKeychain stay. Damage, locks and lost or foreign keys are staged behind the service's
 * back, through raw SQLite connections or by changing the key file. The tests then check both what
 * is refused and that stored entries survive.
 */
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/local_database.h"
#include "core/storage/store_cipher.h"

#include "support/fake_keychain.h"
#include "support/log_capture.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// A fresh data folder and a clean HiveService for each test.
class HiveServiceTest : public ::testing::Test
{
protected:
    // The service is static and outlives a test, so it is reset on both sides: before, against
    // leftovers, and after, while the fixture's folder still exists.
    void SetUp() override { HiveService::resetForTesting(); }
    void TearDown() override { HiveService::resetForTesting(); }

    // What a restart of the application does to the service.
    static void restart() { HiveService::resetForTesting(); }

    // Decodes the key file's Base64 text to raw bytes. A file that can't be opened gives an empty
    // array, so a size check against 32 fails instead of passing by accident.
    static QByteArray keyFileKey()
    {
        QFile file(HiveEncryptionKeyService::keyFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QByteArray::fromBase64(file.readAll());
    }

    // As a fixture member it is built before SetUp() and destroyed after TearDown(), so the folder
    // is there for the whole life of the service's files.
    TempDataFolder folder;
};

// Mask of the permission bits that must be clear on private files. Owner bits are left out, so
// ANDing it with a file's permissions gives zero exactly when neither group nor others have
// access.
QFileDevice::Permissions groupOrOther()
{
    return QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
}

} // namespace

// With a working credential store the new key goes there and no key file is written; the boxes are
// all open and encrypted after one init().
TEST_F(HiveServiceTest, FirstStartWithWorkingCredentialStore)
{
    FakeKeychain keychain(true);
    syncWait(HiveService::init());

    const QString entry = QString::fromLatin1(HiveEncryptionKeyService::KeychainEntry);
    ASSERT_TRUE(keychain.entries.contains(entry));
    // The entry is text: the 32 key bytes are kept as Base64 and have to be decoded before they
    // are measured.
    EXPECT_EQ(QByteArray::fromBase64(keychain.entries.value(entry).toLatin1()).size(), 32);
    EXPECT_FALSE(QFile::exists(HiveEncryptionKeyService::keyFilePath()));
    for (const QString &name : HiveService::boxNames()) {
        ASSERT_TRUE(HiveService::isBoxOpen(name)) << name.toStdString();
        EXPECT_TRUE(HiveService::box(name)->isEncrypted());
    }
    // Pins the number of boxes, so adding or removing one has to be matched here.
    EXPECT_EQ(HiveService::boxNames().size(), 23);
    EXPECT_EQ((QFileInfo(folder.dataFolder()).permissions() & groupOrOther()),
              QFileDevice::Permissions{});

    // A second init reopens nothing and keeps what the stores hold.
    Store *settings = HiveService::box(u"settingsBox"_s);
    settings->put(u"app_settings"_s, R"({"businessName":"Anand Bhavan"})");
    syncWait(HiveService::init());
    // Comparing pointers, not contents, shows that the Store object itself survived; a caller that
    // kept the pointer can go on using it after a second init().
    EXPECT_EQ(HiveService::box(u"settingsBox"_s), settings);
    EXPECT_EQ(settings->get(u"app_settings"_s), QByteArray(R"({"businessName":"Anand Bhavan"})"));

    // Every sign-in runs init again (start, restore, sign out and in again, ...): the cached key
    // serves each of them.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(syncWait(HiveService::init()));
    }
    EXPECT_EQ(settings->get(u"app_settings"_s), QByteArray(R"({"businessName":"Anand Bhavan"})"));
}

// Entries written before a restart must decrypt afterwards, both in a box that init() opens and in
// a monthly store opened by name.
TEST_F(HiveServiceTest, RoundTripAcrossRestart)
{
    // Lives through the restart, so the second init() finds the key that the first one stored.
    FakeKeychain keychain(true);
    syncWait(HiveService::init());
    HiveService::requireBox(u"activeOrdersBox"_s).put(u"ORD-1"_s, R"({"orderId":"ORD-1"})");
    Store *month = syncWait(HiveService::openBox(u"orders_2026_12"_s));
    month->put(u"ORD-0"_s, R"({"total":99.5})");

    restart();
    // Boxes are looked up afresh from here on; the Store pointers from before the restart are not
    // used again.
    syncWait(HiveService::init());
    EXPECT_EQ(HiveService::requireBox(u"activeOrdersBox"_s).get(u"ORD-1"_s),
              QByteArray(R"({"orderId":"ORD-1"})"));
    EXPECT_FALSE(HiveService::isBoxOpen(u"orders_2026_12"_s)); // monthly stores open on demand
    EXPECT_EQ(syncWait(HiveService::openBox(u"orders_2026_12"_s))->get(u"ORD-0"_s),
              QByteArray(R"({"total":99.5})"));
}

// Follows one key from the fallback file into a credential store that starts working later, with
// the data staying readable throughout.
TEST_F(HiveServiceTest, FailingCredentialStoreUsesPrivateKeyFile)
{
    {
        FakeKeychain failing(false);
        syncWait(HiveService::init());
        HiveService::requireBox(u"tables"_s).put(u"5"_s, R"({"tableNumber":5})");
    }
    const QString keyFile = HiveEncryptionKeyService::keyFilePath();
    ASSERT_TRUE(QFile::exists(keyFile));
    // The key is written through a temporary file beside the target; none may stay behind, as it
    // could hold a copy of the key.
    EXPECT_FALSE(QFile::exists(keyFile + u".tmp"_s));
    EXPECT_EQ(keyFileKey().size(), 32);
    EXPECT_EQ((QFile::permissions(keyFile) & groupOrOther()), QFileDevice::Permissions{});

    // Next start with a working credential store: the file is read first and copied over.
    restart();
    FakeKeychain working(true);
    syncWait(HiveService::init());
    // The first call being a write shows that the credential store was not asked for a key before
    // the file's key was copied to it.
    EXPECT_EQ(working.calls.first(), u"write kavrel_hive_master_key_v1"_s);
    EXPECT_EQ(
        QByteArray::fromBase64(working.entries.value(u"kavrel_hive_master_key_v1"_s).toLatin1()),
        keyFileKey());
    // This entry was encrypted while only the file held the key, so reading it back proves that
    // the same key is in use.
    EXPECT_EQ(HiveService::requireBox(u"tables"_s).get(u"5"_s), QByteArray(R"({"tableNumber":5})"));
}

// When both places hold a valid but different key, the file's key is returned and the credential
// store's entry is overwritten with it.
TEST_F(HiveServiceTest, KeyFileWinsOverCredentialStore)
{
    const QByteArray fileKey = StoreCipher::randomKey();
    // The key file is written here before any init(), so its directory has to be made first.
    QDir().mkpath(folder.supportDirectory());
    syncWait(HiveEncryptionKeyService::writeFallbackKeyFileAtomically(
        HiveEncryptionKeyService::keyFilePath(), fileKey));

    FakeKeychain keychain(true);
    keychain.entries.insert(u"kavrel_hive_master_key_v1"_s,
                            QString::fromLatin1(StoreCipher::randomKey().toBase64()));
    EXPECT_EQ(syncWait(HiveEncryptionKeyService::getOrCreateKey()), fileKey);
    EXPECT_EQ(keychain.entries.value(u"kavrel_hive_master_key_v1"_s).toLatin1(),
              fileKey.toBase64());
}

// A new key could not decrypt the stores already on disk, so init() has to fail when the key is
// gone, and must leave no new key in either place.
TEST_F(HiveServiceTest, NeverMintsANewKeyWhileEncryptedStoresExist)
{
    {
        FakeKeychain failing(false);
        syncWait(HiveService::init());
        HiveService::requireBox(u"productsBox"_s).put(u"p1"_s, R"({"name":"Vada"})");
    }
    const QString keyFile = HiveEncryptionKeyService::keyFilePath();
    // Moved aside rather than deleted, so that the last part of the test can bring the same key
    // back.
    const QString saved = keyFile + u".saved"_s;
    ASSERT_TRUE(QFile::rename(keyFile, saved));

    struct Case
    {
        const char *name;
        bool keychainWorks;
    };
    // A store that fails its jobs and one that works but has no entry are different answers to a
    // read. Neither may lead to a new key while encrypted data exists.
    for (const Case &c :
         {Case{"credential store unreadable", false}, Case{"credential store empty", true}}) {
        SCOPED_TRACE(c.name);
        restart();
        FakeKeychain keychain(c.keychainWorks);
        // Caught by hand, not with a throw macro, because the message is checked too. An exception
        // of another type escapes and fails the test.
        try {
            syncWait(HiveService::init());
            ADD_FAILURE() << "started with a new key";
        } catch (const AppException &e) {
            EXPECT_TRUE(e.message().startsWith(u"Kavrel could not read its database key"_s))
                << e.message().toStdString();
        }
        // A key left behind by the refused start would be found by the next one and taken for the
        // real key.
        EXPECT_FALSE(QFile::exists(keyFile));
        EXPECT_TRUE(keychain.entries.isEmpty());
    }

    // With the key back, every entry is still there.
    ASSERT_TRUE(QFile::rename(saved, keyFile));
    restart();
    FakeKeychain failing(false);
    syncWait(HiveService::init());
    EXPECT_EQ(HiveService::requireBox(u"productsBox"_s).get(u"p1"_s),
              QByteArray(R"({"name":"Vada"})"));
}

// With no encrypted stores on disk, a corrupt key file may be replaced by a new key; compare the
// test above, where existing stores forbid it.
TEST_F(HiveServiceTest, UnreadableKeyFileIsTreatedAsAbsent)
{
    QDir().mkpath(folder.supportDirectory());
    QFile file(HiveEncryptionKeyService::keyFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Even a lenient Base64 decoder that skips illegal characters gets just 10 bytes from the 14
    // letters and digits here, far short of a 32-byte key.
    file.write("not base64 at all!");
    file.close();

    FakeKeychain keychain(true);
    // Has to be in place before the key is asked for, or the warning counted below would be
    // missed.
    LogCapture log;
    const QByteArray key = syncWait(HiveEncryptionKeyService::getOrCreateKey());
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(keychain.entries.value(u"kavrel_hive_master_key_v1"_s).toLatin1(), key.toBase64());
    EXPECT_EQ(log.matching(u"key file is unreadable or corrupt"_s).size(), 1);
}

// Stores written without a cipher are encrypted by the next init(), and their old text must be
// gone from the files, not just from the tables.
TEST_F(HiveServiceTest, PlainStoreIsMigratedWithoutLeavingPlaintext)
{
    FakeKeychain keychain(true);
    {
        // Goes to the database directly, without init(), so no key is involved; the null cipher
        // makes these stores plain.
        LocalDatabase &db = HiveService::database();
        db.openStore(u"tables"_s, nullptr, false)
            ->putAll({{u"1"_s, R"({"guest":"PLAIN-GUEST-ONE"})"},
                      {u"2"_s, R"({"guest":"PLAIN-GUEST-TWO"})"}});
        // An empty plain store has to be migrated as well, which the "0 entries" log line below
        // confirms.
        db.openStore(u"floors"_s, nullptr, false);
    }
    restart();

    LogCapture log;
    syncWait(HiveService::init());
    Store &tables = HiveService::requireBox(u"tables"_s);
    EXPECT_TRUE(tables.isEncrypted());
    EXPECT_EQ(tables.get(u"2"_s), QByteArray(R"({"guest":"PLAIN-GUEST-TWO"})"));
    EXPECT_TRUE(HiveService::requireBox(u"floors"_s).isEncrypted());
    EXPECT_EQ(log.matching(u"✅ Migrated box \"tables\" to encrypted storage (2 entries)"_s).size(),
              1);
    EXPECT_EQ(log.matching(u"✅ Migrated box \"floors\" to encrypted storage (0 entries)"_s).size(),
              1);

    const QString path = HiveService::database().filePath();
    // The path is taken first and the service reset after it, so the files are read once the
    // service has let go of its database.
    restart();
    QByteArray bytes;
    // SQLite can keep old content in free pages and in the write-ahead log, so the raw bytes of
    // both files are searched. A missing log file is skipped.
    for (const QString &suffix : {u""_s, u"-wal"_s}) {
        QFile f(path + suffix);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    // The shared prefix catches either guest's entry.
    EXPECT_FALSE(bytes.contains("PLAIN-GUEST"));
}

// The stores that grow without bound are read from disk on demand, never held whole, whatever
// form an earlier version left them in (here: written before encryption).
TEST_F(HiveServiceTest, StoresThatGrowWithoutBoundAreReadThroughAndTheRestHeldInMemory)
{
    FakeKeychain keychain(true);
    HiveService::database()
        .openStore(u"stockMovementsBox"_s, nullptr, false)
        ->putAll({{u"m1"_s, R"({"id":"m1"})"}, {u"m2"_s, R"({"id":"m2"})"}});
    restart();

    syncWait(HiveService::init());
    const QStringList readThrough = {u"reservationHistory"_s,    u"auditLogBox"_s,
                                     u"stockMovementsBox"_s,     u"cashReconciliationBox"_s,
                                     u"cashOutEntriesBox"_s,     u"vendorDataSyncQueueBox"_s};
    for (const QString &name : HiveService::boxNames()) {
        SCOPED_TRACE(name.toStdString());
        const Store &store = HiveService::requireBox(name);
        // Checked in both directions: a listed box must be read through, and a box not on the list
        // must not be.
        EXPECT_EQ(store.isReadThrough(), readThrough.contains(name));
        EXPECT_TRUE(store.isEncrypted());
    }
    const Store &movements = HiveService::requireBox(u"stockMovementsBox"_s);
    EXPECT_EQ(movements.keys(), (QStringList{u"m1"_s, u"m2"_s}));
    EXPECT_EQ(movements.get(u"m2"_s), QByteArray(R"({"id":"m2"})"));
}

// One undecryptable value must not cost the rest of its box: "102" stays, and "101" is recorded as
// quarantined.
TEST_F(HiveServiceTest, DamagedEntryIsRecoveredAndSetAside)
{
    FakeKeychain keychain(true);
    syncWait(HiveService::init());
    HiveService::requireBox(u"rooms"_s).putAll({{u"101"_s, "{}"}, {u"102"_s, "{}"}});
    const QString path = HiveService::database().filePath();
    // The service is reset before the file is changed, so the next init() has to read the entry
    // from disk and meet the damage.
    restart();

    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // Box "rooms" lives in table "store_rooms". The four bytes replace the whole encrypted value
    // and do not decrypt.
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE \"store_rooms\" SET value = x'00112233' WHERE key = '101'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    LogCapture log;
    syncWait(HiveService::init());
    EXPECT_EQ(HiveService::requireBox(u"rooms"_s).keys(), QStringList{u"102"_s});
    EXPECT_EQ(log.matching(u"falling back to crash recovery"_s).size(), 1);
    EXPECT_EQ(HiveService::database().quarantinedEntries(),
              (QList<QPair<QString, QString>>{{u"rooms"_s, u"101"_s}}));
}

TEST_F(HiveServiceTest, LockedFileIsRetriedWithLogLines)
{
    FakeKeychain keychain(true);
    syncWait(HiveService::init());
    const QString path = HiveService::database().filePath();

    // Another program holds the write lock.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    int waits = 0;
    // Stands in for the real pause between attempts, so the test doesn't sleep. The third call
    // releases the lock, which lets the fourth attempt succeed. It captures locals by reference
    // and so may run only within this test.
    HiveService::setRetryWait([&](std::chrono::milliseconds delay) -> QCoro::Task<> {
        EXPECT_EQ(delay.count(), 300);
        if (++waits == 3)
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        co_return;
    });

    LogCapture log;
    // Two requests for the same store share one open.
    auto first = HiveService::openBox(u"orders_2027_01"_s);
    auto second = HiveService::openBox(u"orders_2027_01"_s);
    Store *a = syncWait(std::move(first));
    Store *b = syncWait(std::move(second));
    EXPECT_EQ(a, b);
    // Two separate opens would have waited and logged on their own; three waits for both requests
    // show a single retry loop.
    EXPECT_EQ(waits, 3);
    const QStringList lines = log.matching(u"⏳ Box \"orders_2027_01\" locked"_s);
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines[i].startsWith(
            u"⏳ Box \"orders_2027_01\" locked (attempt %1/8), retrying: "_s.arg(i + 1)))
            << lines[i].toStdString();

    // A lock that never goes away fails after the eighth attempt; a locked store is not taken
    // for an old plain one, nor recovered.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    waits = 0;
    // This hook leaves the lock in place, so the retries run out.
    HiveService::setRetryWait([&](std::chrono::milliseconds) -> QCoro::Task<> {
        ++waits;
        co_return;
    });
    EXPECT_ANY_THROW(syncWait(HiveService::openBox(u"orders_2027_02"_s)));
    // Eight attempts have seven pauses between them; there is no wait after the last failure.
    EXPECT_EQ(waits, 7);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// A well-formed key that belongs to other data must stop init() without touching the stores, so
// that putting the right key back restores everything.
TEST_F(HiveServiceTest, ForeignKeyFileStopsStartUpAndChangesNothing)
{
    FakeKeychain failing(false);
    syncWait(HiveService::init());
    HiveService::requireBox(u"tables"_s).put(u"3"_s, R"({"tableNumber":3})");
    // Kept in memory because the failing credential store has no copy and the file is about to be
    // overwritten.
    const QByteArray ownKey = keyFileKey();

    restart();
    syncWait(HiveEncryptionKeyService::writeFallbackKeyFileAtomically(
        HiveEncryptionKeyService::keyFilePath(), StoreCipher::randomKey()));
    try {
        syncWait(HiveService::init());
        ADD_FAILURE() << "opened the stores under another key";
    } catch (const AppException &e) {
        EXPECT_TRUE(e.message().contains(u"was saved under another database key"_s))
            << e.message().toStdString();
    }

    restart();
    syncWait(HiveEncryptionKeyService::writeFallbackKeyFileAtomically(
        HiveEncryptionKeyService::keyFilePath(), ownKey));
    syncWait(HiveService::init());
    EXPECT_EQ(HiveService::requireBox(u"tables"_s).get(u"3"_s), QByteArray(R"({"tableNumber":3})"));
    // A wrong key makes every entry look damaged. An empty quarantine shows that the refused start
    // did not go on to recovery.
    EXPECT_TRUE(HiveService::database().quarantinedEntries().isEmpty());
}
