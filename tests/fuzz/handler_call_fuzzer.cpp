// libFuzzer target for the program's calls: the input is decoded into a run of calls of the
// extended program's functions (any index, any arguments), each sent as the peer sends a call
// packet, and served as the headless program serves them: through the handlers, the render
// state, the upload and the CPU renderer (GetFrame[] renders). Each input starts from the
// program's start-up state, so that a crash replays from its input alone.
//
// The decoding: a call is one byte for the function's index (modulo the count, with room for
// an index out of range), one for its argument count (0 .. 3), then the arguments, each a tag
// byte and its data: an integer (small, or one of the extremes), a real (small, or one of
// the values that break arithmetic), a string or symbol (up to 15 bytes, NUL included), a list
// (of up to 4 arguments), or an array of bytes (numeric, unsigned; or packed, signed; up to 16
// along each of 1 .. 3 axes, made from a start and a stride). The sizes are kept small so that a
// frame renders in milliseconds. handler_seeds.py writes the seeds (volume, table, modes, orders,
// frames) in this form.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "frame_input.h"
#include "link/extended_functions.h"
#include "link/headless.h"
#include "link/link_state.h"
#include "link_internal.h"
#include "platform/gpu/gpu_runtime.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/upload.h"
#include "render_start.h"

namespace {

struct CallBytes {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
};

std::string varint(uint64_t v) {
    std::string s;
    while (v >= 0x80) s.push_back(static_cast<char>((v & 0x7F) | 0x80)), v >>= 7;
    s.push_back(static_cast<char>(v));
    return s;
}
template <class T>
std::string little(char token, T v) {
    std::string s(1, token);
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
    return s;
}
std::string text(char token, const std::string& s) { return token + varint(s.size()) + s; }
std::string function(const char* head, uint64_t n) { return "f" + varint(n) + text('s', head); }

void argument(CallBytes& in, std::string& out, int depth) {
    const uint8_t tag = in.byte();
    switch (tag % 6) {
        case 0: {
            const int32_t extremes[] = {0,
                                        -1,
                                        1,
                                        std::numeric_limits<int32_t>::max(),
                                        std::numeric_limits<int32_t>::min(),
                                        16385};
            const uint8_t b = in.byte();
            out += little('i', tag & 0x80 ? extremes[b % 6] : static_cast<int32_t>(b));
            return;
        }
        case 1: {
            const double extremes[] = {0.0,
                                       -0.0,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       1e38,
                                       -1e300,
                                       1e-46,
                                       std::numeric_limits<double>::denorm_min()};
            const uint8_t b = in.byte();
            out += little('r', tag & 0x80 ? extremes[b % 8] : (static_cast<int>(b) - 64) / 32.0);
            return;
        }
        case 2:
        case 3: {
            std::string s;
            for (int k = in.byte() % 16; k > 0 && !in.empty(); --k)
                s.push_back(static_cast<char>(in.byte()));
            out += text(tag % 6 == 2 ? 'S' : 's', s.empty() && tag % 6 == 3 ? "x" : s);
            return;
        }
        case 4: {
            const int n = depth < 4 ? in.byte() % 5 : 0;
            out += function("List", static_cast<uint64_t>(n));
            for (int k = 0; k < n; ++k) argument(in, out, depth + 1);
            return;
        }
        default: {
            const int rank = 1 + in.byte() % 3;
            std::string dims;
            size_t count = 1;
            for (int k = 0; k < rank; ++k) {
                const int d = 1 + in.byte() % 16;
                dims += varint(static_cast<uint64_t>(d));
                count *= static_cast<size_t>(d);
            }
            // A numeric array of unsigned bytes, or a packed array of signed ones.
            out.push_back(static_cast<char>(tag & 0x80 ? 0xC1 : 0xC2));
            out.push_back(static_cast<char>(tag & 0x80 ? 0x00 : 0x10));
            out += varint(static_cast<uint64_t>(rank)) + dims;
            // A start and a stride make the bytes, so that the calls after it stay in reach.
            const uint8_t start = in.byte(), stride = in.byte();
            for (size_t k = 0; k < count; ++k) out.push_back(static_cast<char>(start + k * stride));
            return;
        }
    }
}

// One call packet, framed as the peer frames an expression.
std::string callFrame(CallBytes& in, int functions) {
    const int index = in.byte() % (functions + 2) - 1;  // -1 and `functions` are out of range
    const int n = in.byte() % 4;
    std::string tokens = function("CallPacket", 2) + little('i', static_cast<int32_t>(index)) +
                         function("List", static_cast<uint64_t>(n));
    for (int k = 0; k < n; ++k) argument(in, tokens, 0);
    const std::string payload = "8:" + tokens;
    return "E" + varint(payload.size()) + payload;
}

// The start-up state of the extended program, before its first call (as cirrovex-headless
// starts, at a small size).
void startUp() {
    releaseHeadlessBuffer();
    releaseUploads();
    resetRenderState();
    frontToBack = true;
    copy_ML_transfer_function(kDefaultTransfer, kDefaultTransferEntries);
    setImageSize(32, 24);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gpu::selectBackend(gpu::Backend::Cpu);
    gpu::setCpuThreads(1);
    installedFunctions = extendedFunctions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cvx_link;
    startUp();
    MLINK l = new cvx_mlink;
    l->maxFrame = 1 << 20;
    l->outFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    consumeBytes(l, kPreamble, sizeof kPreamble);
    CallBytes in{data, size};
    for (int calls = 0; calls < 16 && !in.empty(); ++calls) {
        const std::string frame = callFrame(in, installedFunctions.count);
        consumeBytes(l, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
    endOfStream(l);
    ml_link = l;
    // Served as the headless program serves (replies go out through the link's writes): it
    // returns once every call was answered and the input's end was read.
    serveHeadless();
    ml_link = nullptr;
    MLClose(l);
    return 0;
}
