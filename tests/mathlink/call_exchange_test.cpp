// A whole call exchange between two of our links, the way the program and the kernel talk:
// a call answered, a call followed by an abort answered Abort[], a failing handler answered
// $Failed, and the refusal to be a front end copying an expression from the link onto itself.
#include "link_fixture.h"

using namespace link_test;

namespace {

int abort_flag = 0;
void on_message(MLINK, int code, int) {
    if (code >= 1 && code <= 3) abort_flag = 1;
}

// The program side: one call, three floats in a List (SubmitBackground's shape).
int serve_one_call(MLINK p, float out[3]) {
    if (MLNextPacket(p) != CALLPKT) return 0;
    abort_flag = 0;
    int index;
    long n;
    bool ok = MLGetInteger(p, &index) && MLCheckFunction(p, "List", &n) && n == 3 &&
              MLGetReal32(p, &out[0]) && MLGetReal32(p, &out[1]) && MLGetReal32(p, &out[2]) &&
              MLNewPacket(p);
    if (ok && abort_flag)
        ok = MLPutFunction(p, "Abort", 0);
    else if (ok)
        ok = MLPutInteger(p, 1);
    if (!ok) {
        if (!MLClearError(p)) return 0;
        MLPutSymbol(p, "$Failed");
    }
    return MLEndPacket(p) && MLNewPacket(p) && MLFlush(p);
}

void send_call(MLINK k, double r, double g, double b) {
    ASSERT_TRUE(MLPutFunction(k, "CallPacket", 2) && MLPutInteger(k, 5) &&
                MLPutFunction(k, "List", 3) && MLPutReal64(k, r) && MLPutReal64(k, g) &&
                MLPutReal64(k, b) && MLEndPacket(k));
}

std::string reply(MLINK k) {
    switch (MLGetNext(k)) {
        case MLTKINT: {
            int i;
            MLGetInteger(k, &i);
            MLNewPacket(k);
            return std::to_string(i);
        }
        case MLTKSYM: {
            const char* s;
            MLGetSymbol(k, &s);
            std::string r = s;
            MLReleaseSymbol(k, s);
            MLNewPacket(k);
            return r;
        }
        case MLTKFUNC: {
            const char* s;
            int n;
            MLGetFunction(k, &s, &n);
            std::string r = std::string(s) + "[]";
            MLReleaseSymbol(k, s);
            MLNewPacket(k);
            return r;
        }
        default:
            return "?";
    }
}

TEST_F(LinkPair, CallsAreAnsweredAndAnAbortAfterTheCallMakesTheReplyAbort) {
    MLSetMessageHandler(p, on_message);
    float rgb[3];
    send_call(k, 0.1, 0.2, 0.3);
    ASSERT_TRUE(MLFlush(k));
    ASSERT_TRUE(serve_one_call(p, rgb));
    EXPECT_EQ(reply(k), "1");
    EXPECT_EQ(rgb[1], 0.2f);

    // The abort comes right after the call: it reaches the handler before the reply is written.
    send_call(k, 0.4, 0.5, 0.6);
    ASSERT_TRUE(MLPutMessage(k, MLAbortMessage, 0));
    ASSERT_TRUE(serve_one_call(p, rgb));
    EXPECT_EQ(reply(k), "Abort[]");
    EXPECT_EQ(rgb[2], 0.6f);  // the values were still read

    // Two calls queued, then an abort: the abort belongs to the second call, not the first.
    send_call(k, 0.1, 0.1, 0.1);
    send_call(k, 0.2, 0.2, 0.2);
    ASSERT_TRUE(MLPutMessage(k, MLAbortMessage, 0));
    ASSERT_TRUE(serve_one_call(p, rgb));
    EXPECT_EQ(reply(k), "1");
    ASSERT_TRUE(serve_one_call(p, rgb));
    EXPECT_EQ(reply(k), "Abort[]");

    // A call whose arguments cannot be read is answered $Failed and the link goes on.
    ASSERT_TRUE(MLPutFunction(k, "CallPacket", 2) && MLPutInteger(k, 5) &&
                MLPutFunction(k, "List", 3) && MLPutString(k, "red") && MLPutReal64(k, 0) &&
                MLPutReal64(k, 0) && MLFlush(k));
    ASSERT_TRUE(serve_one_call(p, rgb));
    EXPECT_EQ(reply(k), "$Failed");
    send_call(k, 1, 1, 1);
    ASSERT_TRUE(MLFlush(k));
    ASSERT_TRUE(serve_one_call(p, rgb));
    EXPECT_EQ(reply(k), "1");
}

TEST_F(LinkPair, RefusalCopiesTheResumedExpressionOntoTheSameLink) {
    ASSERT_TRUE(MLPutFunction(k, "ResumePacket", 1) && MLPutFunction(k, "LinkObject", 2) &&
                MLPutString(k, "name") && MLPutInteger(k, 4) && MLFlush(k));
    ASSERT_EQ(MLNextPacket(p), RESUMEPKT);
    MLPutFunction(p, "EvaluatePacket", 1);
    MLPutFunction(p, "Set", 2);
    MLPutSymbol(p, "$ParentLink");
    ASSERT_TRUE(MLTransferExpression(p, p));
    ASSERT_TRUE(MLEndPacket(p) && MLFlush(p));
    // Packets up to the suspend packet are skipped.
    ASSERT_TRUE(MLPutFunction(k, "TextPacket", 1) && MLPutString(k, "t") &&
                MLPutFunction(k, "SuspendPacket", 0) && MLFlush(k));
    int t;
    while ((t = MLNextPacket(p)) != SUSPENDPKT && t != 0) MLNewPacket(p);
    EXPECT_EQ(t, SUSPENDPKT);

    ASSERT_EQ(MLNextPacket(k), EVALUATEPKT);
    long n;
    ASSERT_TRUE(MLCheckFunction(k, "Set", &n));
    const char* s;
    ASSERT_TRUE(MLGetSymbol(k, &s));
    MLReleaseSymbol(k, s);
    ASSERT_TRUE(MLCheckFunction(k, "LinkObject", &n));
    ASSERT_TRUE(MLGetString(k, &s));
    EXPECT_STREQ(s, "name");
    MLReleaseString(k, s);
}

}  // namespace
