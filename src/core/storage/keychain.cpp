/*
 * Runs each read, write and removal of a text entry as a QtKeychain job inside a coroutine. The
 * three operations set up their own job and hand it to one shared runner, which starts it, waits
 * for its finished signal and sorts the error code into success, missing entry or unreachable
 * store. Callers get the store through a process-wide accessor that a test can redirect, and a
 * flag beside it keeps the notice of an unreachable store to one.
 */
#include "core/storage/keychain.h"
#include "core/utils/signal_await.h"

#include <QDebug>

#include <qt6keychain/keychain.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString ServiceName = u"Kavrel"_s;

class SystemKeychain final : public Keychain
{
public:
    QCoro::Task<Result> read(const QString &key) override
    {
        QKeychain::ReadPasswordJob job(ServiceName);
        // The job lives in this coroutine's frame, which ends it. With auto-delete left on,
        // QtKeychain would delete the same object again once it has finished.
        job.setAutoDelete(false);
        job.setKey(key);
        co_return co_await run(job, [&job] { return job.textData(); });
    }

    QCoro::Task<Result> write(const QString &key, const QString &value) override
    {
        QKeychain::WritePasswordJob job(ServiceName);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(value);
        co_return co_await run(job, [] { return QString(); });
    }

    QCoro::Task<Result> remove(const QString &key) override
    {
        QKeychain::DeletePasswordJob job(ServiceName);
        job.setAutoDelete(false);
        job.setKey(key);
        Result result = co_await run(job, [] { return QString(); });
        if (result.notFound) // nothing to delete is what the caller wanted
            result.ok = true;
        co_return result;
    }

private:
    template <typename ValueOf> static QCoro::Task<Result> run(QKeychain::Job &job, ValueOf valueOf)
    {
        job.start();
        co_await SignalAwait(&job, &QKeychain::Job::finished);
        Result result;
        switch (job.error()) {
        case QKeychain::NoError:
            result.ok = true;
            result.value = valueOf();
            break;
        case QKeychain::EntryNotFound:
            result.notFound = true;
            result.error = job.errorString();
            break;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
        case QKeychain::OtherError: // no session bus, no secret service behind it
            result.unavailable = true;
            [[fallthrough]];
        default:
            // A backend may fail without a text: code 7 with an empty string then reads
            // "credential store error 7", so a failure that lands here does not reach the caller
            // with an empty reason.
            result.error = job.errorString().isEmpty()
                               ? u"credential store error %1"_s.arg(int(job.error()))
                               : job.errorString();
            break;
        }
        co_return result;
    }
};

Keychain *testInstance = nullptr;
bool unavailableReported = false;

} // namespace

Keychain &Keychain::instance()
{
    if (testInstance)
        return *testInstance;
    static SystemKeychain system;
    return system;
}

Keychain *Keychain::setInstanceForTesting(Keychain *keychain)
{
    unavailableReported = false;
    return std::exchange(testInstance, keychain);
}

bool Keychain::reportUnavailable(const QString &error)
{
    // The exchange sets the flag and tests its old value in one step: the first call finds false
    // and logs, a second finds true and leaves.
    if (std::exchange(unavailableReported, true))
        return false;
    qDebug().noquote() << u"⚠️ The system's secure storage is unavailable (%1) — using the local "
                          "key file instead"_s.arg(error);
    return true;
}
