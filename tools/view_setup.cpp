/*
 * Sets the render state up from the viewer's options: the backend and its threads first, then the
 * default transfer function, the volume, its voxel spacing and an optional transfer function file,
 * and finally the kernel parameters and the view. loadScene records in a LoadedScene whether the
 * volume was mirrored and how it is oriented, and applyViewParameters reads those facts to turn
 * named views and the clipping box. prepareFrames runs these steps in that order for frames
 * rendered into memory, and releaseScene frees what they created.
 */
#include "tools/view_setup.h"

#include <array>
#include <vector>

#include "render/frame.h"
#include "render/render_state.h"
#include "render/scene.h"
#include "render/upload.h"
#include "tools/transfer_file.h"
#include "tools/volume_file.h"

namespace cvx {

bool selectViewBackend(const ViewOptions& o, std::string& error) {
    switch (o.backend) {
        case BackendChoice::Automatic:
            gpu::selectBackend(gpu::Backend::Auto);
            break;
        case BackendChoice::Cpu:
            gpu::selectBackend(gpu::Backend::Cpu);
            break;
        case BackendChoice::Cuda:
            gpu::selectBackend(gpu::Backend::Cuda);
            break;
    }
    // The thread count goes to the GPU layer whatever backend was picked; 0 means all cores.
    gpu::setCpuThreads(o.threads);
    if (gpu::activeBackend() != gpu::Backend::None) return true;
    // The GPU layer has already said why CUDA cannot serve, in the same words
    // for --backend cuda and CIRROVEX_BACKEND=cuda.
    error = *gpu::backendNote() ? "" : "no device to render on";
    return false;
}

namespace {

// One line saying why `what` was not stored.
std::string uploadProblem(UploadResult result, const std::string& what) {
    switch (result) {
        case UploadResult::NoMemory:
            return "not enough device memory for " + what;
        case UploadResult::DeviceFailed:
            return "the device failed to take " + what;
        case UploadResult::TooLarge:
            return what + " is larger than the device's textures";
        case UploadResult::Refused:
        case UploadResult::Stored:
            break;
    }
    return "the renderer refused " + what;
}

bool uploadScene(const ViewOptions& o, std::string& error, LoadedScene& loaded) {
    // The default transfer function goes up before the volume, so a failed --tf still leaves one
    // in place until the failure path releases the uploads.
    UploadResult stored = uploadTransferFunction(kDefaultTransfer, kDefaultTransferEntries);
    if (stored != UploadResult::Stored) {
        error = uploadProblem(stored, "the default transfer function");
        return false;
    }

    Volume volume;
    const VolumeRequest request{o.dims, o.rawOffset, o.window};
    if (!loadVolume(o.volumePath, request, volume, error)) return false;
    loaded.orientation = volume.orientation;
    // Only with --view and a known left-handed orientation: --rotation alone leaves the volume as
    // stored.
    if (!o.view.empty() && volume.orientation && leftHanded(*volume.orientation)) {
        // A rotation cannot undo a mirror: the picture would show the
        // patient's left on the wrong side.
        reverseRows(volume.bytes.get(), volume.dims);
        loaded.orientation = mirroredX(*volume.orientation);
        loaded.mirrored = true;
    }
    stored = uploadVolume(volume.bytes.get(), volume.dims);
    if (stored != UploadResult::Stored) {
        const size_t bytes =
            size_t(volume.dims[0]) * size_t(volume.dims[1]) * size_t(volume.dims[2]);
        error = stored == UploadResult::TooLarge
                    ? o.volumePath + ": " + volumeTooLargeText(volume.dims)
                    : uploadProblem(stored, "the volume " + o.volumePath + " (" +
                                                std::to_string(bytes) + " bytes)");
        return false;
    }
    // The host copy is no longer needed once the device holds the volume.
    volume.bytes.reset();
    // The box follows the spacing as SubmitVoxelSpacing sets it.
    const std::array<float, 3> spacing = o.spacing ? *o.spacing : volume.spacing;
    if (!setVoxelSpacing(spacing.data())) {
        error = o.volumePath + ": voxel spacing " + std::to_string(spacing[0]) + "," +
                std::to_string(spacing[1]) + "," + std::to_string(spacing[2]) +
                " gives no usable box";
        return false;
    }
    if (!o.tfPath.empty()) {
        std::vector<float> entries;
        if (!loadTransferFunction(o.tfPath, entries, error)) return false;
        // A transfer function file holds four floats per entry, so 256 entries arrive as 1024
        // floats.
        stored = uploadTransferFunction(entries.data(), static_cast<int>(entries.size() / 4));
        if (stored != UploadResult::Stored) {
            error = uploadProblem(stored, "the transfer function " + o.tfPath);
            return false;
        }
    }
    return true;
}

}  // namespace

bool loadScene(const ViewOptions& o, std::string& error, LoadedScene* loaded) {
    LoadedScene facts;
    if (uploadScene(o, error, facts)) {
        // `loaded` is written only on success, so a caller's copy is untouched after a failure.
        if (loaded) *loaded = facts;
        return true;
    }
    releaseUploads();  // nothing half loaded is left to draw
    return false;
}

void applyViewParameters(const ViewOptions& o, const LoadedScene& loaded) {
    if (o.point) setLinearFiltering(false);
    renderMode = o.mode;
    jitter = o.jitter;
    if (o.density) density = *o.density;
    if (o.brightness) brightness = *o.brightness;
    if (o.offset) transferOffset = *o.offset;
    if (o.scale) transferScale = *o.scale;
    if (o.background)
        copy_ML_background_color((*o.background)[0], (*o.background)[1], (*o.background)[2]);
    if (o.clip) {
        std::array<float, 6> clip = *o.clip;
        // Mirroring reversed the last index, so the last pair is negated and swapped to keep
        // naming the same voxels: 0.2,0.8 becomes -0.8,-0.2.
        if (loaded.mirrored) clip = {clip[0], clip[1], clip[2], clip[3], -clip[5], -clip[4]};
        copy_ML_clipping_box(clip.data());
    }
    const std::array<float, 3> rotation =
        o.view.empty() ? o.rotation : namedViewRotation(o.view, loaded.orientation);
    viewRotation = make_float3(rotation[0], rotation[1], rotation[2]);
    viewTranslation = make_float3(o.translation[0], o.translation[1], o.translation[2]);
    setImageSize(o.width, o.height);
}

bool prepareFrames(const ViewOptions& o, std::string& error) {
    LoadedScene loaded;
    // The short-circuit means a backend with no device never reaches the upload.
    if (!selectViewBackend(o, error) || !loadScene(o, error, &loaded)) return false;
    initCuda();
    applyViewParameters(o, loaded);
    return true;
}

void releaseScene() {
    releaseHeadlessBuffer();
    releaseUploads();
}

}  // namespace cvx
