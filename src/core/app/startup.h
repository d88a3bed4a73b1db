#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class BackgroundServices;

// What start-up asks of the desktop window: the steps of the ready-to-show callback. Each step
// may throw; the window itself lives in the interface layer.
class WindowHost
{
public:
    virtual ~WindowHost() = default;

    // Calls `ready` once the window can be shown (initial size 1280 x 720, centred, minimum size
    // 1280 x 720). May call it later, or never.
    virtual void whenReadyToShow(std::function<void()> ready) = 0;
    virtual void hideTitleBar() = 0;
    virtual void setPreventClose(bool prevent) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void maximize() = 0;
};

namespace Startup {

// Sets up the window: hidden title bar, close intercepted, shown, focused, maximised. Completes
// when that is done, or when a step failed ("Window setup failed: <error>", channel `window`),
// or after `bound` ("Window setup timed out after 5s — continuing startup anyway"). Never throws.
QCoro::Task<> initWindow(WindowHost &host,
                         std::chrono::milliseconds bound = std::chrono::seconds(5));

// Starts the LAN ordering server when enabled; a failure is logged on `qr_order` as
// "QR ordering server failed to start: <error>" and start-up goes on.
QCoro::Task<> startQrOrderServerIfEnabled(bool enabled, int port, BackgroundServices &services);

// Starts the cloud relay and then the menu publisher when cloud QR ordering is enabled.
void startQrCloudRelayIfEnabled(bool enabled, BackgroundServices &services);

// Device sync, periodic refresh, update checker and support poller, none awaited.
void startBackgroundServices(BackgroundServices &services);

} // namespace Startup
