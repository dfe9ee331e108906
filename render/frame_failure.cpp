/*
 * Turns a frame's launch and unmap statuses into an outcome, with a lost device ranking above any
 * other failure.
 */
#include "render/frame_failure.h"

FrameOutcome frameOutcome(gpu::Status launched, gpu::Status unmapped) {
    if (launched == gpu::Status::DeviceLost || unmapped == gpu::Status::DeviceLost)
        return FrameOutcome::DeviceLost;
    if (launched != gpu::Status::Success || unmapped != gpu::Status::Success)
        return FrameOutcome::Skipped;
    return FrameOutcome::Drawn;
}

const char kDeviceLostLine[] =
    "Cirrovex: the GPU stopped rendering (a CUDA error that lasts until the program ends); "
    "no further frames are drawn. Restart the program, or set CIRROVEX_BACKEND=cpu to render "
    "on the CPU.\n";
const char kDeviceLostTitle[] =
    "Cirrovex - the GPU stopped: restart, or run with CIRROVEX_BACKEND=cpu";

bool firstDeviceLost(DeviceLostNotice& notice) {
    // Once `said` is set, every later call on the same notice answers false.
    if (notice.said) return false;
    notice.said = true;
    return true;
}
