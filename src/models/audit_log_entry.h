#pragma once

#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// What kind of sensitive action an audit entry records. Stored by name; a missing or unknown
// name reads as financialEdit. Declaration order is the activity log's order.
enum class AuditActionType
{
    orderCancelled,
    orderVoided,
    discountOverride,
    financialEdit,
    riderAssigned,
    kotReprinted,
    refund,
    reservationCancelled,
    floorManagement,
    staffSwitched,
    settingsChanged,
    cashAdjustment,
    localDataReset,
    kotPrinted,       // a first kitchen ticket printed from the board
    sentItemsReduced  // units the kitchen already had taken off a running bill
};

// One record of a sensitive action: who did what and when. Written once, never edited. Its map
// is both the stored form (`auditLogBox`, under the id) and the cloud account's form.
struct AuditLogEntry
{
    QString id; // a version-4 UUID for entries made on this device
    QDateTime timestamp; // local
    AuditActionType actionType = AuditActionType::financialEdit;
    QString actorName;
    std::optional<QString> orderId;
    QString details;

    [[nodiscard]] static QString actionTypeName(AuditActionType type);
    // Exact name, case included.
    [[nodiscard]] static std::optional<AuditActionType> actionTypeFromName(const QString &name);

    // Lenient about every key: id and details "" when missing, actorName "Unknown", orderId none,
    // an unknown type financialEdit, a missing or unreadable timestamp the epoch's instant 0. A
    // timestamp with a zone reads as the same instant in local time. A value that is not a map
    // reads as an empty map.
    [[nodiscard]] static AuditLogEntry fromMap(JsonView map);
    // "id", "timestamp" (local, without a zone), "actionType", "actorName", "orderId" (or null),
    // "details".
    [[nodiscard]] QJsonObject toMap() const;

    friend bool operator==(const AuditLogEntry &, const AuditLogEntry &) = default;
};
