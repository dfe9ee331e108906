// Two connected links for the link benchmarks, over a socketpair or over TCP loopback, and
// the median the benchmarks report, and memcpy's time beside them.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mathlink.h"

struct LinkPair {
    MLINK writer, reader;
};

inline MLINK openLink(MLENV env, std::vector<std::string> args) {
    std::vector<char*> argv = {const_cast<char*>("bench")};
    for (auto& a : args) argv.push_back(a.data());
    int err = 0;
    MLINK l = MLOpenArgcArgv(env, static_cast<int>(argv.size()), argv.data(), &err);
    if (!l) std::fprintf(stderr, "open failed: %s\n", MLErrorString(env, err)), std::exit(1);
    return l;
}

inline LinkPair socketpairLinks(MLENV env) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::perror("socketpair"), std::exit(1);
    LinkPair p{openLink(env, {"-linkprotocol", "Pipes", "-linkname", std::to_string(sv[0])}),
               openLink(env, {"-linkprotocol", "Pipes", "-linkname", std::to_string(sv[1])})};
    std::thread connect([&] { MLConnect(p.reader); });
    MLConnect(p.writer);
    connect.join();
    return p;
}

// The writer dials, the reader listens on a free loopback port.
inline LinkPair loopbackLinks(MLENV env) {
    LinkPair p{nullptr, openLink(env, {"-linkmode", "listen", "-linkname", "0"})};
    std::thread dial([&] {
        p.writer = openLink(env, {"-linkname", MLLinkName(p.reader)});
        MLConnect(p.writer);
    });
    MLConnect(p.reader);
    dial.join();
    return p;
}

inline void closeLinks(LinkPair p) {
    MLClose(p.writer);
    MLClose(p.reader);
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median seconds of `reps` copies of `data` by memcpy, the bound a link's transfer is
// held against; `data` is changed a little after each, so that no copy can be left out.
inline double memcpySeconds(std::vector<unsigned char>& data, int reps) {
    std::vector<unsigned char> copy(data.size());
    std::vector<double> times;
    for (int rep = 0; rep < reps; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), data.data(), data.size());
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        data[rep % data.size()] ^= copy[data.size() - 1 - rep % data.size()];
    }
    return median(times);
}
