/*
 * Maps, sizes and unmaps an OpenGL pixel-unpack buffer through the ARB entry points. Each call
 * binds the buffer to GL_PIXEL_UNPACK_BUFFER_ARB and binds 0 again afterwards. It returns its
 * failure value when GLEW loaded none of the entry points it needs.
 */
#include "platform/gpu/gl_mapping.h"

#include <GL/glew.h>

namespace gpu {

void* mapGlBuffer(unsigned int buffer, size_t* bytes) {
    *bytes = 0;
    if (!glBindBufferARB || !glMapBufferARB) return nullptr;
    // Read before mapping, because glBufferBytes binds and then unbinds the buffer itself.
    const size_t size = glBufferBytes(buffer);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
    void* p = glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    if (p) *bytes = size;
    return p;
}

size_t glBufferBytes(unsigned int buffer) {
    if (!glBindBufferARB || !glGetBufferParameterivARB) return 0;
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
    GLint size = 0;
    glGetBufferParameterivARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    return size > 0 ? static_cast<size_t>(size) : 0;
}

bool unmapGlBuffer(unsigned int buffer) {
    if (!glBindBufferARB || !glUnmapBufferARB) return false;
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
    const GLboolean ok = glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    return ok == GL_TRUE;
}

}  // namespace gpu
