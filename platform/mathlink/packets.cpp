// Packets and polling: MLNextPacket, MLNewPacket, MLReady, the message handler.
#include <cstring>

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

}  // namespace

extern "C" {

void MLSetMessageHandler(MLINK l, MLMessageHandler handler) {
    if (!l) return;
    l->handler = handler;
    dispatchAll(l);  // messages that came before the handler was installed
}

int MLReady(MLINK l) {
    if (!l) return 0;
    if (fatal(l)) return 1;  // a read will fail at once: let the caller see it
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

int MLNextPacket(MLINK l) {
    if (!l || l->err != MLEOK) return ILLEGALPKT;
    takeIn(l, 0);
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
