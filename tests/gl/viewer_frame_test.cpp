// The viewer's frame loop in a real window: the pixel buffer follows the
// window's size, a frame lands in it, and the odd cases (a window of no
// area, a buffer that will not map or is too small, a lost GPU) neither
// crash nor draw; closing the window releases the buffer while its context
// lives; and a mouse button with no bit in the button state must not pose
// as another.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern_scene.h"
#include "platform/gpu/backend.h"
#include "render/controls.h"
#include "render/frame.h"
#include "render/frame_failure.h"
#include "render/render_state.h"
#include "render/upload.h"
#include "render/viewer.h"
#include "render/viewer_callbacks.h"
#include "test_window.h"

namespace {

class ViewerFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!openTestWindow("viewer frame test", 64, 64))
            GTEST_SKIP() << "no X display with pixel-buffer objects";
        uploadPatternScene(12, 7);
        viewRotation = make_float3(10, 25, 0);
    }

    static GLint bufferBytes() {
        GLint size = -1;
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
        glGetBufferParameterivARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        return size;
    }

    static void fillBuffer(const std::vector<uint32_t>& words) {
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
        glBufferSubDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0, static_cast<GLsizeiptr>(words.size() * 4),
                           words.data());
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    }

    static std::vector<uint32_t> bufferWords() {
        std::vector<uint32_t> words(static_cast<size_t>(width) * height);
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
        glGetBufferSubDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0,
                              static_cast<GLsizeiptr>(words.size() * 4), words.data());
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        return words;
    }
};

TEST_F(ViewerFrame, BufferAndGridFollowTheWindowAndTheFrameLandsInIt) {
    reshape(500, 300);
    EXPECT_EQ(bufferBytes(), 600000);
    EXPECT_EQ(gridSize.x, 32u);
    EXPECT_EQ(gridSize.y, 19u);
    EXPECT_EQ(gridSize.z, 1u);
    const unsigned int first = pbo;

    reshape(70, 50);
    EXPECT_EQ(bufferBytes(), 70 * 50 * 4);
    EXPECT_EQ(gridSize.x, 5u);
    EXPECT_EQ(gridSize.y, 4u);
    EXPECT_FALSE(glIsBufferARB(first) && first != pbo) << "the old buffer was not deleted";

    display();
    const std::vector<uint32_t> drawn = bufferWords();
    std::vector<uint32_t> expected;
    ASSERT_EQ(renderToHost(expected), gpu::Status::Success);
    EXPECT_EQ(drawn, expected);
}

TEST_F(ViewerFrame, WindowWithoutAreaDrawsNothingAndTheNextSizeRenders) {
    reshape(0, 40);
    display();
    reshape(30, 0);
    display();
    EXPECT_EQ(bufferBytes(), 0);

    reshape(30, 20);
    display();
    std::vector<uint32_t> expected;
    ASSERT_EQ(renderToHost(expected), gpu::Status::Success);
    EXPECT_EQ(bufferWords(), expected);
}

TEST_F(ViewerFrame, BufferThatWillNotMapSkipsFramesWithOneLineForTheRun) {
    reshape(40, 30);
    fillBuffer(std::vector<uint32_t>(40 * 30, 0xdeadbeefu));
    gpu::glUnregisterBufferObject(pbo);  // mapping now fails

    ::testing::internal::CaptureStderr();
    display();
    display();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cirrovex: the pixel buffer could not be mapped; frame skipped.\n");
    EXPECT_EQ(bufferWords(), std::vector<uint32_t>(40 * 30, 0xdeadbeefu));

    // Once frames land again, a new fault is named again.
    gpu::glRegisterBufferObject(pbo);
    ::testing::internal::CaptureStderr();
    display();
    gpu::glUnregisterBufferObject(pbo);
    display();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cirrovex: the pixel buffer could not be mapped; frame skipped.\n");
    gpu::glRegisterBufferObject(pbo);
}

