/*
 * Runs the program's side of the call protocol over the flags in link_state. onLinkMessage raises
 * linkDone and linkAbort, and answerCalls loops over call packets, handing each to dispatchCall,
 * which picks a handler by the call's index. MLDefinePattern and MLDoEvaluationString write the
 * install handshake, and MLRefuseToBeAFrontEnd answers a resume packet.
 */
#include "link/ml_utilities.h"

#include <cstring>

#include "link/link_state.h"

void onLinkMessage(MLINK, int code, int) {
    switch (code) {
        case MLTerminateMessage:
            linkDone = 1;
            linkAbort = 1;
            break;
        case MLInterruptMessage:
        case MLAbortMessage:
            linkAbort = 1;
            break;
        default:
            break;
    }
}

int answerCalls(MLINK link, const MLFunctionTramp* tramps, int count) {
    int packet = 0;
    // A handler sets volume_loaded, so the loop ends right after the call that loaded a volume;
    // linkDone comes from onLinkMessage.
    while (!volume_loaded && !linkDone && !MLError(link)) {
        packet = MLNextPacket(link);
        if (packet != CALLPKT) break;
        // Cleared for each call so that an abort from an earlier call does not carry into this
        // one.
        linkAbort = 0;
        // After a failed dispatch the loop goes on only if the link has no error; if it ends, 0
        // reports the failure.
        if (!dispatchCall(link, tramps, count)) packet = 0;
    }
    linkAbort = 0;
    return packet;
}

namespace {

int finishReply(MLINK link) { return MLEndPacket(link) && MLNewPacket(link); }

}  // namespace

int dispatchCall(MLINK link, const MLFunctionTramp* tramps, int count) {
    int index = -1;
    long length = -1;
    // Whatever follows the argument list is skipped with the rest of the packet.
    if (MLGetInteger(link, &index) && index >= 0 && index < count &&
        MLCheckFunction(link, "List", &length) && length == tramps[index].arity &&
        tramps[index].handler(link))
        return finishReply(link);
    // The error must be cleared before $Failed can be written; a link that cannot be cleared gets
    // no reply.
    if (!MLClearError(link)) return 0;
    if (!MLPutSymbol(link, "$Failed")) return 0;
    return finishReply(link);
}

int MLRefuseToBeAFrontEnd(MLINK link) {
    // Writes EvaluatePacket[Module[{me = $ParentLink}, $ParentLink = expr;
    // Message[$ParentLink::notfe, me]; me]], with expr moved over from the resume packet.
    MLPutFunction(link, "EvaluatePacket", 1);
    MLPutFunction(link, "Module", 2);
    MLPutFunction(link, "List", 1);
    MLPutFunction(link, "Set", 2);
    MLPutSymbol(link, "me");
    MLPutSymbol(link, "$ParentLink");
    MLPutFunction(link, "CompoundExpression", 3);
    MLPutFunction(link, "Set", 2);
    MLPutSymbol(link, "$ParentLink");
    if (MLTransferExpression(link, link)) {
        MLPutFunction(link, "Message", 2);
        MLPutFunction(link, "MessageName", 2);
        MLPutSymbol(link, "$ParentLink");
        MLPutString(link, "notfe");
        MLPutSymbol(link, "me");
        MLPutSymbol(link, "me");
        MLEndPacket(link);
    } else {
        // A resume packet that carries no expression: there is nothing to
        // hand back, so the half-built refusal is dropped unsent and the link
        // stays usable instead of keeping a read error for good.
        MLClearError(link);
    }
    MLNewPacket(link);  // whatever else the resume packet holds
    for (;;) {
        const int packet = MLNextPacket(link);
        // ILLEGALPKT ends the loop as well, so a failing link cannot keep it spinning.
        if (packet == SUSPENDPKT || packet == ILLEGALPKT) break;
        MLNewPacket(link);
    }
    MLNewPacket(link);
    return MLError(link) == MLEOK;
}

int MLDefinePattern(MLINK link, const char* pattern, const char* args, int index) {
    // The && chain stops at the first put that fails; the link's error state then decides the
    // result.
    MLPutFunction(link, "DefineExternal", 3) && MLPutString(link, pattern) &&
        MLPutString(link, args) && MLPutInteger(link, index);
    return MLError(link) == MLEOK;
}

namespace {

// Characters of a piece: its bytes less those MLCharacterOffset could not pass.
int pieceCharacters(const char* piece, int bytes) {
    const char* cursor = piece;
    return bytes - MLCharacterOffset(&cursor, piece + bytes, bytes);
}

}  // namespace

int MLDoEvaluationString(MLINK link, const char* const* strings, int k) {
    const char* const* group = strings;
    // Each group is skipped by walking to its null and one past it; a null where a group should
    // start means the array ends before group k.
    for (int skipped = 0; skipped < k; ++skipped) {
        if (!*group) return 0;
        while (*group) ++group;
        ++group;
    }
    if (!*group) return 0;

    // The first pass sums all pieces so MLPut7BitCount can announce the whole string before any
    // piece goes out.
    int characters = 0, bytes = 0;
    for (const char* const* piece = group; *piece; ++piece) {
        const int n = static_cast<int>(std::strlen(*piece));
        bytes += n;
        characters += pieceCharacters(*piece, n);
    }
    if (!MLPutNext(link, MLTKSTR) || !MLPut7BitCount(link, characters, bytes)) return 0;
    int left = characters;
    for (const char* const* piece = group; *piece; ++piece) {
        const int n = static_cast<int>(std::strlen(*piece));
        const int c = pieceCharacters(*piece, n);
        // left is what remains after this piece: for pieces of 90 and 30 characters, 120 is
        // announced, then left is 30 and 0.
        left -= c;
        if (!MLPut7BitCharacters(link, left, *piece, n, c)) return 0;
    }
    return MLError(link) == MLEOK;
}
