// The runtime calls behind the device probe.
#include <cuda_runtime_api.h>

#include "platform/gpu/cuda/cuda_check.h"
#include "platform/gpu/cuda/d_render_entry.h"
#include "platform/gpu/cuda/device_probe.h"

namespace gpu::cuda {

namespace {

// A failed query reads as version 0, which probeDevices takes to mean that no NVIDIA driver is
// installed.
int driverVersion() {
    int v = 0;
    return cudaDriverGetVersion(&v) == cudaSuccess ? v : 0;
}

// Also 0 on failure; probeDevices reads it only after counting fails, to compare it with the
// driver's version.
int runtimeVersion() {
    int v = 0;
    return cudaRuntimeGetVersion(&v) == cudaSuccess ? v : 0;
}

CallResult getDeviceCount(int* count) { return callResult(cudaGetDeviceCount(count)); }

// The mode starts as Default, so a failed query never reports Prohibited; the flag is written even
// then, and the caller looks at the result first.
CallResult computeModeProhibited(int device, bool* prohibited) {
    int mode = cudaComputeModeDefault;
    const CallResult r = callResult(cudaDeviceGetAttribute(&mode, cudaDevAttrComputeMode, device));
    *prohibited = mode == cudaComputeModeProhibited;
    return r;
}

CallResult setDevice(int device) { return callResult(cudaSetDevice(device)); }
// Called only after setDevice succeeds, with no flags, so that a device refusing a context fails
// here rather than at first use.
CallResult initDevice(int device) { return callResult(cudaInitDevice(device, 0, 0)); }
CallResult kernelAttributes() { return callResult(dRenderAttributes()); }
// The reset's own error is dropped: it runs only on a path that already reports a failure.
void resetDevice() { (void)cudaDeviceReset(); }

}  // namespace

// The entries are positional, so they must stay in the order ProbeCalls declares its members.
const ProbeCalls runtimeProbeCalls = {
    driverVersion, runtimeVersion, getDeviceCount,   computeModeProhibited,
    setDevice,     initDevice,     kernelAttributes, resetDevice,
};

}  // namespace gpu::cuda
