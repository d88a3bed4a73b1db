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
//
// Beside the log lies a time index (`auditLogTimeIndex`, read from disk on demand): one key per
// entry made of its instant and its id, so getRecent walks the newest keys and decodes only the
// entries it answers, however long the log has grown. An index key whose entry is missing or
// carries another time is passed over; entries missing from the index are indexed when the
// service is made.
class AuditLogService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "auditLogBox";
    static constexpr auto TimeIndexName = "auditLogTimeIndex";
    static constexpr int RecentLimit = 500;

    using Clock = std::function<QDateTime()>; // now (local)

    static AuditLogService &instance();
    // Null push: the process-wide one. Null index: the data folder's `auditLogTimeIndex`.
    explicit AuditLogService(Store &box, VendorDataPush *cloud = nullptr,
                             QObject *parent = nullptr, Store *timeIndex = nullptr);
    ~AuditLogService() override;

    void setClock(Clock clock);

    // Stores a new entry (fresh version-4 UUID, now) and, unless a remote change is being
    // applied, hands it to the cloud push without waiting. A store failure throws and nothing is
    // sent. Answers the stored entry.
    AuditLogEntry record(AuditActionType type, const QString &actorName, const QString &details,
                         const std::optional<QString> &orderId = std::nullopt);

    // The entries whose time lies within the bounds (each optional, both inclusive), newest
    // first, at most RecentLimit. Reads the time index, not the whole log.
    [[nodiscard]] QList<AuditLogEntry>
    getRecent(const std::optional<QDateTime> &from = std::nullopt,
              const std::optional<QDateTime> &to = std::nullopt) const;

    // Stores an entry received from the cloud account as it came, replacing one of the same id;
    // a map without a non-empty id is ignored. Nothing is sent back.
    void applyRemoteEntry(const QJsonObject &map);
    // The same for a page of entries, in one transaction; an entry equal to the stored one is
    // not written again. Answers how many entries were written.
    int applyRemoteEntries(const QList<QJsonObject> &maps);

    // The index key of an entry: its instant, sortable as text, then its id.
    [[nodiscard]] static QString indexKey(const AuditLogEntry &entry);

signals:
    void entriesChanged();

private:
    void putIndexed(const QString &id, const QByteArray &json);
    void indexMissingEntries();

    Store *m_box;
    Store *m_index;
    VendorDataPush *m_cloud;
    Clock m_clock;
};
