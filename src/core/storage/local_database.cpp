/*
 * Keeps named key-value stores as tables of one SQLite file, sealed under a cipher or plain, with
 * an optional index of entries and terms beside each. Changes are committed to the file first,
 * then open stores are brought in line and signal them. Large changes and index builds can run on
 * a worker with its own connection, and the live connection adopts their result. These paths share
 * the cached statements, the versions of kept indexes, the builds in flight and a process-wide
 * count of connections per file, which decides when a rebuilt file may be swapped in.
 */
#include "core/storage/local_database.h"

#include "core/storage/atomic_step.h"
#include "core/storage/file_swap.h"
#include "core/storage/store_cipher.h"
#include "core/storage/store_error.h"
#include "core/utils/huge_pages.h"
#include "core/utils/release_in_background.h"
#include "core/utils/run_in_background.h"
#include "core/utils/run_in_parts.h"

#include <qcoro/qcorotimer.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Sealed into an encrypted store's row in _stores when the store is made. Opening it and getting
// this text back proves the key without touching an entry, so the test works for an empty store
// too. With another text here, existing encrypted stores would look as if written under another
// key.
const QByteArray KeyCheckText = "kavrel-store-key-check";

// The quotes are part of the result. They let forgetStatementsOf search SQL texts for the table
// "store_a" without also hitting "store_ab", because the closing quote has to match.
QString tableName(const QString &name)
{
    // Only called with validated names: [A-Za-z0-9_]+.
    return u"\"store_"_s + name + u'"';
}

// A store's table. Its values (a bill is a few kilobytes) stay on the table's own pages: the
// key-ordered tables of older builds keep at most about a kilobyte of a row in place and move
// the rest to a page of its own, which more than doubles what a month of bills writes. Both
// forms answer the same statements; a table of the older form is made anew in this one when it
// is replaced whole.
QByteArray createStoreTableSql(const QString &table, bool ifNotExists = false)
{
    return u"CREATE TABLE %1%2 (key TEXT PRIMARY KEY, value BLOB NOT NULL)"_s
        .arg(ifNotExists ? u"IF NOT EXISTS "_s : QString(), table)
        .toUtf8();
}

QString indexTable(const QString &name)
{
    return u"\"index_"_s + name + u'"';
}

QString termsTable(const QString &name)
{
    return u"\"terms_"_s + name + u'"';
}

// What an index entry is sealed to: its own key in the store's index, never a value's.
QByteArray indexData(const QString &name, const QString &key)
{
    // The length 7 counts both null bytes around the word (1 + 5 + 1). Without it the text would
    // end at its first null byte and the marker would be lost.
    return name.toUtf8() + QByteArrayView("\0index\0", 7) + key.toUtf8();
}

// An entry as stored: sealed like a value; an empty one (a store whose index holds only
// terms) stays empty, as there is nothing to hide.
QByteArray sealEntry(const StoreCipher *cipher, const QString &name, const QString &key,
                     const QByteArray &entry)
{
    return cipher && !entry.isEmpty() ? cipher->seal(entry, indexData(name, key)) : entry;
}

// A term as stored: keyed by the database key for an encrypted store, so the index shows no
// day or name in the clear.
QByteArray termTag(const StoreCipher *cipher, const QString &name, const QString &term)
{
    // The store's name goes into the text, so one term gives different tags in two stores. The
    // null byte keeps name "a" with term "bc" apart from name "ab" with term "c".
    const QByteArray text = name.toUtf8() + '\0' + term.toUtf8();
    if (!cipher)
        return text;
    // Half of the 32-byte HMAC is kept. A lookup computes the tag again and compares whole tags,
    // so an encrypted store can be asked for an exact term but not for a prefix or a range of
    // terms.
    return QMessageAuthenticationCode::hash(text, cipher->key(), QCryptographicHash::Sha256)
        .left(16);
}

StoreError::Kind kindOf(int rc)
{
    // Extended result codes are switched on for each connection, and they carry the primary code
    // in their low byte. SQLITE_CORRUPT_VTAB, 267, becomes 267 & 255 = 11, which is
    // SQLITE_CORRUPT; without the mask it would fall to the default case.
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreError::Kind::Damaged;
    case SQLITE_FULL:
        return StoreError::Kind::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return StoreError::Kind::NoWriteAccess;
    default:
        return StoreError::Kind::FileSystem;
    }
}

int &maxPageCountForTesting()
{
    // Zero stands for no limit. The value is read while a connection is being opened, so a test
    // has to set it before it makes the database.
    static int pages = 0;
    return pages;
}

std::function<void()> &beforeWriteForTesting()
{
    static std::function<void()> hook;
    return hook;
}

void runBeforeWriteHook()
{
    if (const std::function<void()> &hook = beforeWriteForTesting())
        hook();
}

void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT has SQLite take its own copy at once; the UTF-8 bytes end with this
    // function, before the statement is stepped.
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt *stmt, int index, const QByteArray &blob)
{
    // An empty array still has a non-null data pointer in Qt 6, so it is bound as a blob of length
    // zero and not as NULL. Empty index entries depend on this, as their column is declared NOT
    // NULL.
    sqlite3_bind_blob(stmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
}

QByteArray columnBlob(sqlite3_stmt *stmt, int index)
{
    // The pointer belongs to SQLite and lasts until the next step or reset, hence the copy. For
    // NULL and for an empty blob SQLite returns a null pointer with length 0, and both become an
    // empty array; the missing key check of a plain store is read this way.
    const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, index));
    return QByteArray(data, sqlite3_column_bytes(stmt, index));
}

QString columnText(sqlite3_stmt *stmt, int index)
{
    // The text is fetched before its length: sqlite3_column_text settles the UTF-8 form, and
    // sqlite3_column_bytes then counts the bytes of that form.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, index));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt, index));
}

// Resets a cached statement when the scope ends, whatever happened.
struct StatementScope
{
    sqlite3_stmt *stmt;
    ~StatementScope()
    {
        // A SELECT left in mid-step keeps its read open and stands in the way of dropping a table.
        // Clearing the bindings also lets go of memory that was bound without a copy. In a loop
        // the scope belongs inside the body, so that each row starts from a reset statement.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

// Connections of this process to each database file. A new file is swapped in for the database
// only while no connection but the one that swaps it is open; connections asked for meanwhile
// wait until the swap is over.
class ConnectionGate final
{
public:
    static ConnectionGate &instance()
    {
        // Never destroyed: connections held by other statics close at exit after it would be.
        static ConnectionGate *const gate = new ConnectionGate;
        return *gate;
    }
    void enter(const QString &file)
    {
        // The path is normalised before the lock is taken, so the time spent on the file system
        // does not hold up other threads.
        const QString path = keyOf(file);
        std::unique_lock lock(m_mutex);
        // This wait has no time limit: it ends when endSwap runs for the file. A thread that holds
        // off others and then opens a connection to the same file would therefore wait for itself.
        m_changed.wait(lock, [&] { return !m_swapping.contains(path); });
        ++m_open[path];
    }
    void leave(const QString &file)
    {
        const QString path = keyOf(file);
        const std::lock_guard lock(m_mutex);
        // The entry goes away at zero, so the table holds just the files that are open now. The
        // notice that follows wakes a swap that waits for the count to fall.
        if (--m_open[path] <= 0)
            m_open.remove(path);
        m_changed.notify_all();
    }
    // Waits (up to `wait`) until at most `allowed` connections to `path` are open, then holds off
    // new ones until endSwap. False when they stayed open.
    bool beginSwap(const QString &file, int allowed, std::chrono::milliseconds wait)
    {
        const QString path = keyOf(file);
        std::unique_lock lock(m_mutex);
        // The predicate is tested again at the time limit, so false means that connections were
        // still open or another swap was still going on. With one connection allowed and two open,
        // the wait ends when one of them leaves. The count and the mark are read and set under one
        // lock, so no connection slips in between.
        if (!m_changed.wait_for(lock, wait, [&] {
                return m_open.value(path) <= allowed && !m_swapping.contains(path);
            }))
            return false;
        m_swapping.insert(path);
        return true;
    }
    void endSwap(const QString &file)
    {
        const QString path = keyOf(file);
        const std::lock_guard lock(m_mutex);
        m_swapping.remove(path);
        // Everyone is woken because one condition serves all files and both kinds of waiter;
        // waking a single thread could pick one whose own condition still does not hold.
        m_changed.notify_all();
    }

private:
    // One file however its path is spelled.
    static QString keyOf(const QString &file)
    {
        return QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Open connections by normalised path. A path without an entry counts as zero, which is what
    // value() returns for it.
    QHash<QString, int> m_open;
    QSet<QString> m_swapping;
};

// Opens in `db` the stores a background write names, each with its cipher (kept in `ciphers`
// for as long as the stores) and its indexer.
void openWrittenStores(LocalDatabase &db,
                       const QList<LocalDatabase::BackgroundWrite::StoreOf> &stores,
                       std::vector<std::unique_ptr<StoreCipher>> &ciphers)
{
    for (const LocalDatabase::BackgroundWrite::StoreOf &store : stores) {
        const StoreCipher *cipher = nullptr;
        if (store.key) {
            // Each cipher is allocated on its own, so the raw pointer handed to the store stays
            // good when the vector grows and moves its elements.
            ciphers.push_back(std::make_unique<StoreCipher>(*store.key));
            cipher = ciphers.back().get();
        }
        Store *opened = db.openReadThroughStore(store.name, cipher);
        if (store.indexer)
            db.setIndexer(*opened, *store.indexer);
    }
}

} // namespace

LocalDatabase::LocalDatabase(const QString &folder, int busyTimeoutMs)
    : LocalDatabase(QDir(folder).filePath(QString::fromLatin1(FileName)), busyTimeoutMs, Mode::Live)
{
}

LocalDatabase::LocalDatabase(QString path, int busyTimeoutMs, Mode mode)
    : m_path(std::move(path)), m_busyTimeoutMs(busyTimeoutMs)
{
    if (mode == Mode::Live) {
        // A swap this thread started lands first: it would otherwise wait for itself.
        AtomicStep::settleInFlight();
        ConnectionGate::instance().enter(m_path);
    }
    // The destructor does not run for a constructor that throws, so the place in the gate is given
    // back here. Left behind, it would count as an open connection and block later swaps of this
    // file.
    try {
        openConnection(mode, busyTimeoutMs);
    } catch (...) {
        if (mode == Mode::Live)
            ConnectionGate::instance().leave(m_path);
        throw;
    }
    // Set last, and read by the destructor: a connection in building mode has not entered the gate
    // and must not leave it either.
    m_live = mode == Mode::Live;
}

void LocalDatabase::openConnection(Mode mode, int busyTimeoutMs)
{
    // Asked before the open, which creates a missing file. A new file is limited to its owner
    // before tables or values go into it; the permissions of an existing one are left as they are.
    const bool existed = QFileInfo::exists(m_path);
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so two threads must
    // not use one LocalDatabase at the same time. Work on other threads opens a connection of its
    // own.
    const int rc =
        sqlite3_open_v2(m_path.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite can hand back a connection even when the open fails. The message is taken from it
        // first, then it is closed, as nothing else would release it.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError(kindOf(rc), u"Cannot open the database %1: %2"_s.arg(m_path, message));
    }
    if (!existed)
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    try {
        // SQLite quietly falls back to reading when the file cannot be written; a database that
        // cannot save must not run as if it could.
        if (sqlite3_db_readonly(m_db, "main") == 1)
            throw StoreError(StoreError::Kind::NoWriteAccess,
                             u"The database %1 cannot be written"_s.arg(m_path));
        if (const int pages = maxPageCountForTesting(); pages > 0)
            exec(u"PRAGMA max_page_count=%1"_s.arg(pages).toUtf8().constData());
        if (mode == Mode::Live) {
            // With the write-ahead log, readers on other connections go on reading while one
            // connection writes. FULL has the log flushed at each commit, so that a committed
            // change outlasts a loss of power.
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=FULL");
            // Deleted and replaced values are overwritten on disk, so a migrated plain store or
            // a quarantined entry leaves no old bytes behind.
            exec("PRAGMA secure_delete=ON");
        } else {
            // Nothing reads the file until it is whole and flushed; a crash leaves only a file
            // that the next start removes.
            exec("PRAGMA main.locking_mode=EXCLUSIVE");
            exec("PRAGMA journal_mode=OFF");
            exec("PRAGMA synchronous=OFF");
            // Rows go in key order, so only the right edge of each tree is worked on: a small
            // cache is enough, and every megabyte of it is memory touched for the first time.
            exec("PRAGMA cache_size=-4096");
        }
        exec("CREATE TABLE IF NOT EXISTS _stores (name TEXT PRIMARY KEY, encrypted INTEGER NOT "
             "NULL, keycheck BLOB) WITHOUT ROWID");
        // This table keeps its row numbers, unlike its two neighbours made WITHOUT ROWID:
        // quarantinedSince uses them as a bookmark and copyFrom carries them over.
        exec("CREATE TABLE IF NOT EXISTS _quarantine (store TEXT NOT NULL, key TEXT NOT NULL, "
             "value BLOB, at TEXT NOT NULL)");
        exec("CREATE TABLE IF NOT EXISTS _indexes (store TEXT PRIMARY KEY, version INTEGER NOT "
             "NULL) WITHOUT ROWID");
        // Holds the marked version by store name. It is read anew here because swapInReplacement
        // opens a second file through the same object, whose marks may differ from those of the
        // first.
        m_indexed.clear();
        auto *marks = statement(u"SELECT store, version FROM _indexes"_s);
        // Should anything throw from here on, this scope ends before the catch block runs, so the
        // statement is reset before closeConnection finalizes it.
        StatementScope scope{marks};
        while (sqlite3_step(marks) == SQLITE_ROW)
            m_indexed.insert(columnText(marks, 0), sqlite3_column_int(marks, 1));
    } catch (...) {
        closeConnection();
        throw;
    }
}

// Statements go first, because sqlite3_close refuses to close a connection that still has prepared
// ones. The cache is emptied with them, so a later openConnection starts without pointers into the
// old connection. Closing a null connection does nothing.
void LocalDatabase::closeConnection() noexcept
{
    for (auto *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
}

LocalDatabase::~LocalDatabase()
{
    // Stores are told that they are closed before the connection goes, as they were built with a
    // reference to this database.
    for (Store *store : std::as_const(m_stores))
        store->m_open = false;
    closeConnection();
    // The gate is left after the file is closed. In the other order a waiting swap could start
    // while this connection still held the file.
    if (m_live)
        ConnectionGate::instance().leave(m_path);
}

void LocalDatabase::setMaxPageCountForTesting(int pages)
{
    maxPageCountForTesting() = pages;
}

void LocalDatabase::setBeforeWriteForTesting(std::function<void()> hook)
{
    beforeWriteForTesting() = std::move(hook);
}

// Answers false when SQLite reports damage. A check that could not run for another reason, such as
// a locked file, counts as sound, so a passing obstacle is not taken for corruption. The argument
// 1 stops the check at the first problem; a sound file gives the single row "ok".
bool LocalDatabase::quickCheck()
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return (sqlite3_errcode(m_db) & 0xff) != SQLITE_CORRUPT &&
               (sqlite3_errcode(m_db) & 0xff) != SQLITE_NOTADB;
    }
    bool sound = false;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        sound = columnText(stmt, 0) == u"ok"_s;
    else
        sound = (rc & 0xff) != SQLITE_CORRUPT && (rc & 0xff) != SQLITE_NOTADB;
    sqlite3_finalize(stmt);
    return sound;
}

bool LocalDatabase::isValidStoreName(const QString &name)
{
    // Anchored at the very end: "$" alone also matches before a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[A-Za-z0-9_]+"_s));
    // Names are put into SQL text as they stand, because a table name cannot be bound as a
    // parameter. "bills_2024" passes, while "a b" fails, and so does an empty name, since the
    // pattern asks for at least one character.
    return name.size() <= 120 && pattern.match(name).hasMatch();
}

QByteArray LocalDatabase::associatedData(const QString &name, const QString &key)
{
    // Ties a sealed value to its place: the same data must be given to open it. Valid store names
    // hold no null byte, so the first one marks where the key begins. A change to this format
    // would leave stored values unreadable.
    return name.toUtf8() + '\0' + key.toUtf8();
}

// Looks into a folder without opening a LocalDatabase, so nothing is created or changed there: the
// file is opened for reading only. A missing file means no encrypted stores.
bool LocalDatabase::hasEncryptedStores(const QString &folder)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(FileName));
    if (!QFileInfo::exists(path))
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return true; // a file we cannot read may well hold data: never treat it as empty
    }
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt *stmt = nullptr;
    bool found = false;
    const int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM _stores WHERE encrypted = 1 LIMIT 1", -1,
                                      &stmt, nullptr);
    // A prepared query answers by whether it finds a row. If it cannot be prepared, a missing
    // _stores table means that no store was ever made there; other errors, such as a file that is
    // not a database, count as encrypted data.
    if (rc == SQLITE_OK)
        found = sqlite3_step(stmt) == SQLITE_ROW;
    else
        found = !QString::fromUtf8(sqlite3_errmsg(db)).contains(u"no such table"_s);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return found;
}

