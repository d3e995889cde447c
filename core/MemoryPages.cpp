#include "MemoryPages.h"

#include <cstdint>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

void DiscardPages(char *begin, char *end) {
#if defined(__linux__)
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Only pages that lie wholly inside the range: the allocator keeps its own
    // records just outside it.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
}

void ReturnFreeMemory() {
#if defined(__linux__) && defined(__GLIBC__)
    malloc_trim(0);
#endif
}
