/*
 * Finds the first CUDA device that can render, going only through a ProbeCalls table so that tests
 * can pass fakes. probeDevices checks for a driver and counts devices, then hands each index to
 * tryDevice, which checks the compute mode, makes the device current, initialises it and asks for
 * the kernel's attributes. The first device with an empty reason is returned and stays current.
 * Otherwise the reasons of every device are joined with "; " into one cause.
 */
#include "platform/gpu/cuda/device_probe.h"

#include <cstdlib>

namespace gpu::cuda {

namespace {

// Devices are named by index only; the probe makes no call that would give a name.
std::string deviceName(int device) { return "device " + std::to_string(device); }

// Why `device` cannot render, or empty when it can; on success it is current.
std::string tryDevice(const ProbeCalls& calls, int device) {
    bool prohibited = false;
    CallResult r = calls.computeModeProhibited(device, &prohibited);
    if (!r.ok) return deviceName(device) + ": " + r.error;
    // Checked before setDevice, so no context is attempted on a device that would refuse it.
    if (prohibited) return deviceName(device) + " is in Prohibited compute mode";
    r = calls.setDevice(device);
    if (r.ok) r = calls.initDevice(device);
    if (!r.ok) return deviceName(device) + " refuses a context: " + r.error;
    r = calls.kernelAttributes();
    if (!r.ok) {
        // By now setDevice and initDevice have succeeded, so the device's context is released
        // before the next device is tried.
        calls.resetDevice();
        return deviceName(device) + " cannot load the renderer's code: " + r.error;
    }
    return {};
}

// Devices hidden on purpose are the likeliest reason for none.
std::string withVisibleDevices(std::string cause) {
    // Added only when the variable is set at all.
    if (const char* visible = std::getenv("CUDA_VISIBLE_DEVICES"))
        cause += std::string(" (CUDA_VISIBLE_DEVICES=") + visible + ")";
    return cause;
}

}  // namespace

// Worked example: 12040 gives 12040 / 1000 = 12 and 12040 % 1000 / 10 = 4, so "12.4"; 13000 gives
// "13.0".
std::string cudaVersionText(int version) {
    return std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 10);
}

ProbeResult probeDevices(const ProbeCalls& calls) {
    const int driver = calls.driverVersion();
    if (driver == 0)
        return ProbeResult{ProbeOutcome::NoDriver, -1, "no NVIDIA driver is installed"};
    int count = 0;
    const CallResult counted = calls.getDeviceCount(&count);
    if (!counted.ok) {
        const int runtime = calls.runtimeVersion();
        const std::string cause =
            driver < runtime
                ? "the NVIDIA driver supports CUDA " + cudaVersionText(driver) +
                      " but this build needs CUDA " + cudaVersionText(runtime) +
                      "; update the driver"
                : withVisibleDevices("no CUDA device could be counted: " + counted.error);
        return ProbeResult{ProbeOutcome::Unusable, -1, cause};
    }
    // Counting may succeed yet report zero devices; this is a separate cause from a failed count.
    if (count <= 0)
        return ProbeResult{ProbeOutcome::Unusable, -1,
                           withVisibleDevices("the NVIDIA driver reports no CUDA device")};

    std::string causes;
    for (int device = 0; device < count; ++device) {
        const std::string why = tryDevice(calls, device);
        if (why.empty()) return ProbeResult{ProbeOutcome::Usable, device, {}};
        causes += (causes.empty() ? "" : "; ") + why;
    }
    return ProbeResult{ProbeOutcome::Unusable, -1, causes};
}

}  // namespace gpu::cuda
