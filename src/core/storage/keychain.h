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
        // The credential service itself cannot be reached (none installed or running, as under
        // a plain virtual display): every job fails the same way.
        bool unavailable = false;
    };

    virtual ~Keychain() = default;

    virtual QCoro::Task<Result> read(const QString &key) = 0;
    virtual QCoro::Task<Result> write(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<Result> remove(const QString &key) = 0;

    // The process-wide credential store; tests put a fake in its place.
    static Keychain &instance();
    // Puts `keychain` in place of the system's store and answers the one it replaced, for the
    // caller to put back (nullptr: the system's store). The new store gets its own notice.
    static Keychain *setInstanceForTesting(Keychain *keychain);

    // Logs, once per process, that the credential service cannot be reached and the key files
    // stand in for it; later calls log nothing. Answers whether this call logged.
    static bool reportUnavailable(const QString &error);
};
