/*
 * Keeps the shop's cash-outs in a local store, one JSON map under each id, and brings them in line
 * with other tills. Local changes go through storeAndSend, which stamps, stores and then sends;
 * copies from outside go through applyRemote, which compares stamps and stores without sending.
 * Day lists find their keys through an index on the business day and then check each entry itself,
 * and the totals are sums over those lists. Removal only sets a mark, so each reader that counts
 * money has to leave marked entries out.
 */
#include "features/inventory/cash_out_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/storage/stored_device_id.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/business_day_helper.h"
#include "core/utils/json_view.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/inventory/cash_reconciliation_record.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The store key is handed on as the fallback id, so a map stored without one still gets the id it
// is found under. A failure costs this entry alone: it is logged, and the caller's list goes on.
std::optional<CashOutEntry> readEntry(const QString &key, const QByteArray &json)
{
    try {
        const std::optional<JsonDocument> doc = JsonDocument::tryParse(json);
        if (!doc)
            throw AppException(u"not JSON"_s);
        return CashOutEntry::fromMap(doc->root(), key);
    } catch (const AppException &error) {
        qWarning().noquote() << u"⚠️ Skipped unreadable cash-out "_s + key + u": "_s +
                                    error.message();
    }
    return std::nullopt;
}

QString dayTerm(const QString &dayKey)
{
    return u"day:"_s + dayKey;
}

// Entries that cannot be read: met (and reported) by every day's list, as before the index.
const QString UnreadableTerm = u"unreadable"_s;

// Each entry is found under its business day, so a day's cash-outs are read without the rest.
StoreIndexer dayIndexer()
{
    return StoreIndexer{1, [](const QString &key, const QByteArray &json) {
        StoreIndexEntry indexed;
        try {
            if (const std::optional<JsonDocument> doc = JsonDocument::tryParse(json))
                indexed.terms.append(dayTerm(CashOutEntry::fromMap(doc->root(), key).businessDayKey));
        } catch (const AppException &) {
        }
        // Text that is not JSON and a map that fromMap refuses both end here with no term. Filing
        // them under a term of their own keeps them within reach of getForBusinessDay, whose read
        // logs them; this indexer itself stays silent.
        if (indexed.terms.isEmpty())
            indexed.terms.append(UnreadableTerm);
        return indexed;
    }};
}

} // namespace

CashOutService &CashOutService::instance()
{
    // The service is a child of the application object. Settings and audit are passed as null, so
    // they are looked up when needed and not while this one is being built.
    static CashOutService *service = new CashOutService(
        HiveService::requireBox(QString::fromLatin1(BoxName)), nullptr, nullptr,
        QCoreApplication::instance());
    return *service;
}

CashOutService::CashOutService(Store &box, SettingsService *settings, AuditLogService *audit,
                               QObject *parent)
    : QObject(parent), m_box(&box), m_settings(settings), m_audit(audit),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    // The indexer belongs to the database, not to this object, so a second service on the same box
    // leaves the one already set in place.
    if (!m_box->database().hasIndexer(*m_box))
        m_box->database().setIndexer(*m_box, dayIndexer());
    // A change and a wipe reach listeners as one signal without arguments, so a listener has to
    // read its list again.
    connect(m_box, &Store::changed, this, &CashOutService::entriesChanged);
    connect(m_box, &Store::cleared, this, &CashOutService::entriesChanged);
}

CashOutService::~CashOutService() = default;

void CashOutService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

SettingsService &CashOutService::settings() const
{
    return m_settings ? *m_settings : SettingsService::instance();
}

AuditLogService &CashOutService::audit() const
{
    return m_audit ? *m_audit : AuditLogService::instance();
}

QString CashOutService::currentBusinessDayKey() const
{
    const BusinessDayRange day =
        BusinessDayHelper::range(m_clock(), settings().getSettings().businessStartHour);
    return BusinessDayHelper::keyFor(day.start);
}

