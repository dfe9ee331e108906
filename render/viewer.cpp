// The viewer window and its frame loop: a GLUT window, one OpenGL pixel
// buffer the kernel renders into, redrawn only on request.
#include "render/viewer.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/controls.h"
#include "render/cue_overlay.h"
#include "render/frame.h"
#include "render/frame_failure.h"
#include "render/progressive.h"
#include "render/redisplay.h"
#include "render/render_state.h"
#include "render/upload.h"
#include "render/view_matrix.h"
#include "render/viewer_callbacks.h"
#include "render/window_title.h"

namespace {

// Without a link to poll, an idle pass only waits for the window system.
void waitIdle() { waitForViewerInput(-1, 10); }

void (*g_idle)() = waitIdle;

// A frame that has come due (the full one after a pause) is asked for
// before the idle pass, whose wait would hold it back.
void viewerIdle() {
    progressivePoll();
    g_idle();
}

void alertOnStderr(const char* message) { std::fputs(message, stderr); }
void noTeardown() {}

void (*g_alert)(const char*) = alertOnStderr;
void (*g_teardown)() = noTeardown;

void postRedisplay() { glutPostRedisplay(); }

// Frames take the new size at once; the window follows when the window system
// grants it, and its reshape then sets the size it really got. The window
// never grows past the screen (frames of that size would hold the one
// thread for minutes); frames for calls keep the size asked for.
void resizeWindow(unsigned int w, unsigned int h) {
    const int screenW = glutGet(GLUT_SCREEN_WIDTH), screenH = glutGet(GLUT_SCREEN_HEIGHT);
    const unsigned int cw = screenW > 0 ? std::min(w, static_cast<unsigned int>(screenW)) : w;
    const unsigned int ch = screenH > 0 ? std::min(h, static_cast<unsigned int>(screenH)) : h;
    noteWindowRequest(w, h, cw, ch);
    reshape(static_cast<int>(cw), static_cast<int>(ch));
    glutReshapeWindow(static_cast<int>(cw), static_cast<int>(ch));
    glutPostRedisplay();
    progressiveResized();
}

// Set while frames are being skipped, so that a lasting fault is named once.
bool g_skipping = false;

bool skipFrame(const char* why) {
    if (!g_skipping) std::fprintf(stderr, "Cirrovex: %s; frame skipped.\n", why);
    g_skipping = true;
    return false;
}

// Said once: after a sticky GPU error no frame renders again.
DeviceLostNotice g_deviceLost;

bool deviceLost() {
    if (firstDeviceLost(g_deviceLost)) {
        std::fputs(kDeviceLostLine, stderr);
        setTitleDeviceLost();
        showWindowTitle();
    }
    return false;
}

// The title the window was created with.
std::string g_shownTitle = "Cirrovex";

// The view matrix as the window builds it, on OpenGL's modelview stack.
void viewMatrixOnGL(float3 rotation, float3 translation, float out[12]) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRotatef(-rotation.x, 1.0f, 0.0f, 0.0f);
    glRotatef(-rotation.y, 0.0f, 1.0f, 0.0f);
    glRotatef(-rotation.z, 0.0f, 0.0f, 1.0f);
    glTranslatef(-translation.x, -translation.y, -translation.z);
    GLfloat modelView[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glPopMatrix();
    viewMatrixFromColumnMajor(modelView, out);
}

}  // namespace

void showWindowTitle() {
    const std::string title = windowTitle();
    if (title == g_shownTitle) return;
    glutSetWindowTitle(title.c_str());
    g_shownTitle = title;
}

bool frameFailed(gpu::Status status) {
    return status == gpu::Status::DeviceLost ? deviceLost()
                                             : skipFrame("the frame could not be rendered");
}

void setViewerIdle(void (*idle)()) { g_idle = idle ? idle : waitIdle; }
void setViewerAlert(void (*alert)(const char*)) { g_alert = alert ? alert : alertOnStderr; }
void setViewerTeardown(void (*teardown)()) { g_teardown = teardown ? teardown : noTeardown; }

