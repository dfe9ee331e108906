// The outcome of one CUDA runtime call as the backend's decisions see it,
// with no CUDA header: ok, or the runtime's text for the error.
#pragma once

#include <string>

namespace gpu::cuda {

struct CallResult {
    bool ok;
    std::string error;
};

}  // namespace gpu::cuda