QString LocalDatabase::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

void LocalDatabase::fail(const QString &what, int rc) const
{
    // The message is the connection's latest one, so this has to be called before another call on
    // the connection replaces it. The catch blocks that roll back do so after the text has been
    // taken.
    throw StoreError(kindOf(rc), u"%1: %2"_s.arg(what, lastError()));
}

void LocalDatabase::exec(const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // SQLite allocates the text, so it is copied into a QString before sqlite3_free releases
        // it. Some failures come without a text, and the general one for the code stands in.
        const QString message = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        throw StoreError(kindOf(rc), message);
    }
}

// One statement is kept for each SQL text and belongs to the cache, so callers reset it through a
// StatementScope and do not finalize it. Two loops over the same text at once would step the same
// statement and disturb each other; scanRows prepares its own for that reason.
sqlite3_stmt *LocalDatabase::statement(const QString &sql)
{
    if (auto *cached = m_statements.value(sql))
        return cached;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(u"Preparing a database statement failed"_s, rc);
    m_statements.insert(sql, stmt);
    return stmt;
}

void LocalDatabase::forgetStatementsOf(const QString &table)
{
    // A table cannot be dropped or renamed while statements on it are prepared.
    for (auto it = m_statements.begin(); it != m_statements.end();) {
        // Works on the quoted table name, so tables with a longer name are spared. A pointer
        // obtained from statement() for this table is dangling afterwards and has to be fetched
        // again.
        if (it.key().contains(table)) {
            sqlite3_finalize(it.value());
            it = m_statements.erase(it);
        } else {
            ++it;
        }
    }
}

void LocalDatabase::begin()
{
    // IMMEDIATE takes the write lock at the start. Waiting for another writer, up to the busy
    // timeout, then happens here and not halfway through, where a transaction that began as a read
    // could be refused. Transactions do not nest: a second BEGIN fails.
    exec("BEGIN IMMEDIATE");
}

void LocalDatabase::commit()
{
    exec("COMMIT");
}

void LocalDatabase::rollback() noexcept
{
    // After some errors, a full disk for one, SQLite may have ended the transaction by itself, and
    // a ROLLBACK would then be an error. The test also makes this call harmless where no
    // transaction was begun, as for a single write in writeEntries.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

LocalDatabase::StoreInfo LocalDatabase::storeInfo(const QString &name)
{
    auto *stmt = statement(u"SELECT encrypted, keycheck FROM _stores WHERE name = ?"_s);
    StatementScope scope{stmt};
    bindText(stmt, 1, name);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return {true, sqlite3_column_int(stmt, 0) != 0, columnBlob(stmt, 1)};
    if (rc != SQLITE_DONE)
        fail(u"Reading the list of boxes failed"_s, rc);
    return {};
}

QList<QPair<QString, QByteArray>> LocalDatabase::readRows(const QString &name)
{
    auto *stmt = statement(u"SELECT key, value FROM %1 ORDER BY key"_s.arg(tableName(name)));
    StatementScope scope{stmt};
    QList<QPair<QString, QByteArray>> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows.append({columnText(stmt, 0), columnBlob(stmt, 1)});
    // The loop ends on the last row and on an error alike. Without this test a read broken off
    // halfway would pass for the whole store.
    if (rc != SQLITE_DONE)
        fail(u"Reading box \"%1\" failed"_s.arg(name), rc);
    return rows;
}

// Loads a whole store into memory in three stages: the key check, the opening of its entries and,
// where asked for, recovery. An unknown name is created. A store that is open already is returned
// as it is, and the cipher and flags of the second call have no effect.
Store *LocalDatabase::openStore(const QString &name, const StoreCipher *cipher, bool recovery,
                                WrongKey onWrongKey)
{
    if (!isValidStoreName(name))
        throw StoreError(StoreError::Kind::InvalidName,
                         u"\"%1\" is not a valid box name"_s.arg(name));
    if (Store *open = m_stores.value(name))
        return open;

    const QByteArray checkData = associatedData(name, u"\x01keycheck"_s);
    StoreInfo info = storeInfo(name);
    if (!info.exists)
        return createStore(name, cipher, false);

    if (info.encrypted && !cipher)
        throw StoreError(StoreError::Kind::Unreadable,
                         u"Box \"%1\" is encrypted and cannot be read as plain text"_s.arg(name));
    if (!info.encrypted && cipher)
        throw StoreError(StoreError::Kind::Unreadable, u"Box \"%1\" is not encrypted"_s.arg(name));

    // A plain store has no key to check and counts as matching. For an encrypted one a failed open
    // does not equal the expected text, so both a wrong key and a damaged check land here as
    // false.
    const bool keyMatches = !cipher || cipher->open(info.keyCheck, checkData) == KeyCheckText;
    if (!keyMatches && !recovery)
        throw StoreError(StoreError::Kind::WrongKey,
                         u"Box \"%1\" was written under another key"_s.arg(name));

    const auto rows = readRows(name);
    QMap<QString, QByteArray> entries;
    QList<QPair<QString, QByteArray>> unreadable;
    for (const auto &[key, stored] : rows) {
        if (!cipher) {
            entries.insert(key, stored);
            continue;
        }
        // Failures are collected instead of thrown at once, so the error can state how many there
        // are, and recovery can tell a few bad entries from a key that opens nothing.
        if (auto plain = cipher->open(stored, associatedData(name, key)))
            entries.insert(key, *plain);
        else
            unreadable.append({key, stored});
    }

    if (!unreadable.isEmpty() && !recovery)
        throw StoreError(StoreError::Kind::Unreadable,
                         u"Box \"%1\" has %2 unreadable entries (first: \"%3\")"_s.arg(
                             name, QString::number(unreadable.size()), unreadable.first().first));

    // A wrong key makes every entry unreadable. Recovery would then empty the whole store, so it
    // is refused: that is a key problem, not damage. Stores whose owner can live with losing
    // them (a cache of secrets kept elsewhere too) may set everything aside and go on.
    if (!keyMatches && entries.isEmpty() && onWrongKey == WrongKey::Refuse)
        throw StoreError(StoreError::Kind::WrongKey,
                         u"Box \"%1\" cannot be read with this database key"_s.arg(name));

    // Recovery starts here. A mismatched key check is reason enough even when the entries that are
    // there all open: the check then has to be renewed.
    if (!unreadable.isEmpty() || !keyMatches) {
        // Entries that fail to open on a damaged file are not to be set aside: the file needs
        // repair, and nothing is written to it.
        if (!quickCheck())
            throw StoreError(StoreError::Kind::Damaged,
                             u"The database %1 failed its integrity check"_s.arg(m_path));
        // The copy into _quarantine and the removal from the store are one transaction, so a crash
        // leaves an entry in one place or the other. The bytes are set aside as they were stored,
        // still sealed.
        begin();
        try {
            const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
            auto *keep =
                statement(u"INSERT INTO _quarantine (store, key, value, at) VALUES (?, ?, ?, ?)"_s);
            auto *drop = statement(u"DELETE FROM %1 WHERE key = ?"_s.arg(tableName(name)));
            for (const auto &[key, stored] : std::as_const(unreadable)) {
                {
                    StatementScope scope{keep};
                    bindText(keep, 1, name);
                    bindText(keep, 2, key);
                    bindBlob(keep, 3, stored);
                    bindText(keep, 4, now);
                    if (const int rc = sqlite3_step(keep); rc != SQLITE_DONE)
                        fail(u"Setting aside an unreadable entry failed"_s, rc);
                }
                StatementScope scope{drop};
                bindText(drop, 1, key);
                if (const int rc = sqlite3_step(drop); rc != SQLITE_DONE)
                    fail(u"Dropping an unreadable entry failed"_s, rc);
            }
            // What remains in the store opens under this key, so the check is sealed anew with it.
            // Otherwise the next open without recovery would be refused.
            if (!keyMatches) {
                auto *stmt = statement(u"UPDATE _stores SET keycheck = ? WHERE name = ?"_s);
                StatementScope scope{stmt};
                bindBlob(stmt, 1, cipher->seal(KeyCheckText, checkData));
                bindText(stmt, 2, name);
                if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE)
                    fail(u"Renewing the key check failed"_s, rc);
            }
            commit();
        } catch (...) {
            rollback();
            throw;
        }
        qWarning().noquote()
            << u"⚠️ Box \"%1\" recovered: %2 unreadable entries set aside, %3 kept"_s.arg(name)
                   .arg(unreadable.size())
                   .arg(entries.size());
    }

    auto owned = std::unique_ptr<Store>(new Store(*this, name, cipher, std::move(entries)));
    Store *store = owned.get();
    // Ownership stays here even after closeStore has taken the name out of m_stores, so a pointer
    // a caller still holds leads to a closed store and not to freed memory.
    m_owned.push_back(std::move(owned));
    m_stores.insert(name, store);
    return store;
}

