// The CPU backend writing a frame straight into an OpenGL pixel buffer, as
// the viewer uses it, against the same frame rendered into memory.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <vector>

#include "pattern_scene.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/upload.h"
#include "test_window.h"

namespace {

TEST(PixelBuffer, FrameRenderedIntoTheMappedBufferMatchesTheHeadlessFrame) {
    if (!openTestWindow("pixel buffer test", 64, 64))
        GTEST_SKIP() << "no X display with pixel-buffer objects";
    // On the CPU backend, a 16^3 volume whose byte i is i * 13 mod 256.
    uploadPatternScene(16, 13);
    viewRotation = make_float3(30, 40, 0);
    // The frame's size, 70 x 50, differs from the window's 64 x 64, so the sizes below come from
    // width and height as set here.
    setImageSize(70, 50);

    std::vector<uint32_t> expected;
    // The reference frame, rendered into host memory.
    ASSERT_EQ(renderToHost(expected), gpu::Status::Success);

    // Four bytes per pixel, so 70 * 50 * 4 = 14000 bytes.
    const size_t size = static_cast<size_t>(width) * height * 4;
    GLuint buffer = 0;
    glGenBuffersARB(1, &buffer);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
    glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, static_cast<GLsizeiptr>(size), nullptr,
                    GL_STREAM_DRAW_ARB);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    ASSERT_EQ(gpu::glRegisterBufferObject(buffer), gpu::Status::Success);
    // Registering the same buffer a second time is expected to fail.
    EXPECT_NE(gpu::glRegisterBufferObject(buffer), gpu::Status::Success);  // once only

    void* mapped = nullptr;
    ASSERT_EQ(gpu::glMapBufferObject(&mapped, buffer), gpu::Status::Success);
    ASSERT_NE(mapped, nullptr);
    // The frame is written straight into the mapped memory; the buffer is unmapped before
    // glGetBufferSubData reads it, because OpenGL refuses to read a mapped buffer.
    EXPECT_EQ(renderFrame(static_cast<uint32_t*>(mapped)), gpu::Status::Success);
    ASSERT_EQ(gpu::glUnmapBufferObject(buffer), gpu::Status::Success);

    std::vector<uint32_t> got(static_cast<size_t>(width) * height);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
    glGetBufferSubDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0, static_cast<GLsizeiptr>(size), got.data());
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    EXPECT_EQ(got, expected);

    // After unregistration, mapping must fail and leave the pointer null; the buffer is deleted
    // only after that.
    EXPECT_EQ(gpu::glUnregisterBufferObject(buffer), gpu::Status::Success);
    void* again = nullptr;
    EXPECT_NE(gpu::glMapBufferObject(&again, buffer), gpu::Status::Success);
    EXPECT_EQ(again, nullptr);
    glDeleteBuffersARB(1, &buffer);
}

}  // namespace
