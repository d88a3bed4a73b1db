#include "core/storage/local_database.h"

#include "core/storage/store_cipher.h"
#include "core/storage/store_error.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray KeyCheckText = "kavrel-store-key-check";

QString tableName(const QString &name)
{
    // Only called with validated names: [A-Za-z0-9_]+.
    return u"\"store_"_s + name + u'"';
}

StoreError::Kind kindOf(int rc)
{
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
    static int pages = 0;
    return pages;
}

void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt *stmt, int index, const QByteArray &blob)
{
    sqlite3_bind_blob(stmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
}

QByteArray columnBlob(sqlite3_stmt *stmt, int index)
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, index));
    return QByteArray(data, sqlite3_column_bytes(stmt, index));
}

QString columnText(sqlite3_stmt *stmt, int index)
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, index));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt, index));
}

// Resets a cached statement when the scope ends, whatever happened.
struct StatementScope
{
    sqlite3_stmt *stmt;
    ~StatementScope()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

} // namespace

LocalDatabase::LocalDatabase(const QString &folder, int busyTimeoutMs)
    : m_path(QDir(folder).filePath(QString::fromLatin1(FileName)))
{
    const bool existed = QFileInfo::exists(m_path);
    const int rc =
        sqlite3_open_v2(m_path.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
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
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        // Deleted and replaced values are overwritten on disk, so a migrated plain store or a
        // quarantined entry leaves no old bytes behind.
        exec("PRAGMA secure_delete=ON");
        exec("CREATE TABLE IF NOT EXISTS _stores (name TEXT PRIMARY KEY, encrypted INTEGER NOT "
             "NULL, keycheck BLOB) WITHOUT ROWID");
        exec("CREATE TABLE IF NOT EXISTS _quarantine (store TEXT NOT NULL, key TEXT NOT NULL, "
             "value BLOB, at TEXT NOT NULL)");
    } catch (...) {
        for (auto *stmt : std::as_const(m_statements))
            sqlite3_finalize(stmt);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

LocalDatabase::~LocalDatabase()
{
    for (Store *store : std::as_const(m_stores))
        store->m_open = false;
    for (auto *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void LocalDatabase::setMaxPageCountForTesting(int pages)
{
    maxPageCountForTesting() = pages;
}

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
    static const QRegularExpression pattern(u"^[A-Za-z0-9_]+$"_s);
    return name.size() <= 120 && pattern.match(name).hasMatch();
}

QByteArray LocalDatabase::associatedData(const QString &name, const QString &key)
{
    return name.toUtf8() + '\0' + key.toUtf8();
}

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
    throw StoreError(kindOf(rc), u"%1: %2"_s.arg(what, lastError()));
}

void LocalDatabase::exec(const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        throw StoreError(kindOf(rc), message);
    }
}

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
    exec("BEGIN IMMEDIATE");
}

void LocalDatabase::commit()
{
    exec("COMMIT");
}

void LocalDatabase::rollback() noexcept
{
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
    if (rc != SQLITE_DONE)
        fail(u"Reading box \"%1\" failed"_s.arg(name), rc);
    return rows;
}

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

    if (!unreadable.isEmpty() || !keyMatches) {
        // Entries that fail to open on a damaged file are not to be set aside: the file needs
        // repair, and nothing is written to it.
        if (!quickCheck())
            throw StoreError(StoreError::Kind::Damaged,
                             u"The database %1 failed its integrity check"_s.arg(m_path));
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
    m_owned.push_back(std::move(owned));
    m_stores.insert(name, store);
    return store;
}

