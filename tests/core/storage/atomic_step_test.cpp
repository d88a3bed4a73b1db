// AtomicStep: every store write of one step lands in one transaction, or none does.
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/storage/store_error.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <future>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

class AtomicStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HiveService::resetForTesting();
        syncWait(HiveService::init());
    }
    void TearDown() override
    {
        LocalDatabase::setMaxPageCountForTesting(0);
        HiveService::resetForTesting();
    }

    static Store &box(const QString &name) { return *syncWait(HiveService::openBox(name)); }

    [[nodiscard]] QString databasePath() const
    {
        return folder.dataFolder() + u"/"_s + QString::fromLatin1(LocalDatabase::FileName);
    }
    // The rows of a store's table as another connection to the file sees them: what is durable.
    [[nodiscard]] int rowsOnDisk(const QString &name) const
    {
        sqlite3 *db = nullptr;
        const QByteArray path = databasePath().toUtf8();
        EXPECT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = "SELECT count(*) FROM \"store_" + name.toUtf8() + '"';
        int rows = -1;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            rows = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    TempDataFolder folder;
    FakeKeychain keychain;
};

} // namespace

TEST_F(AtomicStepTest, WritesAreReadBackAtOnceAndReachTheFileOnlyAtCommit)
{
    Store &orders = box(u"activeOrdersBox"_s);
    Store &april = HiveService::openReadThroughBox(u"orders_2024_04"_s);
    orders.putAll({{u"o-1"_s, "1"}, {u"o-2"_s, "2"}});
    april.put(u"a"_s, "1");
    QStringList heard;
    QObject::connect(&orders, &Store::changed, [&](const QString &key) { heard << key; });

    QStringList ran;
    {
        AtomicStep step;
        orders.remove(u"o-1"_s);
        orders.put(u"o-3"_s, "3");
        april.put(u"b"_s, "2");
        april.remove(u"a"_s);
        AtomicStep::afterCommit([&] { ran << u"after"_s; });

        // Read back from what the step holds, in memory and read-through stores alike.
        EXPECT_EQ(orders.keys(), (QStringList{u"o-2"_s, u"o-3"_s}));
        EXPECT_FALSE(orders.containsKey(u"o-1"_s));
        EXPECT_EQ(april.get(u"b"_s), QByteArray("2"));
        EXPECT_FALSE(april.get(u"a"_s).has_value());
        QStringList visited;
        april.forEach(true, [&](const QString &key, const QByteArray &) {
            visited << key;
            return true;
        });
        EXPECT_EQ(visited, QStringList{u"b"_s});
        EXPECT_EQ(heard, (QStringList{u"o-1"_s, u"o-3"_s})); // signalled as written
        EXPECT_TRUE(ran.isEmpty());
        // Nothing durable yet.
        EXPECT_EQ(rowsOnDisk(u"activeOrdersBox"_s), 2);
        EXPECT_EQ(rowsOnDisk(u"orders_2024_04"_s), 1);

        step.commit();
    }
    EXPECT_EQ(ran, QStringList{u"after"_s});
    EXPECT_EQ(heard.size(), 2); // the commit does not signal the same keys again
    EXPECT_EQ(rowsOnDisk(u"activeOrdersBox"_s), 2);

    HiveService::resetForTesting();
    syncWait(HiveService::init());
    EXPECT_EQ(box(u"activeOrdersBox"_s).toMap(),
              (QMap<QString, QByteArray>{{u"o-2"_s, "2"}, {u"o-3"_s, "3"}}));
    EXPECT_EQ(HiveService::openReadThroughBox(u"orders_2024_04"_s).toMap(),
              (QMap<QString, QByteArray>{{u"b"_s, "2"}}));
}

