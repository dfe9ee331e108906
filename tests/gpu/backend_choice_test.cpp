// Choosing the backend from what probing the CUDA devices finds, with a fake
// of the few runtime calls the probe makes: a device that is counted but
// cannot render must never be chosen, and every fallback says why once.
#include "platform/gpu/backend_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using gpu::Backend;
using gpu::cuda::CallResult;
using gpu::cuda::ProbeOutcome;
using gpu::cuda::ProbeResult;

// Each fake device carries at most one fault. None passes every step of the probe.
enum class Fault { None, Prohibited, AttributeFails, SetFails, InitFails, NoKernelImage };

// The fake runtime: a driver version, a device list with one fault each, and
// a log of the calls that change the current device.
struct FakeRuntime {
    // The fake driver version is encoded as major*1000 + minor*10, so 12040 is 12.4 and 0 means no
    // driver. The second entry of kFakeCalls fixes the version this build needs at 13000.
    int driver = 13000;
    bool countFails = false;
    std::vector<Fault> devices;
    // Stays -1 until a set call succeeds. The kernel-attribute check reads it, so that check
    // always sees the device last made current.
    int current = -1;
    std::vector<std::string> log;
};
// The captureless lambdas in kFakeCalls can only reach this global. SetUp resets it before each
// test.
FakeRuntime g_fake;

CallResult fail(const char* text) { return CallResult{false, text}; }
CallResult ok() { return CallResult{true, {}}; }
// at() throws if the probe asks for an ordinal beyond the device list.
Fault faultOf(int d) { return g_fake.devices.at(static_cast<size_t>(d)); }

// The entries follow the order of ProbeCalls: driver version, needed version, count, compute-mode
// query, set device, context init, kernel attributes and reset. Only the last four write to the
// log.
const gpu::cuda::ProbeCalls kFakeCalls = {
    [] { return g_fake.driver; },
    [] { return 13000; },
    [](int* n) {
        *n = g_fake.countFails ? 0 : static_cast<int>(g_fake.devices.size());
        // A failed count also reports zero devices, so the probe never walks the list.
        return g_fake.countFails ? fail("CUDA driver version is insufficient") : ok();
    },
    [](int d, bool* prohibited) {
        *prohibited = faultOf(d) == Fault::Prohibited;
        return faultOf(d) == Fault::AttributeFails ? fail("invalid device ordinal") : ok();
    },
    [](int d) {
        g_fake.log.push_back("set " + std::to_string(d));
        // A refused set leaves current unchanged. No init or reset is logged for that device.
        if (faultOf(d) == Fault::SetFails) return fail("all CUDA-capable devices are busy");
        g_fake.current = d;
        return ok();
    },
    [](int d) {
        g_fake.log.push_back("init " + std::to_string(d));
        return faultOf(d) == Fault::InitFails ? fail("out of memory") : ok();
    },
    [] {
        g_fake.log.push_back("attributes " + std::to_string(g_fake.current));
        return faultOf(g_fake.current) == Fault::NoKernelImage
                   ? fail("no kernel image is available for execution on the device")
                   : ok();
    },
    [] { g_fake.log.push_back("reset " + std::to_string(g_fake.current)); },
};

class DeviceProbe : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests run in one process, so state left in g_fake or the environment would change the
        // next test's log and cause text.
        g_fake = FakeRuntime{};
        unsetenv("CUDA_VISIBLE_DEVICES");
    }
    static ProbeResult probe() { return gpu::cuda::probeDevices(kFakeCalls); }
};

// Traced: device 0 is skipped before any set call. Device 1 fails at set, device 2 fails at init,
// and device 3 fails at attributes and is reset. Device 4 passes and stays current, and device 5
// is never touched.
TEST_F(DeviceProbe, FirstDeviceThatPassesIsChosenAndLeftCurrent) {
    g_fake.devices = {Fault::Prohibited,    Fault::SetFails, Fault::InitFails,
                      Fault::NoKernelImage, Fault::None,     Fault::None};
    const ProbeResult r = probe();
    EXPECT_EQ(r.outcome, ProbeOutcome::Usable);
    EXPECT_EQ(r.device, 4);
    EXPECT_EQ(g_fake.current, 4);
    // A prohibited device is never asked for a context; one whose code does
    // not load gives its context back; nothing is tried after the choice.
    const std::vector<std::string> expected = {"set 1",  "set 2",        "init 2",  "set 3",
                                               "init 3", "attributes 3", "reset 3", "set 4",
                                               "init 4", "attributes 4"};
    EXPECT_EQ(g_fake.log, expected);
}

// The causes are joined with "; " in ordinal order. Each one has its own wording for the step that
// failed.
TEST_F(DeviceProbe, NoDevicePassingNamesEachCause) {
    g_fake.devices = {Fault::Prohibited, Fault::AttributeFails, Fault::SetFails,
                      Fault::NoKernelImage};
    const ProbeResult r = probe();
    EXPECT_EQ(r.outcome, ProbeOutcome::Unusable);
    EXPECT_EQ(r.cause,
              "device 0 is in Prohibited compute mode; device 1: invalid device ordinal; "
              "device 2 refuses a context: all CUDA-capable devices are busy; "
              "device 3 cannot load the renderer's code: no kernel image is available for "
              "execution on the device");
}

