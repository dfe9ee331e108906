// A peer that stops reading: replies queue up without ever blocking the writer, new packets
// are held back while the peer is behind, the queue has a bound with a clear error, and
// closing does not wait on such a peer.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "link_fixture.h"

using namespace link_test;

namespace {

const std::string kReply(64 * 1024, 'r');

// Puts 64 KiB replies until `bytes` have been put or an error stops it; how many went.
int putReplies(MLINK l, size_t bytes) {
    int n = 0;
    for (size_t put = 0; put < bytes; put += kReply.size(), ++n)
        if (!MLPutString(l, kReply.c_str()) || !MLEndPacket(l) || !MLFlush(l)) break;
    return n;
}

TEST_F(RawPeer, RepliesQueueForAPeerThatDoesNotReadAndPacketsWaitUntilItCatchesUp) {
    send(expr(fn("CallPacket", 1) + i8(1)));
    // Far more than any socket buffer holds: before the peer reads a byte.
    ASSERT_EQ(putReplies(l, 16 << 20), 256) << MLErrorMessage(l);
    EXPECT_EQ(MLError(l), MLEOK);
    // The call is there, but a read would wait for the peer: not ready. Nor is there a
    // descriptor to sleep on: a caller waiting for input could wait for ever.
    EXPECT_EQ(MLReady(l), 0);
    EXPECT_EQ(MLLinkDescriptor(l), -1);
    // The peer reads everything, while the link goes on with its idle polls; the call is
    // offered again once the peer has caught up.
    size_t owed = 256 * (1 + 3 + 2 + 1 + 3 + kReply.size()), got = 0;
    char buf[1 << 16];
    auto start = std::chrono::steady_clock::now();
    while (!MLReady(l)) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        ssize_t r = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0) got += size_t(r);
    }
    // Ready again with at most the backlog still owed (and what the socket holds).
    EXPECT_GE(got, owed - (5 << 20));
    EXPECT_EQ(MLNextPacket(l), CALLPKT);
    while (got < owed) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        MLReady(l);
        ssize_t r = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0) got += size_t(r);
    }
    EXPECT_NE(MLLinkDescriptor(l), -1);  // nothing owed: sleep on input again
}

struct SmallLimit : RawPeer {
    const char* max_frame() override { return "1048576"; }
};

TEST_F(SmallLimit, TheQueueForAPeerThatDoesNotReadHasABound) {
    testing::internal::CaptureStderr();
    int put = putReplies(l, 64 << 20);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(put, 1024);
    EXPECT_EQ(MLError(l), MLEOVERSIZE);
    EXPECT_NE(std::string(MLErrorMessage(l)).find("bytes queued for a peer that does not read"),
              std::string::npos)
        << MLErrorMessage(l);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(MLClearError(l));
}

TEST_F(RawPeer, ClosingGivesUpOnAPeerThatDoesNotRead) {
    putReplies(l, 8 << 20);
    auto start = std::chrono::steady_clock::now();
    MLClose(l);  // the link timeout is 30 s; a stalled peer costs about one second
    l = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
