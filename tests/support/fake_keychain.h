#pragma once

#include "core/storage/keychain.h"

#include <QMap>
#include <QStringList>

// The credential store for tests: either always failing (what a headless machine does) or a
// working in-memory store. Records every call.
class FakeKeychain final : public Keychain
{
public:
    explicit FakeKeychain(bool working) : working(working)
    {
        Keychain::setInstanceForTesting(this);
    }
    ~FakeKeychain() override { Keychain::setInstanceForTesting(nullptr); }

    QCoro::Task<Result> read(const QString &key) override
    {
        calls << QStringLiteral("read ") + key;
        Result r;
        if (!working) {
            r.error = QStringLiteral("no backend");
        } else if (entries.contains(key)) {
            r.ok = true;
            r.value = entries.value(key);
        } else {
            r.notFound = true;
        }
        co_return r;
    }

    QCoro::Task<Result> write(const QString &key, const QString &value) override
    {
        calls << QStringLiteral("write ") + key;
        Result r;
        if (working) {
            entries.insert(key, value);
            r.ok = true;
        } else {
            r.error = QStringLiteral("no backend");
        }
        co_return r;
    }

    QCoro::Task<Result> remove(const QString &key) override
    {
        calls << QStringLiteral("remove ") + key;
        entries.remove(key);
        Result r;
        r.ok = working;
        co_return r;
    }

    bool working;
    QMap<QString, QString> entries;
    QStringList calls;
};
