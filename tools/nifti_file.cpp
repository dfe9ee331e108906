/*
 * Loads a 3-D NIfTI volume through niftilib into VolumeSamples. loadNiftiSamples reads the header
 * alone, refuses files that use more than three dimensions or an unmapped voxel type, derives the
 * byte count with overflow checks, and has dataFits compare it against the image file's size
 * before nifti_image_load reads any voxels. The loaded buffer then moves from the nifti_image to
 * out.data. Scaling, spacing and orientation come from header fields, with a fallback for each
 * when it is unusable.
 */
#include "tools/nifti_file.h"

#include <nifti2_io.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>

#include "tools/strict_number.h"

namespace cvx {

namespace {

// Lets every early return free the nifti_image along with whatever niftilib attached to it.
struct NiftiFree {
    void operator()(nifti_image* p) const { nifti_image_free(p); }
};
using NiftiImage = std::unique_ptr<nifti_image, NiftiFree>;

// Deflate codes at most 258 bytes in 2 bits, so no gzip file inflates to
// more than 1032 times its size.
constexpr uint64_t kDeflateMaxRatio = 1032;

// A linear search of the table; any datatype code not listed, including every non-integer,
// non-float code, gives nullopt.
std::optional<SampleType> sampleType(int datatype) {
    static const struct {
        int datatype;
        SampleType type;
    } kTypes[] = {{NIFTI_TYPE_UINT8, SampleType::U8},    {NIFTI_TYPE_INT8, SampleType::I8},
                  {NIFTI_TYPE_UINT16, SampleType::U16},  {NIFTI_TYPE_INT16, SampleType::I16},
                  {NIFTI_TYPE_UINT32, SampleType::U32},  {NIFTI_TYPE_INT32, SampleType::I32},
                  {NIFTI_TYPE_UINT64, SampleType::U64},  {NIFTI_TYPE_INT64, SampleType::I64},
                  {NIFTI_TYPE_FLOAT32, SampleType::F32}, {NIFTI_TYPE_FLOAT64, SampleType::F64}};
    for (const auto& t : kTypes) {
        if (datatype == t.datatype) return t.type;
    }
    return std::nullopt;
}

// Whether the image file can hold `offset` + `bytes`.
bool dataFits(const nifti_image& nim, uint64_t bytes, std::string& error) {
    // A null image name becomes an empty path, which fileSize then fails to open.
    const std::string image = nim.iname ? nim.iname : "";
    uint64_t size = 0;
    if (!fileSize(image, size, error)) return false;
    // A negative offset counts as 0.
    const uint64_t offset = nim.iname_offset > 0 ? static_cast<uint64_t>(nim.iname_offset) : 0;
    const bool gzip = nifti_is_gzfile(image.c_str());
    const uint64_t room =
        gzip ? (size > UINT64_MAX / kDeflateMaxRatio ? UINT64_MAX : size * kDeflateMaxRatio) : size;
    // Written as two comparisons so that offset + bytes is never computed and cannot overflow: an
    // uncompressed 1000-byte file with offset 352 fits 648 bytes but not 649.
    if (offset <= room && bytes <= room - offset) return true;
    error = image + ": the header declares " + std::to_string(bytes) +
            " bytes of voxel data from byte " + std::to_string(offset) + ", " +
            (gzip ? "more than a gzip file of " + std::to_string(size) +
                        " bytes can hold (1032 times its size at most)"
                  : "the file has " + std::to_string(size) + " bytes");
    return false;
}

// The sform when its code is set, else the qform when its code is set (the
// order the Python client's nibabel follows); i, j, k are x, y, z.
std::optional<Orientation> orientation(const nifti_image& nim) {
    // Takes the upper-left 3x3 of the 4x4 matrix row by row, dropping the translation column.
    const auto fromMat = [](const auto& mat) {
        std::array<double, 9> m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[3 * r + c] = static_cast<double>(mat.m[r][c]);
        return orientationFromMatrix(m);
    };
    if (nim.sform_code > 0) return fromMat(nim.sto_xyz);
    if (nim.qform_code > 0) return fromMat(nim.qto_xyz);
    return std::nullopt;
}

}  // namespace

bool loadNiftiSamples(const std::string& path, VolumeSamples& out, std::string& error) {
    uint64_t size = 0;
    // Checked first so that a missing file reports the system's reason and not niftilib's general
    // refusal.
    if (!fileSize(path, size, error)) return false;
    nifti_set_debug_level(0);  // its messages would go to stderr; ours say what failed
    // The 0 asks niftilib for the header only; the voxels are read later, once they are known to
    // fit.
    NiftiImage nim(nifti_image_read(path.c_str(), 0));
    if (!nim) {
        error = path + ": not a NIfTI file, or one whose header niftilib refuses";
        return false;
    }
    // A 4-D header whose extra dimensions are all 1 counts as 3-D.
    if (nim->ndim < 3 || nim->nt > 1 || nim->nu > 1 || nim->nv > 1 || nim->nw > 1) {
        error = path + ": not a 3-D volume (dimensions " + std::to_string(nim->ndim) + ": " +
                std::to_string(nim->nx) + " x " + std::to_string(nim->ny) + " x " +
                std::to_string(nim->nz) + " x " + std::to_string(nim->nt) + " x ...)";
        return false;
    }
    const std::optional<SampleType> type = sampleType(nim->datatype);
    if (!type) {
        error = path + ": voxel type " + nifti_datatype_to_string(nim->datatype) + " (datatype " +
                std::to_string(nim->datatype) +
                ") is not supported; integers and floats of up to 64 bits are";
        return false;
    }
    // The dimensions are reversed to z, y, x, and any negative count becomes 0 before checkDims
    // sees it.
    const int64_t n[3] = {nim->nz, nim->ny, nim->nx};
    uint64_t d[3];
    for (int k = 0; k < 3; ++k) d[k] = n[k] > 0 ? static_cast<uint64_t>(n[k]) : 0;
    uint64_t count = 0, bytes = 0;
    if (!checkDims(path, d, count, error)) return false;
    // Bytes are the voxel count times the sample size, refused if the product overflows.
    if (!checkedProduct({count, sampleSize(*type)}, bytes)) {
        error = path + ": dimensions are too large";
        return false;
    }
    if (!dataFits(*nim, bytes, error)) return false;
    // A file that is damaged or shorter than its header claims fails here.
    if (nifti_image_load(nim.get()) != 0 || !nim->data) {
        error = path + ": cannot read " + std::to_string(bytes) +
                " bytes of voxel data (truncated or damaged)";
        return false;
    }

    out.data.reset(static_cast<uint8_t*>(nim->data));  // niftilib allocates with calloc
    // Cleared so that nifti_image_free does not free the buffer that out.data now owns.
    nim->data = nullptr;
    out.type = *type;
    for (int k = 0; k < 3; ++k) out.dims[k] = static_cast<int>(d[k]);
    const double slope = nim->scl_slope, inter = nim->scl_inter;
    // A zero or non-finite slope leaves the default Scaling; a non-finite intercept with a usable
    // slope becomes 0, so slope 2 with a NaN intercept gives {2, 0}.
    out.scaling = std::isfinite(slope) && slope != 0.0
                      ? Scaling{slope, std::isfinite(inter) ? inter : 0.0}
                      : Scaling{};
    // Absolute values, in the same z, y, x order as the dimensions.
    const std::array<float, 3> spacing = {static_cast<float>(std::fabs(nim->dz)),
                                          static_cast<float>(std::fabs(nim->dy)),
                                          static_cast<float>(std::fabs(nim->dx))};
    const bool usable = std::all_of(spacing.begin(), spacing.end(),
                                    [](float s) { return std::isfinite(s) && s > 0.0f; });
    // If any one spacing is zero or non-finite, all three fall back to 1.
    out.spacing = usable ? spacing : std::array<float, 3>{1.0f, 1.0f, 1.0f};
    out.orientation = orientation(*nim);
    return true;
}

}  // namespace cvx
