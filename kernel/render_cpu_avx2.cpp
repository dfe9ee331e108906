// The CPU kernel on eight rays at once (AVX2): the same per-ray arithmetic as
// renderPixel, operation for operation in IEEE single precision, so a frame
// is bit-identical to the scalar loop's. Each lane walks its own ray; a lane
// whose walk has ended keeps its colour while the others go on.
//
// Covers the viewer's usual case: linear filtering of both textures and a
// volume of fewer than 2^31 bytes. Everything else takes the scalar loop.
#include "kernel/render_cpu_avx2.h"

#if CIRROVEX_KERNEL_AVX2

#include <immintrin.h>

#include "kernel/render_pixel.h"

namespace kern {

namespace {

constexpr int kLanes = 8;

// One axis of linear filtering: texel index, fraction, and the offset of the
// next texel (0 at the last one), as in gpu::cpu::axisLinear.
struct AxisLanes {
    __m256i i;
    __m256 f;
    __m256i next;  // stride where texel i + 1 exists, else 0
};

inline AxisLanes axisLinear(__m256 k, __m256 scale, __m256 hi, __m256i n, __m256i stride) {
    __m256 beta = _mm256_sub_ps(_mm256_mul_ps(k, scale), _mm256_set1_ps(0.5f));
    beta = _mm256_max_ps(beta, _mm256_setzero_ps());  // NaN -> 0
    beta = _mm256_min_ps(beta, hi);
    const __m256i i = _mm256_cvttps_epi32(beta);
    const __m256 f = _mm256_sub_ps(beta, _mm256_cvtepi32_ps(i));
    const __m256i hasNext = _mm256_cmpgt_epi32(n, _mm256_add_epi32(i, _mm256_set1_epi32(1)));
    return AxisLanes{i, f, _mm256_and_si256(hasNext, stride)};
}

inline __m256 lerp(__m256 a, __m256 b, __m256 f) {
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), f), a),
                         _mm256_mul_ps(f, b));
}

inline __m256 unit(__m256i b) {
    return _mm256_div_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(255.0f));
}

// Voxels at base + idx and at the next x (or the same voxel at the last
// column, where hasNext is 0), as b / 255: one 4-byte gather serves both.
// The array carries padding past its end, so the gather stays inside it.
inline void voxelPair(const uint8_t* base, __m256i idx, __m256i hasNext, __m256& lo,
                      __m256& hi) {
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), idx, 1);
    const __m256i mask = _mm256_set1_epi32(0xff);
    const __m256i b0 = _mm256_and_si256(word, mask);
    const __m256i b1 = _mm256_and_si256(_mm256_srli_epi32(word, 8), mask);
    lo = unit(b0);
    hi = unit(_mm256_blendv_epi8(b0, b1, hasNext));
}

struct VolumeLanes {
    const uint8_t* data;
    __m256 sx, sy, sz;
    __m256 hx, hy, hz;  // n - 1 per axis
    __m256i nx, ny, nz;
    __m256i row, slice;

    explicit VolumeLanes(const gpu::cpu::VolumeSampler& v)
        : data(v.data),
          sx(_mm256_set1_ps(v.sx)), sy(_mm256_set1_ps(v.sy)), sz(_mm256_set1_ps(v.sz)),
          hx(_mm256_set1_ps(static_cast<float>(v.nx - 1))),
          hy(_mm256_set1_ps(static_cast<float>(v.ny - 1))),
          hz(_mm256_set1_ps(static_cast<float>(v.nz - 1))),
          nx(_mm256_set1_epi32(v.nx)), ny(_mm256_set1_epi32(v.ny)), nz(_mm256_set1_epi32(v.nz)),
          row(_mm256_set1_epi32(v.nx)),
          slice(_mm256_set1_epi32(v.nx * v.ny)) {}

    __m256 linear(__m256 kx, __m256 ky, __m256 kz) const {
        // Along x the neighbour is the next byte of the same word: keep a mask.
        const AxisLanes ax = axisLinear(kx, sx, hx, nx, _mm256_set1_epi32(-1));
        const AxisLanes ay = axisLinear(ky, sy, hy, ny, row);
        const AxisLanes az = axisLinear(kz, sz, hz, nz, slice);
        const __m256i p = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(az.i, slice), _mm256_mullo_epi32(ay.i, row)),
            ax.i);
        const __m256i pdy = _mm256_add_epi32(p, ay.next);
        const __m256i pdz = _mm256_add_epi32(p, az.next);
        const __m256i pdzy = _mm256_add_epi32(pdz, ay.next);
        __m256 v0, v1;
        voxelPair(data, p, ax.next, v0, v1);
        const __m256 c00 = lerp(v0, v1, ax.f);
        voxelPair(data, pdy, ax.next, v0, v1);
        const __m256 c10 = lerp(v0, v1, ax.f);
        voxelPair(data, pdz, ax.next, v0, v1);
        const __m256 c01 = lerp(v0, v1, ax.f);
        voxelPair(data, pdzy, ax.next, v0, v1);
        const __m256 c11 = lerp(v0, v1, ax.f);
        return lerp(lerp(c00, c10, ay.f), lerp(c01, c11, ay.f), az.f);
    }
};

