#include "link/headless.h"

#include <poll.h>

#include <cstdlib>

#include "link/extended_functions.h"
#include "link/link_state.h"
#include "render/redisplay.h"

void serveHeadless() {
    while (!MLDone && !MLError(ml_link)) {
        // A blocking read would not end on a terminate message alone, so the
        // link is polled, and MLReady delivers the messages that came.
        const bool ready = MLReady(ml_link);
        if (MLDone) break;
        if (!ready) {
            pollfd fd{MLLinkDescriptor(ml_link), POLLIN, 0};
            poll(&fd, fd.fd >= 0 ? 1 : 0, fd.fd >= 0 ? -1 : 10);
            continue;
        }
        const int packet = MLNextPacket(ml_link);
        if (packet == CALLPKT)
            MLDoCallPacket(ml_link, installedFunctions.tramps, installedFunctions.count);
        else if (packet == RESUMEPKT)
            MLRefuseToBeAFrontEnd(ml_link);
        MLFlush(ml_link);
        MLAbort = 0;
    }
}

bool callFrameGoesOn() {
    if (ml_link) MLReady(ml_link);  // runs the message handler for what came
    if (escapePressed()) std::exit(0);
    return !MLAbort && !MLDone;
}
