#include "render/frame.h"

#include "render/render_state.h"
#include "render/view_matrix.h"

int iDivUp(int a, int b) { return (a % b != 0) ? (a / b + 1) : (a / b); }

void setImageSize(unsigned int w, unsigned int h) {
    width = w;
    height = h;
    gridSize = dim3(static_cast<unsigned int>(iDivUp(static_cast<int>(w), static_cast<int>(blockSize.x))),
                    static_cast<unsigned int>(iDivUp(static_cast<int>(h), static_cast<int>(blockSize.y))),
                    1);
}

gpu::Status renderFrame(uint32_t* d_output) {
    gpu::memcpyToSymbol(gpu::ConstantSymbol::c_invViewMatrix, invViewMatrix, sizeof(float3x4));
    gpu::memcpyToSymbol(gpu::ConstantSymbol::c_box, &box, sizeof(Box));
    gpu::memset(d_output, 0, static_cast<size_t>(width) * height * 4);
    const RenderArgs args{d_output,       width,         height,  density, brightness,
                          transferOffset, transferScale, bgcolor, viewAngel};
    return gpu::launchRender(gridSize, blockSize, args);
}

gpu::Status renderToHost(std::vector<uint32_t>& pixels) {
    buildViewMatrix(viewRotation, viewTranslation, invViewMatrix);
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    void* d_output = nullptr;
    gpu::Status s = gpu::deviceMalloc(&d_output, bytes);
    if (s != gpu::Status::Success) return s;
    s = renderFrame(static_cast<uint32_t*>(d_output));
    if (s == gpu::Status::Success) {
        pixels.resize(static_cast<size_t>(width) * height);
        s = gpu::memcpy(pixels.data(), d_output, bytes, gpu::MemcpyKind::DeviceToHost);
    }
    gpu::deviceFree(d_output);
    return s;
}
