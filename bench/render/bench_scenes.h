// The scenes the render benchmarks share, uploaded into the render state.
#pragma once

#include <string>
#include <vector>

#if CIRROVEX_BENCH_MRI
#include "render/upload.h"
#include "tools/volume_file.h"
#endif

// A 256-entry ramp (entry i is i / 255 in every channel), uploaded as the transfer function,
// with the viewer's texture settings; its entries are returned.
std::vector<float> uploadRamp();

// A synthetic n^3 volume with smooth structure and no voxel below 96, so that there is
// nothing to skip (x fastest).
std::vector<unsigned char> syntheticVolume(int n);

// The same, uploaded; its bytes are returned.
std::vector<unsigned char> uploadSyntheticVolume(int n);

// The head MRI the benchmarks render when no other file is named.
inline const std::string kBenchMriPath = "/usr/share/mricron/templates/ch2.nii.gz";

#if CIRROVEX_BENCH_MRI
// Reads the volume file at `path` and uploads it under the default transfer function; false,
// with `error` set, when it cannot be read.
inline bool uploadVolumeFile(const std::string& path, cvx::Volume& volume, std::string& error) {
    if (!cvx::loadVolume(path, {}, volume, error)) return false;
    copy_ML_transfer_function(kDefaultTransfer, kDefaultTransferEntries);
    copy_ML_volume(volume.bytes.get(), volume.dims);
    return true;
}
#endif
