#pragma once

#include "core/storage/store.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;
class StoreCipher;

// What reads need to know of one stored value without opening it.
struct StoreIndexEntry
{
    QByteArray entry;  // a few bytes of the owner's own form; empty for a value it cannot read
    QStringList terms; // lookups that find the key (a day, a product, ...)
};

// How a store's index is made from its values. A new version builds the index again.
struct StoreIndexer
{
    int version = 1;
    std::function<StoreIndexEntry(const QString &key, const QByteArray &json)> index;
};

// One store's part of LocalDatabase::applyAtomically.
struct StoreChange
{
    enum class Kind
    {
        Replace, // the store holds exactly `entries` afterwards
        Merge,   // `entries` are put, every other entry stays
        Delete   // the store is closed and removed from disk
    };
    Kind kind = Kind::Merge;
    QString name;
    QMap<QString, QByteArray> entries{}; // compact JSON texts
    QStringList removed{};               // Merge: keys taken out
    // The keys were signalled when an AtomicStep held them: the commit does not signal again.
    bool signalled = false;
};

// The one SQLite file of the data folder that holds every named store: one table per store,
// WAL journal, synchronous=FULL. Each value of an encrypted store is sealed with the store's
// cipher; a per-store check value tells a wrong key from a damaged entry.
class LocalDatabase final
{
public:
    static constexpr auto FileName = "kavrel.db";

