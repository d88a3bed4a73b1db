/*
 * Exercises LocalDatabase and its Store objects directly, with the test supplying the cipher
 * instead of a key service. Most tests write through one LocalDatabase, close it by leaving a
 * block, and open the same folder with a second one, so results come from disk and not from
 * memory. Between the two, some change the file with raw SQL or switch to another key, and expect
 * a StoreError or a recovery that sets damaged entries aside. Others check store names, change
 * signals, deletion and the hook that runs ahead of writes.
 */
#include "core/storage/local_database.h"
#include "core/storage/store_cipher.h"
#include "core/storage/store_error.h"

#include "raw_sqlite.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Gives a test its own folder and random key. Tests declare it before the database, so the cipher,
// which is passed by pointer, outlives the stores that use it. Member order matters too: folder is
// initialised from temp.
struct StoreFolder
{
    TempDataFolder temp;
    QString folder = temp.dataFolder();
    StoreCipher cipher{StoreCipher::randomKey()};
    StoreFolder() { QDir().mkpath(folder); }
};

} // namespace

// Covers the ways of writing (raw JSON, converted values, a batch, a removal) and reads the
// results back after a reopen.
TEST(LocalDatabase, ValuesSurviveReopenAndKeysAreSorted)
{
    StoreFolder f;
    {
        LocalDatabase db(f.folder);
        Store *store = db.openStore(u"productsBox"_s, &f.cipher, false);
        store->put(u"p2"_s, R"({"name":"Masala Dosa","price":120})");
        store->putValue(u"p1"_s, QJsonObject{{u"name"_s, u"Idli"_s}});
        store->putValue(u"count"_s, 7);
        // putAll() takes JSON text, so a string needs its own quotes: "\"two\"" is read back
        // through value() as two.
        store->putAll({{u"a"_s, "1"}, {u"b"_s, "\"two\""}});
        store->remove(u"a"_s);
    }
    LocalDatabase db(f.folder);
    Store *store = db.openStore(u"productsBox"_s, &f.cipher, false);
    // The order is by key, not by insertion: p2 was written first and comes last.
    EXPECT_EQ(store->keys(), (QStringList{u"b"_s, u"count"_s, u"p1"_s, u"p2"_s}));
    EXPECT_EQ(store->get(u"p2"_s), QByteArray(R"({"name":"Masala Dosa","price":120})"));
    EXPECT_EQ(store->value(u"p1"_s).toObject().value(u"name"_s).toString(), u"Idli"_s);
    EXPECT_EQ(store->value(u"count"_s).toInt(), 7);
    EXPECT_EQ(store->value(u"b"_s).toString(), u"two"_s);
    // A key that isn't there gives an undefined value rather than an exception.
    EXPECT_TRUE(store->value(u"missing"_s).isUndefined());
    // Five keys were written (p2, p1, count, a, b) and a was removed, which leaves 4.
    EXPECT_EQ(store->length(), 4);

    store->clear();
    EXPECT_EQ(store->length(), 0);
}

