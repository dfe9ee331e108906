// One frame of the render state: the kernel run shared by the viewer (into
// its mapped pixel buffer) and by headless rendering (into memory).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/gpu_runtime.h"

// a / b rounded up for positive operands.
int iDivUp(int a, int b);

// Sets `width`, `height` and the launch grid that covers them.
void setImageSize(unsigned int w, unsigned int h);

// The kernel's arguments from the render state, writing to d_output (may be
// null where only the geometry is wanted).
RenderArgs currentRenderArgs(uint32_t* d_output);

// Uploads the view matrix and the box to the kernel's constants.
void uploadFrameConstants();

// Clears the width x height words at d_output and launches the kernel into
// them.
gpu::Status clearAndLaunch(uint32_t* d_output);

// Both of the above: one frame into d_output.
gpu::Status renderFrame(uint32_t* d_output);

// Builds the view matrix from rotation and translation and renders one frame
// into `pixels` (width x height words, bottom row first). The device buffer
// it renders into is kept for the next frame.
gpu::Status renderToHost(std::vector<uint32_t>& pixels);

// Where renderToHost gets its view matrix: buildViewMatrix in software
// unless the viewer sets its own, so that a frame rendered into memory while
// the window is open is the window's frame to the bit (OpenGL rounds the
// matrix its own way). Null restores the software one.
void setViewMatrixSource(void (*build)(float3 rotation, float3 translation, float out[12]));
void releaseHeadlessBuffer();

// The same frame as bytes red, green, blue, alpha, top row first (the order
// a picture is read in), width x height x 4 of them. `rgba` keeps its storage
// for the next frame unless it is far above this one's (kern::farAboveNeed).
gpu::Status renderTopRowFirst(std::vector<uint8_t>& rgba);
