// The host side of d_render (kernel/d_render.cuh): its attributes, the
// copies to its constants and its launch, in the one file that defines them.
#include <cstring>

#include "kernel/d_render.cuh"
#include "platform/gpu/cuda/cuda_check.h"
#include "platform/gpu/cuda/d_render_entry.h"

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

Status setKernelTextures(const cudaTextureObject_t objects[3]) {
    Status s = CVX_CUDA(cudaMemcpyToSymbol(c_volumeTex, &objects[0], sizeof objects[0]));
    if (s == Status::Success)
        s = CVX_CUDA(cudaMemcpyToSymbol(c_transferTex, &objects[1], sizeof objects[1]));
    if (s == Status::Success)
        s = CVX_CUDA(cudaMemcpyToSymbol(c_texelTex, &objects[2], sizeof objects[2]));
    return s;
}

namespace {

// The options in c_renderOptions; valid once uploaded.
RenderOptions g_options{};
bool g_optionsUploaded = false;

}  // namespace

Status launchDRender(dim3 grid, dim3 block, const RenderArgs& a, const VolumeShape& v,
                     unsigned int firstBlockRow) {
    RenderOptions options;
    // Padding included: the options are compared byte for byte.
    std::memset(&options, 0, sizeof options);
    options.mode = a.mode;
    options.jitter = a.jitter ? 1u : 0u;
    options.texels = make_float3(static_cast<float>(v.n[0]), static_cast<float>(v.n[1]),
                                 static_cast<float>(v.n[2]));
    options.axes = kern::volumeAxes(v.n[0], v.n[1], v.n[2], v.normalized);
    options.volumeLinear = v.linear ? 1u : 0u;
    options.frontToBack = a.order.frontToBack ? 1u : 0u;
    options.stopBelow = a.order.stopBelow;
    options.rest = a.order.rest;
    options.firstBlockRow = firstBlockRow;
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