TEST_F(AtomicStepTest, AStepThatEndsWithoutCommitOrFailsToCommitStoresNothing)
{
    struct Case
    {
        const char *name;
        bool failAtCommit; // else an error on the way ends the step
        bool inBackground = false;
    };
    const Case cases[] = {{"error before the commit", false},
                          {"full disk at the commit", true},
                          {"full disk at a commit in the background", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HiveService::resetForTesting();
        LocalDatabase::setMaxPageCountForTesting(0);
        syncWait(HiveService::init());
        box(u"stockMovementsBox"_s);
        box(u"productsBox"_s).put(u"p-1"_s, R"({"stock":10})");
        if (c.failAtCommit) {
            HiveService::resetForTesting(); // the journal folded back into the file
            // Room for the stores as they are, none for a large write.
            LocalDatabase::setMaxPageCountForTesting(int(QFileInfo(databasePath()).size() / 4096));
            syncWait(HiveService::init());
        }
        Store &p = box(u"productsBox"_s);
        Store &m = box(u"stockMovementsBox"_s);
        QStringList heard;
        QObject::connect(&p, &Store::changed, [&](const QString &key) { heard << key; });
        bool ran = false;
        try {
            AtomicStep step;
            p.put(u"p-1"_s, R"({"stock":8})");
            m.put(u"mv-1"_s, QByteArray(200000, 'x'));
            AtomicStep::afterCommit([&] { ran = true; });
            if (!c.failAtCommit)
                throw std::runtime_error("stopped");
            if (c.inBackground)
                syncWait(step.commitInBackground()); // the worker's connection meets the full disk
            else
                step.commit();
            ADD_FAILURE() << "committed";
        } catch (const StoreError &e) {
            EXPECT_TRUE(c.failAtCommit);
            EXPECT_EQ(e.kind(), StoreError::Kind::DiskFull);
        } catch (const std::runtime_error &) {
            EXPECT_FALSE(c.failAtCommit);
        }
        EXPECT_FALSE(ran);
        EXPECT_EQ(p.get(u"p-1"_s), QByteArray(R"({"stock":10})"));
        EXPECT_FALSE(m.containsKey(u"mv-1"_s));
        // Readers that cached the held value hear the key again.
        EXPECT_EQ(heard, (QStringList{u"p-1"_s, u"p-1"_s}));
        HiveService::resetForTesting();
        LocalDatabase::setMaxPageCountForTesting(0);
        syncWait(HiveService::init());
        EXPECT_EQ(box(u"productsBox"_s).get(u"p-1"_s), QByteArray(R"({"stock":10})"));
        EXPECT_EQ(box(u"stockMovementsBox"_s).length(), 0);
    }
}

TEST_F(AtomicStepTest, AnInnerStepJoinsTheOuterOne)
{
    Store &orders = box(u"activeOrdersBox"_s);
    Store &tables = box(u"tables"_s);
    QStringList ran;
    try {
        AtomicStep outer;
        {
            AtomicStep inner;
            orders.put(u"o-1"_s, "1");
            AtomicStep::afterCommit([&] { ran << u"inner"_s; });
            inner.commit(); // the outer step commits for both
        }
        EXPECT_EQ(rowsOnDisk(u"activeOrdersBox"_s), 0);
        EXPECT_TRUE(ran.isEmpty());
        tables.put(u"1"_s, "{}");
        throw std::runtime_error("stopped");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(orders.containsKey(u"o-1"_s));
    EXPECT_FALSE(tables.containsKey(u"1"_s));
    EXPECT_TRUE(ran.isEmpty());

    {
        AtomicStep outer;
        {
            AtomicStep inner;
            orders.put(u"o-1"_s, "1");
            AtomicStep::afterCommit([&] { ran << u"inner"_s; });
            inner.commit();
        }
        tables.put(u"1"_s, "{}");
        outer.commit();
    }
    EXPECT_EQ(ran, QStringList{u"inner"_s});
    EXPECT_EQ(rowsOnDisk(u"activeOrdersBox"_s), 1);
    EXPECT_EQ(rowsOnDisk(u"tables"_s), 1);
    // Without a step, a write is durable at once and after-commit work runs now.
    orders.put(u"o-2"_s, "2");
    EXPECT_EQ(rowsOnDisk(u"activeOrdersBox"_s), 2);
    AtomicStep::afterCommit([&] { ran << u"now"_s; });
    EXPECT_EQ(ran.last(), u"now"_s);
}

// A step committed in the background: the worker writes while this thread's event loop goes on
// and the stores answer the held writes; the file has none of them until the commit lands, and
// then the stores hold what commit() would have left, the after-commit work run once.
TEST_F(AtomicStepTest, ACommitInTheBackgroundLetsTheThreadGoOnAndLandsAsCommitWould)
{
    Store &p = box(u"productsBox"_s);
    Store &m = box(u"stockMovementsBox"_s);
    p.put(u"p-1"_s, R"({"stock":10})");
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    AtomicStep::setBeforeBackgroundWriteForTesting([released] { released.wait(); });
    const auto unhook = qScopeGuard([] { AtomicStep::setBeforeBackgroundWriteForTesting({}); });
    QStringList heard;
    QObject::connect(&p, &Store::changed, [&](const QString &key) { heard << key; });
    int ran = 0;
    bool sawMeanwhile = false;
    QTimer::singleShot(0, [&] {
        // The worker waits: this thread turns, the stores answer what the step held, the file
        // has none of it and nothing after the commit has run.
        sawMeanwhile = true;
        EXPECT_EQ(p.get(u"p-1"_s), QByteArray(R"({"stock":8})"));
        EXPECT_TRUE(m.containsKey(u"mv-1"_s));
        EXPECT_EQ(rowsOnDisk(u"stockMovementsBox"_s), 0);
        EXPECT_EQ(ran, 0);
        go.set_value();
    });
    {
        AtomicStep step;
        p.put(u"p-1"_s, R"({"stock":8})");
        m.put(u"mv-1"_s, R"({"delta":-2})");
        AtomicStep::afterCommit([&] { ++ran; });
        syncWait(step.commitInBackground());
    }
    EXPECT_TRUE(sawMeanwhile);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(heard, QStringList{u"p-1"_s}); // heard when held, not again at the commit
    EXPECT_EQ(p.get(u"p-1"_s), QByteArray(R"({"stock":8})"));
    EXPECT_EQ(rowsOnDisk(u"stockMovementsBox"_s), 1);
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    EXPECT_EQ(box(u"productsBox"_s).get(u"p-1"_s), QByteArray(R"({"stock":8})"));
    EXPECT_EQ(box(u"stockMovementsBox"_s).get(u"mv-1"_s), QByteArray(R"({"delta":-2})"));
}

// A write on this thread while a background commit runs (an order queued for the cloud while a
// menu import commits) waits for the commit to land first: what it read, and wrote, is never
// overwritten by the older values the commit held, nor is a new step's work mixed into it.
TEST_F(AtomicStepTest, AWriteWhileACommitRunsInTheBackgroundWaitsForItAndIsKept)
{
    Store &queue = box(u"vendorDataSyncQueueBox"_s);
    queue.put(u"pending"_s, R"(["a"])");
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    AtomicStep::setBeforeBackgroundWriteForTesting([released] { released.wait(); });
    const auto unhook = qScopeGuard([] { AtomicStep::setBeforeBackgroundWriteForTesting({}); });
    bool ranBeforeTheWrite = false;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        go.set_value();
        const QByteArray seen = queue.get(u"pending"_s).value_or(QByteArray());
        EXPECT_EQ(seen, QByteArray(R"(["a","b"])")); // the held list, the step's key in it
        queue.put(u"pending"_s, R"(["a","b","c"])");
        ranBeforeTheWrite = ran;
        AtomicStep step; // a step after the write: starts from what the commit left
        queue.put(u"other"_s, R"(1)");
        step.commit();
    });
    {
        AtomicStep step;
        queue.put(u"pending"_s, R"(["a","b"])");
        AtomicStep::afterCommit([&] { ran = true; });
        syncWait(step.commitInBackground());
    }
    EXPECT_TRUE(ranBeforeTheWrite);
    EXPECT_EQ(queue.get(u"pending"_s), QByteArray(R"(["a","b","c"])"));
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    EXPECT_EQ(box(u"vendorDataSyncQueueBox"_s).get(u"pending"_s), QByteArray(R"(["a","b","c"])"));
    EXPECT_EQ(box(u"vendorDataSyncQueueBox"_s).get(u"other"_s), QByteArray("1"));
}
