// Every token kind written by one link and read back by another, and re-written unchanged by
// MLTransferExpression.
#include <cstring>

#include "link_fixture.h"

using namespace link_test;

namespace {

// k writes and p reads; each value is read back with the get named in its comments, which is not
// always the kind it was put as.
TEST_F(LinkPair, EveryTokenKindRoundTrips) {
    const unsigned char bin[] = {0, 255, 10};
    const int ints[] = {-7, 0, 1 << 30};
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
    const float reals[] = {0.5f, -1.25f};
    int dims23[] = {2, 3}, dims2[] = {2};
    // Heads name List at every level, or are null: nothing else has a byte-array form.
    const char* lists[] = {"List", "List"};
    // "Foo" at the second level has no byte-array form, so this put is refused with MLEPUT and the
    // error is cleared before the real expression starts.
    const char* other[] = {"List", "Foo"};
    EXPECT_FALSE(MLPutByteArray(k, bytes, dims23, other, 2));
    EXPECT_EQ(MLError(k), MLEPUT);
    ASSERT_TRUE(MLClearError(k));
    // 14 arguments: three ints, one 64-bit int, a big integer, a real, a big real, a string, a
    // symbol, a byte string, an association, an integer list, a byte array and a real32 array.
    ASSERT_TRUE(MLPutFunction(k, "Everything", 14));
    ASSERT_TRUE(MLPutInteger(k, -5) && MLPutInteger(k, 1000) && MLPutInteger32(k, -100000));
    ASSERT_TRUE(MLPutInteger64(k, 1LL << 40) &&
                MLPutBigInteger(k, "-123456789012345678901234567890"));
    ASSERT_TRUE(MLPutReal64(k, 0.1) && MLPutBigReal(k, "3.14159265358979323846`20."));
    ASSERT_TRUE(MLPutString(k, "h\xC3\xA9llo \xE2\x82\xAC") && MLPutSymbol(k, "Global`x"));
    ASSERT_TRUE(MLPutByteString(k, bin, 3));
    ASSERT_TRUE(MLPutAssociation(k, 2) && MLPutRule(k, 0) && MLPutString(k, "a") &&
                MLPutInteger(k, 1) && MLPutRule(k, 1) && MLPutSymbol(k, "b") &&
                MLPutFunction(k, "List", 0));
    ASSERT_TRUE(MLPutIntegerList(k, ints, 3) && MLPutByteArray(k, bytes, dims23, lists, 2));
    ASSERT_TRUE(MLPutReal32Array(k, reals, dims2, 1));
    ASSERT_TRUE(MLEndPacket(k) && MLFlush(k));

    const char* head;
    int n;
    ASSERT_TRUE(MLGetFunction(p, &head, &n));
    EXPECT_STREQ(head, "Everything");
    EXPECT_EQ(n, 14);
    MLReleaseSymbol(p, head);
    int i;
    long long ll;
    ASSERT_TRUE(MLGetInteger(p, &i));
    EXPECT_EQ(i, -5);
    ASSERT_TRUE(MLGetInteger(p, &i));
    EXPECT_EQ(i, 1000);
    ASSERT_TRUE(MLGetInteger(p, &i));
    EXPECT_EQ(i, -100000);
    ASSERT_TRUE(MLGetInteger64(p, &ll));
    EXPECT_EQ(ll, 1LL << 40);
    // The big integer is seen as an integer token, yet it is read below with MLGetReal64, so it is
    // compared only approximately.
    EXPECT_EQ(MLGetNext(p), MLTKINT);
    double d;
    ASSERT_TRUE(MLGetReal64(p, &d));
    EXPECT_DOUBLE_EQ(d, -123456789012345678901234567890.0);
    // 0.1 written as Real64 comes back bit for bit, so exact equality holds.
    ASSERT_TRUE(MLGetReal64(p, &d));
    EXPECT_EQ(d, 0.1);
    ASSERT_TRUE(MLGetReal64(p, &d));
    EXPECT_DOUBLE_EQ(d, 3.14159265358979323846);
    const char* s;
    ASSERT_TRUE(MLGetString(p, &s));
    EXPECT_STREQ(s, "h\xC3\xA9llo \xE2\x82\xAC");
    MLReleaseString(p, s);
    ASSERT_TRUE(MLGetSymbol(p, &s));
    EXPECT_STREQ(s, "Global`x");
    MLReleaseSymbol(p, s);
    const unsigned char* b;
    ASSERT_TRUE(MLGetByteString(p, &b, &n));
    ASSERT_EQ(n, 3);
    EXPECT_EQ(0, std::memcmp(b, bin, 3));
    MLReleaseByteString(p, b, n);
    EXPECT_EQ(MLGetNext(p), MLTKASSOC);
    // A null destination makes the transfer a skip of the whole association.
    ASSERT_TRUE(MLTransferExpression(nullptr, p));  // skips the association
    int* dims;
    char** heads;
    int depth;
    float* f;
    // The integer list is read as a rank-1 real32 array: dims[0] is 3, and f[2] is 2^30, exactly
    // representable as a float.
    ASSERT_TRUE(MLGetReal32Array(p, &f, &dims, &heads, &depth));
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(dims[0], 3);
    EXPECT_EQ(f[2], float(1 << 30));
    EXPECT_STREQ(heads[0], "List");
    MLReleaseReal32Array(p, f, dims, heads, depth);
    unsigned char* data;
    ASSERT_TRUE(MLGetByteArray(p, &data, &dims, &heads, &depth));
    ASSERT_EQ(depth, 2);
    EXPECT_EQ(dims[0], 2);
    EXPECT_EQ(dims[1], 3);
    EXPECT_EQ(0, std::memcmp(data, bytes, 6));
    MLReleaseByteArray(p, data, dims, heads, depth);
    // The real32 array put with dims {2} is read as a flat list of 2.
    ASSERT_TRUE(MLGetReal32List(p, &f, &n));
    ASSERT_EQ(n, 2);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], -1.25f);
    MLReleaseReal32List(p, f, n);
    // Reading past the 14th argument errs, and the error then fails later gets as well.
    EXPECT_EQ(MLGetNext(p), MLTKERR);  // past the end: an error, which stays
    EXPECT_FALSE(MLGetInteger(p, &i));
    EXPECT_EQ(MLError(p), MLEGETENDPACKET);
}

