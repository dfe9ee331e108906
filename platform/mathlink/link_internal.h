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
    int lastCode = 0;      // most recent error of an open or a link of this environment
    std::string lastText;  // its detailed text, returned by MLErrorString for that code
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
    uint64_t framesBefore;  // expression frames received before this message
};

// preamble, then with authentication the peer's nonce and proof, then frames.
enum class InState : uint8_t { preamble, nonce, proof, frameByte, length, payload };
enum class DocForm : uint8_t { unknown, plain, compressed, bad };

struct Input {
    InState state = InState::preamble;
    uint8_t frame = 0;
    uint64_t length = 0;
    int lengthBytes = 0;
    ByteBuffer payload;  // expression payload as it arrives
    DocForm form = DocForm::unknown;
    ExprCheck check;       // how far the payload of a plain document has been checked
    bool checked = false;  // the whole expression has been checked
    ByteBuffer spare;      // a finished frame's buffer (at most kSpareLimit), reused for the next
    uint8_t small[32] = {};
    size_t smallGot = 0;  // preamble, nonce, proof or message bytes so far
    std::deque<DocPtr> frames;
    std::deque<Message> messages;
    uint64_t queuedBytes = 0;  // memory the queued frames and messages hold (queueCost)
    uint64_t framesReceived = 0, framesTaken = 0;
    uint64_t bytesIn = 0;  // read from the transport so far (MLReadyParallel: did any arrive)
    int endCode = 0;       // set once the stream ended (closed) or broke; takes effect when drained
    std::string endText;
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
    bool inView = false;
    bool goneTo = false;  // MLGetNext went to the object at the cursor and nothing has read it
    ArrayView view;
};

struct OutLevel {
    uint64_t owed;
    uint8_t kind;  // tok::function, tok::assoc or tok::rule
};

struct OutChunk {
    ByteBuffer bytes;
    size_t offset = 0;   // first byte not yet written
    bool setUp = false;  // preamble, nonce or proof: goes out before any frame
};

enum class Pieces : uint8_t { none, announced, open };

struct Output {
    ByteBuffer doc;  // kFrameRoom bytes of room for the frame header, then "8:" and tokens
    std::vector<OutLevel> stack;
    bool open = false;  // a top-level expression is being built
    Pieces pieces = Pieces::none;
    uint64_t pieceBytesLeft = 0;
    std::deque<OutChunk> pending;  // complete frames not yet on the transport
    uint64_t queued = 0;           // their bytes not yet written
    long long lastProgressMs = 0;  // when the peer last took bytes (or the queue last filled)
    ByteBuffer spare;              // a written frame's buffer, reused for the next expression
    bool preambleSent = false;
};

// Above this many bytes owed to the peer, the reading side holds back new expressions (MLReady
// says none is ready, MLNextPacket waits for the peer to read), so replies to a peer that has
// stopped reading never pile up without bound.
constexpr uint64_t kBacklog = uint64_t{4} << 20;

// Read-ahead: while the frames and messages taken in but not yet read hold more than this, the
// link reads nothing more from its transport, so a peer that sends faster than the program reads
// is stopped by the transport's own flow control instead of filling memory. Each queued entry
// costs its buffer plus kQueueEntryCost (bookkeeping), so a flood of tiny frames is counted too.
constexpr uint64_t kReadAhead = uint64_t{4} << 20;
constexpr uint64_t kQueueEntryCost = 128;

// A finished frame's buffer is kept for the next frame only up to this size. A larger one (a
// volume) goes back to the system once read: kept, it would sit beside the copy the program
// made of it for as long as the link lives.
constexpr size_t kSpareLimit = size_t{4} << 20;

// Proof of the shared secret on a TCPIP link (link_auth.cpp).
struct Auth {
    bool on = false;
    bool listening = false;  // our role: the side that listened or the side that connected
    std::string secret;
    uint8_t ownNonce[32] = {};
    uint8_t expected[32] = {};  // the proof the peer must send
    bool proven = false;        // the peer's proof checked
};
constexpr size_t kFrameRoom = 1 + 10;

enum class Protocol : uint8_t { tcpip, local, pipes };

}  // namespace cvx_link

