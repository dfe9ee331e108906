// Moving bytes between a link and its transport. One poll loop serves both directions, so a
// side that waits to read still pushes what it owes the peer, and a side that waits to write
// still takes in what the peer sends: two peers writing large frames at each other never
// deadlock.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frame_input.h"
#include "link_internal.h"
#include "transport.h"

namespace cvx_link {

namespace {

// Flushing waits for a peer that reads, not for one that has stopped: a peer that took
// nothing for this long is behind, and its bytes go out as it reads. Closing, the last chance
// to deliver, is more patient.
constexpr long long kPatienceMs = 50;
constexpr int kCloseStallMs = 1000;

bool inputOpen(MLINK l) { return l->inFd >= 0 && l->in.endCode == MLEOK; }
// Input is open and the queue has room for more.
bool mayRead(MLINK l) { return inputOpen(l) && !readingHeldBack(l); }

// True when the next pending chunk may go out: set-up bytes always; frames only once an
// authenticated link's peer has proved the secret, so an impersonator is sent nothing else.
bool nextChunkMayGo(MLINK l) {
    const auto& pending = l->out.pending;
    return !pending.empty() && l->outFd >= 0 &&
           (pending.front().setUp || !l->auth.on || l->auth.proven);
}

// Writes pending chunks until the transport would block.
void pushOutput(MLINK l) {
    auto& pending = l->out.pending;
    while (nextChunkMayGo(l)) {
        OutChunk& c = pending.front();
        size_t left = c.bytes.size - c.offset;
        ssize_t w = writeSome(l->outFd, l->outSocket, c.bytes.data + c.offset, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            bool closed = errno == EPIPE || errno == ECONNRESET;
            std::string why = std::string("writing to the link failed: ") + std::strerror(errno);
            pending.clear();
            l->out.queued = 0;
            fail(l, closed ? MLECLOSED : MLEIO, closed ? "link closed by the peer" : why);
            return;
        }
        c.offset += static_cast<size_t>(w);
        l->out.queued -= static_cast<uint64_t>(w);
        l->out.lastProgressMs = nowMs();
        if (c.offset == c.bytes.size) {
            // Kept for the next expression, so that a run of large replies (frames of
            // GetFrame[]) allocates nothing; but a buffer above kSpareLimit that a reply
            // used less than half of (a small one after a large one) goes back to the system.
            const bool farAbove =
                c.bytes.capacity > kSpareLimit && c.bytes.capacity / 2 > c.bytes.size;
            if (!farAbove && c.bytes.capacity > l->out.spare.capacity)
                l->out.spare = std::move(c.bytes);
            pending.pop_front();
        }
    }
}

// Reads what the transport has (bounded per call, so a fast peer cannot hold us here).
bool pullInput(MLINK l) {
    Input& in = l->in;
    if (in.stage.empty()) in.stage.resize(64 * 1024);
    bool got = false;
    size_t total = 0;
    while (mayRead(l) && total < (size_t{32} << 20)) {
        ssize_t r;
        uint8_t* direct = nullptr;
        size_t want = 0;
        if (in.state == InState::payload && in.frame == kExpressionFrame &&
            in.length - in.payload.size >= 16384) {
            // A large payload goes straight into its buffer, grown by what has arrived.
            int avail = 0;
            if (ioctl(l->inFd, FIONREAD, &avail) != 0) avail = 0;
            want = std::min<uint64_t>(in.length - in.payload.size,
                                      static_cast<uint64_t>(std::max(avail, 0)));
            if (want > 0) {
                if (!reserveExact(in.payload, in.payload.size + want)) {
                    endInput(l, MLEMEM, "out of memory receiving a frame", true);
                    return got;
                }
                direct = in.payload.data + in.payload.size;
            }
        }
        if (direct) {
            r = read(l->inFd, direct, want);
        } else {
            r = read(l->inFd, in.stage.data(), in.stage.size());
        }
        if (r > 0) {
            got = true;
            total += static_cast<size_t>(r);
            in.bytesIn += static_cast<uint64_t>(r);
            if (direct)
                directPayloadArrived(l, static_cast<size_t>(r));
            else
                consumeBytes(l, in.stage.data(), static_cast<size_t>(r));
            continue;
        }
        if (r == 0) {
            endOfStream(l);
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == ECONNRESET) {
            endOfStream(l);
            return true;
        }
        endInput(l, MLEIO, std::string("reading the link failed: ") + std::strerror(errno), true);
        return true;
    }
    return got;
}

// One wait on the transport: returns true when input was taken in.
bool ioRound(MLINK l, int waitMs) {
    bool wantOut = nextChunkMayGo(l) && l->err != MLECLOSED;
    bool wantIn = mayRead(l);
    if (!wantIn && !wantOut) return false;
    pollfd fds[2];
    int n = 0, inSlot = -1, outSlot = -1;
    if (wantIn) {
        fds[n] = {l->inFd, POLLIN, 0};
        inSlot = n++;
    }
    if (wantOut) {
        if (inSlot >= 0 && l->outFd == l->inFd) {
            fds[inSlot].events |= POLLOUT;
            outSlot = inSlot;
        } else {
            fds[n] = {l->outFd, POLLOUT, 0};
            outSlot = n++;
        }
    }
    int r = poll(fds, n, waitMs);
    if (r <= 0) return false;
    if (outSlot >= 0 && (fds[outSlot].revents & (POLLOUT | POLLERR | POLLHUP))) pushOutput(l);
    if (inSlot >= 0 && (fds[inSlot].revents & (POLLIN | POLLERR | POLLHUP))) return pullInput(l);
    return false;
}

}  // namespace

bool ensureConnected(MLINK l, int waitMs) {
    if (l->inFd >= 0) return true;
    if (l->listenFd < 0) return false;
    int fd = -1;
    std::string why;
    int code = acceptPeer(l->listenFd, waitMs, &fd, &why);
    if (code != MLEOK) {
        if (waitMs != 0) fail(l, code, why);
        return false;
    }
    close(l->listenFd);
    l->listenFd = -1;
    makeNonblocking(fd);
    l->inFd = l->outFd = fd;
    l->inSocket = l->outSocket = true;
    startOutput(l);
    return true;
}

void takeIn(MLINK l, int waitMs) {
    if (l->inFd < 0 && !ensureConnected(l, waitMs == 0 ? 0 : timeoutMs(l->timeout))) return;
    long long deadline = waitMs < 0 ? -1 : nowMs() + waitMs;
    pushOutput(l);
    do {
        if (ioRound(l, msUntil(deadline)) || !mayRead(l)) return;
        if (l->err != MLEOK && !clearable(l->err)) return;
    } while (waitMs != 0 && msUntil(deadline) != 0);
}

bool writePending(MLINK l, int waitMs, uint64_t downTo) {
    if (l->out.queued <= downTo) return true;
    if (l->outFd < 0 && !ensureConnected(l, waitMs == 0 ? 0 : timeoutMs(l->timeout))) return false;
    long long deadline = waitMs < 0 ? -1 : nowMs() + waitMs;
    pushOutput(l);
    while (l->out.queued > downTo) {
        if (l->err == MLECLOSED || l->err == MLEIO) return false;
        int left = msUntil(deadline);
        if (waitMs >= 0 && left == 0) return false;
        if (!ioRound(l, left) && !mayRead(l) && !nextChunkMayGo(l)) return false;
    }
    return true;
}

void noteQueued(MLINK l, uint64_t n) {
    if (l->out.queued == 0) l->out.lastProgressMs = nowMs();  // patience starts afresh
    l->out.queued += n;
}

bool writeWhilePeerReads(MLINK l, uint64_t downTo) {
    if (l->out.queued <= downTo) return true;
    if (l->outFd < 0 && !ensureConnected(l, 0)) return true;
    pushOutput(l);
    while (l->out.queued > downTo && nextChunkMayGo(l)) {
        long long patience = l->out.lastProgressMs + kPatienceMs - nowMs();
        if (patience <= 0) break;
        ioRound(l, static_cast<int>(patience));
        if (l->err != MLEOK && !clearable(l->err)) return false;
    }
    return true;
}

void drainOnClose(MLINK l) {
    if (l->outFd < 0 || l->out.pending.empty()) return;
    int stall = std::min(kCloseStallMs, timeoutMs(l->timeout));
    long long deadline = nowMs() + timeoutMs(l->timeout);
    while (l->out.queued > 0 && msUntil(deadline) != 0) {
        uint64_t before = l->out.queued;
        writePending(l, std::min(stall, msUntil(deadline)));
        if (l->out.queued >= before) return;  // the peer read nothing: give it up
    }
}

void lingerOnClose(MLINK l) {
    // Closing a socket with bytes of the peer's still unread makes the system reset the
    // connection, and the reset can throw away the answers the peer has not read yet: those to
    // the calls that came before the bad frame. So what the peer still sends is read and dropped
    // while the answers go out, the write side is shut after the last of them, and the socket
    // is closed once the peer closes its end or goes quiet, or after a second at most.
    const int end = l->in.endCode;
    if (l->inFd < 0 || !l->inSocket || end == MLEOK || end == MLECLOSED) return;
    constexpr int kQuietMs = 200;
    const long long deadline = nowMs() + std::min(kCloseStallMs, timeoutMs(l->timeout));
    long long lastInput = nowMs();
    bool shut = false;
    uint8_t sink[16384];
    for (;;) {
        pushOutput(l);
        const bool owed = nextChunkMayGo(l);
        if (!owed && !shut && l->outFd == l->inFd) {
            shutdown(l->inFd, SHUT_WR);
            shut = true;
        }
        const int wait = std::min<long long>(msUntil(deadline), lastInput + kQuietMs - nowMs());
        if (wait <= 0) return;
        pollfd fds[2] = {{l->inFd, POLLIN, 0}, {l->outFd, POLLOUT, 0}};
        if (owed && l->outFd == l->inFd) fds[0].events |= POLLOUT;
        const int r = poll(fds, owed && l->outFd != l->inFd ? 2 : 1, wait);
        if (r < 0 && errno != EINTR) return;
        if (r <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(l->inFd, sink, sizeof sink);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return;  // the peer closed its end (or the socket failed): nothing to reset
        if (n > 0) lastInput = nowMs();
    }
}

void queueSetUp(MLINK l, const uint8_t* bytes, size_t n) {
    OutChunk c;
    append(c.bytes, bytes, n);
    c.setUp = true;
    // After the set-up bytes already queued, before any frame (none of which has gone out).
    auto& pending = l->out.pending;
    auto at = pending.begin();
    while (at != pending.end() && at->setUp) ++at;
    pending.insert(at, std::move(c));
    noteQueued(l, n);
    pushOutput(l);
}

void startOutput(MLINK l) {
    if (l->out.preambleSent) return;
    l->out.preambleSent = true;
    queueSetUp(l, kPreamble, sizeof kPreamble);
}

bool setUpDone(MLINK l) {
    InState s = l->in.state;
    return s != InState::preamble && s != InState::nonce && s != InState::proof;
}

}  // namespace cvx_link
