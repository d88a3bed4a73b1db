#pragma once

#include "core/storage/keychain.h"

#include <QMap>
#include <QStringList>

// The credential store for tests: a working in-memory store, or one whose reads and writes fail
// (what a headless machine does). Stands in for the real one while it lives; records every call.
class FakeKeychain final : public Keychain
{
public:
    explicit FakeKeychain(bool working = true) : failReads(!working), failWrites(!working)
    {
        Keychain::setInstanceForTesting(this);
    }
    ~FakeKeychain() override { Keychain::setInstanceForTesting(nullptr); }
    FakeKeychain(const FakeKeychain &) = delete;
    FakeKeychain &operator=(const FakeKeychain &) = delete;

    QCoro::Task<Result> read(const QString &key) override
    {
        calls << QStringLiteral("read ") + key;
        Result r;
        if (failReads)
            r.error = QStringLiteral("fake read failure");
        else if (entries.contains(key))
            r = Result{true, false, entries.value(key), {}};
        else
            r.notFound = true;
        co_return r;
    }

    QCoro::Task<Result> write(const QString &key, const QString &value) override
    {
        calls << QStringLiteral("write ") + key;
        Result r;
        if (failWrites) {
            r.error = QStringLiteral("fake write failure");
        } else {
            entries.insert(key, value);
            r.ok = true;
        }
        co_return r;
    }

    QCoro::Task<Result> remove(const QString &key) override
    {
        calls << QStringLiteral("remove ") + key;
        entries.remove(key);
        Result r;
        r.ok = true;
        co_return r;
    }

    bool failReads;
    bool failWrites;
    QMap<QString, QString> entries;
    QStringList calls;
};
