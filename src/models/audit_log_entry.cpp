/*
 * Converts audit entries to and from their map form, with the action kind written as a name.
 * Reading goes through textOf, so a value of an unexpected kind is taken as text and a missing one
 * gets a fallback instead of an error. The name table serves both directions.
 */
#include "models/audit_log_entry.h"

#include "core/utils/iso_time.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Indexed by the enum's value, so the order must match AuditActionType exactly. A new kind needs
// its name at the same position and a larger array size, or entries are stored under the wrong
// name.
constexpr std::array<const char *, 15> Names = {
    "orderCancelled", "orderVoided",          "discountOverride", "financialEdit",
    "riderAssigned",  "kotReprinted",         "refund",           "reservationCancelled",
    "floorManagement", "staffSwitched",       "settingsChanged",  "cashAdjustment",
    "localDataReset", "kotPrinted",           "sentItemsReduced",
};

// The text form of a value: a text as itself, anything else as its JSON text; none when missing
// or null.
std::optional<QString> textOf(JsonView value)
{
    if (value.isNullOrMissing())
        return std::nullopt;
    return value.textForm();
}

} // namespace

QString AuditLogEntry::actionTypeName(AuditActionType type)
{
    return QString::fromLatin1(Names[static_cast<std::size_t>(type)]);
}

std::optional<AuditActionType> AuditLogEntry::actionTypeFromName(const QString &name)
{
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (name == QLatin1String(Names[i]))
            return static_cast<AuditActionType>(i);
    }
    return std::nullopt;
}

AuditLogEntry AuditLogEntry::fromMap(JsonView map)
{
    AuditLogEntry entry;
    entry.id = textOf(map["id"]).value_or(QString());
    const std::optional<QDateTime> time =
        IsoTime::parse(textOf(map["timestamp"]).value_or(QString()));
    // An unreadable time becomes instant 0, so the entry is kept and still has a valid timestamp.
    entry.timestamp = time ? IsoTime::toLocal(*time) : QDateTime::fromMSecsSinceEpoch(0);
    // An unknown name is not preserved: writing the entry again stores financialEdit.
    entry.actionType = actionTypeFromName(textOf(map["actionType"]).value_or(QString()))
                           .value_or(AuditActionType::financialEdit);
    entry.actorName = textOf(map["actorName"]).value_or(u"Unknown"_s);
    entry.orderId = textOf(map["orderId"]);
    entry.details = textOf(map["details"]).value_or(QString());
    return entry;
}

QJsonObject AuditLogEntry::toMap() const
{
    return {
        {u"id"_s, id},
        {u"timestamp"_s, IsoTime::format(IsoTime::toLocal(timestamp))},
        {u"actionType"_s, actionTypeName(actionType)},
        {u"actorName"_s, actorName},
        {u"orderId"_s, orderId ? QJsonValue(*orderId) : QJsonValue(QJsonValue::Null)},
        {u"details"_s, details},
    };
}
