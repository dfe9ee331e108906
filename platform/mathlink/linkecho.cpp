// cirrovex-linkecho: a link peer for testing the link library against other implementations.
// It opens a link from its command line as cirrovex does, writes back every top-level
// expression it reads as one frame, and answers every message with LinkMessage[code, arg].
// Exit status: 0 when the peer closes the link, non-zero when the link could not be opened
// or broke (the library has then written one line naming the fault).
#include <cstdio>

#include "mathlink.h"

namespace {

void echoMessage(MLINK link, int code, int arg) {
    MLPutFunction(link, "LinkMessage", 2);
    MLPutInteger(link, code);
    MLPutInteger(link, arg);
}

bool reportedByLibrary(int code) {
    return code == MLEMALFORMED || code == MLEOVERSIZE || code == MLEPREAMBLE || code == MLEMEM ||
           code == MLEAUTH;
}

}  // namespace

int main(int argc, char** argv) {
    MLENV env = MLInitialize(nullptr);
    if (!env) return 2;
    int err = MLEOK;
    MLINK link = MLOpenArgcArgv(env, argc, argv, &err);
    if (!link) {
        MLAlert(env, MLErrorString(env, err));
        MLDeinitialize(env);
        return 2;
    }
    MLSetMessageHandler(link, echoMessage);
    bool connected = MLConnect(link);  // a failure is reported by the library
    if (connected) {
        while (MLTransferExpression(link, link) && MLNewPacket(link) && MLFlush(link)) {
        }
    }
    int code = MLError(link);
    if (connected && code != MLECLOSED && !reportedByLibrary(code))
        std::fprintf(stderr, "cirrovex-linkecho: %s\n", MLErrorMessage(link));
    MLClose(link);
    MLDeinitialize(env);
    return code == MLECLOSED ? 0 : 1;
}
