#include "link/idle.h"

#include "link/link_state.h"
#include "link/ml_functions.h"
#include "render/redisplay.h"
#include "render/viewer.h"

namespace {

// How long a pass waits for the link (or the window) when nothing is waiting.
constexpr int kLinkWaitMs = 5;
// With no link to serve, only the window can wake the viewer.
constexpr int kWindowWaitMs = 50;

}  // namespace

void idle() {
    if (!MLDone && ml_link && !MLError(ml_link)) {
        // MLReady delivers the messages that came first: a terminate among
        // them means nothing more is read, not even the packet behind it.
        if (MLReady(ml_link) && !MLDone) {
            if (MLNextPacket(ml_link) == CALLPKT) {
                MLDoCallPacket(ml_link, mlFunctionTramps, mlNumberOfFunctions);
                requestRedisplay();
            }
            MLFlush(ml_link);
        } else if (!MLDone) {
            waitForViewerInput(MLLinkDescriptor(ml_link), kLinkWaitMs);
        }
    } else {
        waitForViewerInput(-1, kWindowWaitMs);
    }
    MLAbort = 0;
}
