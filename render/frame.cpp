#include "render/frame.h"

#include <bit>
#include <cstring>

#include "kernel/kept_buffers.h"
#include "render/render_state.h"
#include "render/view_matrix.h"

int iDivUp(int a, int b) { return (a % b != 0) ? (a / b + 1) : (a / b); }

void setImageSize(unsigned int w, unsigned int h) {
    width = w;
    height = h;
    gridSize = dim3(
        static_cast<unsigned int>(iDivUp(static_cast<int>(w), static_cast<int>(blockSize.x))),
        static_cast<unsigned int>(iDivUp(static_cast<int>(h), static_cast<int>(blockSize.y))), 1);
}

void uploadFrameConstants() {
    gpu::memcpyToSymbol(gpu::ConstantSymbol::c_invViewMatrix, invViewMatrix, sizeof(float3x4));
    gpu::memcpyToSymbol(gpu::ConstantSymbol::c_box, &box, sizeof(Box));
}

RenderArgs currentRenderArgs(uint32_t* d_output) {
    RenderArgs a{.d_output = d_output,
                 .imageW = width,
                 .imageH = height,
                 .density = density,
                 .brightness = brightness,
                 .transferOffset = transferOffset,
                 .transferScale = transferScale,
                 .bgcolor = bgcolor,
                 .viewAngel = viewAngel,
                 .mode = renderMode,
                 .jitter = jitter};
    a.order = kern::walkOrderFor(frontToBack, a, transferRange);
    return a;
}

gpu::Status renderFrame(uint32_t* d_output) {
    uploadFrameConstants();
    return clearAndLaunch(d_output);
}

gpu::Status clearAndLaunch(uint32_t* d_output) {
    const gpu::Status s = gpu::memset(d_output, 0, static_cast<size_t>(width) * height * 4);
    if (s != gpu::Status::Success) return s;
    return gpu::launchRender(gridSize, blockSize, currentRenderArgs(d_output));
}

namespace {
// The headless frame's device buffer, kept between frames so that a run of
// frames allocates nothing after the first, and given back when it is far
// larger than the frame (one large frame does not hold its memory for good).
void* g_headless = nullptr;
size_t g_headlessBytes = 0;
void (*g_viewMatrix)(float3, float3, float[12]) = buildViewMatrix;
}  // namespace

void setViewMatrixSource(void (*build)(float3 rotation, float3 translation, float out[12])) {
    g_viewMatrix = build ? build : buildViewMatrix;
}

gpu::Status renderToHost(std::vector<uint32_t>& pixels) {
    g_viewMatrix(viewRotation, viewTranslation, invViewMatrix);
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    if (bytes > g_headlessBytes || kern::farAboveNeed(g_headlessBytes, bytes)) {
        releaseHeadlessBuffer();
        const gpu::Status s = gpu::deviceMalloc(&g_headless, bytes);
        if (s != gpu::Status::Success) {
            g_headless = nullptr;
            return s;
        }
        g_headlessBytes = bytes;
    }
    gpu::Status s = renderFrame(static_cast<uint32_t*>(g_headless));
    if (s == gpu::Status::Success) {
        kern::resizeGivingBack(pixels, static_cast<size_t>(width) * height);
        s = gpu::memcpy(pixels.data(), g_headless, bytes, gpu::MemcpyKind::DeviceToHost);
    }
    return s;
}

void releaseHeadlessBuffer() {
    gpu::deviceFree(g_headless);
    g_headless = nullptr;
    g_headlessBytes = 0;
}

gpu::Status renderTopRowFirst(std::vector<uint8_t>& rgba) {
    // Kept between frames, as the device buffer is (and given back alike).
    static std::vector<uint32_t> pixels;
    rgba.clear();
    if (width == 0 || height == 0) {  // a window of no area
        kern::resizeGivingBack(rgba, 0);
        kern::resizeGivingBack(pixels, 0);
        return gpu::Status::Success;
    }
    const gpu::Status s = renderToHost(pixels);
    if (s != gpu::Status::Success) return s;
    // Pixel words are red, green, blue, alpha in memory on a little-endian host.
    static_assert(std::endian::native == std::endian::little);
    const size_t row = static_cast<size_t>(width) * 4;
    kern::resizeGivingBack(rgba, row * height);
    for (size_t y = 0; y < height; ++y)
        std::memcpy(rgba.data() + (height - 1 - y) * row, pixels.data() + y * width, row);
    return s;
}
