#pragma once

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/utils/sync_wait.h"
#include "features/settings/pin_hash_store.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/staff_dependencies.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>

// Every PIN read fails, or a save that is silently lost: what a broken credential store does.
class BrokenPinHashStore final : public PinHashStore
{
public:
    bool failReads = true;
    QCoro::Task<PinHashRead> read(PinKind) override
    {
        PinHashRead r;
        r.failed = failReads;
        co_return r;
    }
    QCoro::Task<> save(PinKind, QString) override { co_return; }
    QCoro::Task<> clear(PinKind) override { co_return; }
};

class SnapshotRecorder final : public DeviceSyncBroadcaster
{
public:
    QList<QJsonObject> snapshots;
    void broadcastSettingsUpdate(const QJsonObject &data) override { snapshots.append(data); }
};

// A data folder, the real credential-store path over a working fake keychain, a settings service
// and an audit log of their own, plugged in for the staff services.
class StaffFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        syncWait(HiveService::init());
        settings = std::make_unique<SettingsService>(nullptr, &devices, nullptr);
        syncWait(settings->loadSettings());
        audit = std::make_unique<AuditLogService>(HiveService::requireBox(QStringLiteral("auditLogBox")),
                                                  &sync);
        // A second apart, so entries sort in the order they were made.
        audit->setClock([this] { return start.addSecs(ticks++); });
        StaffDependencies::setForTesting(nullptr, settings.get(), audit.get());
    }
    void TearDown() override
    {
        StaffDependencies::setForTesting(nullptr, nullptr, nullptr);
        audit.reset();
        settings.reset();
        SecureStorage::resetForTesting();
        HiveService::resetForTesting();
    }

    void usePins(PinHashStore *pins)
    {
        StaffDependencies::setForTesting(pins, settings.get(), audit.get());
    }
    void change(const std::function<void(AppSettings &)> &edit)
    {
        settings->updateSettings([&edit](const AppSettings &s) {
            AppSettings copy = s;
            edit(copy);
            return copy;
        });
    }
    // Snapshots broadcast so far that carry PIN digests (the digest sync).
    qsizetype pinSyncs()
    {
        QCoreApplication::processEvents();
        qsizetype n = 0;
        for (const QJsonObject &s : devices.snapshots)
            n += s.contains(QStringLiteral("owner_pin_hash")) || s.contains(QStringLiteral("ownerPinHash")) ? 1 : 0;
        return n;
    }

    TempDataFolder folder;
    FakeKeychain keychain{true};
    SnapshotRecorder devices;
    RecordingSync sync;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<AuditLogService> audit;
    QDateTime start = QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::LocalTime);
    int ticks = 0;
};