struct Entries {
    __m256 r, g, b, a;
};

// Transfer function lookups: a table of up to eight entries is held in
// registers and read with permutes; a longer one is gathered.
struct TransferLanes {
    const float* data;  // n float4 entries
    __m256 s, h;
    __m256i n;
    bool inRegisters;
    Entries table;

    explicit TransferLanes(const gpu::cpu::TransferSampler& t)
        : data(reinterpret_cast<const float*>(t.data)),
          s(_mm256_set1_ps(t.s)),
          h(_mm256_set1_ps(static_cast<float>(t.n - 1))),
          n(_mm256_set1_epi32(t.n)),
          inRegisters(t.n <= kLanes),
          table{} {
        if (!inRegisters) return;
        alignas(32) float c[4][kLanes] = {};
        for (int i = 0; i < t.n; ++i) {
            c[0][i] = t.data[i].x;
            c[1][i] = t.data[i].y;
            c[2][i] = t.data[i].z;
            c[3][i] = t.data[i].w;
        }
        table = Entries{_mm256_load_ps(c[0]), _mm256_load_ps(c[1]), _mm256_load_ps(c[2]),
                        _mm256_load_ps(c[3])};
    }

    Entries at(__m256i i) const {
        if (inRegisters)
            return Entries{_mm256_permutevar8x32_ps(table.r, i),
                           _mm256_permutevar8x32_ps(table.g, i),
                           _mm256_permutevar8x32_ps(table.b, i),
                           _mm256_permutevar8x32_ps(table.a, i)};
        const __m256i base = _mm256_slli_epi32(i, 2);
        return Entries{_mm256_i32gather_ps(data, base, 4),
                       _mm256_i32gather_ps(data + 1, base, 4),
                       _mm256_i32gather_ps(data + 2, base, 4),
                       _mm256_i32gather_ps(data + 3, base, 4)};
    }

    Entries linear(__m256 k) const {
        const AxisLanes ax = axisLinear(k, s, h, n, _mm256_set1_epi32(1));
        const Entries lo = at(ax.i);
        const Entries hi = at(_mm256_add_epi32(ax.i, ax.next));
        return Entries{lerp(lo.r, hi.r, ax.f), lerp(lo.g, hi.g, ax.f), lerp(lo.b, hi.b, ax.f),
                       lerp(lo.a, hi.a, ax.f)};
    }
};

inline __m256 blend(__m256 s, __m256 q, __m256 alpha) {
    return _mm256_add_ps(s, _mm256_mul_ps(alpha, _mm256_sub_ps(q, s)));
}

