// LocalDatabase::applyAtomically: changes of several stores land together or not at all.
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store_error.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include "raw_sqlite.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

class StoreBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HiveService::resetForTesting();
        syncWait(HiveService::init());
    }
    void TearDown() override { HiveService::resetForTesting(); }

    static Store &box(const QString &name) { return *syncWait(HiveService::openBox(name)); }

    TempDataFolder folder;
    FakeKeychain keychain;
};

} // namespace

TEST_F(StoreBatchTest, ReplaceMergeDeleteAndCreateLandTogether)
{
    Store &products = box(u"productsBox"_s);
    products.putAll({{u"p-1"_s, "1"}, {u"p-2"_s, "2"}});
    Store &april = box(u"orders_2024_04"_s);
    april.put(u"a"_s, "1");
    Store &june = box(u"orders_2024_06"_s);
    june.put(u"j"_s, "1");
    box(u"orders_2024_05"_s).put(u"old"_s, "1");
    HiveService::box(u"orders_2024_05"_s)->close(); // on disk, not open

    QStringList heard;
    QObject::connect(&april, &Store::cleared, [&] { heard << u"cleared"_s; });
    QObject::connect(&april, &Store::changed, [&](const QString &key) { heard << key; });
    bool juneClosed = false;
    QObject::connect(&june, &Store::closed, [&] { juneClosed = true; });

    const StoreCipher *cipher = products.cipher();
    HiveService::database().applyAtomically(
        {{StoreChange::Kind::Replace, u"orders_2024_04"_s, {{u"b"_s, "2"}, {u"c"_s, "3"}}},
         {StoreChange::Kind::Replace, u"orders_2024_05"_s, {{u"new"_s, "[1]"}}},
         {StoreChange::Kind::Replace, u"orders_2024_07"_s, {{u"x"_s, R"({"y":1})"}}},
         {StoreChange::Kind::Delete, u"orders_2024_06"_s, {}},
         {StoreChange::Kind::Merge, u"productsBox"_s, {{u"p-2"_s, "22"}, {u"p-3"_s, "3"}}}},
        cipher);

    // A store replaced whole says so once, not once per key (a restore replaces a year of bills).
    EXPECT_EQ(heard, QStringList{u"cleared"_s});
    EXPECT_TRUE(juneClosed);
    EXPECT_FALSE(HiveService::isBoxOpen(u"orders_2024_06"_s));
    EXPECT_EQ(april.keys(), (QStringList{u"b"_s, u"c"_s}));
    EXPECT_EQ(products.get(u"p-1"_s), QByteArray("1"));
    EXPECT_EQ(products.get(u"p-2"_s), QByteArray("22"));

    // After a restart every store reads back with the database key.
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    EXPECT_EQ(box(u"orders_2024_04"_s).toMap(),
              (QMap<QString, QByteArray>{{u"b"_s, "2"}, {u"c"_s, "3"}}));
    EXPECT_EQ(box(u"orders_2024_05"_s).toMap(), (QMap<QString, QByteArray>{{u"new"_s, "[1]"}}));
    EXPECT_EQ(box(u"orders_2024_07"_s).get(u"x"_s), QByteArray(R"({"y":1})"));
    EXPECT_TRUE(box(u"orders_2024_07"_s).isEncrypted());
    EXPECT_TRUE(box(u"orders_2024_06"_s).toMap().isEmpty()); // deleted: opens as a new store
    EXPECT_EQ(box(u"productsBox"_s).length(), 3);
}

