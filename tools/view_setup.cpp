#include "tools/view_setup.h"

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
    gpu::setCpuThreads(o.threads);
    if (gpu::activeBackend() != gpu::Backend::None) return true;
    // The GPU layer has already said why CUDA cannot serve, in the same words
    // for --backend cuda and CIRROVEX_BACKEND=cuda.
    error = *gpu::backendNote() ? "" : "no device to render on";
    return false;
}

bool loadScene(const ViewOptions& o, std::string& error) {
    copy_ML_transfer_function(kDefaultTransfer, kDefaultTransferEntries);

    Volume volume;
    const VolumeRequest request{o.dims, o.rawOffset, o.window};
    if (!loadVolume(o.volumePath, request, volume, error)) return false;
    copy_ML_volume(volume.bytes.get(), volume.dims);
    if (!d_volumeArray) {
        error = "not enough memory for the volume " + o.volumePath;
        return false;
    }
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
        copy_ML_transfer_function(entries.data(), static_cast<int>(entries.size() / 4));
    }
    return true;
}

void applyViewParameters(const ViewOptions& o) {
    if (o.point) setLinearFiltering(false);
    renderMode = o.mode;
    jitter = o.jitter;
    if (o.density) density = *o.density;
    if (o.brightness) brightness = *o.brightness;
    if (o.offset) transferOffset = *o.offset;
    if (o.scale) transferScale = *o.scale;
    if (o.background)
        copy_ML_background_color((*o.background)[0], (*o.background)[1], (*o.background)[2]);
    if (o.clip) copy_ML_clipping_box(o.clip->data());
    viewRotation = make_float3(o.rotation[0], o.rotation[1], o.rotation[2]);
    viewTranslation = make_float3(o.translation[0], o.translation[1], o.translation[2]);
    setImageSize(o.width, o.height);
}

bool prepareFrames(const ViewOptions& o, std::string& error) {
    if (!selectViewBackend(o, error) || !loadScene(o, error)) return false;
    initCuda();
    applyViewParameters(o);
    return true;
}

void releaseScene() {
    releaseHeadlessBuffer();
    releaseUploads();
}

}  // namespace cvx
