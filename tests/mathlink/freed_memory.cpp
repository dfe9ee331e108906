/*
 * Replaces the global allocation functions with malloc and free so that every block given back
 * through operator delete is first scanned for a watched byte string. watchFreedMemoryFor sets
 * that string and resets the count, and check runs inside each delete, either counting a block
 * that still holds it or ending the process at once. The sized deletes scan only the size they are
 * given, while the unsized ones scan the whole usable block.
 */
#include "freed_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace link_test {

namespace {

char needleBytes[256];
std::atomic<size_t> needleLength{0};
std::atomic<bool> exitOnFind{false};
std::atomic<size_t> found{0};

void check(const void* p, size_t n) {
    size_t k = needleLength.load();
    // Nothing is scanned for a null pointer or before a needle has been set, since needleLength is
    // then 0.
    if (!p || k == 0 || !memmem(p, n, needleBytes, k)) return;
    if (exitOnFind.load()) _exit(kFoundInFreedMemory);  // no destructors: they may free more
    ++found;
}

}  // namespace

void watchFreedMemoryFor(const char* needle, bool exitWhenFound) {
    // Length is zeroed first and set last, so a delete that runs while the bytes are being copied
    // sees length 0 and skips the scan.
    needleLength = 0;
    // Needles longer than 255 bytes are cut to that length, so only their prefix is searched for.
    size_t k = std::min(strlen(needle), sizeof needleBytes - 1);
    memcpy(needleBytes, needle, k);
    found = 0;
    exitOnFind = exitWhenFound;
    needleLength = k;
}

size_t freedBlocksHolding() { return found.load(); }

}  // namespace link_test

// Every form the library uses, nothrow included, so that no block is taken from one allocator
// and given back to another (a sanitizer would rightly object).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    // malloc_usable_size can exceed the size asked for, so the scan also covers the slack at the
    // end of the block.
    if (p) link_test::check(p, malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t n) noexcept {
    link_test::check(p, n);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t n) noexcept { operator delete(p, n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
