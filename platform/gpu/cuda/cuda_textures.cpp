// Texture objects built from the registered texture references, cached
// between launches.
#include "platform/gpu/cuda/cuda_textures.h"

#include <cuda_runtime.h>

#include <cstring>

#include "platform/gpu/backend.h"
#include "platform/gpu/cuda/cuda_check.h"
#include "platform/gpu/cuda/cuda_ops.h"

namespace gpu::cuda {

namespace {

// Everything an object is built from besides its read mode, which is fixed
// per unit, and its address mode, which is always clamp.
struct Settings {
    cudaArray_t array;
    int normalized;
    FilterMode filterMode;
};

bool operator==(const Settings& a, const Settings& b) {
    return a.array == b.array && a.normalized == b.normalized && a.filterMode == b.filterMode;
}

struct Cached {
    bool valid;
    Settings settings;
    cudaTextureObject_t object;
};

// The volume, the transfer function, and the volume's texels.
Cached g_cache[3] = {};

// Unbound textures read zeros: a one-element array of each kind stands in,
// so the kernel never meets a missing object (the CPU backend reads zeros too).
cudaArray_t g_zeroVolume = nullptr;
cudaArray_t g_zeroTransfer = nullptr;

Status zeroArray(int unit, cudaArray_t& out) {
    if (out) return Status::Success;
    cudaArray_t a = nullptr;
    Status s;
    if (unit == 0) {
        const cudaChannelFormatDesc d = cudaCreateChannelDesc<unsigned char>();
        s = CVX_CUDA(cudaMalloc3DArray(&a, &d, make_cudaExtent(1, 1, 1), 0));
        unsigned char zero = 0;
        cudaMemcpy3DParms c;
        std::memset(&c, 0, sizeof c);
        c.srcPtr = make_cudaPitchedPtr(&zero, 1, 1, 1);
        c.dstArray = a;
        c.extent = make_cudaExtent(1, 1, 1);
        c.kind = cudaMemcpyHostToDevice;
        if (s == Status::Success) s = CVX_CUDA(cudaMemcpy3D(&c));
    } else {
        const cudaChannelFormatDesc d = cudaCreateChannelDesc<float4>();
        s = CVX_CUDA(cudaMallocArray(&a, &d, 1, 0, 0));
        const float4 zero = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
        if (s == Status::Success)
            s = CVX_CUDA(cudaMemcpy2DToArray(a, 0, 0, &zero, sizeof zero, sizeof zero, 1,
                                             cudaMemcpyHostToDevice));
    }
    if (s != Status::Success) {
        if (a) cudaFreeArray(a);
        return s;
    }
    out = a;
    return Status::Success;
}

// The kernel reads unit 0 as tex3D<float> of bytes read as b / 255 and unit
// 1 as tex1D<float4> of the stored entries; any other form would be read as
// garbage, so it is refused. Address modes other than clamp are refused as
// the CPU backend refuses them, so that both render the same or neither.
Status checkForm(int unit, const TextureReference& t) {
    const bool ok = unit == 0 ? t.dims == 3 && t.readMode == ReadMode::NormalizedFloat &&
                                    t.channelDesc.f == ChannelFormatKind::Unsigned &&
                                    elementSize(t.channelDesc) == 1
                              : t.dims == 1 && t.readMode == ReadMode::ElementType &&
                                    t.channelDesc.f == ChannelFormatKind::Float &&
                                    elementSize(t.channelDesc) == sizeof(float4);
    if (!ok || !clampsEveryAxis(t)) return Status::NotSupported;
    const Array* a = t.array;
    if (!a) return Status::Success;
    if (a->owner != &cudaBackend || !a->handle) return Status::InvalidResourceHandle;
    // tex3D needs a 3-D array and tex1D one that is not.
    if ((unit == 0) != (a->dims == 3) || a->desc.f != t.channelDesc.f) return Status::NotSupported;
    return Status::Success;
}

Status settingsOf(int unit, const TextureReference& t, Settings& s) {
    s = Settings{};
    if (t.array) {
        s.array = arrayHandle(*t.array);
    } else {
        cudaArray_t& zero = unit == 0 ? g_zeroVolume : g_zeroTransfer;
        const Status st = zeroArray(unit, zero);
        if (st != Status::Success) return st;
        s.array = zero;
    }
    s.normalized = t.normalized ? 1 : 0;
    s.filterMode = t.filterMode;
    return Status::Success;
}

void destroy(Cached& c) {
    if (!c.valid) return;
    // A launch still running may be sampling through the object.
    CVX_CUDA(cudaDeviceSynchronize());
    CVX_CUDA(cudaDestroyTextureObject(c.object));
    c = Cached{};
}

Status build(const Settings& s, ReadMode readMode, cudaTextureObject_t& object) {
    cudaResourceDesc res;
    std::memset(&res, 0, sizeof res);
    res.resType = cudaResourceTypeArray;
    res.res.array.array = s.array;

    cudaTextureDesc desc;
    std::memset(&desc, 0, sizeof desc);
    for (int i = 0; i < 3; ++i) desc.addressMode[i] = cudaAddressModeClamp;
    desc.filterMode =
        s.filterMode == FilterMode::Linear ? cudaFilterModeLinear : cudaFilterModePoint;
    desc.readMode = readMode == ReadMode::NormalizedFloat ? cudaReadModeNormalizedFloat
                                                          : cudaReadModeElementType;
    desc.normalizedCoords = s.normalized;
    return CVX_CUDA(cudaCreateTextureObject(&object, &res, &desc, nullptr));
}

}  // namespace

Status prepareTextures(const ModuleRegistration& m, cudaTextureObject_t objects[3]) {
    Settings volume{};
    for (int unit = 0; unit < 3; ++unit) {
        const TextureReference& t = *m.textures[unit == 2 ? 0 : unit];
        Settings now;
        if (unit == 2) {
            // The volume's array read texel by texel.
            now = Settings{volume.array, 0, FilterMode::Point};
        } else {
            Status s = checkForm(unit, t);
            if (s == Status::Success) s = settingsOf(unit, t, now);
            if (s != Status::Success) return s;
            if (unit == 0) volume = now;
        }

        Cached& c = g_cache[unit];
        if (!c.valid || !(c.settings == now)) {
            destroy(c);
            cudaTextureObject_t object = 0;
            const Status s = build(now, t.readMode, object);
            if (s != Status::Success) return s;
            c = Cached{true, now, object};
        }
        objects[unit] = c.object;
    }
    return Status::Success;
}

void releaseTextures() {
    for (Cached& c : g_cache) destroy(c);
    for (cudaArray_t* zero : {&g_zeroVolume, &g_zeroTransfer}) {
        if (*zero) CVX_CUDA(cudaFreeArray(*zero));
        *zero = nullptr;
    }
}

void forgetArray(cudaArray_t array) {
    for (Cached& c : g_cache)
        if (c.valid && c.settings.array == array) destroy(c);
}

}  // namespace gpu::cuda
