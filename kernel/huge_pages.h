// Large tables on huge pages: a ray through a volume touches a new 4 KiB
// page at nearly every sample (one z slice to the next), which would make
// the walk wait on the TLB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kern {

constexpr size_t kHugePage = size_t{2} << 20;

// At least `bytes` on 2 MiB-aligned memory that huge pages can back (once
// written, see adviseHugePages); freed with std::free. Null when it cannot
// be had.
void* allocHugePages(size_t bytes);

// Zeroed pages mapped from the system, on 2 MiB boundaries: those never
// written cost no memory. Unmapped when the owner goes.
struct Unmap {
    size_t bytes = 0;
    void operator()(uint8_t* p) const;
};
using ZeroedPages = std::unique_ptr<uint8_t, Unmap>;
ZeroedPages mapZeroedPages(size_t bytes);

// Asks the system to back the pages of [p, p + bytes) with huge pages: those
// not yet touched get huge pages at their first touch; those already written
// are moved in the background, slowly (by default the system's scanner looks
// at 16 MB every 10 s, so a large table written first stays on small pages
// for minutes). On a virtual machine a huge page's first touch costs less
// than its 512 small pages' faults, except where the host itself has not
// backed the memory yet, where it can cost about as much (bench/README.md).
void adviseHugePages(void* p, size_t bytes);

// Whether the system has `bytes` more memory to give without taking it from
// other programs (its MemAvailable). Memory is promised before pages are
// touched, so a table larger than this would not fail to allocate: it would
// bring the out-of-memory killer while being built.
bool memoryAvailable(size_t bytes);

}  // namespace kern
