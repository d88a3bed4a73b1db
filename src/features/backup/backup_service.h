#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

struct StoreChange;

// Makes and reads the backup file `kavrel_backup.tgx`: the order-history month stores, the
// running orders, the menu, the custom categories, the metadata and the daily summaries, as one
// JSON payload sealed with its SHA-256 checksum and encrypted with AES-256-CBC under a key
// derived from the owner's backup password. Never touches the network. Static-only.
//
// File (layer 1):   {"salt": Base64, "iv": Base64, "data": Base64 of the encrypted layer 2}
// Layer 2:          {"checksum": sha256 hex of the payload text, "payload": payload as a string}
// Payload (layer 3): {"app": "Kavrel", "version": 2, "exported_at": local time with
//                    microseconds, "data": {"orders": {<month store>: {...}}, "active_orders",
//                    "products", "customCategories", "metadata", "dailySummary"}}
// Stored values go into the payload as the stores hold them, and come back byte for byte.
class BackupService final
{
public:
    BackupService() = delete;

    static constexpr auto AppName = "Kavrel";
    static constexpr int FormatVersion = 2;

    // Answers the key for a file's salt; called once per salted file. It may throw (a cancelled
    // password prompt), which fails the restore.
    using KeySource = std::function<QCoro::Task<QByteArray>(QByteArray salt)>;

    // The complete file text for the given key and salt. The month stores are opened on the
    // calling thread; reading them, writing the payload and encrypting it run on a worker over a
    // connection of its own. Throws the error of the failed step (logged as "Backup build
    // failed: ...").
    static QCoro::Task<QByteArray> buildEncryptedBackupString(QByteArray key, QByteArray salt);

    // Asked once the file is read and verified, before anything is written, with the file's
    // "exported_at" (invalid when unreadable); no: nothing is written.
    using Confirm = std::function<QCoro::Task<bool>(QDateTime exportedAt)>;

    struct RestoreResult
    {
        bool ok = false;
        QString error;          // readable reason of a failure
        bool declined = false;  // the confirmation said no; nothing was written
        // The keys written into productsBox and activeOrdersBox, for the cloud outbox.
        QStringList products;
        QStringList activeOrders;
        // Running orders of the file left out because they are closed here (paid or cancelled
        // since the backup was made).
        int closedOrdersLeftOut = 0;
    };
    // Reads a file and, when it decrypts, verifies, holds only stores the format allows and is
    // confirmed, writes it into the stores in one transaction: a failure at any point leaves
    // every store as it was. A running order of the file that is closed here (the closed-order
    // check, asked before anything is written) is left out: it never runs again. The device's list
    // of month stores becomes the list of the month stores written. Device-local metadata (the
    // device id, the after-update mark) is never overwritten. The file is decoded, decrypted and
    // parsed on a worker; `keySource`, `confirm` and the write run on the calling thread. Never
    // throws; every failure is logged as "Restore failed: <error>". `alongside`: changes of other
    // open stores written in the same step, made from the keys the result will name (what the
    // restored records leave owed to the cloud): a restore that lands never lacks them, and one
    // that fails leaves them unwritten.
    using Alongside = std::function<QList<StoreChange>(const QStringList &products,
                                                       const QStringList &activeOrders)>;
    static QCoro::Task<RestoreResult> restore(QByteArray text, KeySource keySource,
                                              Confirm confirm = {}, Alongside alongside = {});
    // The same, answering only whether it succeeded.
    static QCoro::Task<bool> restoreFromEncryptedString(QByteArray text, KeySource keySource);

    // Layer 3 as JSON text, read from the stores on the calling thread. (A build reads the
    // month stores, writes and encrypts on a worker over a connection of its own instead.)
    static QCoro::Task<QByteArray> buildBackupJson();
    // Layers 2 and 1 around a payload text, with a fresh IV.
    [[nodiscard]] static QByteArray encrypt(QByteArray payload, const QByteArray &key,
                                            const QByteArray &salt);
    // Layer 1 to the verified payload text. Throws AppException.
    static QCoro::Task<QByteArray> decrypt(QByteArray text, KeySource keySource);

    // SHA-256 of the legacy key text: the key of files made without a salt.
    [[nodiscard]] static QByteArray legacyKey();
    // The configured legacy key text: KAVREL_BACKUP_LEGACY_KEY from the environment, else from
    // the build, else the default.
    [[nodiscard]] static QString legacyKeyText();

    // "orders_" + four-digit year + "_" + two-digit month.
    [[nodiscard]] static bool isMonthStoreName(const QString &name);
    // Whether a backup carries this store (a month store or one of the five fixed stores).
    [[nodiscard]] static bool carriesStore(const QString &name);
    // Keys of `metadataBox` that belong to this device and that a restore leaves alone.
    [[nodiscard]] static const QStringList &deviceLocalMetadataKeys();

    // Whether an order is closed here (paid or cancelled, in the history or in the running
    // orders' store). Registered by the application; until then no order counts as closed.
    using ClosedOrderCheck = std::function<bool(const QString &orderId)>;
    static void setClosedOrderCheck(ClosedOrderCheck check);

    // Test seam: the clock of "exported_at" (null restores the system clock).
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static void setClockForTesting(Clock clock);
    // Test seam: runs on the worker thread at the start of each step done there (the build's
    // read and encryption; a restore's reading of the file and its decryption). It may throw.
    static void setWorkerHookForTesting(std::function<void()> hook);
};
