#pragma once

#include "core/storage/store.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class LocalDatabase;
class StoreCipher;

// The single opener of the local database: fixes the data folder, builds the one cipher from the
// master key and opens the named stores. Opening is hardened against a briefly locked file, a
// store written before encryption and a store with unreadable entries. Static-only.
class HiveService final
{
public:
    HiveService() = delete;

    // The stores opened by init(), in order.
    [[nodiscard]] static const QStringList &boxNames();

    // Takes the data folder for this process (a lock file in it), then prepares the folder,
    // builds the cipher and opens the stores one after another. A second call changes
    // nothing. Throws DatabaseOpenError with its sentence for the user (another Kavrel already
    // running, no data folder, no write access, full disk, damaged file, wrong key, locked by
    // another program); AppException when the database key cannot be read.
    static QCoro::Task<> init();

    // Takes the lock of the data folder for the life of the process, before the key or any store
    // is touched. A lock left by a process that died is taken over. Throws DatabaseOpenError
    // (AlreadyRunning: "Kavrel is already running on this computer.", or NoWriteAccess).
    // Calling it again while holding the lock changes nothing.
    static void lockDataFolder();

    // Stores from which a recovery open set entries aside since start (or the last call), in the
    // order met; each reported once.
    [[nodiscard]] static QStringList takeSetAsideStores();
    // Records a store with entries set aside by its owner (the settings record kept aside).
    static void reportSetAside(const QString &name);

    // The open store of that name, opening it first when needed (monthly history stores and the
    // like). Two requests for a store still being opened share that one open.
    static QCoro::Task<Store *> openBox(const QString &name);

    // The open store of that name, opening it now as a read-through store when needed: its
    // values stay on disk and are read on demand (stores that grow without bound, such as the
    // monthly history). Needs the database key (init() first, else AppException); throws
    // StoreError when the store cannot be opened.
    static Store &openReadThroughBox(const QString &name);

    [[nodiscard]] static bool isBoxOpen(const QString &name);
    // The open store of that name, or nullptr.
    [[nodiscard]] static Store *box(const QString &name);
    // The open store; throws AppException when it is not open.
    [[nodiscard]] static Store &requireBox(const QString &name);

    // The database file of the data folder, opened on first use. Throws AppException without a
    // data folder. For stores kept under a key of their own (the credential-store fallback).
    [[nodiscard]] static LocalDatabase &database();
    [[nodiscard]] static QString dataFolder();

    static void deleteBoxFromDisk(const QString &name);

    // Closes every store and the database file (the journal is folded back into it) and gives
    // up the data folder's lock. For the end of the process; nothing is pending by then, since
    // every write is durable when it returns.
    static void close();

    // Test seams: the wait between attempts of a locked open, and a full reset (closes every
    // store and forgets the database, the cipher and the cached key).
    using Wait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    static void setRetryWait(Wait wait);
    static void resetForTesting();

    // The private steps of openBox, public for the tests of their order and log lines.
    static QCoro::Task<Store *> openWithMigration(const QString &name, const StoreCipher &cipher);
    static QCoro::Task<Store *> openWithRetry(const QString &name, const StoreCipher *cipher,
                                              bool crashRecovery);
};

// Supplies the 32-byte master key: from the fallback key file `.kavrel_db_key` when it exists
// (which wins), else the credential-store entry `kavrel_hive_master_key_v1`, else a new key.
// A new key is never made while encrypted stores exist in the data folder.
class HiveEncryptionKeyService final
{
public:
    HiveEncryptionKeyService() = delete;

    static constexpr auto KeychainEntry = "kavrel_hive_master_key_v1";
    static constexpr auto KeyFileName = ".kavrel_db_key";

    static QCoro::Task<QByteArray> getOrCreateKey();
    static QCoro::Task<std::optional<QByteArray>> readFallbackKeyFile();
    static QCoro::Task<QByteArray> fallbackKey();
    // Writes the Base64 text through `<file>.tmp`, flushed, then renamed over the file; mode 0600.
    static QCoro::Task<> writeFallbackKeyFileAtomically(const QString &file, const QByteArray &key);
    // Creates the key file only if none exists: the key goes to a temporary file of its own,
    // which is then linked in under the final name; if another process got there first, its
    // key is read back and used. Returns the key the file holds afterwards.
    static QCoro::Task<QByteArray> createFallbackKeyFileExclusively(const QString &file,
                                                                    const QByteArray &key);

    [[nodiscard]] static QString keyFilePath();
    static void forgetCachedKey();
};
