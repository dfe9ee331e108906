// Cutting a run of bytes in a row-major 2-D array into rectangular copies.
//
// A copy "into the array from element (w, h) on, so many bytes" reads the
// array as one run of bytes; a CUDA array takes only rectangles. The run is
// a partial first row, then all whole rows at once, then a partial last row.
// Plain arithmetic, no CUDA, so that host tests can check it.
#pragma once

#include <algorithm>
#include <cstddef>

namespace gpu::cuda {

struct RowRun {
    size_t row;    // first row
    size_t col;    // first byte in the row
    size_t width;  // bytes per row
    size_t rows;   // rows, each `width` bytes
};

// Calls copy(run) for each rectangle in order, stopping at the first that
// returns false; the runs cover [start, start + bytes) exactly. rowBytes > 0.
template <class Copy>
bool forEachRowRun(size_t start, size_t bytes, size_t rowBytes, Copy copy) {
    size_t row = start / rowBytes, col = start % rowBytes, left = bytes;
    while (left > 0) {
        const bool partial = col != 0 || left < rowBytes;
        const size_t width = partial ? std::min(left, rowBytes - col) : rowBytes;
        const size_t rows = partial ? 1 : left / rowBytes;
        if (!copy(RowRun{row, col, width, rows})) return false;
        left -= width * rows;
        if (col + width == rowBytes) {
            row += rows;
            col = 0;
        } else {
            col += width;
        }
    }
    return true;
}

}  // namespace gpu::cuda
