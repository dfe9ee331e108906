// The inside of a link: transport descriptors, the incoming frame queue, the read cursor, the
// outgoing expression under construction, and the error state. Plain data; the operations
// live in the files named after what they do.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "byte_buffer.h"
#include "mathlink.h"
#include "wxf_format.h"

struct cvx_mlenv {
    int last_code = 0;      // most recent error of an open or a link of this environment
    std::string last_text;  // its detailed text, returned by MLErrorString for that code
};

namespace cvx_link {

constexpr uint8_t kPreamble[8] = {0x43, 0x56, 0x58, 0x4C, 0x49, 0x4E, 0x4B, 0x01};
constexpr uint8_t kExpressionFrame = 0x45, kMessageFrame = 0x4D;

// One received top-level expression, checked and uncompressed; tokens start at `body`.
struct Doc {
    ByteBuffer bytes;
    size_t body = 0;
};
using DocPtr = std::shared_ptr<Doc>;

struct Message {
    int code, arg;
    uint64_t frames_before;  // expression frames received before this message
};

enum class InState : uint8_t { preamble, frame_byte, length, payload };

struct Input {
    InState state = InState::preamble;
    uint8_t frame = 0;
    uint64_t length = 0;
    int length_bytes = 0;
    ByteBuffer payload;  // expression payload as it arrives
    ByteBuffer spare;    // a finished frame's buffer, reused so large frames skip fresh pages
    uint8_t small[16] = {};
    size_t small_got = 0;  // preamble or message bytes so far
    std::deque<DocPtr> frames;
    std::deque<Message> messages;
    uint64_t frames_received = 0, frames_taken = 0;
    int end_code = 0;  // set once the stream ended (closed) or broke; takes effect when drained
    std::string end_text;
    std::vector<uint8_t> stage;
};

// Reading a packed or numeric array element by element, as the nested Lists it stands for.
struct ArrayView {
    ArrayHeader h;
    uint64_t flat = 0;  // next element
    int depth = 0;      // List levels entered
    uint64_t remaining[kMaxRank] = {};
};

struct Cursor {
    DocPtr doc;  // null between top-level expressions
    size_t pos = 0;
    bool in_view = false;
    ArrayView view;
};

struct OutLevel {
    uint64_t owed;
    uint8_t kind;  // tok::function, tok::assoc or tok::rule
};

struct OutChunk {
    ByteBuffer bytes;
    size_t offset = 0;  // first byte not yet written
};

enum class Pieces : uint8_t { none, announced, open };

struct Output {
    ByteBuffer doc;  // kFrameRoom bytes of room for the frame header, then "8:" and tokens
    std::vector<OutLevel> stack;
    bool open = false;  // a top-level expression is being built
    Pieces pieces = Pieces::none;
    uint64_t piece_bytes_left = 0;
    std::deque<OutChunk> pending;  // complete frames not yet on the transport
    ByteBuffer spare;              // a written frame's buffer, reused for the next expression
    bool preamble_sent = false;
};
constexpr size_t kFrameRoom = 1 + 10;

enum class Protocol : uint8_t { tcpip, local, pipes };

}  // namespace cvx_link

struct cvx_mlink {
    MLENV env = nullptr;
    int in_fd = -1, out_fd = -1, listen_fd = -1;
    bool in_socket = false, out_socket = false;
    cvx_link::Protocol protocol = cvx_link::Protocol::tcpip;
    std::string name;        // what MLLinkName reports
    std::string local_path;  // a Local socket this link created, removed on close
    uint64_t max_frame = 0;
    double timeout = 30;
    cvx_link::Input in;
    cvx_link::Cursor cur;
    cvx_link::Output out;
    int err = MLEOK;
    std::string err_text;
    MLMessageHandler handler = nullptr;
    bool dispatching = false;
    std::vector<std::pair<const void*, cvx_link::DocPtr>> lent;  // arrays lent out of a frame
};

namespace cvx_link {

// ---- errors (link_errors.cpp)
int fail(MLINK l, int code, std::string text);  // sets the link's error; returns 0
bool clearable(int code);
const char* error_text(int code);
void record_env_error(MLENV env, int code, const std::string& text);

// ---- incoming frames and messages (frame_input.cpp)
// Takes in what the transport has, waiting at most timeout_ms (-1: until something arrives).
void take_in(MLINK l, int timeout_ms);
void dispatch_messages(MLINK l, uint64_t frames_before_limit);
void dispatch_all(MLINK l);  // all that came before the next untaken frame
// Blocks until a frame is queued or the input has ended; false at the end (error set).
bool wait_for_frame(MLINK l);
// Makes the next queued frame the current expression, delivering the messages before it.
bool open_next_doc(MLINK l);
// Start of a reading operation: fails on an error set, takes in, delivers messages and opens
// the next expression when none is current.
bool begin_read(MLINK l);
// Lets go of the current expression (keeping its buffer for the next frame if nobody holds it).
void drop_current(MLINK l);
void recycle_doc(MLINK l, DocPtr& doc);

// ---- outgoing (frame_output.cpp)
bool ensure_connected(MLINK l, bool block);
// Pushes complete frames out, waiting at most wait_ms (-1: until all are written).
bool write_pending(MLINK l, int wait_ms);
void queue_chunk(MLINK l, const uint8_t* bytes, size_t n);
bool begin_item(MLINK l);
void end_item(MLINK l);
bool out_bytes(MLINK l, const void* bytes, size_t n);
bool out_token_with_length(MLINK l, uint8_t token, const void* bytes, size_t n);
bool out_varint(MLINK l, uint64_t v);
void discard_partial_output(MLINK l);

// ---- single tokens (expr_put.cpp)
bool put_text(MLINK l, uint8_t token, const char* text, const char* what);
bool put_int64(MLINK l, int64_t v);  // the smallest integer token
bool put_container(MLINK l, uint8_t token, int64_t count, uint64_t owed);
bool put_raw(MLINK l, const uint8_t* token, size_t n);  // one complete token as it stands

}  // namespace cvx_link
