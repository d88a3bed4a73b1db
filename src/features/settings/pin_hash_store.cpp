/*
 * Passes reads, saves and clears of PIN hashes on to SecureStorage, picking the entry or function
 * by PinKind. The one shared store keeps no state, and its coroutines finish once SecureStorage
 * has.
 */
#include "features/settings/pin_hash_store.h"

#include "core/storage/secure_storage.h"

namespace {

QString entryFor(PinKind kind)
{
    switch (kind) {
    case PinKind::owner:
        return QString::fromLatin1(SecureStorage::OwnerPinHash);
    case PinKind::manager:
        return QString::fromLatin1(SecureStorage::ManagerPinHash);
    case PinKind::employee:
        break;
    }
    // Reached for employee and for a value outside the enum, so each path returns an entry.
    return QString::fromLatin1(SecureStorage::EmployeePinHash);
}

class CredentialPinHashStore final : public PinHashStore
{
public:
    QCoro::Task<PinHashRead> read(PinKind kind) override
    {
        const SecureStorage::ReadResult result = co_await SecureStorage::readEntry(entryFor(kind));
        // Without the flag a failed read would look like an unset PIN, which the settings sync
        // sends out as an empty hash.
        co_return PinHashRead{result.value, result.failed()};
    }

    QCoro::Task<> save(PinKind kind, QString hash) override
    {
        // A value outside the enum saves nothing, yet the task completes normally.
        switch (kind) {
        case PinKind::owner:
            co_await SecureStorage::saveOwnerPinHash(std::move(hash));
            break;
        case PinKind::manager:
            co_await SecureStorage::saveManagerPinHash(std::move(hash));
            break;
        case PinKind::employee:
            co_await SecureStorage::saveEmployeePinHash(std::move(hash));
            break;
        }
    }

    QCoro::Task<> clear(PinKind kind) override
    {
        switch (kind) {
        case PinKind::owner:
            co_await SecureStorage::clearOwnerPinHash();
            break;
        case PinKind::manager:
            co_await SecureStorage::clearManagerPinHash();
            break;
        case PinKind::employee:
            co_await SecureStorage::clearEmployeePinHash();
            break;
        }
    }
};

} // namespace

PinHashStore &PinHashStore::instance()
{
    // Built on the first call, then shared by later ones.
    static CredentialPinHashStore store;
    return store;
}