CashOutEntry CashOutService::record(double amount, const QString &reason, const QString &takenBy)
{
    CashOutEntry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The clock is read once and the day is worked out from that moment. Calling
    // currentBusinessDayKey() here would read it again, and a cash-out taken just as the day turns
    // could carry the time of one day and the key of the next.
    entry.takenAt = m_clock();
    entry.businessDayKey = BusinessDayHelper::keyFor(
        BusinessDayHelper::range(entry.takenAt, settings().getSettings().businessStartHour).start);
    entry.amount = amount;
    entry.reason = reason;
    entry.takenBy = takenBy;
    entry.tillId = m_deviceId ? m_deviceId() : StoredDeviceId::read();
    storeAndSend(entry);
    // storeAndSend stamps its own copy of the entry, so the stored one is read back to give the
    // caller the stamp too.
    return *getById(entry.id);
}

void CashOutService::storeAndSend(CashOutEntry entry)
{
    // The stored stamp is passed along because the device clock may lag behind it. With a stored
    // copy of 10:05 and a device clock at 10:02, a plain 10:02 stamp would make applyRemote on
    // another till refuse this change as older.
    const std::optional<CashOutEntry> stored = getById(entry.id);
    entry.updatedAt = SyncClock::instance().stampAfter(u"cash_out:"_s + entry.id,
                                                       SyncClock::instance().deviceNowUtc(),
                                                       stored ? stored->updatedAt : std::nullopt);
    const QJsonObject map = entry.toMap();
    // Stored before it is sent: if the put throws, no other till hears of a cash-out this one does
    // not hold.
    m_box->put(entry.id, Store::toJsonText(map));
    // Nothing goes out while a remote change is being applied, otherwise tills would echo each
    // other's changes.
    if (!SyncGuard::isApplyingRemote()) {
        (m_cloud ? *m_cloud : VendorDataPush::instance()).pushCashOut(map);
        DeviceSyncBroadcaster::instance().broadcastCashOut(map);
    }
}

void CashOutService::deleteEntry(const QString &id)
{
    std::optional<CashOutEntry> entry = getById(id);
    // Removing a second time would only give the entry a newer stamp and send it again.
    if (!entry || entry->removed)
        return;
    entry->removed = true;
    storeAndSend(*entry);
}

bool CashOutService::applyRemote(const QJsonObject &map)
{
    CashOutEntry incoming;
    try {
        incoming = CashOutEntry::fromMap(JsonDocument::fromObject(map).root());
    } catch (const AppException &error) {
        qWarning().noquote() << u"⚠️ Pulled cash-out refused: "_s + error.message();
        return false;
    }
    // With a stored stamp of 10:05, an incoming 10:05 is refused and 10:06 is taken, so pulling
    // the same list twice stores nothing the second time. A stored copy that cannot be read counts
    // as none here and is replaced.
    if (const std::optional<CashOutEntry> stored = getById(incoming.id)) {
        // The later copy stands; an unstamped one never replaces a stamped one.
        if (!incoming.updatedAt || (stored->updatedAt && *incoming.updatedAt <= *stored->updatedAt))
            return false;
    }
    // The name has to match the one storeAndSend stamps under, so that the clock ties local and
    // remote changes of one entry together.
    SyncClock::instance().noteSeen(u"cash_out:"_s + incoming.id, incoming.updatedAt);
    // Written straight to the box, because storeAndSend would put a new local stamp on the
    // sender's copy. The map is rebuilt from the entry, so keys that CashOutEntry does not know
    // are dropped.
    m_box->put(incoming.id, Store::toJsonText(incoming.toMap()));
    return true;
}