// Older builds kept every store in a key-ordered table, whose rows hold about a kilobyte in place
// and the rest of a bill on a page of its own. Such a table keeps working as it is, and a restore
// that replaces it whole makes it anew in the form new stores take.
TEST_F(StoreBatchTest, AStoreKeptByAnOlderBuildWorksAndIsMadeAnewWhenReplaced)
{
    const QString file = folder.dataFolder() + u"/kavrel.db"_s;
    const QString table = u"store_orders_2024_04"_s;
    const QString schema = u"SELECT sql FROM sqlite_master WHERE name = '%1'"_s.arg(table);
    const QByteArray bill(3000, 'b');
    box(u"orders_2024_04"_s).putAll({{u"a"_s, bill}, {u"b"_s, "2"}});
    HiveService::resetForTesting();
    rawExec(file, u"ALTER TABLE \"%1\" RENAME TO older;"
                  "CREATE TABLE \"%1\" (key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID;"
                  "INSERT INTO \"%1\" SELECT key, value FROM older; DROP TABLE older"_s.arg(table));
    ASSERT_TRUE(rawText(file, schema).contains(u"WITHOUT ROWID"_s));

    syncWait(HiveService::init());
    Store &april = box(u"orders_2024_04"_s);
    EXPECT_EQ(april.get(u"a"_s), bill);
    april.put(u"c"_s, "3");
    april.remove(u"b"_s);
    EXPECT_EQ(april.keys(), (QStringList{u"a"_s, u"c"_s}));

    // Replaced on a connection of its own, as a restore does, while this one has read the store.
    syncWait(AtomicStep::applyInBackground(
        HiveService::database(),
        {{StoreChange::Kind::Replace, u"orders_2024_04"_s, {{u"x"_s, bill}, {u"y"_s, "9"}}}},
        april.cipher()));
    EXPECT_EQ(april.keys(), (QStringList{u"x"_s, u"y"_s}));
    EXPECT_FALSE(rawText(file, schema).contains(u"WITHOUT ROWID"_s));
    april.put(u"z"_s, "1");

    HiveService::resetForTesting();
    syncWait(HiveService::init());
    EXPECT_EQ(box(u"orders_2024_04"_s).toMap(),
              (QMap<QString, QByteArray>{{u"x"_s, bill}, {u"y"_s, "9"}, {u"z"_s, "1"}}));
}

