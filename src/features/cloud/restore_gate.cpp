#include "features/cloud/restore_gate.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/stored_device_id.h"
#include "features/cloud/outbox.h"

bool RestoreGate::holds()
{
    if (StoredDeviceId::downloadedGeneration() >= StoredDeviceId::restoreGeneration())
        return false;
    // The outbox is claimed for the account at every sign-in and keeps its owner when signed out.
    return !Outbox().owner().isEmpty();
}

void RestoreGate::ensureMayClose()
{
    if (holds())
        throw AppException(QString::fromLatin1(Message));
}