// The table and its row in _stores are made in one transaction. IF NOT EXISTS accepts a table that
// is there without a row. The store object is built after the commit, so a failure leaves no
// half-registered store in memory.
Store *LocalDatabase::createStore(const QString &name, const StoreCipher *cipher, bool readThrough)
{
    const QByteArray checkData = associatedData(name, u"\x01keycheck"_s);
    begin();
    try {
        exec(createStoreTableSql(tableName(name), true).constData());
        auto *stmt =
            statement(u"INSERT INTO _stores (name, encrypted, keycheck) VALUES (?, ?, ?)"_s);
        StatementScope scope{stmt};
        bindText(stmt, 1, name);
        sqlite3_bind_int(stmt, 2, cipher ? 1 : 0);
        if (cipher)
            bindBlob(stmt, 3, cipher->seal(KeyCheckText, checkData));
        else
            sqlite3_bind_null(stmt, 3);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE)
            fail(u"Creating box \"%1\" failed"_s.arg(name), rc);
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    auto owned = std::unique_ptr<Store>(new Store(*this, name, cipher, {}, readThrough));
    Store *store = owned.get();
    m_owned.push_back(std::move(owned));
    m_stores.insert(name, store);
    return store;
}

// Checks the key but reads no entry, so opening costs the same for a large store as for a small
// one. An entry that cannot be opened therefore shows when it is read, not here, and there is no
// recovery. A store already open under the name is returned, even one that holds a copy in memory.
Store *LocalDatabase::openReadThroughStore(const QString &name, const StoreCipher *cipher)
{
    if (!isValidStoreName(name))
        throw StoreError(StoreError::Kind::InvalidName,
                         u"\"%1\" is not a valid box name"_s.arg(name));
    if (Store *open = m_stores.value(name))
        return open;
    const StoreInfo info = storeInfo(name);
    if (!info.exists)
        return createStore(name, cipher, true);
    if (info.encrypted && !cipher)
        throw StoreError(StoreError::Kind::Unreadable,
                         u"Box \"%1\" is encrypted and cannot be read as plain text"_s.arg(name));
    if (!info.encrypted && cipher)
        throw StoreError(StoreError::Kind::Unreadable, u"Box \"%1\" is not encrypted"_s.arg(name));
    if (cipher &&
        cipher->open(info.keyCheck, associatedData(name, u"\x01keycheck"_s)) != KeyCheckText)
        throw StoreError(StoreError::Kind::WrongKey,
                         u"Box \"%1\" was written under another key"_s.arg(name));
    auto owned = std::unique_ptr<Store>(new Store(*this, name, cipher, {}, true));
    Store *store = owned.get();
    m_owned.push_back(std::move(owned));
    m_stores.insert(name, store);
    return store;
}

// Returns the bytes as stored, so a sealed value is still sealed. No value means that the key is
// missing; an empty array is a value that is there and empty.
std::optional<QByteArray> LocalDatabase::readValue(const QString &name, const QString &key)
{
    auto *stmt = statement(u"SELECT value FROM %1 WHERE key = ?"_s.arg(tableName(name)));
    StatementScope scope{stmt};
    bindText(stmt, 1, key);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return columnBlob(stmt, 0);
    if (rc != SQLITE_DONE)
        fail(u"Reading box \"%1\" failed"_s.arg(name), rc);
    return std::nullopt;
}

QStringList LocalDatabase::readKeys(const QString &name)
{
    return collectKeys(statement(u"SELECT key FROM %1 ORDER BY key"_s.arg(tableName(name))),
                       u"Reading box \"%1\" failed"_s.arg(name));
}

QStringList LocalDatabase::collectKeys(sqlite3_stmt *stmt, const QString &failure)
{
    StatementScope scope{stmt};
    QStringList keys;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        keys.append(columnText(stmt, 0));
    if (rc != SQLITE_DONE)
        fail(failure, rc);
    return keys;
}

// Passes rows to the visitor one at a time, still in their stored form, so a large store need not
// fit in memory. The visitor ends the scan by answering false.
void LocalDatabase::scanRows(const QString &name, bool descending,
                             const std::function<bool(const QString &, const QByteArray &)> &visit)
{
    // A statement of its own, so a visitor may read (or scan) other stores meanwhile.
    const QByteArray sql = u"SELECT key, value FROM %1 ORDER BY key %2"_s
                               .arg(tableName(name), descending ? u"DESC"_s : u"ASC"_s)
                               .toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr);
        rc != SQLITE_OK)
        fail(u"Reading box \"%1\" failed"_s.arg(name), rc);
    // Finalizes the statement on each way out: the early return, a failed read and an exception
    // thrown by the visitor.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(stmt, &sqlite3_finalize);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!visit(columnText(stmt, 0), columnBlob(stmt, 1)))
            return;
    }
    if (rc != SQLITE_DONE)
        fail(u"Reading box \"%1\" failed"_s.arg(name), rc);
}

Store *LocalDatabase::openedStore(const QString &name) const
{
    return m_stores.value(name);
}

// A name that is not open is ignored. The store leaves m_stores before the signal goes out, so a
// handler that opens the same name gets a new object. Its indexer goes too and has to be set again
// after the next open.
void LocalDatabase::closeStore(const QString &name)
{
    AtomicStep::settleInFlight(); // a background commit lands before anything else is written
    Store *store = m_stores.take(name);
    if (!store)
        return;
    store->m_open = false;
    store->m_entries.clear();
    store->m_decoded.clear();
    m_indexers.remove(store);
    m_indexChecked.remove(store);
    emit store->closed();
}

// The order matters: the store is closed, statements on its table are finalized, and then the drop
// runs. The data table, the index and the row in _stores go in one transaction.
void LocalDatabase::deleteStore(const QString &name)
{
    AtomicStep::settleInFlight(); // a background commit lands before anything else is written
    if (!isValidStoreName(name))
        throw StoreError(StoreError::Kind::InvalidName,
                         u"\"%1\" is not a valid box name"_s.arg(name));
    closeStore(name);
    const QString prefix = tableName(name);
    forgetStatementsOf(prefix);
    begin();
    try {
        exec(u"DROP TABLE IF EXISTS %1"_s.arg(prefix).toUtf8().constData());
        dropIndexTables(name);
        auto *stmt = statement(u"DELETE FROM _stores WHERE name = ?"_s);
        StatementScope scope{stmt};
        bindText(stmt, 1, name);
        if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE)
            fail(u"Deleting box \"%1\" failed"_s.arg(name), rc);
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    // Changed after the commit, so that a rolled-back deletion leaves memory in line with the
    // index that is still there.
    m_indexed.remove(name);
}

// Expects to run inside the caller's transaction. It deletes the mark in the file but leaves
// m_indexed alone; the caller updates that once the outcome is known.
void LocalDatabase::dropIndexTables(const QString &name)
{
    forgetStatementsOf(indexTable(name));
    forgetStatementsOf(termsTable(name));
    exec(u"DROP TABLE IF EXISTS %1"_s.arg(indexTable(name)).toUtf8().constData());
    exec(u"DROP TABLE IF EXISTS %1"_s.arg(termsTable(name)).toUtf8().constData());
    auto *mark = statement(u"DELETE FROM _indexes WHERE store = ?"_s);
    StatementScope scope{mark};
    bindText(mark, 1, name);
    if (const int rc = sqlite3_step(mark); rc != SQLITE_DONE)
        fail(u"Dropping the index of box \"%1\" failed"_s.arg(name), rc);
}

// The reference points into m_indexers and lasts only while the store's entry stays there. Code
// that runs on after closeStore or a pause needs a copy.
const StoreIndexer &LocalDatabase::indexerOf(const Store &store) const
{
    const auto it = m_indexers.constFind(&store);
    if (it == m_indexers.constEnd())
        throw StoreError(StoreError::Kind::Unreadable,
                         u"Box \"%1\" keeps no index"_s.arg(store.name()));
    return *it;
}

bool LocalDatabase::hasIndexer(const Store &store) const
{
    return m_indexers.contains(&store);
}

// An index counts when its mark has the version of the present indexer. A mark of 2 beside an
// indexer of version 3 fails, so changing what an indexer produces calls for a new version number.
// A missing mark reads as -1.
bool LocalDatabase::indexKept(const Store &store) const
{
    const auto it = m_indexers.constFind(&store);
    return it != m_indexers.constEnd() && m_indexed.value(store.name(), -1) == it->version;
}

// Replaces an earlier indexer and forgets that the index was checked, so the next query compares
// versions again. Reading at most one key is enough to learn whether the table is empty.
void LocalDatabase::setIndexer(Store &store, StoreIndexer indexer)
{
    store.ensureOpen();
    m_indexers.insert(&store, std::move(indexer));
    m_indexChecked.remove(&store);
    // A new store starts with its (empty) index, so its first values are indexed as written.
    if (!m_indexed.contains(store.name()) && readKeysFrom(tableName(store.name()), 1).isEmpty())
        rebuildIndex(store);
}

