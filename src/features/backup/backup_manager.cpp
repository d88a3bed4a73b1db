/*
 * Runs Drive backups and restores as coroutines that end in a BackupOutcome. A public request
 * first waits out the other kind of operation, then either joins a running one of its own kind or
 * registers a Flight, runs the private coroutine and publishes the result to those who joined. The
 * backup path goes from cached key and salt through build and upload to the recorded settings; the
 * restore path goes from download through password and key to the stores. Both meet in the
 * settings box, where the set-aside mark decides whether a later backup may replace the Drive
 * copy.
 */
#include "features/backup/backup_manager.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/utils/run_in_background.h"
#include "features/backup/backup_passphrase_service.h"
#include "features/backup/backup_service.h"
#include "features/backup/drive_backup_repository.h"
#include "features/backup/google_auth_service.h"
#include "features/cloud/outbox.h"

#include <QDebug>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString BackupSettingsBox = u"settingsBox"_s;

void logBackupManager(const QString &line)
{
    qInfo().noquote() << line;
}

// Kept out of the coroutines: GCC 12 cannot put string literals in a coroutine frame.
QString deriveThreadName()
{
    return u"backup-key"_s;
}

// An empty callback is allowed, so the stages can report without testing for one.
void reportStage(const BackupManager::Progress &onProgress, double fraction, const QString &stage)
{
    if (onProgress)
        onProgress(fraction, stage);
}

// The password prompt was cancelled or left empty.
class RestoreCancelled final : public std::exception
{
public:
    [[nodiscard]] const char *what() const noexcept override { return "Restore cancelled"; }
};

} // namespace

// One running backup or restore, shared by the requests that meet it.
class BackupManager::Flight final : public QObject
{
    Q_OBJECT
public:
    // The outcome is stored before the signal goes out, because a waiter resumed by it reads
    // `outcome` straight away.
    void finish(const BackupOutcome &result)
    {
        outcome = result;
        done = true;
        emit finished();
    }
    bool done = false;
    BackupOutcome outcome;

signals:
    void finished();
};

// Created on first use and never deleted, so no destructor of it runs at exit.
BackupManager &BackupManager::instance()
{
    static auto *manager = new BackupManager;
    return *manager;
}

BackupManager::BackupManager(DriveBackupRepository *drive, GoogleAuthService *auth,
                             Outbox *outbox, Clock clock, QObject *parent)
    : QObject(parent), m_drive(drive), m_auth(auth), m_outbox(outbox), m_clock(std::move(clock))
{
}

BackupManager::~BackupManager() = default;

DriveBackupRepository &BackupManager::drive() const
{
    return m_drive ? *m_drive : DriveBackupRepository::instance();
}

GoogleAuthService &BackupManager::auth() const
{
    return m_auth ? *m_auth : GoogleAuthService::instance();
}

// An empty std::function tests false, which selects the system clock; a clock passed in drives
// both the recorded time and the schedule check.
QDateTime BackupManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

// Taking the shared_ptr by value keeps the flight alive in this coroutine after the manager has
// dropped its own pointer. `done` is tested first because the signal is emitted once: waiting on a
// flight that has already finished would never resume.
QCoro::Task<BackupOutcome> BackupManager::join(std::shared_ptr<Flight> flight)
{
    if (!flight->done)
        co_await SignalAwait(flight.get(), &Flight::finished);
    co_return flight->outcome;
}

QCoro::Task<BackupOutcome> BackupManager::backupNow(Progress onProgress, bool replaceSetAside)
{
    // Checked and filled in one step after the last wait: two requests never both start.
    while (!m_backup && m_restore)
        (void)co_await join(m_restore);
    // Tested again after the loop, since another request may have started a backup while this one
    // waited. The joined run keeps its own settings: this caller's `onProgress` and
    // `replaceSetAside` are not used.
    if (m_backup)
        co_return co_await join(m_backup);

    auto flight = std::make_shared<Flight>();
    m_backup = flight;
    BackupOutcome outcome;
    try {
        outcome = co_await runBackup(std::move(onProgress), replaceSetAside);
    } catch (...) {
        outcome = BackupOutcome::failure(BackupErrorType::unknown,
                                         AppException::from(std::current_exception()).message());
    }
    // The mark is cleared before the waiters wake: a restore waiting in its loop tests `m_backup`
    // again and would otherwise still find this finished flight.
    m_backup.reset();
    flight->finish(outcome);
    co_return outcome;
}

