#pragma once

#include "models/audit_log_entry.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Store;
class VendorDataPush;

// The audit log: one entry per sensitive action, kept in `auditLogBox` under its id and sent to
// the cloud account's activity log. Entries are never edited or deleted.
class AuditLogService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "auditLogBox";
    static constexpr int RecentLimit = 500;

    using Clock = std::function<QDateTime()>; // now (local)

    static AuditLogService &instance();
    // Null push: the process-wide one.
    explicit AuditLogService(Store &box, VendorDataPush *cloud = nullptr,
                             QObject *parent = nullptr);
    ~AuditLogService() override;

    void setClock(Clock clock);

    // Stores a new entry (fresh version-4 UUID, now) and, unless a remote change is being
    // applied, hands it to the cloud push without waiting. A store failure throws and nothing is
    // sent. Answers the stored entry.
    AuditLogEntry record(AuditActionType type, const QString &actorName, const QString &details,
                         const std::optional<QString> &orderId = std::nullopt);

    // The entries whose time lies within the bounds (each optional, both inclusive), newest
    // first, at most RecentLimit.
    [[nodiscard]] QList<AuditLogEntry>
    getRecent(const std::optional<QDateTime> &from = std::nullopt,
              const std::optional<QDateTime> &to = std::nullopt) const;

    // Stores an entry received from the cloud account as it came, replacing one of the same id;
    // a map without a non-empty id is ignored. Nothing is sent back.
    void applyRemoteEntry(const QJsonObject &map);

signals:
    void entriesChanged();

private:
    Store *m_box;
    VendorDataPush *m_cloud;
    Clock m_clock;
};
