// Buffers kept from one frame to the next, so that a steady run of frames
// allocates nothing, which still give back what one large request left in
// them: storage far above the present need goes back to the system.
#pragma once

#include <cstddef>
#include <vector>

namespace kern {

// Far above the need: more than twice it, and by a MiB or more (small
// buffers are not worth the churn).
inline bool farAboveNeed(size_t capacityBytes, size_t needBytes) {
    return capacityBytes / 2 > needBytes && capacityBytes - needBytes >= (size_t{1} << 20);
}

// v.resize(n), the storage given back first when it is far above n elements.
template <class T>
void resizeGivingBack(std::vector<T>& v, size_t n) {
    if (farAboveNeed(v.capacity() * sizeof(T), n * sizeof(T))) std::vector<T>().swap(v);
    v.resize(n);
}

}  // namespace kern
