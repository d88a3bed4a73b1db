/*
 * Runs start-up steps so that a failed window setup or QR ordering server is logged and start-up
 * goes on. initWindow makes the host's callback awaitable: the callback fires a shared Completion,
 * and the task waits for that up to a bound. The other functions forward to BackgroundServices in
 * a fixed order.
 */
#include "core/app/startup.h"

#include "core/app/background_services.h"
#include "core/exceptions/app_exception.h"
#include "core/utils/log_channels.h"
#include "core/utils/signal_await.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Fired at most once: by the ready callback when it ends, however it ends.
class Completion final : public QObject
{
    Q_OBJECT
public:
    void fire()
    {
        if (fired)
            return;
        // Set before the signal, so a slot that runs during the emit already sees it.
        fired = true;
        emit done();
    }
    bool fired = false;

signals:
    void done();
};

QString describe(const std::exception_ptr &error)
{
    return AppException::from(error).message();
}

} // namespace

namespace Startup {

QCoro::Task<> initWindow(WindowHost &host, std::chrono::milliseconds bound)
{
    // Shared with the callback, which may run after this task has given up waiting.
    auto completion = std::make_shared<Completion>();
    host.whenReadyToShow([&host, completion] {
        try {
            // A step that throws skips those after it: if show() fails, focus() and maximize() do
            // not run, yet the wait below still ends.
            host.hideTitleBar();
            host.setPreventClose(true);
            host.show();
            host.focus();
            host.maximize();
        } catch (...) {
            qCWarning(logWindow).noquote()
                << u"Window setup failed: "_s + describe(std::current_exception());
        }
        completion->fire();
    });
    // The host may call back before whenReadyToShow returns; the signal is then already gone, and
    // waiting for it would use up the whole bound.
    if (completion->fired)
        co_return;
    const auto fired = co_await SignalAwait(completion.get(), &Completion::done, bound);
    if (!fired && !completion->fired)
        qCWarning(logWindow).noquote()
            << u"Window setup timed out after 5s — continuing startup anyway"_s;
}

QCoro::Task<> startQrOrderServerIfEnabled(bool enabled, int port, BackgroundServices &services)
{
    if (!enabled)
        co_return;
    try {
        co_await services.startQrOrderServer(port);
    } catch (...) {
        qCWarning(logQrOrder).noquote()
            << u"QR ordering server failed to start: "_s + describe(std::current_exception());
    }
}

void startQrCloudRelayIfEnabled(bool enabled, BackgroundServices &services)
{
    if (!enabled)
        return;
    services.startQrCloudRelay();
    services.startQrMenuSync();
}

void startBackgroundServices(BackgroundServices &services)
{
    services.startDeviceSync();
    services.startPeriodicRefresh();
    services.startUpdateChecker();
    services.startSupportPoller();
}

} // namespace Startup

#include "startup.moc"
