#include "core/storage/stored_device_id.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"

std::optional<QString> StoredDeviceId::read()
{
    Store *metadata = HiveService::box(QString::fromLatin1(BoxName));
    if (!metadata)
        return std::nullopt;
    const QJsonValue stored = metadata->value(QString::fromLatin1(Key));
    if (!stored.isString() || stored.toString().isEmpty())
        return std::nullopt;
    return stored.toString();
}

qint64 StoredDeviceId::restoreGeneration()
{
    Store *metadata = HiveService::box(QString::fromLatin1(BoxName));
    if (!metadata)
        return 0;
    const QJsonValue stored = metadata->value(QString::fromLatin1(RestoreGenerationKey));
    return stored.isDouble() ? std::max<qint64>(qint64(stored.toDouble()), 0) : 0;
}
