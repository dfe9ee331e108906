// The readers accept every form a WXF writer may choose for the same value.
#include <cmath>
#include <cstring>

#include "link_fixture.h"

using namespace link_test;

namespace {

// Builds a packed array from the values' raw host-order bytes, four per element, under the given
// dims.
Bytes packed_i32(std::vector<uint64_t> dims, std::vector<int32_t> v) {
    return array(0xC1, 0x02, dims, Bytes(reinterpret_cast<const char*>(v.data()), v.size() * 4));
}

// One byte-array reading case holds the tokens sent, the dims expected back and the leading bytes
// of the data.
struct ByteCase {
    const char* name;
    Bytes tokens;
    std::vector<int> dims;
    std::vector<int> values;
};

TEST_F(RawPeer, ByteArrayAcceptsListsPackedNumericAndMixesAndSaturates) {
    // Read as bytes, these saturate: -5 becomes 0 and 300 becomes 255, while 7 and 255 stay.
    int16_t s16[] = {-5, 7, 300, 255};
    ByteCase cases[] = {
        {"nested lists, big integers",
         fn("List", 2) + fn("List", 2) + i8(1) + le('j', int16_t{300}) + fn("List", 2) + i8(-1) +
             big_int("1000000000000000000000"),
         {2, 2},
         {1, 255, 0, 255}},
        {"packed int32", packed_i32({2, 1}, {9, -9}), {2, 1}, {9, 0}},
        {"numeric int16",
         array(0xC2, 0x01, {4}, Bytes(reinterpret_cast<const char*>(s16), 8)),
         {4},
         {0, 7, 255, 255}},
        {"list of packed rows",
         fn("List", 2) + packed_i32({2}, {1, 2}) + packed_i32({2}, {3, 4}),
         {2, 2},
         {1, 2, 3, 4}},
        {"numeric uint8 lent", array(0xC2, 0x10, {1, 3}, "\x01\x02\x03"), {1, 3}, {1, 2, 3}},
        {"empty dimension", fn("List", 1) + fn("List", 1) + fn("List", 0), {1, 1, 0}, {}},
        {"unsigned 64 above int64", array(0xC2, 0x13, {1}, Bytes(8, '\xff')), {1}, {255}},
    };
    // Each form is sent alone as a whole expression, read at once as a byte array, and then
    // dropped.
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        send(expr(c.tokens));
        unsigned char* data;
        int *dims, depth;
        char** heads;
        ASSERT_TRUE(MLGetByteArray(l, &data, &dims, &heads, &depth)) << MLErrorMessage(l);
        EXPECT_EQ(std::vector<int>(dims, dims + depth), c.dims);
        // Only as many bytes as the case lists are compared; for the empty dimension that is none.
        EXPECT_EQ(std::vector<int>(data, data + c.values.size()), c.values);
        // The innermost head is List even when the data came packed.
        EXPECT_STREQ(heads[depth - 1], "List");
        ASSERT_TRUE(MLNewPacket(l));  // the frame is dropped; a lent array must outlive it
        EXPECT_EQ(std::vector<int>(data, data + c.values.size()), c.values);
        MLReleaseByteArray(l, data, dims, heads, depth);
    }
}

TEST_F(RawPeer, ArrayReadsRefuseWhatIsNotARectangularArrayAndStayInPlace) {
    struct Case {
        const char* name;
        Bytes tokens;
    } cases[] = {
        {"ragged lists", fn("List", 2) + fn("List", 2) + i8(1) + i8(2) + fn("List", 1) + i8(3)},
        {"list row against packed row",
         fn("List", 2) + packed_i32({2}, {1, 2}) + packed_i32({3}, {1, 2, 3})},
        {"a real in a byte array", fn("List", 2) + i8(1) + real(2.0)},
        {"a scalar", i8(4)},
        {"a symbol leaf", fn("List", 1) + sym("x")},
        {"another head", fn("Foo", 1) + i8(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(expr(c.tokens));
        unsigned char* data;
        int *dims, depth;
        char** heads;
        // Each of these shapes fails with MLEGET, which must be cleared before the link reads
        // again.
        EXPECT_FALSE(MLGetByteArray(l, &data, &dims, &heads, &depth));
        EXPECT_EQ(MLError(l), MLEGET);
        ASSERT_TRUE(MLClearError(l));
        // Reading goes on at the same place: the expression is still there to transfer.
        EXPECT_TRUE(MLTransferExpression(nullptr, l));
        ASSERT_TRUE(MLNewPacket(l));
    }
}

TEST_F(RawPeer, RealReadsAcceptIntegersRealsAndBigNumbers) {
    struct Case {
        const char* name;
        Bytes token;
        float value;
    } cases[] = {
        {"machine real", real(0.1), 0.1f},
        {"int8", i8(-3), -3.0f},
        {"int64", le('L', int64_t{1} << 40), 1099511627776.0f},
        {"big integer", big_int("16777217000000000000"), 16777217000000000000.0f},
        {"big real with precision", big_real("0.1`30.25"), 0.1f},
        {"big real with exponent", big_real("2.5`10*^3"), 2500.0f},
        {"big real far beyond float", big_real("1.*^99"), INFINITY},
        {"big real far below float, no exponent", big_real("0." + Bytes(60, '0') + "1`20"), 0.0f},
    };
    // Each token is read as a 32-bit real and must equal the float literal exactly, so rounding
    // must match: 16777217 needs 25 bits, so the big integer rounds as the literal does; values
    // above float range give infinity, and tiny ones give zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(expr(c.token));
        float f;
        ASSERT_TRUE(MLGetReal32(l, &f)) << MLErrorMessage(l);
        EXPECT_EQ(f, c.value);
        ASSERT_TRUE(MLNewPacket(l));
    }
    // A string that spells a number is still not read as a real.
    send(expr(str("1.5")));
    float f;
    EXPECT_FALSE(MLGetReal32(l, &f));
    EXPECT_EQ(MLError(l), MLEGET);
}

TEST_F(RawPeer, IntegerReadsTakeAnyWidthThatFitsAnInt) {
    struct Case {
        const char* name;
        Bytes token;
        bool fits;
        int value;
    } cases[] = {
        {"int8", i8(-128), true, -128},
        {"int16", le('j', int16_t{-32768}), true, -32768},
        {"int32", i32(2147483647), true, 2147483647},
        {"int64 that fits", le('L', int64_t{-2147483648LL}), true, -2147483647 - 1},
        {"int64 beyond int", le('L', int64_t{1} << 31), false, 0},
        {"big integer that fits", big_int("42"), true, 42},
        {"big integer beyond", big_int("-1000000000000000000000000"), false, 0},
        {"real", real(1.0), false, 0},
    };
    // An int64 of -2147483648 is the smallest int and fits, while 1 << 31 is one past the largest
    // int and fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(expr(c.token));
        int v = 0;
        EXPECT_EQ(MLGetInteger(l, &v), c.fits ? 1 : 0);
        // On success the value is compared; on failure the error code, MLEGET, takes its place.
        EXPECT_EQ(c.fits ? v : MLError(l), c.fits ? c.value : MLEGET);
        // The error is cleared on every case, so a failure does not carry into the next read.
        MLClearError(l);
        ASSERT_TRUE(MLNewPacket(l));
    }
}

