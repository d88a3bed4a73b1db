#pragma once

#include <QByteArray>

#include <cstddef>

// Buffers of hundreds of megabytes (a year's backup as it is built, downloaded or read) are
// first touched page by page: on a virtual machine each 4 KiB page costs a fault that takes
// microseconds, seconds over a year's backup. Asking for 2 MiB pages makes that a few hundred
// faults. Only a hint: where the system has no large pages to give, nothing changes.
namespace HugePages {

// Asks for large pages over the whole 2 MiB steps of [data, data + size). Call it before the
// memory is first written.
void advise(void *data, std::size_t size);

// The same over a byte array's whole capacity (reserved or sized before the call).
void advise(QByteArray &bytes);

// Memory of at least `size` bytes on a 2 MiB boundary, with large pages asked for over all of
// it; nullptr when none is left. Give it back with release().
[[nodiscard]] void *allocate(std::size_t size);
void release(void *data);

} // namespace HugePages
