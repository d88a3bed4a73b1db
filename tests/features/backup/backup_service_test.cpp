#include "features/backup/backup_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/stored_device_id.h"
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "features/backup/backup_crypto.h"
#include "features/backup/backup_passphrase_service.h"
#include "features/orders/orders_made_here.h"
#include "support/fake_keychain.h"
#include "support/log_capture.h"
#include "support/temp_data_folder.h"
#include "support/test_data.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = QMap<QString, QMap<QString, QByteArray>>;

const QByteArray Key =
    QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray Salt = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

BackupService::KeySource keyOf(QByteArray key, int *calls = nullptr,
                               QByteArray *saltSeen = nullptr)
{
    return [key, calls, saltSeen](QByteArray salt) -> QCoro::Task<QByteArray> {
        if (calls)
            ++*calls;
        if (saltSeen)
            *saltSeen = salt;
        co_return key;
    };
}

Store &box(const QString &name)
{
    return *syncWait(HiveService::openBox(name));
}

QByteArray readFixture(const char *name)
{
    QFile file(testDataPath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture");
    return file.readAll();
}

// A file around a hand-made sealed payload (layer 2), encrypted with the real cipher.
QByteArray fileAround(const QByteArray &sealed, const QByteArray &key = Key)
{
    const QByteArray iv = BackupCrypto::randomBytes(16);
    return R"({"salt":")" + Salt.toBase64() + R"(","iv":")" + iv.toBase64() + R"(","data":")" +
           BackupCrypto::encrypt(sealed, key, iv).toBase64() + "\"}";
}

// The layer-2 text of a file, decrypted with the test key.
QByteArray sealedOf(const QByteArray &file)
{
    const QJsonObject layer1 = QJsonDocument::fromJson(file).object();
    return BackupCrypto::decrypt(QByteArray::fromBase64(layer1["data"_L1].toString().toLatin1()),
                                 Key,
                                 QByteArray::fromBase64(layer1["iv"_L1].toString().toLatin1()));
}

QByteArray payloadOf(const QByteArray &file)
{
    return QJsonDocument::fromJson(sealedOf(file))
        .object()["payload"_L1]
        .toString()
        .toUtf8();
}

class BackupServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { start(); }
    void TearDown() override
    {
        BackupService::setClockForTesting({});
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
    }

    // A (re)start of the application on the current data folder.
    static void start()
    {
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        syncWait(HiveService::init());
    }

    QString databasePath() const
    {
        return QDir(folder.dataFolder()).filePath(QString::fromLatin1(LocalDatabase::FileName));
    }

    // Runs SQL on the database file through a connection of its own (not Kavrel's).
    void execOnDisk(const char *sql) const
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(databasePath().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // Every store of the data folder (as listed on disk) with its whole content.
    Snapshot snapshot() const
    {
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
        return result;
    }

    // A device with two months of history, running orders, a menu and its own device records.
    static void populate()
    {
        box(u"orders_2024_04"_s)
            .putAll({{u"ORD-240430-DEV0A1-001"_s,
                      R"({"orderId":"ORD-240430-DEV0A1-001","total":472.5,"notes":"less \"spicy\"\n₹ only","status":"paid"})"},
                     {u"ORD-240430-DEV0A1-002"_s,
                      R"({"orderId":"ORD-240430-DEV0A1-002","total":80,"items":[]})"}});
        box(u"orders_2024_05"_s)
            .putAll({{u"ORD-240501-DEV0A1-001"_s, R"({"total":1e2,"lines":[1,2.50,null,true]})"},
                     {u"key with \"quotes\" and ₹"_s, R"("a bare text")"}});
        box(u"metadataBox"_s)
            .putAll({{u"orders_boxes"_s, R"(["orders_2024_04","orders_2024_05"])"},
                     {u"stable_device_id"_s, R"("DEV0A1-1111")"},
                     {u"pending_post_update_refresh"_s, "true"},
                     {u"last_cleanup_day"_s, R"("2024-05-01")"}});
        box(u"activeOrdersBox"_s)
            .put(u"ORD-240501-DEV0A1-002"_s,
                 R"({"orderId":"ORD-240501-DEV0A1-002","status":"open","items":[{"qty":2}]})");
        box(u"productsBox"_s)
            .putAll({{u"p-1"_s, R"({"id":"p-1","name":"Masala Dosa","price":90.0})"},
                     {u"p-2"_s, R"({"id":"p-2","name":"Filter Coffee","price":25})"}});
        box(u"customCategoriesBox"_s).put(u"list"_s, R"(["Tiffin","Drinks"])");
        box(u"dailySummaryBox"_s).put(u"2024-05-01"_s, R"({"total":552.5,"count":3})");
        box(u"settingsBox"_s).put(u"app_settings"_s, R"({"businessName":"Anand Bhavan"})");
        box(u"tables"_s).put(u"1"_s, R"({"number":1})");
    }

    static QByteArray build()
    {
        return syncWait(BackupService::buildEncryptedBackupString(Key, Salt));
    }

    static BackupService::RestoreResult restore(const QByteArray &file,
                                                BackupService::KeySource source = keyOf(Key))
    {
        return syncWait(BackupService::restore(file, std::move(source)));
    }

    TempDataFolder folder;
    FakeKeychain keychain;
};

QStringList backedUpStores()
{
    return {u"orders_2024_04"_s,  u"orders_2024_05"_s,      u"activeOrdersBox"_s,
            u"productsBox"_s,     u"customCategoriesBox"_s, u"metadataBox"_s,
            u"dailySummaryBox"_s};
}

} // namespace

TEST_F(BackupServiceTest, RoundTripToAFreshDeviceRestoresEveryStoreByteForByte)
{
    populate();
    const Snapshot original = snapshot();
    const QByteArray file = build();

    TempDataFolder freshDevice; // another installation, with a device id of its own
    start();
    box(u"metadataBox"_s).put(u"stable_device_id"_s, R"("DEV0B2-2222")");
    LogCapture log;
    const auto result = restore(file);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(log.matching(u"Starting Drive restore"_s).size(), 1);
    EXPECT_EQ(log.matching(u"Restore completed successfully"_s).size(), 1);

    start(); // what was restored is on disk, not only in memory
    const Snapshot restored = snapshot();
    for (const QString &name : backedUpStores()) {
        SCOPED_TRACE(name.toStdString());
        QMap<QString, QByteArray> expected = original.value(name);
        if (name == u"metadataBox"_s) {
            // The device's own id stays; the after-update mark belongs to the other device.
            expected[u"stable_device_id"_s] = R"("DEV0B2-2222")";
            expected.remove(u"pending_post_update_refresh"_s);
            expected[u"restore_generation"_s] = "1"; // its first restore
        }
        EXPECT_EQ(restored.value(name), expected);
    }
    // Stores outside the backup are not brought over.
    EXPECT_TRUE(restored.value(u"settingsBox"_s).isEmpty());
    EXPECT_TRUE(restored.value(u"tables"_s).isEmpty());
}

