#include "link/idle.h"

#include <chrono>

#include "link/extended_functions.h"
#include "link/link_state.h"
#include "render/redisplay.h"
#include "render/viewer.h"

namespace {

// How long a pass waits for the link (or the window) when nothing is waiting.
constexpr int kLinkWaitMs = 5;
// With no link to serve, only the window can wake the viewer.
constexpr int kWindowWaitMs = 50;
// How long a burst may hold the window before it draws.
constexpr auto kBurstBudget = std::chrono::milliseconds(20);

bool linkServes() { return !MLDone && ml_link && !MLError(ml_link); }

// MLReady delivers the messages that came first: a terminate among them
// means nothing more is read, not even the packet behind it.
bool packetWaits() { return MLReady(ml_link) && !MLDone; }

// Reads one packet and answers it if it is a call; true when it was.
bool answerPacket() {
    const bool call = MLNextPacket(ml_link) == CALLPKT;
    if (call) MLDoCallPacket(ml_link, installedFunctions.tramps, installedFunctions.count);
    MLFlush(ml_link);
    return call;
}

// With nothing to read: sleep until the link or the window has input, briefly.
void waitForInput() {
    if (!linkServes())
        waitForViewerInput(-1, kWindowWaitMs);
    else if (!MLDone)
        waitForViewerInput(MLLinkDescriptor(ml_link), kLinkWaitMs);
}

}  // namespace

void idle() {
    if (linkServes() && packetWaits()) {
        if (answerPacket()) requestRedisplay();
    } else {
        waitForInput();
    }
    MLAbort = 0;
}

void idleBurst() {
    if (!linkServes() || !packetWaits()) {
        waitForInput();
        MLAbort = 0;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kBurstBudget;
    bool called = false;
    do {
        called = answerPacket() || called;
        MLAbort = 0;  // each call is answered as in a pass of its own
    } while (linkServes() && packetWaits() && std::chrono::steady_clock::now() < deadline);
    if (called) requestRedisplay();
}