    // Opens (creating when missing) the database file in `folder`. Throws StoreError.
    // `busyTimeoutMs` is how long one statement waits for a lock held by another process before
    // failing with StoreError(FileSystem).
    explicit LocalDatabase(const QString &folder, int busyTimeoutMs = 250);
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase &) = delete;
    LocalDatabase &operator=(const LocalDatabase &) = delete;

    [[nodiscard]] const QString &filePath() const noexcept { return m_path; }

    // True when the database file in `folder` holds at least one encrypted store. Reads the
    // file without creating it.
    [[nodiscard]] static bool hasEncryptedStores(const QString &folder);

    [[nodiscard]] static bool isValidStoreName(const QString &name);

    // SQLite's quick integrity check of the whole file: false when it finds damage.
    [[nodiscard]] bool quickCheck();

    // Tests: later opens cap the file at this many pages, so a write meets SQLITE_FULL as on a
    // full disk. 0 removes the cap.
    static void setMaxPageCountForTesting(int pages);
    // Tests: `hook` runs before each durable write (each transaction that writes stores, here or
    // on a background connection), on the writing thread, so a test can end the process between
    // two writes. An empty hook removes it.
    static void setBeforeWriteForTesting(std::function<void()> hook);
    // What a sealed value of `key` in store `name` is bound to.
    [[nodiscard]] static QByteArray associatedData(const QString &name, const QString &key);

    // What a recovery open does with a store that nothing can be read of under this key.
    enum class WrongKey
    {
        Refuse,   // throw StoreError(WrongKey): the data is elsewhere's, never thrown away
        SetAside, // move every entry to the quarantine table and go on under this key
    };

    // Opens a store with a cipher (encrypted) or without (a store written before encryption).
    // Recovery off: any unreadable entry throws StoreError(Unreadable), a wrong key
    // StoreError(WrongKey).
    // Recovery on: unreadable entries are moved to the quarantine table and dropped from the
    // store, readable ones stay; a wrong key (nothing readable) still throws unless
    // `onWrongKey` says to set aside. Before anything is set aside the file passes an integrity
    // check, else StoreError(Damaged). Opening an encrypted store without a cipher, or a plain
    // one with a cipher, throws Unreadable. A busy or locked file throws StoreError(FileSystem);
    // other SQLite failures map to DiskFull, NoWriteAccess and Damaged. The returned store is
    // owned here.
    Store *openStore(const QString &name, const StoreCipher *cipher, bool recovery,
                     WrongKey onWrongKey = WrongKey::Refuse);
    // Opens a store whose values stay on disk and are read (and opened) on demand; only the key
    // check is tested on open, and an entry that cannot be read is passed over when met. A wrong
    // key throws StoreError(WrongKey). Throws as openStore for everything else.
    Store *openReadThroughStore(const QString &name, const StoreCipher *cipher);
    [[nodiscard]] Store *openedStore(const QString &name) const;
    void closeStore(const QString &name);
    // Closes the store when open and removes its table and its entry from disk.
    void deleteStore(const QString &name);

    // Applies the changes of several stores in one transaction: either all of them land or, on
    // any error, none does and every store keeps what it held. A store to replace that does not
    // exist is created, and one that exists but is not open is rewritten, both sealed with
    // `cipher` (plain when null); an open store keeps its own cipher. A store to merge must be
    // open. After the commit open stores hold their new content and signal it (a replaced one
    // cleared() only, a merged one changed() per entry and removed key); deleted stores are
    // closed. Throws StoreError. Every AtomicStep commits through here.
    void applyAtomically(const QList<StoreChange> &changes, const StoreCipher *cipher);

    // What a commit on another connection (AtomicStep::commitInBackground) needs of this one:
    // the folder, each open store's key and indexer, the key of stores the commit creates or
    // rewrites while closed, and the index marks this connection drops.
    struct BackgroundWrite
    {
        struct StoreOf
        {
            QString name;
            std::optional<QByteArray> key;
            std::optional<StoreIndexer> indexer;
        };
        QString folder;
        QList<StoreOf> stores;
        std::optional<QByteArray> closedKey;
        QStringList marksDropped;
        // Build the outcome once in a new file (every store the changes leave alone copied as
        // it stands) and swap it in for the old one, instead of writing every page twice
        // through the journal: for changes that rewrite most of the file (a restore).
        bool inNewFile = false;
    };
    // As applyAtomically takes them: a store to merge must be open (else StoreError(Closed));
    // one to replace or delete may be closed, and `cipher` seals those created or rewritten.
    [[nodiscard]] BackgroundWrite prepareBackgroundWrite(const QList<StoreChange> &changes,
                                                         const StoreCipher *cipher = nullptr) const;
    // On a worker: applyAtomically of `changes` over a connection of its own. Throws StoreError.
    // With `inNewFile`, the outcome is built whole in a file beside the database instead, and
    // true is answered once it is on disk and no other connection to the database is open
    // (later ones wait in their constructor until adoptBackgroundWrite swapped it in). When
    // other connections stay open, the changes are written in place as without it (false).
    static bool writeInBackground(const BackgroundWrite &write, const QList<StoreChange> &changes);
    // Back on this connection's thread, once the worker committed: the open stores take what it
    // wrote (without signalling keys already signalled), as after applyAtomically. `swap`:
    // the worker built a new file, which this connection now puts in place of the database and
    // reopens; a failure before the swap leaves the old file in use and throws StoreError.
    void adoptBackgroundWrite(const QList<StoreChange> &changes, const BackgroundWrite &write,
                              bool swap = false);
    // Removes a new file whose build a crash cut short. For the first open of the process,
    // while it holds the data folder.
    static void discardUnfinishedReplacement(const QString &folder);

    // Rewrites a plain store as an encrypted one in one transaction: the plain table is
    // replaced only once the encrypted copy exists. Returns the number of entries copied.
    int migrateToEncrypted(const QString &name, const StoreCipher &cipher);

    // Keeps an index beside the store from now on: each value's entry and terms are written in
    // the same transaction as the value (by every way of writing it), so a value and its entry
    // land or fail together. An index that is missing, of another version or damaged is built
    // again from the values, once, on the first read of it (and when found damaged on a later
    // read); a write to the store while no indexer is set leaves it to be built again.
    void setIndexer(Store &store, StoreIndexer indexer);
    [[nodiscard]] bool hasIndexer(const Store &store) const;
    // Every key's index entry, in key order, writes held by an open step laid over. Throws
    // StoreError (Unreadable without an indexer).
    [[nodiscard]] QList<QPair<QString, QByteArray>> indexEntries(const Store &store);
    // The keys whose value was indexed under `term`, in key order.
    [[nodiscard]] QStringList keysWithTerm(const Store &store, const QString &term);
    // Checks the store's index as its first read would, building it again now when it is
    // missing or unsound, so that a later read on another connection finds it whole. Throws
    // StoreError (Unreadable without an indexer).
    void prepareIndex(const Store &store);
    // prepareIndex without the wait: a missing or unsound index is built from the values as
    // read, opened and indexed on a thread of its own over a second connection to the file,
    // while the caller's event loop goes on; only writing the built rows is left to the calling
    // thread, a piece of them (one transaction) a turn, the last piece marking the index
    // complete. Values written meanwhile are indexed as they are stored by the last piece. The
    // store must stay open until the task ends. Throws StoreError.
    QCoro::Task<> prepareIndexInBackground(const Store &store);

    // Entries dropped by a recovery open, kept for inspection: (store, key) pairs.
    [[nodiscard]] QList<QPair<QString, QString>> quarantinedEntries() const;
    // The same with their row numbers, which only grow: the entries set aside after `afterId`.
    struct QuarantinedEntry
    {
        qint64 id = 0;
        QString store;
        QString key;
    };
    [[nodiscard]] QList<QuarantinedEntry> quarantinedSince(qint64 afterId) const;