// A bill made after a restore never takes the number of a bill made here since the file was
// written: the day counters of order ids do not go back.
TEST_F(BackupServiceTest, ARestoreNeverRollsTheDaysOrderCounterBack)
{
    populate();
    Store &running = box(u"activeOrdersBox"_s);
    running.put(u"order_seq_240501"_s, "3");
    running.put(u"order_seq_240502"_s, "2");
    const QByteArray file = build();
    running.put(u"order_seq_240501"_s, "7"); // four more bills since
    running.remove(u"order_seq_240502"_s);

    ASSERT_TRUE(restore(file).ok);
    start();
    EXPECT_EQ(box(u"activeOrdersBox"_s).value(u"order_seq_240501"_s), QJsonValue(7));
    EXPECT_EQ(box(u"activeOrdersBox"_s).value(u"order_seq_240502"_s), QJsonValue(2));
}

// Units a till adds after a restore must never take the identity of units it added before
// (the account may count more of them than the file holds): each restore raises the device's
// restore generation, which stays the device's own, never in a file.
TEST_F(BackupServiceTest, EachRestoreRaisesTheDevicesOwnRestoreGeneration)
{
    populate();
    box(u"metadataBox"_s).put(u"restore_generation"_s, "4");
    const QByteArray file = build();

    TempDataFolder freshDevice;
    start();
    ASSERT_TRUE(restore(file).ok);
    EXPECT_EQ(StoredDeviceId::restoreGeneration(), 1); // not the file's 4, nor 5
    ASSERT_TRUE(restore(file).ok);
    start();
    EXPECT_EQ(StoredDeviceId::restoreGeneration(), 2);
    EXPECT_EQ(box(u"metadataBox"_s).value(u"restore_generation"_s), QJsonValue(2));
}

