/*
 * Reads the device id and two generation counters from one store, looking that store up afresh on
 * each call. A closed store or a value of the wrong type reads as no id or as 0, so callers need
 * no error path.
 */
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

namespace {

qint64 generationUnder(const char *key)
{
    Store *metadata = HiveService::box(QString::fromLatin1(StoredDeviceId::BoxName));
    if (!metadata)
        return 0;
    const QJsonValue stored = metadata->value(QString::fromLatin1(key));
    // JSON numbers are read as doubles; the fraction is cut off and negatives become 0, so -3
    // reads as 0.
    return stored.isDouble() ? std::max<qint64>(qint64(stored.toDouble()), 0) : 0;
}

} // namespace

qint64 StoredDeviceId::restoreGeneration()
{
    return generationUnder(RestoreGenerationKey);
}

qint64 StoredDeviceId::downloadedGeneration()
{
    return generationUnder(DownloadedGenerationKey);
}

void StoredDeviceId::noteDownloaded(qint64 generation)
{
    Store *metadata = HiveService::box(QString::fromLatin1(BoxName));
    // The counter only rises: with 3 stored, 2 and 3 write nothing and 4 is stored.
    if (!metadata || generation <= downloadedGeneration())
        return;
    metadata->putValue(QString::fromLatin1(DownloadedGenerationKey), QJsonValue(generation));
}
