/*
 * Picks the rendering backend from the request, the CIRROVEX_BACKEND value, what is compiled in
 * and a CUDA probe. A None or Cpu request is settled without probing. Cuda or Auto considers CUDA
 * only when it is built, and the probe then decides between CUDA and the CPU.
 */
#include "platform/gpu/backend_choice.h"

#include <strings.h>

namespace gpu {

namespace {

// An unknown value is named and then ignored: the automatic choice serves.
Backend fromEnvironment(const char* value, std::string& note) {
    if (!value || !*value) return Backend::Auto;
    if (strcasecmp(value, "cpu") == 0) return Backend::Cpu;
    if (strcasecmp(value, "cuda") == 0) return Backend::Cuda;
    if (strcasecmp(value, "none") == 0) return Backend::None;
    note += std::string("cirrovex: CIRROVEX_BACKEND=") + value +
            " is not cpu, cuda or none; choosing the backend automatically\n";
    return Backend::Auto;
}

}  // namespace

BackendChoice chooseBackend(Backend requested, const char* environment, BuiltBackends built,
                            const std::function<cuda::ProbeResult()>& probe) {
    BackendChoice c{Backend::None, -1, {}};
    // Only an Auto request reads the environment, which may itself give Auto; the automatic path
    // then follows.
    if (requested == Backend::Auto) requested = fromEnvironment(environment, c.note);
    switch (requested) {
        case Backend::None:
            return c;
        case Backend::Cpu:
            if (built.cpu)
                c.backend = Backend::Cpu;
            else
                c.note += "cirrovex: this build has no CPU backend\n";
            return c;
        case Backend::Cuda:
        case Backend::Auto:
            break;
    }
    const bool forced = requested == Backend::Cuda;
    if (!built.cuda) {
        if (forced) {
            c.note += "cirrovex: this build has no CUDA backend\n";
            return c;
        }
        // Auto without CUDA falls to the CPU without a note, or stays None when no backend is
        // built.
        if (built.cpu) c.backend = Backend::Cpu;
        return c;
    }
    // The only probe call, reached just for Cuda or Auto with CUDA built.
    const cuda::ProbeResult found = probe();
    if (found.outcome == cuda::ProbeOutcome::Usable) {
        c.backend = Backend::Cuda;
        c.cudaDevice = found.device;
    } else if (forced) {
        c.note += "cirrovex: no usable CUDA device: " + found.cause + "\n";
    } else if (built.cpu) {
        c.backend = Backend::Cpu;
        // A machine without the NVIDIA driver is simply a CPU machine.
        if (found.outcome == cuda::ProbeOutcome::Unusable)
            c.note +=
                "cirrovex: CUDA cannot render here (" + found.cause + "); rendering on the CPU\n";
    }
    return c;
}

}  // namespace gpu