struct cvx_mlink {
    MLENV env = nullptr;
    int inFd = -1, outFd = -1, listenFd = -1;
    bool inSocket = false, outSocket = false;
    cvx_link::Protocol protocol = cvx_link::Protocol::tcpip;
    std::string name;       // what MLLinkName reports
    std::string localPath;  // a Local socket this link created, removed on close
    uint64_t maxFrame = 0;
    double timeout = 30;
    cvx_link::Auth auth;
    cvx_link::Input in;
    cvx_link::Cursor cur;
    cvx_link::Output out;
    int err = MLEOK;
    std::string errText;
    bool reported = false;  // a line about this link's failure is on stderr
    MLMessageHandler handler = nullptr;
    bool dispatching = false;
    std::vector<std::pair<const void*, cvx_link::DocPtr>> lent;  // arrays lent out of a frame
};

namespace cvx_link {

// ---- errors (link_errors.cpp)
int fail(MLINK l, int code, std::string text);  // sets the link's error; returns 0
bool clearable(int code);
const char* errorText(int code);
void recordEnvError(MLENV env, int code, const std::string& text);
// One line "cirrovex link: why" on stderr, once per link: whoever drives the program sees why
// the link died.
void reportFailure(MLINK l, const std::string& why);

// ---- moving bytes between the link and its transport (link_io.cpp)
// Accepts the peer of a listening link, waiting at most waitMs (-1: for ever).
bool ensureConnected(MLINK l, int waitMs);
// Takes in what the transport has, waiting at most waitMs (-1: until something arrives).
void takeIn(MLINK l, int waitMs);
// Pushes queued bytes out until at most `downTo` are left, waiting at most waitMs (-1: as long
// as it takes); false when they could not all go.
bool writePending(MLINK l, int waitMs, uint64_t downTo = 0);
// On close: sends what is still queued while the peer keeps reading it, giving up once it has
// read nothing for a second, and in any case after the link timeout.
void drainOnClose(MLINK l);
// On close, when the input broke while the peer was still sending (a frame above the limit, a
// malformed one): see link_io.cpp.
void lingerOnClose(MLINK l);
// Counts n more bytes queued for the peer.
void noteQueued(MLINK l, uint64_t n);
// Pushes queued bytes out until at most `downTo` are left, waiting while the peer reads them
// but not for a peer that has read nothing for a moment (kPatienceMs): the rest goes out as it
// reads, from later calls on the link. False only when the link failed.
bool writeWhilePeerReads(MLINK l, uint64_t downTo);
// Queues connection set-up bytes (preamble, nonce, proof) ahead of every frame.
void queueSetUp(MLINK l, const uint8_t* bytes, size_t n);
void startOutput(MLINK l);  // queues this side's preamble
// The peer's preamble (and, on an authenticated link, its proof) has been received.
bool setUpDone(MLINK l);

// ---- the queue of received frames and messages (frame_input.cpp)
// True while the queue is past kReadAhead: nothing more is read until the reader takes frames.
// Only with a frame queued, so that a reader waiting for one is never held back.
bool readingHeldBack(MLINK l);
void dispatchMessages(MLINK l, uint64_t framesBeforeLimit);
void dispatchAll(MLINK l);  // all that came before the next untaken frame
// Blocks until a frame is queued or the input has ended; false at the end (error set).
bool waitForFrame(MLINK l);
// Makes the next queued frame the current expression, delivering the messages before it.
bool openNextDoc(MLINK l);
// Start of a reading operation: fails on an error set, takes in, delivers messages and opens
// the next expression when none is current.
bool beginRead(MLINK l);
// Lets go of the current expression: its buffer, once nobody holds it, is kept for the next frame
// (up to kSpareLimit) or given back.
void dropCurrent(MLINK l);
void recycleDoc(MLINK l, DocPtr& doc);

// ---- building outgoing frames (frame_output.cpp)
void queueChunk(MLINK l, const uint8_t* bytes, size_t n);
bool beginItem(MLINK l);
void endItem(MLINK l);
bool outBytes(MLINK l, const void* bytes, size_t n);
bool outTokenWithLength(MLINK l, uint8_t token, const void* bytes, size_t n);
bool outVarint(MLINK l, uint64_t v);
void discardPartialOutput(MLINK l);

// ---- single tokens (expr_put.cpp)
bool putText(MLINK l, uint8_t token, const char* text, const char* what);
bool putInt64(MLINK l, int64_t v);  // the smallest integer token
bool putContainer(MLINK l, uint8_t token, int64_t count, uint64_t owed);
bool putRaw(MLINK l, const uint8_t* token, size_t n);  // one complete token as it stands

}  // namespace cvx_link