// Months are read apart from the rest of the payload where their names are written plainly, and
// by the walk of the payload where they are not: either way a month given twice counts as last
// given.
TEST_F(BackupServiceTest, AMonthGivenTwiceCountsAsLastGivenHoweverItIsWritten)
{
    populate();
    const QByteArray goodPayload = payloadOf(build());
    struct Case
    {
        const char *name;
        QByteArray payload;
        QByteArray expected; // of orders_2024_04
    };
    QByteArray escapedLast = goodPayload;
    escapedLast.replace(R"("orders_2024_05":{)",
                        R"("orders_2024_04":{"ORD-A":{"total":2}},"orders_2024_05":{)");
    escapedLast.replace(R"("orders_2024_04":{"ORD-A")", R"("orders_2024\u005f04":{"ORD-A")");
    QByteArray plainLast = goodPayload;
    plainLast.replace(R"("orders_2024_05":{)",
                      R"("orders_2024_04":{"ORD-A":{"total":2}},"orders_2024_05":{)");
    const Case cases[] = {
        {"the second written with an escape", escapedLast, R"({"total":2})"},
        {"both written plainly", plainLast, R"({"total":2})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.payload, goodPayload);
        populate();
        ASSERT_TRUE(restore(BackupService::encrypt(c.payload, Key, Salt)).ok);
        const Snapshot after = snapshot();
        EXPECT_EQ(after.value(u"orders_2024_04"_s).keys(), QStringList{u"ORD-A"_s});
        EXPECT_EQ(after.value(u"orders_2024_04"_s).value(u"ORD-A"_s), c.expected);
        EXPECT_TRUE(after.value(u"orders_2024_05"_s).contains(u"ORD-240501-DEV0A1-001"_s));
    }
}

TEST_F(BackupServiceTest, RestoreReplacesMonthsMergesTheRestAndKeepsDeviceValues)
{
    populate();
    const QByteArray file = build();

    // The device moves on after the backup.
    Store &products = box(u"productsBox"_s);
    products.put(u"p-1"_s, R"({"id":"p-1","name":"Masala Dosa","price":99.0})");
    products.put(u"p-3"_s, R"({"id":"p-3","name":"Vada","price":40})");
    box(u"orders_2024_05"_s).put(u"ORD-240531-DEV0A1-009"_s, R"({"total":10})");
    box(u"orders_2024_06"_s).put(u"ORD-240601-DEV0A1-001"_s, R"({"total":20})");
    Store &metadata = box(u"metadataBox"_s);
    metadata.put(u"orders_boxes"_s, R"(["orders_2024_04","orders_2024_05","orders_2024_06"])");
    metadata.put(u"stable_device_id"_s, R"("DEV0A1-3333")");
    metadata.remove(u"pending_post_update_refresh"_s);
    box(u"settingsBox"_s).put(u"app_settings"_s, R"({"businessName":"Anand Bhavan 2"})");

    int productSignals = 0;
    QObject::connect(&products, &Store::changed, [&] { ++productSignals; });
    ASSERT_TRUE(restore(file).ok);

    start();
    const Snapshot after = snapshot();
    EXPECT_FALSE(after.contains(u"orders_2024_06"_s)); // not in the backup: deleted from disk
    EXPECT_FALSE(after.value(u"orders_2024_05"_s).contains(u"ORD-240531-DEV0A1-009"_s));
    EXPECT_EQ(after.value(u"productsBox"_s).value(u"p-1"_s),
              R"({"id":"p-1","name":"Masala Dosa","price":90.0})");
    EXPECT_TRUE(after.value(u"productsBox"_s).contains(u"p-3"_s)); // merged, not cleared
    EXPECT_EQ(after.value(u"metadataBox"_s).value(u"orders_boxes"_s),
              R"(["orders_2024_04","orders_2024_05"])");
    EXPECT_EQ(after.value(u"metadataBox"_s).value(u"stable_device_id"_s), R"("DEV0A1-3333")");
    EXPECT_FALSE(after.value(u"metadataBox"_s).contains(u"pending_post_update_refresh"_s));
    EXPECT_EQ(after.value(u"settingsBox"_s).value(u"app_settings"_s),
              R"({"businessName":"Anand Bhavan 2"})");
    EXPECT_EQ(productSignals, 2); // screens hear of the restored products
}

TEST_F(BackupServiceTest, FileLayersAreWrittenAsDocumented)
{
    populate();
    const auto at = [](int ms, int micros) {
        const QDateTime local(QDate(2024, 5, 1), QTime(21, 15, 3, ms));
        return std::chrono::system_clock::time_point(
            std::chrono::microseconds(local.toMSecsSinceEpoch() * 1000 + micros));
    };
    BackupService::setClockForTesting([&] { return at(123, 456); });
    LogCapture log;
    const QByteArray first = build();
    BackupService::setClockForTesting([&] { return at(124, 0); });
    const QByteArray second = build();
    EXPECT_EQ(log.matching(u"Building encrypted backup for Drive"_s).size(), 2);

    // Layer 1: salt, iv, data in that order, standard Base64.
    const QJsonObject layer1 = QJsonDocument::fromJson(first).object();
    EXPECT_TRUE(first.startsWith(R"({"salt":")"));
    EXPECT_LT(first.indexOf(R"("iv":)"), first.indexOf(R"("data":)"));
    EXPECT_EQ(layer1.size(), 3);
    EXPECT_EQ(QByteArray::fromBase64(layer1["salt"_L1].toString().toLatin1()), Salt);
    EXPECT_EQ(QByteArray::fromBase64(layer1["iv"_L1].toString().toLatin1()).size(), 16);

    // Layer 2: the checksum is the SHA-256 of the payload text.
    const QByteArray sealed = sealedOf(first);
    EXPECT_TRUE(sealed.startsWith(R"({"checksum":")"));
    const QByteArray payload = payloadOf(first);
    EXPECT_EQ(QJsonDocument::fromJson(sealed).object()["checksum"_L1].toString().toLatin1(),
              BackupCrypto::sha256Hex(payload));

    // Layer 3: members in order, the stores as they hold their values.
    EXPECT_TRUE(payload.startsWith(
        R"({"app":"Kavrel","version":2,"exported_at":"2024-05-01T21:15:03.123456","data":{"orders":{"orders_2024_04":{)"))
        << payload.left(200).toStdString();
    qsizetype previous = 0;
    for (const char *member : {"\"active_orders\":", "\"products\":", "\"customCategories\":",
                               "\"metadata\":", "\"dailySummary\":"}) {
        const qsizetype position = payload.indexOf(member);
        EXPECT_GT(position, previous) << member;
        previous = position;
    }
    EXPECT_TRUE(payload.contains(R"("ORD-240501-DEV0A1-001":{"total":1e2,"lines":[1,2.50,null,true]})"));
    EXPECT_FALSE(payload.contains("Anand Bhavan")); // settings are not part of a backup

    // Unchanged stores, a second backup: same salt, new IV, new time.
    const QJsonObject other = QJsonDocument::fromJson(second).object();
    EXPECT_EQ(other["salt"_L1], layer1["salt"_L1]);
    EXPECT_NE(other["iv"_L1], layer1["iv"_L1]);
    EXPECT_NE(other["data"_L1], layer1["data"_L1]);
    EXPECT_TRUE(payloadOf(second).contains(R"("exported_at":"2024-05-01T21:15:03.124000")"));
}

// Files made with the openssl command line alone (data/make_fixtures.sh).
TEST_F(BackupServiceTest, ReadsFilesMadeWithTheOpensslCommandLine)
{
    box(u"metadataBox"_s).put(u"stable_device_id"_s, R"("DEV0A1-1111")");
    int calls = 0;
    QByteArray saltSeen;
    const BackupService::KeySource askPassword = [&](QByteArray salt) -> QCoro::Task<QByteArray> {
        ++calls;
        saltSeen = salt;
        co_return BackupPassphraseService::deriveKey(u"correct horse 7"_s, salt);
    };
    const auto salted = restore(readFixture("salted_backup.tgx"), askPassword);
    ASSERT_TRUE(salted.ok) << salted.error.toStdString();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(saltSeen, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(box(u"orders_2024_05"_s).get(u"ORD-240501-AB12CD-001"_s),
              QByteArray(R"({"orderId":"ORD-240501-AB12CD-001","total":1e2,"lines":[1,2.50,"x\"y"]})"));
    EXPECT_EQ(box(u"orders_2024_04"_s).value(u"ORD-240430-AB12CD-001"_s)["customer"_L1],
              u"Ravi ₹"_s);
    EXPECT_EQ(box(u"metadataBox"_s).get(u"stable_device_id"_s), QByteArray(R"("DEV0A1-1111")"));
    EXPECT_FALSE(box(u"metadataBox"_s).containsKey(u"pending_post_update_refresh"_s));
    EXPECT_EQ(box(u"metadataBox"_s).get(u"last_sequence"_s), QByteArray(R"("42")"));

    // A legacy file (no salt) is read with the legacy key, without asking for a password.
    box(u"productsBox"_s).clear();
    const auto legacy = restore(readFixture("legacy_backup.tgx"), askPassword);
    ASSERT_TRUE(legacy.ok) << legacy.error.toStdString();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(box(u"productsBox"_s).containsKey(u"p-1"_s));

    // The legacy key text is a configuration value: another one cannot read that file.
    qputenv("KAVREL_BACKUP_LEGACY_KEY", "another_legacy_key");
    const auto otherKey = restore(readFixture("legacy_backup.tgx"), askPassword);
    qunsetenv("KAVREL_BACKUP_LEGACY_KEY");
    EXPECT_FALSE(otherKey.ok);
    EXPECT_EQ(BackupService::legacyKeyText(), u"kavrel_backups_key"_s);
}

TEST_F(BackupServiceTest, RefusedFilesChangeNothing)
{
    populate();
    const QByteArray good = build();
    const QByteArray goodSealed = sealedOf(good);
    const QByteArray goodPayload = payloadOf(good);
    const QJsonObject layer1 = QJsonDocument::fromJson(good).object();
    const QByteArray cipher = QByteArray::fromBase64(layer1["data"_L1].toString().toLatin1());

    // The same file around other ciphertext bytes.
    const auto withCipher = [&](const QByteArray &bytes) {
        QJsonObject copy = layer1;
        copy["data"_L1] = QString::fromLatin1(bytes.toBase64());
        return QJsonDocument(copy).toJson(QJsonDocument::Compact);
    };
    const auto flipped = [&](qsizetype at) {
        QByteArray damaged = cipher;
        damaged[at] = char(damaged[at] ^ 0x20);
        return withCipher(damaged);
    };
    // A correctly sealed and encrypted file around another payload.
    const auto sealedPayload = [](const QByteArray &payload) {
        return BackupService::encrypt(payload, Key, Salt);
    };
    const auto withPayload = [&](const char *from, const char *to) {
        QByteArray payload = goodPayload;
        payload.replace(from, to);
        return sealedPayload(payload);
    };
    const QByteArray longKey = QByteArray(1, '"') + QByteArray(2 * 1024 * 1024, 'k') + "\":";
    QByteArray oneCharChanged = goodSealed;
    oneCharChanged.replace("Masala Dosa", "Masala Dosb");
    // The payload is read while its checksum is taken: a payload that no longer reads fails as
    // a checksum mismatch all the same.
    QByteArray payloadBroken = goodSealed;
    payloadBroken.replace(R"(\"app\":)", R"(\"app\")");
    ASSERT_NE(payloadBroken, goodSealed);
    QByteArray mangledText = good;
    mangledText[good.size() / 2] = '*';
    const qsizetype dataAt = good.indexOf(R"("data":")") + 8;
    QByteArray equalsInside = good;
    equalsInside[dataAt + 9] = '=';
    QByteArray lineBreakInside = good;
    lineBreakInside.insert(dataAt + 8, "\\n");
    QByteArray oneCharTooMany = good;
    oneCharTooMany.insert(dataAt + 8, "A");

    struct Case
    {
        const char *name;
        QByteArray file;
        BackupService::KeySource keySource;
        QString error;
    };
    const Case cases[] = {
        {"wrong password", good,
         keyOf(BackupPassphraseService::deriveKey(u"wrong password"_s, Salt)),
         u"wrong password or damaged file"_s},
        {"truncated file", good.left(good.size() / 2), keyOf(Key), u"not a backup file"_s},
        {"text after the file", good + " {}", keyOf(Key), u"not a backup file"_s},
        {"data that is not text", R"({"iv":"AAAAAAAAAAAAAAAAAAAAAA==","data":7})", keyOf(Key),
         u"\"data\" is not text"_s},
        {"ciphertext cut by a block", withCipher(cipher.left(cipher.size() - 16)), keyOf(Key),
         u"damaged file"_s},
        {"flipped byte in the first block", flipped(3), keyOf(Key), u"damaged file"_s},
        // Garbage in the payload text: unreadable, or else a checksum mismatch.
        {"flipped byte in the middle", flipped(cipher.size() / 2), keyOf(Key), u""_s},
        {"flipped byte in the last block", flipped(cipher.size() - 5), keyOf(Key),
         u"damaged file"_s},
        {"text changed in transit", mangledText, keyOf(Key), u"damaged"_s},
        {"padding inside the Base64", equalsInside, keyOf(Key), u"\"data\" is not Base64"_s},
        {"a line break in the Base64", lineBreakInside, keyOf(Key), u"\"data\" is not Base64"_s},
        {"a character too many", oneCharTooMany, keyOf(Key), u"\"data\" is not Base64"_s},
        {"payload changed, checksum kept", fileAround(oneCharChanged), keyOf(Key),
         u"Backup corrupted (checksum mismatch)"_s},
        {"payload broken, checksum kept", fileAround(payloadBroken), keyOf(Key),
         u"Backup corrupted (checksum mismatch)"_s},
        {"another application", withPayload(R"("app":"Kavrel")", R"("app":"Other")"), keyOf(Key),
         u"not a Kavrel backup"_s},
        {"version 1", withPayload(R"("version":2)", R"("version":1)"), keyOf(Key),
         u"not a Kavrel backup"_s},
        {"version 3", withPayload(R"("version":2)", R"("version":3)"), keyOf(Key),
         u"not a Kavrel backup"_s},
        {"no data", sealedPayload(R"({"app":"Kavrel","version":2,"exported_at":"x"})"), keyOf(Key),
         u"not a Kavrel backup"_s},
        {"a fixed store named as a month", withPayload(R"("orders_2024_04":)", R"("settingsBox":)"),
         keyOf(Key), u"unknown box \"settingsBox\""_s},
        {"month 13", withPayload(R"("orders_2024_04":)", R"("orders_2024_13":)"), keyOf(Key),
         u"unknown box"_s},
        {"short year", withPayload(R"("orders_2024_04":)", R"("orders_24_04":)"), keyOf(Key),
         u"unknown box"_s},
        // The name of a month store and a line break: a store of its own, never one of the months.
        {"a month named with a final line break",
         withPayload(R"("orders_2024_04":)", R"("orders_2024_04\n":)"), keyOf(Key),
         u"unknown box \"orders_2024_04\n\""_s},
        {"a listed month with a final line break",
         withPayload(R"(["orders_2024_04","orders_2024_05"])",
                     R"(["orders_2024_04\n","orders_2024_05"])"),
         keyOf(Key), u"orders_2024_04\n"_s},
        {"text after the payload", sealedPayload(goodPayload + " {}"), keyOf(Key), u"damaged"_s},
        {"list of months naming another store",
         withPayload(R"(["orders_2024_04","orders_2024_05"])", R"(["orders_2024_04","tables"])"),
         keyOf(Key), u"\"tables\""_s},
        {"a bill that is not JSON", withPayload(R"("total":80,)", R"("total":8 0,)"), keyOf(Key),
         u"damaged"_s},
        {"a month that is not an object",
         withPayload(R"("orders_2024_05":{)", R"("orders_2024_05":7,"orders_2024_06":{)"),
         keyOf(Key), u"\"orders_2024_05\" is not an object"_s},
        {"a stored value that is not JSON",
         withPayload(R"("list":["Tiffin","Drinks"])", R"("list":["Tiffin",Drinks])"), keyOf(Key),
         u"damaged"_s},
        // Hostile content, refused before anything is written.
        {"a 2 MB key", withPayload(R"("p-1":)", longKey.constData()), keyOf(Key),
         u"invalid (a key in \"products\" is 2097152 bytes long)"_s},
        {"a key holding NUL", withPayload(R"("p-1":)", R"("p-\u00001":)"), keyOf(Key),
         u"invalid (a key in \"products\" holds a NUL character)"_s},
        {"a month key holding NUL", withPayload(R"("ORD-240430-DEV0A1-002":)", R"("ORD\u0000":)"),
         keyOf(Key), u"holds a NUL character"_s},
        {"a product that is not a record",
         withPayload(R"({"id":"p-2","name":"Filter Coffee","price":25})", R"("Filter Coffee")"),
         keyOf(Key), u"invalid (product \"p-2\" is not a record)"_s},
        {"a running order that is a number",
         withPayload(R"({"orderId":"ORD-240501-DEV0A1-002","status":"open","items":[{"qty":2}]})",
                     "42"),
         keyOf(Key), u"invalid (running order \"ORD-240501-DEV0A1-002\" is not a record)"_s},
        // A crafted file: a bill paid here brought back to its table under another key.
        {"a running order stored under another id",
         withPayload(R"({"orderId":"ORD-240501-DEV0A1-002","status":"open")",
                     R"({"orderId":"ORD-240501-DEV0A1-PAID","status":"open")"),
         keyOf(Key),
         u"invalid (running order \"ORD-240501-DEV0A1-002\" is stored under another id)"_s},
        {"a running order without its id",
         withPayload(R"({"orderId":"ORD-240501-DEV0A1-002","status":"open")",
                     R"({"status":"open")"),
         keyOf(Key),
         u"invalid (running order \"ORD-240501-DEV0A1-002\" is stored under another id)"_s},
        {"password prompt cancelled", good,
         [](QByteArray) -> QCoro::Task<QByteArray> {
             throw AppException(u"Cancelled"_s);
             co_return {};
         },
         u"Cancelled"_s},
        {"empty text", {}, keyOf(Key), u"not a backup file"_s},
    };

    // The device after the backup: the restores below must leave exactly this.
    box(u"productsBox"_s).put(u"p-3"_s, R"({"id":"p-3"})");
    box(u"orders_2024_06"_s).put(u"ORD-1"_s, R"({"total":20})");
    box(u"metadataBox"_s)
        .put(u"orders_boxes"_s, R"(["orders_2024_04","orders_2024_05","orders_2024_06"])");
    const Snapshot before = snapshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const auto result = restore(c.file, c.keySource);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(result.error.contains(c.error)) << result.error.toStdString();
        EXPECT_EQ(log.matching(u"Restore failed: "_s + result.error).size(), 1);
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(syncWait(BackupService::restoreFromEncryptedString(c.file, c.keySource)));
    }
    start();
    EXPECT_EQ(snapshot(), before);
}

// A failure while the stores are written (here the last store refuses every write, as a full
// disk would) leaves every store as it was, in memory and on disk.
TEST_F(BackupServiceTest, FailureWhileWritingLeavesEveryStoreAsItWas)
{
    populate();
    const QByteArray file = build();
    box(u"productsBox"_s).put(u"p-1"_s, R"({"id":"p-1","price":99})");
    box(u"orders_2024_05"_s).put(u"ORD-9"_s, R"({"total":9})");
    box(u"orders_2024_06"_s).put(u"ORD-1"_s, R"({"total":20})");
    box(u"metadataBox"_s)
        .put(u"orders_boxes"_s, R"(["orders_2024_05","orders_2024_06"])");
    box(u"orders_2024_04"_s); // opened, then deleted from disk: the restore must create it
    HiveService::deleteBoxFromDisk(u"orders_2024_04"_s);
    const Snapshot before = snapshot();

    execOnDisk(R"(CREATE TRIGGER full_disk BEFORE INSERT ON "store_metadataBox"
                  BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END)");
    LogCapture log;
    const auto result = restore(file);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(u"disk is full"_s)) << result.error.toStdString();
    EXPECT_EQ(snapshot(), before);

    execOnDisk("DROP TRIGGER full_disk");
    start();
    EXPECT_EQ(snapshot(), before);
    // Once the disk has room again the same file restores.
    EXPECT_TRUE(restore(file).ok);
    EXPECT_EQ(box(u"productsBox"_s).get(u"p-1"_s),
              QByteArray(R"({"id":"p-1","name":"Masala Dosa","price":90.0})"));
    EXPECT_EQ(box(u"orders_2024_04"_s).length(), 2);
}

TEST_F(BackupServiceTest, EmptyHistoryBackupDeletesTheDevicesMonthStores)
{
    box(u"productsBox"_s).put(u"p-1"_s, R"({"id":"p-1"})");
    const QByteArray file = build();
    EXPECT_TRUE(payloadOf(file).contains(R"("data":{"orders":{},)"));

    box(u"orders_2024_06"_s).put(u"ORD-1"_s, R"({"total":20})");
    box(u"metadataBox"_s).put(u"orders_boxes"_s, R"(["orders_2024_06"])");
    ASSERT_TRUE(restore(file).ok);
    start();
    EXPECT_FALSE(snapshot().contains(u"orders_2024_06"_s));
    EXPECT_EQ(box(u"metadataBox"_s).get(u"orders_boxes"_s), QByteArray("[]"));
}

TEST_F(BackupServiceTest, BuildFailsOnValuesAndListsItCannotWrite)
{
    struct Case
    {
        const char *name;
        QString store;
        QString key;
        QByteArray value;
        QString error;
    };
    const Case cases[] = {
        {"a stored value that is not JSON", u"productsBox"_s, u"p-1"_s, "{\"id\":", u"p-1"_s},
        {"a month list naming another store", u"metadataBox"_s, u"orders_boxes"_s,
         R"(["orders_2024_05","settingsBox"])", u"\"settingsBox\""_s},
        {"a month list that is not a list", u"metadataBox"_s, u"orders_boxes"_s, R"("x")",
         u"not a list"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box(c.store).put(c.key, c.value);
        LogCapture log;
        try {
            (void)build();
            ADD_FAILURE() << "built a file";
        } catch (const AppException &e) {
            EXPECT_TRUE(e.message().contains(c.error)) << e.message().toStdString();
            EXPECT_EQ(log.matching(u"Backup build failed: "_s + e.message()).size(), 1);
        }
        box(c.store).remove(c.key);
    }
}

// The payload's text escaped as another JSON writer may: every character outside ASCII as
// \u escapes (UTF-16, so a pair for one outside the first plane), slashes escaped too.
QByteArray escapedEverywhere(const QByteArray &utf8)
{
    QByteArray out;
    for (const QChar c : QString::fromUtf8(utf8)) {
        const char16_t unit = c.unicode();
        if (unit == u'"' || unit == u'\\' || unit == u'/') {
            out += '\\';
            out += char(unit);
        } else if (unit < 0x20 || unit >= 0x80) {
            // Upper-case digits for some, lower-case for others: both are JSON.
            const QByteArray hex = QByteArray::number(unit, 16).rightJustified(4, '0');
            out += "\\u" + (unit % 2 ? hex.toUpper() : hex);
        } else {
            out += char(unit);
        }
    }
    return out;
}

// The sealed layer around `payload`, its text as given (escaped by the caller).
QByteArray sealedAround(const QByteArray &payload, const QByteArray &escapedText)
{
    return R"({"checksum":")" + BackupCrypto::sha256Hex(payload) + R"(","payload":")" +
           escapedText + "\"}";
}

// The payload's text is unescaped where it stands: any JSON escape reads as the character it
// stands for, an escape that is not JSON is refused.
TEST_F(BackupServiceTest, PayloadTextEscapedOtherwiseReadsTheSame)
{
    populate();
    box(u"productsBox"_s).put(u"p-9"_s, R"({"id":"p-9","name":"Chai ☕ 😀 1/2 \\ \t end"})");
    const Snapshot original = snapshot();
    const QByteArray payload = payloadOf(build());
    ASSERT_TRUE(payload.contains("😀"));

    for (const QString &name : backedUpStores())
        box(name).clear();
    const auto result = restore(fileAround(sealedAround(payload, escapedEverywhere(payload))));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const Snapshot restored = snapshot();
    for (const QString &name : backedUpStores()) {
        if (name == u"metadataBox"_s)
            continue; // its device values are the device's own
        EXPECT_EQ(restored.value(name), original.value(name)) << name.toStdString();
    }

    const QByteArray bad[] = {"\\x41",   "\\u12",         "\\u12G4",
                              "\\udc00", "\\ud83d\\u0041", "\\ud83dx"};
    for (const QByteArray &escape : bad) {
        SCOPED_TRACE(escape.toStdString());
        // The checksum is that of the escaped text: an escape taken would end in a checksum
        // mismatch instead.
        const QByteArray text = R"({\"app\":\"Kavrel\",\"x\":\")" + escape + R"(\"})";
        const auto refused = restore(fileAround(sealedAround(text, text)));
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.error.contains(u"wrong password or damaged file"_s))
            << refused.error.toStdString();
    }
}

