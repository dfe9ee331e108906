// The scene the drawing tests render: on the CPU backend, an n^3 volume whose byte i is
// i * step (mod 256), under the default transfer function, with the viewer's texture settings.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/gpu/gpu_runtime.h"
#include "render/render_state.h"
#include "render/upload.h"

inline void uploadPatternScene(int n, int step) {
    gpu::selectBackend(gpu::Backend::Cpu);
    copy_ML_transfer_function(kDefaultTransfer, kDefaultTransferEntries);
    std::vector<unsigned char> bytes(static_cast<size_t>(n) * n * n);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * step);
    const int dims[3] = {n, n, n};
    copy_ML_volume(bytes.data(), dims);
    initCuda();
}
