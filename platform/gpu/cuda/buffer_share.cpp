/*
 * Decides for each pixel buffer whether CUDA shares it with OpenGL or renders into separate device
 * memory that is copied through host memory at unmap. Registered buffers are kept in a
 * SharedBuffers list. Every runtime and OpenGL call goes through a ShareCalls table, so the only
 * state is that list and the once-only report flag. The expected order is register, then map/unmap
 * pairs, then unregister. Mapping twice, or unmapping a buffer that is not mapped, returns
 * InvalidValue.
 */
#include "platform/gpu/cuda/buffer_share.h"

#include <algorithm>
#include <cstdio>

namespace gpu::cuda {

namespace {

SharedBuffer* find(SharedBuffers& s, unsigned int buffer) {
    const auto it = std::find_if(s.list.begin(), s.list.end(),
                                 [buffer](const SharedBuffer& b) { return b.buffer == buffer; });
    // The pointer points into the vector, so it is valid only until the list is next pushed to or
    // erased from.
    return it == s.list.end() ? nullptr : &*it;
}

std::string deviceList(const std::vector<int>& devices) {
    std::string text;
    // Devices {0, 2} give "0, 2"; an empty list gives "none".
    for (int d : devices) text += (text.empty() ? "" : ", ") + std::to_string(d);
    return text.empty() ? "none" : text;
}

void reportHostCopy(SharedBuffers& s, const std::string& cause) {
    // The flag is per SharedBuffers, so only the first host-copy cause is printed and later causes
    // are dropped.
    if (s.causeReported) return;
    s.causeReported = true;
    std::fprintf(stderr,
                 "cirrovex: CUDA cannot share the window's pixel buffer with OpenGL (%s); "
                 "each frame is copied through host memory\n",
                 cause.c_str());
}

}  // namespace

bool glRunsOnDevice(const GlDevices& gl, int device) {
    return gl.result.ok &&
           std::find(gl.devices.begin(), gl.devices.end(), device) != gl.devices.end();
}

// The checks run in order: the query failed, the device is not among OpenGL's, then registration
// failed. For example, OpenGL on devices {1} with frames on device 0 gives HostCopy with the cause
// "OpenGL runs on CUDA device 1, the frames on device 0".
ShareDecision chooseShareMode(const GlDevices& gl, int device, const CallResult& registration) {
    if (!gl.result.ok)
        return {ShareMode::HostCopy, "OpenGL does not run on a CUDA device: " + gl.result.error};
    if (!glRunsOnDevice(gl, device))
        return {ShareMode::HostCopy, "OpenGL runs on CUDA device " + deviceList(gl.devices) +
                                         ", the frames on device " + std::to_string(device)};
    if (!registration.ok)
        return {ShareMode::HostCopy, "the buffer cannot be registered: " + registration.error};
    return {ShareMode::Interop, {}};
}

Status registerShared(SharedBuffers& s, const ShareCalls& c, unsigned int buffer) {
    if (buffer == 0 || find(s, buffer)) return Status::InvalidValue;
    // A buffer without storage (a window of no area, or OpenGL out of
    // memory) is kept without asking CUDA, whose refusal would then be
    // taken for a lasting one; mapping it fails.
    const size_t bytes = c.glBufferBytes(buffer);
    // A zero-byte buffer stays HostCopy with a null frame and 0 bytes, and is never reported.
    SharedBuffer b{buffer, ShareMode::HostCopy, nullptr, nullptr, 0, false};
    if (bytes > 0) {
        const GlDevices gl = c.glDevices();
        const int device = c.currentDevice();
        // Registration starts out failed. It is tried only when OpenGL runs on the device, and
        // otherwise chooseShareMode returns before reading it.
        CallResult registration{false, {}};
        if (glRunsOnDevice(gl, device)) registration = c.registerBuffer(buffer, &b.resource);
        const ShareDecision d = chooseShareMode(gl, device, registration);
        b.mode = d.mode;
        if (d.mode == ShareMode::HostCopy) {
            reportHostCopy(s, d.cause);
            b.resource = nullptr;
            b.bytes = bytes;
            const Status st = c.deviceAlloc(&b.frame, bytes);
            // On a failed allocation the buffer is not added to the list, so registering it again
            // starts afresh.
            if (st != Status::Success) return st;
        }
    }
    s.list.push_back(b);
    return Status::Success;
}

Status unregisterShared(SharedBuffers& s, const ShareCalls& c, unsigned int buffer) {
    SharedBuffer* b = find(s, buffer);
    if (!b) return Status::InvalidResourceHandle;
    Status st = Status::Success;
    if (b->mode == ShareMode::Interop) {
        // A buffer still mapped is given back to OpenGL first.
        if (b->mapped) c.unmapResource(b->resource);
        st = c.unregisterBuffer(b->resource);
    } else {
        c.deviceFree(b->frame);
    }
    // Forgotten either way: a resource that failed to unregister is no longer
    // usable, and keeping it would refuse a new buffer of that name.
    s.list.erase(s.list.begin() + (b - s.list.data()));
    return st;
}

Status mapShared(SharedBuffers& s, const ShareCalls& c, unsigned int buffer, void** devPtr,
                 size_t* bytes) {
    *devPtr = nullptr;
    *bytes = 0;
    SharedBuffer* b = find(s, buffer);
    if (!b) return Status::InvalidResourceHandle;
    if (b->mapped) return Status::InvalidValue;
    if (b->mode == ShareMode::Interop) {
        const Status st = c.mapResource(b->resource, devPtr, bytes);
        if (st != Status::Success) {
            *devPtr = nullptr;
            *bytes = 0;
            return st;
        }
    } else {
        // A null frame comes from a buffer that had no storage at registration.
        if (!b->frame) return Status::MemoryAllocation;
        *devPtr = b->frame;
        *bytes = b->bytes;
    }
    // The flag is set only after success, so a failed map can simply be tried again.
    b->mapped = true;
    return Status::Success;
}

Status unmapShared(SharedBuffers& s, const ShareCalls& c, unsigned int buffer) {
    SharedBuffer* b = find(s, buffer);
    if (!b) return Status::InvalidResourceHandle;
    if (!b->mapped) return Status::InvalidValue;
    // The flag is cleared before the copy, so a failed copy still leaves the buffer unmapped on
    // this side.
    b->mapped = false;
    // Interop: work issued before this on stream 0 (the frame's kernel)
    // completes before OpenGL uses the buffer.
    if (b->mode == ShareMode::Interop) return c.unmapResource(b->resource);

    size_t glBytes = 0;
    void* host = c.glMap(buffer, &glBytes);
    if (!host) return Status::Unknown;
    // Only the smaller size is copied. With a 4096-byte frame and an OpenGL buffer now of 2048
    // bytes, 2048 bytes are copied.
    const Status st = c.copyToHost(host, b->frame, std::min(b->bytes, glBytes));
    // OpenGL's mapping is released even when the copy failed, and the copy's error then takes
    // precedence.
    const bool unmapped = c.glUnmap(buffer);
    if (st != Status::Success) return st;
    return unmapped ? Status::Success : Status::Unknown;
}

}  // namespace gpu::cuda
