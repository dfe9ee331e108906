#include "link/idle.h"

#include <chrono>

#include "link/extended_functions.h"
#include "link/link_state.h"
#include "render/progressive.h"
#include "render/redisplay.h"
#include "render/viewer.h"

#ifndef CIRROVEX_VENDOR_LINK
#include "link_progress.h"
#endif

namespace {

// How long a pass waits for the link (or the window) when nothing is waiting.
constexpr int kLinkWaitMs = 5;
// With no link to serve, only the window can wake the viewer.
constexpr int kWindowWaitMs = 50;
// How long a burst may hold the window before it draws.
constexpr auto kBurstBudget = std::chrono::milliseconds(20);

bool linkServes() { return !linkDone && ml_link && !MLError(ml_link); }

// MLReady delivers the messages that came first: a terminate among them
// means nothing more is read, not even the packet behind it.
bool packetWaits() { return MLReady(ml_link) && !linkDone; }

// Reads one packet and answers it if it is a call; true when it was. Any
// other packet is skipped unanswered, so that the next one can be read.
bool answerPacket() {
    const int packet = MLNextPacket(ml_link);
    const bool call = packet == CALLPKT;
    if (call)
        dispatchCall(ml_link, installedFunctions.tramps, installedFunctions.count);
    else if (packet != ILLEGALPKT)
        MLNewPacket(ml_link);
    MLFlush(ml_link);
    return call;
}

// With nothing to read: sleep until the link or the window has input, briefly.
void waitForInput() {
    if (!linkServes()) {
        waitForViewerInput(-1, kWindowWaitMs);
    } else if (!linkDone) {
#ifdef CIRROVEX_VENDOR_LINK
        // The vendor's link offers no descriptor to wait on beside the
        // window's: the link alone is waited for, briefly, so window events
        // wait at most as long.
        MLINK links[] = {ml_link};
        mltimeval wait{};
        wait.tv_usec = kLinkWaitMs * 1000;
        MLReadyParallel(ml_env, links, 1, wait);
#else
        waitForViewerInput(MLLinkDescriptor(ml_link), kLinkWaitMs);
#endif
    }
}

// Tells the window how far an expression still arriving has come (a large
// volume takes a while); the vendor's link does not say.
void reportIncoming() {
#ifndef CIRROVEX_VENDOR_LINK
    uint64_t arrived = 0, total = 0;
    if (!linkServes() || !cvxIncomingExpression(ml_link, &arrived, &total)) total = 0;
    progressiveReceiving(arrived, total);
#endif
}

}  // namespace

void idle() {
    if (linkServes() && packetWaits()) {
        if (answerPacket()) requestRedisplay();
    } else {
        waitForInput();
    }
    reportIncoming();
    linkAbort = 0;
}

void idleBurst() {
    if (!linkServes() || !packetWaits()) {
        waitForInput();
        reportIncoming();
        linkAbort = 0;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kBurstBudget;
    bool called = false;
    do {
        called = answerPacket() || called;
        linkAbort = 0;  // each call is answered as in a pass of its own
    } while (linkServes() && packetWaits() && std::chrono::steady_clock::now() < deadline);
    reportIncoming();
    if (called) requestRedisplay();
}
