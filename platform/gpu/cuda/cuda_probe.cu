// The runtime calls behind the device probe.
#include <cuda_runtime_api.h>

#include "platform/gpu/cuda/d_render_entry.h"
#include "platform/gpu/cuda/device_probe.h"

namespace gpu::cuda {

namespace {

CallResult result(cudaError_t e) {
    if (e == cudaSuccess) return CallResult{true, {}};
    // A failed probe must not leave its error for the next call to find.
    (void)cudaGetLastError();
    return CallResult{false, cudaGetErrorString(e)};
}

int driverVersion() {
    int v = 0;
    return cudaDriverGetVersion(&v) == cudaSuccess ? v : 0;
}

int runtimeVersion() {
    int v = 0;
    return cudaRuntimeGetVersion(&v) == cudaSuccess ? v : 0;
}

CallResult getDeviceCount(int* count) { return result(cudaGetDeviceCount(count)); }

CallResult computeModeProhibited(int device, bool* prohibited) {
    int mode = cudaComputeModeDefault;
    const CallResult r = result(cudaDeviceGetAttribute(&mode, cudaDevAttrComputeMode, device));
    *prohibited = mode == cudaComputeModeProhibited;
    return r;
}

CallResult setDevice(int device) { return result(cudaSetDevice(device)); }
CallResult initDevice(int device) { return result(cudaInitDevice(device, 0, 0)); }
CallResult kernelAttributes() { return result(dRenderAttributes()); }
void resetDevice() { (void)cudaDeviceReset(); }

}  // namespace

const ProbeCalls runtimeProbeCalls = {
    driverVersion, runtimeVersion, getDeviceCount,   computeModeProhibited,
    setDevice,     initDevice,     kernelAttributes, resetDevice,
};

}  // namespace gpu::cuda
