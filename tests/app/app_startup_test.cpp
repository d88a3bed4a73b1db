#include "app/app_startup.h"

#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/settings/settings_service.h"
#include "models/app_settings.h"

#include "support/fake_keychain.h"
#include "support/recording_background_services.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AppStartup, StoredSettingsDecideNotTheDefaults)
{
    TempDataFolder folder;
    FakeKeychain keychain(false);
    HiveService::resetForTesting();
    syncWait(HiveService::init());

    {
        SettingsService settings;
        RecordingServices services;
        syncWait(AppStartup::startQrOrderingFromSettings(settings, services));
        EXPECT_EQ(services.calls, (QStringList{u"qr server 8420"_s, u"relay"_s, u"menu sync"_s}));
    }

    AppSettings off;
    off.qrOrderingEnabled = false;
    off.qrOrderingCloudEnabled = false;
    HiveService::requireBox(u"settingsBox"_s).putValue(u"app_settings"_s, off.toMap());
    SettingsService settings;
    RecordingServices services;
    syncWait(AppStartup::startQrOrderingFromSettings(settings, services));
    EXPECT_TRUE(services.calls.isEmpty());
    HiveService::resetForTesting();
}
