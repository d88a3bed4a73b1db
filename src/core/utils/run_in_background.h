#pragma once

#include "core/utils/signal_await.h"

#include <QString>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `work` on a thread of its own while the caller's event loop goes on, then answers its
// result on the caller's thread, or rethrows there what it threw. `work` must touch nothing that
// the caller's thread uses meanwhile. Should the awaiting task be dropped before the work ends,
// its frame waits for the thread rather than leave it writing into freed memory.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work &>> runInBackground(Work work, QString threadName)
{
    using Result = std::invoke_result_t<Work &>;
    std::optional<Result> result;
    std::exception_ptr error;
    struct Joined
    {
        std::unique_ptr<QThread> thread;
        ~Joined()
        {
            if (thread)
                thread->wait();
        }
    } worker{std::unique_ptr<QThread>(QThread::create([&] {
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
    }))};
    worker.thread->setObjectName(threadName);
    worker.thread->start(QThread::LowPriority);
    co_await threadFinished(worker.thread.get());
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*result);
}
