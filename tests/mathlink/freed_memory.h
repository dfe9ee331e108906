// Watches the memory this test program gives back, for bytes that should have been wiped
// before it was (a secret): freed_memory.cpp replaces the global operator new and delete.
#pragma once
#include <cstddef>

namespace link_test {

// From now on, counts the blocks given back that still hold `needle` (at most 255 bytes). With
// `exitWhenFound`, the process ends at once with kFoundInFreedMemory instead.
void watchFreedMemoryFor(const char* needle, bool exitWhenFound = false);
size_t freedBlocksHolding();
constexpr int kFoundInFreedMemory = 86;

}  // namespace link_test
