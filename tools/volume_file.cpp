// Volume loaders. Contents:
//   - helpers: the dimensions, the window
//   - NumPy .npy
//   - raw bytes
//   - loadVolume: picks the loader from the file name
#include "tools/volume_file.h"

#include <climits>
#include <cstring>

#include "tools/nifti_file.h"
#include "tools/npy_header.h"
#include "tools/quoted_text.h"
#include "tools/strict_number.h"

namespace cvx {

//-----------------------------------------------------------------------------
// [SECTION] helpers
//-----------------------------------------------------------------------------

bool checkDims(const std::string& path, const uint64_t d[3], uint64_t& count, std::string& error) {
    // Each dimension must fit in an int, since Volume and VolumeSamples keep their dimensions as
    // int.
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0 || d[k] > static_cast<uint64_t>(INT_MAX)) {
            error = path + ": dimension " + std::to_string(d[k]) + " out of range (1 to " +
                    std::to_string(INT_MAX) + ")";
            return false;
        }
    }
    // The product is checked for overflow separately, because three dimensions of INT_MAX each
    // still pass the loop above.
    if (!checkedProduct({d[0], d[1], d[2]}, count)) {
        error = path + ": dimensions " + shapeText({d[0], d[1], d[2]}) + " are too large";
        return false;
    }
    return true;
}

