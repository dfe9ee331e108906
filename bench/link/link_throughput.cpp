// Link throughput: a 256^3 byte volume (16 MiB) written as a numeric array by one link and
// read with MLGetByteArray by another, over a socketpair and over TCP loopback, against a
// plain memcpy of the same bytes in the same run. Prints the median of several transfers.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link_pairs.h"
#include "mathlink.h"

namespace {

constexpr int kSide = 256;
constexpr size_t kBytes = size_t{kSide} * kSide * kSide;
constexpr int kReps = 9;

using Clock = std::chrono::steady_clock;

double mb_per_s(double seconds) { return kBytes / seconds / 1e6; }

// Seconds per transfer, from the start of the put to the end of the read (the median of kReps).
double transfer(MLINK writer, MLINK reader, const std::vector<unsigned char>& volume) {
    int dims[3] = {kSide, kSide, kSide};
    std::vector<double> times;
    for (int rep = 0; rep < kReps; ++rep) {
        auto t0 = Clock::now();
        std::thread put([&] {
            if (!MLPutByteArray(writer, volume.data(), dims, nullptr, 3) || !MLFlush(writer))
                std::fprintf(stderr, "put failed: %s\n", MLErrorMessage(writer)), std::exit(1);
        });
        unsigned char* data;
        int *d, depth;
        char** heads;
        if (!MLGetByteArray(reader, &data, &d, &heads, &depth))
            std::fprintf(stderr, "get failed: %s\n", MLErrorMessage(reader)), std::exit(1);
        put.join();
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (rep == 0 && std::memcmp(data, volume.data(), kBytes) != 0)
            std::fprintf(stderr, "data differ\n"), std::exit(1);
        MLReleaseByteArray(reader, data, d, heads, depth);
        MLNewPacket(reader);
        times.push_back(s);
    }
    return median(times);
}

}  // namespace

int main() {
    std::vector<unsigned char> volume(kBytes);
    std::mt19937 rng(7);
    for (auto& b : volume) b = static_cast<unsigned char>(rng());
    double memcpy_mbs = mb_per_s(memcpySeconds(volume, kReps));
    std::printf("memcpy 16 MiB:            %8.0f MB/s\n", memcpy_mbs);

    MLENV env = MLInitialize(nullptr);
    const LinkPair pair = socketpairLinks(env);
    double pair_mbs = mb_per_s(transfer(pair.writer, pair.reader, volume));
    std::printf("socketpair MLGetByteArray: %8.0f MB/s  (%.3f of memcpy)\n", pair_mbs,
                pair_mbs / memcpy_mbs);
    closeLinks(pair);

    const LinkPair tcp = loopbackLinks(env);
    double tcp_mbs = mb_per_s(transfer(tcp.writer, tcp.reader, volume));
    std::printf("TCP loopback MLGetByteArray: %6.0f MB/s  (%.3f of memcpy)\n", tcp_mbs,
                tcp_mbs / memcpy_mbs);
    closeLinks(tcp);
    MLDeinitialize(env);
    return 0;
}