Store *LocalDatabase::createStore(const QString &name, const StoreCipher *cipher, bool readThrough)
{
    const QByteArray checkData = associatedData(name, u"\x01keycheck"_s);
    begin();
    try {
        exec(u"CREATE TABLE IF NOT EXISTS %1 (key TEXT PRIMARY KEY, value BLOB NOT NULL) "
             "WITHOUT ROWID"_s.arg(tableName(name))
                 .toUtf8()
                 .constData());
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
    auto *stmt = statement(u"SELECT key FROM %1 ORDER BY key"_s.arg(tableName(name)));
    StatementScope scope{stmt};
    QStringList keys;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        keys.append(columnText(stmt, 0));
    if (rc != SQLITE_DONE)
        fail(u"Reading box \"%1\" failed"_s.arg(name), rc);
    return keys;
}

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

void LocalDatabase::closeStore(const QString &name)
{
    Store *store = m_stores.take(name);
    if (!store)
        return;
    store->m_open = false;
    store->m_entries.clear();
    emit store->closed();
}

void LocalDatabase::deleteStore(const QString &name)
{
    if (!isValidStoreName(name))
        throw StoreError(StoreError::Kind::InvalidName,
                         u"\"%1\" is not a valid box name"_s.arg(name));
    closeStore(name);
    const QString prefix = tableName(name);
    forgetStatementsOf(prefix);
    begin();
    try {
        exec(u"DROP TABLE IF EXISTS %1"_s.arg(prefix).toUtf8().constData());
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
}

void LocalDatabase::applyAtomically(const QList<StoreChange> &changes, const StoreCipher *cipher)
{
    for (const StoreChange &change : changes) {
        if (!isValidStoreName(change.name))
            throw StoreError(StoreError::Kind::InvalidName,
                             u"\"%1\" is not a valid box name"_s.arg(change.name));
        if (change.kind == StoreChange::Kind::Merge && !m_stores.value(change.name))
            throw StoreError(StoreError::Kind::Closed,
                             u"Box \"%1\" is not open"_s.arg(change.name));
    }
    // A table cannot be dropped while statements on it are prepared.
    for (const StoreChange &change : changes) {
        if (change.kind == StoreChange::Kind::Delete)
            forgetStatementsOf(tableName(change.name));
    }

    QStringList created;
    begin();
    try {
        for (const StoreChange &change : changes) {
            const QString table = tableName(change.name);
            if (change.kind == StoreChange::Kind::Delete) {
                exec(u"DROP TABLE IF EXISTS %1"_s.arg(table).toUtf8().constData());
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
            if (!storeInfo(change.name).exists) {
                exec(u"CREATE TABLE %1 (key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID"_s
                         .arg(table)
                         .toUtf8()
                         .constData());
                created.append(table);
            }
            if (!open) {
                // A new or closed store takes the given cipher, with its key check.
                auto *mark = statement(u"INSERT OR REPLACE INTO _stores (name, encrypted, keycheck) "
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
            if (change.kind == StoreChange::Kind::Replace)
                exec(u"DELETE FROM %1"_s.arg(table).toUtf8().constData());
            auto *insert =
                statement(u"INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)"_s.arg(table));
            for (auto it = change.entries.cbegin(); it != change.entries.cend(); ++it) {
                StatementScope scope{insert};
                bindText(insert, 1, it.key());
                bindBlob(insert, 2,
                         sealWith ? sealWith->seal(it.value(), associatedData(change.name, it.key()))
                                  : it.value());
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
        }
        commit();
    } catch (...) {
        rollback();
        for (const QString &table : std::as_const(created))
            forgetStatementsOf(table);
        throw;
    }

    for (const StoreChange &change : changes) {
        if (change.kind == StoreChange::Kind::Delete) {
            closeStore(change.name);
            continue;
        }
        Store *open = m_stores.value(change.name);
        if (!open)
            continue;
        // A read-through store holds nothing in memory: its reads see the new rows already.
        if (change.kind == StoreChange::Kind::Replace) {
            if (!open->m_readThrough)
                open->m_entries = change.entries;
            emit open->cleared();
        } else if (!open->m_readThrough) {
            for (auto it = change.entries.cbegin(); it != change.entries.cend(); ++it)
                open->m_entries.insert(it.key(), it.value());
            for (const QString &key : change.removed)
                open->m_entries.remove(key);
        }
        if (change.signalled)
            continue;
        for (auto it = change.entries.cbegin(); it != change.entries.cend(); ++it)
            emit open->changed(it.key());
        for (const QString &key : change.removed)
            emit open->changed(key);
    }
}

int LocalDatabase::migrateToEncrypted(const QString &name, const StoreCipher &cipher)
{
    const StoreInfo info = storeInfo(name);
    if (!info.exists || info.encrypted)
        throw StoreError(StoreError::Kind::Unreadable,
                         u"Box \"%1\" is not a plain box"_s.arg(name));
    closeStore(name);
    const auto rows = readRows(name);
    const QString table = tableName(name);
    const QString staging = u"\"store_"_s + name + u"__migrating\""_s;
    forgetStatementsOf(table);
    // The encrypted copy is complete before the plain table goes, all in one transaction: a
    // crash at any point leaves either the plain store or the encrypted one, never neither.
    begin();
    try {
        exec(u"DROP TABLE IF EXISTS %1"_s.arg(staging).toUtf8().constData());
        exec(u"CREATE TABLE %1 (key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID"_s
                 .arg(staging)
                 .toUtf8()
                 .constData());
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
        guard.reset();
        exec(u"DROP TABLE %1"_s.arg(table).toUtf8().constData());
        exec(u"ALTER TABLE %1 RENAME TO %2"_s.arg(staging, table).toUtf8().constData());
        auto *mark = statement(u"UPDATE _stores SET encrypted = 1, keycheck = ? WHERE name = ?"_s);
        StatementScope scope{mark};
        bindBlob(mark, 1, cipher.seal(KeyCheckText, associatedData(name, u"\x01keycheck"_s)));
        bindText(mark, 2, name);
        if (const int rc = sqlite3_step(mark); rc != SQLITE_DONE)
            fail(u"Marking box \"%1\" encrypted failed"_s.arg(name), rc);
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    // Move the pages out of the journal so no plain copy stays in the WAL file either.
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return int(rows.size());
}

QList<QPair<QString, QString>> LocalDatabase::quarantinedEntries() const
{
    auto *self = const_cast<LocalDatabase *>(this);
    auto *stmt = self->statement(u"SELECT store, key FROM _quarantine ORDER BY rowid"_s);
    StatementScope scope{stmt};
    QList<QPair<QString, QString>> entries;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        entries.append({columnText(stmt, 0), columnText(stmt, 1)});
    return entries;
}

void LocalDatabase::writeEntries(const Store &store, const QMap<QString, QByteArray> &encoded,
                                 const QStringList &removed, bool clearAll)
{
    const QString table = tableName(store.name());
    const bool single = !clearAll && encoded.size() + removed.size() == 1;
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
        if (!single)
            commit();
    } catch (...) {
        rollback();
        throw;
    }
}
