// Small calls over the link: a kernel side sends CallPacket[4, {{x, y, z, rx, ry, rz}}] (what
// SubmitVolumeMotion gets) and reads the integer reply, a program side on its own thread reads
// the call as the handler does and answers, one round trip after the other over a socketpair.
// Printed: microseconds per round trip, wall clock and processor time of both sides, the median
// of several rounds; on a fresh link and again after one 64 MiB byte volume has gone through
// it (what the link keeps of a large frame must not slow the small ones).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "link_pairs.h"
#include "mathlink.h"

namespace {

constexpr int kCalls = 20000;
constexpr int kRounds = 7;
constexpr int kMotion = 4, kVolume = 0, kStop = -1;
constexpr int kVolumeDims[3] = {64, 1024, 1024};

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what, MLINK l) {
    std::fprintf(stderr, "%s failed: %s\n", what, MLErrorMessage(l));
    std::exit(1);
}

double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The program side: answers calls until told to stop.
void serve(MLINK p) {
    for (;;) {
        int index = 0;
        long n = 0;
        if (MLNextPacket(p) != CALLPKT || !MLGetInteger(p, &index)) die("reading a call", p);
        if (index == kStop) return;
        if (!MLCheckFunction(p, "List", &n)) die("reading the arguments", p);
        if (index == kVolume) {
            unsigned char* data;
            int *dims, depth;
            char** heads;
            if (!MLGetByteArray(p, &data, &dims, &heads, &depth)) die("reading the volume", p);
            MLNewPacket(p);
            MLReleaseByteArray(p, data, dims, heads, depth);
        } else {
            float* data;
            int length;
            if (!MLGetReal32List(p, &data, &length)) die("reading the motion", p);
            MLNewPacket(p);
            MLReleaseReal32List(p, data, length);
        }
        if (!MLPutInteger(p, 1) || !MLEndPacket(p) || !MLFlush(p)) die("answering", p);
    }
}

void startCall(MLINK k, int index) {
    MLPutFunction(k, "CallPacket", 2);
    MLPutInteger(k, index);
    MLPutFunction(k, "List", index == kStop ? 0 : 1);
}

void endCall(MLINK k, bool reply) {
    if (!MLEndPacket(k) || !MLFlush(k)) die("sending a call", k);
    if (!reply) return;
    int r = 0;
    if (!MLGetInteger(k, &r) || r != 1) die("reading the reply", k);
    MLNewPacket(k);
}

void sendVolume(MLINK k, const std::vector<unsigned char>& volume) {
    startCall(k, kVolume);
    MLPutByteArray(k, volume.data(), kVolumeDims, nullptr, 3);
    endCall(k, true);
}

// Microseconds per round trip: (wall clock, processor time), medians of kRounds.
std::pair<double, double> roundTrips(MLINK k) {
    const float motion[6] = {0.01f, 0, 0, 0, 0.5f, 0};
    const int six = 6;
    std::vector<double> wall, cpu;
    for (int round = 0; round < kRounds; ++round) {
        const auto t0 = Clock::now();
        const double c0 = processorSeconds();
        for (int i = 0; i < kCalls; ++i) {
            startCall(k, kMotion);
            MLPutReal32Array(k, motion, &six, 1);
            endCall(k, true);
        }
        wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / kCalls * 1e6);
        cpu.push_back((processorSeconds() - c0) / kCalls * 1e6);
    }
    return {median(wall), median(cpu)};
}

}  // namespace

int main() {
    std::vector<unsigned char> volume(size_t{64} << 20, 7);
    MLENV env = MLInitialize(nullptr);
    const LinkPair pair = socketpairLinks(env);
    MLINK k = pair.writer, p = pair.reader;
    std::thread program(serve, p);
    const auto fresh = roundTrips(k);
    sendVolume(k, volume);
    const auto after = roundTrips(k);
    startCall(k, kStop);
    endCall(k, false);
    program.join();
    std::printf(
        "small calls, microseconds per round trip (wall clock, processor time of both "
        "sides), median of %d rounds of %d\n",
        kRounds, kCalls);
    std::printf("fresh link:               %6.2f  %6.2f\n", fresh.first, fresh.second);
    std::printf("after a 64 MiB volume:    %6.2f  %6.2f\n", after.first, after.second);
    closeLinks(pair);
    MLDeinitialize(env);
    return 0;
}
