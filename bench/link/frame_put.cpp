// A frame leaving over the link: the 1024 x 1024 x 4 bytes GetFrame[] answers, put as a
// numeric array of bytes (MLPutByteArray) and flushed, over a socketpair and over TCP
// loopback, while the peer reads. Two figures per transport: the writer's (from the put to
// the flush returning, the peer draining the socket as raw bytes) and the whole transfer (to
// the peer's MLGetByteArray returning), each the median of several frames, against a plain
// memcpy of the same bytes in the same run.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link_pairs.h"
#include "mathlink.h"

namespace {

constexpr int kWidth = 1024, kHeight = 1024;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 4;
constexpr int kReps = 15;

using Clock = std::chrono::steady_clock;

double gbPerS(double seconds) { return kBytes / seconds / 1e9; }

size_t varintBytes(size_t v) {
    size_t n = 1;
    while (v >= 0x80) v >>= 7, ++n;
    return n;
}

// The frame on the wire: 'E', the payload's length, then "8:", the numeric array's form,
// element type, rank and dimensions, and the bytes.
size_t wireBytes() {
    const size_t payload = 2 + 3 + 2 * varintBytes(1024) + varintBytes(4) + kBytes;
    return 1 + varintBytes(payload) + payload;
}

void putFrame(MLINK writer, const std::vector<unsigned char>& frame) {
    const int dims[3] = {kHeight, kWidth, 4};
    if (!MLPutByteArray(writer, frame.data(), dims, nullptr, 3) || !MLFlush(writer))
        std::fprintf(stderr, "put failed: %s\n", MLErrorMessage(writer)), std::exit(1);
}

// Seconds from the put to the flush returning, the peer's socket drained as raw bytes.
double writerSeconds(MLINK writer, int peerFd, const std::vector<unsigned char>& frame) {
    std::vector<double> times;
    std::vector<char> sink(1 << 20);
    for (int rep = 0; rep < kReps; ++rep) {
        size_t got = 0;
        std::thread drain([&] {
            // The link made the descriptor non-blocking: wait for each piece.
            pollfd fd{peerFd, POLLIN, 0};
            while (got < wireBytes() && poll(&fd, 1, 10000) == 1) {
                const ssize_t n = recv(peerFd, sink.data(), sink.size(), 0);
                if (n > 0)
                    got += static_cast<size_t>(n);
                else if (n == 0 || errno != EAGAIN)
                    break;
            }
        });
        const auto t0 = Clock::now();
        putFrame(writer, frame);
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        drain.join();
        if (got != wireBytes()) std::fprintf(stderr, "drained %zu bytes\n", got), std::exit(1);
    }
    return median(times);
}

// Seconds from the put to the peer's MLGetByteArray returning.
double transferSeconds(MLINK writer, MLINK reader, const std::vector<unsigned char>& frame) {
    std::vector<double> times;
    for (int rep = 0; rep < kReps; ++rep) {
        const auto t0 = Clock::now();
        std::thread put([&] { putFrame(writer, frame); });
        unsigned char* data = nullptr;
        int *dims = nullptr, depth = 0;
        char** heads = nullptr;
        if (!MLGetByteArray(reader, &data, &dims, &heads, &depth))
            std::fprintf(stderr, "get failed: %s\n", MLErrorMessage(reader)), std::exit(1);
        put.join();
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (rep == 0 && (depth != 3 || std::memcmp(data, frame.data(), kBytes) != 0))
            std::fprintf(stderr, "the frame differs\n"), std::exit(1);
        MLReleaseByteArray(reader, data, dims, heads, depth);
        MLNewPacket(reader);
    }
    return median(times);
}

void report(const char* transport, MLINK writer, MLINK reader, int readerFd,
            const std::vector<unsigned char>& frame) {
    const double put = gbPerS(writerSeconds(writer, readerFd, frame));
    const double whole = gbPerS(transferSeconds(writer, reader, frame));
    std::printf("%-13s put and flush %5.2f GB/s   to MLGetByteArray %5.2f GB/s\n", transport, put,
                whole);
}

}  // namespace

int main() {
    std::vector<unsigned char> frame(kBytes);
    std::mt19937 rng(11);
    for (auto& b : frame) b = static_cast<unsigned char>(rng());
    const double copySeconds = memcpySeconds(frame, kReps);
    std::printf("1024 x 1024 x 4 bytes (%.1f MB); memcpy %.2f GB/s\n", kBytes / 1e6,
                gbPerS(copySeconds));

    MLENV env = MLInitialize(nullptr);
    const LinkPair pair = socketpairLinks(env);
    report("socketpair", pair.writer, pair.reader, MLLinkDescriptor(pair.reader), frame);
    closeLinks(pair);
    const LinkPair tcp = loopbackLinks(env);
    report("TCP loopback", tcp.writer, tcp.reader, MLLinkDescriptor(tcp.reader), frame);
    closeLinks(tcp);
    MLDeinitialize(env);
    return 0;
}
