#include "link/headless.h"

#include <cstdlib>

#include "link/extended_functions.h"
#include "link/link_state.h"
#include "render/frame.h"
#include "render/redisplay.h"
#include "render/render_state.h"
#include "render/upload.h"

void serveHeadless() {
    while (!linkDone && !MLError(ml_link)) {
        // A blocking read would not end on a terminate message alone, so the
        // link is polled, and MLReady delivers the messages that came.
        const bool ready = MLReady(ml_link);
        if (linkDone) break;
        if (!ready) {
            MLINK links[] = {ml_link};
            mltimeval wait{};
            wait.tv_sec = 1;
            MLReadyParallel(ml_env, links, 1, wait);
            continue;
        }
        const int packet = MLNextPacket(ml_link);
        if (packet == CALLPKT)
            dispatchCall(ml_link, installedFunctions.tramps, installedFunctions.count);
        else if (packet == RESUMEPKT)
            MLRefuseToBeAFrontEnd(ml_link);
        else if (packet != ILLEGALPKT)
            MLNewPacket(ml_link);  // unanswered, skipped so the next can be read
        MLFlush(ml_link);
        linkAbort = 0;
    }
}

bool callFrameGoesOn() {
    if (ml_link) MLReady(ml_link);  // runs the message handler for what came
    if (escapePressed()) std::exit(0);
    return !linkAbort && !linkDone;
}

void runHeadless() {
    int devices = 0;
    gpu::getDeviceCount(&devices);
    if (devices == 0) MLAlert(ml_env, "Cirrovex: no (free) devices supporting CUDA.\n");
    serveHeadless();
    releaseHeadlessBuffer();
    releaseUploads();
    gpu::releaseTextureResources();
}