// After a restore the device lists the month stores that were written, whatever the file's own
// metadata lists: a month listed there without its store would stay listed and unrestored.
TEST_F(BackupServiceTest, MonthListAfterRestoreIsTheStoresWritten)
{
    const QByteArray payload =
        R"({"app":"Kavrel","version":2,"exported_at":"2024-05-01T21:15:03.123456","data":{)"
        R"("orders":{"orders_2024_04":{"o-1":{"total":10}}},"active_orders":{},"products":{},)"
        R"("customCategories":{},"metadata":{"orders_boxes":["orders_2024_04","orders_2024_05"],)"
        R"("last_cleanup_day":"2024-05-01"},"dailySummary":{}}})";
    const QByteArray sealed =
        QJsonDocument(QJsonObject{{u"checksum"_s, QString::fromLatin1(BackupCrypto::sha256Hex(payload))},
                                  {u"payload"_s, QString::fromUtf8(payload)}})
            .toJson(QJsonDocument::Compact);
    QDateTime asked;
    const auto result = syncWait(BackupService::restore(
        fileAround(sealed), keyOf(Key), [&asked](QDateTime at) -> QCoro::Task<bool> {
            asked = at;
            co_return true;
        }));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(asked, QDateTime(QDate(2024, 5, 1), QTime(21, 15, 3, 123)));
    EXPECT_EQ(box(u"metadataBox"_s).value(u"orders_boxes"_s).toArray(),
              QJsonArray{u"orders_2024_04"_s});
    EXPECT_EQ(box(u"metadataBox"_s).value(u"last_cleanup_day"_s).toString(), u"2024-05-01"_s);
}

