#pragma once

#include <functional>

// Hands the memory the allocator holds free back to the system. Start-up decodes and indexes
// months of bills on worker threads; what they freed stays with the allocator, counted as the
// process's own, until it is returned here. Linux (glibc): malloc_trim. Elsewhere: nothing.
namespace FreedMemory {

// On a thread of its own, so the window goes on meanwhile: the time it takes grows with what
// lies free. Logs how long it took.
void releaseInBackground();

// Test seam: what runs in place of malloc_trim (null restores it).
void setTrimForTesting(std::function<void()> trim);

} // namespace FreedMemory
