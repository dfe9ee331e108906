// The CUDA backend's pixel buffer with a fake of the runtime and OpenGL calls
// it makes: shared with OpenGL only where OpenGL runs on the CUDA device and
// the buffer registers; otherwise each frame rendered into device memory and
// copied into the buffer through OpenGL's mapping, with the cause said once.
#include "platform/gpu/cuda/buffer_share.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using gpu::Status;
using gpu::cuda::CallResult;
using gpu::cuda::GlDevices;
using gpu::cuda::ShareMode;

// The fake: OpenGL's devices and buffer, the CUDA resource's storage, and a
// log of the calls.
struct Fake {
    GlDevices gl{CallResult{true, std::string()}, std::vector<int>{0}};
    bool registers = true;
    bool allocates = true;
    bool glMaps = true;
    size_t glBytes = 64;
    std::vector<unsigned char> glStorage = std::vector<unsigned char>(64, 0);
    std::vector<unsigned char> resourceStorage = std::vector<unsigned char>(64, 0);
    std::vector<std::string> log;
};
Fake g;

void* const kResource = reinterpret_cast<void*>(0x5);

const gpu::cuda::ShareCalls kFakeCalls = {
    [] { return g.gl; },
    [] { return 0; },
    [](unsigned int, void** resource) {
        g.log.push_back("register");
        *resource = g.registers ? kResource : nullptr;
        return g.registers ? CallResult{true, {}} : CallResult{false, "OS call failed"};
    },
    [](void* r) {
        g.log.push_back(r == kResource ? "unregister" : "unregister ?");
        return Status::Success;
    },
    [](void*, void** p, size_t* bytes) {
        g.log.push_back("map");
        *p = g.resourceStorage.data();
        *bytes = g.resourceStorage.size();
        return Status::Success;
    },
    [](void*) {
        g.log.push_back("unmap");
        return Status::Success;
    },
    [](void** p, size_t bytes) {
        g.log.push_back("alloc " + std::to_string(bytes));
        *p = g.allocates ? std::malloc(bytes) : nullptr;
        return *p ? Status::Success : Status::MemoryAllocation;
    },
    [](void* p) {
        g.log.push_back("free");
        std::free(p);
    },
    [](void* dst, const void* src, size_t bytes) {
        g.log.push_back("copy " + std::to_string(bytes));
        std::memcpy(dst, src, bytes);
        return Status::Success;
    },
    [](unsigned int) { return g.glBytes; },
    [](unsigned int, size_t* bytes) -> void* {
        g.log.push_back("gl map");
        *bytes = g.glMaps ? g.glStorage.size() : 0;
        return g.glMaps ? g.glStorage.data() : nullptr;
    },
    [](unsigned int) {
        g.log.push_back("gl unmap");
        return true;
    },
};

class BufferShare : public ::testing::Test {
  protected:
    void SetUp() override { g = Fake{}; }
    gpu::cuda::SharedBuffers shared;

    Status registerBuffer(unsigned int b) { return registerShared(shared, kFakeCalls, b); }
    Status unregisterBuffer(unsigned int b) { return unregisterShared(shared, kFakeCalls, b); }
    Status map(unsigned int b, void** p, size_t* bytes) {
        return mapShared(shared, kFakeCalls, b, p, bytes);
    }
    Status unmap(unsigned int b) { return unmapShared(shared, kFakeCalls, b); }
};

TEST(ShareMode, InteropOnlyWhereOpenGlRunsOnTheDeviceAndTheBufferRegisters) {
    const CallResult ok{true, {}}, refused{false, "unknown error"};
    struct Case {
        GlDevices gl;
        CallResult registration;
        ShareMode mode;
        const char* cause;
    } cases[] = {
        {{ok, {1, 0}}, ok, ShareMode::Interop, ""},
        {{ok, {0}}, refused, ShareMode::HostCopy, "the buffer cannot be registered: unknown error"},
        {{ok, {1, 2}},
         ok,
         ShareMode::HostCopy,
         "OpenGL runs on CUDA device 1, 2, the frames on "
         "device 0"},
        {{{false, "no CUDA-capable device is detected"}, {}},
         ok,
         ShareMode::HostCopy,
         "OpenGL does not run on a CUDA device: no CUDA-capable device is detected"},
    };
    for (const Case& c : cases) {
        const gpu::cuda::ShareDecision d = gpu::cuda::chooseShareMode(c.gl, 0, c.registration);
        EXPECT_EQ(d.mode, c.mode) << c.cause;
        EXPECT_EQ(d.cause, c.cause);
    }
}