// The driver is checked first. With version 0 the result is NoDriver and no device call is made.
TEST_F(DeviceProbe, DriverStatesBeforeAnyDevice) {
    g_fake.driver = 0;  // no driver installed: a plain CPU machine
    ProbeResult r = probe();
    EXPECT_EQ(r.outcome, ProbeOutcome::NoDriver);
    EXPECT_TRUE(g_fake.log.empty());

    // A count failing under an older driver (12.4 against 13.0) is reported as the version gap,
    // not as the runtime's error text.
    g_fake.driver = 12040;
    g_fake.countFails = true;
    r = probe();
    EXPECT_EQ(r.outcome, ProbeOutcome::Unusable);
    EXPECT_EQ(r.cause,
              "the NVIDIA driver supports CUDA 12.4 but this build needs CUDA 13.0; "
              "update the driver");

    g_fake.driver = 13000;
    r = probe();
    EXPECT_EQ(r.cause, "no CUDA device could be counted: CUDA driver version is insufficient");

    // Devices hidden on purpose: the count fails, or says none.
    setenv("CUDA_VISIBLE_DEVICES", "", 1);
    r = probe();
    EXPECT_EQ(r.cause,
              "no CUDA device could be counted: CUDA driver version is insufficient "
              "(CUDA_VISIBLE_DEVICES=)");
    g_fake.countFails = false;
    r = probe();
    EXPECT_EQ(r.outcome, ProbeOutcome::Unusable);
    EXPECT_EQ(r.cause, "the NVIDIA driver reports no CUDA device (CUDA_VISIBLE_DEVICES=)");
    unsetenv("CUDA_VISIBLE_DEVICES");
}

// An environment of nullptr means the variable is unset, which differs from "" (set but empty).
// probed says whether chooseBackend must call the probe.
struct ChoiceCase {
    const char* name;
    Backend requested;
    const char* environment;
    gpu::BuiltBackends built;
    ProbeOutcome found;
    Backend expected;
    const char* note;  // the whole note; "" for none
    bool probed;
};

TEST(BackendChoice, FromRequestEnvironmentBuildAndProbe) {
    // The fields are ordered CPU first, then CUDA, as cpuOnly{true, false} shows.
    constexpr gpu::BuiltBackends both{true, true}, cpuOnly{true, false}, cudaOnly{false, true};
    const char* const noUsable = "cirrovex: no usable CUDA device: device 0 is busy\n";
    // Several rows show precedence. An explicit option overrides the environment ("option cuda"
    // over "cpu", "option none" over "cuda"). An empty environment acts as Auto, case is ignored,
    // and an unknown value falls back to Auto with a note. Auto with CUDA not built never probes.
    // Auto with no driver and no CPU build yields None silently.
    const ChoiceCase cases[] = {
        {"auto, a device passes", Backend::Auto, nullptr, both, ProbeOutcome::Usable, Backend::Cuda,
         "", true},
        {"auto, no driver", Backend::Auto, nullptr, both, ProbeOutcome::NoDriver, Backend::Cpu, "",
         true},
        {"auto, driver but no device renders", Backend::Auto, nullptr, both, ProbeOutcome::Unusable,
         Backend::Cpu,
         "cirrovex: CUDA cannot render here (device 0 is busy); rendering on the CPU\n", true},
        {"auto, CPU not built", Backend::Auto, nullptr, cudaOnly, ProbeOutcome::NoDriver,
         Backend::None, "", true},
        {"auto, CUDA not built", Backend::Auto, nullptr, cpuOnly, ProbeOutcome::Usable,
         Backend::Cpu, "", false},
        {"environment cuda", Backend::Auto, "cuda", both, ProbeOutcome::Unusable, Backend::None,
         noUsable, true},
        {"option cuda", Backend::Cuda, "cpu", both, ProbeOutcome::Unusable, Backend::None, noUsable,
         true},
        {"option cuda, no driver", Backend::Cuda, nullptr, both, ProbeOutcome::NoDriver,
         Backend::None, "cirrovex: no usable CUDA device: device 0 is busy\n", true},
        {"option cuda, not built", Backend::Cuda, nullptr, cpuOnly, ProbeOutcome::Usable,
         Backend::None, "cirrovex: this build has no CUDA backend\n", false},
        {"environment CPU in capitals", Backend::Auto, "CPU", both, ProbeOutcome::Usable,
         Backend::Cpu, "", false},
        {"environment none", Backend::Auto, "none", both, ProbeOutcome::Usable, Backend::None, "",
         false},
        {"empty environment", Backend::Auto, "", both, ProbeOutcome::Usable, Backend::Cuda, "",
         true},
        {"unknown environment", Backend::Auto, "gpu", both, ProbeOutcome::NoDriver, Backend::Cpu,
         "cirrovex: CIRROVEX_BACKEND=gpu is not cpu, cuda or none; choosing the backend "
         "automatically\n",
         true},
        {"option cpu, not built", Backend::Cpu, nullptr, cudaOnly, ProbeOutcome::Usable,
         Backend::None, "cirrovex: this build has no CPU backend\n", false},
        {"option none", Backend::None, "cuda", both, ProbeOutcome::Usable, Backend::None, "",
         false},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        int probes = 0;
        // The fake probe reports device 2 only when it is Usable. Its cause is always "device 0 is
        // busy", which is how that text reaches the notes.
        const gpu::BackendChoice got = gpu::chooseBackend(c.requested, c.environment, c.built, [&] {
            ++probes;
            return ProbeResult{c.found, c.found == ProbeOutcome::Usable ? 2 : -1,
                               "device 0 is busy"};
        });
        EXPECT_EQ(got.backend, c.expected);
        // The chosen device is passed through only when CUDA wins. Otherwise it is -1 even if the
        // probe found a device.
        EXPECT_EQ(got.cudaDevice, c.expected == Backend::Cuda ? 2 : -1);
        EXPECT_EQ(got.note, c.note);
        // The probe runs at most once per choice, and not at all when the request or the build
        // settles the choice.
        EXPECT_EQ(probes, c.probed ? 1 : 0);
    }
}

}  // namespace
