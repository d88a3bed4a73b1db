/*
 * Works out how much cash this till's drawer should hold, records what was counted, and shares the
 * counts between tills. Expected cash is put together from the opening float, the cash payments,
 * the cash-outs and the cash refunds of the business day, each limited to this till. submitCount
 * freezes those figures in a record, stores it, starts the summary text and sends the map out;
 * applyRemoteRecord stores counts from elsewhere without sending. Each count keeps its own key, so
 * a day can hold several, and the readers choose the latest for the day, for this till or for each
 * till.
 */
#include "features/inventory/cash_reconciliation_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/storage/stored_device_id.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/history/order_storage_service.h"
#include "features/inventory/cash_out_service.h"
#include "features/inventory/daily_summary_notification_service.h"
#include "features/reports/report_service.h"
#include "features/settings/settings_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <QMap>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Used for the pull's own failure messages; refused or unreadable counts are logged in the default
// category.
Q_LOGGING_CATEGORY(cashPullLog, "vendor_data_sync")

constexpr int WholeRange = 100000;

// The key serves only for the log line, since a count takes its day from its own map. A count that
// cannot be read is left out without stopping the walk through the others.
std::optional<CashReconciliationRecord> readCount(const QString &key, const QByteArray &json)
{
    try {
        const std::optional<JsonDocument> doc = JsonDocument::tryParse(json);
        if (!doc)
            throw AppException(u"not JSON"_s);
        return CashReconciliationRecord::fromMap(doc->root());
    } catch (const AppException &error) {
        qWarning().noquote() << u"⚠️ Skipped unreadable drawer count "_s + key + u": "_s +
                                    error.message();
    }
    return std::nullopt;
}

