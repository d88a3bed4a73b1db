/*
 * Implements the one-shot timer with a single-shot QTimer whose timeout runs the stored callback,
 * so the owning thread needs a running event loop.
 */
#include "core/utils/one_shot_timer.h"

#include <QTimer>

namespace {

class EventLoopTimer final : public OneShotTimer
{
public:
    EventLoopTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A copy: the callback may arm the timer again, replacing m_onFire.
            const std::function<void()> fire = m_onFire;
            if (fire)
                fire();
        });
    }

    void start(std::chrono::milliseconds delay, std::function<void()> onFire) override
    {
        m_onFire = std::move(onFire);
        // Starting a running QTimer restarts it, which drops the earlier shot.
        m_timer.start(delay);
    }
    // m_onFire is kept, so whatever it captured lives until the next start() or destruction.
    void stop() override { m_timer.stop(); }
    [[nodiscard]] bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_onFire;
};

} // namespace

std::unique_ptr<OneShotTimer> makeEventLoopTimer()
{
    return std::make_unique<EventLoopTimer>();
}
