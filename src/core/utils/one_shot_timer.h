#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A one-shot timer that services re-arm (debounces, reconnect waits). The application's fires on
// the event loop; tests drive their own by hand, so no test waits for a real delay.
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;

    // Arms the timer, replacing a pending shot: `onFire` runs once, `delay` from now.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> onFire) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
};

// Makes the timers of one service; empty means event-loop timers.
using OneShotTimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

// A timer of the event loop (a single-shot QTimer).
[[nodiscard]] std::unique_ptr<OneShotTimer> makeEventLoopTimer();
