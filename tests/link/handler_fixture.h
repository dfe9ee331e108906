// The handlers behind the dispatcher, on the CPU backend's render state, with the kernel's
// side played by our link library over a socketpair: sending calls, reading replies, and a
// snapshot of everything a handler may change.
#pragma once

#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/extended_functions.h"
#include "link/link_state.h"
#include "link/ml_functions.h"
#include "link_fixture.h"
#include "render/orientation_cues.h"
#include "render_fixture.h"

struct Handlers : RenderStateTest {
    MLENV env = nullptr;
    MLINK p = nullptr, k = nullptr;

    void SetUp() override {
        RenderStateTest::SetUp();
        linkDone = linkAbort = 0;
        volume_loaded = false;
        setCueOrientation(nullptr);
        env = MLInitialize(nullptr);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        p = link_test::open_fd_link(env, sv[0]);
        k = link_test::open_fd_link(env, sv[1]);
        ASSERT_TRUE(MLConnect(p) && MLConnect(k));
        MLSetMessageHandler(p, onLinkMessage);
    }
    void TearDown() override {
        MLClose(p);
        MLClose(k);
        MLDeinitialize(env);
        linkDone = linkAbort = 0;
        volume_loaded = false;
        RenderStateTest::TearDown();
    }

    // Sends CallPacket[index, List[...]] whose arguments `args` writes, counted `n`.
    void call(int index, int n, const std::function<void()>& args) {
        ASSERT_TRUE(MLPutFunction(k, "CallPacket", 2) && MLPutInteger(k, index) &&
                    MLPutFunction(k, "List", n));
        args();
        ASSERT_TRUE(MLEndPacket(k) && MLFlush(k)) << MLErrorMessage(k);
    }
    // A call of one argument, a packed array of reals.
    void callReals(int index, const std::vector<float>& v, std::vector<int> dims) {
        call(index, 1, [&] { matrix(v, dims); });
    }
    void matrix(const std::vector<float>& v, std::vector<int> dims) {
        ASSERT_TRUE(MLPutReal32Array(k, v.data(), dims.data(), static_cast<int>(dims.size())));
    }
    // Dispatches the next call through the extended table (the seven come first in it).
    void dispatch() {
        EXPECT_EQ(MLNextPacket(p), CALLPKT);
        const FunctionTable t = extendedFunctions();
        dispatchCall(p, t.tramps, t.count);
        MLFlush(p);
    }
    // Dispatches the next call and returns the reply: an integer, a symbol or a head.
    std::string serve() {
        dispatch();
        std::string out;
        switch (MLGetNext(k)) {
            case MLTKINT: {
                int v = 0;
                MLGetInteger(k, &v);
                out = std::to_string(v);
                break;
            }
            case MLTKSYM: {
                const char* s = nullptr;
                MLGetSymbol(k, &s);
                out = s;
                MLReleaseSymbol(k, s);
                break;
            }
            case MLTKFUNC: {
                const char* head = nullptr;
                int n = 0;
                MLGetFunction(k, &head, &n);
                out = std::string(head) + "[" + std::to_string(n) + "]";
                MLReleaseSymbol(k, head);
                break;
            }
            default:
                out = "?";
        }
        MLNewPacket(k);
        return out;
    }
};

// Every field a handler may change, compared byte for byte.
struct Snapshot {
    Box box;
    float4 bg;
    float3 rotation, translation;
    float params[4], spacing[3];
    unsigned int size[2];
    gpu::Array *volume, *transfer;
    bool loaded;
    RenderMode mode;
    bool jitter;
    static Snapshot take() {
        return {::box,
                bgcolor,
                viewRotation,
                viewTranslation,
                {density, brightness, transferOffset, transferScale},
                {voxelSpacing[0], voxelSpacing[1], voxelSpacing[2]},
                {width, height},
                d_volumeArray,
                d_transferFuncArray,
                volume_loaded,
                renderMode,
                ::jitter};
    }
    bool operator==(const Snapshot& o) const {
        return std::memcmp(&box, &o.box, sizeof box) == 0 &&
               std::memcmp(&bg, &o.bg, sizeof bg) == 0 &&
               std::memcmp(&rotation, &o.rotation, sizeof rotation) == 0 &&
               std::memcmp(&translation, &o.translation, sizeof translation) == 0 &&
               std::memcmp(params, o.params, sizeof params) == 0 &&
               std::memcmp(spacing, o.spacing, sizeof spacing) == 0 &&
               std::memcmp(size, o.size, sizeof size) == 0 && volume == o.volume &&
               transfer == o.transfer && loaded == o.loaded && mode == o.mode && jitter == o.jitter;
    }
};
