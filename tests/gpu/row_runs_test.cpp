// The rectangles a byte run into a 2-D array is cut into must cover the run
// exactly, in order, each inside one row span of the array.
#include "platform/gpu/cuda/row_runs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gpu::cuda::forEachRowRun;
using gpu::cuda::RowRun;

TEST(RowRuns, CoverEveryRunOfSmallArraysExactly) {
    for (size_t rowBytes = 1; rowBytes <= 6; ++rowBytes) {
        for (size_t height = 1; height <= 4; ++height) {
            const size_t total = rowBytes * height;
            for (size_t start = 0; start < total; ++start) {
                for (size_t bytes = 0; bytes <= total - start; ++bytes) {
                    SCOPED_TRACE(::testing::Message() << "row " << rowBytes << " height " << height
                                                      << " start " << start << " bytes " << bytes);
                    std::vector<RowRun> runs;
                    EXPECT_TRUE(forEachRowRun(start, bytes, rowBytes, [&](const RowRun& r) {
                        runs.push_back(r);
                        return true;
                    }));
                    size_t at = start;
                    for (const RowRun& r : runs) {
                        EXPECT_EQ(r.row * rowBytes + r.col, at);
                        EXPECT_GT(r.width, 0u);
                        EXPECT_GT(r.rows, 0u);
                        EXPECT_LE(r.col + r.width, rowBytes);
                        if (r.rows > 1) {
                            EXPECT_EQ(r.width, rowBytes);
                        }
                        EXPECT_LE(r.row + r.rows, height);
                        at += r.width * r.rows;
                    }
                    EXPECT_EQ(at, start + bytes);
                    EXPECT_LE(runs.size(), 3u);  // partial head, whole rows, partial tail
                }
            }
        }
    }
}

TEST(RowRuns, StopAtTheFirstFailedCopy) {
    int calls = 0;
    // Start mid-row so that three rectangles would follow.
    EXPECT_FALSE(forEachRowRun(3, 20, 8, [&](const RowRun&) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

}  // namespace