QCoro::Task<BackupOutcome> BackupManager::restoreNow(Progress onProgress,
                                                     AskPassphrase askPassphrase,
                                                     ConfirmRestore confirmRestore)
{
    // Mirror of the loop in backupNow. It stops as soon as a restore is running, even if a backup
    // runs too, because that restore can be joined.
    while (!m_restore && m_backup)
        (void)co_await join(m_backup);
    if (m_restore)
        co_return co_await join(m_restore);

    auto flight = std::make_shared<Flight>();
    m_restore = flight;
    BackupOutcome outcome;
    try {
        outcome = co_await runRestore(std::move(onProgress), std::move(askPassphrase),
                                      std::move(confirmRestore));
    } catch (...) {
        // Whatever escapes runRestore is answered as passphraseRequired, so the log line is where
        // the actual error can be told apart.
        const QString error = AppException::from(std::current_exception()).message();
        logBackupManager(u"Restore failed: "_s + error);
        outcome = BackupOutcome::failure(BackupErrorType::passphraseRequired, error);
    }
    m_restore.reset();
    flight->finish(outcome);
    co_return outcome;
}

QCoro::Task<BackupOutcome> BackupManager::runBackup(Progress onProgress, bool replaceSetAside)
{
    reportStage(onProgress, 0, u"Preparing data…"_s);
    const std::optional<QByteArray> key = co_await BackupPassphraseService::getCachedDerivedKey();
    const std::optional<QByteArray> salt = co_await BackupPassphraseService::getCachedSalt();
    // Both halves are needed: the key encrypts the file, and a restore derives that key again from
    // the password and the salt. With either one missing, nothing is built or uploaded.
    if (!key || !salt)
        co_return BackupOutcome::failure(BackupErrorType::passphraseNotConfigured);
    // This first look spares the whole build when data is already known to be set aside.
    if (!replaceSetAside) {
        if (const QStringList aside = setAsideSinceLastBackup(); !aside.isEmpty())
            co_return BackupOutcome::failure(BackupErrorType::dataSetAside, aside.join(u", "_s));
    }

    QByteArray file;
    try {
        file = co_await BackupService::buildEncryptedBackupString(*key, *salt);
    } catch (...) {
        // BackupService logged "Backup build failed: <error>".
        co_return BackupOutcome::failure(BackupErrorType::unknown,
                                         AppException::from(std::current_exception()).message());
    }
    // The build opens the month stores: one found unreadable there was salvaged just now.
    const qint64 setAsideId = lastSetAsideId();
    // The same test again, now covering entries the build itself added. `setAsideId` was read just
    // before it, so an entry set aside during the upload has a later id and is not marked as seen
    // by this backup.
    if (!replaceSetAside) {
        if (const QStringList aside = setAsideSinceLastBackup(); !aside.isEmpty())
            co_return BackupOutcome::failure(BackupErrorType::dataSetAside, aside.join(u", "_s));
    }

    reportStage(onProgress, 0.1, u"Uploading…"_s);
    // (Tasks and callbacks are named first: GCC 12 miscompiles lambdas made inside a co_await.)
    DriveBackupRepository::Progress uploaded = [onProgress](double p) {
        // The upload fills the span from 0.1 to 0.95: half sent gives 0.1 + 0.85 * 0.5 = 0.525.
        // The rest of the bar is left for "Done".
        reportStage(onProgress, 0.1 + 0.85 * p, u"Uploading…"_s);
    };
    QCoro::Task<BackupOutcome> uploading = drive().upload(std::move(file), std::move(uploaded));
    const BackupOutcome outcome = co_await std::move(uploading);
    if (!outcome.success)
        co_return outcome;

    reportStage(onProgress, 1.0, u"Done"_s);
    // What a backup records of itself lands in one transaction, written off the UI thread: a
    // write's wait for the disk there is a stall the owner sees.
    AtomicStep step;
    Store &settings = HiveService::requireBox(BackupSettingsBox);
    // Reached only after a successful upload, so a failed one leaves the old time in place and the
    // schedule does not count it as a backup.
    settings.putValue(QString::fromLatin1(LastBackupTimeKey),
                      now().toLocalTime().toString(Qt::ISODateWithMs));
    // Any successful backup turns the schedule on, including one asked for by hand after
    // disconnectDrive had turned it off.
    settings.putValue(QString::fromLatin1(SchedulerEnabledKey), true);
    markSetAsideSeen(setAsideId);
    QCoro::Task<> recording = step.commitInBackground();
    co_await std::move(recording);
    co_return outcome;
}