void LocalDatabase::ensureIndex(const Store &store)
{
    if (m_indexChecked.contains(&store))
        return;
    attachIndex(store);
    // Noted after attachIndex has returned, so a failed check or build is tried again by the next
    // query.
    m_indexChecked.insert(&store);
}

void LocalDatabase::prepareIndex(const Store &store)
{
    store.ensureOpen();
    (void)indexerOf(store);
    ensureIndex(store);
}

// Answers with the stored index, corrected by what the store still holds back in m_held. There a
// key with a value is a pending write and a key without one a pending removal. With a and b
// stored, b removed and c written, the result is a and c.
QList<QPair<QString, QByteArray>> LocalDatabase::indexEntries(const Store &store)
{
    store.ensureOpen();
    const StoreIndexer &indexer = indexerOf(store);
    ensureIndex(store);
    auto rows = readIndex(store);
    // No rows at all, as opposed to an empty list, means that a sealed entry did not open. The
    // index can be derived from the values, so it is rebuilt once; a second failure is reported as
    // damage.
    if (!rows) {
        qWarning().noquote() << u"⚠️ The index of box \"%1\" is damaged — building it again"_s
                                    .arg(store.name());
        rebuildIndex(store);
        rows = readIndex(store);
        if (!rows)
            throw StoreError(StoreError::Kind::Damaged,
                             u"The index of box \"%1\" cannot be read"_s.arg(store.name()));
    }
    if (store.m_held.isEmpty())
        return std::move(*rows);
    // The map puts pending keys in their place among the stored ones and lets a pending value
    // replace the stored entry of the same key.
    QMap<QString, QByteArray> merged;
    for (auto &[key, entry] : *rows)
        merged.insert(key, entry);
    for (auto it = store.m_held.cbegin(); it != store.m_held.cend(); ++it) {
        if (*it)
            merged.insert(it.key(), indexer.index(it.key(), **it).entry);
        else
            merged.remove(it.key());
    }
    QList<QPair<QString, QByteArray>> result;
    result.reserve(merged.size());
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        result.append({it.key(), it.value()});
    return result;
}

// The term table answers for stored values, and pending writes are then laid over it. If a and b
// have the term, and pending writes take it from a and give it to c, the answer is b and c.
QStringList LocalDatabase::keysWithTerm(const Store &store, const QString &term)
{
    store.ensureOpen();
    const StoreIndexer &indexer = indexerOf(store);
    ensureIndex(store);
    QStringList keys = readTermKeys(store, term);
    if (store.m_held.isEmpty())
        return keys;
    for (auto it = store.m_held.cbegin(); it != store.m_held.cend(); ++it) {
        // Taken out first whatever the pending value holds: it may have lost the term, and if it
        // still has it, the append below must not list the key twice.
        keys.removeAll(it.key());
        if (*it && indexer.index(it.key(), **it).terms.contains(term))
            keys.append(it.key());
    }
    keys.sort();
    return keys;
}

QStringList LocalDatabase::readKeysFrom(const QString &table, int limit)
{
    // The sign picks the end of the table: 1 gives the first key, -1 the last. The limit is the
    // number without its sign.
    return collectKeys(
        statement(u"SELECT key FROM %1 ORDER BY key %2 LIMIT %3"_s.arg(
            table, limit < 0 ? u"DESC"_s : u"ASC"_s, QString::number(std::abs(limit)))),
        u"Reading %1 failed"_s.arg(table));
}

bool LocalDatabase::indexSound(const Store &store)
{
    const QString &name = store.name();
    // The tests go from cheap to dear, and each runs only if the one before it passed. The table
    // test must come before the reads, which would throw if an index table were missing.
    bool sound = indexKept(store);
    if (sound) {
        auto *tables = statement(
            u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (?, ?)"_s);
        StatementScope scope{tables};
        // Here the names are bound without quotes, because sqlite_master lists them as plain text.
        bindText(tables, 1, u"index_"_s + name);
        bindText(tables, 2, u"terms_"_s + name);
        sound = sqlite3_step(tables) == SQLITE_ROW && sqlite3_column_int(tables, 0) == 2;
    }
    if (sound) {
        // An entry per value: both sides start and end at the same keys. (Counting them would
        // read a store of 700,000 movements whole at every start.)
        const auto ends = [this](const QString &table) {
            return readKeysFrom(table, 1) + readKeysFrom(table, -1);
        };
        // With values a, b and c the ends are a and c; an index that stops at b gives a and b and
        // is rebuilt. A store of one key gives that key twice, and an empty store gives two empty
        // lists, which match.
        sound = ends(indexTable(name)) == ends(tableName(name));
    }
    return sound;
}

void LocalDatabase::attachIndex(const Store &store)
{
    if (!indexSound(store))
        rebuildIndex(store);
}

// Must run in the caller's transaction. One table holds an entry per value, the other a row per
// term and key, ordered by term so that a lookup reads neighbouring rows.
void LocalDatabase::createIndexTables(const QString &name)
{
    dropIndexTables(name);
    exec(u"CREATE TABLE %1 (key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID"_s
             .arg(indexTable(name))
             .toUtf8()
             .constData());
    exec(u"CREATE TABLE %1 (term BLOB NOT NULL, key TEXT NOT NULL, PRIMARY KEY (term, key)) "
         "WITHOUT ROWID"_s.arg(termsTable(name))
             .toUtf8()
             .constData());
    // The term table is ordered by term, so finding the rows of one key would mean reading all of
    // it. This index serves the deletion of a value's terms when the value is rewritten or
    // removed.
    exec(u"CREATE INDEX \"termsby_%1\" ON %2 (key)"_s.arg(name, termsTable(name))
             .toUtf8()
             .constData());
}

// The mark declares the index complete for this version, so it belongs in the same transaction as
// the last of its rows. A mark committed earlier would let a half-built index be used after a
// stop.
void LocalDatabase::markIndexed(const QString &name, int version)
{
    auto *mark = statement(u"INSERT OR REPLACE INTO _indexes (store, version) VALUES (?, ?)"_s);
    StatementScope scope{mark};
    bindText(mark, 1, name);
    sqlite3_bind_int(mark, 2, version);
    if (const int rc = sqlite3_step(mark); rc != SQLITE_DONE)
        fail(u"Indexing box \"%1\" failed"_s.arg(name), rc);
}

// Builds the index without holding this thread for long. A worker reads the values and makes the
// rows, this thread writes them in pieces, and the last piece repairs what changed in between. Any
// pause can end with the store closed or the database gone, so both are tested after it.
QCoro::Task<> LocalDatabase::prepareIndexInBackground(const Store &store)
{
    store.ensureOpen();
    // A copy and not the reference, since the worker uses it and the store may be closed while the
    // build is going on.
    const StoreIndexer indexer = indexerOf(store);
    if (m_indexChecked.contains(&store))
        co_return;
    if (indexSound(store)) {
        m_indexChecked.insert(&store);
        co_return;
    }
    const QString name = store.name();
    const QString folder = QFileInfo(m_path).absolutePath();
    const std::optional<QByteArray> key =
        store.m_cipher ? std::optional(store.m_cipher->key()) : std::nullopt;
    auto written = std::make_shared<WrittenMeanwhile>();
    // Registered before the worker starts to read. A write that the worker's scan misses is
    // thereby noted, and the last piece indexes it again.
    m_buildsInFlight[name].append(written);
    const std::weak_ptr<int> alive = m_life; // the database may end while the build runs
    // Ends the watch on writes. It may be called twice, as the catch block below does after the
    // regular call: a missing entry is ignored. It uses the database, so it must not run once that
    // is gone.
    const auto unwatch = [this, name, written] {
        auto it = m_buildsInFlight.find(name);
        if (it == m_buildsInFlight.end())
            return;
        it->removeOne(written);
        if (it->isEmpty())
            m_buildsInFlight.erase(it);
    };

    // Every object of this connection is made and ended on the worker.
    auto work = [folder, name, key, indexer] {
        LocalDatabase db(folder, 5000);
        const std::unique_ptr<StoreCipher> cipher =
            key ? std::make_unique<StoreCipher>(*key) : nullptr;
        (void)db.openReadThroughStore(name, cipher.get());
        QMap<QString, BuiltIndexRow> rows;
        db.scanRows(name, false, [&](const QString &valueKey, const QByteArray &stored) {
            const std::optional<QByteArray> json =
                cipher ? cipher->open(stored, associatedData(name, valueKey)) : stored;
            // A value that cannot be read still has its (empty) entry: one entry per value.
            const StoreIndexEntry entry = json ? indexer.index(valueKey, *json) : StoreIndexEntry{};
            BuiltIndexRow row{sealEntry(cipher.get(), name, valueKey, entry.entry), {}};
            for (const QString &term : entry.terms)
                row.terms.append(termTag(cipher.get(), name, term));
            rows.insert(valueKey, std::move(row));
            return true;
        });
        return rows;
    };
    QMap<QString, BuiltIndexRow> rows;
    std::exception_ptr error;
    try {
        QCoro::Task<QMap<QString, BuiltIndexRow>> building =
            runInBackground(std::move(work), u"Index "_s + name);
        rows = co_await std::move(building);
    } catch (...) {
        error = std::current_exception();
    }
    // The first thing after the wait, even before a caught error is looked at: the database may
    // have ended, and from here on its members are used.
    if (alive.expired())
        co_return;
    if (error) {
        unwatch();
        std::rethrow_exception(error);
    }
    // Written a piece a turn, each piece a transaction of its own that holds this thread for a few
    // milliseconds, not the whole index at once. Only the last piece marks the index complete, so
    // a stop between two pieces leaves it to be built again; until then the build stays watched,
    // and what was written to the store meanwhile is indexed afresh by the last piece.
    bool started = false; // the first piece has dropped the old index and made the tables anew
    // Closed meanwhile, or checked by a read that could not wait (and built whole then).
    const auto overtaken = [&] {
        // The first piece takes the store's mark away. If one is there again later, somebody has
        // built the index whole, and more pieces would only overwrite it. The reference to the
        // store stays usable after a close, because closed stores remain owned by the database.
        return !store.isOpen() || m_indexChecked.contains(&store) || !m_indexers.contains(&store) ||
               (started && m_indexed.contains(name));
    };
    auto next = rows.cbegin();
    qsizetype left = rows.size();
    try {
        // Strictly greater, so the last piece has rows left to write whenever there are any. With
        // pieces of 100, 250 rows go as 100, 100 and 50, and 200 rows as 100 and 100.
        while (left > IndexPieceRows) {
            if (overtaken()) {
                unwatch();
                co_return;
            }
            // Moves the shared iterator on, so the next piece continues where this one ended. The
            // loop condition guarantees that enough rows are left.
            const auto piece = [&](const IndexRowSink &write) {
                for (qsizetype n = 0; n < IndexPieceRows; ++n, ++next)
                    write(next.key(), next.value());
            };
            if (!writeIndexPiece(store, !started, false, piece, IndexPieceCleanup{})) {
                unwatch();
                co_return;
            }
            started = true;
            left -= IndexPieceRows;
            // A pause of zero length hands control back to the event loop, so waiting events are
            // handled between two pieces.
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(pause);
            if (alive.expired())
                co_return;
        }
        // A background commit lands now, its keys noted, before the build stops being watched.
        AtomicStep::settleInFlight();
        if (overtaken()) {
            unwatch();
            co_return;
        }
        // No pause lies between here and the last piece, so no write on this thread can fall
        // between the end of the watch and the use of what it noted.
        unwatch();
        // Logs only if there were earlier pieces; an index written in one go is reported by
        // writeIndexPiece itself.
        if (writeLastIndexPiece(store, !started, next, rows.cend(), *written) && started)
            qInfo().noquote()
                << u"🗂️ Index of box \"%1\" built (%2 entries, in pieces)"_s.arg(name).arg(
                       rows.size());
    } catch (...) {
        unwatch();
        throw;
    }
    releaseInBackground(std::move(rows));
}

// Writes the remaining rows and sets right what the worker's scan could not know. If b was
// rewritten and c removed after the scan of a, b and c, then b and c are dropped from the index, a
// is written as scanned and b from its present value.
bool LocalDatabase::writeLastIndexPiece(const Store &store, bool fresh,
                                        QMap<QString, BuiltIndexRow>::const_iterator from,
                                        QMap<QString, BuiltIndexRow>::const_iterator end,
                                        const WrittenMeanwhile &written)
{
    const QString &name = store.name();
    const StoreIndexer &indexer = indexerOf(store);
    const StoreCipher *cipher = store.m_cipher;
    // What was written after the snapshot is indexed as it is stored now; after a clear, that is
    // all the store holds.
    QMap<QString, BuiltIndexRow> afresh;
    for (const QString &key : written.keys) {
        // A key without a value was removed meanwhile. It gets no new row, and the cleanup drops
        // the one that an earlier piece may have written.
        const std::optional<QByteArray> stored = readValue(name, key);
        if (!stored)
            continue;
        const std::optional<QByteArray> json =
            cipher ? cipher->open(*stored, associatedData(name, key)) : stored;
        const StoreIndexEntry entry = json ? indexer.index(key, *json) : StoreIndexEntry{};
        BuiltIndexRow row{sealEntry(cipher, name, key, entry.entry), {}};
        for (const QString &term : entry.terms)
            row.terms.append(termTag(cipher, name, term));
        afresh.insert(key, std::move(row));
    }
    IndexPieceCleanup cleanup;
    // After a clear the scanned rows describe values that are gone. Both tables are emptied, and
    // the rows made afresh are the whole index.
    cleanup.all = written.cleared;
    if (!written.cleared)
        cleanup.keys = QStringList(written.keys.cbegin(), written.keys.cend());
    return writeIndexPiece(
        store, fresh, true,
        [&](const IndexRowSink &write) {
            if (!written.cleared)
                for (auto it = from; it != end; ++it)
                    if (!written.keys.contains(it.key()))
                        write(it.key(), it.value());
            for (auto it = afresh.cbegin(); it != afresh.cend(); ++it)
                write(it.key(), it.value());
        },
        cleanup);
}

// Builds the index in one transaction on the calling thread, for queries that cannot wait. Rows go
// from the scan straight into the index, so they are not gathered in memory first.
void LocalDatabase::rebuildIndex(const Store &store)
{
    AtomicStep::settleInFlight(); // a background commit lands before anything else is written
    const QString &name = store.name();
    const StoreIndexer &indexer = indexerOf(store);
    const StoreCipher *cipher = store.m_cipher;
    writeWholeIndex(store, [&](const IndexRowSink &write) {
        scanRows(name, false, [&](const QString &key, const QByteArray &stored) {
            const std::optional<QByteArray> json =
                cipher ? cipher->open(stored, associatedData(name, key)) : stored;
            // A value that cannot be read still has its (empty) entry: one entry per value.
            const StoreIndexEntry entry = json ? indexer.index(key, *json) : StoreIndexEntry{};
            BuiltIndexRow row{sealEntry(cipher, name, key, entry.entry), {}};
            for (const QString &term : entry.terms)
                row.terms.append(termTag(cipher, name, term));
            write(key, row);
            return true;
        });
    });
}

void LocalDatabase::writeWholeIndex(const Store &store,
                                    const std::function<void(const IndexRowSink &)> &eachRow)
{
    // The result can be dropped: writeIndexPiece answers false only for a piece that is not fresh,
    // and this one is.
    static_cast<void>(writeIndexPiece(store, true, true, eachRow, IndexPieceCleanup{}));
}

// Writes rows in one transaction. A fresh piece makes the tables anew and a last one sets the
// mark; a small index does both at once. The cleanup applies to a piece that is not fresh, since
// new tables have nothing to clean. False means that another connection finished the index first.
bool LocalDatabase::writeIndexPiece(const Store &store, bool fresh, bool last,
                                    const std::function<void(const IndexRowSink &)> &eachRow,
                                    const IndexPieceCleanup &cleanup)
{
    AtomicStep::settleInFlight(); // a background commit lands before anything else is written
    const QString &name = store.name();
    const StoreIndexer &indexer = indexerOf(store);
    int entries = 0;
    begin();
    try {
        if (!fresh) {
            // Built whole meanwhile over another connection: the pieces end here.
            auto *mark = statement(u"SELECT version FROM _indexes WHERE store = ?"_s);
            StatementScope scope{mark};
            bindText(mark, 1, name);
            // The first piece deleted the mark with the old index, so a mark found now was set by
            // someone else. The write lock is held already, which keeps this answer true until the
            // transaction ends.
            if (sqlite3_step(mark) == SQLITE_ROW) {
                const int version = sqlite3_column_int(mark, 0);
                rollback();
                m_indexed.insert(name, version);
                return false;
            }
        }
        if (fresh) {
            createIndexTables(name);
        } else if (cleanup.all) {
            exec(u"DELETE FROM %1"_s.arg(indexTable(name)).toUtf8().constData());
            exec(u"DELETE FROM %1"_s.arg(termsTable(name)).toUtf8().constData());
        } else if (!cleanup.keys.isEmpty()) {
            auto *dropEntry = statement(u"DELETE FROM %1 WHERE key = ?"_s.arg(indexTable(name)));
            // Terms have to be deleted by key: the insert below replaces an entry under its key,
            // but terms that the new value no longer has would stay behind.
            auto *dropTerms = statement(u"DELETE FROM %1 WHERE key = ?"_s.arg(termsTable(name)));
            for (const QString &key : cleanup.keys)
                for (auto *stmt : {dropEntry, dropTerms}) {
                    StatementScope scope{stmt};
                    bindText(stmt, 1, key);
                    if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE)
                        fail(u"Indexing box \"%1\" failed"_s.arg(name), rc);
                }
        }
        auto *insert = statement(
            u"INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)"_s.arg(indexTable(name)));
        // A value may list the same term twice. The pair of term and key is the primary key, and
        // IGNORE lets the repeat pass without an error.
        auto *insertTerm = statement(
            u"INSERT OR IGNORE INTO %1 (term, key) VALUES (?, ?)"_s.arg(termsTable(name)));
        eachRow([&](const QString &key, const BuiltIndexRow &row) {
            {
                StatementScope scope{insert};
                bindText(insert, 1, key);
                bindBlob(insert, 2, row.entry);
                if (const int rc = sqlite3_step(insert); rc != SQLITE_DONE)
                    fail(u"Indexing box \"%1\" failed"_s.arg(name), rc);
            }
            for (const QByteArray &term : row.terms) {
                StatementScope scope{insertTerm};
                bindBlob(insertTerm, 1, term);
                bindText(insertTerm, 2, key);
                if (const int rc = sqlite3_step(insertTerm); rc != SQLITE_DONE)
                    fail(u"Indexing box \"%1\" failed"_s.arg(name), rc);
            }
            ++entries;
        });
        if (last)
            markIndexed(name, indexer.version);
        commit();
    } catch (...) {
        rollback();
        // The rollback may have removed tables made in this transaction, so statements on them are
        // dropped. Forgetting the version as well makes the next check turn to a rebuild instead
        // of relying on this index.
        forgetStatementsOf(indexTable(name));
        forgetStatementsOf(termsTable(name));
        m_indexed.remove(name);
        throw;
    }
    if (!last) {
        m_indexed.remove(name); // the mark went with the old index
        return true;
    }
    m_indexed.insert(name, indexer.version);
    m_indexChecked.insert(&store);
    if (fresh)
        qInfo().noquote() << u"🗂️ Index of box \"%1\" built (%2 entries)"_s.arg(name).arg(
            entries);
    return true;
}

