#pragma once

#include "core/storage/keychain.h"

#include <QMap>
#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>

// The credential store for tests: a working in-memory store, or one whose every job fails (what
// a headless machine does). Stands in for the process-wide store while it lives and then hands
// back to the one it replaced; records every call. Every test executable starts with a failing
// one in place (default_keychain.cpp), so no test ever reaches the machine's real store.
class FakeKeychain final : public Keychain
{
public:
    explicit FakeKeychain(bool working = true)
        : failReads(!working), failWrites(!working), failRemoves(!working),
          m_replaced(Keychain::setInstanceForTesting(this))
    {
    }
    ~FakeKeychain() override
    {
        Keychain *const current = Keychain::setInstanceForTesting(m_replaced);
        if (current != this) { // a fake made later outlived this one
            Keychain::setInstanceForTesting(current);
            ADD_FAILURE() << "FakeKeychain objects must end in the reverse order of their start";
        }
    }
    FakeKeychain(const FakeKeychain &) = delete;
    FakeKeychain &operator=(const FakeKeychain &) = delete;

    QCoro::Task<Result> read(const QString &key) override
    {
        calls << QStringLiteral("read ") + key;
        co_await answerWhenDue();
        Result r;
        if (failReads) {
            r.error = QStringLiteral("fake read failure");
            r.unavailable = unavailable;
        } else if (entries.contains(key))
            r = Result{true, false, entries.value(key), {}};
        else
            r.notFound = true;
        co_return r;
    }

    QCoro::Task<Result> write(const QString &key, const QString &value) override
    {
        calls << QStringLiteral("write ") + key;
        co_await answerWhenDue();
        Result r;
        if (failWrites || failWritesOf.contains(key)) {
            r.error = QStringLiteral("fake write failure");
            r.unavailable = unavailable;
        } else {
            entries.insert(key, value);
            r.ok = true;
        }
        co_return r;
    }

    QCoro::Task<Result> remove(const QString &key) override
    {
        calls << QStringLiteral("remove ") + key;
        co_await answerWhenDue();
        Result r;
        if (failRemoves) {
            r.error = QStringLiteral("fake remove failure");
            r.unavailable = unavailable;
        } else {
            entries.remove(key);
            r.ok = true;
        }
        co_return r;
    }

    bool failReads;
    bool failWrites;
    bool failRemoves;
    // Entries whose writes fail while the others work.
    QStringList failWritesOf;
    // Failures say that the credential service cannot be reached at all (no session bus).
    bool unavailable = false;
    // Answers only once the event loop has turned, as the system's store does, so that callers
    // waiting on it at the same time really interleave. Off: answers at once.
    bool answerLater = false;
    QMap<QString, QString> entries;
    QStringList calls;

private:
    QCoro::Task<> answerWhenDue() const
    {
        if (answerLater)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }

    Keychain *m_replaced;
};
