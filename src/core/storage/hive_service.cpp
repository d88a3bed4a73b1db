/*
 * Opens the named stores of one database file and supplies the master key they are encrypted with.
 * init() works in a fixed order: lock the data folder, open the database, get the key, then open
 * the stores one by one through openBox(). An open tries the encrypted form first, then an
 * unencrypted one, then recovery, and each of these waits out a locked file. The key service looks
 * in its cache, the key file and the credential store before it makes a key. Both services share
 * one process-wide state that has no mutex, so calls must not run on several threads at once.
 */
#include "core/storage/hive_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/database_open_error.h"
#include "core/storage/keychain.h"
#include "core/storage/local_database.h"
#include "core/storage/store_cipher.h"
#include "core/storage/store_error.h"
#include "core/utils/platform_paths.h"
#include "core/utils/signal_await.h"

#include <QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

#include <filesystem>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One open of a store still under way: later requests for the same name wait for it.
class PendingOpen final : public QObject
{
    Q_OBJECT
public:
    Store *store = nullptr;
    // Null after a successful open; otherwise rethrown to each request that waited.
    std::exception_ptr error;
    bool done = false;

signals:
    // Emitted once the outcome is set, so that a waiter can read it as soon as it resumes.
    void finished();
};

// Shared by both services. A coroutine can find parts of it changed when it resumes, since close()
// and resetForTesting() clear them.
struct HiveState
{
    std::unique_ptr<LocalDatabase> db;
    // Every cipher a store was opened with stays alive: stores keep a pointer to theirs.
    std::vector<std::unique_ptr<StoreCipher>> ciphers;
    // Opens under way, by store name. The entry goes when its open ends, so a request after a
    // failure starts a new attempt.
    QHash<QString, std::shared_ptr<PendingOpen>> opening;
    HiveService::Wait wait;
    // Outlives close(), so a later init() in the same process asks neither the key file nor the
    // credential store.
    std::optional<QByteArray> cachedKey;
    // Being set also means that this process holds the folder; lockDataFolder() then returns at
    // once.
    std::unique_ptr<QLockFile> lock;
    QStringList setAside;
};

HiveState &state()
{
    static HiveState s;
    return s;
}

QCoro::Task<> defaultWait(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
}

// Makes the cipher of this key the current one, which is the last in the list. The same key again
// reuses its cipher; another key appends one, and since each cipher is its own heap object,
// growing the list moves none that a store points to.
const StoreCipher &useKey(const QByteArray &key)
{
    auto &s = state();
    if (s.ciphers.empty() || s.ciphers.back()->key() != key)
        s.ciphers.push_back(std::make_unique<StoreCipher>(key));
    return *s.ciphers.back();
}

const QString KeyUnreadableMessage =
    u"Kavrel could not read its database key, so the existing data cannot be opened. Nothing "
    "has been changed. Make sure the system's credential store is available (or restore the "
    "key file .kavrel_db_key) and start Kavrel again."_s;

// A new master key would make every existing encrypted store unreadable: refuse to make one
// while such stores exist.
void ensureNoEncryptedStores()
{
    const QString folder = PlatformPaths::dataFolder();
    // Without a data folder there is no place to look for stores, so the check passes.
    if (!folder.isEmpty() && LocalDatabase::hasEncryptedStores(folder)) {
        qWarning().noquote()
            << u"❌ Refusing to create a new database key: encrypted boxes exist in "_s + folder;
        throw AppException(KeyUnreadableMessage);
    }
}

using Reason = DatabaseOpenError::Reason;

DatabaseOpenError noWriteAccess(const QString &folder)
{
    return {Reason::NoWriteAccess,
            u"Kavrel cannot write to its data folder %1: give this Windows user write access to "
            "the folder and the files in it, then start Kavrel again."_s.arg(folder)};
}

DatabaseOpenError damaged(const QString &folder)
{
    return {Reason::Damaged,
            u"The Kavrel database in %1 is damaged: restore the folder from a backup (or move it "
            "aside to start with empty data), then start Kavrel again."_s.arg(folder)};
}

