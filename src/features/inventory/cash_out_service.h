#pragma once

#include "features/inventory/cash_out_entry.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AuditLogService;
class SettingsService;
class Store;
class VendorDataPush;

// Cash taken out of the drawer, kept in `cashOutEntriesBox` under each entry's id. The drawer of
// a business day is the shop's: every local change is stamped and sent to the cloud account
// (through the outbox), and the account's cash-outs are taken in by pullFromCloud, so every till
// expects the same cash. A removed cash-out stays stored, marked removed, so that no older copy
// brings it back. Every day key is the business day (BusinessDayHelper with the settings' start
// hour) of the clock's now at the time of the call.
class CashOutService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "cashOutEntriesBox";
    static constexpr auto RemoveReason = "Enter the manager PIN to remove this cash-out entry";

    using Clock = std::function<QDateTime()>; // now (local)
    // This installation's id (none before it has one): the till a cash-out is taken on.
    using DeviceId = std::function<std::optional<QString>()>;
    // Asks for the manager PIN with the reason given; answers whether it was given.
    using ApprovalPrompt = std::function<QCoro::Task<bool>(QString reason)>;

    enum class RemoveOutcome
    {
        removed,   // deleted and audited
        refused,   // the PIN was not given: nothing changed
        alreadyGone, // removed meanwhile (here or elsewhere): nothing deleted, nothing audited
    };

    static CashOutService &instance();
    // Null services: the process-wide ones, looked up at each use.
    explicit CashOutService(Store &box, SettingsService *settings = nullptr,
                            AuditLogService *audit = nullptr, QObject *parent = nullptr);
    ~CashOutService() override;

    void setClock(Clock clock);
    void setDeviceId(DeviceId deviceId) { m_deviceId = std::move(deviceId); }
    // Where local changes are sent (null: the process-wide cloud push).
    void setCloud(VendorDataPush *cloud) { m_cloud = cloud; }

    // Stores a new entry (new UUID, now, the current business day), sends it and answers it. No
    // audit entry: the caller audits. A store failure throws.
    CashOutEntry record(double amount, const QString &reason, const QString &takenBy);
    // Marks the entry of that id removed (stamped, sent); nothing when there is none.
    void deleteEntry(const QString &id);
    // Takes a cash-out from the account or another till: stored when this till holds no copy of
    // it, or an older one (by updatedAt); a copy without a stamp never replaces a stamped one.
    // Nothing is sent back. False for a map that cannot be read or that lost.
    bool applyRemote(const QJsonObject &map);
    // The account's cash-outs taken between the two moments, applied; a failed read is logged
    // ("Cash-out pull failed: <error>") and never thrown. Answers the number stored.
    using HistoryFetch = std::function<QCoro::Task<QList<QJsonObject>>(QDateTime, QDateTime)>;
    QCoro::Task<int> pullFromCloud(QDateTime from, QDateTime to, HistoryFetch fetch = {});
    // The stored entry of that id; none when absent or unreadable.
    [[nodiscard]] std::optional<CashOutEntry> getById(const QString &id) const;

    // The entries of the day still in the drawer's count (not removed), newest first. An entry
    // that cannot be read is logged and left out.
    [[nodiscard]] QList<CashOutEntry> getForBusinessDay(const QString &dayKey) const;
    [[nodiscard]] double totalForBusinessDay(const QString &dayKey) const;
    // Those of them taken from this till's drawer (an older till's entry, which names none,
    // counts here), and their total.
    [[nodiscard]] QList<CashOutEntry> getForThisTill(const QString &dayKey) const;
    [[nodiscard]] double totalForThisTill(const QString &dayKey) const;
    [[nodiscard]] QString currentBusinessDayKey() const;

    // The manager-PIN reason a cash-out of `amount` needs under the threshold ("Enter the
    // manager PIN to record a cash-out above ₹500"); none when no threshold is set or the amount
    // is not above it.
    [[nodiscard]] static std::optional<QString> approvalReason(double amount,
                                                               std::optional<double> threshold);

    // Removing a cash-out from the drawer screen: asks the manager PIN (RemoveReason), then reads
    // the entry again; only an entry still stored is deleted and audited (cashAdjustment by
    // `actor`, "Deleted cash-out entry: ₹<amount> for <reason>", from the entry as read again).
    QCoro::Task<RemoveOutcome> removeWithApproval(QString id, QString actor,
                                                  ApprovalPrompt prompt);

signals:
    void entriesChanged();

private:
    [[nodiscard]] SettingsService &settings() const;
    [[nodiscard]] AuditLogService &audit() const;
    // Stamps the entry later than its stored copy, stores it and sends it.
    void storeAndSend(CashOutEntry entry);

    Store *m_box;
    SettingsService *m_settings;
    AuditLogService *m_audit;
    VendorDataPush *m_cloud = nullptr;
    Clock m_clock;
    DeviceId m_deviceId;
};
