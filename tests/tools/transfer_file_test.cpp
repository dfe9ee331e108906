/*
 * Tests cvx::loadTransferFunction, which reads a table of four floats per entry from a .npy array
 * or from a text file of whitespace-separated numbers, and returns it as one flat vector. Each
 * test writes its files into the fixture's temporary directory and then loads them. Successful
 * loads go through load and are compared with the expected entries. Failing loads go through
 * expectError, which checks that the message names the file and the problem on one printable line
 * and that the caller's vector is left untouched.
 */
#include "tools/transfer_file.h"

#include <algorithm>
#include <cmath>

#include "fixture_files.h"

namespace {

using fixture::Bytes;

class TransferFileTest : public fixture::TempDirTest {
  protected:
    void expectError(const std::string& file, const std::string& problem) {
        // The vector starts with a single 9, so any write by a failing load, even clearing it,
        // shows up in the last check.
        std::vector<float> entries = {9.0f};
        std::string error;
        EXPECT_FALSE(cvx::loadTransferFunction(file, entries, error)) << file;
        EXPECT_NE(error.find(file), std::string::npos) << error;
        EXPECT_NE(error.find(problem), std::string::npos) << error;
        // Only bytes 0x20 to 0x7e may appear, so no newline, tab or raw byte from the file can
        // reach the message.
        EXPECT_TRUE(
            std::all_of(error.begin(), error.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            << "one printable line: " << error;
        EXPECT_EQ(entries, std::vector<float>{9.0f}) << "a failed load leaves the output alone";
    }
    std::vector<float> load(const std::string& file) {
        std::vector<float> entries;
        std::string error;
        EXPECT_TRUE(cvx::loadTransferFunction(file, entries, error)) << error;
        return entries;
    }
};

// Three entries of r, g, b, a, flattened row by row. Each value is exact in both float and double,
// so the float64 file must narrow to exactly these floats.
const std::vector<float> kRamp = {0.0f, 0.0f,   0.0f, 0.0f, 0.5f, 0.25f,
                                  1.0f, 0.125f, 1.0f, 1.0f, 1.0f, 1.0f};

TEST_F(TransferFileTest, NpyFloat32AndFloat64) {
    std::vector<double> wide(kRamp.begin(), kRamp.end());
    std::string dict4 = fixture::npyDict("<f4", "(3, 4)");
    std::string dict8 = fixture::npyDict("<f8", "(3, 4)");
    EXPECT_EQ(load(write("f4.npy", fixture::npyFile(dict4, fixture::asBytes(kRamp)))), kRamp);
    // The trailing 2 makes npyFile write a version-2 header, so that header layout is read too.
    EXPECT_EQ(load(write("f8.npy", fixture::npyFile(dict8, fixture::asBytes(wide), 2))), kRamp);
}

TEST_F(TransferFileTest, NpyErrors) {
    Bytes data = fixture::asBytes(kRamp);
    // fortran sets the header's fortran_order flag, which the loader must refuse.
    auto npy = [&](const std::string& descr, const char* shape, bool fortran = false) {
        return fixture::npyFile(fixture::npyDict(descr, shape, fortran), data);
    };
    // 1e300 fits a double but not a float; it lies in row 1 counting from 0, which the message
    // must name.
    std::vector<double> tooBig = {0, 0, 0, 0, 1e300, 0, 0, 0, 1, 1, 1, 1};
    // Each case is written under its name and must fail with a message containing problem. The
    // cases cover an integer or big-endian descr and a descr holding a NUL and a non-printable
    // byte, which must appear escaped rather than cut short. They also cover shapes other than (n,
    // 4), zero rows, Fortran order, four rows declared over three written, and a value too large
    // for a float.
    struct Case {
        const char* name;
        Bytes file;
        const char* problem;
    } cases[] = {
        {"int.npy", npy("<i4", "(3, 4)"), "'<i4'"},
        {"bigendian.npy", npy(">f4", "(3, 4)"), "'>f4'"},
        {"nul.npy", npy(std::string("<f\0\x7f", 4), "(3, 4)"), "'<f\\x00\\x7f' is not supported"},
        {"rgb.npy", npy("<f4", "(4, 3)"), "shape (4, 3)"},
        {"flat.npy", npy("<f4", "(12,)"), "shape (12,)"},
        {"none.npy", npy("<f4", "(0, 4)"), "n >= 1"},
        {"fortran.npy", npy("<f4", "(3, 4)", true), "Fortran"},
        {"short.npy", npy("<f4", "(4, 4)"), "truncated"},
        {"range.npy", fixture::npyFile(fixture::npyDict("<f8", "(3, 4)"), fixture::asBytes(tooBig)),
         "entry 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(write(c.name, c.file), c.problem);
    }
}

TEST_F(TransferFileTest, TextSkipsBlankAndCommentLines) {
    // Comment lines, an indented comment, a blank line, tabs, a CRLF ending and exponent notation
    // must all be skipped or read so that the result is exactly kRamp's three rows.
    std::string text =
        "# r g b a\n"
        "0 0 0 0\n"
        "\n"
        "  0.5\t0.25 1 1.25e-1\r\n"
        "   # indented comment\n"
        "1 1 1 1";  // no final newline
    EXPECT_EQ(load(writeText("tf.txt", text)), kRamp);
    // A name with no extension is still read as text, and leading minus signs and exponents parse.
    EXPECT_EQ(load(writeText("neg", "-1 2 -3e0 4\n")), (std::vector<float>{-1, 2, -3, 4}));
    // Too small for a float: the nearest value, 0 with its sign, as the link reads it; a
    // subnormal stays itself.
    const std::vector<float> tiny =
        load(writeText("tiny", "1e-46 -0.0001e-42 1e-99999999999999999999999 1e-40\n"));
    ASSERT_EQ(tiny.size(), 4u);
    EXPECT_EQ(tiny[0], 0.0f);
    // signbit tells +0 from -0, which compare equal.
    EXPECT_FALSE(std::signbit(tiny[0]));
    EXPECT_EQ(tiny[1], 0.0f);
    EXPECT_TRUE(std::signbit(tiny[1]));
    EXPECT_EQ(tiny[2], 0.0f);
    EXPECT_EQ(tiny[3], 1e-40f);
}

TEST_F(TransferFileTest, TextErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* problem;
    } cases[] = {
        {"0 0 0 0\n# c\n1 1 1\n", ":3: expected four"},
        {"0 0 0 0 0\n", ":1: expected four"},
        {"0 0 0 0\n1 x 1 1\n", ":2: expected four"},
        {"nan 0 0 0\n", ":1:"},
        {"0 0 0 inf\n", ":1:"},
        {"1e39 0 0 0\n", ":1:"},
        {"0 0 0 -1e400\n", ":1:"},
        {"0,0,0,0\n", ":1:"},
        {"# only a comment\n\n", "no entries"},
        {"", "no entries"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets its own file name, so a message naming a wrong file would not match.
        expectError(writeText("tf" + std::to_string(k++) + ".txt", c.text), c.problem);
    }
    // path only forms a name inside the temporary directory and creates nothing.
    expectError(path("missing.txt"), "cannot open");
    // An empty name gives the directory itself, so the expected text is the system's error for
    // reading a directory.
    expectError(path(""), "Is a directory");
}

}  // namespace
