/*
 * Turns the received byte stream into queued work. consumeBytes drives a state machine: preamble,
 * then an optional nonce and proof exchange, then frame byte, varint length and payload for each
 * frame. Expression payloads are checked as they arrive. When complete they are moved or inflated
 * into shared Doc objects in in.frames. Eight-byte message frames go to in.messages, tagged with
 * how many expression frames came before them. Readers go through beginRead and openNextDoc, which
 * take in input until a frame or an end, and messages are dispatched only up to the reader's place
 * in the stream.
 */
#include "frame_input.h"

#include <cstdio>
#include <cstring>

#include "link_auth.h"
#include "link_progress.h"
#include "varint.h"
#include "wxf_format.h"
#include "wxf_inflate.h"

namespace cvx_link {

namespace {

// Formats up to two unsigned numbers into a 160-byte buffer; snprintf cuts off any longer text.
std::string format(const char* f, unsigned long long a, unsigned long long b = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// The document header, from the first payload bytes: plain "8:" or compressed "8C:".
DocForm formOf(const uint8_t* p, size_t n) {
    // Decides as soon as the bytes allow. A first byte other than '8' is bad at once, "8:" is
    // plain and "8C:" is compressed. "8X" is bad after two bytes, while "8C" stays unknown until
    // the third byte.
    if (n >= 1 && p[0] != '8') return DocForm::bad;
    if (n >= 2 && p[1] == ':') return DocForm::plain;
    if (n >= 2 && p[1] != 'C') return DocForm::bad;
    if (n >= 3) return p[2] == ':' ? DocForm::compressed : DocForm::bad;
    return DocForm::unknown;
}

// Checks what has arrived of an expression frame, so that a document that is wrong from its
// start is refused at once rather than after the whole frame; false once the input ended.
bool checkArrived(MLINK l) {
    Input& in = l->in;
    const uint8_t* p = in.payload.data;
    size_t n = in.payload.size;
    if (in.form == DocForm::unknown) {
        in.form = formOf(p, n);
        // An undecided header is allowed only while more payload is still to come, so a frame that
        // is just "8" or "8C" is refused once it is complete.
        if (in.form == DocForm::unknown && n < in.length) return true;
        if (in.form == DocForm::bad || in.form == DocForm::unknown) {
            endInput(l, MLEMALFORMED, "expression frame without the WXF header \"8:\"", true);
            return false;
        }
        // The check restarts for each frame, just past the two header bytes.
        in.check = ExprCheck{};
        in.check.pos = 2;
    }
    if (in.form != DocForm::plain) return true;  // compressed: checked as it inflates
    std::string why;
    // Once a document has checked complete, checkSome is not run again. It gets the announced
    // length so it can tell an unfinished document from a broken one.
    Check r = in.checked ? Check::complete : checkSome(in.check, p, n, in.length, &why);
    in.checked = r == Check::complete;
    if (r == Check::malformed) {
        endInput(l, MLEMALFORMED, "malformed document: " + why, true);
        return false;
    }
    // A document that checks complete before the end of the arrived bytes has trailing bytes,
    // which are refused.
    if (r == Check::complete && in.check.pos < n) {
        endInput(l, MLEMALFORMED,
                 "malformed document: bytes after the expression at byte " +
                     std::to_string(in.check.pos),
                 true);
        return false;
    }
    return true;
}

// A plain document takes over the payload buffer without a copy; body 2 skips "8:". A compressed
// one is inflated from after "8C:", within maxFrame, and the payload is freed.
void completeExpression(MLINK l) {
    Input& in = l->in;
    if (!checkArrived(l)) return;
    auto doc = std::make_shared<Doc>();
    if (in.form == DocForm::plain) {
        doc->bytes = std::move(in.payload);
        doc->body = 2;
    } else {
        std::string why;
        int code = inflateDocument(in.payload.data + 3, in.payload.size - 3, l->maxFrame,
                                   doc->bytes, &why);
        release(in.payload);
        if (code != MLEOK) return endInput(l, code, "compressed document: " + why, true);
    }
    // Charges the buffer's capacity, which is the memory actually held; openNextDoc subtracts the
    // same amount when it takes the frame.
    in.queuedBytes += kQueueEntryCost + doc->bytes.capacity;
    in.frames.push_back(std::move(doc));
    ++in.framesReceived;
    in.state = InState::frameByte;
}

// A whole preamble, nonce or proof has arrived in in.small.
void setUpPieceArrived(MLINK l) {
    // Order of set-up: preamble, then nonce and proof only when authentication is on, then frames.
    // The default case handles the proof.
    Input& in = l->in;
    switch (in.state) {
        case InState::preamble:
            if (std::memcmp(in.small, kPreamble, sizeof kPreamble) != 0)
                return endInput(l, MLEPREAMBLE,
                                "peer sent a wrong preamble (not a Cirrovex link, or another "
                                "protocol version)",
                                true);
            if (!l->auth.on) {
                in.state = InState::frameByte;
                return;
            }
            // The state is set before the nonce is sent, so the next 32 bytes are read as the
            // peer's nonce.
            in.state = InState::nonce;
            if (!authSendNonce(l))
                endInput(l, MLEIO, "cannot make a random nonce for the link secret", true);
            return;
        case InState::nonce:
            in.state = InState::proof;
            if (!authSendProof(l, in.small))
                endInput(l, MLEIO, "cannot compute the proof of the link secret", true);
            return;
        default:
            if (!authCheckProof(l, in.small))
                return endInput(l, MLEAUTH, authFailure("its proof is wrong"), true);
            in.state = InState::frameByte;
            return;
    }
}

// New payload bytes: checked as they come, the frame completed with the last of them.
void payloadArrived(MLINK l) {
    Input& in = l->in;
    if (in.payload.size == in.length)
        completeExpression(l);
    else
        checkArrived(l);
}

void lengthDone(MLINK l) {
    Input& in = l->in;
    // The message length must be exactly 8. An expression frame's length is checked against
    // maxFrame before any payload memory is reserved.
    if (in.frame == kMessageFrame) {
        if (in.length != 8)
            return endInput(l, MLEMALFORMED,
                            format("message frame of length %llu, not 8", in.length), true);
        in.smallGot = 0;
    } else {
        if (in.length > l->maxFrame)
            return endInput(l, MLEOVERSIZE,
                            format("frame of %llu bytes above this link's limit of %llu bytes",
                                   in.length, l->maxFrame),
                            true);
        if (in.length == 0) return endInput(l, MLEMALFORMED, "empty expression frame", true);
        // Frees whatever the last frame left in the payload, then reuses the spare buffer kept by
        // recycleDoc.
        release(in.payload);
        in.form = DocForm::unknown;
        in.checked = false;
        if (in.spare.capacity) {
            in.payload = std::move(in.spare);
            in.payload.size = 0;
        }
    }
    in.state = InState::payload;
}

}  // namespace

// Only the first end is recorded; later calls return at once, so the first cause is the one
// reported.
void endInput(MLINK l, int code, const std::string& why, bool report) {
    Input& in = l->in;
    if (in.endCode != MLEOK) return;
    in.endCode = code;
    in.endText = why;
    release(in.payload);
    if (report) reportFailure(l, why);
}

// An end during the nonce or proof is an authentication failure. An end at a frame boundary, or
// before any preamble byte, is a quiet close. An end anywhere else cuts a frame short.
void endOfStream(MLINK l) {
    Input& in = l->in;
    if (in.state == InState::nonce || in.state == InState::proof)
        return endInput(l, MLEAUTH, authFailure("it closed the link"), true);
    bool clean =
        (in.state == InState::frameByte) || (in.state == InState::preamble && in.smallGot == 0);
    if (clean)
        endInput(l, MLECLOSED, "link closed by the peer", false);
    else
        endInput(l, MLEMALFORMED, "link closed by the peer in the middle of a frame", true);
}

// The caller has already read n bytes into the payload's spare capacity, so only the size moves
// on.
void directPayloadArrived(MLINK l, size_t n) {
    Input& in = l->in;
    in.payload.size += n;
    payloadArrived(l);
}

void consumeBytes(MLINK l, const uint8_t* p, size_t n) {
    Input& in = l->in;
    // Once the input has ended, the remaining bytes are left unread.
    while (n > 0 && in.endCode == MLEOK) {
        switch (in.state) {
            case InState::preamble:
            case InState::nonce:
            case InState::proof: {
                // Fixed-size set-up pieces: 8 preamble bytes, then 32 of nonce and of proof.
                size_t size = in.state == InState::preamble ? sizeof kPreamble : kNonceBytes;
                // Takes only what completes the current piece, so a piece split across reads
                // gathers in in.small.
                size_t take = std::min(n, size - in.smallGot);
                std::memcpy(in.small + in.smallGot, p, take);
                in.smallGot += take, p += take, n -= take;
                if (in.smallGot == size) {
                    in.smallGot = 0;
                    setUpPieceArrived(l);
                }
                break;
            }
            case InState::frameByte:
                in.frame = *p++, --n;
                if (in.frame != kExpressionFrame && in.frame != kMessageFrame)
                    return endInput(l, MLEMALFORMED,
                                    format("unknown frame byte 0x%02llx", in.frame), true);
                in.length = 0;
                in.lengthBytes = 0;
                in.state = InState::length;
                break;
            case InState::length: {
                uint8_t b = *p++;
                --n;
                // Seven bits per byte, least significant group first: bytes 96 01 give 0x16 | 1 <<
                // 7 = 150. The tenth byte may carry just one bit, because nine bytes already fill
                // 63 bits.
                uint64_t group = b & 0x7F;
                if (in.lengthBytes == 9 && group > 1)
                    return endInput(l, MLEMALFORMED, "frame length above 64 bits", true);
                in.length |= group << (7 * in.lengthBytes);
                ++in.lengthBytes;
                if (!(b & 0x80))
                    lengthDone(l);
                else if (in.lengthBytes == kMaxVarintBytes)
                    return endInput(l, MLEMALFORMED, "frame length varint longer than 10 bytes",
                                    true);
                break;
            }
            case InState::payload:
                if (in.frame == kMessageFrame) {
                    // The message payload gathers its 8 bytes in in.small across reads.
                    size_t take = std::min(n, 8 - in.smallGot);
                    std::memcpy(in.small + in.smallGot, p, take);
                    in.smallGot += take, p += take, n -= take;
                    if (in.smallGot == 8) {
                        int32_t code, arg;  // little-endian on every host we build for
                        std::memcpy(&code, in.small, 4);
                        std::memcpy(&arg, in.small + 4, 4);
                        // Tagged with the count of expression frames completed before it, so
                        // dispatch can place it among the frames.
                        in.messages.push_back({code, arg, in.framesReceived});
                        in.queuedBytes += kQueueEntryCost;
                        in.state = InState::frameByte;
                    }
                } else {
                    // Limited to what the frame still needs, so the bytes of the next frame stay
                    // in p for the next pass of the loop.
                    size_t take = std::min<uint64_t>(n, in.length - in.payload.size);
                    // Grows with the bytes that arrived, never with the announced length.
                    if (!reserveExact(in.payload, in.payload.size + take))
                        return endInput(l, MLEMEM, "out of memory receiving a frame", true);
                    std::memcpy(in.payload.data + in.payload.size, p, take);
                    in.payload.size += take, p += take, n -= take;
                    payloadArrived(l);
                }
                break;
        }
    }
}

// Holds back only while at least one frame is queued, so a single frame larger than kReadAhead can
// still arrive.
bool readingHeldBack(MLINK l) { return !l->in.frames.empty() && l->in.queuedBytes > kReadAhead; }

// The dispatching flag blocks reentry from a handler that calls back into the link. Each message
// is popped before its handler runs, and the loop stops if the handler is removed.
void dispatchMessages(MLINK l, uint64_t framesBeforeLimit) {
    if (!l->handler || l->dispatching) return;
    l->dispatching = true;
    auto& q = l->in.messages;
    while (!q.empty() && q.front().framesBefore <= framesBeforeLimit && l->handler) {
        Message m = q.front();
        q.pop_front();
        l->in.queuedBytes -= kQueueEntryCost;
        l->handler(l, m.code, m.arg);
    }
    l->dispatching = false;
}

// Messages up to the reader's place in the stream: those that came before the next frame not
// yet taken. Delivering ones that came after a queued frame would let an abort meant for a
// later call hit the call being served.
void dispatchAll(MLINK l) { dispatchMessages(l, l->in.framesTaken); }

// Loops until a frame is queued. Between tries it delivers messages and returns any link error or
// input end as a failure, then takes in more input with -1.
bool waitForFrame(MLINK l) {
    for (;;) {
        if (!l->in.frames.empty()) return true;
        dispatchAll(l);  // with no frame queued, every queued message is due
        if (l->err != MLEOK) return false;
        if (l->in.endCode != MLEOK) return fail(l, l->in.endCode, l->in.endText);
        takeIn(l, -1);
    }
}

// Delivers the messages that came before this frame, then advances framesTaken. With framesTaken
// 0, a message tagged 0 goes out when the first frame opens, and one tagged 1 waits for the
// second.
bool openNextDoc(MLINK l) {
    if (!waitForFrame(l)) return false;
    l->cur.doc = std::move(l->in.frames.front());
    l->in.frames.pop_front();
    l->in.queuedBytes -= kQueueEntryCost + l->cur.doc->bytes.capacity;
    l->cur.pos = l->cur.doc->body;
    l->cur.inView = false;
    l->cur.goneTo = false;
    dispatchMessages(l, l->in.framesTaken++);
    return true;
}

// Keeps the buffer as the spare only when no other holder shares the doc, the buffer is mapped, it
// is within kSpareLimit and it is larger than the current spare.
void recycleDoc(MLINK l, DocPtr& doc) {
    if (doc && doc.use_count() == 1 && doc->bytes.mapped && doc->bytes.capacity <= kSpareLimit &&
        doc->bytes.capacity > l->in.spare.capacity)
        l->in.spare = std::move(doc->bytes);
    doc.reset();
}

void dropCurrent(MLINK l) {
    recycleDoc(l, l->cur.doc);
    l->cur.inView = false;
    l->cur.goneTo = false;
}

// Takes in the input already available; only when no document is open does it wait for the next
// frame.
bool beginRead(MLINK l) {
    if (!l || l->err != MLEOK) return false;
    l->cur.goneTo = false;  // a get reads the object MLGetNext went to
    takeIn(l, 0);
    if (!l->cur.doc) return openNextDoc(l);
    dispatchAll(l);
    return l->err == MLEOK;
}

}  // namespace cvx_link

// Reports the progress of an expression frame still being received. It returns false and writes
// nothing when none is in progress or the link has ended.
bool cvxIncomingExpression(MLINK l, uint64_t* arrived, uint64_t* total) {
    if (!l || l->err != MLEOK || l->in.endCode != MLEOK) return false;
    const cvx_link::Input& in = l->in;
    if (in.state != cvx_link::InState::payload || in.frame != cvx_link::kExpressionFrame)
        return false;
    *arrived = in.payload.size;
    *total = in.length;
    return true;
}