// Searches the raw files for a marker that was stored through an encrypted store.
TEST(LocalDatabase, StoredBytesHoldNoPlaintext)
{
    StoreFolder f;
    QString path;
    {
        LocalDatabase db(f.folder);
        path = db.filePath();
        db.openStore(u"settingsBox"_s, &f.cipher, false)
            ->put(u"app_settings"_s, R"({"businessName":"SECRET-SPICE-HOUSE"})");
    }
    QByteArray all;
    // Recent writes may still be in the write-ahead log, so it is searched along with the main
    // file.
    for (const QString &suffix : {u""_s, u"-wal"_s}) {
        QFile file(path + suffix);
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    // Without this the search below would also pass if neither file could be read.
    ASSERT_FALSE(all.isEmpty());
    EXPECT_FALSE(all.contains("SECRET-SPICE-HOUSE"));
}

// An empty store has no value whose decryption could fail, so the wrong key must be noticed by
// other means, before anything is written under it.
TEST(LocalDatabase, WrongKeyIsDetectedEvenForEmptyStores)
{
    StoreFolder f;
    {
        LocalDatabase db(f.folder);
        db.openStore(u"tables"_s, &f.cipher, false)->put(u"1"_s, "{}");
        db.openStore(u"floors"_s, &f.cipher, false);
    }
    const StoreCipher other(StoreCipher::randomKey());
    LocalDatabase db(f.folder);
    for (const QString &name : {u"tables"_s, u"floors"_s}) {
        SCOPED_TRACE(name.toStdString());
        // Recovery is tried as well, since under a wrong key it would find no readable entry and
        // could set the whole store aside.
        for (const bool recovery : {false, true}) {
            try {
                db.openStore(name, &other, recovery);
                ADD_FAILURE() << "opened under a wrong key";
            } catch (const StoreError &e) {
                EXPECT_EQ(e.kind(), StoreError::Kind::WrongKey);
            }
        }
    }
    // Nothing was dropped by the refused recovery.
    EXPECT_EQ(db.openStore(u"tables"_s, &f.cipher, false)->keys(), QStringList{u"1"_s});
}

// A value must be intact and must belong to its key; anything else makes a normal open throw,
// while a recovering open keeps the good entries.
TEST(LocalDatabase, TamperedOrSwappedValuesAreDetected)
{
    struct Case
    {
        const char *name;
        QString sql;
    };
    // The damage is confined to entry b, so the cases share one set of expectations. In the
    // swapped case b gets a's encrypted value, which is undamaged in itself; it is caught only if
    // a value is tied to the key it was stored under.
    const Case cases[] = {
        {"flipped byte", u"UPDATE \"store_orders\" SET value = "
                         "substr(value, 1, 20) || x'00' || substr(value, 22) WHERE key = 'b'"_s},
        {"values swapped between keys",
         u"UPDATE \"store_orders\" SET value = (SELECT value FROM \"store_orders\" WHERE key = "
         "'a') WHERE key = 'b'"_s},
        {"truncated", u"UPDATE \"store_orders\" SET value = x'0102' WHERE key = 'b'"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder and key for each case, so that damage from one can't reach the next.
        StoreFolder f;
        QString path;
        {
            LocalDatabase db(f.folder);
            path = db.filePath();
            db.openStore(u"orders"_s, &f.cipher, false)
                ->putAll({{u"a"_s, R"({"total":100})"}, {u"b"_s, R"({"total":250})"}});
        }
        // Runs after the first database has been closed and before the second opens, so the change
        // is met while loading.
        rawExec(path, c.sql);
        LocalDatabase db(f.folder);
        // The failed open must not block the store: the recovering open below uses the same
        // database object.
        EXPECT_THROW(db.openStore(u"orders"_s, &f.cipher, false), StoreError);

        // Recovery keeps the readable entry and sets the damaged one aside instead of losing it.
        Store *recovered = db.openStore(u"orders"_s, &f.cipher, true);
        EXPECT_EQ(recovered->keys(), QStringList{u"a"_s});
        EXPECT_EQ(recovered->get(u"a"_s), QByteArray(R"({"total":100})"));
        EXPECT_EQ(db.quarantinedEntries(), (QList<QPair<QString, QString>>{{u"orders"_s, u"b"_s}}));
    }
}

// A store name becomes part of a table name, which SQL can't bind as a parameter, so unsuitable
// names are refused before use.
TEST(LocalDatabase, StoreNamesAreCheckedNeverSpliced)
{
    StoreFolder f;
    LocalDatabase db(f.folder);
    // Covers a quote that would end the identifier, an empty name, a space, path characters and a
    // trailing newline. The last is easily missed, because $ in a regular expression can match
    // just before a final newline.
    for (const QString &name :
         {u"x\"; DROP TABLE _stores; --"_s, u""_s, u"orders 2026"_s, u"../etc"_s,
          u"orders_2026_01\n"_s}) {
        SCOPED_TRACE(name.toStdString());
        try {
            db.openStore(name, &f.cipher, false);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::InvalidName);
        }
    }
    // Keys and values are bound, never spliced into SQL.
    Store *store = db.openStore(u"orders_2026_01"_s, &f.cipher, false);
    store->put(u"k'); DROP TABLE _stores; --"_s, R"("v'")");
    EXPECT_EQ(store->get(u"k'); DROP TABLE _stores; --"_s), QByteArray(R"("v'")"));
    EXPECT_NO_THROW(db.openStore(u"another"_s, &f.cipher, false));
}

// Signals report what really changed, and a closed store refuses use until the database opens it
// again.
TEST(LocalDatabase, ChangeSignalsAndClosedStore)
{
    StoreFolder f;
    LocalDatabase db(f.folder);
    Store *store = db.openStore(u"tables"_s, &f.cipher, false);
    QSignalSpy changed(store, &Store::changed);
    QSignalSpy cleared(store, &Store::cleared);
    store->put(u"1"_s, "{}");
    store->removeAll({u"1"_s, u"missing"_s});
    store->clear();
    // put() accounts for one signal and removing "1" for the other. The missing key adds none, and
    // clear() reports through its own signal.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(0).at(0).toString(), u"1"_s);
    // Sent even though the store was already empty when clear() ran.
    EXPECT_EQ(cleared.size(), 1);

    store->close();
    EXPECT_FALSE(store->isOpen());
    EXPECT_THROW((void)store->keys(), StoreError);
    EXPECT_THROW(store->put(u"2"_s, "{}"), StoreError);
    EXPECT_NE(db.openStore(u"tables"_s, &f.cipher, false), nullptr);
}

// After a deletion the database no longer knows the store as open, and opening the same name again
// brings none of the old entries back.
TEST(LocalDatabase, DeletedStoreStartsEmpty)
{
    StoreFolder f;
    LocalDatabase db(f.folder);
    db.openStore(u"orders_2025_12"_s, &f.cipher, false)->put(u"o"_s, "{}");
    db.deleteStore(u"orders_2025_12"_s);
    EXPECT_EQ(db.openedStore(u"orders_2025_12"_s), nullptr);
    EXPECT_EQ(db.openStore(u"orders_2025_12"_s, &f.cipher, false)->length(), 0);
}

// The test hook runs once before each durable write: a single put, a batch, a clear and an
// atomic write of two stores each count one, and none of them has landed on disk when it runs.
TEST(LocalDatabase, BeforeWriteHookRunsOnceAheadOfEachWrite)
{
    StoreFolder f;
    LocalDatabase db(f.folder);
    Store *tables = db.openStore(u"tables"_s, &f.cipher, false);
    Store *orders = db.openStore(u"orders"_s, &f.cipher, false);
    // Counts rows over a separate connection, which sees committed data only. That is how the hook
    // can tell whether a write has landed.
    const auto rows = [&](const QString &store) {
        return rawText(db.filePath(), u"SELECT count(*) FROM \"store_%1\""_s.arg(store)).toInt();
    };
    QList<std::pair<int, int>> seen; // the rows of both stores as each write was about to begin
    LocalDatabase::setBeforeWriteForTesting([&] {
        seen.append({rows(u"tables"_s), rows(u"orders"_s)});
    });
    // Takes the hook out again however the test ends. Being declared last, it is destroyed first,
    // before the locals that the hook captures by reference.
    struct Removed
    {
        ~Removed() { LocalDatabase::setBeforeWriteForTesting({}); }
    } removed;

    tables->put(u"1"_s, "{}");
    tables->putAll({{u"2"_s, "{}"}, {u"3"_s, "{}"}});
    db.applyAtomically({{StoreChange::Kind::Merge, u"tables"_s, {{u"4"_s, "{}"}}},
                        {StoreChange::Kind::Merge, u"orders"_s, {{u"o1"_s, "{}"}}}},
                       nullptr);
    orders->clear();

    // Rows as (tables, orders): nothing before the put, 1 before the batch of two, 3 before the
    // atomic write, then 4 and 1 before the clear. Four entries for four writes show that the
    // atomic one, though it touches two stores, ran the hook once.
    EXPECT_EQ(seen, (QList<std::pair<int, int>>{{0, 0}, {1, 0}, {3, 0}, {4, 1}}));
    EXPECT_EQ(rows(u"tables"_s), 4);
    EXPECT_EQ(rows(u"orders"_s), 0);
}
