/*
 * Checks that a read-through store, which keeps opened values in memory, never answers from that
 * cache after a change and never lets it outgrow its limit. The first test reads values in,
 * changes "a" by one route per case, then reads it again three ways. The second sets a small limit
 * and watches decodedCacheBytes() while values are read, refused and given up. Both declare a
 * CacheFolder before the database, so the folder and the cipher are destroyed after it.
 */
#include "core/storage/atomic_step.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/storage/store_cipher.h"

#include "support/temp_data_folder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Member order matters: folder is computed from temp, so temp has to be constructed first. The
// constructor body then makes the directory before a database is opened in it.
struct CacheFolder
{
    TempDataFolder temp;
    QString folder = temp.dataFolder();
    StoreCipher cipher{StoreCipher::randomKey()};
    CacheFolder() { QDir().mkpath(folder); }
};

// Adds quotes but escapes nothing, so the result is a JSON string only for input without quotes or
// backslashes. The value 2 becomes three bytes.
QByteArray text(const QString &value)
{
    return '"' + value.toUtf8() + '"';
}

} // namespace

// Every way of changing a value of a read-through store is seen by the next read, though the
// value was opened (and kept) just before.
TEST(StoreDecodedCache, AChangedOrRemovedValueIsNeverAnsweredFromWhatWasKept)
{
    struct Case
    {
        const char *name;
        std::function<void(LocalDatabase &, Store &, const StoreCipher &)> change;
        std::optional<QByteArray> a; // what "a" reads afterwards
    };
    const Case cases[] = {
        {"put", [](LocalDatabase &, Store &s, const StoreCipher &) { s.put(u"a"_s, text(u"2"_s)); },
         text(u"2"_s)},
        {"put of several",
         [](LocalDatabase &, Store &s, const StoreCipher &) {
             s.putAll({{u"a"_s, text(u"2"_s)}, {u"c"_s, text(u"3"_s)}});
         },
         text(u"2"_s)},
        {"remove", [](LocalDatabase &, Store &s, const StoreCipher &) { s.remove(u"a"_s); },
         std::nullopt},
        {"remove of several",
         [](LocalDatabase &, Store &s, const StoreCipher &) { s.removeAll({u"a"_s, u"b"_s}); },
         std::nullopt},
        {"clear", [](LocalDatabase &, Store &s, const StoreCipher &) { s.clear(); }, std::nullopt},
        {"several stores at once, put",
         [](LocalDatabase &db, Store &s, const StoreCipher &c) {
             db.applyAtomically({{StoreChange::Kind::Merge, s.name(), {{u"a"_s, text(u"2"_s)}}}},
                                &c);
         },
         text(u"2"_s)},
        {"several stores at once, removed",
         [](LocalDatabase &db, Store &s, const StoreCipher &c) {
             db.applyAtomically({{StoreChange::Kind::Merge, s.name(), {}, {u"a"_s}}}, &c);
         },
         std::nullopt},
        {"several stores at once, replaced whole",
         [](LocalDatabase &db, Store &s, const StoreCipher &c) {
             // Replace leaves only the given entries, so naming just "b" is what removes "a"; the
             // Merge cases have to name "a" themselves.
             db.applyAtomically({{StoreChange::Kind::Replace, s.name(), {{u"b"_s, text(u"9"_s)}}}},
                                &c);
         },
         std::nullopt},
        {"a step's put, committed",
         [](LocalDatabase &, Store &s, const StoreCipher &) {
             // The put is held by the step until commit(); a step that ends uncommitted gives it
             // up.
             AtomicStep step;
             s.put(u"a"_s, text(u"2"_s));
             step.commit();
         },
         text(u"2"_s)},
        {"a step's removal, committed",
         [](LocalDatabase &, Store &s, const StoreCipher &) {
             AtomicStep step;
             s.remove(u"a"_s);
             step.commit();
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CacheFolder f;
        LocalDatabase db(f.folder);
        Store *store = db.openReadThroughStore(u"stockMovementsBox"_s, &f.cipher);
        store->putAll({{u"a"_s, text(u"1"_s)}, {u"b"_s, text(u"1"_s)}});
        ASSERT_EQ(store->get(u"a"_s), text(u"1"_s));
        ASSERT_EQ(store->get(u"b"_s), text(u"1"_s));
        ASSERT_GT(store->decodedCacheBytes(), 0); // both were kept

        c.change(db, *store, f.cipher);

        EXPECT_EQ(store->get(u"a"_s), c.a);
        EXPECT_EQ(store->containsKey(u"a"_s), c.a.has_value());
        // toMap() has no entry for a removed key and value() then returns an empty array, hence
        // the empty fallback here.
        EXPECT_EQ(store->toMap().value(u"a"_s), c.a.value_or(QByteArray()));
    }
}

TEST(StoreDecodedCache, NeverHoldsMoreThanItsBound)
{
    CacheFolder f;
    LocalDatabase db(f.folder);
    Store *store = db.openReadThroughStore(u"auditLogBox"_s, &f.cipher);
    // Each value below is 302 bytes, so 4096 has room for 13 at most, while all 60 need 18120:
    // reading them through forces values out.
    constexpr qsizetype Bound = 4096;
    store->setDecodedCacheLimit(Bound);
    QMap<QString, QByteArray> entries;
    for (int i = 0; i < 60; ++i)
        entries.insert(u"k%1"_s.arg(i, 2, 10, QChar(u'0')), text(QString(300, QChar(u'a' + i % 26))));
    store->putAll(entries);

    // The second round asks again for values already pushed out, which must be opened afresh and
    // still match.
    for (int round = 0; round < 2; ++round)
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            ASSERT_EQ(store->get(it.key()), it.value());
            ASSERT_LE(store->decodedCacheBytes(), Bound);
        }
    EXPECT_GT(store->decodedCacheBytes(), Bound / 2); // it does keep what fits

    // A value larger than the whole bound is read, not kept.
    const qsizetype before = store->decodedCacheBytes();
    // At 8002 bytes this exceeds the limit by itself. The unchanged size below shows that nothing
    // smaller was given up for it.
    store->put(u"big"_s, text(QString(8000, u'x')));
    EXPECT_EQ(store->get(u"big"_s), text(QString(8000, u'x')));
    EXPECT_EQ(store->decodedCacheBytes(), before);

    // A lower bound gives up the values used longest ago at once.
    store->setDecodedCacheLimit(1024);
    EXPECT_LE(store->decodedCacheBytes(), 1024);
    EXPECT_EQ(store->get(u"k59"_s), entries.value(u"k59"_s));
}