QCoro::Task<BackupOutcome> BackupManager::runRestore(Progress onProgress,
                                                     AskPassphrase askPassphrase,
                                                     ConfirmRestore confirmRestore)
{
    reportStage(onProgress, 0, u"Downloading…"_s);
    DriveBackupRepository::Progress received = [onProgress](double p) {
        // The download takes the first 0.7 of the bar: half received gives 0.35.
        reportStage(onProgress, 0.7 * p, u"Downloading…"_s);
    };
    QCoro::Task<BackupOutcome> downloading = drive().download(std::move(received));
    BackupOutcome downloaded = co_await std::move(downloading);
    if (!downloaded.success)
        co_return downloaded;
    reportStage(onProgress, 0.75, u"Verifying…"_s);

    bool cancelled = false;
    // Called with the salt once the key is needed. `cancelled` is captured by reference, which
    // holds because this coroutine's frame stays alive until the awaited restore ends.
    BackupService::KeySource keySource = [askPassphrase,
                                          &cancelled](QByteArray salt) -> QCoro::Task<QByteArray> {
        std::optional<QString> password;
        if (askPassphrase)
            password = co_await askPassphrase();
        if (!password || password->isEmpty()) {
            cancelled = true;
            throw RestoreCancelled();
        }
        // 150,000 rounds of PBKDF2: not on the UI thread.
        std::function<QByteArray()> derive = [password = *password, salt] {
            // Password and salt are captured by value, so the background thread works on its own
            // copies and not on this coroutine's locals.
            return BackupPassphraseService::deriveKey(password, salt);
        };
        QCoro::Task<QByteArray> deriving = runInBackground(std::move(derive), deriveThreadName());
        QByteArray key = co_await std::move(deriving);
        co_return key;
    };
    // The restored records are owed to the cloud account (otherwise the next refresh would
    // delete what the cloud does not hold yet), and what was set aside before is no reason to
    // keep the Drive copy: both land with the restore, in its own step.
    Outbox fallback;
    // `fallback` is declared in this frame because `alongside` keeps a reference to the chosen
    // outbox until the restore has finished.
    Outbox &outbox = m_outbox ? *m_outbox : fallback;
    BackupService::Alongside alongside = [&outbox](const QStringList &products,
                                                   const QStringList &activeOrders) {
        return changesOfARestore(outbox, products, activeOrders);
    };
    const BackupService::RestoreResult result =
        co_await BackupService::restore(std::move(*downloaded.data), std::move(keySource),
                                        std::move(confirmRestore), std::move(alongside));
    // Tested before `ok`: a cancelled prompt also fails the restore, and would otherwise tell the
    // user that the password was incorrect.
    if (cancelled || result.declined)
        co_return BackupOutcome::failure(BackupErrorType::cancelled, result.error);
    if (!result.ok)
        co_return BackupOutcome::failure(BackupErrorType::passphraseRequired, result.error);

    reportStage(onProgress, 1.0, u"Done"_s);
    // A fresh outcome without `data`: the downloaded file is not handed on to the caller.
    BackupOutcome restored = BackupOutcome::ok();
    restored.closedOrdersLeftOut = result.closedOrdersLeftOut;
    co_return restored;
}

QList<StoreChange> BackupManager::changesOfARestore(Outbox &outbox, const QStringList &products,
                                                    const QStringList &activeOrders)
{
    QList<StoreChange> changes;
    QStringList keys;
    keys.reserve(products.size() + activeOrders.size());
    for (const QString &id : products)
        keys.append(Outbox::upsertKey(u"product"_s, id));
    for (const QString &id : activeOrders)
        keys.append(Outbox::upsertKey(u"order"_s, id));
    // No value means the outbox has nothing to write for these keys, and the list then goes
    // without that change.
    if (std::optional<StoreChange> queued = outbox.restoredChange(keys))
        changes.append(std::move(*queued));
    // The stores hold the Drive copy once it lands: what was set aside before is no reason to
    // keep it.
    if (HiveService::box(BackupSettingsBox))
        changes.append({StoreChange::Kind::Merge,
                        BackupSettingsBox,
                        {{QString::fromLatin1(SetAsideSeenKey),
                          Store::toJsonText(QJsonValue(double(lastSetAsideId())))}}});
    return changes;
}

