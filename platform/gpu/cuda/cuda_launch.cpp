// The frame launch: texture objects brought up to date, then d_render.
#include <algorithm>

#include "platform/gpu/cuda/cuda_check.h"
#include "platform/gpu/cuda/cuda_ops.h"
#include "platform/gpu/cuda/cuda_textures.h"
#include "platform/gpu/cuda/d_render_entry.h"

namespace gpu::cuda {

namespace {

// The objects the kernel's constants hold now; zero before the first upload
// (0 is never a valid texture object).
cudaTextureObject_t g_uploaded[3] = {0, 0, 0};

// d_render forms pixel and word indices with 24-bit multiplies; they are exact
// while both sides stay below 2^24 and the frame below 2^32 words.
bool fitsIndexing(unsigned int w, unsigned int h) {
    const unsigned int limit = 1u << 24;
    return w < limit && h < limit && static_cast<unsigned long long>(w) * h <= 0xffffffffull;
}

}  // namespace

Status copyToSymbol(ConstantSymbol symbol, const void* src, size_t bytes, size_t offset) {
    return copyKernelConstant(symbol, src, bytes, offset);
}

Status launchRender(dim3 grid, dim3 block, const RenderArgs& args, unsigned int firstBlockRow) {
    if (!args.d_output || !fitsIndexing(args.imageW, args.imageH)) return Status::InvalidValue;
    if (firstBlockRow > grid.y) return Status::InvalidValue;
    cudaTextureObject_t objects[3] = {0, 0, 0};
    Status s = prepareTextures(*registeredModule(), objects);
    if (s != Status::Success) return s;
    // Texture objects are plain values: the constants need renewing only when
    // a value differs, even if an object was rebuilt under the same value.
    if (!std::equal(objects, objects + 3, g_uploaded)) {
        s = setKernelTextures(objects);
        if (s != Status::Success) {
            std::fill(g_uploaded, g_uploaded + 3, 0);  // unknown now: renew next time
            return s;
        }
        std::copy(objects, objects + 3, g_uploaded);
    }
    // A band launches its own rows of blocks only; the kernel adds the first.
    const unsigned int rows = grid.y - firstBlockRow;
    if (grid.x == 0 || rows == 0) return Status::Success;  // an empty image or band: nothing to run
    // Shading steps by the volume's texels; the array of zeros that stands in
    // for an unbound volume is one texel.
    const TextureReference& t = *registeredModule()->textures[0];
    const Array* volume = t.array;
    const VolumeShape shape{{volume ? static_cast<int>(volume->extent.width) : 1,
                             volume ? static_cast<int>(volume->extent.height) : 1,
                             volume ? static_cast<int>(volume->extent.depth) : 1},
                            t.normalized != 0,
                            t.filterMode == FilterMode::Linear};
    s = launchDRender(dim3(grid.x, rows, 1), block, args, shape, firstBlockRow);
    // A whole frame runs on while the caller goes on (unmapping the buffer or
    // a copy waits for it), as it always has. A band is waited for: the loop
    // times bands to size the next one, and handles events and calls between
    // them only when the band before is done.
    const unsigned int frameRows = (args.imageH + block.y - 1) / block.y;
    if (s == Status::Success && (firstBlockRow != 0 || grid.y < frameRows))
        s = CVX_CUDA(cudaStreamSynchronize(0));
    return s;
}

}  // namespace gpu::cuda