TEST_F(RawPeer, CheckFunctionListReadsAPackedArrayElementByElement) {
    // {{{-0.5, 0.5}, {-1, 1}, {-1, 1}}}: a call's argument list packed whole, rank 3.
    double box[] = {-0.5, 0.5, -1, 1, -1, 1};
    send(expr(array(0xC1, 0x23, {1, 3, 2}, Bytes(reinterpret_cast<const char*>(box), sizeof box))));
    long n;
    // On a packed {1, 3, 2} array, the List check succeeds with the outer length, 1, and leaves
    // the reader inside the array.
    ASSERT_TRUE(MLCheckFunction(l, "List", &n));
    EXPECT_EQ(n, 1);
    float* f;
    int *dims, depth;
    char** heads;
    // The rest is read as one 3 x 2 array, narrowed from doubles to floats.
    ASSERT_TRUE(MLGetReal32Array(l, &f, &dims, &heads, &depth));
    EXPECT_EQ(std::vector<int>(dims, dims + depth), (std::vector<int>{3, 2}));
    EXPECT_EQ(std::vector<float>(f, f + 6), (std::vector<float>{-0.5f, 0.5f, -1, 1, -1, 1}));
    MLReleaseReal32Array(l, f, dims, heads, depth);
    EXPECT_EQ(MLGetNext(l), MLTKERR);  // the array is used up
    // The error from reading past the array is cleared before the packet is dropped.
    ASSERT_TRUE(MLClearError(l));
    ASSERT_TRUE(MLNewPacket(l));

    // {r, g, b} packed: three MLGetReal32 after the List check, then the next argument.
    float rgb[] = {0.1f, 0.2f, 0.3f};
    send(expr(fn("F", 2) + array(0xC1, 0x22, {3}, Bytes(reinterpret_cast<const char*>(rgb), 12)) +
              sym("next")));
    const char* head;
    int count;
    ASSERT_TRUE(MLGetFunction(l, &head, &count));
    MLReleaseSymbol(l, head);
    // Here the check gives 3, the packed length, and the three reals are then read one at a time.
    ASSERT_TRUE(MLCheckFunction(l, "List", &n));
    EXPECT_EQ(n, 3);
    float v[3];
    int i;
    EXPECT_FALSE(MLGetInteger(l, &i));  // a real is no integer; the place is kept
    ASSERT_TRUE(MLClearError(l));
    int* d3;
    char** h3;
    int depth3;
    EXPECT_FALSE(MLGetReal32Array(l, &f, &d3, &h3, &depth3));  // one element is no array
    ASSERT_TRUE(MLClearError(l));
    for (float& x : v) ASSERT_TRUE(MLGetReal32(l, &x));
    EXPECT_EQ(std::vector<float>(v, v + 3), std::vector<float>(rgb, rgb + 3));
    const char* s;
    // After the last element, the reader is past the packed array and at the call's second
    // argument.
    ASSERT_TRUE(MLGetSymbol(l, &s));
    EXPECT_STREQ(s, "next");
    MLReleaseSymbol(l, s);
}

TEST_F(RawPeer, Real32ListWantsRankOne) {
    // A packed 2 x 1 array has rank two and is refused.
    send(expr(packed_i32({2, 1}, {1, 2})));
    float* f;
    int n;
    EXPECT_FALSE(MLGetReal32List(l, &f, &n));
    ASSERT_TRUE(MLClearError(l));
    ASSERT_TRUE(MLNewPacket(l));
    // A List that mixes an integer, a machine real and a big real is read as three floats.
    send(expr(fn("List", 3) + i8(1) + real(2.5) + big_real("3.5")));
    ASSERT_TRUE(MLGetReal32List(l, &f, &n));
    EXPECT_EQ(std::vector<float>(f, f + n), (std::vector<float>{1, 2.5f, 3.5f}));
    MLReleaseReal32List(l, f, n);
}

}  // namespace
