// Volume loaders. Contents:
//   - helpers: the dimensions and the voxel count
//   - NIfTI-1 (single file, optionally gzip)
//   - NumPy .npy
//   - raw bytes
//   - loadVolume: picks the loader from the file name
#include "tools/volume_file.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "tools/file_reader.h"
#include "tools/npy_header.h"
#include "tools/quoted_text.h"
#include "tools/strict_number.h"

namespace cvx {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] helpers
//-----------------------------------------------------------------------------

// Checks the three dimensions and sizes `out` for them; the voxel bytes are
// then appended by the caller's reader.
bool setDims(const std::string& path, const uint64_t d[3], Volume& out, uint64_t& count,
             std::string& error) {
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0 || d[k] > static_cast<uint64_t>(INT_MAX)) {
            error = path + ": dimension " + std::to_string(d[k]) + " out of range (1 to " +
                    std::to_string(INT_MAX) + ")";
            return false;
        }
    }
    if (!checkedProduct({d[0], d[1], d[2]}, count)) {
        error = path + ": dimensions " + shapeText({d[0], d[1], d[2]}) + " are too large";
        return false;
    }
    for (int k = 0; k < 3; ++k) out.dims[k] = static_cast<int>(d[k]);
    out.bytes.clear();
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] NIfTI-1
//-----------------------------------------------------------------------------
// A 348-byte header, then optional extensions, then the voxels at
// vox_offset, i fastest. The header may be in either byte order; its first
// field (sizeof_hdr, always 348) tells which.

constexpr size_t kNiftiHeaderSize = 348;

struct HeaderView {
    const uint8_t* p;
    bool swap;

