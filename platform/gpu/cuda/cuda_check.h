// Turning CUDA runtime results into the layer's Status.
//
// CVX_CUDA(call) runs a runtime call and maps its result; a failure names the
// call, its file and line on the standard error stream, once per call site,
// so that a frame that fails every time does not flood the terminal.
#pragma once

#include <cuda_runtime_api.h>

#include "platform/gpu/gpu_runtime.h"

namespace gpu::cuda {

// The layer's nearest equivalent of a CUDA result.
Status toStatus(cudaError_t e);

// Maps `e`; on failure reports `call` unless `reported` is already set.
Status checked(cudaError_t e, const char* call, const char* file, int line, bool& reported);

}  // namespace gpu::cuda

#define CVX_CUDA(call)                                                             \
    ([&]() -> ::gpu::Status {                                                      \
        static bool reported_ = false;                                             \
        return ::gpu::cuda::checked((call), #call, __FILE__, __LINE__, reported_); \
    }())
