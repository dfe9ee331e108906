// The lane type of the kernel's arithmetic: a float (one ray: the plain loop
// and d_render) or a vector of floats (a packet of rays: the CPU's vector
// paths, written with the compiler's vector types). The ray and texel steps
// are written once over it, so that every path runs the same IEEE
// operations in the same order. Arithmetic operators serve both lane types
// (a float operand is applied to every lane); what they do not cover is
// here, once for a float and once for any vector.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kernel/vector_types.h"

#if defined(__CUDACC__)
#define CVX_HD __host__ __device__ __forceinline__
#else
#include <math.h>
#if defined(__FMA__) || defined(__AVX512F__)
#include <immintrin.h>
#endif
// Internal linkage: the vector paths are compiled for other instruction sets,
// and their copies of these functions must not stand in for the baseline's.
#define CVX_HD static inline
#endif

namespace kern {

// fminf and fmaxf: a NaN operand gives the other one.
CVX_HD float minNum(float a, float b) { return fminf(a, b); }
CVX_HD float maxNum(float a, float b) { return fmaxf(a, b); }
// a where m holds, else b.
CVX_HD float select(bool m, float a, float b) { return m ? a : b; }
CVX_HD float squareRoot(float x) { return sqrtf(x); }
CVX_HD float absolute(float x) { return fabsf(x); }
CVX_HD int truncToInt(float x) { return static_cast<int>(x); }
CVX_HD float toFloat(int i) { return static_cast<float>(i); }
CVX_HD float toFloat(uint32_t u) { return static_cast<float>(u); }
CVX_HD uint32_t toUnsigned(uint32_t u) { return u; }
// a * b + c where the product a * b is exact (b a power of two, say): its
// rounding changes nothing, so a fused multiply-add gives the same bits.
CVX_HD float exactMulAdd(float a, float b, float c) { return a * b + c; }

// x on every lane.
template <class F>
CVX_HD F splat(float x) {
    if constexpr (sizeof(F) == sizeof(float))
        return x;
    else
        return x - F{};  // exact, signed zeros included
}

#if !defined(__CUDACC__)
// A vector of floats or of 32-bit ints, as the compiler's vector extension
// makes them: lanes indexed like an array, compared lane by lane.
template <class V>
concept LaneVector = !std::is_arithmetic_v<V> && !std::is_pointer_v<V> && !std::is_class_v<V> &&
                     !std::is_array_v<V> && requires(V v) {
    v[0];
    v < v;
};

// The vector forms. Where both operands are zeros the sign of minNum's and
// maxNum's result may differ from fminf's and fmaxf's; the walk does not
// depend on the sign of a zero t.
template <LaneVector V>
static inline V minNum(V a, V b) {
    return a != a ? b : (b != b ? a : (a < b ? a : b));
}
template <LaneVector V>
static inline V maxNum(V a, V b) {
    return a != a ? b : (b != b ? a : (a > b ? a : b));
}
template <LaneVector V, LaneVector M>
static inline V select(M m, V a, V b) {
    return m ? a : b;
}
template <LaneVector V>
static inline V squareRoot(V x) {
    for (unsigned j = 0; j < sizeof(V) / sizeof(float); ++j) x[j] = sqrtf(x[j]);
    return x;
}
template <LaneVector V>
static inline V absolute(V x) {
    return reinterpret_cast<V>(reinterpret_cast<decltype(x < x)>(x) & 0x7fffffff);
}
template <LaneVector V>
static inline auto truncToInt(V x) {
    return __builtin_convertvector(x, decltype(x < x));
}
template <LaneVector I>
static inline auto toFloat(I i) {
    typedef float F __attribute__((vector_size(sizeof(I))));
    return __builtin_convertvector(i, F);
}
// Fused where the file is compiled for it (one instruction, not two): the
// kernel's files are compiled with -ffp-contract=off, so only these fuse.
template <LaneVector V>
static inline V exactMulAdd(V a, float b, float c) {
#if defined(__AVX512F__)
    if constexpr (sizeof(V) == 64)
        return reinterpret_cast<V>(_mm512_fmadd_ps(reinterpret_cast<__m512>(a), _mm512_set1_ps(b),
                                                   reinterpret_cast<__m512>(splat<V>(c))));
#endif
#if defined(__FMA__)
    if constexpr (sizeof(V) == 32)
        return reinterpret_cast<V>(_mm256_fmadd_ps(reinterpret_cast<__m256>(a), _mm256_set1_ps(b),
                                                   reinterpret_cast<__m256>(splat<V>(c))));
#endif
    return a * b + c;
}
// The same lanes as unsigned integers, whose arithmetic wraps.
template <LaneVector I>
static inline auto toUnsigned(I i) {
    typedef uint32_t U __attribute__((vector_size(sizeof(I))));
    return __builtin_convertvector(i, U);
}
#endif

// The mask and integer types of lane type F: bool and int for a float.
template <class F>
using MaskOf = decltype(F{} < F{});
template <class F>
using IntOf = decltype(truncToInt(F{}));

// Three and four lanes' worth: a point or direction, a colour. For a float
// they are the platform's float3 and float4.
template <class F>
struct Lanes3 {
    F x, y, z;
};
template <class F>
struct Lanes4 {
    F x, y, z, w;
};
template <class F>
using Vec3 = std::conditional_t<std::is_same_v<F, float>, float3, Lanes3<F>>;
template <class F>
using Rgba = std::conditional_t<std::is_same_v<F, float>, float4, Lanes4<F>>;

}  // namespace kern
