// Test hook of the CPU backend: make the next allocations fail as if memory
// had run out, to prove that callers cope with it.
#pragma once

namespace gpu::cpu {

// After `skip` allocations that succeed, the next `count` allocations
// (arrays, host memory, device memory) fail.
void failNextAllocations(int count, int skip = 0);

// Whether the allocation being made now is to fail; consumes one failure.
bool allocationShouldFail();

}  // namespace gpu::cpu
