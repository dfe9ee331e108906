// Turning CUDA runtime results into the layer's Status.
//
// CVX_CUDA(call) runs a runtime call and maps its result; a failure names the
// call, its file and line on the standard error stream, once per call site
// and error code (report_once.h).
#pragma once

#include <cuda_runtime_api.h>

#include "platform/gpu/cuda/call_result.h"
#include "platform/gpu/cuda/report_once.h"
#include "platform/gpu/gpu_runtime.h"

namespace gpu::cuda {

// The layer's nearest equivalent of a CUDA result.
Status toStatus(cudaError_t e);

// `e` for the backend's decisions, which name the cause themselves: nothing
// is reported, and the runtime's last error is cleared so that an expected
// refusal is not found again by a later call.
CallResult callResult(cudaError_t e);

// Maps `e`; on failure reports `call` unless this site reported `e` before.
Status checked(cudaError_t e, const char* call, const char* file, int line,
               ReportedCodes& reported);

}  // namespace gpu::cuda

#define CVX_CUDA(call)                                                             \
    ([&]() -> ::gpu::Status {                                                      \
        static ::gpu::cuda::ReportedCodes reported_{};                             \
        return ::gpu::cuda::checked((call), #call, __FILE__, __LINE__, reported_); \
    }())
