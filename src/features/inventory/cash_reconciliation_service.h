#pragma once

#include "core/utils/business_day_helper.h"
#include "features/inventory/cash_reconciliation_record.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CashOutService;
class DailySummaryNotificationService;
class OrderStorageService;
class SettingsService;
class Store;
class VendorDataPush;

// The cash this till's drawer should hold so far in the current business day: each till has a
// drawer of its own, so only what went through this one counts.
struct CashComponents
{
    double cashCollected = 0.0; // cash payments of the day's paid, non-voided bills settled here
    double cashOut = 0.0;       // the day's cash-outs taken from this drawer
    double cashRefunded = 0.0;  // cash refunds given here in the day, whatever the bill's day
};

// The restaurant's cash: every till's latest count of the day, side by side and summed.
struct RestaurantCash
{
    QList<CashReconciliationRecord> tills; // one per till, by till name
    double expectedCash = 0.0;
    double actualCash = 0.0;
    [[nodiscard]] double difference() const { return actualCash - expectedCash; }
};

// The drawer counts of each business day, kept in `cashReconciliationBox` each under its own
// key (CashReconciliationRecord::countId) with the till that counted and its time; the latest of
// a day stands as the day's count. A local count is pushed to the cloud account; counts pulled
// back from it are stored beside the others. The business day is worked out afresh from the clock's
// now and the settings' start hour at every call.
class CashReconciliationService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "cashReconciliationBox";
    static constexpr int HistoryLimit = 200;

    using Clock = std::function<QDateTime()>; // now (local)
    using TillName = std::function<QString()>; // the name a count gives this till
    // This installation's id (none before it has one): whose refunds and cash-outs are this
    // drawer's.
    using DeviceId = std::function<std::optional<QString>()>;
    // The cloud account's counts (at most 200 maps); throws with the server's message.
    using HistoryFetch = std::function<QCoro::Task<QList<QJsonObject>>()>;

    static CashReconciliationService &instance();
    // Null services: the process-wide ones, looked up at each use.
    CashReconciliationService(Store &box, CashOutService &cashOuts,
                              OrderStorageService *history = nullptr,
                              SettingsService *settings = nullptr, VendorDataPush *cloud = nullptr,
                              DailySummaryNotificationService *summary = nullptr,
                              QObject *parent = nullptr);
    ~CashReconciliationService() override;

    void setClock(Clock clock);
    // The computer's name unless set.
    void setTillName(TillName name);
    void setDeviceId(DeviceId deviceId);
    // The name this till's counts carry.
    [[nodiscard]] QString tillName() const;

    [[nodiscard]] BusinessDayRange currentBusinessDayRange() const;
    [[nodiscard]] QString currentBusinessDayKey() const;
    // The settings' starting cash.
    [[nodiscard]] double openingFloat() const;

    [[nodiscard]] CashComponents cashComponentsSoFar() const;

    // Counts this till's drawer for the current business day: expected cash = starting cash +
    // cash collected here - cash-outs here - cash refunded here. Stores the count with this till's
    // name beside the day's earlier ones, then starts the end-of-day text and, outside a remote
    // apply, the cloud push, neither awaited. A history read or store failure throws and stores
    // nothing.
    CashReconciliationRecord submitCount(const QString &countedBy, const QString &note,
                                         double actualCash);

    // Every readable stored count, newest business day first and the latest count of a day
    // first, at most HistoryLimit. A stored count that cannot be read is logged and left out.
    [[nodiscard]] QList<CashReconciliationRecord> getHistory() const;
    // The day's latest readable count (on any till); none when there is none.
    [[nodiscard]] std::optional<CashReconciliationRecord> getRecordFor(const QString &dayKey) const;
    // The day's latest count of this till's drawer; none when it has not been counted.
    [[nodiscard]] std::optional<CashReconciliationRecord>
    getRecordForThisTill(const QString &dayKey) const;
    // The day's latest count of every till (an older till's count, which names none, stands
    // for a till of its own).
    [[nodiscard]] RestaurantCash restaurantCash(const QString &dayKey) const;

    // Stores a count pulled from the cloud account as received under its own key, beside the
    // day's other counts. Only a map with a "yyyy-MM-dd" day key, a
    // readable `countedAt` and finite amounts is stored; any other is logged and refused
    // (false). Nothing is pushed back.
    bool applyRemoteRecord(const QJsonObject &map);

    // The drawer screen's refresh: reads the account's counts and applies each. A failed read is
    // logged ("Cash reconciliation pull failed: <error>", channel vendor_data_sync) and never
    // thrown. Answers the number of counts stored.
    QCoro::Task<int> pullFromCloud(HistoryFetch fetch = {});
    // Takes in the account's cash-outs of the current business day (CashOutService::
    // pullFromCloud), so that the expected cash counts every till's.
    QCoro::Task<int> pullDayCashOuts(
        std::function<QCoro::Task<QList<QJsonObject>>(QDateTime, QDateTime)> fetch = {});

signals:
    void countsChanged();

private:
    [[nodiscard]] SettingsService &settings() const;
    [[nodiscard]] OrderStorageService &history() const;
    [[nodiscard]] VendorDataPush &cloud() const;
    [[nodiscard]] DailySummaryNotificationService &summary() const;
    [[nodiscard]] CashComponents componentsOf(const BusinessDayRange &day,
                                              const QString &dayKey) const;

    Store *m_box;
    CashOutService *m_cashOuts;
    OrderStorageService *m_history;
    SettingsService *m_settings;
    VendorDataPush *m_cloud;
    DailySummaryNotificationService *m_summary;
    [[nodiscard]] QList<CashReconciliationRecord> countsOf(const QString &dayKey) const;

    Clock m_clock;
    TillName m_tillName;
    DeviceId m_deviceId;
};
