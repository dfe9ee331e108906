// Big integers and big reals travel as text; these turn that text into machine numbers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cvx_link {

// Integer text ("-123...") to int64; false when it does not fit (then *v is saturated).
bool bigIntToInt64(const char* s, size_t n, int64_t* v);
// Integer or big-real text ("1.5`20*^3") to the nearest float/double; false if unreadable.
bool numberTextToFloat(const char* s, size_t n, float* v);
bool numberTextToDouble(const char* s, size_t n, double* v);

}  // namespace cvx_link
