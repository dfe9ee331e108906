// Packets and polling: MLNextPacket, MLNewPacket, MLReady, MLReadyParallel, the message handler.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "frame_input.h"
#include "reader.h"

using namespace cvx_link;

namespace {

const char* const kPacketHeads[] = {nullptr,
                                    "InputPacket",
                                    "TextPacket",
                                    "ReturnPacket",
                                    "ReturnTextPacket",
                                    "MessagePacket",
                                    "MenuPacket",
                                    "CallPacket",
                                    "InputNamePacket",
                                    "OutputNamePacket",
                                    "SyntaxPacket",
                                    "DisplayPacket",
                                    "DisplayEndPacket",
                                    "EvaluatePacket",
                                    "EnterTextPacket",
                                    "EnterExpressionPacket",
                                    "ReturnExpressionPacket",
                                    "SuspendPacket",
                                    "ResumePacket",
                                    "BeginDialogPacket",
                                    "EndDialogPacket",
                                    "InputStringPacket"};

bool fatal(MLINK l) { return l->err != MLEOK && !clearable(l->err); }

// The current packet still holds something nobody has read or skipped.
bool unreadData(MLINK l) {
    return l->cur.doc && (l->cur.inView || peekDoc(*l->cur.doc, l->cur.pos).kind != ItemKind::none);
}

}  // namespace

extern "C" {

void MLSetMessageHandler(MLINK l, MLMessageHandlerObject handler) {
    if (!l) return;
    l->handler = handler;
    dispatchAll(l);  // messages that came before the handler was installed
}

int MLReady(MLINK l) {
    if (!l) return 0;
    if (fatal(l)) return 1;         // a read will fail at once: let the caller see it
    if (l->err != MLEOK) return 0;  // like every call, until the error is cleared
    takeIn(l, 0);
    dispatchAll(l);
    if (l->in.endCode != MLEOK || fatal(l)) return 1;
    // While the peer is behind in reading what it was sent, a read would wait for it.
    return !l->in.frames.empty() && l->out.queued <= kBacklog;
}

int MLLinkDescriptor(MLINK l) {
    if (!l || fatal(l) || l->in.endCode != MLEOK) return -1;
    // With bytes still owed, waiting for input alone could wait for a peer that is itself
    // waiting for them: the caller should come back soon instead.
    if (l->out.queued > 0) return -1;
    return l->inFd;
}

int MLNewPacket(MLINK l) {
    if (!l || l->err != MLEOK) return 0;
    takeIn(l, 0);
    dispatchAll(l);
    dropCurrent(l);
    return l->err == MLEOK;
}

int MLReadyParallel(MLENV, MLINK* links, int n, mltimeval timeout) {
    if (!links || n <= 0 || timeout.tv_sec < 0 || timeout.tv_usec < 0) return MLREADYPARALLELERROR;
    for (int i = 0; i < n; ++i)
        if (!links[i]) return MLREADYPARALLELERROR;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeout.tv_sec) +
                          std::chrono::microseconds(timeout.tv_usec);
    // Some bytes arriving (perhaps only a message, or part of a packet) count as ready, as
    // with the vendor's: also those that MLReady itself takes in here.
    std::vector<uint64_t> before(n);
    for (int i = 0; i < n; ++i) before[i] = links[i]->in.bytesIn;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        bool owing = false;
        for (int i = 0; i < n; ++i) {
            if (MLReady(links[i]) || links[i]->in.bytesIn != before[i]) return i;
            const int fd = MLLinkDescriptor(links[i]);
            if (fd >= 0)
                fds.push_back(pollfd{fd, POLLIN, 0});
            else
                owing = true;  // bytes owed: they go out from the next MLReady
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return MLREADYPARALLELTIMEDOUT;
        const int wait = owing ? std::min<int>(5, static_cast<int>(left.count()))
                               : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        poll(fds.data(), fds.size(), wait);
    }
}

int MLNextPacket(MLINK l) {
    if (!l || l->err != MLEOK) return ILLEGALPKT;
    takeIn(l, 0);
    if (unreadData(l)) {
        fail(l, MLENEXTPACKET, "MLNextPacket while the current packet has unread data");
        return ILLEGALPKT;
    }
    dropCurrent(l);
    // A peer that is sent more than it reads is given no new packet until it catches up.
    if (l->out.queued > kBacklog && !writePending(l, -1, kBacklog) && l->err != MLEOK)
        return ILLEGALPKT;
    if (!openNextDoc(l)) return ILLEGALPKT;
    Item it = peek(l);
    if (it.kind == ItemKind::function) {
        for (int k = 1; k <= RESUMEPKT + 3; ++k) {
            size_t after;
            if (headIs(*l->cur.doc, it.inner, kPacketHeads[k], &after)) {
                l->cur.pos = after;
                return k;
            }
        }
    }
    dropCurrent(l);  // not a packet: dropped, and no error
    return ILLEGALPKT;
}

}  // extern "C"