// The sentence for a store that could not be opened. Nothing has been written by then.
DatabaseOpenError openErrorFor(const StoreError &e, const QString &folder)
{
    switch (e.kind()) {
    case StoreError::Kind::DiskFull:
        return {Reason::DiskFull, u"The disk that holds the Kavrel data folder %1 is full: free "
                                  "some space on it, then start Kavrel again."_s.arg(folder)};
    case StoreError::Kind::NoWriteAccess:
        return noWriteAccess(folder);
    case StoreError::Kind::WrongKey: {
        // A damaged page can look like a wrong key: only a sound file is blamed on the key.
        auto &s = state();
        if (s.db && !s.db->quickCheck())
            return damaged(folder);
        return {Reason::WrongKey,
                u"The Kavrel data in %1 was saved under another database key: restore the key "
                "file .kavrel_db_key that belongs to this data, then start Kavrel again."_s.arg(
                    folder)};
    }
    // openWithRetry() retries this kind, so a store's open gets here with it only after the last
    // attempt failed.
    case StoreError::Kind::FileSystem:
        return {Reason::Locked, u"Another program is using the Kavrel database in %1: close that "
                                "program, then start Kavrel again."_s.arg(folder)};
    // Named one by one instead of under a default, so that the compiler can warn about a kind
    // added later and not handled here.
    case StoreError::Kind::Damaged:
    case StoreError::Kind::Unreadable:
    case StoreError::Kind::InvalidName:
    case StoreError::Kind::Closed:
        break;
    }
    return damaged(folder);
}

// The stores that grow without bound: opened read-through (their values stay on disk and are
// read on demand), so a year of data costs neither start-up time nor memory.
bool isReadThrough(const QString &name)
{
    // Compared exactly, case included. openWithRetry() opens a name that is not listed through
    // openStore() instead.
    static const QStringList names = {
        u"reservationHistory"_s,    u"auditLogBox"_s,       u"stockMovementsBox"_s,
        u"cashReconciliationBox"_s, u"cashOutEntriesBox"_s, u"vendorDataSyncQueueBox"_s,
    };
    return names.contains(name);
}

} // namespace

const QStringList &HiveService::boxNames()
{
    static const QStringList names = {
        u"activeOrdersBox"_s,
        u"customCategoriesBox"_s,
        u"productsBox"_s,
        u"settingsBox"_s,
        u"dailySummaryBox"_s,
        u"metadataBox"_s,
        u"tables"_s,
        u"floors"_s,
        u"rooms"_s,
        u"roomBookings"_s,
        u"floorOrder"_s,
        u"tableReservations"_s,
        u"reservationHistory"_s,
        u"printerProfilesBox"_s,
        u"auditLogBox"_s,
        u"stockMovementsBox"_s,
        u"cashReconciliationBox"_s,
        u"cashOutEntriesBox"_s,
        u"vendorDataSyncQueueBox"_s,
        u"orderTombstonesBox"_s,
        u"qrCloudAnswersBox"_s,
        u"qrLanAnswersBox"_s,
        u"ordersMadeHereBox"_s,
    };
    return names;
}

QString HiveService::dataFolder()
{
    return PlatformPaths::dataFolder();
}

LocalDatabase &HiveService::database()
{
    auto &s = state();
    if (!s.db) {
        const QString folder = dataFolder();
        if (folder.isEmpty())
            throw AppException(u"LOCALAPPDATA not found"_s);
        if (!PlatformPaths::ensurePrivateFolder(folder))
            throw noWriteAccess(folder);
        // What a restore cut short by a crash left: the database itself is whole.
        LocalDatabase::discardUnfinishedReplacement(folder);
        // Assigned only when the constructor succeeds: after an exception the pointer is still
        // null and the next call tries again.
        s.db = std::make_unique<LocalDatabase>(folder);
    }
    return *s.db;
}

QCoro::Task<> HiveService::init()
{
    const QString folder = dataFolder();
    if (folder.isEmpty())
        throw DatabaseOpenError(Reason::NoDataFolder, u"LOCALAPPDATA not found"_s);
    // Comes before database(), which clears up leftovers in the folder: a second process must stop
    // here, before it touches files the first one is using. It stays outside the try because its
    // errors already carry their sentence for the user.
    lockDataFolder();
    try {
        (void)database();
        qDebug().noquote() << u"💾 Database folder: "_s + folder;

        const QByteArray key = co_await HiveEncryptionKeyService::getOrCreateKey();
        // Puts this key's cipher last in the list, which is the one openBox() takes.
        useKey(key);

        // The first store that fails ends the loop, and those opened before it stay open. A
        // repeated init() gets the open stores straight back from openBox().
        for (const QString &name : boxNames())
            co_await openBox(name);
    } catch (const StoreError &e) {
        qWarning().noquote() << u"❌ Opening the database failed: "_s + e.message();
        throw openErrorFor(e, folder);
    }
    qDebug().noquote() << u"✅ All %1 boxes are open and encrypted"_s.arg(boxNames().size());
}