    uint32_t u32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, p + at, 4);
        return swap ? __builtin_bswap32(v) : v;
    }
    int16_t i16(size_t at) const {
        uint16_t v;
        std::memcpy(&v, p + at, 2);
        return static_cast<int16_t>(swap ? __builtin_bswap16(v) : v);
    }
    float f32(size_t at) const {
        uint32_t v = u32(at);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

const char* niftiTypeName(int datatype) {
    switch (datatype) {
        case 2:
            return "uint8";
        case 4:
            return "int16";
        case 8:
            return "int32";
        case 16:
            return "float32";
        case 64:
            return "float64";
        case 128:
            return "rgb24";
        case 256:
            return "int8";
        case 512:
            return "uint16";
        case 768:
            return "uint32";
        default:
            return "unknown";
    }
}

bool loadNifti(const std::string& path, Volume& out, std::string& error) {
    InputFile in;
    if (!openInput(path, true, in, error)) return false;
    uint8_t raw[kNiftiHeaderSize];
    if (!readExact(in, raw, sizeof raw, "NIfTI header", error)) return false;

    HeaderView h{raw, false};
    if (h.u32(0) != kNiftiHeaderSize) {
        h.swap = true;
        if (h.u32(0) != kNiftiHeaderSize) {
            error = path + ": not a NIfTI-1 file (header size field is not 348)";
            return false;
        }
    }
    if (std::memcmp(raw + 344, "ni1\0", 4) == 0) {
        error = path + ": two-file NIfTI (.hdr/.img) is not supported; use a single .nii file";
        return false;
    }
    if (std::memcmp(raw + 344, "n+1\0", 4) != 0) {
        error = path + ": bad NIfTI-1 header (magic is not \"n+1\")";
        return false;
    }
    int datatype = h.i16(70), bitpix = h.i16(72);
    if (datatype != 2 || bitpix != 8) {
        error = path + ": voxel type " + niftiTypeName(datatype) + " (datatype " +
                std::to_string(datatype) + ", bitpix " + std::to_string(bitpix) +
                ") is not supported; only 8-bit unsigned (datatype 2) is";
        return false;
    }
    int rank = h.i16(40);
    if (!(rank == 3 || (rank == 4 && h.i16(48) == 1))) {
        error = path + ": not a 3-D volume (dim[0] = " + std::to_string(rank) +
                (rank == 4 ? ", dim[4] = " + std::to_string(h.i16(48)) : std::string()) + ")";
        return false;
    }
    int nx = h.i16(42), ny = h.i16(44), nz = h.i16(46);
    if (nx < 1 || ny < 1 || nz < 1) {
        error = path + ": bad NIfTI-1 header (dimensions " + std::to_string(nx) + " x " +
                std::to_string(ny) + " x " + std::to_string(nz) + ")";
        return false;
    }
    float offset = h.f32(108);
    // vox_offset is a float; it must be a whole byte position past the header.
    if (!(offset >= kNiftiHeaderSize && offset < 0x1p31f && offset == std::floor(offset))) {
        error = path + ": bad NIfTI-1 header (vox_offset " + std::to_string(offset) + ")";
        return false;
    }
    uint64_t dims[3] = {uint64_t(nz), uint64_t(ny), uint64_t(nx)};
    uint64_t count = 0;
    if (!setDims(path, dims, out, count, error)) return false;
    if (!skipBytes(in, static_cast<uint64_t>(offset) - kNiftiHeaderSize, "NIfTI extensions",
                   error)) {
        return false;
    }
    return readAppend(in, count, out.bytes, "voxel data", error);
}

//-----------------------------------------------------------------------------
// [SECTION] NumPy .npy
//-----------------------------------------------------------------------------

bool loadNpy(const std::string& path, Volume& out, std::string& error) {
    InputFile in;
    if (!openInput(path, false, in, error)) return false;
    NpyHeader header;
    if (!readNpyHeader(in, header, error)) return false;
    if (header.descr != "|u1" && header.descr != "<u1") {
        error = path + ": element type '" + printable(header.descr) +
                "' is not supported; only uint8 is";
        return false;
    }
    if (header.fortranOrder) {
        error = path + ": Fortran-ordered array is not supported; save it in C order";
        return false;
    }
    if (header.shape.size() != 3) {
        error = path + ": array of shape " + shapeText(header.shape) + " is not 3-D";
        return false;
    }
    uint64_t count = 0;
    if (!setDims(path, header.shape.data(), out, count, error)) return false;
    return readAppend(in, count, out.bytes, "voxel data", error);
}

//-----------------------------------------------------------------------------
// [SECTION] raw bytes
//-----------------------------------------------------------------------------

bool loadRaw(const std::string& path, const int* rawDims, Volume& out, std::string& error) {
    if (!rawDims) {
        error = path +
                ": not a .nii, .nii.gz or .npy file; give its dimensions (--dims "
                "D0,D1,D2) to read it as raw bytes";
        return false;
    }
    uint64_t dims[3];
    for (int k = 0; k < 3; ++k) {
        if (rawDims[k] < 1) {
            error = path + ": raw dimensions must be positive, got " + std::to_string(rawDims[k]);
            return false;
        }
        dims[k] = static_cast<uint64_t>(rawDims[k]);
    }
    uint64_t count = 0, size = 0;
    if (!setDims(path, dims, out, count, error)) return false;
    if (!fileSize(path, size, error)) return false;
    if (count != size) {
        error = path + ": raw dimensions " + shapeText({dims[0], dims[1], dims[2]}) + " give " +
                std::to_string(count) + " bytes, the file has " + std::to_string(size);
        return false;
    }
    InputFile in;
    if (!openInput(path, false, in, error)) return false;
    return readAppend(in, count, out.bytes, "voxel data", error);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] loadVolume
//-----------------------------------------------------------------------------

bool loadVolume(const std::string& path, const int* rawDims, Volume& out, std::string& error) {
    bool nifti = endsWithNoCase(path, ".nii") || endsWithNoCase(path, ".nii.gz");
    bool npy = endsWithNoCase(path, ".npy");
    if ((nifti || npy) && rawDims) {
        error = path + ": dimensions were given for a file whose header holds its own";
        return false;
    }
    Volume loaded;
    bool ok = nifti ? loadNifti(path, loaded, error)
              : npy ? loadNpy(path, loaded, error)
                    : loadRaw(path, rawDims, loaded, error);
    if (ok) out = std::move(loaded);
    return ok;
}

}  // namespace cvx