// Tells two kinds of trouble apart: an entry that does not open gives no result, which the caller
// answers with a rebuild, while a failed read of the database throws.
std::optional<QList<QPair<QString, QByteArray>>> LocalDatabase::readIndex(const Store &store)
{
    const QString &name = store.name();
    auto *stmt = statement(u"SELECT key, value FROM %1 ORDER BY key"_s.arg(indexTable(name)));
    StatementScope scope{stmt};
    QList<QPair<QString, QByteArray>> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QString key = columnText(stmt, 0);
        QByteArray entry = columnBlob(stmt, 1);
        // Empty entries are stored unsealed, so there is nothing to open; trying it would make a
        // sound index look damaged.
        if (store.m_cipher && !entry.isEmpty()) {
            auto opened = store.m_cipher->open(entry, indexData(name, key));
            if (!opened)
                return std::nullopt;
            entry = std::move(*opened);
        }
        rows.append({std::move(key), std::move(entry)});
    }
    if (rc != SQLITE_DONE)
        fail(u"Reading the index of box \"%1\" failed"_s.arg(name), rc);
    return rows;
}

QStringList LocalDatabase::readTermKeys(const Store &store, const QString &term)
{
    const QString &name = store.name();
    auto *stmt =
        statement(u"SELECT key FROM %1 WHERE term = ? ORDER BY key"_s.arg(termsTable(name)));
    StatementScope scope{stmt};
    // The tag is made just as it was for the stored rows, from the same name, term and key; a
    // change in termTag must come with a rebuild of existing indexes.
    bindBlob(stmt, 1, termTag(store.m_cipher, name, term));
    QStringList keys;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        keys.append(columnText(stmt, 0));
    if (rc != SQLITE_DONE)
        fail(u"Reading the index of box \"%1\" failed"_s.arg(name), rc);
    return keys;
}

void LocalDatabase::noteWrittenDuringBuilds(const QString &name,
                                            const QMap<QString, QByteArray> &entries,
                                            const QStringList &removed, bool clearAll)
{
    // A build off this thread indexes these keys again from what they hold when it lands.
    for (const auto &written : m_buildsInFlight.value(name)) {
        // Once set this stays set, so a later ordinary write cannot hide that the store was
        // emptied during the build. Keys alone are noted, as their values are read from the table
        // at the end.
        written->cleared = written->cleared || clearAll;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            written->keys.insert(it.key());
        for (const QString &key : removed)
            written->keys.insert(key);
    }
}

// Called from several threads at once by prepareInParallel, so it works on its arguments alone and
// touches no member of the database. An indexer's function has to bear being called at the same
// time from different threads.
LocalDatabase::BuiltIndexRow LocalDatabase::buildIndexRow(const StoreIndexer &indexer,
                                                          const StoreCipher *cipher,
                                                          const QString &name, const QString &key,
                                                          const QByteArray &json)
{
    const StoreIndexEntry entry = indexer.index(key, json);
    BuiltIndexRow row{sealEntry(cipher, name, key, entry.entry), {}};
    row.terms.reserve(entry.terms.size());
    for (const QString &term : entry.terms)
        row.terms.append(termTag(cipher, name, term));
    return row;
}

