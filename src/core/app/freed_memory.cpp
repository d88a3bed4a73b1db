/*
 * Runs the allocator's trim, or a test's replacement, on a detached thread and logs the time
 * taken.
 */
#include "core/app/freed_memory.h"

#include <QDebug>
#include <QString>

#include <chrono>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#endif

using namespace Qt::StringLiterals;

namespace {

std::function<void()> &trimForTesting()
{
    static std::function<void()> trim;
    return trim;
}

void trim()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

void FreedMemory::releaseInBackground()
{
    // The function is chosen and copied on the calling thread, so the worker never reads the
    // replaceable static itself.
    std::function<void()> work = trimForTesting() ? trimForTesting() : trim;
    // Detached: it holds nothing of the application's, and a quit never waits for it.
    std::thread([work = std::move(work)] {
#if defined(__GLIBC__)
        // Linux allows 15 characters for a thread name; this one has 12.
        pthread_setname_np(pthread_self(), "freed-memory");
#endif
        // A steady clock keeps the measured time right when the system clock is adjusted.
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        qInfo().noquote() << u"Freed memory returned to the system in %1 ms"_s.arg(took.count(), 0,
                                                                                   'f', 1);
    }).detach();
}

void FreedMemory::setTrimForTesting(std::function<void()> trim)
{
    trimForTesting() = std::move(trim);
}