// Eight pixels (x0 .. x0 + 7, y) of one row; lanes past the image store nothing.
void renderPacket(const CpuLaunch& l, const ImagePlane& plane, const VolumeLanes& vol,
                  const TransferLanes& tf, unsigned int x0, unsigned int y) {
    const RenderArgs& a = l.args;
    alignas(32) float dx[kLanes], dy[kLanes], dz[kLanes], tNear[kLanes], tFar[kLanes];
    alignas(32) int live[kLanes];
    float3 eye{};
    int lanes = 0;
    for (int i = 0; i < kLanes; ++i) {
        const unsigned int x = x0 + static_cast<unsigned int>(i);
        live[i] = 0;
        dx[i] = dy[i] = dz[i] = tNear[i] = tFar[i] = 0.0f;
        if (x >= a.imageW) continue;
        const Ray r = eyeRay(x, y, plane, l.invViewMatrix);
        eye = r.origin;
        float tN, tF;
        if (!intersectBox(r, l.box, tN, tF)) {
            a.d_output[static_cast<size_t>(y) * a.imageW + x] = packColor(a.bgcolor);
            continue;
        }
        dx[i] = r.dir.x;
        dy[i] = r.dir.y;
        dz[i] = r.dir.z;
        tNear[i] = tN < 0.0f ? 0.0f : tN;
        tFar[i] = tF;
        live[i] = -1;
        ++lanes;
    }
    if (lanes == 0) return;

    const __m256 ex = _mm256_set1_ps(eye.x), ey = _mm256_set1_ps(eye.y),
                 ez = _mm256_set1_ps(eye.z);
    const __m256 Dx = _mm256_load_ps(dx), Dy = _mm256_load_ps(dy), Dz = _mm256_load_ps(dz);
    const __m256 tN = _mm256_load_ps(tNear);
    const __m256 scx = _mm256_set1_ps(l.box.scale.x), scy = _mm256_set1_ps(l.box.scale.y),
                 scz = _mm256_set1_ps(l.box.scale.z);
    const __m256 half = _mm256_set1_ps(kTexHalf);
    const __m256 offset = _mm256_set1_ps(a.transferOffset);
    const __m256 tscale = _mm256_set1_ps(a.transferScale);
    const __m256 density = _mm256_set1_ps(a.density);
    const __m256 step = _mm256_set1_ps(kStep);
    __m256 t = _mm256_load_ps(tFar);
    __m256 active = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(live)));
    __m256 Sr = _mm256_set1_ps(a.bgcolor.x), Sg = _mm256_set1_ps(a.bgcolor.y),
           Sb = _mm256_set1_ps(a.bgcolor.z), Sa = _mm256_set1_ps(a.bgcolor.w);

    for (int n = 0; n < kMaxSamples; ++n) {
        const __m256 px = _mm256_add_ps(ex, _mm256_mul_ps(Dx, t));
        const __m256 py = _mm256_add_ps(ey, _mm256_mul_ps(Dy, t));
        const __m256 pz = _mm256_add_ps(ez, _mm256_mul_ps(Dz, t));
        const __m256 kx = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(px, scx), half), half);
        const __m256 ky = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(py, scy), half), half);
        const __m256 kz = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(pz, scz), half), half);
        const __m256 sigma = vol.linear(kx, ky, kz);
        const Entries q = tf.linear(_mm256_mul_ps(_mm256_sub_ps(sigma, offset), tscale));
        const __m256 alpha = _mm256_mul_ps(density, q.a);
        Sr = _mm256_blendv_ps(Sr, blend(Sr, q.r, alpha), active);
        Sg = _mm256_blendv_ps(Sg, blend(Sg, q.g, alpha), active);
        Sb = _mm256_blendv_ps(Sb, blend(Sb, q.b, alpha), active);
        Sa = _mm256_blendv_ps(Sa, blend(Sa, q.a, alpha), active);
        t = _mm256_sub_ps(t, step);
        active = _mm256_andnot_ps(_mm256_cmp_ps(t, tN, _CMP_LT_OQ), active);
        if (_mm256_testz_ps(active, active)) break;
    }

    alignas(32) float r[kLanes], g[kLanes], b[kLanes], al[kLanes];
    _mm256_store_ps(r, Sr);
    _mm256_store_ps(g, Sg);
    _mm256_store_ps(b, Sb);
    _mm256_store_ps(al, Sa);
    for (int i = 0; i < kLanes; ++i) {
        if (!live[i]) continue;
        const float4 s = make_float4(r[i] * a.brightness, g[i] * a.brightness, b[i] * a.brightness,
                                     al[i] * a.brightness);
        a.d_output[static_cast<size_t>(y) * a.imageW + x0 + static_cast<unsigned int>(i)] =
            packColor(s);
    }
}

}  // namespace

bool avx2Supported() { return __builtin_cpu_supports("avx2"); }

bool avx2Handles(const CpuLaunch& l) {
    const uint64_t voxels = static_cast<uint64_t>(l.volume.nx) * l.volume.ny * l.volume.nz;
    return l.volumeLinear && l.transferLinear && voxels < (uint64_t{1} << 31) &&
           l.transfer.n < (1 << 28) && l.block.x % kLanes == 0;
}

void renderBlockAvx2(const CpuLaunch& l, const ImagePlane& plane, unsigned int bx,
                     unsigned int by) {
    const VolumeLanes vol(l.volume);
    const TransferLanes tf(l.transfer);
    for (unsigned int ty = 0; ty < l.block.y; ++ty) {
        const unsigned int y = by * l.block.y + ty;
        if (y >= l.args.imageH) break;
        for (unsigned int tx = 0; tx < l.block.x; tx += kLanes) {
            const unsigned int x0 = bx * l.block.x + tx;
            if (x0 >= l.args.imageW) break;
            renderPacket(l, plane, vol, tf, x0, y);
        }
    }
}

}  // namespace kern

#endif  // CIRROVEX_KERNEL_AVX2