void HiveService::lockDataFolder()
{
    auto &s = state();
    if (s.lock)
        return;
    const QString folder = dataFolder();
    if (folder.isEmpty())
        throw DatabaseOpenError(Reason::NoDataFolder, u"LOCALAPPDATA not found"_s);
    if (!PlatformPaths::ensurePrivateFolder(folder))
        throw noWriteAccess(folder);
    // Kept in a local until the lock is taken, so a failed try leaves the state without a lock and
    // a later call can try again.
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(u"kavrel.lock"_s));
    // Held for as long as the process runs; only a lock whose process has died is stale.
    lock->setStaleLockTime(0);
    // A timeout of 0 means a single try without waiting. LockFailedError says that another process
    // holds the lock; other errors, such as a lock file that may not be created, are reported as
    // missing write access.
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            throw DatabaseOpenError(Reason::AlreadyRunning,
                                    u"Kavrel is already running on this computer."_s);
        throw noWriteAccess(folder);
    }
    s.lock = std::move(lock);
}

QStringList HiveService::takeSetAsideStores()
{
    return std::exchange(state().setAside, {});
}

void HiveService::reportSetAside(const QString &name)
{
    auto &s = state();
    // A name already handed out by takeSetAsideStores() is no longer in the list, so it can be
    // added again later.
    if (!s.setAside.contains(name))
        s.setAside.append(name);
}

bool HiveService::isBoxOpen(const QString &name)
{
    return box(name) != nullptr;
}

Store *HiveService::box(const QString &name)
{
    auto &s = state();
    // Does not open the database: before its first use and after close() the answer is nullptr.
    return s.db ? s.db->openedStore(name) : nullptr;
}

Store &HiveService::requireBox(const QString &name)
{
    if (Store *store = box(name))
        return *store;
    throw AppException(u"Box \"%1\" is not open"_s.arg(name));
}

Store &HiveService::openReadThroughBox(const QString &name)
{
    if (Store *open = box(name))
        return *open;
    // Getting the key may suspend, which this plain function cannot do, so an earlier init() or
    // openBox() must have made a cipher.
    if (state().ciphers.empty())
        throw AppException(u"Box \"%1\" cannot be opened before the database key is read"_s.arg(name));
    return *database().openReadThroughStore(name, state().ciphers.back().get());
}

QCoro::Task<Store *> HiveService::openBox(const QString &name)
{
    if (Store *open = box(name))
        co_return open;

    auto &s = state();
    // This copy of the shared pointer keeps the outcome alive after the first request has taken
    // the entry out of the map.
    if (auto pending = s.opening.value(name)) {
        if (!pending->done)
            co_await SignalAwait(pending.get(), &PendingOpen::finished);
        if (pending->error)
            std::rethrow_exception(pending->error);
        co_return pending->store;
    }

    // Entered before anything here suspends, so that a request arriving in the meantime finds it
    // and does not open the same store twice.
    auto pending = std::make_shared<PendingOpen>();
    s.opening.insert(name, pending);
    try {
        // Serves a caller that opens a store without init() before it.
        if (state().ciphers.empty())
            useKey(co_await HiveEncryptionKeyService::getOrCreateKey());
        (void)database();
        pending->store = co_await openWithMigration(name, *state().ciphers.back());
    } catch (...) {
        // Kept instead of passed on at once, because the map entry must be removed and the waiters
        // woken after a failure too.
        pending->error = std::current_exception();
    }
    pending->done = true;
    // Removed before the signal: a waiter that resumes and asks again after a failure then starts
    // a new open instead of meeting the failed one.
    state().opening.remove(name);
    emit pending->finished();
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return pending->store;
}

