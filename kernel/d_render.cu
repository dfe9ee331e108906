// The CUDA entry of the ray-casting kernel: one thread per pixel around
// kern::renderPixel, sampling through hardware textures.
#include <cuda_runtime.h>

#include <cstring>

#include "kernel/render_pixel.h"
#include "platform/gpu/cuda/cuda_check.h"
#include "platform/gpu/cuda/d_render_entry.h"

// The view and the box, uploaded before every launch.
__constant__ float3x4 c_invViewMatrix;
__constant__ Box c_box;

// The texture objects of the volume and the transfer function. They sit in
// constant memory so that d_render keeps its parameter list; the host renews
// them only when an object was rebuilt.
__constant__ cudaTextureObject_t c_volumeTex;
__constant__ cudaTextureObject_t c_transferTex;

// The options beyond d_render's parameter list: the compositing mode, ray
// jitter, the volume's texel counts, which shading's gradient steps by, and
// the walk order. The host renews them when they change.
struct RenderOptions {
    RenderMode mode;
    uint32_t jitter;
    float3 texels;
    uint32_t frontToBack;
    float stopBelow;
    float4 rest;
};
__constant__ RenderOptions c_renderOptions;

namespace {

// The lookups renderPixel needs; filtering, clamping and b / 255 are done by
// the texture unit with the settings the objects were built with.
struct DeviceTextures {
    cudaTextureObject_t volumeTex;
    cudaTextureObject_t transferTex;
    float3 volumeTexels;

    __device__ float volume(float x, float y, float z) const {
        return tex3D<float>(volumeTex, x, y, z);
    }
    __device__ float4 transfer(float k) const { return tex1D<float4>(transferTex, k); }
    // The shifted reads themselves: the texture unit filters them.
    __device__ float3 gradient(const float3& k, const kern::ShadeFrame& f) const {
        return kern::gradientAt<float>(k, f, *this);
    }
    __device__ float3 texels() const { return volumeTexels; }
};

}  // namespace

__global__ void d_render(uint32_t* d_output, unsigned int imageW, unsigned int imageH,
                         float density, float brightness, float transferOffset, float transferScale,
                         float4 bgcolor, float viewAngel) {
    // 24-bit multiply-adds: exact for every image the host lets through.
    const unsigned int x = __umul24(blockIdx.x, blockDim.x) + threadIdx.x;
    const unsigned int y = __umul24(blockIdx.y, blockDim.y) + threadIdx.y;
    // A thread outside the image stores nothing, and nothing else it does
    // is seen, so it stops here.
    if (x >= imageW || y >= imageH) return;

    const RenderArgs args{.d_output = d_output,
                          .imageW = imageW,
                          .imageH = imageH,
                          .density = density,
                          .brightness = brightness,
                          .transferOffset = transferOffset,
                          .transferScale = transferScale,
                          .bgcolor = bgcolor,
                          .viewAngel = viewAngel,
                          .mode = c_renderOptions.mode,
                          .jitter = c_renderOptions.jitter != 0,
                          .order = WalkOrder{c_renderOptions.frontToBack != 0,
                                             c_renderOptions.stopBelow, c_renderOptions.rest}};
    const kern::ImagePlane plane = kern::imagePlane(imageW, imageH, viewAngel);
    const DeviceTextures tx{c_volumeTex, c_transferTex, c_renderOptions.texels};
    int samples;
    d_output[__umul24(y, imageW) + x] =
        kern::renderPixel(x, y, plane, args, c_invViewMatrix, c_box, tx, samples);
}

namespace gpu::cuda {

cudaError_t dRenderAttributes() {
    cudaFuncAttributes attributes;
    return cudaFuncGetAttributes(&attributes, d_render);
}

Status copyKernelConstant(ConstantSymbol symbol, const void* src, size_t bytes, size_t offset) {
    if (symbol == ConstantSymbol::c_invViewMatrix)
        return CVX_CUDA(
            cudaMemcpyToSymbol(c_invViewMatrix, src, bytes, offset, cudaMemcpyHostToDevice));
    return CVX_CUDA(cudaMemcpyToSymbol(c_box, src, bytes, offset, cudaMemcpyHostToDevice));
}

Status setKernelTextures(cudaTextureObject_t volume, cudaTextureObject_t transfer) {
    const Status s = CVX_CUDA(cudaMemcpyToSymbol(c_volumeTex, &volume, sizeof volume));
    return s != Status::Success
               ? s
               : CVX_CUDA(cudaMemcpyToSymbol(c_transferTex, &transfer, sizeof transfer));
}

namespace {

// The options in c_renderOptions; valid once uploaded.
RenderOptions g_options{};
bool g_optionsUploaded = false;

}  // namespace

Status launchDRender(dim3 grid, dim3 block, const RenderArgs& a, const float texels[3]) {
    RenderOptions options;
    std::memset(&options, 0, sizeof options);  // padding too: the options are compared bytewise
    options.mode = a.mode;
    options.jitter = a.jitter ? 1u : 0u;
    options.texels = make_float3(texels[0], texels[1], texels[2]);
    options.frontToBack = a.order.frontToBack ? 1u : 0u;
    options.stopBelow = a.order.stopBelow;
    options.rest = a.order.rest;
    if (!g_optionsUploaded || std::memcmp(&options, &g_options, sizeof options) != 0) {
        g_optionsUploaded = false;
        const Status s = CVX_CUDA(cudaMemcpyToSymbol(c_renderOptions, &options, sizeof options));
        if (s != Status::Success) return s;
        g_options = options;
        g_optionsUploaded = true;
    }
    // The runtime's last error may still hold an earlier call's failure, which
    // has been reported where it happened; the status below is this launch's.
    (void)cudaGetLastError();
    d_render<<<grid, block, 0, 0>>>(a.d_output, a.imageW, a.imageH, a.density, a.brightness,
                                    a.transferOffset, a.transferScale, a.bgcolor, a.viewAngel);
    return CVX_CUDA(cudaGetLastError());
}

}  // namespace gpu::cuda
