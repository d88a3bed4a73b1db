#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <variant>

// Runs `work` on a thread of the global pool and resumes the awaiting task on its own thread with
// the result, rethrowing what `work` threw. For heavy work that touches only what it was given
// (no stores, no widgets, no services): the UI thread keeps painting meanwhile.
template <typename Work> auto offThread(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    using Slot = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    struct Outcome
    {
        std::optional<Slot> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, outcome, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                outcome->value.emplace();
            } else {
                outcome->value.emplace(work());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise->finish();
    });
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome->value);
}
