// Dispatch, the answer loop, the message flags, the front-end refusal and the usage strings,
// with the kernel's side played by our link library over a socketpair.
#include <climits>
#include <string>

#include "link/link_state.h"
#include "link/ml_utilities.h"
#include "link_fixture.h"

namespace {

int g_calls = 0;

// Reads one integer argument and answers it doubled.
int doubling(MLINK l) {
    ++g_calls;
    int v = 0;
    if (!MLGetInteger(l, &v)) return 0;
    return MLPutInteger(l, 2 * v);
}
// Reads nothing and answers 7; what is left of the packet is the dispatcher's to skip.
int seven(MLINK l) {
    ++g_calls;
    return MLPutInteger(l, 7);
}
// Fails with a read error outstanding, as a handler whose read did not match does.
int failing(MLINK l) {
    ++g_calls;
    const char* s = nullptr;
    return MLGetString(l, &s);
}
int loadsVolume(MLINK l) {
    volume_loaded = true;
    return seven(l);
}

const MLFunctionTramp kTable[] = {{1, doubling}, {3, seven}, {1, failing}, {0, loadsVolume}};
const int kCount = 4;

struct Dispatch : link_test::LinkPair {
    void SetUp() override {
        LinkPair::SetUp();
        linkDone = linkAbort = 0;
        volume_loaded = false;
        g_calls = 0;
        MLSetMessageHandler(p, onLinkMessage);
    }
    void TearDown() override {
        volume_loaded = false;
        linkDone = linkAbort = 0;
        LinkPair::TearDown();
    }
    // CallPacket[index, List[ints...]] from the kernel's side.
    void call(int index, std::initializer_list<int> args) {
        ASSERT_TRUE(MLPutFunction(k, "CallPacket", 2) && MLPutInteger(k, index) &&
                    MLPutFunction(k, "List", static_cast<int>(args.size())));
        for (int a : args) ASSERT_TRUE(MLPutInteger(k, a));
        ASSERT_TRUE(MLEndPacket(k) && MLFlush(k));
    }
    void packet(const char* head) {
        ASSERT_TRUE(MLPutFunction(k, head, 1) && MLPutSymbol(k, "x") && MLEndPacket(k) &&
                    MLFlush(k));
    }
    // The next reply on the kernel's side, as text: an integer or a symbol.
    std::string reply() {
        MLFlush(p);
        int kind = MLGetNext(k);
        std::string out;
        if (kind == MLTKINT) {
            int v = 0;
            MLGetInteger(k, &v);
            out = std::to_string(v);
        } else if (kind == MLTKSYM) {
            const char* s = nullptr;
            MLGetSymbol(k, &s);
            out = s;
            MLReleaseSymbol(k, s);
        } else {
            out = "kind " + std::to_string(kind);
        }
        MLNewPacket(k);
        return out;
    }
    std::string dispatchOne() {
        EXPECT_EQ(MLNextPacket(p), CALLPKT);
        dispatchCall(p, kTable, kCount);
        return reply();
    }
};

TEST_F(Dispatch, BadCallsAreAnsweredFailedWithoutTheHandlerAndTheNextCallWorks) {
    struct Case {
        int index;
        std::initializer_list<int> args;
        const char* why;
    };
    const Case cases[] = {
        {4, {1}, "index = table length"}, {-1, {1}, "negative index"}, {INT_MAX, {}, "huge index"},
        {0, {}, "too few arguments"},     {0, {1, 2}, "too many"},     {1, {1, 2}, "two of three"},
        {3, {1}, "one for none"},
    };
    for (const Case& c : cases) {
        call(c.index, c.args);
        EXPECT_EQ(dispatchOne(), "$Failed") << c.why;
    }
    EXPECT_EQ(g_calls, 0);
    call(0, {21});
    EXPECT_EQ(dispatchOne(), "42");
}

TEST_F(Dispatch, ArgumentsThatAreNotAListOrNotAnIndexFail) {
    // CallPacket["0", {1}] and CallPacket[0, 1]
    ASSERT_TRUE(MLPutFunction(k, "CallPacket", 2) && MLPutString(k, "0") &&
                MLPutFunction(k, "List", 1) && MLPutInteger(k, 1) && MLFlush(k));
    EXPECT_EQ(dispatchOne(), "$Failed");
    ASSERT_TRUE(MLPutFunction(k, "CallPacket", 2) && MLPutInteger(k, 0) && MLPutInteger(k, 1) &&
                MLFlush(k));
    EXPECT_EQ(dispatchOne(), "$Failed");
    EXPECT_EQ(g_calls, 0);
}

TEST_F(Dispatch, AFailingHandlerGetsFailedAfterItsErrorIsCleared) {
    call(2, {5});
    EXPECT_EQ(dispatchOne(), "$Failed");
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(MLError(p), MLEOK);
    // Arguments the handler left unread are skipped with the packet.
    call(1, {1, 2, 3});
    call(0, {4});
    EXPECT_EQ(dispatchOne(), "7");
    EXPECT_EQ(dispatchOne(), "8");
}

TEST_F(Dispatch, AnswerLoopServesCallsAndStopsOnAnotherPacket) {
    call(0, {1});
    call(9, {});
    packet("ResumePacket");
    EXPECT_EQ(answerCalls(p, kTable, kCount), RESUMEPKT);
    EXPECT_EQ(reply(), "2");
    EXPECT_EQ(reply(), "$Failed");
}

TEST_F(Dispatch, AnswerLoopReturnsCallAfterTheVolumeArrives) {
    call(3, {});
    call(0, {1});
    EXPECT_EQ(answerCalls(p, kTable, kCount), CALLPKT);
    EXPECT_EQ(reply(), "7");
    EXPECT_EQ(g_calls, 1);  // the next call waits for the viewer's idle pass
    EXPECT_TRUE(MLReady(p));
}

TEST_F(Dispatch, AnswerLoopStopsOnATerminateMessage) {
    call(0, {1});
    ASSERT_TRUE(MLPutMessage(k, MLTerminateMessage, 0));
    call(0, {2});
    EXPECT_EQ(answerCalls(p, kTable, kCount), CALLPKT);
    EXPECT_EQ(linkDone, 1);
    EXPECT_EQ(linkAbort, 0);  // cleared when the loop stops
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(reply(), "2");
    EXPECT_EQ(answerCalls(p, kTable, kCount), 0);  // reads nothing more
    EXPECT_EQ(g_calls, 1);
}

TEST_F(Dispatch, AnswerLoopStopsOnAClosedLink) {
    MLClose(k);
    k = nullptr;
    EXPECT_EQ(answerCalls(p, kTable, kCount), 0);
    EXPECT_NE(MLError(p), MLEOK);
}

TEST_F(Dispatch, MessageFlags) {
    struct Case {
        int code, done, abort;
    };
    const Case cases[] = {{0, 0, 0},
                          {MLTerminateMessage, 1, 1},
                          {MLInterruptMessage, 0, 1},
                          {MLAbortMessage, 0, 1},
                          {4, 0, 0},
                          {-1, 0, 0},
                          {INT_MAX, 0, 0}};
    for (const Case& c : cases) {
        linkDone = linkAbort = 0;
        onLinkMessage(p, c.code, 0);
        EXPECT_EQ(linkDone, c.done) << c.code;
        EXPECT_EQ(linkAbort, c.abort) << c.code;
    }
}

TEST_F(Dispatch, RefusalSkipsUpToTheSuspendPacketAndKeepsTheLinkUsable) {
    // A resume packet without its expression: nothing to hand back, and no read error left.
    ASSERT_TRUE(MLPutFunction(k, "ResumePacket", 0) && MLFlush(k));
    call(0, {1});
    packet("SuspendPacket");
    call(0, {5});
    EXPECT_EQ(MLNextPacket(p), RESUMEPKT);
    EXPECT_TRUE(MLRefuseToBeAFrontEnd(p));
    EXPECT_EQ(MLError(p), MLEOK);
    MLFlush(p);
    EXPECT_FALSE(MLReady(k));        // no refusal went out, not even half of one
    EXPECT_EQ(dispatchOne(), "10");  // the call before the suspend packet got no answer
}

TEST_F(Dispatch, UsageStringsJoinTheirPiecesAndMissingGroupsFail) {
    const char* const strings[] = {"ab", "cd ", "ef", nullptr, "g", nullptr, nullptr};
    EXPECT_TRUE(MLDoEvaluationString(p, strings, 1));
    EXPECT_TRUE(MLDoEvaluationString(p, strings, 0));
    EXPECT_FALSE(MLDoEvaluationString(p, strings, 2));
    EXPECT_FALSE(MLDoEvaluationString(p, strings, 3));
    EXPECT_EQ(MLError(p), MLEOK);
    MLFlush(p);
    for (const char* want : {"g", "abcd ef"}) {
        const char* s = nullptr;
        ASSERT_TRUE(MLGetString(k, &s)) << MLErrorMessage(k);
        EXPECT_STREQ(s, want);
        MLReleaseString(k, s);
        MLNewPacket(k);
    }
    EXPECT_FALSE(MLReady(k));
}

TEST_F(Dispatch, DefinePatternWritesDefineExternal) {
    EXPECT_TRUE(MLDefinePattern(p, "F[x_]", "{ x }", 3));
    MLFlush(p);
    long n = 0;
    int index = 0;
    const char *pattern = nullptr, *args = nullptr;
    ASSERT_TRUE(MLCheckFunction(k, "DefineExternal", &n));
    EXPECT_EQ(n, 3);
    ASSERT_TRUE(MLGetString(k, &pattern) && MLGetString(k, &args) && MLGetInteger(k, &index));
    EXPECT_STREQ(pattern, "F[x_]");
    EXPECT_STREQ(args, "{ x }");
    EXPECT_EQ(index, 3);
    MLReleaseString(k, pattern);
    MLReleaseString(k, args);
}

TEST_F(Dispatch, LinkDescriptorWhileOpenAndNoneOnceClosed) {
    EXPECT_GE(MLLinkDescriptor(p), 0);
    MLClose(k);
    k = nullptr;
    EXPECT_TRUE(MLReady(p));  // the end of the stream is news to read
    EXPECT_EQ(MLNextPacket(p), ILLEGALPKT);
    EXPECT_EQ(MLLinkDescriptor(p), -1);
    EXPECT_EQ(MLLinkDescriptor(nullptr), -1);
}

}  // namespace
