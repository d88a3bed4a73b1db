/*
 * Loads the settings, then starts the ordering server and the cloud relay, both from one copy of
 * the record.
 */
#include "app/app_startup.h"

#include "core/app/startup.h"
#include "features/settings/settings_service.h"
#include "models/app_settings.h"

namespace AppStartup {

QCoro::Task<> startQrOrderingFromSettings(SettingsService &settings, BackgroundServices &services)
{
    co_await settings.loadSettings();
    const AppSettings current = settings.getSettings();
    // Awaited, so the relay call below runs only after this start has finished.
    co_await Startup::startQrOrderServerIfEnabled(current.qrOrderingEnabled, current.qrOrderingPort,
                                                  services);
    Startup::startQrCloudRelayIfEnabled(current.qrOrderingCloudEnabled, services);
}

} // namespace AppStartup
