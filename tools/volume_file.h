// Reading a volume from a file and mapping it to the renderer's bytes:
// NIfTI (.nii, .nii.gz, .hdr/.img) of any integer or float type through
// niftilib, NumPy .npy of the same types, or raw bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/file_reader.h"
#include "tools/patient_view.h"
#include "tools/sample_window.h"

namespace cvx {

// dims = (d0, d1, d2): d0 outermost (z), d2 fastest (x); the byte of voxel
// (x, y, z) is bytes[(z * d1 + y) * d2 + x].
struct Volume {
    ByteBuffer bytes;
    int dims[3] = {0, 0, 0};
    // Voxel spacing per volume index (first index first), from a NIfTI
    // header's pixdim; 1, 1, 1 for other files or an unusable pixdim.
    std::array<float, 3> spacing = {1.0f, 1.0f, 1.0f};
    // Where its axes lie in the patient: a NIfTI file's sform, else its
    // qform (whichever has a code set); unknown for other files.
    std::optional<Orientation> orientation;
};

// A volume as stored in its file, before the window: the loaders' output.
struct VolumeSamples {
    ByteBuffer data;  // d0 d1 d2 samples of `type`, native byte order
    SampleType type = SampleType::U8;
    Scaling scaling;
    int dims[3] = {0, 0, 0};
    std::array<float, 3> spacing = {1.0f, 1.0f, 1.0f};
    std::optional<Orientation> orientation;
};

struct VolumeRequest {
    std::optional<std::array<int, 3>> rawDims;  // a raw file's dimensions
    uint64_t rawOffset = 0;                     // bytes before a raw file's voxels
    // Values mapped to 0..255; unset: defaultWindow (unscaled 8-bit
    // unsigned data as it is, booleans 0 and 255, the rest over its range).
    std::optional<std::array<double, 2>> window;
};

// The format follows the file name: ".nii", ".nii.gz", ".hdr", ".hdr.gz"
// (any case) are NIfTI, ".npy" is NumPy, anything else is raw bytes and
// needs `rawDims` (whose product plus `rawOffset` is the file's size). Raw
// dimensions or an offset for a file whose header holds its own are an
// error. A header that declares more data than its file can hold is refused
// before the data is read. On failure `error` is one line naming the file
// and `out` is unchanged.
bool loadVolume(const std::string& path, const VolumeRequest& request, Volume& out,
                std::string& error);

// Checks the three dimensions and gives their product.
bool checkDims(const std::string& path, const uint64_t d[3], uint64_t& count, std::string& error);

}  // namespace cvx
