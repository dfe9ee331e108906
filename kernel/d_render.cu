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

// The texture objects of the volume and the transfer function, and a
// point-filtered object on the volume's array with texel coordinates, which
// the gradient reads texels through. They sit in constant memory so that
// d_render keeps its parameter list; the host renews them only when an
// object was rebuilt.
__constant__ cudaTextureObject_t c_volumeTex;
__constant__ cudaTextureObject_t c_transferTex;
__constant__ cudaTextureObject_t c_texelTex;

// The options beyond d_render's parameter list: the compositing mode, ray
// jitter, the volume's texel counts, which shading's gradient steps by, and
// its axes and filter, which pick the gradient's rule. The host renews them
// when they change.
struct RenderOptions {
    RenderMode mode;
    uint32_t jitter;
    float3 texels;
    kern::VolumeAxes axes;
    uint32_t volumeLinear;
};
__constant__ RenderOptions c_renderOptions;

namespace {

// The lookups renderPixel needs; filtering, clamping and b / 255 are done by
// the texture unit with the settings the objects were built with.
struct DeviceTextures {
    cudaTextureObject_t volumeTex;
    cudaTextureObject_t transferTex;
    cudaTextureObject_t texelTex;
    const RenderOptions& options;

    __device__ float volume(float x, float y, float z) const {
        return tex3D<float>(volumeTex, x, y, z);
    }
    __device__ float4 transfer(float k) const { return tex1D<float4>(transferTex, k); }
    // Texel centres in texel coordinates: no weights, and clamping keeps
    // indices one past either face on the face's texel, as the CPU clamps.
    __device__ float texel(int i, int j, int k) const {
        return tex3D<float>(texelTex, static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f,
                            static_cast<float>(k) + 0.5f);
    }
    __device__ float filtered(float x, float y, float z) const { return volume(x, y, z); }
    __device__ float3 gradient(const float3& k, const kern::ShadeFrame& f) const {
        return kern::shadeGradient(*this, options.volumeLinear != 0, k, f, options.axes);
    }
    __device__ float3 texels() const { return options.texels; }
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
                          .jitter = c_renderOptions.jitter != 0};
    const kern::ImagePlane plane = kern::imagePlane(imageW, imageH, viewAngel);
    const DeviceTextures tx{c_volumeTex, c_transferTex, c_texelTex, c_renderOptions};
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

Status launchDRender(dim3 grid, dim3 block, const RenderArgs& a, const VolumeShape& v) {
    RenderOptions options;
    // Padding included: the options are compared byte for byte.
    std::memset(&options, 0, sizeof options);
    options.mode = a.mode;
    options.jitter = a.jitter ? 1u : 0u;
    options.texels = make_float3(static_cast<float>(v.n[0]), static_cast<float>(v.n[1]),
                                 static_cast<float>(v.n[2]));
    options.axes = kern::volumeAxes(v.n[0], v.n[1], v.n[2], v.normalized);
    options.volumeLinear = v.linear ? 1u : 0u;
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
