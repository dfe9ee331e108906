// Building outgoing expressions: each top-level expression is assembled in one buffer with
// room reserved in front for its frame header, and counted item by item so that the frame is
// closed the moment the expression is complete.
#include <cstring>
#include <string>

#include "link_internal.h"
#include "varint.h"

namespace cvx_link {

namespace {

void finishFrame(MLINK l) {
    Output& o = l->out;
    uint8_t v[kMaxVarintBytes];
    int vn = encodeVarint(o.doc.size - kFrameRoom, v);
    size_t start = kFrameRoom - 1 - vn;
    o.doc.data[start] = kExpressionFrame;
    std::memcpy(o.doc.data + start + 1, v, vn);
    o.open = false;
    OutChunk c;
    c.bytes = std::move(o.doc);
    c.offset = start;
    noteQueued(l, c.bytes.size - start);
    o.pending.push_back(std::move(c));
    // Beyond the backlog, waits while the peer reads (so a fast writer cannot run ahead of
    // it), never for a peer that has stopped: that one meets the bound.
    writeWhilePeerReads(l, kBacklog);
    if (o.queued > l->maxFrame) {
        std::string why = "more than " + std::to_string(l->maxFrame) +
                          " bytes queued for a peer that does not read them (the link's limit)";
        o.pending.clear();
        o.queued = 0;
        fail(l, MLEOVERSIZE, why);
        reportFailure(l, why);
    }
}

}  // namespace

bool outBytes(MLINK l, const void* bytes, size_t n) {
    if (append(l->out.doc, bytes, n)) return true;
    return fail(l, MLEMEM, "out of memory building an expression");
}

bool outVarint(MLINK l, uint64_t v) {
    uint8_t b[kMaxVarintBytes];
    return outBytes(l, b, encodeVarint(v, b));
}

bool outTokenWithLength(MLINK l, uint8_t token, const void* bytes, size_t n) {
    return outBytes(l, &token, 1) && outVarint(l, n) && outBytes(l, bytes, n);
}

bool beginItem(MLINK l) {
    if (!l || l->err != MLEOK) return false;
    Output& o = l->out;
    if (o.pieces != Pieces::none) return fail(l, MLEPUT, "a string put in pieces is not finished");
    if (!o.stack.empty() && o.stack.back().kind == tok::assoc)
        return fail(l, MLEPUT, "an association holds only rules (MLPutRule first)");
    if (!o.open) {
        if (o.doc.capacity == 0 && o.spare.capacity) o.doc = std::move(o.spare);
        o.doc.size = 0;
        if (!reserveMore(o.doc, 256)) return fail(l, MLEMEM, "out of memory");
        std::memset(o.doc.data, 0, kFrameRoom);
        o.doc.size = kFrameRoom;
        o.open = true;
        return outBytes(l, "8:", 2);
    }
    return true;
}

void endItem(MLINK l) {
    Output& o = l->out;
    while (!o.stack.empty()) {
        if (--o.stack.back().owed > 0) return;
        o.stack.pop_back();
    }
    finishFrame(l);
}

void queueChunk(MLINK l, const uint8_t* bytes, size_t n) {
    OutChunk c;
    append(c.bytes, bytes, n);
    l->out.pending.push_back(std::move(c));
    noteQueued(l, n);
}

void discardPartialOutput(MLINK l) {
    Output& o = l->out;
    o.open = false;
    o.stack.clear();
    o.pieces = Pieces::none;
    o.pieceBytesLeft = 0;
    o.doc.size = 0;
}

}  // namespace cvx_link
