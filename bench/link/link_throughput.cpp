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

#include "mathlink.h"

namespace {

constexpr int kSide = 256;
constexpr size_t kBytes = size_t{kSide} * kSide * kSide;
constexpr int kReps = 9;

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mb_per_s(double seconds) { return kBytes / seconds / 1e6; }

MLINK open_link(MLENV env, std::vector<std::string> args) {
    std::vector<char*> argv = {const_cast<char*>("bench")};
    for (auto& a : args) argv.push_back(a.data());
    int err;
    MLINK l = MLOpenArgcArgv(env, int(argv.size()), argv.data(), &err);
    if (!l) std::fprintf(stderr, "open failed: %s\n", MLErrorString(env, err)), std::exit(1);
    return l;
}

// Seconds per transfer, from the start of the put to the end of the read (the median of kReps).
double transfer(MLINK writer, MLINK reader, const std::vector<unsigned char>& volume) {
    int dims[3] = {kSide, kSide, kSide};
    std::vector<double> times;
    for (int rep = 0; rep < kReps; ++rep) {
        auto t0 = Clock::now();
        std::thread put([&] {
            if (!MLPutByteArray(writer, volume.data(), dims, 3) || !MLFlush(writer))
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
    std::vector<unsigned char> volume(kBytes), copy(kBytes);
    std::mt19937 rng(7);
    for (auto& b : volume) b = static_cast<unsigned char>(rng());

    std::vector<double> times;
    for (int rep = 0; rep < kReps; ++rep) {
        auto t0 = Clock::now();
        std::memcpy(copy.data(), volume.data(), kBytes);
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        volume[rep] ^= copy[kBytes - 1 - rep];  // keep the copies from being folded away
    }
    double memcpy_mbs = mb_per_s(median(times));
    std::printf("memcpy 16 MiB:            %8.0f MB/s\n", memcpy_mbs);

    MLENV env = MLInitialize(nullptr);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    MLINK a = open_link(env, {"-linkprotocol", "Pipes", "-linkname", std::to_string(sv[0])});
    MLINK b = open_link(env, {"-linkprotocol", "Pipes", "-linkname", std::to_string(sv[1])});
    MLConnect(a);
    MLConnect(b);
    double pair_mbs = mb_per_s(transfer(a, b, volume));
    std::printf("socketpair MLGetByteArray: %8.0f MB/s  (%.3f of memcpy)\n", pair_mbs,
                pair_mbs / memcpy_mbs);
    MLClose(a);
    MLClose(b);

    MLINK srv = open_link(env, {"-linkmode", "listen", "-linkname", "0"});
    MLINK cli = nullptr;
    std::thread dial([&] {
        cli = open_link(env, {"-linkname", MLLinkName(srv)});
        MLConnect(cli);
    });
    MLConnect(srv);
    dial.join();
    double tcp_mbs = mb_per_s(transfer(cli, srv, volume));
    std::printf("TCP loopback MLGetByteArray: %6.0f MB/s  (%.3f of memcpy)\n", tcp_mbs,
                tcp_mbs / memcpy_mbs);
    MLClose(cli);
    MLClose(srv);
    MLDeinitialize(env);
    return 0;
}