// Declining the question asked before the write changes nothing.
// The outer layer is read in the file's own buffer; files laid out otherwise by another JSON
// writer read the same, and the caller's bytes are never written.
TEST_F(BackupServiceTest, EnvelopesLaidOutOtherwiseReadTheSame)
{
    populate();
    const Snapshot original = snapshot();
    const QByteArray good = build();
    ASSERT_TRUE(good.contains('/')); // Base64 of this size holds slashes
    QByteArray escaped = good;
    escaped.replace("/", "\\/");
    const QByteArray reordered = // members sorted, indented, with line breaks
        QJsonDocument(QJsonDocument::fromJson(good).object()).toJson(QJsonDocument::Indented);
    ASSERT_TRUE(reordered.startsWith("{\n    \"data\""));

    struct Case
    {
        const char *name;
        QByteArray file;
    };
    QByteArray unpadded = good;
    unpadded.replace("=\"}", "\"}").replace("=\"}", "\"}");
    std::vector<Case> cases = {
        {"as written", good},
        {"slashes escaped", escaped},
        {"members in another order, indented", reordered},
        {"blank space around", " \r\n\t" + good + "\n\n "},
        {"bytes the caller owns", QByteArray::fromRawData(good.constData(), good.size())},
    };
    // Base64 without its padding, when this file's has any.
    if (unpadded != good)
        cases.push_back({"Base64 without its padding", unpadded});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before(c.file.constData(), c.file.size()); // a deep copy
        for (const QString &name : backedUpStores())
            box(name).clear();
        const auto result = restore(c.file);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(c.file, before);
        const Snapshot restored = snapshot();
        for (const QString &name : backedUpStores()) {
            QMap<QString, QByteArray> expected = original.value(name);
            if (name == u"metadataBox"_s)
                for (const QString &key : BackupService::deviceLocalMetadataKeys())
                    expected.remove(key);
            QMap<QString, QByteArray> got = restored.value(name);
            if (name == u"metadataBox"_s)
                for (const QString &key : BackupService::deviceLocalMetadataKeys())
                    got.remove(key);
            EXPECT_EQ(got, expected) << name.toStdString();
        }
    }
}

