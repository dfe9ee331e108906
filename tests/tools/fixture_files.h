// Small input files written by the tests themselves: NIfTI-1 headers in
// either byte order, .npy files of any version, gzip copies.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

// A fresh directory per test, removed afterwards.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("cvx_files_") + info->test_suite_name() + "_" +
                           info->name() + "_" + std::to_string(getpid());
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes `bytes` to `name` (gzip-compressed when the name ends in .gz).
    std::string write(const std::string& name, const Bytes& bytes) const {
        std::string p = path(name);
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
            gzFile gz = gzopen(p.c_str(), "wb");
            EXPECT_TRUE(gz != nullptr);
            if (!bytes.empty()) gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
            gzclose(gz);
        } else {
            std::ofstream(p, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        return p;
    }
    std::string writeText(const std::string& name, const std::string& text) const {
        return write(name, Bytes(text.begin(), text.end()));
    }

  private:
    std::filesystem::path dir_;
};

// Voxel values that differ everywhere, so a wrong order shows.
inline Bytes ramp(size_t n) {
    Bytes b(n);
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(k * 7 + 1);
    return b;
}

inline void put(Bytes& b, size_t at, uint64_t v, int size, bool bigEndian) {
    for (int k = 0; k < size; ++k) {
        int shift = 8 * (bigEndian ? size - 1 - k : k);
        b[at + k] = static_cast<uint8_t>(v >> shift);
    }
}

struct Nifti {
    int16_t dim[8] = {3, 2, 3, 4, 1, 1, 1, 1};  // nx = 2, ny = 3, nz = 4
    int16_t datatype = 2, bitpix = 8;
    float pixdim[4] = {1, 1, 1, 1};  // qfac, then the spacing along i, j, k
    float voxOffset = 352;
    float sclSlope = 0, sclInter = 0;  // slope 0: values as stored
    bool bigEndian = false;
    const char* magic = "n+1";
    uint32_t sizeofHdr = 348;
};

// Header, zero padding up to vox_offset, then `voxels`.
inline Bytes niftiFile(const Nifti& h, const Bytes& voxels) {
    // Odd offsets (fractional, huge, inside the header) are written as given
    // but the voxels still go to 352.
    bool plain = h.voxOffset >= 352 && h.voxOffset <= 4096 && h.voxOffset == int(h.voxOffset);
    size_t offset = plain ? static_cast<size_t>(h.voxOffset) : 352;
    Bytes b(offset, 0);
    auto putFloat = [&](size_t at, float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put(b, at, u, 4, h.bigEndian);
    };
    put(b, 0, h.sizeofHdr, 4, h.bigEndian);
    for (int k = 0; k < 8; ++k) put(b, 40 + 2 * k, static_cast<uint16_t>(h.dim[k]), 2, h.bigEndian);
    put(b, 70, static_cast<uint16_t>(h.datatype), 2, h.bigEndian);
    put(b, 72, static_cast<uint16_t>(h.bitpix), 2, h.bigEndian);
    for (int k = 0; k < 4; ++k) putFloat(76 + 4 * k, h.pixdim[k]);
    putFloat(108, h.voxOffset);
    putFloat(112, h.sclSlope);
    putFloat(116, h.sclInter);
    std::memcpy(b.data() + 344, h.magic, 4);
    b.insert(b.end(), voxels.begin(), voxels.end());
    return b;
}

// A NIfTI-2 file (540-byte header, 64-bit dimensions, double pixdim),
// little endian, 8-bit voxels from byte 544.
inline Bytes nifti2File(const int64_t dims[3], const double spacing[3], const Bytes& voxels) {
    Bytes b(544, 0);
    put(b, 0, 540, 4, false);
    std::memcpy(b.data() + 4, "n+2\0\r\n\032\n", 8);
    put(b, 12, 2, 2, false);  // datatype uint8
    put(b, 14, 8, 2, false);  // bitpix
    const int64_t dim[8] = {3, dims[0], dims[1], dims[2], 1, 1, 1, 1};
    for (int k = 0; k < 8; ++k) put(b, 16 + 8 * k, static_cast<uint64_t>(dim[k]), 8, false);
    const double pixdim[8] = {1, spacing[0], spacing[1], spacing[2], 1, 1, 1, 1};
    std::memcpy(b.data() + 104, pixdim, sizeof pixdim);
    put(b, 168, 544, 8, false);  // vox_offset
    b.insert(b.end(), voxels.begin(), voxels.end());
    return b;
}

// A .npy file with the given dict literal; the dict is padded as NumPy pads it.
inline Bytes npyFile(const std::string& dict, const Bytes& data, int version = 1) {
    int lengthSize = version == 1 ? 2 : 4;
    std::string header = dict;
    while ((8 + lengthSize + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    Bytes b = {0x93, 'N', 'U', 'M', 'P', 'Y', static_cast<uint8_t>(version), 0};
    b.resize(8 + lengthSize);
    put(b, 8, header.size(), lengthSize, false);
    b.insert(b.end(), header.begin(), header.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

inline std::string npyDict(const std::string& descr, const std::string& shape,
                           bool fortran = false) {
    return "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") +
           ", 'shape': " + shape + ", }";
}

template <typename T>
Bytes asBytes(const std::vector<T>& values) {
    Bytes b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

}  // namespace fixture
