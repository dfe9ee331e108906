// libFuzzer target for the link's reading side: the input is the byte stream a peer sends
// after its preamble. It goes through the frame state machine and the document check, then
// every reader is tried on what came through (arrays, element-wise List reads, scalars,
// transfer), with read errors cleared as a program would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame_input.h"
#include "link_internal.h"

namespace {

// Reads per input. Wide arrays with no data (a dimension of 0) would
// otherwise spend most of the fuzzing time repeating the same failed reads.
constexpr int kMaxSteps = 2000;
int steps;

void onMessage(MLINK, int, int) {}

// Reads one expression element by element, the way a handler walks its arguments.
void walk(MLINK l, int depth) {
    if (++steps > kMaxSteps || depth > 70) return;
    long n = 0;
    if (MLCheckFunction(l, "List", &n)) {
        for (int i = 0; i < n && steps <= kMaxSteps; ++i) walk(l, depth + 1);
        return;
    }
    MLClearError(l);
    float f;
    int i;
    const char* s;
    if (MLGetReal32(l, &f)) return;
    MLClearError(l);
    if (MLGetInteger(l, &i)) return;
    MLClearError(l);
    if (MLGetString(l, &s)) return MLReleaseString(l, s);
    MLClearError(l);
    int args = 0;
    if (MLGetFunction(l, &s, &args)) {
        MLReleaseSymbol(l, s);
        for (int k = 0; k < args && steps <= kMaxSteps; ++k) walk(l, depth + 1);
        return;
    }
    MLClearError(l);
    MLTransferExpression(nullptr, l);
    MLClearError(l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cvx_link;
    MLINK l = new cvx_mlink;
    l->maxFrame = 1 << 20;
    consumeBytes(l, kPreamble, sizeof kPreamble);
    consumeBytes(l, data, size);
    endOfStream(l);
    MLSetMessageHandler(l, onMessage);
    steps = 0;
    for (int expr = 0; expr < 64; ++expr) {
        if (MLGetNext(l) == MLTKERR && MLError(l) != MLEOK && !clearable(MLError(l))) break;
        MLClearError(l);
        unsigned char* bytes;
        float* reals;
        int *dims, depth, n;
        char** heads;
        if (MLGetByteArray(l, &bytes, &dims, &heads, &depth))
            MLReleaseByteArray(l, bytes, dims, heads, depth);
        MLClearError(l);
        if (MLGetReal32Array(l, &reals, &dims, &heads, &depth))
            MLReleaseReal32Array(l, reals, dims, heads, depth);
        MLClearError(l);
        if (MLGetReal32List(l, &reals, &n)) MLReleaseReal32List(l, reals, n);
        MLClearError(l);
        walk(l, 0);
        MLTransferExpression(l, l);  // written nowhere: the link has no transport
        MLClearError(l);
        discardPartialOutput(l);
        l->out.pending.clear();
        l->out.queued = 0;
        MLNewPacket(l);
        if (expr % 3 == 2) MLNextPacket(l);
    }
    MLClose(l);
    return 0;
}
