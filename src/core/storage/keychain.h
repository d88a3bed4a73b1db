#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The operating system's credential store (QtKeychain: Windows Credential Manager, the Secret
// Service on Linux). Entries are text by name under the service "Kavrel". On a headless machine
// every job fails; callers fall back to files and stores of their own.
class Keychain
{
public:
    struct Result
    {
        bool ok = false;       // the job succeeded (a read found the entry)
        bool notFound = false; // a read found no entry; not a failure of the store itself
        QString value;         // the text read
        QString error;         // readable reason of a failure
    };

    virtual ~Keychain() = default;

    virtual QCoro::Task<Result> read(const QString &key) = 0;
    virtual QCoro::Task<Result> write(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<Result> remove(const QString &key) = 0;

    // The process-wide credential store; tests put a fake in its place.
    static Keychain &instance();
    // Puts `keychain` in place of the system's store and answers the one it replaced, for the
    // caller to put back (nullptr: the system's store).
    static Keychain *setInstanceForTesting(Keychain *keychain);
};
