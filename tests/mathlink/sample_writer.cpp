// link_sample_writer: writes one expression with every kind of put this library offers, so
// that an independent WXF reader can check what our writers produce. Opened from its command
// line like any link; exits once the peer closes.
#include <cstdio>

#include "mathlink.h"

int main(int argc, char** argv) {
    MLENV env = MLInitialize(nullptr);
    int err;
    MLINK l = MLOpenArgcArgv(env, argc, argv, &err);
    if (!l) return MLAlert(env, MLErrorString(env, err)), 2;
    const int ints[] = {-1, 0, 2147483647};
    const unsigned char bytes[] = {0, 1, 2, 253, 254, 255};
    const float reals[] = {0.5f, -2.0f, 1e-3f, 3.0f};
    int dims_b[] = {1, 2, 3}, dims_r[] = {2, 2};
    bool ok =
        MLConnect(l) && MLPutFunction(l, "Sample", 16) && MLPutInteger(l, 7) &&
        MLPutInteger(l, -300) && MLPutInteger32(l, 100000) && MLPutInteger64(l, -(1LL << 62)) &&
        MLPutReal64(l, 0.1) && MLPutString(l, "caf\xC3\xA9 \xF0\x9F\x99\x82") &&
        MLPutSymbol(l, "Global`sym") && MLPutBigInteger(l, "123456789012345678901234567890") &&
        MLPutIntegerList(l, ints, 3) && MLPutByteArray(l, bytes, dims_b, nullptr, 3) &&
        MLPutReal32Array(l, reals, dims_r, 2) && MLPutAssociation(l, 2) && MLPutRule(l, 0) &&
        MLPutString(l, "a") && MLPutInteger(l, 1) && MLPutRule(l, 0) && MLPutString(l, "b") &&
        MLPutFunction(l, "List", 0) && MLPutNext(l, MLTKSTR) && MLPut7BitCount(l, 9, 9) &&
        MLPut7BitCharacters(l, 4, "split", 5, 5) && MLPut7BitCharacters(l, 0, "text", 4, 4) &&
        MLPutByteString(l, bytes, 3) && MLPutFunction(l, "Rule", 2) && MLPutString(l, "Key") &&
        MLPutSymbol(l, "True") && MLPutFunction(l, "Abort", 0) && MLEndPacket(l) && MLFlush(l);
    if (!ok) std::fprintf(stderr, "link_sample_writer: %s\n", MLErrorMessage(l));
    // Stay until the peer closes, so nothing is cut short.
    while (ok && MLNextPacket(l)) MLNewPacket(l);
    MLClose(l);
    MLDeinitialize(env);
    return ok ? 0 : 1;
}
