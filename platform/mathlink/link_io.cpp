// Moving bytes between a link and its transport. One poll loop serves both directions, so a
// side that waits to read still pushes what it owes the peer, and a side that waits to write
// still takes in what the peer sends: two peers writing large frames at each other never
// deadlock.
#include <poll.h>
#include <sys/ioctl.h>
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

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

int remaining_ms(long long deadline) {
    if (deadline < 0) return -1;
    long long left = deadline - now_ms();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool input_open(MLINK l) { return l->in_fd >= 0 && l->in.end_code == MLEOK; }

// Writes pending chunks until the transport would block.
void push_output(MLINK l) {
    auto& pending = l->out.pending;
    while (!pending.empty()) {
        OutChunk& c = pending.front();
        size_t left = c.bytes.size - c.offset;
        ssize_t w = write_some(l->out_fd, l->out_socket, c.bytes.data + c.offset, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            bool closed = errno == EPIPE || errno == ECONNRESET;
            std::string why = std::string("writing to the link failed: ") + std::strerror(errno);
            pending.clear();
            fail(l, closed ? MLECLOSED : MLEIO, closed ? "link closed by the peer" : why);
            return;
        }
        c.offset += static_cast<size_t>(w);
        if (c.offset == c.bytes.size) {
            if (c.bytes.capacity > l->out.spare.capacity) l->out.spare = std::move(c.bytes);
            pending.pop_front();
        }
    }
}

// Reads what the transport has (bounded per call, so a fast peer cannot hold us here).
bool pull_input(MLINK l) {
    Input& in = l->in;
    if (in.stage.empty()) in.stage.resize(64 * 1024);
    bool got = false;
    size_t total = 0;
    while (input_open(l) && total < (size_t{32} << 20)) {
        ssize_t r;
        uint8_t* direct = nullptr;
        size_t want = 0;
        if (in.state == InState::payload && in.frame == kExpressionFrame &&
            in.length - in.payload.size >= 16384) {
            // A large payload goes straight into its buffer, grown by what has arrived.
            int avail = 0;
            if (ioctl(l->in_fd, FIONREAD, &avail) != 0) avail = 0;
            want = std::min<uint64_t>(in.length - in.payload.size,
                                      static_cast<uint64_t>(std::max(avail, 0)));
            if (want > 0) {
                if (!reserve_exact(in.payload, in.payload.size + want)) {
                    end_input(l, MLEMEM, "out of memory receiving a frame", true);
                    return got;
                }
                direct = in.payload.data + in.payload.size;
            }
        }
        if (direct) {
            r = read(l->in_fd, direct, want);
        } else {
            r = read(l->in_fd, in.stage.data(), in.stage.size());
        }
        if (r > 0) {
            got = true;
            total += static_cast<size_t>(r);
            if (direct)
                direct_payload_arrived(l, static_cast<size_t>(r));
            else
                consume_bytes(l, in.stage.data(), static_cast<size_t>(r));
            continue;
        }
        if (r == 0) {
            end_of_stream(l);
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == ECONNRESET) {
            end_of_stream(l);
            return true;
        }
        end_input(l, MLEIO, std::string("reading the link failed: ") + std::strerror(errno), true);
        return true;
    }
    return got;
}

// One wait on the transport: returns true when input was taken in.
bool io_round(MLINK l, int wait_ms) {
    bool want_out = !l->out.pending.empty() && l->out_fd >= 0 && l->err != MLECLOSED;
    bool want_in = input_open(l);
    if (!want_in && !want_out) return false;
    pollfd fds[2];
    int n = 0, in_slot = -1, out_slot = -1;
    if (want_in) {
        fds[n] = {l->in_fd, POLLIN, 0};
        in_slot = n++;
    }
    if (want_out) {
        if (in_slot >= 0 && l->out_fd == l->in_fd) {
            fds[in_slot].events |= POLLOUT;
            out_slot = in_slot;
        } else {
            fds[n] = {l->out_fd, POLLOUT, 0};
            out_slot = n++;
        }
    }
    int r = poll(fds, n, wait_ms);
    if (r <= 0) return false;
    if (out_slot >= 0 && (fds[out_slot].revents & (POLLOUT | POLLERR | POLLHUP))) push_output(l);
    if (in_slot >= 0 && (fds[in_slot].revents & (POLLIN | POLLERR | POLLHUP))) return pull_input(l);
    return false;
}

}  // namespace

bool ensure_connected(MLINK l, bool block) {
    if (l->in_fd >= 0) return true;
    if (l->listen_fd < 0) return false;
    int fd = -1;
    std::string why;
    int code = accept_peer(l->listen_fd, block ? timeout_ms(l->timeout) : 0, &fd, &why);
    if (code != MLEOK) {
        if (block) fail(l, code, why);
        return false;
    }
    close(l->listen_fd);
    l->listen_fd = -1;
    make_nonblocking(fd);
    l->in_fd = l->out_fd = fd;
    l->in_socket = l->out_socket = true;
    start_output(l);
    return true;
}

void take_in(MLINK l, int wait_ms) {
    if (l->in_fd < 0 && !ensure_connected(l, wait_ms != 0)) return;
    long long deadline = wait_ms < 0 ? -1 : now_ms() + wait_ms;
    push_output(l);
    do {
        if (io_round(l, remaining_ms(deadline)) || !input_open(l)) return;
        if (l->err != MLEOK && !clearable(l->err)) return;
    } while (wait_ms != 0 && remaining_ms(deadline) != 0);
}

bool write_pending(MLINK l, int wait_ms) {
    if (l->out.pending.empty()) return true;
    if (l->out_fd < 0 && !ensure_connected(l, wait_ms != 0)) return false;
    long long deadline = wait_ms < 0 ? -1 : now_ms() + wait_ms;
    push_output(l);
    while (!l->out.pending.empty()) {
        if (l->err == MLECLOSED || l->err == MLEIO) return false;
        int left = remaining_ms(deadline);
        if (wait_ms >= 0 && left == 0) return false;
        io_round(l, left);
    }
    return true;
}

void start_output(MLINK l) {
    if (l->out.preamble_sent) return;
    l->out.preamble_sent = true;
    OutChunk c;
    append(c.bytes, kPreamble, sizeof kPreamble);
    l->out.pending.push_front(std::move(c));
    push_output(l);
}

}  // namespace cvx_link
