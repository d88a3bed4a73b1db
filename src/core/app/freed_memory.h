#pragma once

// Hands the memory the allocator holds free back to the system. Start-up decodes and indexes
// months of bills on worker threads; what they freed stays with the allocator, counted as the
// process's own, until it is returned here. Linux (glibc): malloc_trim. Elsewhere: nothing.
namespace FreedMemory {

void release();

} // namespace FreedMemory
