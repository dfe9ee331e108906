#include "platform/gpu/cpu/gl_buffer.h"

#include <GL/glew.h>

#include <algorithm>
#include <vector>

namespace gpu::cpu {

namespace {

std::vector<unsigned int> g_registered;

bool isRegistered(unsigned int buffer) {
    return std::find(g_registered.begin(), g_registered.end(), buffer) != g_registered.end();
}

}  // namespace

Status registerPixelBuffer(unsigned int buffer) {
    if (buffer == 0 || isRegistered(buffer)) return Status::InvalidValue;
    g_registered.push_back(buffer);
    return Status::Success;
}

Status unregisterPixelBuffer(unsigned int buffer) {
    const auto it = std::find(g_registered.begin(), g_registered.end(), buffer);
    if (it == g_registered.end()) return Status::InvalidResourceHandle;
    g_registered.erase(it);
    return Status::Success;
}

Status mapPixelBuffer(void** ptr, unsigned int buffer) {
    if (!isRegistered(buffer) || !glBindBufferARB || !glMapBufferARB)
        return Status::InvalidResourceHandle;
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
    *ptr = glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    return *ptr ? Status::Success : Status::Unknown;
}

Status unmapPixelBuffer(unsigned int buffer) {
    if (!isRegistered(buffer) || !glBindBufferARB || !glUnmapBufferARB)
        return Status::InvalidResourceHandle;
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
    const GLboolean ok = glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    return ok ? Status::Success : Status::Unknown;
}

}  // namespace gpu::cpu
