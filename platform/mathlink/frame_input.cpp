#include "frame_input.h"

#include <cstdio>
#include <cstring>

#include "varint.h"
#include "wxf_inflate.h"

namespace cvx_link {

namespace {

std::string format(const char* f, unsigned long long a, unsigned long long b = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

void complete_expression(MLINK l) {
    Input& in = l->in;
    auto doc = std::make_shared<Doc>();
    const uint8_t* p = in.payload.data;
    size_t n = in.payload.size;
    std::string why;
    if (n >= 2 && p[0] == '8' && p[1] == ':') {
        doc->bytes = std::move(in.payload);
        doc->body = 2;
    } else if (n >= 3 && p[0] == '8' && p[1] == 'C' && p[2] == ':') {
        int code = inflate_document(p + 3, n - 3, l->max_frame, doc->bytes, &why);
        release(in.payload);
        if (code != MLEOK) return end_input(l, code, "compressed document: " + why, true);
    } else {
        return end_input(l, MLEMALFORMED, "expression frame without the WXF header \"8:\"", true);
    }
    if (!check_body(doc->bytes.data, doc->bytes.size, doc->body, &why))
        return end_input(l, MLEMALFORMED, "malformed document: " + why, true);
    in.frames.push_back(std::move(doc));
    ++in.frames_received;
    in.state = InState::frame_byte;
}

void length_done(MLINK l) {
    Input& in = l->in;
    if (in.frame == kMessageFrame) {
        if (in.length != 8)
            return end_input(l, MLEMALFORMED,
                             format("message frame of length %llu, not 8", in.length), true);
        in.small_got = 0;
    } else {
        if (in.length > l->max_frame)
            return end_input(l, MLEOVERSIZE,
                             format("frame of %llu bytes above this link's limit of %llu bytes",
                                    in.length, l->max_frame),
                             true);
        if (in.length == 0) return end_input(l, MLEMALFORMED, "empty expression frame", true);
        release(in.payload);
        if (in.spare.capacity) {
            in.payload = std::move(in.spare);
            in.payload.size = 0;
        }
    }
    in.state = InState::payload;
}

}  // namespace

void end_input(MLINK l, int code, const std::string& why, bool report) {
    Input& in = l->in;
    if (in.end_code != MLEOK) return;
    in.end_code = code;
    in.end_text = why;
    release(in.payload);
    if (report) {
        std::fprintf(stderr, "cirrovex link: %s\n", why.c_str());
        std::fflush(stderr);
    }
}

void end_of_stream(MLINK l) {
    Input& in = l->in;
    bool clean =
        (in.state == InState::frame_byte) || (in.state == InState::preamble && in.small_got == 0);
    if (clean)
        end_input(l, MLECLOSED, "link closed by the peer", false);
    else
        end_input(l, MLEMALFORMED, "link closed by the peer in the middle of a frame", true);
}

void direct_payload_arrived(MLINK l, size_t n) {
    Input& in = l->in;
    in.payload.size += n;
    if (in.payload.size == in.length) complete_expression(l);
}

void consume_bytes(MLINK l, const uint8_t* p, size_t n) {
    Input& in = l->in;
    while (n > 0 && in.end_code == MLEOK) {
        switch (in.state) {
            case InState::preamble: {
                size_t take = std::min(n, sizeof kPreamble - in.small_got);
                std::memcpy(in.small + in.small_got, p, take);
                in.small_got += take, p += take, n -= take;
                if (in.small_got == sizeof kPreamble) {
                    if (std::memcmp(in.small, kPreamble, sizeof kPreamble) != 0)
                        return end_input(l, MLEPREAMBLE,
                                         "peer sent a wrong preamble (not a Cirrovex link, or "
                                         "another protocol version)",
                                         true);
                    in.state = InState::frame_byte;
                }
                break;
            }
            case InState::frame_byte:
                in.frame = *p++, --n;
                if (in.frame != kExpressionFrame && in.frame != kMessageFrame)
                    return end_input(l, MLEMALFORMED,
                                     format("unknown frame byte 0x%02llx", in.frame), true);
                in.length = 0;
                in.length_bytes = 0;
                in.state = InState::length;
                break;
            case InState::length: {
                uint8_t b = *p++;
                --n;
                uint64_t group = b & 0x7F;
                if (in.length_bytes == 9 && group > 1)
                    return end_input(l, MLEMALFORMED, "frame length above 64 bits", true);
                in.length |= group << (7 * in.length_bytes);
                ++in.length_bytes;
                if (!(b & 0x80))
                    length_done(l);
                else if (in.length_bytes == kMaxVarintBytes)
                    return end_input(l, MLEMALFORMED, "frame length varint longer than 10 bytes",
                                     true);
                break;
            }
            case InState::payload:
                if (in.frame == kMessageFrame) {
                    size_t take = std::min(n, 8 - in.small_got);
                    std::memcpy(in.small + in.small_got, p, take);
                    in.small_got += take, p += take, n -= take;
                    if (in.small_got == 8) {
                        int32_t code, arg;  // little-endian on every host we build for
                        std::memcpy(&code, in.small, 4);
                        std::memcpy(&arg, in.small + 4, 4);
                        in.messages.push_back({code, arg, in.frames_received});
                        in.state = InState::frame_byte;
                    }
                } else {
                    size_t take = std::min<uint64_t>(n, in.length - in.payload.size);
                    // Grows with the bytes that arrived, never with the announced length.
                    if (!reserve_exact(in.payload, in.payload.size + take))
                        return end_input(l, MLEMEM, "out of memory receiving a frame", true);
                    std::memcpy(in.payload.data + in.payload.size, p, take);
                    in.payload.size += take, p += take, n -= take;
                    if (in.payload.size == in.length) complete_expression(l);
                }
                break;
        }
    }
}

void dispatch_messages(MLINK l, uint64_t frames_before_limit) {
    if (!l->handler || l->dispatching) return;
    l->dispatching = true;
    auto& q = l->in.messages;
    while (!q.empty() && q.front().frames_before <= frames_before_limit && l->handler) {
        Message m = q.front();
        q.pop_front();
        l->handler(l, m.code, m.arg);
    }
    l->dispatching = false;
}

// Messages up to the reader's place in the stream: those that came before the next frame not
// yet taken. Delivering ones that came after a queued frame would let an abort meant for a
// later call hit the call being served.
void dispatch_all(MLINK l) { dispatch_messages(l, l->in.frames_taken); }

bool wait_for_frame(MLINK l) {
    for (;;) {
        if (!l->in.frames.empty()) return true;
        dispatch_all(l);  // with no frame queued, every queued message is due
        if (l->err != MLEOK) return false;
        if (l->in.end_code != MLEOK) return fail(l, l->in.end_code, l->in.end_text);
        take_in(l, -1);
    }
}

bool open_next_doc(MLINK l) {
    if (!wait_for_frame(l)) return false;
    l->cur.doc = std::move(l->in.frames.front());
    l->in.frames.pop_front();
    l->cur.pos = l->cur.doc->body;
    l->cur.in_view = false;
    dispatch_messages(l, l->in.frames_taken++);
    return true;
}

void recycle_doc(MLINK l, DocPtr& doc) {
    if (doc && doc.use_count() == 1 && doc->bytes.mapped &&
        doc->bytes.capacity > l->in.spare.capacity)
        l->in.spare = std::move(doc->bytes);
    doc.reset();
}

void drop_current(MLINK l) {
    recycle_doc(l, l->cur.doc);
    l->cur.in_view = false;
}

bool begin_read(MLINK l) {
    if (!l || l->err != MLEOK) return false;
    take_in(l, 0);
    if (!l->cur.doc) return open_next_doc(l);
    dispatch_all(l);
    return l->err == MLEOK;
}

}  // namespace cvx_link
