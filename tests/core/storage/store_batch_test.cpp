// LocalDatabase::applyAtomically: changes of several stores land together or not at all.
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store_error.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include "raw_sqlite.h"

#include <gtest/gtest.h>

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
