// The lean kernel's walk, compiled for AVX2 and FMA (CMakeLists.txt): the
// floor may use what our kernel's exact IEEE rules forbid it. Nothing here
// has external linkage but leanWalk (no library templates: their weak copies
// could stand in for other code's), so that no AVX2 code runs elsewhere.
#include "bench/render/lean_walk.h"

#include <immintrin.h>

namespace {

// GCC vector types of eight 32-bit lanes (four 64-bit ones for vq), so that arithmetic, lane
// indexing and conversion apply to a whole packet at once.
typedef float vf __attribute__((vector_size(32)));
typedef int vi __attribute__((vector_size(32)));
typedef unsigned vu __attribute__((vector_size(32)));
typedef long long vq __attribute__((vector_size(32)));

// a + f * (b - a) in each lane, as one fused multiply-add.
inline vf lerp(vf a, vf b, vf f) {
    return reinterpret_cast<vf>(_mm256_fmadd_ps(
        reinterpret_cast<__m256>(f), reinterpret_cast<__m256>(b - a), reinterpret_cast<__m256>(a)));
}
inline vf toFloat(vi i) { return __builtin_convertvector(i, vf); }
// Reads four bytes at base + o in each lane (scale 1); the caller uses only the low two, the
// texels at x and x + 1.
inline vi gather4(const uint8_t* base, vi o) {
    return reinterpret_cast<vi>(_mm256_i32gather_epi32(reinterpret_cast<const int*>(base),
                                                       reinterpret_cast<__m256i>(o), 1));
}

// The 8 bytes at each lane's offset: bytes 0 .. 3 in lo, 4 .. 7 in hi.
template <LeanReads R>
inline void read8(const uint8_t* base, vu o, vi& lo, vi& hi) {
    vq a, b;
    // The eight 32-bit offsets are split into two halves of four, one per 64-bit gather.
    if constexpr (R == LeanReads::StripsGathers) {
        typedef int h4 __attribute__((vector_size(16)));
        const vi s = reinterpret_cast<vi>(o);
        const h4 oa = __builtin_shufflevector(s, s, 0, 1, 2, 3);
        const h4 ob = __builtin_shufflevector(s, s, 4, 5, 6, 7);
        // Offsets below 2^31 here: the small volumes' layouts.
        a = reinterpret_cast<vq>(_mm256_i32gather_epi64(reinterpret_cast<const long long*>(base),
                                                        reinterpret_cast<__m128i>(oa), 1));
        b = reinterpret_cast<vq>(_mm256_i32gather_epi64(reinterpret_cast<const long long*>(base),
                                                        reinterpret_cast<__m128i>(ob), 1));
    } else {
        // The offsets go through an array and the reads through memcpy, so unaligned 8-byte reads
        // are well defined.
        alignas(32) uint32_t off[8];
        __builtin_memcpy(off, &o, sizeof off);
        auto load = [&](int j) {
            long long q;
            __builtin_memcpy(&q, base + off[j], 8);
            return q;
        };
        a = vq{load(0), load(1), load(2), load(3)};
        b = vq{load(4), load(5), load(6), load(7)};
    }
    // a and b hold the eight 64-bit values; the even 32-bit words give each lane's low half and
    // the odd words its high half, in lane order 0 to 7.
    lo = __builtin_shufflevector(reinterpret_cast<vi>(a), reinterpret_cast<vi>(b), 0, 2, 4, 6, 8,
                                 10, 12, 14);
    hi = __builtin_shufflevector(reinterpret_cast<vi>(a), reinterpret_cast<vi>(b), 1, 3, 5, 7, 9,
                                 11, 13, 15);
}

// One packet of 8 rays, `steps` samples each, inside the volume; the values'
// sum.
template <LeanReads R>
vf walk(const LeanVolume& v, vf ox, vf oy, vf oz, vf dx, vf dy, vf dz, int steps) {
    const int n = v.n;
    const uint8_t* bytes = v.bytes;
    const uint8_t* strips = v.strips;
    const kern::StripShape& shape = v.shape;
    vf sum{};
    vf x = ox, y = oy, z = oz;
    for (int s = 0; s < steps; ++s) {
        // Conversion truncates toward zero, and positions stay positive, so these are the cell
        // indices and fx, fy, fz lie in [0, 1).
        const vi ix = __builtin_convertvector(x, vi), iy = __builtin_convertvector(y, vi),
                 iz = __builtin_convertvector(z, vi);
        const vf fx = x - toFloat(ix), fy = y - toFloat(iy), fz = z - toFloat(iz);
        vf c[8];
        if constexpr (R == LeanReads::BytesGathers) {
            // Offset with x fastest; the four gathers read the rows at (y, z), (y+1, z), (y, z+1)
            // and (y+1, z+1), and each row gives one x pair of c.
            const vi o = (iz * n + iy) * n + ix;
            const vi w[4] = {gather4(bytes, o), gather4(bytes, o + n), gather4(bytes, o + n * n),
                             gather4(bytes, o + n * n + n)};
            for (int k = 0; k < 4; ++k) {
                c[2 * k] = toFloat(w[k] & 0xff);
                c[2 * k + 1] = toFloat((w[k] >> 8) & 0xff);
            }
        } else {
            const vu uy = reinterpret_cast<vu>(iy);
            const vu chunk = kern::stripChunk(uy, shape);
            const vu o = kern::stripOffset(reinterpret_cast<vu>(ix), uy, reinterpret_cast<vu>(iz),
                                           chunk, shape);
            for (int k = 0; k < 2; ++k) {
                vi lo, hi;
                // The second read starts one chunk further on; from each 8-byte read, bytes 0, 1,
                // 5 and 6 become four corners.
                read8<R>(strips, k ? o + chunk : o, lo, hi);
                c[4 * k] = toFloat(lo & 0xff);
                c[4 * k + 1] = toFloat((lo >> 8) & 0xff);
                c[4 * k + 2] = toFloat((hi >> 8) & 0xff);
                c[4 * k + 3] = toFloat((hi >> 16) & 0xff);
            }
        }
        // Blends along x, then y, then z, so c must be ordered as x pairs, then rows along y, then
        // the two z planes.
        const vf r0 = lerp(c[0], c[1], fx), r1 = lerp(c[2], c[3], fx);
        const vf r2 = lerp(c[4], c[5], fx), r3 = lerp(c[6], c[7], fx);
        sum += lerp(lerp(r0, r1, fy), lerp(r2, r3, fy), fz);
        x += dx;
        y += dy;
        z += dz;
    }
    return sum;
}

// Rays of `steps` samples through the volume's inner cube, in many
// directions; a packet's rays start side by side, one texel apart.
template <LeanReads R>
double run(const LeanVolume& v, long packets, int steps, int threads, double& checksum) {
    const float n = static_cast<float>(v.n);
    // For example, n = 32 and 256 steps give a stride of 30 / 256 ≈ 0.117, so z runs from 0.5 to
    // about 30.4 and iz + 1 stays below n.
    const float span = n - 2.0f;
    const float stride = span / static_cast<float>(steps);  // stays inside
    double total = 0;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(+ : total)
    for (long p = 0; p < packets; ++p) {
        // Directions change with p through sin and cos, which keeps ux and uy in [0.1, 0.9], so
        // every ray moves forward in x, y and z.
        const float a = 0.37f * static_cast<float>(p), b = 0.61f * static_cast<float>(p);
        const float ux = 0.5f + 0.4f * __builtin_sinf(a), uy = 0.5f + 0.4f * __builtin_cosf(b);
        vf ox, oy, oz, dx, dy, dz;
        // The eight lanes sit on a 4 by 2 grid, a quarter texel apart in x and y.
        for (int j = 0; j < 8; ++j) {
            ox[j] = 0.5f + (j % 4) * 0.25f;
            oy[j] = 0.5f + (j / 4) * 0.25f;
            oz[j] = 0.5f;
            dx[j] = ux * stride;
            dy[j] = uy * stride;
            dz[j] = stride;
        }
        const vf s = walk<R>(v, ox, oy, oz, dx, dy, dz, steps);
        // Lane sums go into the OpenMP reduction, and total goes into checksum so that the work
        // cannot be left out.
        for (int j = 0; j < 8; ++j) total += s[j];
    }
    checksum += total;
    // Counts every sample walked: 8 rays per packet times steps.
    return static_cast<double>(packets) * 8 * steps;
}

}  // namespace

double leanWalk(const LeanVolume& v, LeanReads reads, long packets, int steps, int threads,
                double& checksum) {
    // Picks the template instance at run time; a value outside the enum returns 0 samples.
    switch (reads) {
        case LeanReads::BytesGathers:
            return run<LeanReads::BytesGathers>(v, packets, steps, threads, checksum);
        case LeanReads::StripsGathers:
            return run<LeanReads::StripsGathers>(v, packets, steps, threads, checksum);
        case LeanReads::StripsLoads:
            return run<LeanReads::StripsLoads>(v, packets, steps, threads, checksum);
    }
    return 0;
}
