#include "features/staff/audit_log_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

AuditLogService &AuditLogService::instance()
{
    static AuditLogService *service = new AuditLogService(
        HiveService::requireBox(QString::fromLatin1(BoxName)), nullptr,
        QCoreApplication::instance());
    return *service;
}

AuditLogService::AuditLogService(Store &box, VendorDataPush *cloud, QObject *parent)
    : QObject(parent), m_box(&box), m_cloud(cloud),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    connect(m_box, &Store::changed, this, &AuditLogService::entriesChanged);
}

AuditLogService::~AuditLogService() = default;

void AuditLogService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

AuditLogEntry AuditLogService::record(AuditActionType type, const QString &actorName,
                                      const QString &details,
                                      const std::optional<QString> &orderId)
{
    AuditLogEntry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.timestamp = m_clock();
    entry.actionType = type;
    entry.actorName = actorName;
    entry.orderId = orderId;
    entry.details = details;
    const QJsonObject map = entry.toMap();
    m_box->put(entry.id, Store::toJsonText(map));
    if (!SyncGuard::isApplyingRemote())
        (m_cloud ? *m_cloud : VendorDataPush::instance()).pushActivityLogEntry(map);
    return entry;
}

QList<AuditLogEntry> AuditLogService::getRecent(const std::optional<QDateTime> &from,
                                                const std::optional<QDateTime> &to) const
{
    QList<AuditLogEntry> entries;
    for (const QByteArray &value : m_box->values()) {
        const std::optional<JsonDocument> doc = JsonDocument::tryParse(value);
        AuditLogEntry entry = AuditLogEntry::fromMap(doc ? doc->root() : JsonView());
        if ((from && entry.timestamp < *from) || (to && entry.timestamp > *to))
            continue;
        entries.append(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const AuditLogEntry &a, const AuditLogEntry &b) {
        return a.timestamp > b.timestamp;
    });
    if (entries.size() > RecentLimit)
        entries.resize(RecentLimit);
    return entries;
}

void AuditLogService::applyRemoteEntry(const QJsonObject &map)
{
    const QJsonValue id = map.value(u"id"_s);
    QString key;
    if (id.isString())
        key = id.toString();
    else if (!id.isUndefined() && !id.isNull())
        key = JsonDocument::fromValue(id).root().textForm();
    if (key.isEmpty())
        return;
    m_box->put(key, Store::toJsonText(map));
}
