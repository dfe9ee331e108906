#include "tools/volume_file.h"

#include <algorithm>
#include <filesystem>

#include "fixture_files.h"

namespace {

using fixture::Bytes;
using fixture::Nifti;

class VolumeFileTest : public fixture::TempDirTest {
  protected:
    // Loads `file` and expects failure with a message naming the file and `problem`.
    void expectError(const std::string& file, const std::string& problem,
                     const int* rawDims = nullptr) {
        cvx::Volume v;
        v.dims[0] = 7;
        std::string error;
        EXPECT_FALSE(cvx::loadVolume(file, rawDims, v, error)) << file;
        EXPECT_NE(error.find(file), std::string::npos) << error;
        EXPECT_NE(error.find(problem), std::string::npos) << error;
        EXPECT_TRUE(
            std::all_of(error.begin(), error.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            << "one printable line: " << error;
        EXPECT_EQ(v.dims[0], 7) << "a failed load leaves the output alone";
    }
    void expectVolume(const std::string& file, std::array<int, 3> dims, const Bytes& bytes,
                      const int* rawDims = nullptr) {
        cvx::Volume v;
        std::string error;
        ASSERT_TRUE(cvx::loadVolume(file, rawDims, v, error)) << error;
        EXPECT_EQ(v.dims[0], dims[0]);
        EXPECT_EQ(v.dims[1], dims[1]);
        EXPECT_EQ(v.dims[2], dims[2]);
        EXPECT_EQ(v.bytes, bytes);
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
        {"int16.nii", with([](Nifti& h) { h.datatype = 4, h.bitpix = 16; }), "datatype 4"},
        {"float.nii.gz", with([](Nifti& h) { h.datatype = 16, h.bitpix = 32; }), "float32"},
        {"bitpix.nii", with([](Nifti& h) { h.bitpix = 16; }), "bitpix 16"},
        {"series.nii", with([](Nifti& h) { h.dim[0] = 4, h.dim[4] = 2; }), "dim[4] = 2"},
        {"slice.nii", with([](Nifti& h) { h.dim[0] = 2; }), "not a 3-D volume"},
        {"zero.nii", with([](Nifti& h) { h.dim[2] = 0; }), "dimensions"},
        {"negative.nii", with([](Nifti& h) { h.dim[3] = -4; }), "dimensions"},
        {"magic.nii", with([](Nifti& h) { h.magic = "xyz"; }), "magic"},
        {"pair.nii", with([](Nifti& h) { h.magic = "ni1"; }), ".hdr/.img"},
        {"nifti2.nii", with([](Nifti& h) { h.sizeofHdr = 540; }), "not a NIfTI-1 file"},
        {"offset.nii", with([](Nifti& h) { h.voxOffset = 100; }), "vox_offset"},
        {"fraction.nii", with([](Nifti& h) { h.voxOffset = 352.5f; }), "vox_offset"},
        {"far.nii", with([](Nifti& h) { h.voxOffset = 1e30f; }), "vox_offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(write(c.name, fixture::niftiFile(c.header, voxels)), c.problem);
    }
}

TEST_F(VolumeFileTest, NiftiTruncatedOrCorrupt) {
    Bytes full = fixture::niftiFile(Nifti{}, fixture::ramp(24));
    Bytes shortVoxels(full.begin(), full.end() - 1);
    Bytes shortHeader(full.begin(), full.begin() + 200);
    expectError(write("short.nii", shortVoxels), "truncated voxel data");
    expectError(write("short.nii.gz", shortVoxels), "truncated voxel data");
    expectError(write("header.nii", shortHeader), "truncated NIfTI header");
    expectError(write("empty.nii", {}), "truncated NIfTI header");

    // A header declaring 32767^3 voxels over a few bytes of data: an error
    // after reading what exists, not an allocation of 35 TB.
    Nifti huge;
    huge.dim[1] = huge.dim[2] = huge.dim[3] = 32767;
    expectError(write("huge.nii.gz", fixture::niftiFile(huge, fixture::ramp(24))),
                "truncated voxel data");

    // A gzip stream cut in the middle.
    std::string whole = write("whole.nii.gz", full);
    uint64_t size = std::filesystem::file_size(whole);
    std::filesystem::resize_file(whole, size / 2);
    expectError(whole, "");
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
        {"int16.npy", npy(fixture::npyDict("<i2", "(2, 3, 5)"), data), "'<i2'"},
        // File bytes quoted in a message are escaped, not cut at a NUL.
        {"nul.npy", npy(fixture::npyDict(std::string("|u\0\x01\n1", 6), "(2, 3, 5)"), data),
         "'|u\\x00\\x01\\x0a1' is not supported"},
        {"nulkey.npy", npy(std::string("{'descr': '|u1', 'a\0b': 1}", 26), data), "key 'a\\x00b'"},
        {"fortran.npy", npy(fixture::npyDict("|u1", "(2, 3, 5)", true), data), "Fortran"},
        {"flat.npy", npy(fixture::npyDict("|u1", "(30,)"), data), "(30,)"},
        {"four.npy", npy(fixture::npyDict("|u1", "(1, 2, 3, 5)"), data), "not 3-D"},
        {"empty.npy", npy(fixture::npyDict("|u1", "(0, 3, 5)"), {}), "dimension 0"},
        {"short.npy", npy(fixture::npyDict("|u1", "(2, 3, 5)"), fixture::ramp(29)),
         "truncated voxel data"},
        // 2^60 voxels declared, 30 bytes present.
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

TEST_F(VolumeFileTest, RawBytesNeedMatchingDims) {
    Bytes data = fixture::ramp(60);
    std::string file = write("head.raw", data);
    const int dims[3] = {3, 4, 5};
    expectVolume(file, {3, 4, 5}, data, dims);

    const int wrong[3] = {3, 4, 6};
    const int zero[3] = {3, 0, 5};
    const int big[3] = {2147483647, 2147483647, 2147483647};
    expectError(file, "--dims");
    expectError(file, "give 72 bytes, the file has 60", wrong);
    expectError(file, "must be positive", zero);
    expectError(file, "too large", big);
}

TEST_F(VolumeFileTest, FileLevelErrors) {
    const int dims[3] = {1, 1, 1};
    expectError(path("missing.nii"), "cannot open");
    expectError(path("missing.raw"), "cannot open", dims);
    std::string nifti = write("a.nii", fixture::niftiFile(Nifti{}, fixture::ramp(24)));
    expectError(nifti, "dimensions were given", dims);
}

// The head scan Debian's mricron-data installs: 181 x 217 x 181, 8-bit.
TEST(VolumeFileRealData, Ch2HeadScan) {
    const std::string file = "/usr/share/mricron/templates/ch2.nii.gz";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " not installed (mricron-data)";
    cvx::Volume v;
    std::string error;
    ASSERT_TRUE(cvx::loadVolume(file, nullptr, v, error)) << error;
    EXPECT_EQ(v.dims[0], 181);  // nz
    EXPECT_EQ(v.dims[1], 217);  // ny
    EXPECT_EQ(v.dims[2], 181);  // nx
    ASSERT_EQ(v.bytes.size(), size_t(181) * 217 * 181);
    auto [lo, hi] = std::minmax_element(v.bytes.begin(), v.bytes.end());
    EXPECT_EQ(*lo, 0);
    EXPECT_EQ(*hi, 254);
    // Mean of the voxels x0 <= x < x1 (likewise y, z).
    auto mean = [&v](int x0, int x1, int y0, int y1, int z0, int z1) {
        double sum = 0;
        for (int z = z0; z < z1; ++z)
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) sum += v.bytes[(size_t(z) * 217 + y) * 181 + x];
        return sum / (double(x1 - x0) * (y1 - y0) * (z1 - z0));
    };
    EXPECT_LT(mean(0, 20, 0, 20, 0, 20), 5);         // air in a corner
    EXPECT_GT(mean(70, 110, 90, 130, 70, 110), 60);  // the brain
    EXPECT_LT(mean(0, 181, 0, 217, 180, 181), 5);    // the top slice, above the head
    EXPECT_GT(mean(0, 181, 0, 217, 0, 1), 30);       // the bottom slice cuts the neck
}

}  // namespace
