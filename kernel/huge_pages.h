// Large tables on huge pages: a ray through a volume touches a new 4 KiB
// page at nearly every sample (one z slice to the next), which would make
// the walk wait on the TLB.
#pragma once

#include <cstddef>

namespace kern {

constexpr size_t kHugePage = size_t{2} << 20;

// At least `bytes` on 2 MiB-aligned memory that the system is asked to back
// with huge pages; freed with std::free. Null when it cannot be had.
void* allocHugePages(size_t bytes);

}  // namespace kern
