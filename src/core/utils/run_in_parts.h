#pragma once

#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

// Runs `part(i)` once for every i in [0, count) on a few threads at once (the calling one
// among them) and returns when all are done. For work of hundreds of megabytes that splits into
// parts without shared state: a year's backup sealed, read or encoded. When parts throw, the
// exception of the lowest part is rethrown, so a failure reads the same however the parts ran.
template <typename Part> void runInParts(qsizetype count, const Part &part)
{
    std::vector<std::exception_ptr> errors(size_t(std::max<qsizetype>(count, 0)));
    std::atomic<qsizetype> next = 0;
    const auto work = [&] {
        for (qsizetype i = next++; i < count; i = next++) {
            try {
                part(i);
            } catch (...) {
                errors[size_t(i)] = std::current_exception();
            }
        }
    };
    const qsizetype threads = std::clamp(QThread::idealThreadCount() - 1, 1, 6);
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < threads && t < count; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

// How many parts to cut `bytes` into: one per thread runInParts uses, none under `minPart`.
inline qsizetype partsFor(qsizetype bytes, qsizetype minPart)
{
    return std::clamp<qsizetype>(bytes / std::max<qsizetype>(minPart, 1), 1,
                                 std::clamp(QThread::idealThreadCount() - 1, 1, 6));
}
