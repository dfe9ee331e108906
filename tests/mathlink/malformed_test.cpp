// Malformed input kills the link with a clear message, one line on stderr, no crash and no
// allocation ahead of the bytes; what was read before stays intact.
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>

#include "link_fixture.h"

using namespace link_test;

namespace {

// Fixture whose max_frame override returns "16384", so every case run on it works against a
// 16384-byte frame limit; the expected messages below quote that number.
struct Limited : RawPeer {
    const char* max_frame() override { return "16384"; }
};

// Builds `levels` one-argument List heads closed by a single i8(0), so nested(2) is List[List[0]]
// with a depth of 2; nested(1024) sits at the nesting limit and nested(1025) is one past it.
Bytes nested(int levels) {
    Bytes s;
    for (int i = 0; i < levels; ++i) s += fn("List", 1);
    return s + i8(0);
}

// compressBound gives zlib's worst-case output size, so compress cannot run out of room; compress
// then lowers n to the real length, the buffer is trimmed to it, and the result is wrapped in an
// expression frame after the "8C:" prefix.
Bytes compressed(const Bytes& tokens) {
    uLongf n = compressBound(tokens.size());
    Bytes z(n, '\0');
    compress(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(tokens.data()),
             tokens.size());
    z.resize(n);
    return frame('E', cat({"8C:", z}));
}

// One malformed input. close_after makes the peer half-close its write side after sending, for
// inputs that stop mid-frame, so the link meets end of stream instead of waiting for more bytes;
// code is the expected MLError and says a substring of MLErrorMessage.
struct Case {
    const char* name;
    Bytes bytes;
    bool close_after;
    int code;
    const char* says;
};

TEST_F(Limited, MalformedInputBreaksTheLinkWithAClearMessage) {
    // Worked lengths: "E\x09" announces 9 payload bytes but only 6 follow ("8:S\x05ab"), hence
    // close_after; varint(1ull << 40) announces 2^40 bytes, refused on the length alone as above
    // 16384; for the dimension case, 2^33 times 2^33 is 2^66, which overflows 64 bits before the
    // trailing 0 could bring the product back to zero.
    const Case cases[] = {
        {"wrong frame byte", "X", false, MLEMALFORMED, "unknown frame byte 0x58"},
        {"truncated varint", "E\x80", true, MLEMALFORMED, "middle of a frame"},
        {"varint over 10 bytes", cat({"E", Bytes(10, '\x80')}), false, MLEMALFORMED,
         "varint longer than 10"},
        {"length over the limit", cat({"E", varint(1ull << 40)}), false, MLEOVERSIZE,
         "above this link's limit of 16384"},
        {"message not 8 bytes", frame('M', Bytes(4, '\1')), false, MLEMALFORMED,
         "message frame of length 4"},
        {"truncated payload",
         "E\x09"
         "8:S\x05"
         "ab",
         true, MLEMALFORMED, "middle of a frame"},
        {"empty frame", Bytes("E\0", 2), false, MLEMALFORMED, "empty expression frame"},
        {"bad header", frame('E', "9:C\x01"), false, MLEMALFORMED, "without the WXF header"},
        {"unknown token", expr("Z"), false, MLEMALFORMED, "unknown token 0x5a"},
        {"trailing bytes", expr(i8(1) + i8(2)), false, MLEMALFORMED, "bytes after the expression"},
        {"truncated string",
         expr("S\x05"
              "ab"),
         false, MLEMALFORMED, "truncated"},
        {"count beyond the bytes", expr(cat({"f", varint(1ull << 62), sym("List")})), false,
         MLEMALFORMED, "count exceeds"},
        {"array bigger than its bytes", expr(array(0xC2, 0x10, {16, 16}, "abc")), false,
         MLEMALFORMED, "exceed the bytes that follow"},
        {"ragged array rank 0", expr(array(0xC1, 0x02, {}, "")), false, MLEMALFORMED,
         "rank not in 1..64"},
        {"rank 65", expr(array(0xC1, 0x00, std::vector<uint64_t>(65, 1), "x")), false, MLEMALFORMED,
         "rank"},
        {"dimension product overflow", expr(array(0xC2, 0x10, {1ull << 33, 1ull << 33, 0}, "")),
         false, MLEMALFORMED, "product overflows"},
        {"unsigned in a packed array", expr(array(0xC1, 0x10, {1}, "x")), false, MLEMALFORMED,
         "bad element type"},
        {"nesting over 1024", expr(nested(1025)), false, MLEMALFORMED, "nesting deeper than 1024"},
        {"invalid UTF-8 string", expr(str("a\xFF")), false, MLEMALFORMED, "invalid UTF-8"},
        {"overlong UTF-8 symbol", expr(sym("\xC0\x80")), false, MLEMALFORMED, "invalid UTF-8"},
        {"surrogate in a string", expr(str("\xED\xA0\x80")), false, MLEMALFORMED, "invalid UTF-8"},
        {"association entry not a rule", expr(cat({"A\x01", i8(1)})), false, MLEMALFORMED,
         "not a rule"},
        {"bad big integer",
         expr("I\x02"
              "1x"),
         false, MLEMALFORMED, "big number"},
        {"bad compressed data", frame('E', "8C:garbage"), false, MLEMALFORMED, "compressed"},
        {"inflated beyond the limit", compressed(str(Bytes(100000, 'a'))), false, MLEOVERSIZE,
         "inflated"},
        // Compressed documents are checked as they inflate: what is wrong at the start is
        // refused there, before the limit is reached.
        {"inflating garbage", compressed(Bytes(1 << 20, '\0')), false, MLEMALFORMED,
         "unknown token 0x00 at byte 0"},
        {"inflating past one expression", compressed(i8(1) + Bytes(1 << 20, '\0')), false,
         MLEMALFORMED, "bytes after the expression at byte 2"},
        {"inflating a length no document can hold",
         compressed(cat({"S", varint(1ull << 40), Bytes(1 << 20, 'a')})), false, MLEOVERSIZE,
         "an item too large for the limit at byte 0"},
    };
    // A case leaves its link broken for good, so each case rebuilds the environment and the
    // fixture before it sends.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        env = MLInitialize(nullptr);
        SetUp();
        // A good frame first: it must come through untouched.
        send(expr(fn("CallPacket", 1) + i8(42)) + c.bytes);
        if (c.close_after) shutdown(peer, SHUT_WR);
        // Capture starts before any reading, so the one stderr line written when the link breaks
        // is counted.
        testing::internal::CaptureStderr();
        // Busy-waits until a complete frame has arrived or the link has broken.
        while (!MLReady(l)) {
        }
        ASSERT_EQ(MLNextPacket(l), CALLPKT);
        int v;
        ASSERT_TRUE(MLGetInteger(l, &v));
        EXPECT_EQ(v, 42);
        // The bad bytes surface only when the next packet is asked for, after the good packet was
        // fully read.
        EXPECT_EQ(MLNextPacket(l), ILLEGALPKT);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(MLError(l), c.code);
        EXPECT_NE(std::string(MLErrorMessage(l)).find(c.says), std::string::npos)
            << MLErrorMessage(l);
        // Exactly one newline: the failure is reported once, on one line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Unlike put errors, a malformed-input error cannot be cleared.
        EXPECT_FALSE(MLClearError(l));  // a broken link stays broken
        // The broken link keeps reporting ready, so a caller polling it never hangs.
        EXPECT_EQ(MLReady(l), 1);
    }
}

