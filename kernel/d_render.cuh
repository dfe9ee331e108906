// The CUDA entry of the ray-casting kernel: one thread per pixel around
// kern::renderPixel, sampling through hardware textures, and the constants it
// reads. Device code for nvcc, included by exactly one file of the CUDA
// backend (platform/gpu/cuda/d_render_launch.cu), which holds the host side:
// a __constant__ symbol is reachable only from its own translation unit (the
// backend is built without relocatable device code), so the copies to these
// constants and the launch must be made there.
#pragma once

#include <cuda_runtime.h>

#include "kernel/render_pixel.h"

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
// jitter, the volume's texel counts, which shading's gradient steps by, its
// axes and filter, which pick the gradient's rule, the walk order, and the
// first block row of a band (0 for a whole frame). The host renews them when
// they change.
struct RenderOptions {
    RenderMode mode;
    uint32_t jitter;
    float3 texels;
    kern::VolumeAxes axes;
    uint32_t volumeLinear;
    uint32_t frontToBack;
    float stopBelow;
    float4 rest;
    uint32_t firstBlockRow;
};
__constant__ RenderOptions c_renderOptions;

namespace {

// The lookups renderPixel needs; filtering, clamping and b / 255 are done by
// the texture unit with the settings the objects were built with.
struct DeviceTextures {
    cudaTextureObject_t volumeTex;
    cudaTextureObject_t transferTex;
    cudaTextureObject_t texelTex;
    RenderOptions options;  // a copy: its fields are read as constants, not through a pointer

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
    const unsigned int y =
        __umul24(blockIdx.y + c_renderOptions.firstBlockRow, blockDim.y) + threadIdx.y;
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
    const DeviceTextures tx{c_volumeTex, c_transferTex, c_texelTex, c_renderOptions};
    int samples;
    d_output[__umul24(y, imageW) + x] =
        kern::renderPixel(x, y, plane, args, c_invViewMatrix, c_box, tx, samples);
}