TEST_F(RawPeer, TransferRewritesTokensAsTheyCameButIntegersSmallest) {
    Bytes kept =
        fn("F", 9) + sym("System`Pi") + str("\xE2\x82\xAC") +
        cat({"B", varint(2), Bytes("\0\1", 2)}) + big_int("-12") + big_real("1.5`20") + real(2.5) +
        cat({"A", varint(2), "-", str("k"), i8(1), ":", sym("x"), fn("List", 0)}) +
        array(0xC1, 0x23, {1, 2}, Bytes(16, '\0')) + array(0xC2, 0x13, {1}, Bytes(8, '\x7f'));
    send(expr(kept));
    // Reads the incoming expression on l and writes it to l's own outgoing side, so what the peer
    // receives back is what the transfer re-wrote.
    ASSERT_TRUE(MLTransferExpression(l, l));
    // MLNewPacket ends the incoming packet and MLEndPacket the outgoing one before the flush.
    ASSERT_TRUE(MLNewPacket(l) && MLEndPacket(l) && MLFlush(l));
    // Every token comes back byte for byte, header included.
    EXPECT_EQ(read_frame(), std::make_pair('E', cat({"8:", kept})));
    // Integers are re-written in their smallest token.
    send(expr(fn("List", 3) + le('L', int64_t{5}) + le('i', int32_t{-200}) + le('j', int16_t{-1})));
    ASSERT_TRUE(MLTransferExpression(l, l) && MLFlush(l));
    EXPECT_EQ(read_frame().second,
              cat({"8:", fn("List", 3), i8(5), le('j', int16_t{-200}), i8(-1)}));
}

TEST_F(RawPeer, StringInPiecesIsOneStringToken) {
    ASSERT_TRUE(MLPutNext(l, MLTKSTR));
    // Announces 11 characters; each piece then passes how many are still to come after it: 6 + 5 =
    // 11, so the first piece passes 5 and the last passes 0.
    ASSERT_TRUE(MLPut7BitCount(l, 11, 11));
    ASSERT_TRUE(MLPut7BitCharacters(l, 5, "hello ", 6, 6));
    ASSERT_TRUE(MLPut7BitCharacters(l, 0, "world", 5, 5));
    ASSERT_TRUE(MLFlush(l));
    EXPECT_EQ(read_frame().second, cat({"8:", str("hello world")}));
}

