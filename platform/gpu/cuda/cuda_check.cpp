/*
 * Maps CUDA runtime error codes onto the layer's Status in groups; any code not listed becomes
 * Unknown. callResult serves decisions that word their own cause: it prints nothing and returns
 * the runtime's text. checked is what CVX_CUDA expands to. It prints a failure at most once per
 * call site and code, using the ReportedCodes held in that site's static, and always returns the
 * mapped status.
 */
#include "platform/gpu/cuda/cuda_check.h"

#include <cstdio>

namespace gpu::cuda {

Status toStatus(cudaError_t e) {
    switch (e) {
        case cudaSuccess:
            return Status::Success;

        // These are errors in the arguments of the call itself, as opposed to resources or the
        // device.
        case cudaErrorInvalidValue:
        case cudaErrorInvalidConfiguration:
        case cudaErrorInvalidPitchValue:
        case cudaErrorInvalidSymbol:
        case cudaErrorInvalidHostPointer:
        case cudaErrorInvalidDevicePointer:
        case cudaErrorInvalidTexture:
        case cudaErrorInvalidChannelDescriptor:
        case cudaErrorInvalidMemcpyDirection:
        case cudaErrorInvalidFilterSetting:
        case cudaErrorInvalidNormSetting:
        case cudaErrorInvalidDevice:
            return Status::InvalidValue;

        case cudaErrorMemoryAllocation:
            return Status::MemoryAllocation;

        // No usable device or driver: the machine has no CUDA to offer.
        case cudaErrorNoDevice:
        case cudaErrorInsufficientDriver:
        case cudaErrorDevicesUnavailable:
        case cudaErrorInitializationError:
        case cudaErrorStubLibrary:
        case cudaErrorSystemDriverMismatch:
        case cudaErrorCompatNotSupportedOnDevice:
        case cudaErrorSystemNotReady:
        case cudaErrorDeviceUninitialized:
            return Status::NoDevice;

        // Misuse of registered or mapped graphics resources, including mapping a resource already
        // mapped, lands here.
        case cudaErrorInvalidResourceHandle:
        case cudaErrorInvalidGraphicsContext:
        case cudaErrorMapBufferObjectFailed:
        case cudaErrorUnmapBufferObjectFailed:
        case cudaErrorAlreadyMapped:
        case cudaErrorNotMapped:
        case cudaErrorNotMappedAsPointer:
            return Status::InvalidResourceHandle;

        // The kernel could not run.
        case cudaErrorLaunchOutOfResources:
        case cudaErrorInvalidDeviceFunction:
        case cudaErrorNoKernelImageForDevice:
        case cudaErrorInvalidKernelImage:
        case cudaErrorMissingConfiguration:
            return Status::LaunchFailure;

        // Sticky errors: the context is unusable and every later call of the
        // process fails with the same code.
        case cudaErrorLaunchFailure:
        case cudaErrorLaunchTimeout:
        case cudaErrorIllegalAddress:
        case cudaErrorMisalignedAddress:
        case cudaErrorIllegalInstruction:
        case cudaErrorHardwareStackError:
        case cudaErrorInvalidAddressSpace:
        case cudaErrorInvalidPc:
        case cudaErrorPriorLaunchFailure:
        case cudaErrorContextIsDestroyed:
        case cudaErrorAssert:
        case cudaErrorECCUncorrectable:
        case cudaErrorNvlinkUncorrectable:
            return Status::DeviceLost;

        case cudaErrorNotSupported:
        case cudaErrorNotPermitted:
        case cudaErrorNotYetImplemented:
            return Status::NotSupported;

        // Any code not listed is Unknown rather than a more specific status.
        default:
            return Status::Unknown;
    }
}

CallResult callResult(cudaError_t e) {
    if (e == cudaSuccess) return CallResult{true, {}};
    (void)cudaGetLastError();
    // The runtime's text is copied into the std::string, so the result does not depend on the
    // pointer's lifetime.
    return CallResult{false, cudaGetErrorString(e)};
}

Status checked(cudaError_t e, const char* call, const char* file, int line,
               ReportedCodes& reported) {
    // Success never consults the set. A silenced repeat is only left unprinted; its failure is
    // still returned below.
    if (e != cudaSuccess && firstReport(reported, static_cast<int>(e))) {
        std::fprintf(stderr, "cirrovex: %s failed: %s (%s:%d)\n", call, cudaGetErrorString(e), file,
                     line);
    }
    return toStatus(e);
}

}  // namespace gpu::cuda
