// NIfTI-1 and NIfTI-2 volumes (single files, optionally gzip-compressed, or
// .hdr/.img pairs) read through niftilib.
#pragma once

#include <string>

#include "tools/volume_file.h"

namespace cvx {

// Reads a 3-D NIfTI volume of integers or floats: voxel (i, j, k) becomes
// (x, y, z), so the dimensions are (nk, nj, ni); the spacing is
// |pixdim[3]|, |pixdim[2]|, |pixdim[1]| when all three are finite and
// non-zero; scl_slope and scl_inter scale the values when the slope is
// finite and non-zero. A header whose voxel data cannot fit in its file (for
// a gzip file: in 1032 times its size, deflate's largest ratio) is refused
// before any data is read.
bool loadNiftiSamples(const std::string& path, VolumeSamples& out, std::string& error);

}  // namespace cvx
