#include "core/storage/atomic_step.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/storage/store_cipher.h"
#include "core/storage/store_error.h"
#include "core/utils/sync_wait.h"

#include "raw_sqlite.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A month's index built off the calling thread is written back on it a piece a turn, each piece a
// transaction of its own, not in one transaction that holds the caller for the whole index. Only
// the last piece marks it complete: whatever happens between two pieces (a write, a read that
// cannot wait, the till stopped), the index read afterwards is whole and as the values stand.
TEST(StoreIndex, ABuiltIndexIsWrittenAPieceATurnAndMarkedCompleteByTheLastPiece)
{
    constexpr int Values = 2500; // three pieces
    const auto keyOf = [](int n) { return u"k%1"_s.arg(n, 5, 10, QChar(u'0')); };
    struct Case
    {
        const char *what;
        // Between the first piece and the next, on the calling thread; may end the database.
        std::function<void(std::unique_ptr<LocalDatabase> &, Store *&, const StoreIndexer &)>
            between;
        Entries changed; // entries that differ from the seeded ones afterwards (empty value: gone)
    };
    const QList<Case> cases = {
        {"values written meanwhile",
         [&](std::unique_ptr<LocalDatabase> &, Store *&store, const StoreIndexer &) {
             store->put(keyOf(7), value("CHANGED", {u"d9"_s}));
             store->remove(keyOf(Values - 1));
             store->put(u"new"_s, value("NEW", {u"d9"_s}));
         },
         {{keyOf(7), "CHANGED"}, {keyOf(Values - 1), {}}, {u"new"_s, "NEW"}}},
        {"a read that cannot wait",
         [&](std::unique_ptr<LocalDatabase> &db, Store *&store, const StoreIndexer &) {
             EXPECT_EQ(db->indexEntries(*store).size(), Values);
         },
         {}},
        {"the till stopped",
         [&](std::unique_ptr<LocalDatabase> &db, Store *&store, const StoreIndexer &indexer) {
             const QString folder = QFileInfo(db->filePath()).absolutePath();
             const StoreCipher *cipher = store->cipher();
             db.reset();
             db = std::make_unique<LocalDatabase>(folder);
             store = db->openReadThroughStore(u"orders_x"_s, cipher);
             db->setIndexer(*store, indexer);
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IndexFolder f;
        Indexing indexing;
        QMap<QString, QByteArray> seeded;
        for (int n = 0; n < Values; ++n)
            seeded.insert(keyOf(n), value(QByteArray::number(n).constData(), {u"d1"_s}));
        {
            LocalDatabase db(f.folder);
            db.openReadThroughStore(u"orders_x"_s, &f.cipher)->putAll(seeded);
        }
        const auto indexed = [&] {
            return rawText(f.file(), u"SELECT count(*) FROM \"index_orders_x\""_s).toInt();
        };
        const auto marked = [&] {
            return rawText(f.file(), u"SELECT count(*) FROM _indexes WHERE store = 'orders_x'"_s) ==
                   u"1";
        };

        auto db = std::make_unique<LocalDatabase>(f.folder);
        Store *store = db->openReadThroughStore(u"orders_x"_s, &f.cipher);
        const StoreIndexer indexer = indexing.indexer();
        db->setIndexer(*store, indexer);
        bool built = false;
        QCoro::Task<> building = [&]() -> QCoro::Task<> {
            QCoro::Task<> preparing = db->prepareIndexInBackground(*store);
            co_await std::move(preparing);
            built = true;
        }();
        QList<int> seen; // the rows on disk after each turn of this thread, while unmarked
        while (!built) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (built || marked())
                continue;
            const int rows = indexed();
            if (rows > 0 && !seen.contains(rows)) {
                seen << rows;
                if (seen.size() == 1)
                    c.between(db, store, indexer);
            }
        }
        syncWait(std::move(building)); // a build whose database ended stops at its next turn
        // Rows landed between turns, fewer than all and unmarked: pieces, not one transaction.
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_LT(seen.first(), Values);

        Entries expected;
        QMap<QString, QByteArray> entries;
        for (int n = 0; n < Values; ++n)
            entries.insert(keyOf(n), QByteArray::number(n));
        for (const auto &[key, entry] : c.changed)
            if (entry.isEmpty())
                entries.remove(key);
            else
                entries.insert(key, entry);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            expected.append({it.key(), it.value()});
        EXPECT_EQ(db->indexEntries(*store), expected);
        EXPECT_TRUE(marked());
        // Kept as it is: the next open reads it without building it again.
        db.reset();
        LocalDatabase again(f.folder);
        Store *reopened = again.openReadThroughStore(u"orders_x"_s, &f.cipher);
        indexing.built = 0;
        again.setIndexer(*reopened, indexing.indexer());
        EXPECT_EQ(again.indexEntries(*reopened), expected);
        EXPECT_EQ(indexing.built, 0);
    }
}
