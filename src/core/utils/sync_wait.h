#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to its end in a nested event loop and returns its result, rethrowing its error.
// For start-up and tests only: screens and services co_await instead. (QCoro's own waitFor
// never returns when the task throws.)
template <typename T> T syncWait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    Slot result{};
    auto run = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else {
                // Named first: GCC 12 mishandles a co_await inside the emplace call when the
                // task has already finished, and the value lands in freed memory.
                T value = co_await std::move(task);
                result.emplace(std::move(value));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = run();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