// A plain frame is checked as it arrives, too: its start is enough to refuse it.
TEST_F(RawPeer, AFrameWrongFromItsStartIsRefusedBeforeTheRestArrives) {
    // Both starts are wrong within their first bytes: "9:" is not the expected header, and after a
    // good header and a List head comes the unknown token "Z".
    for (const Bytes& start : {Bytes("9:"), cat({"8:", fn("List", 1), "Z"})}) {
        SCOPED_TRACE(start);
        TearDown();
        env = MLInitialize(nullptr);
        SetUp();
        testing::internal::CaptureStderr();
        // The frame announces 1 << 20 = 1048576 payload bytes, but only its start is sent.
        send(cat({"E", varint(1 << 20), start}));  // the rest of the megabyte never comes
        auto begin = std::chrono::steady_clock::now();
        bool ready = false;
        // The wait is capped at 10 s, so a link that waits for the whole megabyte fails the test
        // instead of hanging it.
        while (!(ready = MLReady(l)) &&
               std::chrono::steady_clock::now() - begin < std::chrono::seconds(10)) {
        }
        ASSERT_TRUE(ready);  // the link broke: nothing more to wait for
        EXPECT_EQ(MLNextPacket(l), ILLEGALPKT);
        EXPECT_EQ(MLError(l), MLEMALFORMED);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// Without -linkmaxframe the limit follows the machine: a quarter of its memory (a frame and the
// copy made of it take half), at most 16 GiB.
TEST_F(RawPeer, TheDefaultLimitIsAQuarterOfTheMemoryAtMost16GiB) {
    // Physical memory over four: a machine with 8 GiB gets 2 GiB, and one with 128 GiB gets 32
    // GiB, which the next line cuts to 16 GiB (16 << 30 = 17179869184).
    uint64_t quarter = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGE_SIZE)) / 4;
    uint64_t limit = std::min(quarter, uint64_t{16} << 30);
    testing::internal::CaptureStderr();
    // limit + 1 is the smallest length the link must refuse.
    send(cat({"E", varint(limit + 1)}));
    while (!MLReady(l)) {
    }
    EXPECT_EQ(MLNextPacket(l), ILLEGALPKT);
    // The captured text is thrown away; only the error code and message are checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(MLError(l), MLEOVERSIZE);
    EXPECT_NE(std::string(MLErrorMessage(l)).find("limit of " + std::to_string(limit) + " bytes"),
              std::string::npos)
        << MLErrorMessage(l);
}

TEST_F(Limited, CompressedDocumentsAreReadLikePlainOnes) {
    // The compressed frame holds List["zipped", 7]; it is read through the same calls as an
    // uncompressed one, and the trailing 7 is left unread.
    send(compressed(fn("List", 2) + str("zipped") + i8(7)));
    long n;
    ASSERT_TRUE(MLCheckFunction(l, "List", &n));
    const char* s;
    ASSERT_TRUE(MLGetString(l, &s));
    EXPECT_STREQ(s, "zipped");
    MLReleaseString(l, s);
}

TEST_F(RawPeer, NestingAtTheLimitIsFine) {
    // 1024 levels exactly is accepted; MLTransferExpression with a null destination reads the
    // whole expression and drops it.
    send(expr(nested(1024)));
    ASSERT_TRUE(MLTransferExpression(nullptr, l)) << MLErrorMessage(l);
}

}  // namespace
