// The CPU entry of the ray-casting kernel: the launch grid run as a parallel
// loop over blocks (one block a task), each block's threads as a loop.
#pragma once

#include <cstdint>

#include "kernel/kernel_types.h"
#include "kernel/texture_sampler.h"

namespace kern {

struct CpuLaunch {
    dim3 grid, block;
    // Blocks in rows before this one are not run (a band of a long frame).
    unsigned int firstBlockRow = 0;
    RenderArgs args;
    float3x4 invViewMatrix;
    Box box;
    VolumeSampler volume;
    bool volumeLinear;
    TransferSampler transfer;
    bool transferLinear;
    int threads;  // 0: all cores
    // Changes whenever the volume's storage or bytes may have: the tables
    // derived from the volume are rebuilt when it does.
    uint64_t volumeGeneration;
};

void renderCpu(const CpuLaunch& launch);

// Frees what the launches keep of the volume; call it when its storage goes.
void releaseVolumeTables();

// The widest vector path launches may take, where the processor has it (the
// widest it has by default; the scalar loop is the reference they match).
enum class VectorPath { None, Avx2, Avx512 };
void setVectorPath(VectorPath widest);
// The widest path this processor has.
VectorPath supportedVectorPath();
// How the AVX2 path reads the volume and its brick tables: with gathers, or
// with one plain load a lane (where the processor's gathers are slow). Auto
// takes the processor's choice (avx2ReadsFor). Frames are the same either way.
enum class Avx2Reads { Auto, Gathers, Loads };
void setAvx2Reads(Avx2Reads reads);
// What Auto means on this processor: never Auto.
Avx2Reads processorAvx2Reads();
// Whether the vector paths leave out samples that cannot change a pixel (on
// by default).
void setEmptySpaceSkipping(bool enabled);
// Whether linear filtering reads the volume's strip layout where it can be
// built (on by default) or the bytes themselves.
void setStripLayout(bool enabled);

// Samples the kernel takes for a whole image; they depend on the geometry
// alone, not on the textures, so this needs none.
uint64_t countSamples(unsigned int width, unsigned int height, const RenderArgs& args,
                      const float3x4& invViewMatrix, const Box& box);

}  // namespace kern