// Goes through up to three stages, moving on only when a stage fails as unreadable or as having
// the wrong key. For a store written without encryption, the first open throws, the second one
// with a null cipher succeeds, and the entries are then migrated and the store opened again with
// the cipher. Recovery is last because it sets entries aside, which a store that opens plain does
// not need.
QCoro::Task<Store *> HiveService::openWithMigration(const QString &name, const StoreCipher &cipher)
{
    // Outlives the handler because co_await is not allowed inside a catch block: the next stage
    // has to start after the try.
    QString encryptedError;
    try {
        co_return co_await openWithRetry(name, &cipher, false);
    } catch (const StoreError &e) {
        // Only a store that cannot be read may be an old plain one or need recovery; a full,
        // read-only, locked or damaged file is reported as it is, with nothing written.
        if (e.kind() != StoreError::Kind::Unreadable && e.kind() != StoreError::Kind::WrongKey)
            throw;
        encryptedError = e.message();
    }
    qWarning().noquote()
        << u"⚠️ Box \"%1\" did not open encrypted (%2) — checking for an unencrypted "
           "copy from before encryption was introduced"_s.arg(name, encryptedError);

    QString plainError;
    bool plainOpened = false;
    try {
        co_await openWithRetry(name, nullptr, false);
        plainOpened = true;
    } catch (const StoreError &e) {
        if (e.kind() != StoreError::Kind::Unreadable && e.kind() != StoreError::Kind::WrongKey)
            throw;
        plainError = e.message();
    }

    if (!plainOpened) {
        qWarning().noquote()
            << u"⚠️ Box \"%1\" is not a valid plaintext box either (%2) — falling back "
               "to crash recovery to salvage whatever is readable"_s.arg(name, plainError);
        // Recovery returns a store whether or not it set anything aside, so the list is measured
        // around it: 2 entries before and 5 after report the store, 2 and 2 do not.
        const int asideBefore = int(database().quarantinedEntries().size());
        Store *recovered = co_await openWithRetry(name, &cipher, true);
        if (database().quarantinedEntries().size() > asideBefore)
            reportSetAside(name);
        co_return recovered;
    }

    const int copied = database().migrateToEncrypted(name, cipher);
    // The caller gets this encrypted open, not the plain one from above.
    Store *store = co_await openWithRetry(name, &cipher, false);
    qInfo().noquote() << u"✅ Migrated box \"%1\" to encrypted storage (%2 entries)"_s.arg(name).arg(
        copied);
    co_return store;
}

// Opens a store in the form its name calls for; a null cipher opens it as plain. Only a FileSystem
// error is tried again: 8 attempts have 7 waits of 300 ms between them, so a file that stays
// locked costs about 2.1 seconds of waiting before the last error is thrown. Other errors leave at
// the first attempt.
QCoro::Task<Store *> HiveService::openWithRetry(const QString &name, const StoreCipher *cipher,
                                                bool crashRecovery)
{
    constexpr int Attempts = 8;
    for (int attempt = 1;; ++attempt) {
        QString error;
        try {
            if (!isReadThrough(name))
                co_return database().openStore(name, cipher, crashRecovery);
            if (!crashRecovery)
                co_return database().openReadThroughStore(name, cipher);
            // Recovery sets the unreadable entries aside in one pass over the whole store; the
            // store is then read through as usual.
            database().openStore(name, cipher, true);
            // The name is open as an ordinary store at this point and is given up before it is
            // opened in the other form.
            database().closeStore(name);
            co_return database().openReadThroughStore(name, cipher);
        } catch (const StoreError &e) {
            if (e.kind() != StoreError::Kind::FileSystem || attempt == Attempts)
                throw;
            error = e.message();
        }
        qInfo().noquote() << u"⏳ Box \"%1\" locked (attempt %2/%3), retrying: %4"_s.arg(name)
                                 .arg(attempt)
                                 .arg(Attempts)
                                 .arg(error);
        auto &s = state();
        // Waits after the handler, where co_await is allowed. While suspended here, other requests
        // for the same name queue up behind the entry that openBox() made.
        co_await (s.wait ? s.wait : defaultWait)(std::chrono::milliseconds(300));
    }
}

void HiveService::deleteBoxFromDisk(const QString &name)
{
    // Opens the database first if nothing has used it yet, so the errors of database() can come
    // out of here as well.
    database().deleteStore(name);
}

