#pragma once

#include "core/utils/one_shot_timer.h"

#include <QList>

#include <chrono>
#include <memory>
#include <optional>

// One-shot timers on a timeline the test moves by hand: nothing fires until the test says so,
// and no test waits for a real delay.
class ManualTimers
{
public:
    using ms = std::chrono::milliseconds;

    ManualTimers() = default;
    ManualTimers(const ManualTimers &) = delete;
    ManualTimers &operator=(const ManualTimers &) = delete;
    ~ManualTimers()
    {
        for (Timer *timer : std::as_const(m_timers))
            timer->m_owner = nullptr;
    }

    [[nodiscard]] OneShotTimerFactory factory()
    {
        return [this] { return std::make_unique<Timer>(*this); };
    }

    // Moves the timeline on by `by`, firing every timer that comes due on the way, in time order.
    void advance(ms by)
    {
        const ms until = now + by;
        while (Timer *next = earliest()) {
            if (*next->m_due > until)
                break;
            fire(next);
        }
        now = until;
    }
    // Moves to the earliest armed timer and fires it; false when none is armed.
    bool fireNext()
    {
        Timer *next = earliest();
        if (!next)
            return false;
        fire(next);
        return true;
    }
    [[nodiscard]] bool anyArmed() { return earliest() != nullptr; }

    ms now{0};
    QList<ms> started; // the delay of every start, in order

private:
    class Timer final : public OneShotTimer
    {
    public:
        explicit Timer(ManualTimers &owner) : m_owner(&owner) { owner.m_timers.append(this); }
        ~Timer() override
        {
            if (m_owner)
                m_owner->m_timers.removeOne(this);
        }
        void start(ms delay, std::function<void()> onFire) override
        {
            if (m_owner) {
                m_due = m_owner->now + delay;
                m_owner->started.append(delay);
            }
            m_onFire = std::move(onFire);
        }
        void stop() override { m_due.reset(); }
        [[nodiscard]] bool isActive() const override { return m_due.has_value(); }

        ManualTimers *m_owner;
        std::optional<ms> m_due;
        std::function<void()> m_onFire;
    };

    Timer *earliest()
    {
        Timer *best = nullptr;
        for (Timer *timer : std::as_const(m_timers)) {
            if (timer->m_due && (!best || *timer->m_due < *best->m_due))
                best = timer;
        }
        return best;
    }
    void fire(Timer *timer)
    {
        now = std::max(now, *timer->m_due);
        timer->m_due.reset();
        const std::function<void()> onFire = timer->m_onFire; // may re-arm the timer
        onFire();
    }

    QList<Timer *> m_timers;
};