// Why a pulled count cannot be stored, or nothing when it can.
std::optional<QString> refusal(const QJsonObject &map)
{
    static const QRegularExpression dayKey(u"^\\d{4}-\\d{2}-\\d{2}$"_s);
    const QJsonValue key = map.value(u"businessDayKey"_s);
    // The pattern fixes the shape, and the date check refuses what the pattern lets through, such
    // as a month 13. The day starts the store key and is compared as text, so a loosely written
    // one would never be found under its day.
    if (!key.isString() || !dayKey.match(key.toString()).hasMatch() ||
        !QDate::fromString(key.toString(), u"yyyy-MM-dd"_s).isValid())
        return u"no yyyy-MM-dd business day"_s;
    for (const QString &amount : {u"openingFloat"_s, u"expectedCash"_s, u"actualCash"_s,
                                  u"cashOutTotal"_s, u"cashRefundTotal"_s}) {
        const QJsonValue value = map.value(amount);
        // Missing and null amounts pass because amountOf reads them as 0; a text such as "500" is
        // refused.
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return amount + u" is not a finite amount"_s;
    }
    // A trial read whose result is dropped. applyRemoteRecord reads the same map again outside any
    // try, so whatever fromMap objects to has to come out here as a reason.
    try {
        (void)CashReconciliationRecord::fromMap(JsonDocument::fromObject(map).root());
    } catch (const AppException &error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace

CashReconciliationService &CashReconciliationService::instance()
{
    // The cash-out service is the shared one, so both work on the same entries. The four nulls
    // stand for services that are looked up at use.
    static CashReconciliationService *service = new CashReconciliationService(
        HiveService::requireBox(QString::fromLatin1(BoxName)), CashOutService::instance(),
        nullptr, nullptr, nullptr, nullptr, QCoreApplication::instance());
    return *service;
}

CashReconciliationService::CashReconciliationService(Store &box, CashOutService &cashOuts,
                                                     OrderStorageService *history,
                                                     SettingsService *settings,
                                                     VendorDataPush *cloud,
                                                     DailySummaryNotificationService *summary,
                                                     QObject *parent)
    : QObject(parent), m_box(&box), m_cashOuts(&cashOuts), m_history(history),
      m_settings(settings), m_cloud(cloud), m_summary(summary),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    // Both store signals become one without arguments, so a listener has to read the counts again.
    connect(m_box, &Store::changed, this, &CashReconciliationService::countsChanged);
    connect(m_box, &Store::cleared, this, &CashReconciliationService::countsChanged);
}

CashReconciliationService::~CashReconciliationService() = default;

void CashReconciliationService::setTillName(TillName name)
{
    m_tillName = std::move(name);
}

void CashReconciliationService::setDeviceId(DeviceId deviceId)
{
    m_deviceId = std::move(deviceId);
}

QString CashReconciliationService::tillName() const
{
    // The name must not be empty: fromMap drops an empty countedOn, and the count would then be
    // keyed by its day alone and no longer by till and time.
    const QString name = m_tillName ? m_tillName() : QSysInfo::machineHostName();
    return name.isEmpty() ? u"this till"_s : name;
}

void CashReconciliationService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// Without a service passed in, the process-wide one is looked up at each call, so building this
// object does not bring up the others. history(), cloud() and summary() work the same way.
SettingsService &CashReconciliationService::settings() const
{
    return m_settings ? *m_settings : SettingsService::instance();
}

OrderStorageService &CashReconciliationService::history() const
{
    return m_history ? *m_history : OrderStorageService::instance();
}

VendorDataPush &CashReconciliationService::cloud() const
{
    return m_cloud ? *m_cloud : VendorDataPush::instance();
}

DailySummaryNotificationService &CashReconciliationService::summary() const
{
    return m_summary ? *m_summary : DailySummaryNotificationService::instance();
}

BusinessDayRange CashReconciliationService::currentBusinessDayRange() const
{
    return BusinessDayHelper::range(m_clock(), settings().getSettings().businessStartHour);
}

QString CashReconciliationService::currentBusinessDayKey() const
{
    return BusinessDayHelper::keyFor(currentBusinessDayRange().start);
}

double CashReconciliationService::openingFloat() const
{
    return settings().getSettings().defaultOpeningFloat;
}

// Gathers the three movements of this till's drawer for one day. The caller passes both the range
// and the key, and they must belong to the same day: bills and refunds are found by time,
// cash-outs by key. Payments are added up rather than bill totals, so a bill of 500 paid with 300
// in cash and the rest otherwise adds 300.
CashComponents CashReconciliationService::componentsOf(const BusinessDayRange &day,
                                                       const QString &dayKey) const
{
    // The day's end is a whole second; bills and refunds within that second still belong to it.
    const QDateTime last = day.end.addMSecs(999);
    CashComponents components;
    // A bill filed from the account's copy was settled at another till, into its drawer.
    for (const OrderRecord &order :
         OrderQueryService::getOrders(day.start, 0, WholeRange, last, history()))
        if (!order.fromAccount)
            for (const PaymentEntry &payment : order.paymentEntries)
                if (payment.method == PaymentMethod::cash)
                    components.cashCollected += payment.amount;
    components.cashOut = m_cashOuts->totalForThisTill(dayKey);
    // A refund names the till that paid it out; one of an older till, which names none, counts
    // here as it always did.
    const std::optional<QString> here = m_deviceId ? m_deviceId() : StoredDeviceId::read();
    QList<RefundEntry> refunds = OrderQueryService::fetchRefundsInRange(day.start, last, history());
    // Refunds of other tills go before the grouping by method, which no longer tells tills apart.
    // When this till has no id yet, a refund that names one is dropped too, just as getForThisTill
    // does with cash-outs.
    refunds.removeIf([&here](const RefundEntry &r) { return r.deviceId && r.deviceId != here; });
    // A day without cash refunds has no figure under that method and counts as 0.
    components.cashRefunded =
        ReportService::getRefundsByMethod(refunds).value(PaymentMethod::cash).value_or(0.0);
    return components;
}

CashComponents CashReconciliationService::cashComponentsSoFar() const
{
    // The key is taken from the range already at hand, so one clock reading decides both.
    const BusinessDayRange day = currentBusinessDayRange();
    return componentsOf(day, BusinessDayHelper::keyFor(day.start));
}

CashReconciliationRecord CashReconciliationService::submitCount(const QString &countedBy,
                                                                const QString &note,
                                                                double actualCash)
{
    // One reading of the clock sets the day, the key and the time of the count. With separate
    // readings, a count made as the day turns could be filed under one day with the takings of
    // another.
    const QDateTime now = m_clock();
    const BusinessDayRange day =
        BusinessDayHelper::range(now, settings().getSettings().businessStartHour);
    const QString key = BusinessDayHelper::keyFor(day.start);
    const CashComponents components = componentsOf(day, key);
    const double opening = openingFloat();

    CashReconciliationRecord record;
    record.businessDayKey = key;
    record.openingFloat = opening;
    // With a float of 1000, 5000 collected, 300 taken out and 200 refunded, 5500 is expected;
    // counting 5450 then gives a difference of -50, which is short.
    record.expectedCash =
        opening + components.cashCollected - components.cashOut - components.cashRefunded;
    record.actualCash = actualCash;
    record.countedBy = countedBy;
    record.countedAt = now;
    // A note of nothing but spaces is kept as no note.
    if (const QString trimmed = note.trimmed(); !trimmed.isEmpty())
        record.note = trimmed;
    // Both deductions are stored with the count. The cash collected is not, but follows from the
    // rest: 5500 - 1000 + 300 + 200 = 5000.
    record.cashOutTotal = components.cashOut;
    record.cashRefundTotal = components.cashRefunded;
    // Naming the till puts the time and the name into countId, so a later count of the same day
    // gets a key of its own instead of replacing this one.
    record.countedOn = tillName();
    record.tillId = m_deviceId ? m_deviceId() : StoredDeviceId::read();

    const QJsonObject map = record.toMap();
    // The same map is stored, pushed and broadcast. It is stored first, so a put that throws sends
    // neither the text nor the count.
    m_box->put(record.countId(), Store::toJsonText(map));

    // Started, not awaited: the text reports its own failures.
    QCoro::Task<> text = summary().sendIfConfigured(record);
    // Only the sending depends on the guard; the summary text has been started by now either way.
    if (!SyncGuard::isApplyingRemote()) {
        cloud().pushCashReconciliation(map);
        DeviceSyncBroadcaster::instance().broadcastCashCount(map);
    }
    return record;
}

QList<CashReconciliationRecord> CashReconciliationService::getHistory() const
{
    QList<CashReconciliationRecord> records;
    m_box->forEach(false, [&](const QString &key, const QByteArray &json) {
        if (std::optional<CashReconciliationRecord> record = readCount(key, json))
            records.append(std::move(*record));
        return true;
    });
    // Days are compared as text, which gives date order because year, month and day are written
    // with fixed widths. Within a day the latest count comes first.
    std::stable_sort(records.begin(), records.end(),
                     [](const CashReconciliationRecord &a, const CashReconciliationRecord &b) {
                         if (a.businessDayKey != b.businessDayKey)
                             return a.businessDayKey > b.businessDayKey;
                         return a.countedAt > b.countedAt;
                     });
    // Cut after sorting, so that the oldest counts fall off and not those the walk happened to
    // meet last.
    if (records.size() > HistoryLimit)
        records.resize(HistoryLimit);
    return records;
}

std::optional<CashReconciliationRecord>
CashReconciliationService::getRecordFor(const QString &dayKey) const
{
    // The day's counts are keyed by the day, then the time and the till.
    std::optional<CashReconciliationRecord> latest;
    m_box->forEach(false, [&](const QString &key, const QByteArray &json) {
        // The bare day is the key of a count without a till, the day and a space begin all the
        // others. Checking the key first saves parsing the counts of other days.
        if (key != dayKey && !key.startsWith(dayKey + u' '))
            return true;
        std::optional<CashReconciliationRecord> record = readCount(key, json);
        // The record's own day has the last word over its key. Of two counts with the same time,
        // the first one met is kept.
        if (record && record->businessDayKey == dayKey &&
            (!latest || record->countedAt > latest->countedAt))
            latest = std::move(record);
        return true;
    });
    return latest;
}

// The counts come in the order of the store walk and include repeated counts by one till, so
// callers compare times themselves.
QList<CashReconciliationRecord> CashReconciliationService::countsOf(const QString &dayKey) const
{
    QList<CashReconciliationRecord> counts;
    m_box->forEach(false, [&](const QString &key, const QByteArray &json) {
        if (key != dayKey && !key.startsWith(dayKey + u' '))
            return true;
        std::optional<CashReconciliationRecord> record = readCount(key, json);
        if (record && record->businessDayKey == dayKey)
            counts.append(std::move(*record));
        return true;
    });
    return counts;
}

std::optional<CashReconciliationRecord>
CashReconciliationService::getRecordForThisTill(const QString &dayKey) const
{
    const QString name = tillName();
    // The id may be none. A count that names an installation then does not match, and only counts
    // without one can still be recognised by the computer name. A count with neither belongs to no
    // till here.
    const std::optional<QString> here = m_deviceId ? m_deviceId() : StoredDeviceId::read();
    std::optional<CashReconciliationRecord> latest;
    for (CashReconciliationRecord &record : countsOf(dayKey)) {
        // By the installation where the count names one, else by the computer's name.
        const bool mine = record.tillId ? record.tillId == here : record.countedOn == name;
        // The record is moved out of the list, which is why the loop takes it by a changeable
        // reference; nothing may read it after this.
        if (mine && (!latest || record.countedAt > latest->countedAt))
            latest = std::move(record);
    }
    return latest;
}

// Adds up the whole shop's drawers, taking one count for each till. If till A counts 4000 and
// later 4500, and till B counts 3000, the actual cash is 7500 and not 11500.
RestaurantCash CashReconciliationService::restaurantCash(const QString &dayKey) const
{
    QMap<QString, CashReconciliationRecord> latest; // by till name, so listed by name
    for (CashReconciliationRecord &record : countsOf(dayKey)) {
        // The name comes first so that the map lists tills by name, and the id keeps apart two
        // tills with the same computer name. The control character between them stops name "ab"
        // with id "c" from meeting name "a" with id "bc".
        const QString till =
            record.countedOn.value_or(QString()) + u'\x1f' + record.tillId.value_or(QString());
        const auto it = latest.constFind(till);
        // An insert under a key already there replaces the earlier count, so the time has to be
        // compared first.
        if (it == latest.cend() || record.countedAt > it->countedAt)
            latest.insert(till, std::move(record));
    }
    RestaurantCash out;
    for (const CashReconciliationRecord &record : std::as_const(latest)) {
        out.tills.append(record);
        out.expectedCash += record.expectedCash;
        out.actualCash += record.actualCash;
    }
    return out;
}

bool CashReconciliationService::applyRemoteRecord(const QJsonObject &map)
{
    // Checked in full before anything is written, so a refused count leaves the box as it was.
    if (const std::optional<QString> why = refusal(map)) {
        qWarning().noquote() << u"⚠️ Pulled drawer count refused: "_s + *why;
        return false;
    }
    const CashReconciliationRecord record =
        CashReconciliationRecord::fromMap(JsonDocument::fromObject(map).root());
    // The key is worked out afresh and not taken from the map's "countId". Pulling the same count
    // again therefore writes over the same entry, while one without a till replaces what is stored
    // under its day. The map is stored as it came, so keys this record does not know are kept.
    m_box->put(record.countId(), Store::toJsonText(map));
    return true;
}

QCoro::Task<int> CashReconciliationService::pullDayCashOuts(
    std::function<QCoro::Task<QList<QJsonObject>>(QDateTime, QDateTime)> fetch)
{
    const BusinessDayRange day = currentBusinessDayRange();
    // The range runs to the end of the current business day, and an empty fetch makes the cash-out
    // service use its own. That service also logs a failed read and still answers a number.
    QCoro::Task<int> pulling = m_cashOuts->pullFromCloud(day.start, day.end, std::move(fetch));
    co_return co_await std::move(pulling);
}

QCoro::Task<int> CashReconciliationService::pullFromCloud(HistoryFetch fetch)
{
    if (!fetch)
        fetch = [] { return VendorDataSyncService::instance().fetchCashReconciliationHistory(); };
    // Kept outside the try so that a failure part way still answers how many were written. That
    // number includes counts this till already held, since applyRemoteRecord writes those again.
    int stored = 0;
    try {
        QCoro::Task<QList<QJsonObject>> reading = fetch();
        // The whole list is awaited before the first count is stored, so a failed fetch changes
        // nothing. After that, a refused count is logged and skipped, and the rest are still
        // taken.
        const QList<QJsonObject> counts = co_await std::move(reading);
        for (const QJsonObject &count : counts)
            if (applyRemoteRecord(count))
                ++stored;
    } catch (const AppException &error) {
        qCWarning(cashPullLog).noquote() << u"Cash reconciliation pull failed: "_s + error.message();
    } catch (const std::exception &error) {
        qCWarning(cashPullLog).noquote()
            << u"Cash reconciliation pull failed: "_s + QString::fromUtf8(error.what());
    }
    co_return stored;
}
