#include "kernel/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace kern {

void* allocHugePages(size_t bytes) {
    if (bytes > ~size_t{0} - kHugePage) return nullptr;
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded ? rounded : kHugePage);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

}  // namespace kern
