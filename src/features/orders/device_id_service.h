#pragma once

#include "core/storage/stored_device_id.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The stable identifier of this installation: kept under `stable_device_id` in `metadataBox`;
// on first use taken from the credential store's `device_id` (older installations), else a new
// version-4 UUID, and written there. Looked up once per process: every caller, also those that
// ask while the first look-up is still running, gets that one result (or its failure).
class DeviceIdService final
{
public:
    DeviceIdService() = delete;

    static constexpr auto MetadataBoxName = StoredDeviceId::BoxName;
    static constexpr auto Key = StoredDeviceId::Key;

    static QCoro::Task<QString> getOrCreateDeviceId();

    // Forgets the result of this process (tests against a fresh data folder).
    static void resetForTesting();
};
