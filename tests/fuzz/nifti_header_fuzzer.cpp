// libFuzzer target for NIfTI files: the input is a whole file (a NIfTI-1 or
// NIfTI-2 header, extensions, voxels), read through niftilib as
// cirrovex-frame reads it; gzip-compressed when it starts with gzip's magic.
#include <string>

#include "fuzz_file.h"
#include "tools/volume_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const std::string path = fuzz::writeInput(gzip ? ".nii.gz" : ".nii", data, size);
    std::string error;
    cvx::Volume volume;
    if (!cvx::loadVolume(path, {}, volume, error)) return 0;
    // A window also maps 8-bit data, through the other path.
    cvx::VolumeRequest windowed;
    windowed.window = std::array<double, 2>{-100.0, 100.0};
    cvx::loadVolume(path, windowed, volume, error);
    return 0;
}
