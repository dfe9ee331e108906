// Which backend serves: the request (or CIRROVEX_BACKEND), what is compiled
// in, and what probing the CUDA devices found. A plain function, so that
// tests can feed it any probe result.
#pragma once

#include <functional>
#include <string>

#include "platform/gpu/cuda/device_probe.h"
#include "platform/gpu/gpu_runtime.h"

namespace gpu {

struct BackendChoice {
    Backend backend;   // never Auto
    int cudaDevice;    // the probed device when backend is Cuda, else -1
    std::string note;  // lines for the standard error stream, empty when all went as asked
};

struct BuiltBackends {
    bool cpu;
    bool cuda;
};

// `environment` is CIRROVEX_BACKEND's value (nullptr when unset), read only
// for an Auto request. `probe` is called at most once, and only when CUDA is
// a candidate. CUDA is used when a device passes; an automatic choice
// otherwise renders on the CPU, saying why when a driver is there but no
// device can render; a forced CUDA choice without a usable device leaves
// None with the cause.
BackendChoice chooseBackend(Backend requested, const char* environment, BuiltBackends built,
                            const std::function<cuda::ProbeResult()>& probe);

}  // namespace gpu