TEST_F(StoreBatchTest, RefusedBatchWritesNothing)
{
    Store &products = box(u"productsBox"_s);
    products.put(u"p-1"_s, "1");
    struct Case
    {
        const char *name;
        StoreChange bad;
        StoreError::Kind kind;
    };
    const Case cases[] = {
        {"invalid name", {StoreChange::Kind::Replace, u"no/such"_s, {}},
         StoreError::Kind::InvalidName},
        {"merge into a store that is not open", {StoreChange::Kind::Merge, u"orders_2024_01"_s, {}},
         StoreError::Kind::Closed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            HiveService::database().applyAtomically(
                {{StoreChange::Kind::Merge, u"productsBox"_s, {{u"p-1"_s, "9"}}}, c.bad},
                products.cipher());
            ADD_FAILURE() << "applied";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
        EXPECT_EQ(products.get(u"p-1"_s), QByteArray("1"));
    }
}

// A restore's changes are built in a new file and swapped in for the database: every store they
// leave alone comes along as it was (its values, its index, a table of the older form, entries
// set aside), whether the file was swapped or, with another connection open, written in place.
TEST_F(StoreBatchTest, ChangesBuiltInANewFileKeepEverythingTheyLeaveAlone)
{
    const QString file = folder.dataFolder() + u"/kavrel.db"_s;
    const auto inode = [&file] {
        struct stat info
        {
        };
        return ::stat(file.toUtf8().constData(), &info) == 0 ? qint64(info.st_ino) : -1;
    };
    // Values indexed under their first character.
    const StoreIndexer byFirst{
        1, [](const QString &, const QByteArray &json) {
            return StoreIndexEntry{json.left(1), {QString::fromUtf8(json.left(1))}};
        }};
    struct Case
    {
        const char *name;
        bool otherConnection;
    };
    for (const Case c : {Case{"swapped in", false}, Case{"another connection open", true}}) {
        SCOPED_TRACE(c.name);
        HiveService::resetForTesting();
        for (const QString &leftover : QDir(folder.dataFolder()).entryList({u"kavrel.db*"_s}))
            QFile::remove(folder.dataFolder() + u'/' + leftover);
        syncWait(HiveService::init());
        LocalDatabase &db = HiveService::database();
        box(u"settingsBox"_s).put(u"app"_s, R"({"name":"Anand Bhavan"})");
        box(u"productsBox"_s).putAll({{u"p-1"_s, "1"}, {u"p-2"_s, "2"}});
        Store &movements = box(u"stockMovementsBox"_s);
        db.setIndexer(movements, byFirst);
        movements.putAll({{u"m-1"_s, "7"}, {u"m-2"_s, "8"}});
        Store &april = box(u"orders_2024_04"_s);
        db.setIndexer(april, byFirst);
        april.putAll({{u"a"_s, "1"}, {u"b"_s, "2"}});
        box(u"orders_2024_05"_s).put(u"may"_s, "5");
        box(u"orders_2024_06"_s).put(u"june"_s, "6");
        HiveService::box(u"orders_2024_05"_s)->close(); // on disk, not open
        rawExec(file, u"INSERT INTO _quarantine (rowid, store, key, value, at) VALUES "
                      "(41, 'tables', 't-9', x'00', '2024-05-01T10:00:00Z');"
                      "CREATE TABLE \"store_oldForm\" (key TEXT PRIMARY KEY, value BLOB NOT NULL) "
                      "WITHOUT ROWID;"_s);
        const qint64 before = inode();
        std::optional<LocalDatabase> other;
        if (c.otherConnection)
            other.emplace(folder.dataFolder());

        syncWait(AtomicStep::applyInBackground(
            db,
            {{StoreChange::Kind::Replace, u"orders_2024_04"_s, {{u"c"_s, "3"}, {u"d"_s, "4"}}},
             {StoreChange::Kind::Replace, u"orders_2024_07"_s, {{u"x"_s, "[1]"}}},
             {StoreChange::Kind::Delete, u"orders_2024_06"_s, {}},
             {StoreChange::Kind::Merge, u"productsBox"_s, {{u"p-2"_s, "22"}}}},
            april.cipher(), AtomicStep::Written::InNewFile));
        other.reset();

        EXPECT_EQ(inode() != before, !c.otherConnection);
        EXPECT_FALSE(QFile::exists(file + u".new"_s));
        // This connection reads the outcome at once, the index of the replaced store included.
        EXPECT_EQ(april.keys(), (QStringList{u"c"_s, u"d"_s}));
        EXPECT_EQ(db.keysWithTerm(april, u"3"_s), QStringList{u"c"_s});
        EXPECT_EQ(db.keysWithTerm(movements, u"8"_s), QStringList{u"m-2"_s});
        box(u"settingsBox"_s).put(u"after"_s, "1"); // and writes on

        HiveService::resetForTesting();
        syncWait(HiveService::init());
        LocalDatabase &reopened = HiveService::database();
        EXPECT_EQ(box(u"settingsBox"_s).toMap(),
                  (QMap<QString, QByteArray>{{u"after"_s, "1"},
                                             {u"app"_s, R"({"name":"Anand Bhavan"})"}}));
        EXPECT_EQ(box(u"productsBox"_s).toMap(),
                  (QMap<QString, QByteArray>{{u"p-1"_s, "1"}, {u"p-2"_s, "22"}}));
        EXPECT_EQ(box(u"orders_2024_04"_s).toMap(),
                  (QMap<QString, QByteArray>{{u"c"_s, "3"}, {u"d"_s, "4"}}));
        EXPECT_EQ(box(u"orders_2024_05"_s).toMap(), (QMap<QString, QByteArray>{{u"may"_s, "5"}}));
        EXPECT_EQ(box(u"orders_2024_07"_s).get(u"x"_s), QByteArray("[1]"));
        EXPECT_TRUE(box(u"orders_2024_06"_s).toMap().isEmpty());
        // The kept index is used as it stands: it is not built again.
        EXPECT_EQ(
            rawText(file, u"SELECT version FROM _indexes WHERE store = 'stockMovementsBox'"_s),
            u"1"_s);
        Store &keptMovements = box(u"stockMovementsBox"_s);
        reopened.setIndexer(keptMovements, byFirst);
        EXPECT_EQ(reopened.keysWithTerm(keptMovements, u"7"_s), QStringList{u"m-1"_s});
        const auto setAside = reopened.quarantinedSince(0);
        ASSERT_EQ(setAside.size(), 1);
        EXPECT_EQ(setAside.first().id, 41);
        EXPECT_EQ(setAside.first().key, u"t-9"_s);
        EXPECT_TRUE(rawText(file, u"SELECT sql FROM sqlite_master WHERE name = 'store_oldForm'"_s)
                        .contains(u"WITHOUT ROWID"_s));
    }
}
