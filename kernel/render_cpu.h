// The CPU entry of the ray-casting kernel: the launch grid run as a parallel
// loop over blocks (one block a task), each block's threads as a loop.
#pragma once

#include <cstdint>

#include "kernel/kernel_types.h"
#include "platform/gpu/cpu/texture_sampler.h"

namespace kern {

struct CpuLaunch {
    dim3 grid, block;
    RenderArgs args;
    float3x4 invViewMatrix;
    Box box;
    gpu::cpu::VolumeSampler volume;
    bool volumeLinear;
    gpu::cpu::TransferSampler transfer;
    bool transferLinear;
    int threads;  // 0: all cores
};

void renderCpu(const CpuLaunch& launch);

// Whether launches may take the eight-ray vector path where the processor
// has one (on by default; the scalar loop is the reference it must match).
void setVectorPath(bool enabled);

// Samples the kernel takes for a whole image; they depend on the geometry
// alone, not on the textures, so this needs none.
uint64_t countSamples(unsigned int width, unsigned int height, const RenderArgs& args,
                      const float3x4& invViewMatrix, const Box& box);

}  // namespace kern
