#pragma once

#include <qcoro/qcorotask.h>

class BackgroundServices;
class SettingsService;

namespace AppStartup {

// Loads the stored settings record (the stores must be open) and starts the ordering server and
// the relay as it says, so a server the owner switched off stays off.
QCoro::Task<> startQrOrderingFromSettings(SettingsService &settings, BackgroundServices &services);

} // namespace AppStartup
