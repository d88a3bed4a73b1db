#include "core/app/freed_memory.h"

#include <QDebug>
#include <QString>

#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

void FreedMemory::release()
{
    const auto start = std::chrono::steady_clock::now();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    qInfo().noquote() << u"Freed memory returned to the system in %1 ms"_s.arg(took.count(), 0, 'f',
                                                                               1);
}