// Fills the pixel buffer by running the kernel into it.
bool render() {
    uploadFrameConstants();
    void* d_output = nullptr;
    size_t bytes = 0;
    // A buffer that did not map has no storage to clear or render into.
    if (gpu::glMapBufferObject(&d_output, pbo, &bytes) != gpu::Status::Success || !d_output)
        return skipFrame("the pixel buffer could not be mapped");
    // After OpenGL ran out of memory the buffer may have less storage than
    // the frame; the kernel must not write past it.
    if (bytes < static_cast<size_t>(width) * height * 4) {
        gpu::glUnmapBufferObject(pbo);
        return skipFrame("the pixel buffer is smaller than the frame");
    }
    const gpu::Status launched = clearAndLaunch(static_cast<uint32_t*>(d_output));
    switch (frameOutcome(launched, gpu::glUnmapBufferObject(pbo))) {
        case FrameOutcome::Drawn:
            break;
        case FrameOutcome::DeviceLost:
            return deviceLost();
        case FrameOutcome::Skipped:
            return skipFrame("the frame could not be rendered");
    }
    g_skipping = false;
    return true;
}

void buildWindowViewMatrix() { viewMatrixOnGL(viewRotation, viewTranslation, invViewMatrix); }

namespace {

void drawPixelBuffer() {
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glRasterPos2i(0, 0);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
    glDrawPixels(static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    drawCueOverlay();

    glutSwapBuffers();
    glutReportErrors();
}

}  // namespace

bool showFrame(const void* d_frame) {
    if (d_frame) {
        void* d_output = nullptr;
        size_t bytes = 0;
        const size_t frame = static_cast<size_t>(width) * height * 4;
        if (gpu::glMapBufferObject(&d_output, pbo, &bytes) != gpu::Status::Success || !d_output)
            return skipFrame("the pixel buffer could not be mapped");
        if (bytes < frame) {
            gpu::glUnmapBufferObject(pbo);
            return skipFrame("the pixel buffer is smaller than the frame");
        }
        gpu::memcpy(d_output, d_frame, frame, gpu::MemcpyKind::DeviceToDevice);
        gpu::glUnmapBufferObject(pbo);
        g_skipping = false;
    }
    drawPixelBuffer();
    return true;
}

void display() {
    // A window of no area has nothing to draw (and no buffer storage).
    if (width == 0 || height == 0) return;
    if (progressiveFrames()) {
        progressiveDisplay();
        return;
    }

    buildWindowViewMatrix();
    if (!render()) return;  // the window keeps what it shows
    drawPixelBuffer();
}

void releasePixelBuffer() {
    if (!pbo) return;
    gpu::glUnregisterBufferObject(pbo);
    glDeleteBuffersARB(1, &pbo);
    pbo = 0;
}

void initPixelBuffer() {
    releasePixelBuffer();
    glGenBuffersARB(1, &pbo);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
    glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB,
                    static_cast<GLsizeiptr>(static_cast<size_t>(width) * height * 4), nullptr,
                    GL_STREAM_DRAW_ARB);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    gpu::glRegisterBufferObject(pbo);
    setImageSize(width, height);  // the grid for the new size
    progressiveBufferLost();
}

void reshape(int w, int h) {
    width = static_cast<unsigned int>(w);
    height = static_cast<unsigned int>(h);
    initPixelBuffer();

    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void cleanup() {
    releaseUploads();
    gpu::releaseTextureResources();
    // Already released when the window manager closed the window.
    releasePixelBuffer();
    g_teardown();
}

int volumeRender(int argc, char** argv) {
    int deviceCount = 0;
    gpu::getDeviceCount(&deviceCount);
    if (deviceCount == 0) {
        g_alert("Cirrovex: no (free) devices supporting CUDA.\n");
        return 1;
    }
    initCuda();

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(static_cast<int>(width), static_cast<int>(height));
    glutCreateWindow("Cirrovex");
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutReshapeFunc(reshape);
    glutIdleFunc(viewerIdle);
    glutCloseFunc(releasePixelBuffer);

    glewInit();
    if (!glewIsSupported("GL_VERSION_2_0 GL_ARB_pixel_buffer_object")) {
        std::fputs("Required OpenGL extensions missing.", stderr);
        std::exit(-1);
    }
    initPixelBuffer();
    setRedisplayHandler(postRedisplay);
    setResizeHandler(resizeWindow);
    setEscapeProbe(escapeWaiting);
    setViewMatrixSource(viewMatrixOnGL);  // frames read back are the window's to the bit
    std::atexit(cleanup);
    glutMainLoop();
    return 0;
}
