#include "kernel/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kern {

void* allocHugePages(size_t bytes) {
    if (bytes > ~size_t{0} - kHugePage) return nullptr;
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    return std::aligned_alloc(kHugePage, rounded ? rounded : kHugePage);
}

void Unmap::operator()(uint8_t* p) const { munmap(p, bytes); }

// Whole huge pages inside the range: the advice applies to whole pages.
void adviseHugePages(void* p, size_t bytes) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t end = (start + bytes) / kHugePage * kHugePage;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Mapped a huge page longer than asked and trimmed to a huge-page boundary
// at both ends, so that all of it can later be backed by huge pages.
ZeroedPages mapZeroedPages(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX / 2) return ZeroedPages(nullptr, Unmap{});
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    const size_t mapped = rounded + kHugePage;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return ZeroedPages(nullptr, Unmap{});
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(p, aligned - start);
    const uintptr_t end = start + mapped, used = aligned + rounded;
    if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
    return ZeroedPages(reinterpret_cast<uint8_t*>(aligned), Unmap{rounded});
}

bool memoryAvailable(size_t bytes) {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return true;  // no way to tell: let the allocation decide
    char line[128];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
        found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(f);
    return !found || bytes / 1024 < kib;
}

}  // namespace kern