QCoro::Task<int> CashOutService::pullFromCloud(QDateTime from, QDateTime to, HistoryFetch fetch)
{
    if (!fetch)
        fetch = [](QDateTime start, QDateTime end) {
            return VendorDataSyncService::instance().fetchCashOutHistory(start, end);
        };
    // Declared outside the try, so entries stored before a failure are still counted in the
    // answer.
    int stored = 0;
    try {
        QCoro::Task<QList<QJsonObject>> reading = fetch(from, to);
        const QList<QJsonObject> cashOuts = co_await std::move(reading);
        for (const QJsonObject &cashOut : cashOuts)
            stored += applyRemote(cashOut) ? 1 : 0;
    } catch (...) {
        qWarning().noquote() << u"Cash-out pull failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
    co_return stored;
}

std::optional<CashOutEntry> CashOutService::getById(const QString &id) const
{
    const std::optional<QByteArray> json = m_box->get(id);
    if (!json)
        return std::nullopt;
    return readEntry(id, *json);
}

QList<CashOutEntry> CashOutService::getForBusinessDay(const QString &dayKey) const
{
    QList<CashOutEntry> entries;
    LocalDatabase &db = m_box->database();
    // Unreadable entries have no known day, so they are looked up with each day asked for;
    // readEntry then logs them and leaves them out.
    QStringList keys = db.keysWithTerm(*m_box, dayTerm(dayKey)) +
                       db.keysWithTerm(*m_box, UnreadableTerm);
    // Puts the two joined lists into key order. The stable sort below keeps that order for
    // cash-outs taken at the same moment, so the list does not jump about between reads.
    keys.sort();
    for (const QString &key : std::as_const(keys)) {
        const std::optional<QByteArray> json = m_box->get(key);
        if (!json)
            continue;
        std::optional<CashOutEntry> entry = readEntry(key, *json);
        // The index only narrows the search. Removed entries are still filed under their day, so
        // they are dropped here.
        if (entry && entry->businessDayKey == dayKey && !entry->removed)
            entries.append(std::move(*entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CashOutEntry &a, const CashOutEntry &b) {
                         return a.takenAt > b.takenAt;
                     });
    return entries;
}

double CashOutService::totalForBusinessDay(const QString &dayKey) const
{
    double total = 0.0;
    for (const CashOutEntry &entry : getForBusinessDay(dayKey))
        total += entry.amount;
    return total;
}

QList<CashOutEntry> CashOutService::getForThisTill(const QString &dayKey) const
{
    // If this till has no id yet, an entry that names a till does not match, and only those that
    // name none are counted.
    const std::optional<QString> here = m_deviceId ? m_deviceId() : StoredDeviceId::read();
    QList<CashOutEntry> out;
    for (const CashOutEntry &entry : getForBusinessDay(dayKey))
        if (!entry.tillId || entry.tillId == here)
            out.append(entry);
    return out;
}

double CashOutService::totalForThisTill(const QString &dayKey) const
{
    double total = 0.0;
    for (const CashOutEntry &entry : getForThisTill(dayKey))
        total += entry.amount;
    return total;
}

std::optional<QString> CashOutService::approvalReason(double amount,
                                                      std::optional<double> threshold)
{
    // The threshold itself is still allowed: with 500 set, 500 needs no PIN and 500.01 does.
    if (!threshold || !(amount > *threshold))
        return std::nullopt;
    return u"Enter the manager PIN to record a cash-out above "_s +
           CashDifference::money(*threshold);
}

QCoro::Task<CashOutService::RemoveOutcome>
CashOutService::removeWithApproval(QString id, QString actor, ApprovalPrompt prompt)
{
    QCoro::Task<bool> asked = prompt(QString::fromUtf8(RemoveReason));
    const bool approved = co_await std::move(asked);
    if (!approved)
        co_return RemoveOutcome::refused;
    // The prompt may have stayed open a while: the entry is taken as it is now.
    const std::optional<CashOutEntry> entry = getById(id);
    // An entry that is stored but unreadable also answers alreadyGone. It stays in the box, and
    // the log line is what tells it from one really removed.
    if (!entry || entry->removed) {
        if (m_box->containsKey(id) && !entry)
            qWarning().noquote() << u"⚠️ Cash-out "_s + id + u" left in place: unreadable"_s;
        co_return RemoveOutcome::alreadyGone;
    }
    // Deleted first, audited after, so a store failure that throws leaves no audit line for a
    // removal that did not happen. The amount and reason come from the copy read above.
    deleteEntry(id);
    audit().record(AuditActionType::cashAdjustment, actor,
                   u"Deleted cash-out entry: "_s + CashDifference::money(entry->amount) +
                       u" for "_s + entry->reason);
    co_return RemoveOutcome::removed;
}
