// Packets, messages and polling.
#include <sys/socket.h>

#include "link_fixture.h"

using namespace link_test;

namespace {

std::vector<std::pair<int, int>> seen;
void record(MLINK, int code, int arg) { seen.emplace_back(code, arg); }

TEST_F(RawPeer, NextPacketPositionsAtTheFirstArgumentAndRefusesAPacketLeftUnread) {
    send(expr(fn("CallPacket", 2) + i8(3) + fn("List", 1) + i8(9)) +
         expr(fn("Foo", 1) + i8(1)) +                       // not a packet
         expr(fn("System`EvaluatePacket", 1) + sym("x")) +  // context spelled out
         expr(fn("ResumePacket", 1) + i8(5)) + expr(fn("SuspendPacket", 0)) +
         expr(sym("InputPacket")));
    ASSERT_EQ(MLNextPacket(l), CALLPKT);
    int i;
    ASSERT_TRUE(MLGetInteger(l, &i));
    EXPECT_EQ(i, 3);
    // The argument list is still unread: the next packet is refused until it is skipped.
    EXPECT_EQ(MLNextPacket(l), ILLEGALPKT);
    EXPECT_EQ(MLError(l), MLENEXTPACKET);
    EXPECT_FALSE(MLNewPacket(l));  // the error stays until cleared
    ASSERT_TRUE(MLClearError(l));
    ASSERT_TRUE(MLNewPacket(l));
    EXPECT_EQ(MLNextPacket(l), ILLEGALPKT);  // Foo is dropped
    EXPECT_EQ(MLError(l), MLEOK);
    ASSERT_EQ(MLNextPacket(l), EVALUATEPKT);
    EXPECT_EQ(MLGetNext(l), MLTKSYM);  // gone to, not read: still unread data
    EXPECT_EQ(MLNextPacket(l), ILLEGALPKT);
    ASSERT_TRUE(MLClearError(l) && MLNewPacket(l));
    ASSERT_EQ(MLNextPacket(l), RESUMEPKT);
    ASSERT_TRUE(MLNewPacket(l));
    EXPECT_EQ(MLNewPacket(l), 1);            // nothing current: skips nothing
    ASSERT_EQ(MLNextPacket(l), SUSPENDPKT);  // read to its end: no skip needed
    EXPECT_EQ(MLNextPacket(l), ILLEGALPKT);  // a bare symbol is no packet
    EXPECT_EQ(MLError(l), MLEOK);
}

TEST_F(RawPeer, GetNextGoesToAnObjectThatTheNextGetReadsOrTheNextGetNextPasses) {
    send(expr(fn("F", 4) + i8(1) + fn("G", 1) + i8(2) + str("s") + sym("z")));
    const char* head;
    int n, v;
    ASSERT_TRUE(MLGetFunction(l, &head, &n));
    MLReleaseSymbol(l, head);
    EXPECT_EQ(MLGetNext(l), MLTKINT);
    ASSERT_TRUE(MLGetInteger(l, &v));  // reads the object gone to
    EXPECT_EQ(v, 1);
    EXPECT_EQ(MLGetNext(l), MLTKFUNC);
    EXPECT_EQ(MLGetNext(l), MLTKSTR);  // G[2] passed whole, unread
    EXPECT_EQ(MLGetNext(l), MLTKSYM);
    const char* z;
    ASSERT_TRUE(MLGetSymbol(l, &z));
    EXPECT_STREQ(z, "z");
    MLReleaseSymbol(l, z);
    EXPECT_EQ(MLGetNext(l), MLTKERR);  // past the end
    EXPECT_EQ(MLError(l), MLEGETENDPACKET);
    EXPECT_FALSE(MLPutSymbol(l, "x"));  // every call fails until the error is cleared
    EXPECT_FALSE(MLEndPacket(l));
    ASSERT_TRUE(MLClearError(l));
    EXPECT_TRUE(MLNewPacket(l));
}

TEST_F(RawPeer, MessagesArriveInOrderAroundPackets) {
    seen.clear();
    send(message(2, 0) + expr(fn("CallPacket", 1) + i8(0)) + message(3, 0) +
         expr(fn("CallPacket", 1) + i8(1)) + message(1, 0));
    MLSetMessageHandler(l, record);  // the bytes are all in the socket already
    ASSERT_EQ(MLNextPacket(l), CALLPKT);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 0}}));  // later ones stay queued
    int i;
    ASSERT_TRUE(MLGetInteger(l, &i));  // other operations deliver those before the next frame
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}}));
    ASSERT_EQ(MLNextPacket(l), CALLPKT);
    EXPECT_EQ(seen.size(), 2u);  // the terminate came after the second call
    ASSERT_TRUE(MLNewPacket(l));
    EXPECT_EQ(seen.back(), std::make_pair(1, 0));
    MLSetMessageHandler(l, nullptr);
}