void HiveService::close()
{
    auto &s = state();
    s.opening.clear();
    // The database closes before the lock is released, so another process cannot take the folder
    // while the file is still open here. The ciphers and the cached key stay for a later init().
    s.db.reset();
    s.lock.reset();
}

void HiveService::setRetryWait(Wait wait)
{
    state().wait = std::move(wait);
}

void HiveService::resetForTesting()
{
    auto &s = state();
    s.opening.clear();
    s.db.reset();
    // Only after the database is gone, since its stores hold pointers to these ciphers.
    s.ciphers.clear();
    s.wait = {};
    s.lock.reset();
    s.setAside.clear();
    // Without this the next test would be given the key of the last one, whatever its key file
    // says.
    HiveEncryptionKeyService::forgetCachedKey();
}

// ---------------------------------------------------------------------------------------------

QString HiveEncryptionKeyService::keyFilePath()
{
    return QDir(PlatformPaths::supportDirectory()).filePath(QString::fromLatin1(KeyFileName));
}

void HiveEncryptionKeyService::forgetCachedKey()
{
    state().cachedKey.reset();
}

// Each path that yields a key caches it before returning, so later calls end at the first check. A
// credential store that fails, or holds something unusable, leads to the key file at the end; the
// refusal to make a key while encrypted stores exist is thrown to the caller.
QCoro::Task<QByteArray> HiveEncryptionKeyService::getOrCreateKey()
{
    auto &s = state();
    if (s.cachedKey) {
        // A copy: GCC 12 moves out of `*s.cachedKey` in a co_return, which emptied the cached key
        // for the next caller (a third init after a sign-out and a sign-in).
        const QByteArray cached = *s.cachedKey;
        co_return cached;
    }

    if (auto fileKey = co_await readFallbackKeyFile()) {
        // Cached before the write below can suspend, so a call arriving meanwhile gets this same
        // key.
        state().cachedKey = *fileKey;
        // The key file wins; the credential store gets a copy when it can take one.
        co_await Keychain::instance().write(QString::fromLatin1(KeychainEntry),
                                            QString::fromLatin1(fileKey->toBase64()));
        co_return *fileKey;
    }

    Keychain &keychain = Keychain::instance();
    const QString entry = QString::fromLatin1(KeychainEntry);
    QString failure;
    bool unavailable = false;
    const Keychain::Result read = co_await keychain.read(entry);
    if (read.ok && !read.value.isEmpty()) {
        // Aborting on errors rejects text with stray characters, which the default decoding would
        // skip. The size is checked as well: 32 bytes make 44 Base64 characters, and a shorter
        // text can be valid Base64 without being a key.
        const auto decoded = QByteArray::fromBase64Encoding(
            read.value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == StoreCipher::KeySize) {
            state().cachedKey = decoded.decoded;
            co_return decoded.decoded;
        }
        // The malformed entry is left as it is here; the key then comes from fallbackKey().
        failure = u"the stored key is not a 32-byte Base64 value"_s;
    } else if (read.ok || read.notFound) {
        // An empty entry counts as a missing one. The check stands before the write, so a refusal
        // leaves the credential store unchanged.
        ensureNoEncryptedStores();
        const QByteArray key = StoreCipher::randomKey();
        const Keychain::Result written =
            co_await keychain.write(entry, QString::fromLatin1(key.toBase64()));
        // The new key is used only once the credential store has taken it. Otherwise it is
        // dropped, and fallbackKey() settles on one that is kept in the file.
        if (written.ok) {
            state().cachedKey = key;
            co_return key;
        }
        failure = written.error;
        unavailable = written.unavailable;
    } else {
        failure = read.error;
        unavailable = read.unavailable;
    }

    if (unavailable)
        Keychain::reportUnavailable(failure); // once for the whole process
    else
        qDebug().noquote()
            << u"⚠️ The system's secure storage is unavailable for the database key (%1) — "
               "using the local key file instead"_s.arg(failure);
    // This repeats the check for encrypted stores before making a key, so a credential store that
    // merely failed to answer does not lead to a new key over existing data.
    const QByteArray key = co_await fallbackKey();
    state().cachedKey = key;
    co_return key;
}

