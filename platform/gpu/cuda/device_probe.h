// Finding a CUDA device that can really render, before CUDA is chosen.
//
// A device that is counted may still be unusable: in Prohibited compute mode,
// held by another process in exclusive mode, refusing a context, or without
// code the renderer was built for. Each is tried in turn and the first that
// passes is made current. Plain C++ over a handful of runtime calls, so that
// tests can drive it with a fake of them.
#pragma once

#include <string>

#include "platform/gpu/cuda/call_result.h"

namespace gpu::cuda {

// The runtime calls the probe makes. The CUDA backend supplies the real
// ones (cuda_probe.cpp).
struct ProbeCalls {
    int (*driverVersion)();   // cudaDriverGetVersion; 0 when no driver is installed
    int (*runtimeVersion)();  // cudaRuntimeGetVersion
    CallResult (*getDeviceCount)(int* count);
    CallResult (*computeModeProhibited)(int device, bool* prohibited);
    CallResult (*setDevice)(int device);
    CallResult (*initDevice)(int device);
    // cudaFuncGetAttributes on d_render: the current device can load its code.
    CallResult (*kernelAttributes)();
    // Releases the current device's context after a failed check.
    void (*resetDevice)();
};

enum class ProbeOutcome {
    Usable,    // `device` passed and is current
    NoDriver,  // no NVIDIA driver at all: an ordinary machine without CUDA
    Unusable,  // a driver, but no device that can render: `cause` says why
};

struct ProbeResult {
    ProbeOutcome outcome;
    int device;
    std::string cause;  // a phrase for a message, empty when usable
};

// The real calls; defined only where the CUDA backend is built.
extern const ProbeCalls runtimeProbeCalls;

// Probes the devices in order and stops at the first that passes.
ProbeResult probeDevices(const ProbeCalls& calls);

// "13.0" for the runtime's version number 13000.
std::string cudaVersionText(int version);

}  // namespace gpu::cuda
