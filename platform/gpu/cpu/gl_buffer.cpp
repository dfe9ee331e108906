/*
 * Keeps a process-wide list of registered OpenGL buffer names and lets a buffer be mapped into
 * host memory, or unmapped, only while it is on that list. Registering twice or registering name 0
 * is refused. Mapping hands out the host pointer from mapGlBuffer, and a null pointer there
 * becomes Status::Unknown.
 */
#include "platform/gpu/cpu/gl_buffer.h"

#include <algorithm>
#include <vector>

#include "platform/gpu/gl_mapping.h"

namespace gpu::cpu {

namespace {

std::vector<unsigned int> g_registered;

bool isRegistered(unsigned int buffer) {
    return std::find(g_registered.begin(), g_registered.end(), buffer) != g_registered.end();
}

}  // namespace

Status registerPixelBuffer(unsigned int buffer) {
    // A duplicate returns InvalidValue without changing the list, so each name appears on it at
    // most once.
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

Status mapPixelBuffer(void** ptr, size_t* bytes, unsigned int buffer) {
    if (!isRegistered(buffer)) return Status::InvalidResourceHandle;
    *ptr = mapGlBuffer(buffer, bytes);
    return *ptr ? Status::Success : Status::Unknown;
}

Status unmapPixelBuffer(unsigned int buffer) {
    if (!isRegistered(buffer)) return Status::InvalidResourceHandle;
    return unmapGlBuffer(buffer) ? Status::Success : Status::Unknown;
}

}  // namespace gpu::cpu
