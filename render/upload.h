// Putting the data the kernel samples onto the GPU.
#pragma once

#include <cstdint>
#include <string>

// What an upload did: stored, or why it stored nothing.
enum class UploadResult {
    Stored,
    Refused,       // not a volume or table the renderer can take (shape, box, values)
    TooLarge,      // beyond the device's texture limits
    NoMemory,      // an allocation failed
    DeviceFailed,  // the device refused the copy
};

// Stores d0 x d1 x d2 bytes (first index outermost, last fastest) as the
// volume: extent (d2, d1, d0), the box set from the dimensions and the voxel
// spacing in force (a clipping box set before is gone), `tex` bound to the
// new array, `volumeDims` set, the orientation of the side letters forgotten
// (orientation_cues.h). Dimensions that are not positive, whose
// product overflows, or whose box with the spacing is not finite store
// nothing and leave the previous volume and box as they were. The previous
// array is released before the next is allocated, so a failed allocation
// leaves no volume (and the box as it was). A volume larger than the device's
// 3-D textures is refused with a line on the standard error stream before
// anything is released. True when the volume was stored.
bool copy_ML_volume(const unsigned char* bytes, const int* dims);

// copy_ML_volume's work, saying why nothing was stored and printing nothing.
UploadResult uploadVolume(const unsigned char* bytes, const int* dims);

// "a volume of D0 x D1 x D2 voxels is larger than the device's 3-D textures
// (at most ...)": why a volume was TooLarge.
std::string volumeTooLargeText(const int* dims);

// The transfer function in force until one is submitted: two entries,
// transparent black at the low end and opaque white at the high end.
inline constexpr int kDefaultTransferEntries = 2;
inline constexpr float kDefaultTransfer[4 * kDefaultTransferEntries] = {0, 0, 0, 0, 1, 1, 1, 1};

// Stores n RGBA entries (4n floats) as the transfer function and binds
// `transferTex` to it. n < 1, or an entry that is not finite, stores nothing.
// A table longer than the device's 1-D textures is resampled to their limit
// (one line on the standard error stream says so). As with the volume, a
// failed allocation leaves no transfer function. True when it was stored.
bool copy_ML_transfer_function(const float* entries, int n);

// copy_ML_transfer_function's work, saying why nothing was stored.
UploadResult uploadTransferFunction(const float* entries, int n);

// Releases the volume and the transfer function and unbinds their textures:
// the clean-up of every program before it ends.
void releaseUploads();

// Changes with every upload of a volume or a transfer function (stored or
// not): frames kept for reuse are stale once it moves.
uint64_t uploadGeneration();