void LocalDatabase::writeIndexRows(const Store *store, const QString &name,
                                   const QMap<QString, QByteArray> &plain,
                                   const QStringList &removed, bool clearAll,
                                   QStringList &marksDropped, const QList<BuiltIndexRow> *built)
{
    // Without an up-to-date index there is nothing to keep in step. A mark still in the file is
    // deleted, as the write now under way would make that index wrong; it is built again when
    // asked for. The name goes into a list because m_indexed must not change before the commit.
    if (!store || !indexKept(*store)) {
        if (m_indexed.contains(name)) {
            auto *mark = statement(u"DELETE FROM _indexes WHERE store = ?"_s);
            StatementScope scope{mark};
            bindText(mark, 1, name);
            if (const int rc = sqlite3_step(mark); rc != SQLITE_DONE)
                fail(u"Writing to box \"%1\" failed"_s.arg(name), rc);
            marksDropped.append(name);
        }
        return;
    }
    const StoreIndexer &indexer = indexerOf(*store);
    const StoreCipher *cipher = store->m_cipher;
    const QString index = indexTable(name);
    const QString terms = termsTable(name);
    if (clearAll) {
        exec(u"DELETE FROM %1"_s.arg(index).toUtf8().constData());
        exec(u"DELETE FROM %1"_s.arg(terms).toUtf8().constData());
    }
    auto *dropEntry = statement(u"DELETE FROM %1 WHERE key = ?"_s.arg(index));
    auto *dropTerms = statement(u"DELETE FROM %1 WHERE key = ?"_s.arg(terms));
    // The flag spares a needless deletion: for a rewritten key the insert replaces the entry, so
    // its terms alone are removed; for a removed key both go.
    const auto drop = [&](const QString &key, bool entryToo) {
        for (auto *stmt : {dropEntry, dropTerms}) {
            if (stmt == dropEntry && !entryToo)
                continue;
            StatementScope scope{stmt};
            bindText(stmt, 1, key);
            if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE)
                fail(u"Writing the index of box \"%1\" failed"_s.arg(name), rc);
        }
    };
    for (const QString &key : removed)
        drop(key, true);
    auto *insert = statement(u"INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)"_s.arg(index));
    auto *insertTerm =
        statement(u"INSERT OR IGNORE INTO %1 (term, key) VALUES (?, ?)"_s.arg(terms));
    // Counts along with the map, so position 0 belongs to the smallest key. Rows made ahead must
    // come from the same map in the same order, or entries would land under the wrong keys.
    qsizetype at = 0;
    for (auto it = plain.cbegin(); it != plain.cend(); ++it, ++at) {
        const BuiltIndexRow row =
            built ? built->at(at) : buildIndexRow(indexer, cipher, name, it.key(), it.value());
        // After a clear both tables are empty, so the old terms need no deletion.
        if (!clearAll)
            drop(it.key(), false);
        {
            StatementScope scope{insert};
            bindText(insert, 1, it.key());
            bindBlob(insert, 2, row.entry);
            if (const int rc = sqlite3_step(insert); rc != SQLITE_DONE)
                fail(u"Writing the index of box \"%1\" failed"_s.arg(name), rc);
        }
        for (const QByteArray &term : row.terms) {
            StatementScope scope{insertTerm};
            bindBlob(insertTerm, 1, term);
            bindText(insertTerm, 2, it.key());
            if (const int rc = sqlite3_step(insertTerm); rc != SQLITE_DONE)
                fail(u"Writing the index of box \"%1\" failed"_s.arg(name), rc);
        }
    }
}

void LocalDatabase::applyAtomically(const QList<StoreChange> &changes, const StoreCipher *cipher)
{
    applyAtomically(changes, cipher, nullptr);
}

// Does the heavy part of a write ahead of the transaction: values are sealed, and index rows made,
// on several threads. Changes that need no sealing are left empty here, and applyAtomically then
// handles them itself.
QList<LocalDatabase::PreparedChange>
LocalDatabase::prepareInParallel(const QList<StoreChange> &changes, const StoreCipher *cipher) const
{
    // Every value of every change as one list of jobs a few threads take from.
    struct Job
    {
        qsizetype change;
        // Position of the job's first entry within its change; entry k of the job fills slot first
        // + k of the results.
        qsizetype first;
        std::vector<QMap<QString, QByteArray>::const_iterator> entries;
        std::vector<qsizetype> offsets; // of each sealed value in the change's buffer
    };
    QList<PreparedChange> prepared(changes.size());
    std::vector<Job> jobs;
    std::vector<const StoreCipher *> sealWith(size_t(changes.size()), nullptr);
    std::vector<const StoreIndexer *> indexers(size_t(changes.size()), nullptr);
    constexpr qsizetype JobSize = 512;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const StoreChange &change = changes.at(i);
        const Store *open = m_stores.value(change.name);
        // An open store keeps the cipher it was opened with; the given cipher is for stores that
        // are new or closed. applyAtomically chooses in the same way, and the two have to agree.
        sealWith[size_t(i)] = open ? open->m_cipher : cipher;
        if (change.kind == StoreChange::Kind::Delete || change.entries.isEmpty() ||
            !sealWith[size_t(i)])
            continue;
        if (open && indexKept(*open)) {
            indexers[size_t(i)] = &indexerOf(*open);
            prepared[i].index.resize(change.entries.size());
        }
        prepared[i].sealed.resize(change.entries.size());
        qsizetype at = 0;
        qsizetype size = 0;
        for (auto it = change.entries.cbegin(); it != change.entries.cend(); ++it, ++at) {
            // Starts a job at every 512th entry: 1,100 entries give jobs that begin at 0, 512 and
            // 1024, the last one with 76 entries.
            if (at % JobSize == 0)
                jobs.push_back({i, at, {}, {}});
            jobs.back().entries.push_back(it);
            jobs.back().offsets.push_back(size);
            // Sealing lengthens a value by a fixed amount, so its place is known beforehand.
            // Values of 100 and 50 bytes start at 0 and 100 + Overhead, and the buffer takes 150
            // bytes and twice the overhead.
            size += it.value().size() + StoreCipher::Overhead;
        }
        QByteArray &bytes = prepared[i].sealedBytes;
        bytes = QByteArray(size, Qt::Uninitialized);
        HugePages::advise(bytes);
    }
    // Each change's buffer, taken before the threads start.
    std::vector<char *> buffers(size_t(changes.size()), nullptr);
    // data() may detach the array, that is, move it to new memory. Calling it here, on one thread,
    // gives the others a plain pointer that no longer changes.
    for (qsizetype i = 0; i < changes.size(); ++i)
        buffers[size_t(i)] = prepared[i].sealedBytes.data();
    runInParts(qsizetype(jobs.size()), [&](qsizetype j) {
        const Job &job = jobs[size_t(j)];
        const QString &name = changes.at(job.change).name;
        const StoreCipher *seal = sealWith[size_t(job.change)];
        const StoreIndexer *indexer = indexers[size_t(job.change)];
        PreparedChange &out = prepared[job.change];
        char *const bytes = buffers[size_t(job.change)];
        for (size_t k = 0; k < job.entries.size(); ++k) {
            const auto &it = job.entries[k];
            char *const to = bytes + job.offsets[k];
            seal->sealInto(it.value(), associatedData(name, it.key()), to);
            // A view into the change's buffer, without a copy of its own: it is good for as long
            // as sealedBytes lives unchanged. The lists have their full size already, and each job
            // writes only its own slots, so the threads need no lock.
            out.sealed[job.first + qsizetype(k)] =
                QByteArray::fromRawData(to, it.value().size() + StoreCipher::Overhead);
            if (indexer)
                out.index[job.first + qsizetype(k)] =
                    buildIndexRow(*indexer, seal, name, it.key(), it.value());
        }
    });
    return prepared;
}

// Carries out all changes or none. Names and open stores are checked before the transaction,
// tables and index rows are written inside it, and memory is updated after the commit. Prepared
// results, when given, are matched to the changes by position.
void LocalDatabase::applyAtomically(const QList<StoreChange> &changes, const StoreCipher *cipher,
                                    const QList<PreparedChange> *prepared)
{
    AtomicStep::settleInFlight(); // a background commit lands before anything else is written
    runBeforeWriteHook();
    for (const StoreChange &change : changes) {
        if (!isValidStoreName(change.name))
            throw StoreError(StoreError::Kind::InvalidName,
                             u"\"%1\" is not a valid box name"_s.arg(change.name));
        if (change.kind == StoreChange::Kind::Merge && !m_stores.value(change.name))
            throw StoreError(StoreError::Kind::Closed,
                             u"Box \"%1\" is not open"_s.arg(change.name));
    }
    // A table cannot be dropped (a deleted store, or one replaced whole) while statements on it
    // are prepared.
    for (const StoreChange &change : changes) {
        if (change.kind != StoreChange::Kind::Merge)
            forgetStatementsOf(tableName(change.name));
    }

    QStringList created;
    QStringList remade;
    QStringList marksDropped;
    begin();
    try {
        for (qsizetype changeIndex = 0; changeIndex < changes.size(); ++changeIndex) {
            const StoreChange &change = changes.at(changeIndex);
            const QString table = tableName(change.name);
            if (change.kind == StoreChange::Kind::Delete) {
                exec(u"DROP TABLE IF EXISTS %1"_s.arg(table).toUtf8().constData());
                dropIndexTables(change.name);
                marksDropped.append(change.name);
                auto *stmt = statement(u"DELETE FROM _stores WHERE name = ?"_s);
                StatementScope scope{stmt};
                bindText(stmt, 1, change.name);
                if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE)
                    fail(u"Deleting box \"%1\" failed"_s.arg(change.name), rc);
                continue;
            }

            const Store *open = m_stores.value(change.name);
            const StoreCipher *sealWith = open ? open->m_cipher : cipher;
            const QByteArray checkData = associatedData(change.name, u"\x01keycheck"_s);
            // A store without a row in _stores gets its table here and is noted as created, so
            // that a Replace does not drop and remake it at once.
            if (!storeInfo(change.name).exists) {
                exec(createStoreTableSql(table).constData());
                created.append(table);
            }
            if (!open) {
                // A new or closed store takes the given cipher, with its key check.
                auto *mark =
                    statement(u"INSERT OR REPLACE INTO _stores (name, encrypted, keycheck) "
                              "VALUES (?, ?, ?)"_s);
                StatementScope scope{mark};
                bindText(mark, 1, change.name);
                sqlite3_bind_int(mark, 2, sealWith ? 1 : 0);
                if (sealWith)
                    bindBlob(mark, 3, sealWith->seal(KeyCheckText, checkData));
                else
                    sqlite3_bind_null(mark, 3);
                if (const int rc = sqlite3_step(mark); rc != SQLITE_DONE)
                    fail(u"Creating box \"%1\" failed"_s.arg(change.name), rc);
            }
            // Dropping the table and making it again empties it and gives it the present form. The
            // new values go in below, in the same transaction, so other connections keep seeing
            // the old ones until the commit.
            if (change.kind == StoreChange::Kind::Replace && !created.contains(table)) {
                exec(u"DROP TABLE %1"_s.arg(table).toUtf8().constData());
                exec(createStoreTableSql(table).constData());
                remade.append(table);
            }
            const PreparedChange *ready = prepared ? &prepared->at(changeIndex) : nullptr;
            // An empty list means that nothing was sealed ahead: the store is plain or the change
            // has no entries. The values are then taken from the change itself.
            const bool sealedAhead = ready && !ready->sealed.isEmpty();
            auto *insert =
                statement(u"INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)"_s.arg(table));
            qsizetype at = 0;
            for (auto it = change.entries.cbegin(); it != change.entries.cend(); ++it, ++at) {
                // Bound without a copy: the value outlives the statement's use of it.
                const QByteArray sealed =
                    sealedAhead ? ready->sealed.at(at)
                    : sealWith  ? sealWith->seal(it.value(), associatedData(change.name, it.key()))
                                : it.value();
                // Declared after the bytes it binds, so it ends before them: the binding, which
                // points at them without a copy, is cleared while they still exist.
                StatementScope scope{insert};
                bindText(insert, 1, it.key());
                sqlite3_bind_blob(insert, 2, sealed.constData(), int(sealed.size()), SQLITE_STATIC);
                if (const int rc = sqlite3_step(insert); rc != SQLITE_DONE)
                    fail(u"Writing to box \"%1\" failed"_s.arg(change.name), rc);
            }
            if (!change.removed.isEmpty()) {
                auto *remove = statement(u"DELETE FROM %1 WHERE key = ?"_s.arg(table));
                for (const QString &key : change.removed) {
                    StatementScope scope{remove};
                    bindText(remove, 1, key);
                    if (const int rc = sqlite3_step(remove); rc != SQLITE_DONE)
                        fail(u"Deleting from box \"%1\" failed"_s.arg(change.name), rc);
                }
            }
            writeIndexRows(open, change.name, change.entries, change.removed,
                           change.kind == StoreChange::Kind::Replace, marksDropped,
                           ready && !ready->index.isEmpty() ? &ready->index : nullptr);
            noteWrittenDuringBuilds(change.name, change.entries, change.removed,
                                    change.kind == StoreChange::Kind::Replace);
        }
        commit();
    } catch (...) {
        rollback();
        // The rollback takes away created tables and brings back replaced ones. Statements
        // prepared on them in between are dropped, so the next use prepares them against what is
        // there.
        for (const QString &table : created + remade)
            forgetStatementsOf(table);
        throw;
    }
    for (const QString &name : std::as_const(marksDropped))
        m_indexed.remove(name);
    adoptCommitted(changes);
}

