#pragma once

#include <QThreadPool>

#include <type_traits>
#include <utility>

// Drops `value` on a thread of the global pool. Freeing the last reference to a large container
// (a backup file of hundreds of MB, a restore's hundred thousand values) takes tens of
// milliseconds, more than the UI thread may stand still. Only for values no other thread uses
// without its own reference.
template <typename T>
void releaseInBackground(T &&value)
{
    using Value = std::decay_t<T>;
    QThreadPool::globalInstance()->start(
        [held = Value(std::forward<T>(value))]() mutable { held = Value(); });
}