TEST_F(RawPeer, MessagesBeforeAHandlerWaitForIt) {
    seen.clear();
    send(message(1, 7));
    EXPECT_EQ(MLReady(l), 0);  // a message is no expression
    EXPECT_TRUE(seen.empty());
    MLSetMessageHandler(l, record);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 7}}));
    MLSetMessageHandler(l, nullptr);
}

TEST_F(RawPeer, ReadyOnlyForCompleteFramesAndOnAClosedLink) {
    EXPECT_EQ(MLReady(l), 0);
    Bytes f = expr(fn("CallPacket", 1) + str(std::string(100000, 'x')));
    send(f.substr(0, 5000));  // a frame still arriving does not count
    EXPECT_EQ(MLReady(l), 0);
    send(f.substr(5000));
    while (!MLReady(l)) {
    }
    send(expr(sym("last")));
    shutdown(peer, SHUT_WR);
    // Frames that arrived before the close are still read; then the read fails.
    ASSERT_EQ(MLNextPacket(l), CALLPKT);
    const char* s;
    ASSERT_TRUE(MLGetString(l, &s));
    MLReleaseString(l, s);
    ASSERT_TRUE(MLNewPacket(l));
    ASSERT_TRUE(MLGetSymbol(l, &s));
    MLReleaseSymbol(l, s);
    while (!MLReady(l)) {
    }  // the close itself makes the link ready
    EXPECT_EQ(MLNextPacket(l), ILLEGALPKT);
    EXPECT_EQ(MLError(l), MLECLOSED);
    EXPECT_EQ(MLReady(l), 1);
    EXPECT_FALSE(MLClearError(l));
}

TEST_F(RawPeer, WritingToAClosedPeerIsAnErrorNotASignal) {
    close(peer);
    peer = -1;
    MLPutString(l, std::string(1 << 20, 'x').c_str());
    EXPECT_FALSE(MLFlush(l));
    EXPECT_EQ(MLError(l), MLECLOSED);
}

}  // namespace

// MLReadyParallel: the index of a link with an expression or new bytes (a message alone, the
// start of a frame: the vendor's counts any data), else a timeout.
TEST_F(RawPeer, ReadyParallelAnswersOnAnyArrivalOrTimesOut) {
    seen.clear();
    MLSetMessageHandler(l, record);
    MLINK links[] = {nullptr, l};
    mltimeval wait{};
    wait.tv_usec = 20000;
    EXPECT_EQ(MLReadyParallel(env, links, 2, wait), MLREADYPARALLELERROR);
    EXPECT_EQ(MLReadyParallel(env, links + 1, 1, wait), MLREADYPARALLELTIMEDOUT);
    send(message(3, 0));
    wait.tv_sec = 5;
    EXPECT_EQ(MLReadyParallel(env, links + 1, 1, wait), 0);
    EXPECT_FALSE(MLReady(l));  // no expression: only the message, now delivered
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 0}}));
    const Bytes call = expr(fn("CallPacket", 2) + i8(1) + fn("List", 0));
    send(call.substr(0, 3));
    EXPECT_EQ(MLReadyParallel(env, links + 1, 1, wait), 0);
    EXPECT_FALSE(MLReady(l));
    send(call.substr(3));
    EXPECT_EQ(MLReadyParallel(env, links + 1, 1, wait), 0);
    EXPECT_TRUE(MLReady(l));
    MLSetMessageHandler(l, nullptr);
}
