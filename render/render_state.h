// The render state: what the next frame shows. Plain process-wide variables,
// read and written directly on the program's one thread.
//
// Index
//   [SECTION] Image and launch geometry
//   [SECTION] Kernel parameters
//   [SECTION] View
//   [SECTION] Volume shape
//   [SECTION] Mouse
//   [SECTION] GPU resources and textures
#pragma once

#include <cstdint>

#include "kernel/kernel_types.h"
#include "kernel/walk_order.h"
#include "platform/gpu/gpu_runtime.h"

//-----------------------------------------------------------------------------
// [SECTION] Image and launch geometry
//-----------------------------------------------------------------------------
extern unsigned int width;   // image (and window) width in pixels
extern unsigned int height;  // image (and window) height in pixels
extern dim3 blockSize;       // threads per block: 16 x 16 x 1
extern dim3 gridSize;        // blocks per launch, set with the pixel buffer

//-----------------------------------------------------------------------------
// [SECTION] Kernel parameters
//-----------------------------------------------------------------------------
extern float density;          // factor on a transfer entry's alpha
extern float brightness;       // factor on the composited colour
extern float transferOffset;   // subtracted from each sample before the lookup
extern float transferScale;    // multiplies the offset sample
extern bool linearFiltering;   // whether `tex` filters linearly
extern float4 bgcolor;         // background RGBA
extern float viewAngel;        // half the field of view across the shorter side, radians
extern RenderMode renderMode;  // how samples make a colour; Composite at start
extern bool jitter;            // ray jitter; off at start
// Composite and Shaded walks from the eye with early termination where that
// keeps the frame within a level (kernel/walk_order.h); off at start, on in
// the extended program.
extern bool frontToBack;
extern kern::TransferRange transferRange;  // of the bound transfer function

//-----------------------------------------------------------------------------
// [SECTION] View
//-----------------------------------------------------------------------------
extern float3 viewRotation;      // degrees about x, y, z
extern float3 viewTranslation;   // object-space units
extern float invViewMatrix[12];  // 3x4, row by row; rebuilt for every frame
extern Box box;                  // marched region and object-to-volume scale

//-----------------------------------------------------------------------------
// [SECTION] Volume shape
//-----------------------------------------------------------------------------
extern float voxelSpacing[3];  // voxel size along the volume's first, second, last index
extern int volumeDims[3];      // the stored volume's dimensions, first index first; 0 while none

//-----------------------------------------------------------------------------
// [SECTION] Mouse
//-----------------------------------------------------------------------------
extern int buttonState;  // held buttons, bit b for GLUT button b
extern int ox, oy;       // last pointer position

//-----------------------------------------------------------------------------
// [SECTION] GPU resources and textures
//-----------------------------------------------------------------------------
extern unsigned int pbo;                   // OpenGL pixel buffer, 0 while none
extern gpu::Array* d_volumeArray;          // the volume, nullptr while none
extern gpu::Array* d_transferFuncArray;    // the transfer function, nullptr while none
extern gpu::TextureReference tex;          // volume: bytes read as b / 255
extern gpu::TextureReference transferTex;  // transfer function: float4 entries

// The viewer's texture settings: normalized coordinates, clamp addressing,
// linear filtering of the transfer function and the volume's filter as
// `linearFiltering` says (linear at start). Binds and allocates nothing.
void initCuda();

// Sets `linearFiltering` and the volume texture's filter together; the next
// launch reads the new filter without the texture being bound again.
void setLinearFiltering(bool linear);
