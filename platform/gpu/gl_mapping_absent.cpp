// The OpenGL buffer mapping for programs built without OpenGL: there is no
// context, so no buffer can be mapped. Such programs never register one.
#include "platform/gpu/gl_mapping.h"

namespace gpu {

void* mapGlBuffer(unsigned int /*buffer*/, size_t* bytes) {
    *bytes = 0;
    return nullptr;
}

size_t glBufferBytes(unsigned int /*buffer*/) { return 0; }

bool unmapGlBuffer(unsigned int /*buffer*/) { return false; }

}  // namespace gpu
