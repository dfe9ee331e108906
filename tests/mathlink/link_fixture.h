// Test fixtures: two links joined by a socketpair, or one link and the raw socket of its peer
// for sending hand-made bytes.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "mathlink.h"

namespace link_test {

using Bytes = std::string;

// Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 becomes
// 0xAC 0x02, and anything below 128 is a single byte.
inline Bytes varint(uint64_t v) {
    Bytes s;
    while (v >= 0x80) s.push_back(static_cast<char>((v & 0x7F) | 0x80)), v >>= 7;
    s.push_back(static_cast<char>(v));
    return s;
}
// The explicit length keeps exactly these 8 bytes, which RawPeer sends and then expects back from
// the link.
inline Bytes preamble() { return Bytes("CVXLINK\x01", 8); }
// Built by appending: GCC 12 warns falsely (-Wrestrict) on char + std::string.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes s;
    for (const Bytes& p : parts) s.append(p);
    return s;
}
// One kind byte, the payload length as a varint, then the payload: expr(i32(5)) is 'E', 0x07 and
// the seven bytes "8:" 'i' plus four.
inline Bytes frame(char kind, const Bytes& payload) {
    return cat({Bytes(1, kind), varint(payload.size()), payload});
}
inline Bytes expr(const Bytes& tokens) { return frame('E', cat({"8:", tokens})); }
// Laid out like a frame of kind 'M' with an 8-byte payload, the code and argument in host byte
// order, 10 bytes in all.
inline Bytes message(int32_t code, int32_t arg) {
    Bytes s = "M";
    s.push_back(8);
    s.append(reinterpret_cast<const char*>(&code), 4)
        .append(reinterpret_cast<const char*>(&arg), 4);
    return s;
}
// WXF tokens.
inline Bytes sym(const Bytes& s) { return cat({"s", varint(s.size()), s}); }
inline Bytes str(const Bytes& s) { return cat({"S", varint(s.size()), s}); }
// Only the head and the argument count; the caller appends the n argument tokens after it.
inline Bytes fn(const Bytes& head, uint64_t n) { return cat({"f", varint(n), sym(head)}); }
inline Bytes big_int(const Bytes& s) { return cat({"I", varint(s.size()), s}); }
inline Bytes big_real(const Bytes& s) { return cat({"R", varint(s.size()), s}); }
template <class T>
Bytes le(char token, T v) {
    return cat({Bytes(1, token), Bytes(reinterpret_cast<const char*>(&v), sizeof v)});
}
inline Bytes i8(int8_t v) { return le('C', v); }
inline Bytes i32(int32_t v) { return le('i', v); }
inline Bytes real(double v) { return le('r', v); }
// No token letter is added: the caller passes the form byte itself, then come the element type,
// the rank and each dimension as varints, and the raw data unchanged.
inline Bytes array(uint8_t form, uint8_t type, std::vector<uint64_t> dims, const Bytes& data) {
    Bytes s;
    s.push_back(static_cast<char>(form));
    s.push_back(static_cast<char>(type));
    s += varint(dims.size());
    for (uint64_t d : dims) s += varint(d);
    return s + data;
}

inline MLINK open_fd_link(MLENV env, int fd, const char* extra_name = nullptr,
                          const char* extra_value = nullptr) {
    std::string name = std::to_string(fd);
    std::vector<const char*> argv = {"test", "-linkprotocol", "Pipes", "-linkname", name.c_str()};
    if (extra_name) argv.push_back(extra_name), argv.push_back(extra_value);
    int err = -1;
    MLINK l =
        MLOpenArgcArgv(env, static_cast<int>(argv.size()), const_cast<char**>(argv.data()), &err);
    // EXPECT rather than ASSERT, so a failed open returns null and the caller goes on with it.
    EXPECT_NE(l, nullptr) << MLErrorString(env, err);
    return l;
}

// Program side `p` and kernel side `k`, both our library.
struct LinkPair : ::testing::Test {
    MLENV env = MLInitialize(nullptr);
    MLINK p = nullptr, k = nullptr;
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        p = open_fd_link(env, sv[0]);
        k = open_fd_link(env, sv[1]);
        ASSERT_TRUE(MLConnect(p));
        ASSERT_TRUE(MLConnect(k));
    }
    void TearDown() override {
        if (p) MLClose(p);
        if (k) MLClose(k);
        MLDeinitialize(env);
    }
};

// Our link `l` and the raw socket `peer` of the other side (preamble already exchanged).
struct RawPeer : ::testing::Test {
    MLENV env = MLInitialize(nullptr);
    MLINK l = nullptr;
    int peer = -1;
    // Overriding this opens the link with -linkmaxframe set to the returned value, as SmallLimit
    // does.
    virtual const char* max_frame() { return nullptr; }
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peer = sv[1];
        l = max_frame() ? open_fd_link(env, sv[0], "-linkmaxframe", max_frame())
                        : open_fd_link(env, sv[0]);
        // The peer's preamble is written before MLConnect, so the connect finds it waiting; the
        // link's own preamble is then read back and checked.
        send(preamble());
        ASSERT_TRUE(MLConnect(l));
        ASSERT_EQ(read_bytes(8), preamble());
    }
    void TearDown() override {
        if (l) MLClose(l);
        if (peer >= 0) close(peer);
        MLDeinitialize(env);
    }
    void send(const Bytes& b) {
        ASSERT_EQ(write(peer, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    Bytes read_bytes(size_t n) {
        Bytes s(n, '\0');
        size_t got = 0;
        while (got < n) {
            ssize_t r = read(peer, &s[got], n - got);
            // On end of stream or an error the loop stops early, and the result is shortened to
            // what arrived, so callers see a short string.
            if (r <= 0) break;
            got += r;
        }
        s.resize(got);
        return s;
    }
    // One frame from the link: its kind and payload.
    std::pair<char, Bytes> read_frame() {
        Bytes kind = read_bytes(1);
        uint64_t n = 0;
        // Decodes the same varint that varint() writes, reading the length one byte at a time
        // before the payload.
        for (int shift = 0;; shift += 7) {
            unsigned char c = read_bytes(1)[0];
            n |= uint64_t(c & 0x7F) << shift;
            if (!(c & 0x80)) break;
        }
        return {kind[0], read_bytes(n)};
    }
};

}  // namespace link_test
