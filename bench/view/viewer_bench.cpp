// What the window adds to a frame: the kernel alone (rendered into device
// memory, as cirrovex-frame does) against the viewer's whole display pass
// (map, clear, kernel, unmap, draw, swap) in a real 512 x 512 window, and the
// time from a key press sent through the X server to the end of the frame it
// asks for. Needs an X server.
//
//   viewer_bench [frames] [volume.nii.gz]
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "render/controls.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/upload.h"
#include "render/view_matrix.h"
#include "render/viewer_callbacks.h"
#include "tools/volume_file.h"

bool sendKeyToCurrentWindow(char key);  // x_key.cpp

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int g_frames = 0;
void countedDisplay() {
    display();
    glFinish();  // the frame is on screen, not just queued
    ++g_frames;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const std::string path = argc > 2 ? argv[2] : "/usr/share/mricron/templates/ch2.nii.gz";

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(512, 512);
    glutCreateWindow("Cirrovex");
    glewInit();
    glutDisplayFunc(countedDisplay);
    glutKeyboardFunc(keyboard);
    glutReshapeFunc(reshape);

    gpu::selectBackend(gpu::Backend::Auto);
    const float tf[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    copy_ML_transfer_function(tf, 2);
    cvx::Volume volume;
    std::string error;
    if (!cvx::loadVolume(path, {}, volume, error)) {
        std::fprintf(stderr, "viewer_bench: %s\n", error.c_str());
        return 1;
    }
    copy_ML_volume(volume.bytes.get(), volume.dims);
    initCuda();
    reshape(512, 512);
    while (g_frames == 0) glutMainLoopEvent();  // the window is mapped and drawn once

    // The kernel alone, into device memory.
    void* d_output = nullptr;
    gpu::deviceMalloc(&d_output, 512u * 512u * 4u);
    buildViewMatrix(viewRotation, viewTranslation, invViewMatrix);
    std::vector<double> kernel, window, keyToFrame;
    renderFrame(static_cast<uint32_t*>(d_output));
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        renderFrame(static_cast<uint32_t*>(d_output));
        kernel.push_back(msSince(t0));
    }
    gpu::deviceFree(d_output);

    // The kernel run into the mapped pixel buffer, and the whole display
    // pass in the window.
    std::vector<double> mapped;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        render();
        mapped.push_back(msSince(t0));
    }
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        countedDisplay();
        window.push_back(msSince(t0));
    }

    // A key press through the X server to the end of its frame. Each "="
    // changes the density, so every frame is new work.
    for (int i = 0; i < frames; ++i) {
        const int before = g_frames;
        const auto t0 = Clock::now();
        if (!sendKeyToCurrentWindow('=')) {
            std::fputs("viewer_bench: could not send a key\n", stderr);
            return 1;
        }
        while (g_frames == before) glutMainLoopEvent();
        keyToFrame.push_back(msSince(t0));
    }

    const double k = median(kernel), m = median(mapped), w = median(window), l = median(keyToFrame);
    std::printf("backend %s, %s, 512 x 512, %d frames each (medians)\n",
                gpu::backendName(gpu::activeBackend()), path.c_str(), frames);
    std::printf("kernel alone (as cirrovex-frame)  %8.2f ms\n", k);
    std::printf("kernel into the mapped buffer      %8.2f ms  (%+.1f%%)\n", m,
                100.0 * (m / k - 1.0));
    std::printf("window display pass               %8.2f ms  (%+.1f%%)\n", w,
                100.0 * (w / k - 1.0));
    std::printf("key press to frame on screen      %8.2f ms\n", l);
    releaseHeadlessBuffer();
    return 0;
}
