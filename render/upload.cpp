#include "render/upload.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "render/finite_values.h"
#include "render/orientation_cues.h"
#include "render/render_state.h"
#include "render/transfer_resample.h"
#include "render/voxel_box.h"

namespace {

// An allocation that failed leaves no handle behind and the texture unbound,
// so nothing reads or releases storage that does not exist.
void dropArray(gpu::Array*& array, gpu::TextureReference& texture) {
    gpu::freeArray(array);
    array = nullptr;
    gpu::unbindTexture(texture);
}

void dropVolume() {
    dropArray(d_volumeArray, tex);
    std::fill(volumeDims, volumeDims + 3, 0);
}

// The active backend's texture limits; none when it cannot say (no
// device), where the allocation decides.
gpu::TextureLimits textureLimits() {
    gpu::TextureLimits l{};
    if (gpu::getTextureLimits(&l) != gpu::Status::Success) {
        l.width1D = SIZE_MAX;
        l.extent3D = l.extent3DAlt = gpu::makeExtent(SIZE_MAX, SIZE_MAX, SIZE_MAX);
    }
    return l;
}

UploadResult allocationFailure(gpu::Status s) {
    return s == gpu::Status::MemoryAllocation ? UploadResult::NoMemory : UploadResult::DeviceFailed;
}

uint64_t g_uploads = 0;

}  // namespace

uint64_t uploadGeneration() { return g_uploads; }

std::string volumeTooLargeText(const int* dims) {
    const gpu::TextureLimits l = textureLimits();
    char text[256];
    std::snprintf(text, sizeof text,
                  "a volume of %d x %d x %d voxels is larger than the device's 3-D textures (at "
                  "most %zu x %zu x %zu, or %zu x %zu x %zu)",
                  dims[0], dims[1], dims[2], l.extent3D.depth, l.extent3D.height, l.extent3D.width,
                  l.extent3DAlt.depth, l.extent3DAlt.height, l.extent3DAlt.width);
    return text;
}

bool copy_ML_volume(const unsigned char* bytes, const int* dims) {
    const UploadResult stored = uploadVolume(bytes, dims);
    if (stored == UploadResult::TooLarge)
        std::fprintf(stderr, "Cirrovex: %s; not stored.\n", volumeTooLargeText(dims).c_str());
    return stored == UploadResult::Stored;
}

UploadResult uploadVolume(const unsigned char* bytes, const int* dims) {
    ++g_uploads;
    if (!bytes || !dims) return UploadResult::Refused;
    const int d0 = dims[0], d1 = dims[1], d2 = dims[2];
    size_t count = 0;
    if (d0 <= 0 || d1 <= 0 || d2 <= 0 ||
        __builtin_mul_overflow(static_cast<size_t>(d0), static_cast<size_t>(d1), &count) ||
        __builtin_mul_overflow(count, static_cast<size_t>(d2), &count))
        return UploadResult::Refused;
    const std::optional<Box> newBox = boxForSpacing(dims, voxelSpacing);
    if (!newBox) return UploadResult::Refused;

    // A volume the device's 3-D textures cannot read is refused before the
    // one in place is released.
    const gpu::Extent extent = gpu::makeExtent(d2, d1, d0);
    if (!gpu::fitsTexture3D(textureLimits(), extent)) return UploadResult::TooLarge;
    dropVolume();
    // The side letters named the volume just dropped; wrong letters on the
    // next one would be worse than none.
    setCueOrientation(nullptr);
    const gpu::ChannelFormatDesc desc =
        gpu::createChannelDesc(8, 0, 0, 0, gpu::ChannelFormatKind::Unsigned);
    const gpu::Status allocated = gpu::malloc3DArray(&d_volumeArray, desc, extent);
    if (allocated != gpu::Status::Success) {
        dropVolume();
        return allocationFailure(allocated);
    }

    // The page-locked staging copy only speeds the transfer to a device up;
    // without it the caller's bytes are copied directly. On the CPU backend
    // the array is host memory already: a staging copy would only add a third
    // copy of the volume and its time to the upload.
    void* staging = nullptr;
    const void* source = bytes;
    if (gpu::activeBackend() != gpu::Backend::Cpu &&
        gpu::mallocHost(&staging, count) == gpu::Status::Success) {
        std::memcpy(staging, bytes, count);
        source = staging;
    }
    gpu::Memcpy3DParms p;
    std::memset(&p, 0, sizeof p);
    p.srcPtr = gpu::makePitchedPtr(const_cast<void*>(source), d2, d2, d1);
    p.srcPos = gpu::Pos{0, 0, 0};
    p.dstArray = d_volumeArray;
    p.dstPos = gpu::Pos{0, 0, 0};
    p.extent = extent;
    p.kind = gpu::MemcpyKind::HostToDevice;
    const gpu::Status copied = gpu::memcpy3D(p);
    gpu::freeHost(staging);
    if (copied != gpu::Status::Success) {
        dropVolume();
        return UploadResult::DeviceFailed;
    }
    gpu::bindTextureToArray(tex, d_volumeArray, desc);
    box = *newBox;
    std::copy(dims, dims + 3, volumeDims);
    return UploadResult::Stored;
}

bool copy_ML_transfer_function(const float* entries, int n) {
    return uploadTransferFunction(entries, n) == UploadResult::Stored;
}

UploadResult uploadTransferFunction(const float* entries, int n) {
    ++g_uploads;
    if (!entries || n < 1 || !allFinite(entries, 4 * static_cast<size_t>(n)))
        return UploadResult::Refused;
    std::unique_ptr<float4[]> table(new (std::nothrow) float4[static_cast<size_t>(n)]);
    if (!table) return UploadResult::NoMemory;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        table[i] =
            make_float4(entries[4 * i], entries[4 * i + 1], entries[4 * i + 2], entries[4 * i + 3]);
    // Longer than the device's 1-D textures: resampled to their limit, so
    // that lookups still land where they did.
    size_t count = static_cast<size_t>(n);
    const size_t limit = textureLimits().width1D;
    if (count > limit && limit > 0) {
        std::vector<float4> resampled;
        try {
            resampled = resampleTransfer(table.get(), count, limit);
        } catch (const std::bad_alloc&) {
            return UploadResult::NoMemory;
        }
        std::fprintf(stderr,
                     "Cirrovex: a transfer function of %zu entries was resampled to %zu, the "
                     "device's 1-D texture limit.\n",
                     count, limit);
        count = limit;
        std::copy(resampled.begin(), resampled.end(), table.get());
    }

    dropArray(d_transferFuncArray, transferTex);
    transferRange = kern::TransferRange{};
    const gpu::ChannelFormatDesc desc =
        gpu::createChannelDesc(32, 32, 32, 32, gpu::ChannelFormatKind::Float);
    const gpu::Status allocated = gpu::mallocArray(&d_transferFuncArray, desc, count, 1);
    if (allocated != gpu::Status::Success) {
        dropArray(d_transferFuncArray, transferTex);
        return allocationFailure(allocated);
    }
    if (gpu::memcpyToArray(d_transferFuncArray, 0, 0, table.get(), count * sizeof(float4),
                           gpu::MemcpyKind::HostToDevice) != gpu::Status::Success) {
        dropArray(d_transferFuncArray, transferTex);
        return UploadResult::DeviceFailed;
    }
    gpu::bindTextureToArray(transferTex, d_transferFuncArray, desc);
    transferRange = kern::transferRangeOf(table.get(), count);
    return UploadResult::Stored;
}

void releaseUploads() {
    dropVolume();
    dropArray(d_transferFuncArray, transferTex);
    transferRange = kern::TransferRange{};
}
