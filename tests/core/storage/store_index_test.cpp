#include "core/storage/atomic_step.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/storage/store_cipher.h"
#include "core/storage/store_error.h"
#include "core/utils/sync_wait.h"

#include "raw_sqlite.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <future>

using namespace Qt::StringLiterals;

namespace {

// Values {"t": <entry>, "days": [<term>...]}; anything else indexes as an empty entry.
struct Indexing
{
    int built = 0; // values indexed, by writes and by builds alike
    int version = 1;
    StoreIndexer indexer()
    {
        return StoreIndexer{version, [this](const QString &, const QByteArray &json) {
                                ++built;
                                StoreIndexEntry entry;
                                const QJsonObject map = QJsonDocument::fromJson(json).object();
                                entry.entry = map.value(u"t"_s).toString().toUtf8();
                                for (const auto &day : map.value(u"days"_s).toArray())
                                    entry.terms.append(day.toString());
                                return entry;
                            }};
    }
};

QByteArray value(const char *t, QStringList days = {})
{
    return QJsonDocument(QJsonObject{{u"t"_s, QString::fromLatin1(t)},
                                     {u"days"_s, QJsonArray::fromStringList(days)}})
        .toJson(QJsonDocument::Compact);
}

using Entries = QList<QPair<QString, QByteArray>>;

struct IndexFolder
{
    TempDataFolder temp;
    QString folder = temp.dataFolder();
    StoreCipher cipher{StoreCipher::randomKey()};
    IndexFolder() { QDir().mkpath(folder); }
    QString file() const
    {
        return QDir(folder).filePath(QString::fromLatin1(LocalDatabase::FileName));
    }

    // orders_x holding a, b and c, indexed, then closed.
    void seed(Indexing &indexing)
    {
        LocalDatabase db(folder);
        Store *store = db.openReadThroughStore(u"orders_x"_s, &cipher);
        db.setIndexer(*store, indexing.indexer());
        store->putAll({{u"a"_s, value("A", {u"d1"_s})},
                       {u"b"_s, value("B", {u"d1"_s, u"d2"_s})},
                       {u"c"_s, value("C")}});
    }
};

const Entries Seeded = {{u"a"_s, "A"}, {u"b"_s, "B"}, {u"c"_s, "C"}};

} // namespace

