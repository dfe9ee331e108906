/*
 * Shared handler steps: updateReply sends Abort[] while linkAbort is set, and realListUpdate
 * releases the list before replying with the read's result.
 */
#include "link/handler_steps.h"

#include "link/link_state.h"

int endOfCall(MLINK link) { return MLNewPacket(link); }

int updateReply(MLINK link, int success) {
    return linkAbort ? MLPutFunction(link, "Abort", 0) : MLPutInteger(link, success);
}

int realListUpdate(MLINK link, int n, bool (*apply)(const float*)) {
    float* data = nullptr;
    int length = 0;
    const int got = MLGetReal32List(link, &data, &length);
    if (!got) return 0;
    const bool ok = endOfCall(link) && length == n && apply(data);
    MLReleaseReal32List(link, data, length);
    return ok ? updateReply(link, got) : 0;
}