// Brings open stores in line with what is now in the file, whether this connection or a worker
// wrote it. It has to run after the commit, since handlers of its signals may read the new values.
// Stores that are not open have nothing in memory to correct.
void LocalDatabase::adoptCommitted(const QList<StoreChange> &changes)
{
    for (const StoreChange &change : changes) {
        if (change.kind == StoreChange::Kind::Delete) {
            closeStore(change.name);
            continue;
        }
        Store *open = m_stores.value(change.name);
        if (!open)
            continue;
        // A read-through store holds no copy: its reads see the new rows once the values it
        // kept opened of them are dropped. A store replaced whole (a restore's month of bills)
        // signals that once, not per key: its readers read it again.
        if (change.kind == StoreChange::Kind::Replace) {
            if (!open->m_readThrough)
                releaseInBackground(std::exchange(open->m_entries, change.entries));
            // Dropped before the signal, because a handler that reads at once would otherwise be
            // given a value opened before the change.
            open->m_decoded.clear();
            emit open->cleared();
            continue;
        }
        if (open->m_readThrough) {
            for (auto it = change.entries.cbegin(); it != change.entries.cend(); ++it)
                open->m_decoded.remove(it.key());
            for (const QString &key : change.removed)
                open->m_decoded.remove(key);
        } else {
            for (auto it = change.entries.cbegin(); it != change.entries.cend(); ++it)
                open->m_entries.insert(it.key(), it.value());
            for (const QString &key : change.removed)
                open->m_entries.remove(key);
        }
        // Marks a change whose signals are not to be sent from here: its values are still taken
        // over above, just without a notice per key.
        if (change.signalled)
            continue;
        for (auto it = change.entries.cbegin(); it != change.entries.cend(); ++it)
            emit open->changed(it.key());
        for (const QString &key : change.removed)
            emit open->changed(key);
    }
}

// Collects on this thread what a worker needs: the folder, copies of the keys and indexers, and
// the index marks that will go. The worker thus uses neither this connection nor its stores. A
// merge into a store that is not open is refused here, before any work starts.
LocalDatabase::BackgroundWrite
LocalDatabase::prepareBackgroundWrite(const QList<StoreChange> &changes,
                                      const StoreCipher *cipher) const
{
    BackgroundWrite write;
    write.folder = QFileInfo(m_path).absolutePath();
    if (cipher)
        write.closedKey = cipher->key();
    for (const StoreChange &change : changes) {
        if (!isValidStoreName(change.name))
            throw StoreError(StoreError::Kind::InvalidName,
                             u"\"%1\" is not a valid box name"_s.arg(change.name));
        const Store *open = m_stores.value(change.name);
        if (change.kind == StoreChange::Kind::Merge && !open)
            throw StoreError(StoreError::Kind::Closed,
                             u"Box \"%1\" is not open"_s.arg(change.name));
        // A deleted store, or one written while closed here, loses its index mark there.
        if (change.kind == StoreChange::Kind::Delete || !open) {
            if (m_indexed.contains(change.name))
                write.marksDropped.append(change.name);
            continue;
        }
        BackgroundWrite::StoreOf store{change.name, std::nullopt, std::nullopt};
        if (open->m_cipher)
            store.key = open->m_cipher->key();
        if (const auto indexer = m_indexers.constFind(open); indexer != m_indexers.constEnd())
            store.indexer = *indexer;
        // The worker keeps the index as this connection would: a store whose index is not
        // kept here loses its mark there too.
        if (!indexKept(*open) && m_indexed.contains(change.name))
            write.marksDropped.append(change.name);
        write.stores.append(std::move(store));
    }
    return write;
}

// Answers how the caller has to go on. True means that a finished new file waits beside the old
// one and new connections are held off until the caller swaps it in through adoptBackgroundWrite.
// False means that the changes were committed to the existing file.
bool LocalDatabase::writeInBackground(const BackgroundWrite &write,
                                      const QList<StoreChange> &changes)
{
    if (write.inNewFile) {
        buildReplacement(write, changes);
        {
            // The old file's journal is folded back here, so that closing the last connection
            // to it (on the caller's thread, for the swap) has next to nothing left to do.
            LocalDatabase old(write.folder, 5000);
            sqlite3_exec(old.m_db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        }
        // Only the connection that swaps it in may be open then: another would go on in the old
        // file's journal. Readers on workers end within moments; one that stays keeps the
        // old way.
        const QString target = QDir(write.folder).filePath(QString::fromLatin1(FileName));
        // The one allowed connection is the caller's own. The helper connection above sits in a
        // block of its own because it counts too and has to be closed before this.
        if (ConnectionGate::instance().beginSwap(target, 1, std::chrono::seconds(3)))
            return true;
        discardUnfinishedReplacement(write.folder);
        qWarning().noquote() << u"The database is in use elsewhere: the changes are written in "
                                "place"_s;
    }
    // Every object of this connection is made and ended on the calling (worker) thread.
    LocalDatabase db(write.folder, 5000);
    // A restore writes hundreds of megabytes in one transaction: with SQLite's small default
    // cache, the same tree pages are spilled to the log and read back again and again.
    db.exec("PRAGMA cache_size=-65536");
    std::vector<std::unique_ptr<StoreCipher>> ciphers;
    openWrittenStores(db, write.stores, ciphers);
    std::unique_ptr<StoreCipher> closedCipher;
    if (write.closedKey)
        closedCipher = std::make_unique<StoreCipher>(*write.closedKey);
    db.applyAtomically(changes, closedCipher.get());
    return false;
}

QString LocalDatabase::replacementPath(const QString &folder)
{
    return QDir(folder).filePath(QString::fromLatin1(FileName) + u".new"_s);
}

void LocalDatabase::discardUnfinishedReplacement(const QString &folder)
{
    const QString path = replacementPath(folder);
    // The side files go with the database file: a journal left beside a new file of the same name
    // could be taken for its own. Removing a file that does not exist merely returns false.
    for (const QString &file :
         QStringList{path, path + u"-journal"_s, path + u"-wal"_s, path + u"-shm"_s})
        QFile::remove(file);
}

// Makes a complete database beside the live one: the stores that stay are copied, the changes
// applied, and the file closed and flushed. If a step fails, the unfinished file is removed and
// the live one is as it was.
void LocalDatabase::buildReplacement(const BackgroundWrite &write,
                                     const QList<StoreChange> &changes)
{
    discardUnfinishedReplacement(write.folder);
    QSet<QString> leftOut; // written anew or deleted: nothing of them is copied
    for (const StoreChange &change : changes) {
        if (change.kind != StoreChange::Kind::Merge)
            leftOut.insert(change.name);
    }
    try {
        // Declared before the database, so they outlive it: its stores hold plain pointers to
        // these ciphers.
        std::vector<std::unique_ptr<StoreCipher>> ciphers;
        std::unique_ptr<StoreCipher> closedCipher;
        LocalDatabase db(replacementPath(write.folder), 5000, Mode::Building);
        // Copying comes before the stores are opened. Opening a store that is not there yet would
        // create its table and its row, and the copy would then run into them.
        db.copyFrom(QDir(write.folder).filePath(QString::fromLatin1(FileName)), leftOut);
        openWrittenStores(db, write.stores, ciphers);
        if (write.closedKey)
            closedCipher = std::make_unique<StoreCipher>(*write.closedKey);
        // Sealing a year of bills is most of the work: spread over the cores, while the writing
        // itself stays one transaction on this connection.
        const QList<PreparedChange> prepared = db.prepareInParallel(changes, closedCipher.get());
        db.applyAtomically(changes, closedCipher.get(), &prepared);
        // The file is put in place as the live one, whose connection opens it with a journal
        // beside it: switched here, so that the open on the caller's thread writes nothing.
        db.exec("PRAGMA journal_mode=WAL");
    } catch (...) {
        discardUnfinishedReplacement(write.folder);
        throw;
    }
    QString error;
    // The connection ran with synchronous off, so until now nothing made sure that the file had
    // reached the disk. It is flushed after the connection has closed and before it may take the
    // live file's place.
    if (!FileSwap::flush(replacementPath(write.folder), &error)) {
        discardUnfinishedReplacement(write.folder);
        throw StoreError(StoreError::Kind::FileSystem, error);
    }
}

// Copies the old database table by table through ATTACH, without the stores named in leftOut.
// Values stay sealed as they are, since keys and names do not change. Attaching and detaching both
// happen outside the transaction, because SQLite refuses them within one.
void LocalDatabase::copyFrom(const QString &path, const QSet<QString> &leftOut)
{
    {
        sqlite3_stmt *attach = nullptr;
        if (const int rc =
                sqlite3_prepare_v2(m_db, "ATTACH DATABASE ? AS old", -1, &attach, nullptr);
            rc != SQLITE_OK)
            fail(u"Reading the database failed"_s, rc);
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(attach, &sqlite3_finalize);
        bindText(attach, 1, path);
        if (const int rc = sqlite3_step(attach); rc != SQLITE_DONE)
            fail(u"Reading the database failed"_s, rc);
    }
    // The store a table or index belongs to, from its name (see tableName, indexTable and
    // termsTable); empty for the tables of the database itself.
    const auto storeOf = [](const QString &table) -> QString {
        // For example, "index_bills" gives "bills", so a store's data and both parts of its index
        // are left out together.
        for (const QLatin1StringView prefix : {"store_"_L1, "index_"_L1, "terms_"_L1}) {
            if (table.startsWith(prefix))
                return table.mid(prefix.size());
        }
        return {};
    };
    const auto quote = [](QString name) -> QString {
        // These names come from the old file and not from tableName, so a quote inside one is
        // doubled, as SQL asks for.
        return u"\""_s + name.replace(u'"', u"\"\""_s) + u'"';
    };
    begin();
    try {
        struct Item
        {
            bool table;
            QString name;
            QString sql;
        };
        QList<Item> items;
        {
            // Tables before the indexes on them, triggers once the rows are in.
            sqlite3_stmt *list = nullptr;
            // Objects that SQLite makes for itself are passed over, such as the automatic index of
            // a primary key: they have no SQL text or a name beginning with sqlite, and they come
            // into being with their table.
            if (const int rc = sqlite3_prepare_v2(
                    m_db,
                    "SELECT type = 'table', name, tbl_name, sql FROM old.sqlite_master WHERE sql "
                    "IS NOT NULL AND type IN ('table', 'index', 'trigger') AND name NOT LIKE "
                    "'sqlite%' ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 "
                    "END",
                    -1, &list, nullptr);
                rc != SQLITE_OK)
                fail(u"Reading the database failed"_s, rc);
            std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(list,
                                                                             &sqlite3_finalize);
            int rc = SQLITE_ROW;
            while ((rc = sqlite3_step(list)) == SQLITE_ROW) {
                const QString owner = columnText(list, 2);
                // Tables with a leading underscore exist already, made when this file was opened,
                // and their rows are copied separately. The test looks at the owning table, so an
                // index or trigger shares the fate of its table.
                if (owner.startsWith(u'_') || leftOut.contains(storeOf(owner)))
                    continue;
                items.append(
                    {sqlite3_column_int(list, 0) != 0, columnText(list, 1), columnText(list, 3)});
            }
            if (rc != SQLITE_DONE)
                fail(u"Reading the database failed"_s, rc);
        }
        // The list is read to its end before the first table is made, so no statement is reading
        // the old schema while the new one changes.
        for (const Item &item : std::as_const(items)) {
            exec(item.sql.toUtf8().constData());
            if (item.table)
                exec(u"INSERT INTO main.%1 SELECT * FROM old.%1"_s.arg(quote(item.name))
                         .toUtf8()
                         .constData());
        }
        exec("INSERT INTO main._stores SELECT * FROM old._stores");
        exec("INSERT INTO main._indexes SELECT * FROM old._indexes");
        // Row numbers of set-aside entries only grow (quarantinedSince).
        exec("INSERT INTO main._quarantine (rowid, store, key, value, at) SELECT rowid, store, "
             "key, value, at FROM old._quarantine");
        auto *unlist = statement(u"DELETE FROM _stores WHERE name = ?"_s);
        auto *unmark = statement(u"DELETE FROM _indexes WHERE store = ?"_s);
        for (const QString &name : leftOut) {
            for (auto *stmt : {unlist, unmark}) {
                StatementScope scope{stmt};
                bindText(stmt, 1, name);
                if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE)
                    fail(u"Copying the database failed"_s, rc);
            }
        }
        commit();
    } catch (...) {
        rollback();
        // Comes after the rollback, as a database cannot be detached while a transaction is open.
        sqlite3_exec(m_db, "DETACH DATABASE old", nullptr, nullptr, nullptr);
        throw;
    }
    exec("DETACH DATABASE old");
    // When the file was opened these marks were read from an empty table; they are read again now
    // that the old ones have been copied.
    m_indexed.clear();
    auto *marks = statement(u"SELECT store, version FROM _indexes"_s);
    StatementScope scope{marks};
    while (sqlite3_step(marks) == SQLITE_ROW)
        m_indexed.insert(columnText(marks, 0), sqlite3_column_int(marks, 1));
}

