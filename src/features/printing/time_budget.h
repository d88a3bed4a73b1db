#pragma once

#include "core/utils/signal_await.h"
#include "features/printing/printing_errors.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace TimeBudgetDetail {

// Fires once, when the bounded operation ends or the budget runs out, whichever comes first.
class Finish final : public QObject
{
    Q_OBJECT
signals:
    void fired();
};

template <typename T> struct Race
{
    using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    Finish finish;
    QTimer timer;
    bool done = false;
    bool timedOut = false;
    Slot value{};
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> runInto(std::shared_ptr<Race<T>> race, QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            race->value = true;
        } else {
            race->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        race->error = std::current_exception();
    }
    if (race->timedOut || race->done)
        co_return; // the budget already answered; this late outcome is dropped
    race->done = true;
    race->timer.stop();
    emit race->finish.fired();
}

} // namespace TimeBudgetDetail

// Awaits `task` for at most `budget`. When the budget runs out first it throws
// PrinterTimeoutError; the task itself goes on to its end and its outcome is dropped, so whatever
// it holds must be kept alive by the task's own frame (pass owners by value).
template <typename T>
QCoro::Task<T> withTimeBudget(QCoro::Task<T> task, std::chrono::milliseconds budget)
{
    using namespace TimeBudgetDetail;
    auto race = std::make_shared<Race<T>>();
    race->timer.setSingleShot(true);
    QObject::connect(&race->timer, &QTimer::timeout, &race->finish, [weak = std::weak_ptr(race)] {
        if (auto r = weak.lock(); r && !r->done) {
            r->timedOut = true;
            emit r->finish.fired();
        }
    });
    race->timer.start(budget);
    auto runner = runInto<T>(race, std::move(task));
    if (!race->done && !race->timedOut)
        co_await SignalAwait(&race->finish, &Finish::fired);
    if (race->timedOut)
        throw PrinterTimeoutError(QStringLiteral("Operation timed out"));
    if (race->error)
        std::rethrow_exception(race->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*race->value);
}
