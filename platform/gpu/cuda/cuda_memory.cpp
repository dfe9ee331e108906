// Arrays, page-locked host memory, linear device memory and the copies
// between them.
#include <cuda_runtime.h>

#include <algorithm>
#include <cstring>

#include "platform/gpu/cuda/cuda_check.h"
#include "platform/gpu/cuda/cuda_ops.h"
#include "platform/gpu/cuda/cuda_textures.h"
#include "platform/gpu/cuda/row_runs.h"

namespace gpu::cuda {

namespace {

cudaChannelFormatDesc toCuda(const ChannelFormatDesc& d) {
    cudaChannelFormatKind kind = cudaChannelFormatKindFloat;
    switch (d.f) {
        case ChannelFormatKind::Signed:
            kind = cudaChannelFormatKindSigned;
            break;
        case ChannelFormatKind::Unsigned:
            kind = cudaChannelFormatKindUnsigned;
            break;
        case ChannelFormatKind::Float:
            kind = cudaChannelFormatKindFloat;
            break;
    }
    return cudaCreateChannelDesc(d.x, d.y, d.z, d.w, kind);
}

cudaMemcpyKind toCuda(MemcpyKind k) {
    switch (k) {
        case MemcpyKind::HostToHost:
            return cudaMemcpyHostToHost;
        case MemcpyKind::HostToDevice:
            return cudaMemcpyHostToDevice;
        case MemcpyKind::DeviceToHost:
            return cudaMemcpyDeviceToHost;
        case MemcpyKind::DeviceToDevice:
            return cudaMemcpyDeviceToDevice;
    }
    return cudaMemcpyDefault;
}

bool ownArray(const Array& a) { return a.owner == &cudaBackend && a.handle; }

}  // namespace

// --- arrays ----------------------------------------------------------------------

Status allocArray(Array* a) {
    a->handle = nullptr;
    const cudaChannelFormatDesc desc = toCuda(a->desc);
    cudaArray_t array = nullptr;
    Status s;
    if (a->dims == 3) {
        const cudaExtent e = make_cudaExtent(a->extent.width, a->extent.height, a->extent.depth);
        s = CVX_CUDA(cudaMalloc3DArray(&array, &desc, e, 0));
    } else {
        // A single row is made a true 1-D array: that is what a 1-D texture
        // reads, and a copy of one row fills it just the same.
        const size_t height = a->extent.height == 1 ? 0 : a->extent.height;
        s = CVX_CUDA(cudaMallocArray(&array, &desc, a->extent.width, height, 0));
    }
    if (s != Status::Success) return s;  // nothing was made; the handle stays null
    a->handle = array;
    return Status::Success;
}

void releaseArray(Array* a) {
    if (!a->handle) return;
    forgetArray(arrayHandle(*a));
    CVX_CUDA(cudaFreeArray(arrayHandle(*a)));
    a->handle = nullptr;
}

// --- page-locked host memory -------------------------------------------------------

Status mallocHost(void** ptr, size_t bytes) {
    // One byte at least, so that success always comes with a pointer.
    const Status s = CVX_CUDA(cudaMallocHost(ptr, std::max<size_t>(bytes, 1)));
    if (s != Status::Success) *ptr = nullptr;
    return s;
}

Status freeHost(void* ptr) { return CVX_CUDA(cudaFreeHost(ptr)); }

// --- copies into arrays ---------------------------------------------------------------

Status memcpy3D(const Memcpy3DParms& p) {
    // Host memory into an array is the one form the renderer needs.
    if (!p.dstArray || p.srcArray || !p.srcPtr.ptr || p.kind != MemcpyKind::HostToDevice)
        return Status::InvalidValue;
    const Array& a = *p.dstArray;
    if (!ownArray(a)) return Status::InvalidResourceHandle;
    const Extent e = p.extent;
    if (!copyFitsArray(a, p.dstPos, e) || !hostSourceFits(p, a.elemSize))
        return Status::InvalidValue;
    if (e.width == 0 || e.height == 0 || e.depth == 0) return Status::Success;

    cudaMemcpy3DParms c;
    std::memset(&c, 0, sizeof c);  // every field not set below must be zero
    c.srcPtr = make_cudaPitchedPtr(p.srcPtr.ptr, p.srcPtr.pitch, p.srcPtr.xsize, p.srcPtr.ysize);
    // Positions in host memory count bytes; in the array, its elements.
    c.srcPos = make_cudaPos(p.srcPos.x * a.elemSize, p.srcPos.y, p.srcPos.z);
    c.dstArray = arrayHandle(a);
    c.dstPos = make_cudaPos(p.dstPos.x, p.dstPos.y, p.dstPos.z);
    c.extent = make_cudaExtent(e.width, e.height, e.depth);
    c.kind = cudaMemcpyHostToDevice;
    return CVX_CUDA(cudaMemcpy3D(&c));
}

// Bytes into a 1-D or 2-D array from element (wOffset, hOffset) on, row after
// row. cudaMemcpyToArray did this and is deprecated; its replacement,
// cudaMemcpy2DToArray, copies rectangles (offsets in bytes), so the run is cut
// into them.
Status memcpyToArray(Array* a, size_t wOffset, size_t hOffset, const void* src, size_t bytes,
                     MemcpyKind kind) {
    if (kind != MemcpyKind::HostToDevice || a->dims > 2 || hOffset >= a->extent.height ||
        wOffset >= a->extent.width)
        return Status::InvalidValue;
    if (!ownArray(*a)) return Status::InvalidResourceHandle;
    const size_t rowBytes = a->extent.width * a->elemSize;
    const size_t start = hOffset * rowBytes + wOffset * a->elemSize;
    if (bytes > rowBytes * a->extent.height - start) return Status::InvalidValue;

    const auto* from = static_cast<const unsigned char*>(src);
    Status s = Status::Success;
    forEachRowRun(start, bytes, rowBytes, [&](const RowRun& r) {
        s = CVX_CUDA(cudaMemcpy2DToArray(arrayHandle(*a), r.col, r.row, from, rowBytes, r.width,
                                         r.rows, cudaMemcpyHostToDevice));
        from += r.width * r.rows;
        return s == Status::Success;
    });
    return s;
}

// --- linear device memory -----------------------------------------------------------

Status deviceMalloc(void** ptr, size_t bytes) {
    const Status s = CVX_CUDA(cudaMalloc(ptr, std::max<size_t>(bytes, 1)));
    if (s != Status::Success) *ptr = nullptr;
    return s;
}

Status deviceFree(void* ptr) { return CVX_CUDA(cudaFree(ptr)); }

Status copyBytes(void* dst, const void* src, size_t bytes, MemcpyKind kind) {
    return CVX_CUDA(cudaMemcpy(dst, src, bytes, toCuda(kind)));
}

Status setBytes(void* devPtr, int value, size_t bytes) {
    return CVX_CUDA(cudaMemset(devPtr, value, bytes));
}

}  // namespace gpu::cuda