// Closes the live connection, puts the new file in its place and opens it again through the same
// object, so open stores carry on. If the exchange fails, the old file is opened again and the
// error is thrown afterwards.
void LocalDatabase::swapInReplacement()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // The worker holds off other connections until this swap is over (ConnectionGate).
    struct EndSwap
    {
        QString path;
        // Runs on each way out, an exception included. Without it, connections that wait in the
        // gate would go on waiting.
        ~EndSwap() { ConnectionGate::instance().endSwap(path); }
    } endSwap{m_path};
    // The last connection to close folds the journal back into the file and removes it: a
    // journal left beside the new file would be read into it at the next open.
    closeConnection();
    // A log that still has content means that another connection kept it from being folded back.
    // The swap is then given up, because changes that exist only in that log would be lost.
    const QFileInfo wal(m_path + u"-wal"_s);
    QString error = u"the journal of %1 could not be folded back"_s.arg(m_path);
    const bool swapped = (!wal.exists() || wal.size() == 0) &&
                         FileSwap::replace(replacementPath(folder), m_path, &error);
    if (!swapped)
        discardUnfinishedReplacement(folder);
    // Reopened in both cases. This also reads the index marks again, and statements are prepared
    // anew, as closeConnection emptied their cache.
    openConnection(Mode::Live, m_busyTimeoutMs);
    if (!swapped)
        throw StoreError(StoreError::Kind::FileSystem,
                         u"Putting the new database in place failed: %1"_s.arg(error));
}

// Runs on the live connection's thread once the worker is done. The file is swapped first, as the
// later steps rely on the connection that remains; then marks, builds in flight and open stores
// learn of the change.
void LocalDatabase::adoptBackgroundWrite(const QList<StoreChange> &changes,
                                         const BackgroundWrite &write, bool swap)
{
    if (swap)
        swapInReplacement();
    for (const QString &name : write.marksDropped)
        m_indexed.remove(name);
    for (const StoreChange &change : changes) {
        // The table is gone (or made anew): statements prepared on it here are stale.
        if (change.kind != StoreChange::Kind::Merge)
            forgetStatementsOf(tableName(change.name));
        if (change.kind != StoreChange::Kind::Delete)
            noteWrittenDuringBuilds(change.name, change.entries, change.removed,
                                    change.kind == StoreChange::Kind::Replace);
    }
    adoptCommitted(changes);
}

// Turns a plain store into an encrypted one and answers with the number of entries. The store is
// closed by this and has to be opened again with the cipher. A store that is missing or already
// encrypted is refused, so a repeated call does not seal values twice.
int LocalDatabase::migrateToEncrypted(const QString &name, const StoreCipher &cipher)
{
    AtomicStep::settleInFlight(); // a background commit lands before anything else is written
    const StoreInfo info = storeInfo(name);
    if (!info.exists || info.encrypted)
        throw StoreError(StoreError::Kind::Unreadable,
                         u"Box \"%1\" is not a plain box"_s.arg(name));
    closeStore(name);
    const auto rows = readRows(name);
    const QString table = tableName(name);
    const QString staging = u"\"store_"_s + name + u"__migrating\""_s;
    // Has to follow readRows, which has just left a prepared SELECT on this table in the cache.
    forgetStatementsOf(table);
    // The encrypted copy is complete before the plain table goes, all in one transaction: a
    // crash at any point leaves either the plain store or the encrypted one, never neither.
    begin();
    try {
        exec(u"DROP TABLE IF EXISTS %1"_s.arg(staging).toUtf8().constData());
        exec(createStoreTableSql(staging).constData());
        sqlite3_stmt *insert = nullptr;
        const QByteArray sql = u"INSERT INTO %1 (key, value) VALUES (?, ?)"_s.arg(staging).toUtf8();
        if (const int rc = sqlite3_prepare_v2(m_db, sql.constData(), -1, &insert, nullptr);
            rc != SQLITE_OK)
            fail(u"Preparing the migration failed"_s, rc);
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(insert, &sqlite3_finalize);
        for (const auto &[key, plain] : rows) {
            StatementScope scope{insert};
            bindText(insert, 1, key);
            bindBlob(insert, 2, cipher.seal(plain, associatedData(name, key)));
            if (const int rc = sqlite3_step(insert); rc != SQLITE_DONE)
                fail(u"Copying box \"%1\" failed"_s.arg(name), rc);
        }
        // The insert is finalized by hand, ahead of the end of its scope, because the staging
        // table it was prepared on is about to be renamed.
        guard.reset();
        exec(u"DROP TABLE %1"_s.arg(table).toUtf8().constData());
        exec(u"ALTER TABLE %1 RENAME TO %2"_s.arg(staging, table).toUtf8().constData());
        auto *mark = statement(u"UPDATE _stores SET encrypted = 1, keycheck = ? WHERE name = ?"_s);
        StatementScope scope{mark};
        bindBlob(mark, 1, cipher.seal(KeyCheckText, associatedData(name, u"\x01keycheck"_s)));
        bindText(mark, 2, name);
        if (const int rc = sqlite3_step(mark); rc != SQLITE_DONE)
            fail(u"Marking box \"%1\" encrypted failed"_s.arg(name), rc);
        // A plain index would show what the sealed values hide: built again when next asked.
        dropIndexTables(name);
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    m_indexed.remove(name);
    // Move the pages out of the journal so no plain copy stays in the WAL file either.
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return int(rows.size());
}

QList<QPair<QString, QString>> LocalDatabase::quarantinedEntries() const
{
    // The query changes no data, but preparing it may add a statement to the cache, which a const
    // method could not do.
    auto *self = const_cast<LocalDatabase *>(this);
    auto *stmt = self->statement(u"SELECT store, key FROM _quarantine ORDER BY rowid"_s);
    StatementScope scope{stmt};
    QList<QPair<QString, QString>> entries;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        entries.append({columnText(stmt, 0), columnText(stmt, 1)});
    return entries;
}

// Lists entries set aside after a given one. Row numbers start at 1, so 0 asks for the whole list,
// and the highest id returned is the bookmark for the next call. If 7 was the last id seen, the
// answer begins at 8 or later.
QList<LocalDatabase::QuarantinedEntry> LocalDatabase::quarantinedSince(qint64 afterId) const
{
    auto *self = const_cast<LocalDatabase *>(this);
    auto *stmt = self->statement(
        u"SELECT rowid, store, key FROM _quarantine WHERE rowid > ? ORDER BY rowid"_s);
    StatementScope scope{stmt};
    sqlite3_bind_int64(stmt, 1, afterId);
    QList<QuarantinedEntry> entries;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        entries.append({sqlite3_column_int64(stmt, 0), columnText(stmt, 1), columnText(stmt, 2)});
    return entries;
}

// Writes one store's changes in the order clear, removals, new values, so a key that is both
// removed and written ends up written. The values come twice: encoded as they are stored, and
// plain for the indexer, which cannot read sealed ones.
void LocalDatabase::writeEntries(const Store &store, const QMap<QString, QByteArray> &encoded,
                                 const QStringList &removed, bool clearAll,
                                 const QMap<QString, QByteArray> &plain)
{
    AtomicStep::settleInFlight(); // a background commit lands before anything else is written
    runBeforeWriteHook();
    const QString table = tableName(store.name());
    // Asks for a mark and not for an indexer. A marked index without a matching indexer still
    // needs attention: writeIndexRows then deletes its mark.
    const bool indexed = m_indexed.contains(store.name());
    // One written key and no removal add up to 1, and SQLite makes that statement a transaction by
    // itself. With an index there are more statements to keep together, and a clear is a statement
    // of its own, so both need an explicit one.
    const bool single = !clearAll && !indexed && encoded.size() + removed.size() == 1;
    QStringList marksDropped;
    // A single write commits on its own; several go into one transaction.
    if (!single)
        begin();
    try {
        if (clearAll)
            exec(u"DELETE FROM %1"_s.arg(table).toUtf8().constData());
        if (!removed.isEmpty()) {
            auto *stmt = statement(u"DELETE FROM %1 WHERE key = ?"_s.arg(table));
            for (const QString &key : removed) {
                StatementScope scope{stmt};
                bindText(stmt, 1, key);
                if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE)
                    fail(u"Deleting from box \"%1\" failed"_s.arg(store.name()), rc);
            }
        }
        if (!encoded.isEmpty()) {
            auto *stmt =
                statement(u"INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)"_s.arg(table));
            for (auto it = encoded.cbegin(); it != encoded.cend(); ++it) {
                StatementScope scope{stmt};
                bindText(stmt, 1, it.key());
                bindBlob(stmt, 2, it.value());
                if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE)
                    fail(u"Writing to box \"%1\" failed"_s.arg(store.name()), rc);
            }
        }
        if (indexed)
            writeIndexRows(&store, store.name(), plain, removed, clearAll, marksDropped);
        noteWrittenDuringBuilds(store.name(), encoded, removed, clearAll);
        if (!single)
            commit();
    } catch (...) {
        rollback();
        throw;
    }
    // Done after the commit, so a write that was rolled back leaves the marks in memory as they
    // are in the file.
    for (const QString &name : std::as_const(marksDropped))
        m_indexed.remove(name);
}