private:
    friend class Store;
    enum class Mode
    {
        Live,    // the data folder's database: WAL, synchronous=FULL
        Building // a new file being built whole: no journal, flushed once when done
    };
    LocalDatabase(QString path, int busyTimeoutMs, Mode mode);
    [[nodiscard]] static QString replacementPath(const QString &folder);
    void openConnection(Mode mode, int busyTimeoutMs);
    void closeConnection() noexcept;
    // A new file's copy of every table of the database at `path` except the stores (and their
    // indexes) named in `leftOut`.
    void copyFrom(const QString &path, const QSet<QString> &leftOut);
    // Builds the outcome of `changes` in the new file beside the database.
    static void buildReplacement(const BackgroundWrite &write, const QList<StoreChange> &changes);
    void swapInReplacement();
    struct StoreInfo
    {
        bool exists = false;
        bool encrypted = false;
        QByteArray keyCheck;
    };
    [[nodiscard]] StoreInfo storeInfo(const QString &name);
    [[nodiscard]] QList<QPair<QString, QByteArray>> readRows(const QString &name);
    // Read-through stores: one stored (still sealed) value, the keys, a cursor over the rows.
    [[nodiscard]] std::optional<QByteArray> readValue(const QString &name, const QString &key);
    [[nodiscard]] QStringList readKeys(const QString &name);
    void scanRows(const QString &name, bool descending,
                  const std::function<bool(const QString &, const QByteArray &)> &visit);
    Store *createStore(const QString &name, const StoreCipher *cipher, bool readThrough);
    sqlite3_stmt *statement(const QString &sql);
    void forgetStatementsOf(const QString &table);
    void begin();
    void commit();
    void rollback() noexcept;
    // `plain` holds the JSON texts of `encoded`, for the store's index.
    void writeEntries(const Store &store, const QMap<QString, QByteArray> &encoded,
                      const QStringList &removed, bool clearAll,
                      const QMap<QString, QByteArray> &plain = {});

    // Indexes kept beside stores (Store::setIndexer): tables "index_<store>" (key -> sealed
    // entry) and "terms_<store>" (term tag, key), and a mark per store in _indexes saying the
    // index is complete for its indexer's version. A write to a store without its indexer
    // drops the mark, so the index is built again when next attached.
    [[nodiscard]] const StoreIndexer &indexerOf(const Store &store) const;
    // The first (limit > 0) or last (limit < 0) keys of a table.
    [[nodiscard]] QStringList readKeysFrom(const QString &table, int limit);
    // Steps a key query to its end; `failure` names what was being read when it fails.
    [[nodiscard]] QStringList collectKeys(sqlite3_stmt *stmt, const QString &failure);
    // Checks the index once per open store (built again when unsound) before its first read.
    void ensureIndex(const Store &store);
    void attachIndex(const Store &store);
    void rebuildIndex(const Store &store);
    // Every entry in key order; nullopt when one cannot be opened (the index is damaged).
    [[nodiscard]] std::optional<QList<QPair<QString, QByteArray>>> readIndex(const Store &store);
    [[nodiscard]] QStringList readTermKeys(const Store &store, const QString &term);
    [[nodiscard]] bool indexKept(const Store &store) const;
    // Inside an open transaction: the index rows of these writes when the index is kept, else
    // the mark dropped (named in `marksDropped`, taken out of m_indexed once committed).
    // An index row built off this thread: the sealed entry and the term tags of one key.
    struct BuiltIndexRow
    {
        QByteArray entry;
        QList<QByteArray> terms;
    };
    [[nodiscard]] static BuiltIndexRow buildIndexRow(const StoreIndexer &indexer,
                                                     const StoreCipher *cipher, const QString &name,
                                                     const QString &key, const QByteArray &json);
    // `built`: the rows of `plain`, in its order, made ahead (PreparedChange).
    void writeIndexRows(const Store *store, const QString &name,
                        const QMap<QString, QByteArray> &plain, const QStringList &removed,
                        bool clearAll, QStringList &marksDropped,
                        const QList<BuiltIndexRow> *built = nullptr);
    // One change's values sealed, and their index rows when the store keeps its index, made
    // ahead on several threads, in the order of its entries. Empty lists: made while writing.
    struct PreparedChange
    {
        QList<QByteArray> sealed; // views of `sealedBytes`
        QList<BuiltIndexRow> index;
        // Every sealed value of the change in one buffer: a year of bills as a hundred thousand
        // allocations costs more than sealing it.
        QByteArray sealedBytes;
    };
    [[nodiscard]] QList<PreparedChange> prepareInParallel(const QList<StoreChange> &changes,
                                                          const StoreCipher *cipher) const;
    void applyAtomically(const QList<StoreChange> &changes, const StoreCipher *cipher,
                         const QList<PreparedChange> *prepared);
    void dropIndexTables(const QString &name);
    void createIndexTables(const QString &name);
    void markIndexed(const QString &name, int version);
    // Whether the kept index can be read as it is (attachIndex's check).
    [[nodiscard]] bool indexSound(const Store &store);
    // Keys of a store written while its index is built off this thread.
    struct WrittenMeanwhile
    {
        QSet<QString> keys;
        bool cleared = false;
    };
    // The keys of an index built off this thread written in one piece (one transaction) a turn.
    static constexpr qsizetype IndexPieceRows = 1000;
    // The last piece of an index built off this thread: the rows from `from` on, the keys written
    // meanwhile indexed as they are stored now, and the mark. `fresh`: no piece came before.
    // False as writeIndexPiece.
    bool writeLastIndexPiece(const Store &store, bool fresh,
                             QMap<QString, BuiltIndexRow>::const_iterator from,
                             QMap<QString, BuiltIndexRow>::const_iterator end,
                             const WrittenMeanwhile &written);
    // Writes a store's whole index in one transaction from the rows `eachRow` hands on, marks it
    // complete and logs it; on any failure nothing of it is kept.
    using IndexRowSink = std::function<void(const QString &key, const BuiltIndexRow &row)>;
    void writeWholeIndex(const Store &store,
                         const std::function<void(const IndexRowSink &)> &eachRow);
    // What a later piece of an index takes out before it writes: every row, or those of `keys`.
    struct IndexPieceCleanup
    {
        bool all = false;
        QStringList keys;
    };
    // One transaction of an index's rows. `fresh`: the old index (and its mark) dropped and the
    // tables made anew first; `last`: the index marked complete after the rows. On any failure
    // nothing of the piece is kept. False when a later piece finds the index built whole meanwhile
    // over another connection (and writes nothing).
    [[nodiscard]] bool writeIndexPiece(const Store &store, bool fresh, bool last,
                                       const std::function<void(const IndexRowSink &)> &eachRow,
                                       const IndexPieceCleanup &cleanup);
    // The open stores take a committed change: their copies, kept values and signals.
    void adoptCommitted(const QList<StoreChange> &changes);
    void noteWrittenDuringBuilds(const QString &name, const QMap<QString, QByteArray> &entries,
                                 const QStringList &removed, bool clearAll);
    void exec(const char *sql);
    [[nodiscard]] QString lastError() const;
    [[noreturn]] void fail(const QString &what, int rc) const;

    QString m_path;
    sqlite3 *m_db = nullptr;
    int m_busyTimeoutMs = 250;
    bool m_live = false; // counted among the connections to the data folder's database
    QHash<QString, Store *> m_stores;
    QHash<QString, sqlite3_stmt *> m_statements;
    QHash<QString, int> m_indexed; // stores whose index is complete -> its indexer's version
    QHash<const Store *, StoreIndexer> m_indexers;
    QSet<const Store *> m_indexChecked; // checked (or built) since the store was opened
    // Stores whose index is being built off this thread -> what each build must index afresh.
    QHash<QString, QList<std::shared_ptr<WrittenMeanwhile>>> m_buildsInFlight;
    std::shared_ptr<int> m_life = std::make_shared<int>(0); // watched by tasks that outlive a wait
    std::vector<std::unique_ptr<Store>> m_owned; // closed stores stay valid objects until here ends
};
