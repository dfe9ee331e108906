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
    dispatch_all(l);  // messages that came before the handler was installed
}

int MLReady(MLINK l) {
    if (!l) return 0;
    if (fatal(l)) return 1;  // a read will fail at once: let the caller see it
    take_in(l, 0);
    dispatch_all(l);
    return !l->in.frames.empty() || l->in.end_code != MLEOK || fatal(l);
}

int MLLinkDescriptor(MLINK l) {
    if (!l || fatal(l) || l->in.end_code != MLEOK) return -1;
    return l->in_fd;
}

int MLNewPacket(MLINK l) {
    if (!l || l->err != MLEOK) return 0;
    take_in(l, 0);
    dispatch_all(l);
    drop_current(l);
    return l->err == MLEOK;
}

int MLNextPacket(MLINK l) {
    if (!l || l->err != MLEOK) return ILLEGALPKT;
    take_in(l, 0);
    drop_current(l);
    if (!open_next_doc(l)) return ILLEGALPKT;
    Item it = peek(l);
    if (it.kind == ItemKind::function) {
        for (int k = 1; k <= RESUMEPKT + 3; ++k) {
            size_t after;
            if (head_is(*l->cur.doc, it.inner, kPacketHeads[k], &after)) {
                l->cur.pos = after;
                return k;
            }
        }
    }
    drop_current(l);  // not a packet: dropped, and no error
    return ILLEGALPKT;
}

}  // extern "C"
