#include "tools/volume_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "fixture_files.h"

namespace {

using fixture::Bytes;
using fixture::Nifti;
using Window = std::array<double, 2>;

cvx::VolumeRequest raw(std::array<int, 3> dims, uint64_t offset = 0) {
    cvx::VolumeRequest r;
    r.rawDims = dims;
    r.rawOffset = offset;
    return r;
}

cvx::VolumeRequest windowed(Window w) {
    cvx::VolumeRequest r;
    r.window = w;
    return r;
}

class VolumeFileTest : public fixture::TempDirTest {
  protected:
    // Loads `file` and expects failure with a message naming the file and `problem`.
    void expectError(const std::string& file, const std::string& problem,
                     const cvx::VolumeRequest& request = {}) {
        cvx::Volume v;
        v.dims[0] = 7;
        std::string error;
        EXPECT_FALSE(cvx::loadVolume(file, request, v, error)) << file;
        EXPECT_NE(error.find(file), std::string::npos) << error;
        EXPECT_NE(error.find(problem), std::string::npos) << error;
        EXPECT_TRUE(
            std::all_of(error.begin(), error.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            << "one printable line: " << error;
        EXPECT_EQ(v.dims[0], 7) << "a failed load leaves the output alone";
    }
    cvx::Volume load(const std::string& file, const cvx::VolumeRequest& request = {}) {
        cvx::Volume v;
        std::string error;
        EXPECT_TRUE(cvx::loadVolume(file, request, v, error)) << error;
        return v;
    }
    void expectVolume(const std::string& file, std::array<int, 3> dims, const Bytes& bytes,
                      const cvx::VolumeRequest& request = {}) {
        cvx::Volume v = load(file, request);
        ASSERT_TRUE(v.bytes);
        EXPECT_EQ(v.dims[0], dims[0]);
        EXPECT_EQ(v.dims[1], dims[1]);
        EXPECT_EQ(v.dims[2], dims[2]);
        EXPECT_EQ(Bytes(v.bytes.get(), v.bytes.get() + bytes.size()), bytes);
    }
};

// nx = 2, ny = 3, nz = 4 comes out as (d0, d1, d2) = (nz, ny, nx), the bytes
// unchanged: NIfTI's i-fastest order is already x-fastest.
TEST_F(VolumeFileTest, NiftiVariantsLoadAsZYX) {
    Bytes voxels = fixture::ramp(24);
    Nifti big;
    big.bigEndian = true;
    Nifti rank4;
    rank4.dim[0] = 4;
    Nifti extended;  // an extension block between header and voxels
    extended.voxOffset = 400;
    struct Case {
        const char* name;
        Nifti header;
    } cases[] = {{"le.nii", Nifti{}}, {"be.nii", big},      {"le.nii.gz", Nifti{}},
                 {"be.NII.GZ", big},  {"rank4.nii", rank4}, {"ext.nii.gz", extended}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectVolume(write(c.name, fixture::niftiFile(c.header, voxels)), {4, 3, 2}, voxels);
    }
    const int64_t dims[3] = {2, 3, 4};
    const double spacing[3] = {0.5, 1, 3};
    std::string two = write("two.nii", fixture::nifti2File(dims, spacing, voxels));
    expectVolume(two, {4, 3, 2}, voxels);
    EXPECT_EQ(load(two).spacing, (std::array<float, 3>{3, 1, 0.5f}));
}

// pixdim[1..3] is the spacing along i, j, k: the volume's last, second and
// first index. niftilib reads a pixdim of 0 or one that is not finite as 1.
TEST_F(VolumeFileTest, NiftiSpacingFromPixdim) {
    struct Case {
        float pixdim[4];
        std::array<float, 3> spacing;
    } cases[] = {
        {{1, 0.96f, 0.97f, 1.5f}, {1.5f, 0.97f, 0.96f}},
        {{-1, -0.5f, 2, 3}, {3, 2, 0.5f}},  // a negative qfac or spacing counts by its size
        {{1, 0, 2, 3}, {3, 2, 1}},
        {{1, 2, NAN, 2}, {2, 1, 2}},
        {{1, 2, 2, INFINITY}, {1, 2, 2}},
    };
    for (const Case& c : cases) {
        Nifti h;
        std::copy(c.pixdim, c.pixdim + 4, h.pixdim);
        SCOPED_TRACE(c.pixdim[1]);
        EXPECT_EQ(load(write("s.nii", fixture::niftiFile(h, fixture::ramp(24)))).spacing,
                  c.spacing);
    }
}

// Other types go through the window: by default the data's range, with
// scl_slope and scl_inter applied; 8-bit unsigned data is taken as it is
// unless a window is given or the file scales it.
TEST_F(VolumeFileTest, NiftiTypesThroughTheWindow) {
    const std::vector<int16_t> i16 = {-1000, -500, 0, 500, 1000, 3000};
    const std::vector<float> f32 = {0.5f, NAN, 1.5f, -INFINITY, 2.5f, 1.0f};
    const std::vector<uint16_t> u16 = {0, 1, 2, 3, 65535, 4};
    const Bytes u8 = {0, 10, 128, 129, 250, 255};
    const Bytes low = {10, 20, 30, 40, 50, 60};
    auto file = [](int16_t datatype, int16_t bitpix, const Bytes& data, float slope = 0,
                   float inter = 0) {
        Nifti h;
        h.dim[1] = 3, h.dim[2] = 2, h.dim[3] = 1;
        h.datatype = datatype, h.bitpix = bitpix;
        h.sclSlope = slope, h.sclInter = inter;
        return fixture::niftiFile(h, data);
    };
    struct Case {
        const char* name;
        Bytes file;
        std::optional<Window> window;
        Bytes bytes;
    } cases[] = {
        // 255 (v + 1000) / 4000, rounded half up.
        {"i16.nii", file(4, 16, fixture::asBytes(i16)), {}, {0, 32, 64, 96, 128, 255}},
        {"i16w.nii.gz",
         file(4, 16, fixture::asBytes(i16)),
         Window{-500, 500},
         {0, 0, 128, 255, 255, 255}},
        // Stored 2 v - 1000: the range is -3000..5000 and the window is in those units.
        {"scaled.nii",
         file(4, 16, fixture::asBytes(i16), 2, -1000),
         Window{-1000, 1000},
         {0, 0, 0, 128, 255, 255}},
        // niftilib reads non-finite values as 0.
        {"f32.nii", file(16, 32, fixture::asBytes(f32)), {}, {51, 0, 153, 0, 255, 102}},
        {"u16.nii",
         file(512, 16, fixture::asBytes(u16)),
         Window{0, 4},
         {0, 64, 128, 191, 255, 255}},
        {"u8.nii", file(2, 8, u8), {}, u8},
        {"u8w.nii", file(2, 8, u8), Window{128, 129}, {0, 0, 0, 255, 255, 255}},
        {"u8one.nii", file(2, 8, low, 1, 0), {}, low},
        // Scaled bytes are values like any other, over their range.
        {"u8scaled.nii", file(2, 8, low, 2, -5), {}, {0, 51, 102, 153, 204, 255}},
        {"u8flipped.nii", file(2, 8, low, -1, 255), {}, {255, 204, 153, 102, 51, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvx::VolumeRequest request;
        request.window = c.window;
        expectVolume(write(c.name, c.file), {1, 2, 3}, c.bytes, request);
    }
}

TEST_F(VolumeFileTest, NiftiHeaderErrors) {
    Bytes voxels = fixture::ramp(24);
    auto with = [](auto change) {
        Nifti h;
        change(h);
        return h;
    };
    struct Case {
        const char* name;
        Nifti header;
        const char* problem;
    } cases[] = {
        {"rgb.nii", with([](Nifti& h) { h.datatype = 128, h.bitpix = 24; }), "RGB24"},
        {"complex.nii.gz", with([](Nifti& h) { h.datatype = 32, h.bitpix = 64; }), "datatype 32"},
        {"series.nii", with([](Nifti& h) { h.dim[0] = 4, h.dim[4] = 2; }), "not a 3-D volume"},
        {"slice.nii", with([](Nifti& h) { h.dim[0] = 2; }), "not a 3-D volume"},
        {"size.nii", with([](Nifti& h) { h.sizeofHdr = 1234; }), "header niftilib refuses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(write(c.name, fixture::niftiFile(c.header, voxels)), c.problem);
    }
}

TEST_F(VolumeFileTest, NiftiTruncatedOrImpossible) {
    Bytes full = fixture::niftiFile(Nifti{}, fixture::ramp(24));
    Bytes shortVoxels(full.begin(), full.end() - 1);
    Bytes shortHeader(full.begin(), full.begin() + 200);
    expectError(write("short.nii", shortVoxels), "the file has 375 bytes");
    expectError(write("short.nii.gz", shortVoxels), "cannot read 24 bytes of voxel data");
    expectError(write("header.nii", shortHeader), "header niftilib refuses");
    expectError(write("empty.nii", {}), "header niftilib refuses");

    // A gzip stream cut in the middle.
    std::string whole = write("whole.nii.gz", full);
    std::filesystem::resize_file(whole, std::filesystem::file_size(whole) / 2);
    expectError(whole, "");
}

// A small gzip file whose header declares more voxels than any gzip file of
// its size can inflate to is refused from its size alone, before niftilib
// allocates or inflates anything (a 1 MB file could otherwise hold the
// reader for gigabytes).
TEST_F(VolumeFileTest, GzipNiftiDeclaringMoreThanItCanHoldIsRefusedUnread) {
    Nifti huge;
    huge.dim[1] = huge.dim[2] = huge.dim[3] = 2048;  // 8 GiB of bytes
    std::string file = write("huge.nii.gz", fixture::niftiFile(huge, Bytes(1 << 16, 0)));
    ASSERT_LT(std::filesystem::file_size(file), 4096u);
    expectError(file, "more than a gzip file of");

    // A size a gzip file can hold is read, and found short.
    Nifti fits;
    fits.dim[1] = fits.dim[2] = fits.dim[3] = 16;
    expectError(write("fits.nii.gz", fixture::niftiFile(fits, Bytes(1000, 0))), "cannot read");
}

TEST_F(VolumeFileTest, NpyVersionsAndTypes) {
    Bytes data = fixture::ramp(2 * 3 * 5);
    for (int version : {1, 2, 3}) {
        for (const char* descr : {"|u1", "<u1"}) {
            SCOPED_TRACE(std::to_string(version) + descr);
            std::string dict = fixture::npyDict(descr, "(2, 3, 5)");
            expectVolume(write("v.npy", fixture::npyFile(dict, data, version)), {2, 3, 5}, data);
        }
    }
    // Key order and quoting as other writers produce them.
    std::string reordered = "{\"shape\": (2,3,5), \"fortran_order\": False, \"descr\": \"|u1\"}";
    expectVolume(write("r.npy", fixture::npyFile(reordered, data)), {2, 3, 5}, data);

    // Other types through the window, as for NIfTI.
    const std::vector<double> f8 = {-1, 0, 1, 3};
    const std::vector<int32_t> i4 = {-7, 0, 7, 100};
    const Bytes b1 = {0, 1, 1, 0};
    auto npy = [&](const char* descr, const Bytes& bytes) {
        return write("t.npy", fixture::npyFile(fixture::npyDict(descr, "(1, 2, 2)"), bytes));
    };
    expectVolume(npy("<f8", fixture::asBytes(f8)), {1, 2, 2}, {0, 64, 128, 255});
    // The range is that of the finite values; NaN gives 0, infinities the ends.
    const std::vector<double> odd = {NAN, INFINITY, 1, 3}, wide = {-1e308, 0, 1e308, 5e307};
    expectVolume(npy("<f8", fixture::asBytes(odd)), {1, 2, 2}, {0, 255, 0, 255});
    expectVolume(npy("<f8", fixture::asBytes(wide)), {1, 2, 2}, {0, 128, 255, 191});
    expectVolume(npy("<i4", fixture::asBytes(i4)), {1, 2, 2}, {0, 128, 255, 255},
                 windowed({-7, 7}));
    // Booleans: false 0, true 255, whatever the mask holds.
    expectVolume(npy("|b1", b1), {1, 2, 2}, {0, 255, 255, 0});
    expectVolume(npy("|b1", {0, 0, 0, 0}), {1, 2, 2}, {0, 0, 0, 0});
    EXPECT_EQ(load(npy("|b1", b1)).spacing, (std::array<float, 3>{1, 1, 1}));
}

TEST_F(VolumeFileTest, NpyErrors) {
    Bytes data = fixture::ramp(30);
    auto npy = [&](const std::string& dict, const Bytes& bytes) {
        return fixture::npyFile(dict, bytes);
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* problem;
    } cases[] = {
        {"bigendian.npy", npy(fixture::npyDict(">i2", "(2, 3, 5)"), data), "'>i2'"},
        {"complex.npy", npy(fixture::npyDict("<c8", "(2, 3, 5)"), data), "'<c8' is not supported"},
        // File bytes quoted in a message are escaped, not cut at a NUL.
        {"nul.npy", npy(fixture::npyDict(std::string("|u\0\x01\n1", 6), "(2, 3, 5)"), data),
         "'|u\\x00\\x01\\x0a1' is not supported"},
        {"nulkey.npy", npy(std::string("{'descr': '|u1', 'a\0b': 1}", 26), data), "key 'a\\x00b'"},
        {"fortran.npy", npy(fixture::npyDict("|u1", "(2, 3, 5)", true), data), "Fortran"},
        {"flat.npy", npy(fixture::npyDict("|u1", "(30,)"), data), "(30,)"},
        {"four.npy", npy(fixture::npyDict("|u1", "(1, 2, 3, 5)"), data), "not 3-D"},
        {"empty.npy", npy(fixture::npyDict("|u1", "(0, 3, 5)"), {}), "dimension 0"},
        {"short.npy", npy(fixture::npyDict("|u1", "(2, 3, 5)"), fixture::ramp(29)),
         "truncated voxel data (expected 30 bytes, found 29)"},
        {"short16.npy", npy(fixture::npyDict("<u2", "(2, 3, 5)"), data),
         "truncated voxel data (expected 60 bytes, found 30)"},
        // 2^60 voxels declared, 30 bytes present: refused before any allocation.
        {"huge.npy", npy(fixture::npyDict("|u1", "(1048576, 1048576, 1048576)"), data),
         "truncated voxel data"},
        {"overflow.npy", npy(fixture::npyDict("|u1", "(2147483647, 2147483647, 2147483647)"), data),
         "too large"},
        {"wide.npy", npy(fixture::npyDict("|u1", "(4294967296, 1, 1)"), data), "out of range"},
        {"digits.npy", npy(fixture::npyDict("|u1", "(99999999999999999999, 1, 1)"), data),
         "bad .npy header"},
        {"dict.npy", npy("{'descr': '|u1', 'shape': (2, 3, 5)}", data), "bad .npy header"},
        {"key.npy",
         npy("{'descr': '|u1', 'fortran_order': False, 'shape': (2, 3, 5), 'x': 1}", data),
         "unexpected header key"},
        {"open.npy", npy("{'descr': '|u1', 'fortran_order': False, 'shape': (2, 3, 5", data),
         "bad .npy header"},
        {"magic.npy", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0}, "no NUMPY magic"},
        {"version.npy", fixture::npyFile(fixture::npyDict("|u1", "(2, 3, 5)"), data, 4),
         "version 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(write(c.name, c.file), c.problem);
    }
    // A header length pointing past the end of the file.
    Bytes cut = npy(fixture::npyDict("|u1", "(2, 3, 5)"), {});
    cut.resize(30);
    expectError(write("cut.npy", cut), "truncated header");
}

TEST_F(VolumeFileTest, RawBytesNeedMatchingDimsAndOffset) {
    Bytes data = fixture::ramp(60);
    std::string file = write("head.raw", data);
    expectVolume(file, {3, 4, 5}, data, raw({3, 4, 5}));
    // An offset skips a header of its own: 12 bytes, then 3 x 4 x 4.
    expectVolume(file, {3, 4, 4}, Bytes(data.begin() + 12, data.end()), raw({3, 4, 4}, 12));
    // A window applies to raw bytes too.
    expectVolume(file, {3, 4, 5}, {0, 255, 255, 255}, [] {
        cvx::VolumeRequest r = raw({3, 4, 5});
        r.window = Window{7, 8};
        return r;
    }());

    expectError(file, "--dims");
    expectError(file, "give 72 bytes, the file has 60", raw({3, 4, 6}));
    expectError(file, "give 48 bytes after an offset of 13, the file has 60", raw({3, 4, 4}, 13));
    expectError(file, "after an offset of 61", raw({1, 1, 1}, 61));
    expectError(file, "must be positive", raw({3, 0, 5}));
    expectError(file, "too large", raw({2147483647, 2147483647, 2147483647}));
}

TEST_F(VolumeFileTest, FileLevelErrors) {
    expectError(path("missing.nii"), "cannot open");
    expectError(path("missing.npy"), "cannot open");
    expectError(path("missing.raw"), "cannot open", raw({1, 1, 1}));
    std::string nifti = write("a.nii", fixture::niftiFile(Nifti{}, fixture::ramp(24)));
    expectError(nifti, "raw dimensions or an offset were given", raw({1, 1, 1}));
    cvx::VolumeRequest offsetOnly;
    offsetOnly.rawOffset = 4;
    expectError(nifti, "raw dimensions or an offset were given", offsetOnly);
    expectError(nifti, "low end must be below its high end", windowed({2, 2}));
}

// The head scan Debian's mricron-data installs: 181 x 217 x 181, 8-bit, 1 mm.
TEST(VolumeFileRealData, Ch2HeadScan) {
    const std::string file = "/usr/share/mricron/templates/ch2.nii.gz";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " not installed (mricron-data)";
    cvx::Volume v;
    std::string error;
    ASSERT_TRUE(cvx::loadVolume(file, {}, v, error)) << error;
    EXPECT_EQ(v.dims[0], 181);  // nz
    EXPECT_EQ(v.dims[1], 217);  // ny
    EXPECT_EQ(v.dims[2], 181);  // nx
    EXPECT_EQ(v.spacing, (std::array<float, 3>{1, 1, 1}));
    const uint8_t* bytes = v.bytes.get();
    const size_t count = size_t(181) * 217 * 181;
    auto [lo, hi] = std::minmax_element(bytes, bytes + count);
    EXPECT_EQ(*lo, 0);
    EXPECT_EQ(*hi, 254);
    // Mean of the voxels x0 <= x < x1 (likewise y, z).
    auto mean = [&](int x0, int x1, int y0, int y1, int z0, int z1) {
        double sum = 0;
        for (int z = z0; z < z1; ++z)
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) sum += bytes[(size_t(z) * 217 + y) * 181 + x];
        return sum / (double(x1 - x0) * (y1 - y0) * (z1 - z0));
    };
    EXPECT_LT(mean(0, 20, 0, 20, 0, 20), 5);         // air in a corner
    EXPECT_GT(mean(70, 110, 90, 130, 70, 110), 60);  // the brain
    EXPECT_LT(mean(0, 181, 0, 217, 180, 181), 5);    // the top slice, above the head
    EXPECT_GT(mean(0, 181, 0, 217, 0, 1), 30);       // the bottom slice cuts the neck
}

}  // namespace
