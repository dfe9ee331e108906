// What a failed frame means for the window: decided here from the statuses
// of the frame's steps, so that every way a frame can fail is handled in one
// place and can be tested without a window or a GPU.
#pragma once

#include "platform/gpu/gpu_runtime.h"

enum class FrameOutcome {
    Drawn,       // the buffer holds the frame
    Skipped,     // this frame failed; the window keeps what it shows
    DeviceLost,  // the GPU stopped: no later frame will render either
};

// The outcome of a frame whose clear and launch returned `launched` and
// whose buffer unmap returned `unmapped` (the unmap is where an
// asynchronous kernel's fault shows when the launch itself went through).
FrameOutcome frameOutcome(gpu::Status launched, gpu::Status unmapped);

// Said once when the GPU is lost: a line for the standard error stream, and
// the window's new title.
extern const char kDeviceLostLine[];
extern const char kDeviceLostTitle[];

// Whether a lost device is to be said now: true the first time only.
struct DeviceLostNotice {
    bool said = false;
};
bool firstDeviceLost(DeviceLostNotice& notice);