// The local setting is read first, so a switched-off schedule never asks about the sign-in.
QCoro::Task<> BackupManager::checkAndBackupIfNeeded()
{
    try {
        if (!isSchedulerEnabled())
            co_return;
        const bool signedIn = co_await auth().isSignedIn();
        if (!signedIn)
            co_return;
        // With a last backup at 08:00, a check at 11:59:59 finds 14,399 seconds, below 14,400, and
        // stops; at 12:00:00 it goes on. No recorded time counts as due.
        if (const auto last = getLastBackupTime();
            last && last->secsTo(now()) < qint64(ScheduleInterval.count()))
            co_return;
        // backupNow would refuse for the same reason; testing here lets the log name the stores.
        if (const QStringList aside = setAsideSinceLastBackup(); !aside.isEmpty()) {
            logBackupManager(u"Scheduled backup held: data set aside since the last backup ("_s +
                             aside.join(u", "_s) + u")"_s);
            co_return;
        }
        const BackupOutcome outcome = co_await backupNow();
        if (!outcome.success)
            logBackupManager(u"Scheduled backup skipped (BackupErrorType.%1)"_s.arg(
                backupErrorTypeName(outcome.errorType.value_or(BackupErrorType::unknown))));
    } catch (...) {
        logBackupManager(u"Scheduled backup failed: "_s + AppException::from(std::current_exception()).message());
    }
}

// The order matters: if signing out throws, the line that turns the schedule off is not reached.
QCoro::Task<> BackupManager::disconnectDrive()
{
    co_await auth().signOut();
    if (Store *settings = HiveService::box(BackupSettingsBox))
        settings->putValue(QString::fromLatin1(SchedulerEnabledKey), false);
}

// A missing box, a value that is not text and a text that does not parse all read as no backup
// yet.
std::optional<QDateTime> BackupManager::getLastBackupTime() const
{
    Store *settings = HiveService::box(BackupSettingsBox);
    if (!settings)
        return std::nullopt;
    const QJsonValue stored = settings->value(QString::fromLatin1(LastBackupTimeKey));
    if (!stored.isString())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(stored.toString(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

// Takes the last entry as the newest, so it relies on the database listing entries by rising id.
// With no entries it gives 0, the same starting point that setAsideSinceLastBackup uses when
// nothing was marked.
qint64 BackupManager::lastSetAsideId()
{
    const QList<LocalDatabase::QuarantinedEntry> entries =
        HiveService::database().quarantinedSince(0);
    return entries.isEmpty() ? 0 : entries.last().id;
}

// Stored as a double because JSON numbers are doubles; ids stay exact up to 2^53.
void BackupManager::markSetAsideSeen(qint64 id)
{
    if (Store *settings = HiveService::box(BackupSettingsBox))
        settings->putValue(QString::fromLatin1(SetAsideSeenKey), double(id));
}

// Without the settings box `seen` is 0, so every entry on record counts. Stores that a backup does
// not carry are passed over, and a store is named once however many entries it has: entries of A,
// B, A give A, B.
QStringList BackupManager::setAsideSinceLastBackup() const
{
    Store *settings = HiveService::box(BackupSettingsBox);
    const qint64 seen =
        settings ? qint64(settings->value(QString::fromLatin1(SetAsideSeenKey)).toDouble(0)) : 0;
    QStringList stores;
    for (const LocalDatabase::QuarantinedEntry &entry :
         HiveService::database().quarantinedSince(seen)) {
        if (BackupService::carriesStore(entry.store) && !stores.contains(entry.store))
            stores.append(entry.store);
    }
    return stores;
}

// A missing box or value reads as off, so the automatic backup stays off until a successful backup
// turns it on.
bool BackupManager::isSchedulerEnabled() const
{
    Store *settings = HiveService::box(BackupSettingsBox);
    return settings && settings->value(QString::fromLatin1(SchedulerEnabledKey)).toBool(false);
}

#include "backup_manager.moc"
#include "core/utils/signal_await.h"