TEST(StoreIndex, EveryWayOfWritingKeepsTheIndexAndItIsKeptAcrossOpens)
{
    IndexFolder f;
    Indexing indexing;
    f.seed(indexing);

    LocalDatabase db(f.folder);
    Store *store = db.openReadThroughStore(u"orders_x"_s, &f.cipher);
    indexing.built = 0;
    db.setIndexer(*store, indexing.indexer());
    EXPECT_EQ(db.indexEntries(*store), Seeded);
    EXPECT_EQ(db.keysWithTerm(*store, u"d1"_s), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(db.keysWithTerm(*store, u"d2"_s), QStringList{u"b"_s});
    EXPECT_EQ(indexing.built, 0); // read as kept, not built again

    store->put(u"b"_s, value("B2", {u"d3"_s}));
    store->remove(u"a"_s);
    EXPECT_EQ(db.indexEntries(*store), (Entries{{u"b"_s, "B2"}, {u"c"_s, "C"}}));
    EXPECT_TRUE(db.keysWithTerm(*store, u"d1"_s).isEmpty());
    EXPECT_EQ(db.keysWithTerm(*store, u"d3"_s), QStringList{u"b"_s});

    {
        // Held by a step: read back at once, and stored with it.
        AtomicStep step;
        store->put(u"d"_s, value("D", {u"d3"_s}));
        store->remove(u"c"_s);
        EXPECT_EQ(db.indexEntries(*store), (Entries{{u"b"_s, "B2"}, {u"d"_s, "D"}}));
        EXPECT_EQ(db.keysWithTerm(*store, u"d3"_s), (QStringList{u"b"_s, u"d"_s}));
        step.commit();
    }
    {
        AtomicStep givenUp;
        store->put(u"e"_s, value("E", {u"d3"_s}));
    }
    EXPECT_EQ(db.keysWithTerm(*store, u"d3"_s), (QStringList{u"b"_s, u"d"_s}));

    // Replaced whole, as a restore does.
    db.applyAtomically({StoreChange{.kind = StoreChange::Kind::Replace,
                                    .name = u"orders_x"_s,
                                    .entries = {{u"z"_s, value("Z", {u"d9"_s})}}}},
                       &f.cipher);
    EXPECT_EQ(db.indexEntries(*store), (Entries{{u"z"_s, "Z"}}));
    EXPECT_EQ(db.keysWithTerm(*store, u"d9"_s), QStringList{u"z"_s});
    EXPECT_TRUE(db.keysWithTerm(*store, u"d3"_s).isEmpty());

    store->clear();
    EXPECT_TRUE(db.indexEntries(*store).isEmpty());
    EXPECT_TRUE(db.keysWithTerm(*store, u"d9"_s).isEmpty());
}

TEST(StoreIndex, AMissingStaleOrDamagedIndexIsBuiltAgainOnce)
{
    struct Case
    {
        const char *what;
        std::function<void(IndexFolder &, Indexing &)> harm;
    };
    const QList<Case> cases = {
        {"a data folder from before indexes",
         [](IndexFolder &f, Indexing &) { rawExec(f.file(), u"DELETE FROM _indexes"_s); }},
        {"the index table gone",
         [](IndexFolder &f, Indexing &) { rawExec(f.file(), u"DROP TABLE \"index_orders_x\""_s); }},
        {"the terms table gone",
         [](IndexFolder &f, Indexing &) { rawExec(f.file(), u"DROP TABLE \"terms_orders_x\""_s); }},
        {"the last entry lost",
         [](IndexFolder &f, Indexing &) {
             rawExec(f.file(), u"DELETE FROM \"index_orders_x\" WHERE key = 'c'"_s);
         }},
        {"an entry's bytes damaged",
         [](IndexFolder &f, Indexing &) {
             rawExec(f.file(),
                     u"UPDATE \"index_orders_x\" SET value = x'00112233445566778899aabbccd"
                     "deeff00112233445566778899aabbccddeeff' WHERE key = 'b'"_s);
         }},
        {"an entry moved to another key",
         [](IndexFolder &f, Indexing &) {
             rawExec(f.file(), u"UPDATE \"index_orders_x\" SET value = (SELECT value FROM "
                               "\"index_orders_x\" WHERE key = 'a') WHERE key = 'c'"_s);
         }},
        {"a value written by an opener that keeps no index",
         [](IndexFolder &f, Indexing &) {
             LocalDatabase db(f.folder);
             db.openReadThroughStore(u"orders_x"_s, &f.cipher)->remove(u"c"_s);
             db.openedStore(u"orders_x"_s)->put(u"c"_s, value("C"));
         }},
        {"a new version of the indexer",
         [](IndexFolder &, Indexing &indexing) { indexing.version = 2; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IndexFolder f;
        Indexing indexing;
        f.seed(indexing);
        c.harm(f, indexing);

        LocalDatabase db(f.folder);
        Store *store = db.openReadThroughStore(u"orders_x"_s, &f.cipher);
        indexing.built = 0;
        db.setIndexer(*store, indexing.indexer());
        EXPECT_EQ(db.indexEntries(*store), Seeded);
        EXPECT_EQ(db.keysWithTerm(*store, u"d1"_s), (QStringList{u"a"_s, u"b"_s}));
        EXPECT_EQ(indexing.built, 3);

        // Once built it is kept: the next open reads it as stored.
        db.closeStore(u"orders_x"_s);
        store = db.openReadThroughStore(u"orders_x"_s, &f.cipher);
        db.setIndexer(*store, indexing.indexer());
        EXPECT_EQ(db.indexEntries(*store), Seeded);
        EXPECT_EQ(indexing.built, 3);
    }
}

TEST(StoreIndex, AValueAndItsIndexEntryLandOrFailTogether)
{
    // A failure while the index is written (a full disk, say), after the value's row went in.
    const QStringList failing = {u"index_orders_x"_s, u"terms_orders_x"_s};
    for (const QString &table : failing) {
        SCOPED_TRACE(table.toStdString());
        IndexFolder f;
        Indexing indexing;
        f.seed(indexing);
        rawExec(f.file(), u"CREATE TRIGGER fail_index BEFORE INSERT ON \"%1\" BEGIN SELECT "
                          "RAISE(ABORT, 'disk full'); END"_s.arg(table));
        {
            LocalDatabase db(f.folder);
            Store *store = db.openReadThroughStore(u"orders_x"_s, &f.cipher);
            db.setIndexer(*store, indexing.indexer());
            Store *other = db.openStore(u"metadataBox"_s, &f.cipher, false);
            EXPECT_THROW(store->put(u"n"_s, value("N", {u"d1"_s})), StoreError);
            EXPECT_FALSE(store->containsKey(u"n"_s));
            EXPECT_THROW(
                {
                    AtomicStep step;
                    other->put(u"m"_s, "1");
                    store->put(u"n"_s, value("N", {u"d1"_s}));
                    step.commit();
                },
                StoreError);
            EXPECT_FALSE(store->containsKey(u"n"_s));
            EXPECT_FALSE(other->containsKey(u"m"_s));
            EXPECT_EQ(db.indexEntries(*store), Seeded);
        }
        rawExec(f.file(), u"DROP TRIGGER fail_index"_s);
        LocalDatabase db(f.folder);
        Store *store = db.openReadThroughStore(u"orders_x"_s, &f.cipher);
        indexing.built = 0;
        db.setIndexer(*store, indexing.indexer());
        EXPECT_FALSE(store->containsKey(u"n"_s));
        EXPECT_EQ(db.indexEntries(*store), Seeded);
        EXPECT_EQ(db.keysWithTerm(*store, u"d1"_s), (QStringList{u"a"_s, u"b"_s}));
        EXPECT_EQ(indexing.built, 0); // nothing was left half-written to repair
    }
}

TEST(StoreIndex, TheIndexShowsNothingInTheClear)
{
    IndexFolder f;
    Indexing indexing;
    {
        LocalDatabase db(f.folder);
        Store *store = db.openReadThroughStore(u"orders_x"_s, &f.cipher);
        db.setIndexer(*store, indexing.indexer());
        store->put(u"k"_s, value("ENTRY-SECRET", {u"TERM-SECRET"_s}));
        EXPECT_EQ(db.keysWithTerm(*store, u"TERM-SECRET"_s), QStringList{u"k"_s});
    }
    QByteArray all;
    for (const QString &suffix : {u""_s, u"-wal"_s}) {
        QFile file(f.file() + suffix);
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    ASSERT_FALSE(all.isEmpty());
    EXPECT_FALSE(all.contains("ENTRY-SECRET"));
    EXPECT_FALSE(all.contains("TERM-SECRET"));
}

// A missing index built for a reader that must not wait (a report, the start-up preload): the
// values are read and indexed on a thread of their own while the caller goes on, values written
// meanwhile are indexed as they stand when the rows land, and the index then reads as kept.
TEST(StoreIndex, AMissingIndexIsBuiltOffTheCallingThreadWithWhatWasWrittenMeanwhile)
{
    IndexFolder f;
    Indexing indexing;
    f.seed(indexing);
    rawExec(f.file(), u"DELETE FROM _indexes"_s); // a data folder from before indexes

    QThread *const caller = QThread::currentThread();
    std::atomic<int> onCaller{0};
    std::atomic<int> offCaller{0};
    std::promise<void> go;
    const std::shared_future<void> released = go.get_future().share();
    const StoreIndexer base = indexing.indexer();
    const StoreIndexer gated{base.version, [&](const QString &key, const QByteArray &json) {
                                 if (QThread::currentThread() == caller) {
                                     ++onCaller;
                                 } else {
                                     released.wait();
                                     ++offCaller;
                                 }
                                 return base.index(key, json);
                             }};

    LocalDatabase db(f.folder);
    Store *store = db.openReadThroughStore(u"orders_x"_s, &f.cipher);
    db.setIndexer(*store, gated);
    bool built = false;
    QCoro::Task<> building = [&]() -> QCoro::Task<> {
        QCoro::Task<> preparing = db.prepareIndexInBackground(*store);
        co_await std::move(preparing);
        built = true;
    }();
    // The build waits on its thread; this one goes on and writes.
    EXPECT_FALSE(built);
    store->put(u"b"_s, value("B2", {u"d3"_s}));
    store->remove(u"a"_s);
    store->put(u"n"_s, value("N", {u"d3"_s}));
    EXPECT_FALSE(built);
    go.set_value();
    syncWait(std::move(building));

    ASSERT_TRUE(built);
    EXPECT_GT(offCaller.load(), 0);
    EXPECT_EQ(onCaller.load(), 2); // only b and n, written meanwhile, on this thread
    const Entries expected{{u"b"_s, "B2"}, {u"c"_s, "C"}, {u"n"_s, "N"}};
    EXPECT_EQ(db.indexEntries(*store), expected);
    EXPECT_TRUE(db.keysWithTerm(*store, u"d1"_s).isEmpty());
    EXPECT_EQ(db.keysWithTerm(*store, u"d3"_s), (QStringList{u"b"_s, u"n"_s}));
    EXPECT_EQ(onCaller.load(), 2); // the reads found it whole: nothing built again

    db.closeStore(u"orders_x"_s);
    store = db.openReadThroughStore(u"orders_x"_s, &f.cipher);
    db.setIndexer(*store, gated);
    EXPECT_EQ(db.indexEntries(*store), expected);
    EXPECT_EQ(onCaller.load(), 2);
    EXPECT_EQ(offCaller.load() + onCaller.load(), indexing.built - 3); // seeding indexed 3
}
