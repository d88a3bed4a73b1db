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

// Cash taken out of the drawer, kept in `cashOutEntriesBox` under each entry's id, on this device
// only (only the day's total travels, inside the drawer count). Every day key is the business day
// (BusinessDayHelper with the settings' start hour) of the clock's now at the time of the call.
class CashOutService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "cashOutEntriesBox";
    static constexpr auto RemoveReason = "Enter the manager PIN to remove this cash-out entry";

    using Clock = std::function<QDateTime()>; // now (local)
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

    // Stores a new entry (new UUID, now, the current business day) and answers it. No audit
    // entry and no cloud push: the caller audits. A store failure throws.
    CashOutEntry record(double amount, const QString &reason, const QString &takenBy);
    // Removes the entry of that id; nothing when there is none.
    void deleteEntry(const QString &id);
    // The stored entry of that id; none when absent or unreadable.
    [[nodiscard]] std::optional<CashOutEntry> getById(const QString &id) const;

    // The entries of the day, newest first. An entry that cannot be read is logged and left out.
    [[nodiscard]] QList<CashOutEntry> getForBusinessDay(const QString &dayKey) const;
    [[nodiscard]] double totalForBusinessDay(const QString &dayKey) const;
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

    Store *m_box;
    SettingsService *m_settings;
    AuditLogService *m_audit;
    Clock m_clock;
};
