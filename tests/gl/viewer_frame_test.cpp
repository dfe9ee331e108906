// The viewer's frame loop in a real window: the pixel buffer follows the
// window's size, a frame lands in it, and the odd cases (a window of no
// area, a buffer that will not map) neither crash nor draw; and a mouse
// button with no bit in the button state, which must not pose as another.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/controls.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/upload.h"
#include "render/viewer_callbacks.h"
#include "test_window.h"

namespace {

class ViewerFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!openTestWindow("viewer frame test", 64, 64))
            GTEST_SKIP() << "no X display with pixel-buffer objects";
        gpu::selectBackend(gpu::Backend::Cpu);
        const float tf[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        copy_ML_transfer_function(tf, 2);
        std::vector<unsigned char> bytes(12 * 12 * 12);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
        const int dims[3] = {12, 12, 12};
        copy_ML_volume(bytes.data(), dims);
        initCuda();
        viewRotation = make_float3(10, 25, 0);
    }

    static GLint bufferBytes() {
        GLint size = -1;
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
        glGetBufferParameterivARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        return size;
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

TEST_F(ViewerFrame, BufferThatWillNotMapSkipsTheFrameWithOneLine) {
    reshape(40, 30);
    // A sentinel the frame must leave alone.
    const std::vector<uint32_t> sentinel(40 * 30, 0xdeadbeefu);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
    glBufferSubDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0, 40 * 30 * 4, sentinel.data());
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    gpu::glUnregisterBufferObject(pbo);  // mapping now fails

    ::testing::internal::CaptureStderr();
    display();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Cirrovex: the pixel buffer could not be mapped; frame skipped.\n");
    EXPECT_EQ(bufferWords(), sentinel);
    gpu::glRegisterBufferObject(pbo);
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