namespace {

// The window's bytes of `samples` (see VolumeRequest::window).
bool windowSamples(VolumeSamples&& samples, const std::optional<std::array<double, 2>>& window,
                   Volume& out, std::string& error) {
    // One output byte per voxel, so this count is also the size of the windowed buffer.
    const size_t count =
        size_t(samples.dims[0]) * size_t(samples.dims[1]) * size_t(samples.dims[2]);
    Volume v;
    std::memcpy(v.dims, samples.dims, sizeof v.dims);
    v.spacing = samples.spacing;
    v.orientation = samples.orientation;
    const std::optional<std::array<double, 2>> range =
        window ? window : defaultWindow(samples.data.get(), count, samples.type, samples.scaling);
    if (!range) {
        // Without a range the loaded buffer is moved over unchanged, with no copy.
        v.bytes = std::move(samples.data);
    } else {
        v.bytes.reset(static_cast<uint8_t*>(std::malloc(count)));
        if (!v.bytes) {
            error = "not enough memory for a volume of " + std::to_string(count) + " bytes";
            return false;
        }
        samplesToBytes(samples.data.get(), count, samples.type, samples.scaling, (*range)[0],
                       (*range)[1], v.bytes.get());
        // The source samples are freed as soon as they are converted.
        samples.data.reset();
    }
    // `out` is assigned only here, so every failure above leaves it unchanged.
    out = std::move(v);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] NumPy .npy
//-----------------------------------------------------------------------------

// Little-endian (or single-byte) integers, floats and booleans.
std::optional<SampleType> npySampleType(const std::string& descr) {
    // In NumPy descriptors '|' marks a type with no byte order and '<' little-endian; big-endian
    // '>' descriptors are absent and so refused.
    static const struct {
        const char* descr;
        SampleType type;
    } kTypes[] = {{"|u1", SampleType::U8},  {"<u1", SampleType::U8},  {"|b1", SampleType::Bool},
                  {"|i1", SampleType::I8},  {"<i1", SampleType::I8},  {"<u2", SampleType::U16},
                  {"<i2", SampleType::I16}, {"<u4", SampleType::U32}, {"<i4", SampleType::I32},
                  {"<u8", SampleType::U64}, {"<i8", SampleType::I64}, {"<f4", SampleType::F32},
                  {"<f8", SampleType::F64}};
    for (const auto& t : kTypes) {
        if (descr == t.descr) return t.type;
    }
    return std::nullopt;
}

bool loadNpy(const std::string& path, VolumeSamples& out, std::string& error) {
    InputFile in;
    if (!openInput(path, in, error)) return false;
    NpyHeader header;
    if (!readNpyHeader(in, header, error)) return false;
    const std::optional<SampleType> type = npySampleType(header.descr);
    if (!type) {
        error = path + ": element type '" + printable(header.descr) +
                "' is not supported; little-endian integers, floats and booleans are";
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
    uint64_t count = 0, bytes = 0;
    if (!checkDims(path, header.shape.data(), count, error)) return false;
    // Bytes are samples times sample size: a 256x256x128 array of '<i2' has 8388608 samples and
    // 16777216 bytes.
    if (!checkedProduct({count, sampleSize(*type)}, bytes)) {
        error = path + ": array of shape " + shapeText(header.shape) + " is too large";
        return false;
    }
    if (!readNew(in, bytes, "voxel data", out.data, error)) return false;
    out.type = *type;
    // The casts cannot lose value because checkDims bounded each dimension by INT_MAX.
    for (int k = 0; k < 3; ++k) out.dims[k] = static_cast<int>(header.shape[k]);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] raw bytes
//-----------------------------------------------------------------------------

bool loadRaw(const std::string& path, const VolumeRequest& request, VolumeSamples& out,
             std::string& error) {
    if (!request.rawDims) {
        error = path +
                ": not a .nii, .nii.gz, .hdr or .npy file; give its dimensions (--dims "
                "D0,D1,D2) to read it as raw bytes";
        return false;
    }
    uint64_t dims[3];
    for (int k = 0; k < 3; ++k) {
        const int d = (*request.rawDims)[k];
        // Negative or zero dimensions are refused before the conversion to uint64_t, where a
        // negative value would wrap to a huge one.
        if (d < 1) {
            error = path + ": raw dimensions must be positive, got " + std::to_string(d);
            return false;
        }
        dims[k] = static_cast<uint64_t>(d);
    }
    uint64_t count = 0, size = 0;
    if (!checkDims(path, dims, count, error) || !fileSize(path, size, error)) return false;
    const uint64_t offset = request.rawOffset;
    // Testing offset > size first keeps size - offset from wrapping. Dimensions 10,10,10 need 1000
    // bytes, so with an offset of 352 the file must be exactly 1352 bytes.
    if (offset > size || count != size - offset) {
        error = path + ": raw dimensions " + shapeText({dims[0], dims[1], dims[2]}) + " give " +
                std::to_string(count) + " bytes" +
                (offset ? " after an offset of " + std::to_string(offset) : std::string()) +
                ", the file has " + std::to_string(size);
        return false;
    }
    InputFile in;
    if (!openInput(path, in, error) || !skipBytes(in, offset, "header", error) ||
        !readNew(in, count, "voxel data", out.data, error)) {
        return false;
    }
    // Raw files are always read as unsigned bytes; spacing and orientation keep their defaults.
    out.type = SampleType::U8;
    for (int k = 0; k < 3; ++k) out.dims[k] = static_cast<int>(dims[k]);
    return true;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] loadVolume
//-----------------------------------------------------------------------------

bool loadVolume(const std::string& path, const VolumeRequest& request, Volume& out,
                std::string& error) {
    const bool nifti = endsWithNoCase(path, ".nii") || endsWithNoCase(path, ".nii.gz") ||
                       endsWithNoCase(path, ".hdr") || endsWithNoCase(path, ".hdr.gz");
    const bool npy = endsWithNoCase(path, ".npy");
    // A zero offset counts as not given, so --raw-offset 0 is accepted for any format.
    if ((nifti || npy) && (request.rawDims || request.rawOffset)) {
        error = path +
                ": raw dimensions or an offset were given for a file whose header holds "
                "its own";
        return false;
    }
    // Written as !(lo < hi) so that a NaN end is refused along with lo >= hi.
    if (request.window && !((*request.window)[0] < (*request.window)[1])) {
        error = path + ": the window's low end must be below its high end";
        return false;
    }
    VolumeSamples samples;
    const bool ok = nifti ? loadNiftiSamples(path, samples, error)
                    : npy ? loadNpy(path, samples, error)
                          : loadRaw(path, request, samples, error);
    if (!ok) return false;
    if (!windowSamples(std::move(samples), request.window, out, error)) {
        // windowSamples' own message names no file, so the path is prefixed here.
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace cvx