TEST_F(BackupServiceTest, DeclinedRestoreChangesNothing)
{
    populate();
    const QByteArray file = build();
    box(u"productsBox"_s).put(u"p-1"_s, R"({"id":"p-1","name":"Changed"})");
    const Snapshot before = snapshot();
    const auto result = syncWait(BackupService::restore(
        file, keyOf(Key), [](QDateTime) -> QCoro::Task<bool> { co_return false; }));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.declined);
    EXPECT_EQ(snapshot(), before);
}

// Reading the stores, sealing and encrypting, and a restore's reading and decryption run on a
// worker: an event posted on the calling thread is handled while they run. The worker waits for
// that event; were the work on the calling thread, the event could only run once it had ended,
// and the wait would give up.
TEST_F(BackupServiceTest, BuildAndRestoreLeaveTheCallingThreadFree)
{
    populate();
    BackupService::setClockForTesting([] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1714578303));
    });
    QThread *caller = QThread::currentThread();
    QSemaphore handled;
    std::atomic_bool eventRanMeanwhile = false;
    std::atomic_bool onCaller = false;
    BackupService::setWorkerHookForTesting([&] {
        onCaller = onCaller || QThread::currentThread() == caller;
        if (!eventRanMeanwhile)
            eventRanMeanwhile = handled.tryAcquire(1, 5000);
    });

    QTimer::singleShot(0, [&handled] { handled.release(); });
    const QByteArray file = build();
    EXPECT_TRUE(eventRanMeanwhile);
    EXPECT_FALSE(onCaller);
    // The payload equals the one read on the calling thread.
    EXPECT_EQ(payloadOf(file), syncWait(BackupService::buildBackupJson()));

    box(u"productsBox"_s).put(u"p-1"_s, R"({"id":"p-1","name":"Changed"})");
    box(u"orders_2024_04"_s).remove(u"ORD-240430-DEV0A1-002"_s);
    eventRanMeanwhile = false;
    onCaller = false;
    QTimer::singleShot(0, [&handled] { handled.release(); });
    const auto result = restore(file);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(eventRanMeanwhile);
    EXPECT_FALSE(onCaller);
    EXPECT_EQ(box(u"productsBox"_s).get(u"p-1"_s),
              QByteArray(R"({"id":"p-1","name":"Masala Dosa","price":90.0})"));
    EXPECT_EQ(box(u"orders_2024_04"_s).length(), 2);
    BackupService::setWorkerHookForTesting({});
}

