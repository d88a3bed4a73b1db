#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The three PIN hashes of the credential store, as the settings sync reads and writes them.
enum class PinKind
{
    owner,
    manager,
    employee
};

// One read of a PIN hash. `failed` says that neither the credential store nor its fallback
// could answer, so `hash` being empty does not mean the PIN is unset.
struct PinHashRead
{
    std::optional<QString> hash;
    bool failed = false;
};

class PinHashStore
{
public:
    virtual ~PinHashStore() = default;

    virtual QCoro::Task<PinHashRead> read(PinKind kind) = 0;
    virtual QCoro::Task<> save(PinKind kind, QString hash) = 0;
    virtual QCoro::Task<> clear(PinKind kind) = 0;

    // The credential store's entries owner_pin_hash, manager_pin_hash and employee_pin_hash
    // (SecureStorage); a read counts as failed when SecureStorage cannot vouch for "not stored".
    static PinHashStore &instance();
};
