#include "render/frame.h"

#include <bit>
#include <chrono>
#include <cstring>

#include "kernel/kept_buffers.h"
#include "render/frame_budget.h"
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

gpu::Status beginFrame(uint32_t* d_output) {
    uploadFrameConstants();
    return gpu::memset(d_output, 0, static_cast<size_t>(width) * height * 4);
}

gpu::Status renderBand(uint32_t* d_output, unsigned int first, unsigned int end) {
    return gpu::launchRenderRows(dim3(gridSize.x, end, 1), blockSize, currentRenderArgs(d_output),
                                 first);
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

namespace {

// Bands of a frame for a call: long enough that the pauses cost nothing
// measurable, short enough that an abort is answered at once.
double g_callBandMs = 100.0;
FrameHistory g_callBands;

// One frame into d_output, in bands with `between` after each but the last.
gpu::Status renderInBands(uint32_t* d_output, BetweenBands between, bool& stopped) {
    using Clock = std::chrono::steady_clock;
    gpu::Status s = beginFrame(d_output);
    const unsigned int rows = gridSize.y;
    for (unsigned int first = 0; s == gpu::Status::Success && first < rows;) {
        const unsigned int n = bandBlockRows(g_callBands, width, blockSize.y, g_callBandMs, 8);
        const unsigned int end = rows - first > n ? first + n : rows;
        const auto t0 = Clock::now();
        s = renderBand(d_output, first, end);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        recordFrame(g_callBands, ms, static_cast<double>(width) * (end - first) * blockSize.y);
        first = end;
        if (first < rows && !between()) {
            stopped = true;
            break;
        }
    }
    return s;
}

}  // namespace

void setCallBandMs(double ms) { g_callBandMs = ms; }

const void* viewMatrixSourceId() { return reinterpret_cast<const void*>(g_viewMatrix); }

gpu::Status renderToHost(std::vector<uint32_t>& pixels, BetweenBands between, bool* stopped) {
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
    bool stop = false;
    gpu::Status s = between && gpu::launchesInBands()
                        ? renderInBands(static_cast<uint32_t*>(g_headless), between, stop)
                        : renderFrame(static_cast<uint32_t*>(g_headless));
    if (stopped) *stopped = stop;
    if (stop) return s;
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

gpu::Status renderTopRowFirst(std::vector<uint8_t>& rgba, BetweenBands between, bool* stopped) {
    // Kept between frames, as the device buffer is (and given back alike).
    static std::vector<uint32_t> pixels;
    rgba.clear();
    if (width == 0 || height == 0) {  // a window of no area
        kern::resizeGivingBack(rgba, 0);
        kern::resizeGivingBack(pixels, 0);
        return gpu::Status::Success;
    }
    bool stop = false;
    const gpu::Status s = renderToHost(pixels, between, &stop);
    if (stopped) *stopped = stop;
    if (s != gpu::Status::Success || stop) return s;
    // Pixel words are red, green, blue, alpha in memory on a little-endian host.
    static_assert(std::endian::native == std::endian::little);
    const size_t row = static_cast<size_t>(width) * 4;
    kern::resizeGivingBack(rgba, row * height);
    for (size_t y = 0; y < height; ++y)
        std::memcpy(rgba.data() + (height - 1 - y) * row, pixels.data() + y * width, row);
    return s;
}
