// Values that arrive over the link are stored only when they are finite: a NaN or an infinity
// in the view, the box or a colour cannot be meant, and once stored it poisons every later
// frame (and every relative step after it).
#pragma once

#include <cmath>
#include <cstddef>

inline bool allFinite(const float* values, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}
