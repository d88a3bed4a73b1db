#pragma once

#include "features/sync/sync_owners.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Brings the cloud account's copy of the business's data onto this device: once right after
// sign-in when the device holds no product and no table but the default layout's, every 100 s,
// and after every connection of the device-sync channel. Every download first flushes what this
// device owes the account, so that the answer holds it.
//
// A download is applied as remote data through the record owners (each keeps the newer copy
// where it keeps times; floors, products and settings are stored as they come): floors, tables
// and running orders, products (an incoming product without a local id takes the id of a local
// product of the same name and category, trimmed and ignoring case), rooms, stays, settings.
// A product whose upsert or delete this device still owes is not replaced; a product's stock is
// the account's figure plus this device's stock movements the account has not accepted yet.
// A record equal to the stored one is not written again, so a refresh that changes nothing
// writes nothing. Local records of a kind the cloud no longer has are removed, but only when
// the answer holds that kind's list (a missing or null key removes nothing), and never a record
// whose upsert is still owed (outbox), a record saved here after the download was asked for
// (its upsert may have been accepted while the answer travelled), or a sample-menu product
// (never pushed, so never in the cloud); a default-layout table the account does not list goes.
// A record whose delete is still owed is not brought back. After the apply, floors that list
// tables no longer stored are saved without them (a local change, pushed and broadcast).
//
// A download belongs to the session it was asked under (SessionEpoch): an answer that arrives
// after that session ended, or the rest of an apply that waited past its end, changes nothing.
//
// Each periodic tick is a refreshNow() ("Periodic vendor data refresh failed: <error>" on
// `vendor_data_sync`).
class VendorDataBootstrapService final : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // The account's bootstrap answer; throws when it cannot be had.
        std::function<QCoro::Task<QJsonObject>()> download;
        std::function<QCoro::Task<>()> flush;
        std::function<QDateTime()> utcNow;
        std::chrono::milliseconds interval{std::chrono::seconds(100)};
    };

    static VendorDataBootstrapService &instance();

    // Unset options take the process-wide sources.
    VendorDataBootstrapService(Options options, SyncOwners owners,
                                        QObject *parent = nullptr);

    // The account's news cursor read last (none before the first download): the default
    // download asks for the order news after it.
    [[nodiscard]] static std::optional<qint64> newsCursor();

    // No product stored, and no table but the default layout's.
    [[nodiscard]] bool looksEmpty() const;
    // Downloads and applies when looksEmpty(); never fails (logged).
    QCoro::Task<> bootstrapIfNeeded();
    // Flushes the outbox, then downloads and applies; a failed download reaches the caller. A
    // whole apply of an answer that lists the running orders notes the download under the restore
    // generation it was asked in (StoredDeviceId::noteDownloaded): a till restored since before
    // then closes bills again (RestoreGate).
    QCoro::Task<> refreshNow();
    // Applies one answer of a download asked for at `requestedAt` (UTC).
    QCoro::Task<> apply(QJsonObject answer, QDateTime requestedAt);
    // Floors keep only the tables stored here, and those of `spared` (listed by the download but
    // not readable: it may hold them still).
    QCoro::Task<> reconcileFloorTableNumbers(std::function<bool(int tableNumber)> spared = {});

    void startPeriodicRefresh(); // replaces a running timer
    void stopPeriodicRefresh();
    // The wait between two periodic refreshes; a running timer starts again with it.
    void setInterval(std::chrono::milliseconds interval);
    [[nodiscard]] bool isPeriodicRefreshRunning() const { return m_timer.isActive(); }

signals:
    // A periodic tick finished its flush and download.
    void periodicRefreshDone();

private:
    QCoro::Task<> tick();

    Options m_options;
    SyncOwners m_owners;
    QTimer m_timer;
};