// A failure on the worker reaches the caller: the build throws it (and logs it), the restore
// answers false with it and writes nothing.
TEST_F(BackupServiceTest, AFailureOnTheWorkerReachesTheCaller)
{
    populate();
    const QByteArray file = build();
    box(u"productsBox"_s).put(u"p-1"_s, R"({"id":"p-1","name":"Changed"})");
    const Snapshot before = snapshot();
    BackupService::setWorkerHookForTesting([] { throw AppException(u"The disk went away"_s); });
    LogCapture log;
    try {
        (void)build();
        ADD_FAILURE() << "built a file";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"The disk went away"_s);
    }
    EXPECT_EQ(log.matching(u"Backup build failed: The disk went away"_s).size(), 1);

    const auto result = restore(file);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, u"The disk went away"_s);
    EXPECT_EQ(log.matching(u"Restore failed: The disk went away"_s).size(), 1);
    BackupService::setWorkerHookForTesting({});
    EXPECT_EQ(snapshot(), before);
}

// The month list is read again once the listed month stores are open: a month first listed
// while a store was being opened (here the first bill of July, filed while another program held
// the file and the open of June waited) is in the file, and the file's metadata lists exactly the
// months it holds.
TEST_F(BackupServiceTest, AMonthListedWhileTheStoresOpenIsBackedUp)
{
    populate();
    // June is listed but its store was never made: opening it has to write.
    box(u"metadataBox"_s)
        .put(u"orders_boxes"_s, R"(["orders_2024_04","orders_2024_05","orders_2024_06"])");

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(databasePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    int waits = 0;
    HiveService::setRetryWait([&](std::chrono::milliseconds) -> QCoro::Task<> {
        if (++waits > 1)
            co_return;
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        Store *july = co_await HiveService::openBox(u"orders_2024_07"_s);
        july->put(u"ORD-240701-DEV0A1-001"_s, R"({"total":30})");
        HiveService::requireBox(u"metadataBox"_s)
            .put(u"orders_boxes"_s,
                 R"(["orders_2024_04","orders_2024_05","orders_2024_06","orders_2024_07"])");
    });
    const QByteArray file = build();
    HiveService::setRetryWait({});
    sqlite3_close(other);
    ASSERT_EQ(waits, 1); // the open did wait

    const QJsonObject payload = QJsonDocument::fromJson(payloadOf(file)).object();
    const QJsonObject data = payload["data"_L1].toObject();
    const QJsonObject orders = data["orders"_L1].toObject();
    EXPECT_EQ(orders.keys(), (QStringList{u"orders_2024_04"_s, u"orders_2024_05"_s,
                                          u"orders_2024_06"_s, u"orders_2024_07"_s}));
    EXPECT_EQ(orders["orders_2024_07"_L1].toObject().keys(),
              QStringList{u"ORD-240701-DEV0A1-001"_s});
    QStringList listed;
    for (const QJsonValue &name : data["metadata"_L1].toObject()["orders_boxes"_L1].toArray())
        listed << name.toString();
    EXPECT_EQ(listed, orders.keys());
}

// Month stores not open yet are opened by a build for their key only, not read whole on the
// calling thread: the worker reads them. One holding a value that cannot be read is still
// salvaged as a first open does (the value set aside, the rest backed up).
TEST_F(BackupServiceTest, AMonthNotOpenYetIsReadOnTheWorker)
{
    populate();
    start();
    ASSERT_FALSE(HiveService::isBoxOpen(u"orders_2024_04"_s));
    ASSERT_FALSE(HiveService::isBoxOpen(u"orders_2024_05"_s));
    execOnDisk("UPDATE \"store_orders_2024_05\" SET value = X'00112233445566778899' "
               "WHERE key = 'ORD-240501-DEV0A1-001'");

    const QByteArray file = build();
    ASSERT_NE(HiveService::box(u"orders_2024_04"_s), nullptr);
    EXPECT_TRUE(HiveService::box(u"orders_2024_04"_s)->isReadThrough());
    const QJsonObject orders = QJsonDocument::fromJson(payloadOf(file))
                                   .object()["data"_L1]
                                   .toObject()["orders"_L1]
                                   .toObject();
    EXPECT_EQ(orders["orders_2024_04"_L1].toObject().keys(),
              (QStringList{u"ORD-240430-DEV0A1-001"_s, u"ORD-240430-DEV0A1-002"_s}));
    EXPECT_EQ(orders["orders_2024_05"_L1].toObject().keys(),
              QStringList{u"key with \"quotes\" and ₹"_s});
    EXPECT_EQ(HiveService::database().quarantinedEntries(),
              (QList<QPair<QString, QString>>{{u"orders_2024_05"_s, u"ORD-240501-DEV0A1-001"_s}}));
}

// A restore of months of bills keeps the event loop turning while it writes: the months are
// sealed and written by a worker, which here waits until a timer of the calling thread has fired
// (it never could, were the calling thread waiting on the write), and meanwhile the stores answer
// what they held before the restore. (How long the UI thread stalls is measured in bench/.)
TEST_F(BackupServiceTest, ARestoreOfManyMonthsKeepsTheEventLoopTurning)
{
    QStringList months;
    for (int month = 1; month <= 6; ++month) {
        const QString name = u"orders_2024_%1"_s.arg(month, 2, 10, QLatin1Char('0'));
        QMap<QString, QByteArray> bills;
        for (int i = 0; i < 500; ++i) {
            const QString id = u"ORD-2024%1-DEV0A1-%2"_s.arg(month, 2, 10, QLatin1Char('0')).arg(i);
            bills.insert(id, R"({"orderId":")" + id.toUtf8() +
                                 R"(","status":"paid","total":472.5,"items":[{"name":"Masala )"
                                 R"(Dosa","qty":2,"price":90},{"name":"Filter Coffee","qty":3,)"
                                 R"("price":25}],"paymentMethod":"cash"})");
        }
        box(name).putAll(bills);
        months << name;
    }
    box(u"metadataBox"_s).putValue(u"orders_boxes"_s, QJsonArray::fromStringList(months));
    const QByteArray file = build();
    box(u"orders_2024_03"_s).remove(u"ORD-202403-DEV0A1-7"_s);

    QThread *caller = QThread::currentThread();
    std::atomic_int writes = 0;
    std::atomic_bool writerOnCaller = false;
    std::atomic_bool turnedWhileWriting = false;
    QSemaphore turned;
    struct ResetHook
    {
        ~ResetHook() { AtomicStep::setBeforeBackgroundWriteForTesting({}); }
    } resetHook;
    AtomicStep::setBeforeBackgroundWriteForTesting([&] {
        writerOnCaller = writerOnCaller || QThread::currentThread() == caller;
        ++writes;
        if (turned.tryAcquire(1, 10000))
            turnedWhileWriting = true;
    });
    std::optional<bool> oldBillMissingDuringWrite;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (writes == 0 || oldBillMissingDuringWrite)
            return;
        oldBillMissingDuringWrite =
            !box(u"orders_2024_03"_s).containsKey(u"ORD-202403-DEV0A1-7"_s);
        turned.release();
    });
    turn.start();
    const auto result = restore(file);
    turn.stop();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(writerOnCaller);
    EXPECT_TRUE(turnedWhileWriting) << "the calling thread stood still while the months were written";
    EXPECT_EQ(oldBillMissingDuringWrite, std::optional(true));
    EXPECT_EQ(box(u"orders_2024_03"_s).length(), 500);
    EXPECT_TRUE(box(u"orders_2024_03"_s).containsKey(u"ORD-202403-DEV0A1-7"_s));
}