TEST_F(BufferShare, InteropMapsTheRegisteredBufferForEachFrame) {
    ASSERT_EQ(registerBuffer(7), Status::Success);
    EXPECT_EQ(registerBuffer(7), Status::InvalidValue);  // once only
    void* p = nullptr;
    size_t bytes = 0;
    ASSERT_EQ(map(7, &p, &bytes), Status::Success);
    EXPECT_EQ(p, g.resourceStorage.data());
    EXPECT_EQ(bytes, 64u);
    EXPECT_EQ(map(7, &p, &bytes), Status::InvalidValue);  // already mapped
    // Unregistering a mapped buffer gives it back to OpenGL first.
    EXPECT_EQ(unregisterBuffer(7), Status::Success);
    const std::vector<std::string> expected = {"register", "map", "unmap", "unregister"};
    EXPECT_EQ(g.log, expected);
    EXPECT_EQ(map(7, &p, &bytes), Status::InvalidResourceHandle);
    EXPECT_EQ(p, nullptr);
}

TEST_F(BufferShare, HostCopyRendersIntoDeviceMemoryAndCopiesThroughOpenGl) {
    g.registers = false;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(registerBuffer(7), Status::Success);
    // A new buffer after a resize: the cause is not said again.
    ASSERT_EQ(unregisterBuffer(7), Status::Success);
    ASSERT_EQ(registerBuffer(8), Status::Success);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "cirrovex: CUDA cannot share the window's pixel buffer with OpenGL (the buffer "
              "cannot be registered: OS call failed); each frame is copied through host memory\n");

    void* p = nullptr;
    size_t bytes = 0;
    ASSERT_EQ(map(8, &p, &bytes), Status::Success);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bytes, 64u);
    std::memset(p, 0xab, bytes);  // the frame the kernel renders
    EXPECT_EQ(unmap(8), Status::Success);
    EXPECT_EQ(g.glStorage, std::vector<unsigned char>(64, 0xab));
    EXPECT_EQ(unmap(8), Status::InvalidValue);  // not mapped now

    // OpenGL refusing its mapping loses that frame, not the buffer.
    g.glMaps = false;
    ASSERT_EQ(map(8, &p, &bytes), Status::Success);
    EXPECT_NE(unmap(8), Status::Success);
    g.glMaps = true;
    ASSERT_EQ(map(8, &p, &bytes), Status::Success);
    EXPECT_EQ(unmap(8), Status::Success);

    EXPECT_EQ(unregisterBuffer(8), Status::Success);
    const std::vector<std::string> expected = {
        "register", "alloc 64", "free",   "register", "alloc 64", "gl map", "copy 64",
        "gl unmap", "gl map",   "gl map", "copy 64",  "gl unmap", "free"};
    EXPECT_EQ(g.log, expected);
}

TEST_F(BufferShare, HostCopyWithoutStorageRegistersNothingOrMapsNothing) {
    g.gl.devices = {1};  // OpenGL on another GPU: registration is not even tried
    g.allocates = false;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(registerBuffer(7), Status::MemoryAllocation);
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    g.gl.devices = {0};
    void* p = nullptr;
    size_t bytes = 0;
    EXPECT_EQ(map(7, &p, &bytes), Status::InvalidResourceHandle);

    // A buffer with no storage (no area, or OpenGL out of memory) registers
    // without a word to CUDA, and never maps.
    g.glBytes = 0;
    g.registers = false;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(registerBuffer(7), Status::Success);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(map(7, &p, &bytes), Status::MemoryAllocation);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(unregisterBuffer(7), Status::Success);
    const std::vector<std::string> expected = {"alloc 64", "free"};
    EXPECT_EQ(g.log, expected);
}

}  // namespace
