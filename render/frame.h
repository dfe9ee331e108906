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

// A frame in bands of block rows, so that other work can run between them:
// beginFrame uploads the constants and clears, renderBand runs block rows
// first to end - 1. Together the bands write what renderFrame writes.
gpu::Status beginFrame(uint32_t* d_output);
gpu::Status renderBand(uint32_t* d_output, unsigned int first, unsigned int end);

// Called between the bands of a long frame rendered for a call; false
// stops the frame.
using BetweenBands = bool (*)();

// Builds the view matrix from rotation and translation and renders one frame
// into `pixels` (width x height words, bottom row first). The device buffer
// it renders into is kept for the next frame. With `between`, a frame the
// backend can run in bands is run in bands of about a tenth of a second
// with `between` called after each but the last; when it answers false the
// frame stops, `*stopped` is set and `pixels` holds no frame.
gpu::Status renderToHost(std::vector<uint32_t>& pixels, BetweenBands between = nullptr,
                         bool* stopped = nullptr);

// Where renderToHost gets its view matrix: buildViewMatrix in software
// unless the viewer sets its own, so that a frame rendered into memory while
// the window is open is the window's frame to the bit (OpenGL rounds the
// matrix its own way). Null restores the software one.
void setViewMatrixSource(void (*build)(float3 rotation, float3 translation, float out[12]));
// About how long a band of a frame for a call takes (100 ms by default).
void setCallBandMs(double ms);

// Tells apart the view matrix sources (for keys of kept frames).
const void* viewMatrixSourceId();
void releaseHeadlessBuffer();

// The same frame as bytes red, green, blue, alpha, top row first (the order
// a picture is read in), width x height x 4 of them. `rgba` keeps its storage
// for the next frame unless it is far above this one's (kern::farAboveNeed).
// With `between` and `stopped` as for renderToHost.
gpu::Status renderTopRowFirst(std::vector<uint8_t>& rgba, BetweenBands between = nullptr,
                              bool* stopped = nullptr);