TEST_F(LinkPair, StringPieceMistakesArePutErrors) {
    struct Case {
        const char* name;
        int count;
        // "left count wrong": 6 characters are announced, the first piece of 3 claims 1 is left,
        // but 3 still follow.
        std::vector<std::pair<int, const char*>> pieces;  // characters left, piece
    } cases[] = {
        {"byte above 0x7F", 2, {{0, "\xC3\xA9"}}},
        {"more than announced", 3, {{0, "abcd"}}},
        {"fewer than announced", 5, {{0, "abc"}}},
        {"left count wrong", 6, {{1, "abc"}, {0, "def"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new string token on the same link, after the previous case's error was
        // cleared.
        ASSERT_TRUE(MLPutNext(p, MLTKSTR) && MLPut7BitCount(p, c.count, c.count));
        bool ok = true;
        for (auto& [left, piece] : c.pieces)
            ok = ok && MLPut7BitCharacters(p, left, piece, int(strlen(piece)), int(strlen(piece)));
        EXPECT_FALSE(ok);
        EXPECT_EQ(MLError(p), MLEPUT);
        // Put errors can be cleared, unlike errors from malformed input.
        EXPECT_TRUE(MLClearError(p));
    }
    // After the failures the link still writes clean expressions.
    ASSERT_TRUE(MLPutSymbol(p, "Fine") && MLFlush(p));
    const char* s;
    ASSERT_TRUE(MLGetSymbol(k, &s));
    EXPECT_STREQ(s, "Fine");
    MLReleaseSymbol(k, s);
}

TEST(CharacterOffset, MovesByCharactersNotPastTheEnd) {
    // 4 bytes hold 3 characters.
    const char text[] = "a\xC3\xA9z";  // a, é (2 bytes), z
    const char* end = text + 4;
    const char* c = text;
    // Moving 2 characters from the start lands on 'z' at byte 3, and the return of 0 means none
    // were left unmoved.
    EXPECT_EQ(MLCharacterOffset(&c, end, 2), 0);
    EXPECT_EQ(c, text + 3);
    // From 'z' only 1 character remains before end, so the cursor stops at end and the return of 5
    // - 1 = 4 counts the characters it could not move.
    EXPECT_EQ(MLCharacterOffset(&c, end, 5), 4);
    EXPECT_EQ(c, end);
}

TEST_F(LinkPair, EndPacketWithArgumentsOwedFailsAndClearingDropsThePartialExpression) {
    // List is announced with 2 arguments but given only 1.
    ASSERT_TRUE(MLPutFunction(p, "List", 2) && MLPutInteger(p, 1));
    EXPECT_FALSE(MLEndPacket(p));
    EXPECT_EQ(MLError(p), MLEPUT);
    EXPECT_NE(std::string(MLErrorMessage(p)).find("owed"), std::string::npos);
    EXPECT_FALSE(MLPutInteger(p, 2));  // writes stop at the first failure
    ASSERT_TRUE(MLClearError(p));
    // After the clear the partial List is gone: k's first read is the symbol.
    ASSERT_TRUE(MLPutSymbol(p, "$Failed") && MLEndPacket(p) && MLFlush(p));
    const char* s;
    ASSERT_TRUE(MLGetSymbol(k, &s));
    EXPECT_STREQ(s, "$Failed");
    MLReleaseSymbol(k, s);
}

TEST_F(LinkPair, InvalidPutsAreRefused) {
    EXPECT_FALSE(MLPutString(p, "\xFF"));
    EXPECT_TRUE(MLClearError(p));
    EXPECT_FALSE(MLPutFunction(p, "f", -1));
    EXPECT_TRUE(MLClearError(p));
    EXPECT_FALSE(MLPutBigInteger(p, "12a"));
    EXPECT_TRUE(MLClearError(p));
    int dims[] = {2};
    // An unsigned element type is refused in a packed array.
    EXPECT_FALSE(MLPutArray(p, MLPACKEDARRAY, MLUINT8, "ab", dims, 1));  // unsigned: numeric only
    EXPECT_TRUE(MLClearError(p));
    // The integer put succeeds; the rule that follows it is refused because no association is
    // open.
    EXPECT_FALSE(MLPutInteger(p, 1) && MLPutRule(p, 0));  // a rule outside an association
}

}  // namespace