// After OpenGL runs out of memory a buffer can hold less than the frame; the
// kernel must not write past its end.
TEST_F(ViewerFrame, BufferSmallerThanTheFrameIsNotWritten) {
    reshape(40, 30);
    const std::vector<uint32_t> sentinel(40 * 29, 0xdeadbeefu);  // one row short
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
    glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, static_cast<GLsizeiptr>(sentinel.size() * 4),
                    sentinel.data(), GL_STREAM_DRAW_ARB);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);

    ::testing::internal::CaptureStderr();
    display();
    display();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cirrovex: the pixel buffer is smaller than the frame; frame skipped.\n");
    std::vector<uint32_t> words(sentinel.size());
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
    glGetBufferSubDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0, static_cast<GLsizeiptr>(words.size() * 4),
                          words.data());
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    EXPECT_EQ(words, sentinel);
}

// What the unregistration saw: freeglut destroys the context after the close
// callback and before exit, so the buffer must go while the context is there.
struct Unregistration {
    int calls = 0;
    bool contextCurrent = false;
    bool bufferAlive = false;
};
Unregistration g_unregistration;

gpu::Status recordUnregistration(unsigned int buffer) {
    ++g_unregistration.calls;
    g_unregistration.contextCurrent = glContextCurrent();
    g_unregistration.bufferAlive = g_unregistration.contextCurrent && glIsBufferARB(buffer);
    return gpu::cpuBackend.glUnregisterBufferObject(buffer);
}

TEST_F(ViewerFrame, ClosingTheWindowReleasesTheBufferBeforeItsContextGoes) {
    static gpu::BackendOps recording = gpu::cpuBackend;
    recording.glUnregisterBufferObject = recordUnregistration;
    gpu::activateBackendOps(&recording);
    reshape(40, 30);

    glutCloseFunc(releasePixelBuffer);
    // The destruction happens in the next pass of the event loop: the close
    // callback, then the window and its context go.
    glutDestroyWindow(glutGetWindow());
    glutMainLoopEvent();
    EXPECT_EQ(pbo, 0u);
    EXPECT_EQ(g_unregistration.calls, 1);
    EXPECT_TRUE(g_unregistration.contextCurrent);
    EXPECT_TRUE(g_unregistration.bufferAlive) << "deleted before it was unregistered";

    cleanup();  // at exit: the buffer is gone already, and so is its context
    EXPECT_EQ(g_unregistration.calls, 1);
}

// A GPU lost mid-run: every later launch fails for good. Nothing is drawn,
// and the window says once, on the standard error stream and in its title,
// how to go on.
gpu::Status lostLaunch(dim3, dim3, const RenderArgs&, unsigned int) {
    return gpu::Status::DeviceLost;
}

TEST_F(ViewerFrame, ALostDeviceDrawsNothingAndIsSaidOnce) {
    static gpu::BackendOps lost = gpu::cpuBackend;
    lost.launchRender = lostLaunch;
    reshape(40, 30);
    gpu::activateBackendOps(&lost);
    // Green where a frame would be drawn (the frame of a lost device would be
    // the cleared buffer's zeros).
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    ::testing::internal::CaptureStderr();
    display();
    display();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kDeviceLostLine);
    EXPECT_EQ(currentWindowTitle(), kDeviceLostTitle);
    glReadBuffer(GL_BACK);
    uint8_t pixel[4] = {};
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[0], 0);
    gpu::activateBackendOps(&gpu::cpuBackend);
}

TEST_F(ViewerFrame, MouseButtonsBeyondTheStateBitsDragNothing) {
    // X reports buttons up to 255; 32 and 33 would alias left and middle.
    for (const int button : {32, 33, 40, 254}) {
        buttonState = 0;
        const float3 rotation = viewRotation, translation = viewTranslation;
        mouse(button, GLUT_DOWN, 100, 100);
        motion(110, 120);
        EXPECT_EQ(buttonState, 0) << button;
        EXPECT_EQ(viewRotation.x, rotation.x) << button;
        EXPECT_EQ(viewRotation.y, rotation.y) << button;
        EXPECT_EQ(viewTranslation.x, translation.x) << button;
        EXPECT_EQ(viewTranslation.z, translation.z) << button;
        mouse(button, GLUT_UP, 110, 120);
    }
}

}  // namespace
