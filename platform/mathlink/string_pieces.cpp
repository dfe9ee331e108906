// A string written in pieces: announced with MLPutNext(MLTKSTR) and MLPut7BitCount, then sent
// as 7-bit pieces that must add up to exactly the announced byte count. On the wire it is one
// ordinary string token.
#include "link_internal.h"

using namespace cvx_link;

extern "C" {

// Starts a piecewise string. Only MLTKSTR is accepted, and the state becomes announced, so
// MLPut7BitCount must follow before any piece.
int MLPutNext(MLINK l, int kind) {
    if (!l || l->err != MLEOK) return 0;
    if (kind != MLTKSTR) return fail(l, MLEPUT, "MLPutNext supports only MLTKSTR");
    if (!beginItem(l)) return 0;
    l->out.pieces = Pieces::announced;
    return 1;
}

// Writes the string token and its total byte count up front, which is why the pieces must later
// add up to exactly this count. Characters must equal bytes because each 7-bit character is one
// byte.
int MLPut7BitCount(MLINK l, int characters, int bytes) {
    if (!l || l->err != MLEOK) return 0;
    Output& o = l->out;
    if (o.pieces != Pieces::announced)
        return fail(l, MLEPUT, "MLPut7BitCount without MLPutNext(MLTKSTR)");
    if (bytes < 0 || characters != bytes)
        return fail(l, MLEPUT, "7-bit string: the character count must equal the byte count");
    uint8_t token = tok::string;
    if (!outBytes(l, &token, 1) || !outVarint(l, bytes)) return 0;
    o.pieces = Pieces::open;
    o.pieceBytesLeft = bytes;
    return 1;
}

// charactersLeft is the count still to come after this piece. With 10 announced, pieces of 4 and
// then 6 must pass 6 and then 0. The piece that brings the count to zero closes the string item.
int MLPut7BitCharacters(MLINK l, int charactersLeft, const char* piece, int bytes, int characters) {
    if (!l || l->err != MLEOK) return 0;
    Output& o = l->out;
    if (o.pieces != Pieces::open)
        return fail(l, MLEPUT, "MLPut7BitCharacters without MLPut7BitCount");
    if (bytes < 0 || characters != bytes || (bytes > 0 && !piece))
        return fail(l, MLEPUT, "7-bit string piece: the character count must equal the byte count");
    if (static_cast<uint64_t>(bytes) > o.pieceBytesLeft)
        return fail(l, MLEPUT, "string pieces add up to more than the announced count");
    for (int i = 0; i < bytes; ++i)
        if (static_cast<unsigned char>(piece[i]) > 0x7F)
            return fail(l, MLEPUT, "string piece has a byte above 0x7F");
    if (charactersLeft < 0 || static_cast<uint64_t>(charactersLeft) != o.pieceBytesLeft - bytes)
        return fail(l, MLEPUT, "string pieces do not add up to the announced count");
    if (!outBytes(l, piece, bytes)) return 0;
    o.pieceBytesLeft -= bytes;
    if (charactersLeft == 0) {
        o.pieces = Pieces::none;
        endItem(l);
    }
    return 1;
}

// Advances *cursor by n UTF-8 characters, stopping at end. Each step passes one lead byte and any
// 10xxxxxx continuation bytes. Returns how many characters could not be passed: 0 when all n fit
// before end.
int MLCharacterOffset(const char** cursor, const char* end, int n) {
    if (!cursor || !*cursor) return n;
    const char* p = *cursor;
    while (n > 0 && p < end) {
        ++p;  // the lead byte, then its continuation bytes
        while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
        --n;
    }
    *cursor = p;
    return n;
}

}  // extern "C"