// A backup made before bills were settled or cancelled here: those orders stay closed, the other
// running orders of the file come back, and the restore says how many it left out.
TEST_F(BackupServiceTest, RunningOrdersClosedHereSinceTheBackupAreLeftOut)
{
    populate();
    Store &running = box(u"activeOrdersBox"_s);
    running.putAll(
        {{u"ORD-PAID"_s, R"({"orderId":"ORD-PAID","status":"served","items":[{"qty":1}]})"},
         {u"ORD-CANCELLED"_s, R"({"orderId":"ORD-CANCELLED","status":"open","items":[]})"},
         {u"order_seq_240501"_s, "2"}});
    const QByteArray file = build();
    // Since the backup: two of its orders were closed here.
    running.remove(u"ORD-PAID"_s);
    running.remove(u"ORD-CANCELLED"_s);
    const QSet<QString> closedHere{u"ORD-PAID"_s, u"ORD-CANCELLED"_s, u"order_seq_240501"_s};
    QStringList asked;
    BackupService::setClosedOrderCheck([&](const QString &orderId) {
        asked << orderId;
        return closedHere.contains(orderId);
    });
    const auto result = restore(file);
    BackupService::setClosedOrderCheck({});

    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.closedOrdersLeftOut, 2);
    EXPECT_EQ(result.activeOrders, QStringList{u"ORD-240501-DEV0A1-002"_s});
    EXPECT_FALSE(asked.contains(u"order_seq_240501"_s)); // a counter is no order
    start();
    const Snapshot after = snapshot();
    const QMap<QString, QByteArray> orders = after.value(u"activeOrdersBox"_s);
    EXPECT_FALSE(orders.contains(u"ORD-PAID"_s));
    EXPECT_FALSE(orders.contains(u"ORD-CANCELLED"_s));
    EXPECT_TRUE(orders.contains(u"ORD-240501-DEV0A1-002"_s));
    EXPECT_EQ(orders.value(u"order_seq_240501"_s), "2");
}

// Which running orders a device made, and which it moved, are that device's own facts: restored
// on another till they would make it take the first till's orders for its own.
TEST_F(BackupServiceTest, WhichOrdersWereMadeHereNeverTravelsInABackup)
{
    struct Case
    {
        const char *name;
        std::function<void()> record;
    };
    const Case cases[] = {
        {"recorded now",
         [] {
             OrdersMadeHere::record(u"ORD-A-1"_s);
             OrdersMadeHere::record(u"ORD-A-2"_s);
             OrdersMadeHere::recordMove(u"ORD-A-2"_s, u"ORD-B-9"_s);
         }},
        // A file made by a build that kept them among the device's metadata.
        {"kept among the metadata",
         [] {
             box(u"metadataBox"_s)
                 .putAll({{u"made_here:ORD-A-1"_s, "true"}, {u"moved:ORD-A-2"_s, R"("ORD-B-9")"}});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder firstTill;
        start();
        populate();
        c.record();
        const QByteArray file = build();

        TempDataFolder secondTill;
        start();
        const auto result = restore(file);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        start();
        EXPECT_FALSE(OrdersMadeHere::contains(u"ORD-A-1"_s));
        EXPECT_FALSE(OrdersMadeHere::movedTo(u"ORD-A-2"_s).has_value());
        EXPECT_TRUE(OrdersMadeHere::all().isEmpty());
        for (const QString &key : box(u"metadataBox"_s).keys())
            EXPECT_FALSE(key.startsWith(u"made_here:"_s) || key.startsWith(u"moved:"_s))
                << key.toStdString();
    }
}

// What an older build kept among the metadata stays with the device, out of the next backup.
TEST_F(BackupServiceTest, OrdersRecordedAsMadeHereByAnOlderBuildStayWithTheDevice)
{
    box(u"metadataBox"_s)
        .putAll({{u"made_here:ORD-A-1"_s, "true"},
                 {u"moved:ORD-A-2"_s, R"("ORD-B-9")"},
                 {u"stable_device_id"_s, R"("DEV0A1-1111")"}});
    start();
    EXPECT_TRUE(OrdersMadeHere::contains(u"ORD-A-1"_s));
    EXPECT_EQ(OrdersMadeHere::movedTo(u"ORD-A-2"_s), u"ORD-B-9"_s);
    EXPECT_EQ(OrdersMadeHere::all(), QSet<QString>{u"ORD-A-1"_s});

    const QString payload = QString::fromUtf8(payloadOf(build()));
    EXPECT_FALSE(payload.contains(u"made_here:"_s));
    EXPECT_FALSE(payload.contains(u"moved:"_s));
    EXPECT_TRUE(payload.contains(u"DEV0A1-1111"_s));
    start(); // moved once, and kept
    EXPECT_TRUE(OrdersMadeHere::contains(u"ORD-A-1"_s));
    for (const QString &key : box(u"metadataBox"_s).keys())
        EXPECT_FALSE(key.startsWith(u"made_here:"_s) || key.startsWith(u"moved:"_s))
            << key.toStdString();
}
