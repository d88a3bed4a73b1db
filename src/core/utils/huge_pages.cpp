/*
 * Asks Linux for 2 MiB pages over large buffers; on other systems advise() has no effect, and
 * allocate() still returns aligned memory.
 */
#include "core/utils/huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace HugePages {

void advise([[maybe_unused]] void *data, [[maybe_unused]] std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t Step = std::uintptr_t(2) * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounds the start up and the end down, so neighbouring memory is left out: 6 MiB starting at
    // 3 MiB covers 4 to 8 MiB.
    const std::uintptr_t first = (begin + Step - 1) & ~(Step - 1);
    const std::uintptr_t end = (begin + size) & ~(Step - 1);
    if (end > first)
        (void)madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#endif
}

void *allocate(std::size_t size)
{
    constexpr std::size_t Step = std::size_t(2) * 1024 * 1024;
    // aligned_alloc() wants a multiple of the alignment: 3 MiB becomes 4, and 0 becomes 2.
    const std::size_t whole = (std::max<std::size_t>(size, 1) + Step - 1) / Step * Step;
    void *data = std::aligned_alloc(Step, whole);
    if (data)
        advise(data, whole);
    return data;
}

void release(void *data)
{
    std::free(data);
}

void advise(QByteArray &bytes)
{
    if (bytes.capacity() > 0)
        advise(bytes.data(), std::size_t(bytes.capacity()));
}

} // namespace HugePages
