// Reading an 8-bit volume from a file: NIfTI-1 (.nii, .nii.gz), NumPy (.npy)
// or raw bytes with dimensions given by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvx {

// dims = (d0, d1, d2): d0 outermost (z), d2 fastest (x); the byte of voxel
// (x, y, z) is bytes[(z * d1 + y) * d2 + x].
struct Volume {
    std::vector<uint8_t> bytes;
    int dims[3] = {0, 0, 0};
};

// The format follows the file name: ".nii" and ".nii.gz" (any case) are
// NIfTI-1, ".npy" is NumPy, anything else is raw bytes and needs `rawDims`
// (three positive ints whose product is the file's size). `rawDims` is
// nullptr when no dimensions were given; giving them for a file whose header
// holds its own is an error. On failure `error` is one line naming the file.
bool loadVolume(const std::string& path, const int* rawDims, Volume& out, std::string& error);

}  // namespace cvx