// A missing, empty, unreadable or malformed file gives the same empty result, and the last two are
// logged with their reason. Nothing is changed on disk here; what happens next is up to the
// caller.
QCoro::Task<std::optional<QByteArray>> HiveEncryptionKeyService::readFallbackKeyFile()
{
    QFile file(keyFilePath());
    if (!file.exists())
        co_return std::nullopt;
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        // Trimmed because strict decoding would reject a line break at the end, such as a text
        // editor leaves.
        const QByteArray text = file.readAll().trimmed();
        if (text.isEmpty())
            co_return std::nullopt;
        const auto decoded =
            QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == StoreCipher::KeySize)
            co_return decoded.decoded;
        problem = decoded ? u"the key is not 32 bytes long"_s : u"the text is not Base64"_s;
    }
    qDebug().noquote() << u"⚠️ The database key file is unreadable or corrupt and will be "
                          "regenerated: "_s +
                              problem;
    co_return std::nullopt;
}

QCoro::Task<QByteArray> HiveEncryptionKeyService::fallbackKey()
{
    // Looked for again because the file may have appeared while the credential store was being
    // asked.
    if (auto fileKey = co_await readFallbackKeyFile())
        co_return *fileKey;
    ensureNoEncryptedStores();
    const QString folder = PlatformPaths::supportDirectory();
    if (!PlatformPaths::ensurePrivateFolder(folder))
        throw AppException(u"Cannot create the folder %1 for the database key file"_s.arg(folder));
    co_return co_await createFallbackKeyFileExclusively(keyFilePath(), StoreCipher::randomKey());
}

QCoro::Task<QByteArray> HiveEncryptionKeyService::createFallbackKeyFileExclusively(
    const QString &file, const QByteArray &key)
{
    // A name no other process uses, so two first starts never write into one temporary file.
    const QString temporary =
        u"%1.%2.tmp"_s.arg(file, QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Complete and flushed before it gets the final name, so another process does not find a
    // half-written key there. The helper adds its own ending: `k` is written as
    // `k.<uuid>.tmp.tmp`, renamed to `k.<uuid>.tmp`, and renamed to `k` below.
    co_await writeFallbackKeyFileAtomically(temporary, key);
    // Renaming never replaces an existing file here: the first key file to land is the key.
    if (!QFile::rename(temporary, file)) {
        QFile::remove(temporary);
        if (auto existing = co_await readFallbackKeyFile())
            co_return *existing;
        // An unreadable file is in the way and no encrypted store needs it: replace it.
        co_await writeFallbackKeyFileAtomically(file, key);
    }
    // Read from disk instead of assuming `key`, because the file may hold another process's key,
    // and that is the one the next start will find.
    if (auto landed = co_await readFallbackKeyFile())
        co_return *landed;
    throw AppException(u"Cannot read back the database key file %1"_s.arg(file));
}

QCoro::Task<> HiveEncryptionKeyService::writeFallbackKeyFileAtomically(const QString &file,
                                                                       const QByteArray &key)
{
    const QString temporary = file + u".tmp"_s;
    QFile out(temporary);
    // A leftover from an earlier run goes first, since the permissions passed to open() apply only
    // to a file that it creates.
    QFile::remove(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw AppException(u"Cannot write the database key file: %1"_s.arg(out.errorString()));
    // Covers a leftover that could not be removed: its access is narrowed before any key text is
    // written.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = key.toBase64();
    // Each step runs only if the one before it worked: the whole text written, Qt's buffer handed
    // to the system, then the data forced to disk. Renaming without the last step could leave an
    // empty key file after a power cut.
    const bool written = out.write(text) == text.size() && out.flush()
#ifndef Q_OS_WIN
                         && ::fsync(out.handle()) == 0
#endif
        ;
    out.close();
    if (!written) {
        QFile::remove(temporary);
        throw AppException(u"Cannot write the database key file: %1"_s.arg(out.errorString()));
    }
    std::error_code error;
    // Replaces an existing file, unlike QFile::rename(), which is why the exclusive creation
    // passes a name of its own first.
    std::filesystem::rename(temporary.toStdU16String(), file.toStdU16String(), error);
    if (error) {
        QFile::remove(temporary);
        throw AppException(u"Cannot replace the database key file: %1"_s.arg(
            QString::fromStdString(error.message())));
    }
    // Nothing is awaited in this function, so this statement is what makes it a coroutine that
    // returns a task.
    co_return;
}

#include "hive_service.moc"
